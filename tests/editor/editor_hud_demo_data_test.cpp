// The demo editor HUD script from the staged data, loaded as the editor loads it: its handler and
// every control the handler uses are there with their kinds, the tool bar (view 1000) holds the
// controls but not the 3D view, which lies under the bar and takes the rest of the screen, and
// the handler has filled the three lists.
#include "editor/edit_ctrl.h"
#include "editor/editor_hud.h"
#include "screens/staged_data.h"
#include "ui/templates/ui_template.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_list.h"
#include "ui/widgets/ui_widgets.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

class editor_hud_demo_data_test : public ui_handler_fixture<editor_hud_hdl_u> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_handler_fixture::SetUp());
        for (const char* file :
             {"ui/editor/editorhud.sii", "ui/template/text.sii", "ui/template/button.sii"}) {
            const std::string bytes = staged_demo_file(file);
            ASSERT_FALSE(bytes.empty()) << file;
            write_file(std::string("/") + file, bytes);
        }
        make_template_manager();
    }
};

TEST_F(editor_hud_demo_data_test, the_window_has_every_control_of_the_handler) {
    messages.lines.clear(); // the template families the window does not use are not staged here
    ui::window_u* w = load(EDITOR_HUD_SCRIPT, "hud", "editorui_hud", EDITOR_HUD_FLAGS);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty()) << messages.texts(MSG_ERROR)[0];
    EXPECT_TRUE(messages.texts(MSG_WARNING).empty()) << messages.texts(MSG_WARNING)[0];
    ASSERT_NE(ui::unit_as<editor_hud_hdl_u>(w->handler()), nullptr);
    ui::view_u* bar = w->find_view(EDITOR_HUD_TOP_VIEW, true);
    ASSERT_NE(bar, nullptr);
    ui::view_u* view = w->find_view(EDITOR_HUD_VIEW, true);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->is_inside(bar));

    struct control_t {
        uint32_t id;
        const unit_descriptor_t* kind;
        uint32_t entries; // of a drop list's list
    };
    const control_t controls[] = {
        {EDITOR_HUD_NEW, &ui::button_u::descriptor, 0},
        {EDITOR_HUD_OPEN, &ui::button_u::descriptor, 0},
        {EDITOR_HUD_SAVE, &ui::button_u::descriptor, 0},
        {EDITOR_HUD_BUILD, &ui::button_u::descriptor, 0},
        {EDITOR_HUD_TEMPLATE, &ui::button_u::descriptor, 0},
        {EDITOR_HUD_PREVIEW, &ui::button_u::descriptor, 0},
        {EDITOR_HUD_QUIT, &ui::button_u::descriptor, 0},
        {EDITOR_HUD_SETTINGS, &ui::button_u::descriptor, 0},
        {EDITOR_HUD_POSITION, &ui::text_common_u::descriptor, 0},
        {EDITOR_HUD_STATUS, &ui::text_common_u::descriptor, 0},
        {EDITOR_HUD_MODE_LIST, &ui::droplist_u::descriptor, 15},
        {EDITOR_HUD_TYPE_LIST, &ui::droplist_u::descriptor, 14},
        {EDITOR_HUD_GRID_LIST, &ui::droplist_u::descriptor, 7},
    };
    for (const control_t& c : controls) {
        ui::view_u* v = w->find_view(c.id, true);
        ASSERT_NE(v, nullptr) << c.id;
        EXPECT_TRUE(v->is_kind_of(c.kind)) << c.id;
        EXPECT_TRUE(v->is_inside(bar)) << c.id;
        // On the screen and clear of the 3D view.
        EXPECT_GE(v->coords_l, 0.0f) << c.id;
        EXPECT_LE(v->coords_r, 1024.0f) << c.id;
        EXPECT_GE(v->coords_b, view->coords_t) << c.id;
        EXPECT_LE(v->coords_t, 768.0f) << c.id;
        if (c.entries) {
            ui::list_u* list = static_cast<ui::droplist_u*>(v)->list_view();
            ASSERT_NE(list, nullptr) << c.id;
            EXPECT_EQ(list->item_count(), c.entries) << c.id;
        }
    }
    EXPECT_EQ(std::make_pair(view->coords_l, view->coords_r), std::make_pair(0.0f, 1024.0f));
    EXPECT_EQ(view->coords_b, 0.0f);
}

} // namespace
} // namespace kelvo
