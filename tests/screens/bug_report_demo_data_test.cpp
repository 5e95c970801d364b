// The demo bug report window from the staged data, loaded as the game controller loads it: its
// handler and the views the handler uses are there with their classes inside the window, a note
// typed into it and sent with Enter lands in "/home/bugs.txt", and every text it names is in the
// English texts.
#include "screens/bug_report.h"
#include "screens/screens_demo_data.h"
#include "support/temp_folder.h"
#include "ui/console/ui_inputline.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_widgets.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace kelvo {
namespace {

class bug_report_demo_data_test : public screens_demo_data_fixture {
  protected:
    void SetUp() override {
        set_up({"ui/bugreport.sii", "ui/template/text.sii", "ui/template/button.sii"});
    }
};

TEST_F(bug_report_demo_data_test, the_window_loads_with_its_handler_and_sends_a_report) {
    messages.lines.clear(); // the template families the window does not use are not staged here
    ui::window_u* w = load("/ui/bugreport.sii", BUG_REPORT_WINDOW, BUG_REPORT_CLASS, 1);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty()) << messages.texts(MSG_ERROR)[0];
    EXPECT_TRUE(messages.texts(MSG_WARNING).empty()) << messages.texts(MSG_WARNING)[0];
    auto* report = ui::unit_as<bug_report_hdl_u>(w->handler());
    ASSERT_NE(report, nullptr);
    EXPECT_NE(ui::unit_as<ui::text_common_u>(w->find_view(BUG_REPORT_POSITION, true)), nullptr);
    auto* note = ui::unit_as<ui::inputline_u>(w->find_view(BUG_REPORT_NOTE, true));
    ASSERT_NE(note, nullptr);
    for (uint32_t id : {BUG_REPORT_CANCEL, BUG_REPORT_SEND})
        EXPECT_NE(ui::unit_as<ui::button_common_u>(w->find_view(id, true)), nullptr) << id;
    for (uint32_t id : {BUG_REPORT_POSITION, BUG_REPORT_NOTE, BUG_REPORT_CANCEL, BUG_REPORT_SEND}) {
        const ui::view_u* v = w->find_view(id, true);
        EXPECT_GE(v->coords_l, w->coords_l) << id;
        EXPECT_LE(v->coords_r, w->coords_r) << id;
        EXPECT_GE(v->coords_b, w->coords_b) << id;
        EXPECT_LE(v->coords_t, w->coords_t) << id;
    }

    temp_folder_t home_folder("bug_report_demo_home_");
    fs_device_t* home =
        ufs_mount(false, home_folder.path().c_str(), FS_TYPE_HOST_DIR, "/home", 650);
    ASSERT_NE(home, nullptr);
    report->position = {10.0f, 0.5f, -20.0f};
    ui::manager()->show_window(w, ui::SHOW_CENTERED);
    auto* position = ui::unit_as<ui::text_common_u>(w->find_view(BUG_REPORT_POSITION, true));
    EXPECT_STREQ(position->value.c_str(), "Position : < 10 0.5 -20 >");
    note->set_text("Bus stop sign floats", false);
    ui::event_t enter = key_event(28, true);
    note->handle_event(enter);
    enter = key_event(28, false);
    note->handle_event(enter);
    EXPECT_FALSE(w->is_visible());
    const std::string written = read_host_file(home_folder.path() / "bugs.txt");
    EXPECT_TRUE(std::regex_match(
        written,
        std::regex(R"( Bus stop sign floats ; \[\d\d/\d\d/\d{4}  \d\d:\d\d\] ;10;0\.5;-20\r\n)")))
        << written;
    ufs_get_device()->unmount(home);
    delete home;
}

TEST_F(bug_report_demo_data_test, every_text_the_window_names_is_in_the_english_texts) {
    const std::string texts = staged_demo_file("script/en_us/local.def");
    ASSERT_FALSE(texts.empty());
    const std::string script = staged_demo_file("ui/bugreport.sii");
    const std::regex token("@@([a-z0-9_]+)@@");
    int named = 0;
    for (std::sregex_iterator it(script.begin(), script.end(), token), end; it != end; ++it) {
        ++named;
        const std::string key = (*it)[1];
        EXPECT_TRUE(std::regex_search(texts, std::regex("\n " + key + ": \""))) << key;
    }
    EXPECT_EQ(named, 3);
}

} // namespace
} // namespace kelvo
