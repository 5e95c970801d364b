// The demo options menu and its four pages from the staged data, loaded as the main menu loads
// the menu: the handlers are the real classes, the controls the code moves and presses are there
// with frames that leave the screen fully at their slides' ends, every page's panel lies where
// its slide ends, and every text the scripts name is in the English texts.
#include "management/game_ui.h"
#include "screens/options_audio.h"
#include "screens/options_base.h"
#include "screens/options_display.h"
#include "screens/options_controls.h"
#include "screens/options_joystick.h"
#include "screens/options_keyboard.h"
#include "screens/options_menu.h"
#include "screens/screens.h"
#include "screens/screens_demo_data.h"
#include "ui/templates/ui_template.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_widgets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

namespace kelvo {
namespace {

// Stages the scripts before each test, then checks what the loaded windows hold against the ids,
// classes and positions the code relies on. The tests that load a window go from it to its
// handler, from there to pages or the dialog, and look views up by id. The fixture's message log
// is shared state: it is emptied before a load, so the lines read later come from that load on.
// The last test loads no window and matches text tokens against the English text file.
class options_demo_data_test : public screens_demo_data_fixture {
  protected:
    void SetUp() override {
        std::vector<std::string> files = {"ui/options_menu.sii", "ui/template/text.sii",
                                          "ui/template/button.sii", "ui/options/gfxtest.sii"};
        // Staged names have no leading slash while load() takes the rooted form, such as
        // "/ui/options_menu.sii". The + 1 drops the first character of each page's path to bring
        // it to the staged form, so a path in OPTIONS_PAGES has to start with its slash.
        for (const options_page_slot_t& slot : OPTIONS_PAGES)
            files.push_back(slot.path + 1);
        set_up(files);
    }
};

// Pages are reached through the menu's handler rather than loaded by name, so this also covers the
// menu having made a window for each slot.
TEST_F(options_demo_data_test, the_menu_and_its_pages_load_with_the_ids_the_code_uses) {
    messages.lines.clear(); // the template families the menus do not use are not staged here
    ui::window_u* w = load("/ui/options_menu.sii", "options", "menu", ui::WINDOW_EVENT_FILTER);
    ASSERT_NE(w, nullptr);
    // The [0] is evaluated only when the expectation fails, which is when the list has an entry,
    // so an empty log is not indexed.
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty()) << messages.texts(MSG_ERROR)[0];
    EXPECT_TRUE(messages.texts(MSG_WARNING).empty()) << messages.texts(MSG_WARNING)[0];
    auto* menu = ui::unit_as<options_menu_u>(w->handler());
    ASSERT_NE(menu, nullptr);
    for (uint32_t id : {100u, 110u, 120u, 130u, 200u, 210u}) {
        ui::view_u* button = w->find_view(id, true);
        ASSERT_NE(button, nullptr) << id;
        EXPECT_TRUE(button->is_kind_of(&ui::button_u::descriptor)) << id;
    }
    // Each frame is out of sight at the end of its slide out: 10 left of x 0, 15 right of
    // x 1024, 20 below y 0.
    const ui::view_u* left = w->find_view(10, true);
    const ui::view_u* right = w->find_view(15, true);
    const ui::view_u* bottom = w->find_view(20, true);
    ASSERT_TRUE(left && right && bottom);
    // The left and bottom frames start exactly on their screen edges and the right one at 820,
    // which leaves 1024 - 820 = 204 units to the right edge. That equals the widest the left frame
    // may be. A frame made wider or taller than these limits would still show a strip after
    // sliding out.
    EXPECT_EQ(left->coords_l, 0.0f);
    EXPECT_LE(left->coords_r, 204.0f);
    EXPECT_EQ(right->coords_l, 820.0f);
    EXPECT_EQ(bottom->coords_b, 0.0f);
    EXPECT_LE(bottom->coords_t, 76.0f);

    // The index is shared: slot i of OPTIONS_PAGES has to describe the window menu->page(i)
    // returns. The trace adds the slot's name to a failure, since the checks are the same for each
    // page.
    for (uint32_t i = 0; i < OPTIONS_PAGE_COUNT; ++i) {
        SCOPED_TRACE(OPTIONS_PAGES[i].name);
        ui::window_u* page = menu->page(i);
        ASSERT_NE(page, nullptr);
        EXPECT_STREQ(page->window_class.c_str(), "options");
        EXPECT_NE(ui::unit_as<optionsbase_u>(page->handler()), nullptr);
        const ui::view_u* panel = page->find_view(OPTIONS_PAGE_PANEL, true);
        ASSERT_NE(panel, nullptr);
        // The left edge must match exactly, because it is the place the slide ends; the right edge
        // only has to stay on the 1024 wide screen.
        EXPECT_EQ(panel->coords_l, OPTIONS_PAGE_SHOWN);
        EXPECT_LE(panel->coords_r, 1024.0f);
    }
}

// The display page's rows inside its panel, the test dialog loaded with it, linked to it.
TEST_F(options_demo_data_test, the_display_page_and_its_test_dialog_have_the_ids_the_code_uses) {
    messages.lines.clear();
    ui::window_u* w = load("/ui/options/display_menu.sii", "display", "options");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty()) << messages.texts(MSG_ERROR)[0];
    auto* page = ui::unit_as<mdisplayhdl_u>(w->handler());
    ASSERT_NE(page, nullptr);
    const ui::view_u* panel = w->find_view(OPTIONS_PAGE_PANEL, true);
    ASSERT_NE(panel, nullptr);
    // Row captions are 100 ids apart, and a row's other two buttons sit 20 and 10 below its
    // caption. A new row has to keep this spacing to be covered, and its caption has to lie
    // between the two bounds.
    for (uint32_t caption = DISPLAY_RESOLUTION; caption <= DISPLAY_MULTISAMPLING; caption += 100)
        for (uint32_t id : {caption - 20, caption - 10, caption}) {
            const ui::view_u* button = w->find_view(id, true);
            ASSERT_NE(button, nullptr) << id;
            EXPECT_NE(ui::unit_as<ui::button_common_u>(button), nullptr) << id;
            // The button must be a direct child of the panel; one nested in a group inside it
            // would fail here.
            EXPECT_EQ(button->parent(), panel) << id;
            EXPECT_GE(button->coords_b, panel->coords_b) << id;
            EXPECT_LE(button->coords_t, panel->coords_t) << id;
        }
    ASSERT_NE(ui::unit_as<ui::button_common_u>(w->find_view(DISPLAY_APPLY, true)), nullptr);

    ui::window_u* dialog = page->test_dialog_window();
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->window_name.c_str(), "gfx_test");
    EXPECT_STREQ(dialog->window_class.c_str(), "dialog");
    auto* test = ui::unit_as<gfxtesthdl_u>(dialog->handler());
    ASSERT_NE(test, nullptr);
    // The link has to lead back to this very page object, not merely to some page of the same
    // class.
    EXPECT_EQ(test->page(), page);
    EXPECT_NE(ui::unit_as<ui::text_common_u>(dialog->find_view(GFX_TEST_COUNTDOWN, true)),
              nullptr);
    for (uint32_t id : {GFX_TEST_KEEP, GFX_TEST_REVERT})
        EXPECT_NE(ui::unit_as<ui::button_common_u>(dialog->find_view(id, true)), nullptr) << id;
    // The log has not been emptied since before the load, so this also takes in errors logged
    // while the dialog was fetched and its controls looked up.
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty()) << messages.texts(MSG_ERROR)[0];
    EXPECT_TRUE(messages.texts(MSG_WARNING).empty()) << messages.texts(MSG_WARNING)[0];

    // The texts the code writes into the captions and the countdown.
    const std::string texts = staged_demo_file("script/en_us/local.def");
    std::vector<std::string> keys = {"ui_default", "ui_on",     "ui_off",          "ui_user",
                                     "ui_low",     "ui_medium", "ui_high",         "ui_sec",
                                     "ui_reverting_in"};
    for (const display_anisotropy_t& row : DISPLAY_ANISOTROPY_ROWS)
        keys.push_back(std::string(row.caption + 2, std::strlen(row.caption) - 4));
    // The line break and space before the key and the colon after it make the whole name match, so
    // "ui_on" is not found through a longer key that contains it. The text after the quote is not
    // looked at.
    for (const std::string& key : keys)
        EXPECT_NE(texts.find("\n " + key + ": \""), std::string::npos) << key;
}

// The keyboard and joystick pages: their handlers, and every control they write or press, of
// the class they take, inside the page's panel.
TEST_F(options_demo_data_test, the_key_and_joystick_pages_hold_the_controls_of_their_handlers) {
    messages.lines.clear();
    ui::window_u* w = load("/ui/options_menu.sii", "options", "menu", ui::WINDOW_EVENT_FILTER);
    ASSERT_NE(w, nullptr);
    auto* menu = ui::unit_as<options_menu_u>(w->handler());
    ASSERT_NE(menu, nullptr);
    // Positions 1 and 2 are the keyboard and joystick slots; reordering OPTIONS_PAGES makes the
    // handler checks below fail.
    ui::window_u* keys = menu->page(1);
    ui::window_u* stick = menu->page(2);
    ASSERT_TRUE(keys && stick);
    EXPECT_NE(ui::unit_as<mcontrols_kbdhdl_u>(keys->handler()), nullptr);
    EXPECT_NE(ui::unit_as<mcontrols_joyhdl_u>(stick->handler()), nullptr);
    // The ASSERT returns from the lambda, not from the test, so the caller carries on after a
    // missing control. Edges may touch the panel's, since the comparisons include equality.
    auto expect_in_panel = [](ui::window_u* page, uint32_t id, const unit_descriptor_t& kind) {
        const ui::view_u* v = page->find_view(id, true);
        ASSERT_NE(v, nullptr) << id;
        EXPECT_TRUE(v->is_kind_of(&kind)) << id;
        const ui::view_u* panel = page->find_view(OPTIONS_PAGE_PANEL, true);
        EXPECT_TRUE(v->coords_l >= panel->coords_l && v->coords_r <= panel->coords_r &&
                    v->coords_b >= panel->coords_b && v->coords_t <= panel->coords_t)
            << id;
    };
    // Label, first key and second key each form a run of KEY_ROW_COUNT consecutive ids, so row i
    // is found by adding i to the three bases.
    for (uint32_t i = 0; i < KEY_ROW_COUNT; ++i) {
        expect_in_panel(keys, KEY_ROW_LABEL + i, ui::text_common_u::descriptor);
        expect_in_panel(keys, KEY_ROW_FIRST + i, ui::button_common_u::descriptor);
        expect_in_panel(keys, KEY_ROW_SECOND + i, ui::button_common_u::descriptor);
    }
    expect_in_panel(keys, KEY_PAGE_HINT, ui::text_common_u::descriptor);

    expect_in_panel(stick, JOY_PAGE_HINT, ui::text_common_u::descriptor);
    expect_in_panel(stick, JOY_PAGE_ROWS, ui::group_u::descriptor);
    for (uint32_t id : {70u, 80u, 90u})
        expect_in_panel(stick, id, ui::button_common_u::descriptor);
    const auto* rows = ui::unit_as<ui::group_u>(stick->find_view(JOY_PAGE_ROWS, true));
    // Captions run from 130 to 1030 in steps of 100, without 330, which leaves nine rows. Six have
    // three buttons and the three axis rows only their caption, so 6 * 3 + 3 = 21 controls are
    // checked.
    for (uint32_t caption = 130; caption <= 1030; caption += 100) {
        if (caption == 330)
            continue;
        const bool axis = caption == 530 || caption == 730 || caption == 930;
        for (uint32_t id : {caption, caption - 20, caption - 10}) {
            if (axis && id != caption)
                continue;
            expect_in_panel(stick, id, ui::button_common_u::descriptor);
            // Lying within the panel's rectangle does not show which group a button belongs to, so
            // its place under the rows group is checked apart.
            EXPECT_TRUE(stick->find_view(id, true)->is_inside(rows)) << id;
        }
    }
}

// The audio page: its handler, every row's buttons (the captions take texts) and the stereo test
// sounds the build made for the English texts.
TEST_F(options_demo_data_test, the_audio_page_has_its_rows_and_its_test_sounds) {
    messages.lines.clear();
    ui::window_u* w = load("/ui/options/audio_menu.sii", "audio", "options");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty()) << messages.texts(MSG_ERROR)[0];
    EXPECT_NE(ui::unit_as<maudiohdl_u>(w->handler()), nullptr);
    const ui::view_u* panel = w->find_view(OPTIONS_PAGE_PANEL, true);
    ASSERT_NE(panel, nullptr);
    // The focus order doubles as the list of rows: each entry is a caption id, with the row's
    // other two buttons 20 and 10 below it. A row left out of the order is not checked here.
    for (uint32_t caption : AUDIO_FOCUS_ORDER) {
        for (uint32_t id : {caption - 20, caption - 10, caption}) {
            const ui::view_u* button = w->find_view(id, true);
            ASSERT_NE(button, nullptr) << id;
            EXPECT_TRUE(button->is_kind_of(&ui::button_u::descriptor)) << id;
            // Inside the panel where its slide ends.
            EXPECT_GE(button->coords_l, panel->coords_l) << id;
            EXPECT_LE(button->coords_r, panel->coords_r) << id;
            EXPECT_GE(button->coords_b, panel->coords_b) << id;
            EXPECT_LE(button->coords_t, panel->coords_t) << id;
        }
        EXPECT_TRUE(w->find_view(caption, true)->is_kind_of(&ui::button_common_u::descriptor));
    }
    for (const char* sound :
         {"script/en_us/sound/left_right.ogg", "script/en_us/sound/left_right_swap.ogg"})
        EXPECT_FALSE(staged_demo_file(sound).empty()) << sound;
}

TEST_F(options_demo_data_test, every_text_the_scripts_name_is_in_the_english_texts) {
    const std::string texts = staged_demo_file("script/en_us/local.def");
    // Stops here on an empty text file, as every key would otherwise be reported missing.
    ASSERT_FALSE(texts.empty());
    // The group captures the bare key. Only lower case letters, digits and underscores match, so a
    // token with any other character is passed over and not checked.
    const std::regex token("@@([a-z0-9_]+)@@");
    int named = 0;
    // With the texts the keyboard and joystick pages write.
    std::string shown = copied;
    // Labels are joined without a separator, which the search tolerates: in "@@ui_on@@@@ui_off@@"
    // the first match uses up its closing signs and the next starts at the following pair.
    for (const key_row_t& row : KEY_ROWS)
        shown += row.label;
    for (const char* text :
         {"@@ui_press_key@@", "@@ui_enter_to_assign@@", "@@ui_key_reserved@@",
          "@@ui_keyboard_only@@", "@@ui_keyboard@@",
          "@@ui_no_axis@@", "@@ui_select_axis@@", "@@mm_movejoydesired_steer@@",
          "@@mm_movejoydesired_acc@@", "@@mm_movejoydesired_brake@@", "@@ui_on@@", "@@ui_off@@"})
        shown += text;
    // The iterator refers to shown and token, so neither may change while the loop runs.
    for (std::sregex_iterator it(shown.begin(), shown.end(), token), end; it != end; ++it) {
        ++named;
        const std::string key = (*it)[1];
        // The key can go into the pattern unescaped, because the characters the token allows have
        // no special meaning in a regex.
        EXPECT_TRUE(std::regex_search(texts, std::regex("\n " + key + ": \""))) << key;
    }
    EXPECT_GT(named, 0);
}

} // namespace
} // namespace kelvo
