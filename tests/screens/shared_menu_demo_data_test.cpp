// The demo shared bar from the staged data: its script with the game's buttons, the ticker's
// window and the looks loads as the menu controller loads it, its views are there with their
// classes, and the English advertisements all load, each with steps enough for its last text to
// pass through the ticker.
#include "screens/screens_demo_data.h"
#include "screens/shared_menu.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace kelvo {
namespace {

class shared_menu_demo_data_test : public screens_demo_data_fixture {
  protected:
    void SetUp() override {
        set_up({"ui/shared_menu.sii", "ui/shared_ticker.sii", "ui/template/text.sii",
                "ui/template/button.sii", "script/en_us/advertisement/advertisement.sii"});
    }
};

TEST_F(shared_menu_demo_data_test, the_bar_and_its_adverts_load_without_a_message) {
    messages.lines.clear(); // the template families the bar does not use are not staged here
    ui::window_u* w = load("/ui/shared_menu.sii", "shared", "menu", ui::WINDOW_NO_FOCUS);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty()) << messages.texts(MSG_ERROR)[0];
    EXPECT_TRUE(messages.texts(MSG_WARNING).empty()) << messages.texts(MSG_WARNING)[0];
    auto* bar = ui::unit_as<shared_menu_u>(w->handler());
    ASSERT_NE(bar, nullptr);

    ui::view_u* group = w->find_view(10, true);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->coords_b, SHARED_BAR_SHOWN);
    for (uint32_t id : {310u, 320u})
        EXPECT_NE(ui::unit_as<ui_kbd_button_u>(w->find_view(id, true)), nullptr) << id;
    EXPECT_NE(ui::unit_as<ui::text_common_u>(w->find_view(360, true)), nullptr);
    auto* portal = ui::unit_as<ui::portal_u>(w->find_view(350, true));
    ASSERT_NE(portal, nullptr);
    ASSERT_NE(portal->child_window(), nullptr);
    EXPECT_NE(ui::unit_as<ui::text_common_u>(portal->child_window()->find_view(100, true)),
              nullptr);

    ASSERT_GE(bar->adverts.count(), 3u);
    for (uint32_t i = 0; i < bar->adverts.count(); ++i) {
        auto* advert = ui::unit_as<advert_msg_u>(bar->adverts[i].get());
        ASSERT_NE(advert, nullptr) << i;
        uint32_t last = 0;
        for (uint32_t k = 0; k < advert->scroll_msg.count(); ++k)
            if (advert->scroll_msg[k].c_str()[0])
                last = k;
        EXPECT_GE(float(advert->scale_msg.count()),
                  float(last) + std::ceil(advert->scroll_duration[last]))
            << "advert " << i << ": its last text is cut off";
    }
}

} // namespace
} // namespace kelvo
