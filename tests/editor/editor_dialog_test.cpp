// The editor's dialog base over the scripted host: results and applying by control, the
// handlers' ranges, nesting and the open-dialog table, the fill and read helpers, the progress
// window and the file dialog.
#include "editor/dialog/editor_dialog.h"
#include "editor/dialog/editor_helpers.h"
#include "editor/dialog/editor_progress.h"
#include "editor/dialog/editor_templates.h"
#include "support/scripted_dialog_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Runs the editor's dialog code without a real window, by queuing steps on a scripted host that
// presses, types and chooses as a user would. A modal dialog takes one queued step as its loop, so
// the step must end the dialog itself, while a modeless one is opened with create, worked on
// through window() and ended with destroy. The tests then compare results, recorded handler calls,
// host counters and the table of open dialogs. Hosts are locals, so host state ends with each
// test. The control numbers below sit at the ends of the ranges that reach a handler and just past
// them.
const plat_control_def_t BASE_CONTROLS[] = {
    {1, PLAT_CTL_PUSH, "OK"},
    {2, PLAT_CTL_PUSH, "Cancel"},
    {890, PLAT_CTL_PUSH, "Use as defaults"},
    {891, PLAT_CTL_PUSH, "Edit Signs"},
    {1000, PLAT_CTL_EDIT, ""},
    {1020, PLAT_CTL_COMBO, ""},
    {1050, PLAT_CTL_PUSH, "Action"},
    {1069, PLAT_CTL_PUSH, "Last action"},
    {1070, PLAT_CTL_LIST, ""},
    {1090, PLAT_CTL_RADIO, "Option", 0, 1},
    {1109, PLAT_CTL_RADIO, "Last option", 0, 1},
    {1110, PLAT_CTL_RADIO, "Read on apply", 0, 2},
    {1112, PLAT_CTL_RADIO, "Read on apply too", 0, 2},
    {1130, PLAT_CTL_CHECK, "Flag"},
    {1139, PLAT_CTL_CHECK, "Last flag"},
    {1140, PLAT_CTL_CHECK, "Read on apply"},
};
const plat_dialog_template_t BASE_TEMPLATE = {
    9000, "Base", 200, 100, BASE_CONTROLS, uint32_t(std::size(BASE_CONTROLS))};

// Records every handler call as "name id".
class probe_dialog_t : public editor_dialog_t {
  public:
    uint32_t resource_id() const override { return 9000; }
    // Gives combo 1020 its two entries before a step runs, so a script can choose index 1 without
    // filling the list first.
    void on_init() override {
        calls.push_back("init");
        editor_combo_add(*this, 1020, "zero", 0);
        editor_combo_add(*this, 1020, "any", 0xFFFFFFFF);
    }
    void on_apply() override { calls.push_back("apply"); }
    void on_select_end(uint32_t id) override { calls.push_back("end " + std::to_string(id)); }
    void on_select_change(uint32_t id) override { calls.push_back("change " + std::to_string(id)); }
    void on_edit_change(uint32_t id) override { calls.push_back("edit " + std::to_string(id)); }
    void on_option(uint32_t id) override { calls.push_back("option " + std::to_string(id)); }
    void on_check(uint32_t id) override { calls.push_back("check " + std::to_string(id)); }
    void on_hscroll(uint32_t request, uint32_t position) override {
        calls.push_back("h " + std::to_string(request) + " " + std::to_string(position));
    }

    // Keeps the order of the calls as well as their number, so a test can compare the whole
    // sequence and notice an extra call.
    std::vector<std::string> calls;

  protected:
    // Hands the template over directly, so number 9000 need not be known anywhere outside this
    // test.
    const plat_dialog_template_t* dialog_template() const override { return &BASE_TEMPLATE; }
};

// A dialog that overrides no handler but its template.
class plain_dialog_t : public editor_dialog_t {
  public:
    // With no on_init the lists start empty, which lets a test add its own entries and count on
    // their indexes.
    uint32_t resource_id() const override { return 9000; }

  protected:
    const plat_dialog_template_t* dialog_template() const override { return &BASE_TEMPLATE; }
};

// Opens another probe from its button 1050.
class opener_dialog_t : public probe_dialog_t {
  public:
    // Runs the nested dialog to its end inside the opener's own button handler, whatever the id,
    // so the host's next queued step drives the nested one. The level is read after do_modal
    // returns, which relies on it outlasting the window. The table is checked last, to show that
    // closing level 1 left slot 0 alone.
    void on_button(uint32_t id) override {
        probe_dialog_t nested;
        nested_result = nested.do_modal();
        nested_level = nested.level();
        opener_still_registered = editor_dialog_at(0) == this;
    }
    // Starts at -2 so that a handler that never ran can be told from a dialog that was refused,
    // which answers -1.
    int32_t nested_result = -2;
    uint32_t nested_level = 0;
    bool opener_still_registered = false;
};

TEST(editor_dialog, the_closing_control_sets_the_result_and_only_the_applying_ones_apply) {
    struct case_t {
        const char* name;
        void (*act)(plat_dialog_t&);
        int32_t result;
        bool applies;
    };
    const case_t cases[] = {
        {"OK", [](plat_dialog_t& d) { d.user_press(1); }, EDITOR_RESULT_OK, true},
        {"Cancel", [](plat_dialog_t& d) { d.user_press(2); }, EDITOR_RESULT_CANCEL, false},
        {"close box", [](plat_dialog_t& d) { d.user_close(); }, EDITOR_RESULT_CANCEL, false},
        {"defaults", [](plat_dialog_t& d) { d.user_press(890); }, EDITOR_RESULT_DEFAULTS, true},
        {"signs", [](plat_dialog_t& d) { d.user_press(891); }, EDITOR_RESULT_EDIT_SIGNS, true},
    };
    for (const case_t& c : cases) {
        // A new host and dialog for each case, so the counters and the recorded calls start from
        // nothing.
        scripted_dialog_host_t host;
        probe_dialog_t dialog;
        // The control itself ends the dialog, before the host would close it.
        bool ended_at_once = false;
        // The state has to be read inside the step, because window() is null once do_modal has
        // returned.
        host.then([&](plat_dialog_t& d) {
            c.act(d);
            ended_at_once = d.ended();
        });
        EXPECT_EQ(dialog.do_modal(), c.result) << c.name;
        EXPECT_TRUE(ended_at_once) << c.name;
        // A search is enough here: the case asks whether apply was called at all, not where it
        // came in the sequence.
        const bool applied =
            std::find(dialog.calls.begin(), dialog.calls.end(), "apply") != dialog.calls.end();
        EXPECT_EQ(applied, c.applies) << c.name;
        EXPECT_EQ(dialog.calls.front(), "init") << c.name;
        // The pointer is shown around the dialog; the table is free afterwards.
        EXPECT_EQ(host.pointer_shows, 1u) << c.name;
        EXPECT_EQ(host.pointer_balance, 0) << c.name;
        EXPECT_EQ(dialog.window(), nullptr) << c.name;
        EXPECT_EQ(editor_dialog_at(0), nullptr) << c.name;
    }
}

TEST(editor_dialog, notifications_reach_their_handlers_and_only_the_numbered_ranges_do) {
    scripted_dialog_host_t host;
    probe_dialog_t dialog;
    bool open_after_buttons = false;
    host.then([&](plat_dialog_t& d) {
        d.user_type(1000, "1.5");
        d.user_choose(1020, 1);
        // The template gives list 1070 no entries, so one is added for index 0 to exist. Choosing
        // in the list reports a change but no selection end, unlike combo 1020, which reports
        // both.
        d.add_entry(1070, "item", 3);
        d.user_choose(1070, 0);
        // Without on_button the action buttons do nothing and the dialog stays.
        d.user_press(1050);
        d.user_press(1069);
        open_after_buttons = !d.ended();
        // The ids 1090 and 1109, then 1130 and 1139, are the ends of the ranges that report. The
        // ids 1110, 1112 and 1140 lie just past them and must leave no trace in the calls.
        for (uint32_t id : {1090u, 1109u, 1110u, 1112u, 1130u, 1139u, 1140u})
            d.user_press(id);
        d.user_scroll(true, 4, 20);
        // OK comes last so that the step ends the dialog, and it puts apply at the end of the
        // sequence.
        d.user_press(1);
    });
    EXPECT_EQ(dialog.do_modal(), EDITOR_RESULT_OK);
    EXPECT_TRUE(open_after_buttons);
    const std::vector<std::string> expected = {
        "init",        "edit 1000",  "change 1020", "end 1020", "change 1070", "option 1090",
        "option 1109", "check 1130", "check 1139",  "h 4 20",   "apply"};
    EXPECT_EQ(dialog.calls, expected);
}

TEST(editor_dialog, a_nested_dialog_takes_level_1_and_gives_the_focus_back) {
    scripted_dialog_host_t host;
    opener_dialog_t opener;
    plat_dialog_t* opener_window = nullptr;
    // The press on 1050 returns only after the nested dialog has closed, so the press on 2 falls
    // to the opener again. The two use different buttons so that their results cannot be mixed up:
    // the opener gives Cancel, the nested one OK.
    host.then([&](plat_dialog_t& d) {
        opener_window = &d;
        d.user_press(1050);
        d.user_press(2);
    });
    // Second in the queue, so it goes to the dialog opened from within the first step.
    host.then([](plat_dialog_t& d) { d.user_press(1); });
    EXPECT_EQ(opener.do_modal(), EDITOR_RESULT_CANCEL);
    EXPECT_EQ(opener.nested_result, EDITOR_RESULT_OK);
    EXPECT_EQ(opener.nested_level, 1u);
    EXPECT_TRUE(opener.opener_still_registered);
    ASSERT_EQ(host.activated.size(), 1u);
    EXPECT_EQ(host.activated[0], opener_window);
    EXPECT_EQ(host.max_depth, 2u);
    EXPECT_EQ(host.pointer_balance, 0);
    // Dialogs shown one after the other each take level 0, and nothing is activated.
    probe_dialog_t next;
    host.then([](plat_dialog_t& d) { d.user_press(1); });
    EXPECT_EQ(next.do_modal(), EDITOR_RESULT_OK);
    EXPECT_EQ(next.level(), 0u);
    // Still the one activation from the nested case: closing a dialog with none beneath it adds
    // none.
    EXPECT_EQ(host.activated.size(), 1u);
}

TEST(editor_dialog, a_dialog_that_cannot_be_shown_answers_minus_1_and_takes_no_level) {
    probe_dialog_t dialog;
    // No host.
    EXPECT_EQ(dialog.do_modal(), EDITOR_RESULT_FAILED);
    scripted_dialog_host_t host;
    // Now there is a host but it refuses the window, so the level and the pointer taken for the
    // attempt must both be given back.
    host.fail_next = true;
    EXPECT_EQ(dialog.do_modal(), EDITOR_RESULT_FAILED);
    EXPECT_EQ(host.pointer_balance, 0);
    EXPECT_EQ(editor_dialog_at(0), nullptr);
    // A template number without a template.
    class unknown_dialog_t : public editor_dialog_t {
        // Gives a number but no template of its own, so the lookup is left to the base class and
        // finds nothing for 4242.
        uint32_t resource_id() const override { return 4242; }
    } unknown;
    EXPECT_EQ(unknown.do_modal(), EDITOR_RESULT_FAILED);
    // Two levels at most: a third dialog is refused and the two shown keep their slots.
    probe_dialog_t first, second, third;
    ASSERT_EQ(first.create(), 0);
    ASSERT_EQ(second.create(), 0);
    EXPECT_EQ(second.level(), 1u);
    // Both ways of opening are tried, since modal and modeless dialogs share the same two slots.
    EXPECT_EQ(third.do_modal(), EDITOR_RESULT_FAILED);
    EXPECT_EQ(third.create(), EDITOR_RESULT_FAILED);
    EXPECT_EQ(editor_dialog_at(0), &first);
    EXPECT_EQ(editor_dialog_at(1), &second);
    // Closed in the reverse order of opening, the top level first.
    second.destroy();
    first.destroy();
    EXPECT_EQ(editor_dialog_at(0), nullptr);
    EXPECT_EQ(editor_dialog_at(1), nullptr);
    // Two, not three: the refused dialog never got as far as the host.
    EXPECT_EQ(host.modeless_shown, 2u);
    EXPECT_EQ(host.modeless_closed, 2u);
}

TEST(editor_dialog, selecting_by_value_finds_the_first_carrier_or_leaves_the_selection) {
    scripted_dialog_host_t host;
    plain_dialog_t dialog;
    ASSERT_EQ(dialog.create(), 0);
    // The combo and the list go through the same steps, as their helpers are expected to follow
    // the same rules.
    for (uint32_t id : {1020u, 1070u}) {
        plat_dialog_t& d = *dialog.window();
        d.add_entry(id, "a", 5);
        // A value with all bits set is an ordinary one here and must not be taken for "nothing
        // selected".
        d.add_entry(id, "b", 0xFFFFFFFF);
        d.add_entry(id, "c", 5);
        // A marker value, to show that a failed read leaves the caller's variable untouched.
        uint32_t value = 77;
        const bool combo = id == 1020;
        auto select = [&](uint32_t v) {
            return combo ? editor_combo_select_value(dialog, id, v)
                         : editor_list_select_value(dialog, id, v);
        };
        auto read = [&](uint32_t& v) {
            return combo ? editor_combo_selected_value(dialog, id, v)
                         : editor_list_selected_value(dialog, id, v);
        };
        // Nothing selected after filling, and no match keeps it so.
        EXPECT_FALSE(select(9)) << id;
        EXPECT_FALSE(read(value)) << id;
        EXPECT_EQ(value, 77u) << id;
        EXPECT_TRUE(select(5)) << id;
        // Entries 0 and 2 both carry 5, and the first of them wins.
        EXPECT_EQ(d.selection(id), 0) << id;
        EXPECT_TRUE(select(0xFFFFFFFF)) << id;
        EXPECT_FALSE(select(9)) << id;
        // The failed search for 9 leaves entry 1 selected, from the search before it.
        EXPECT_EQ(d.selection(id), 1) << id;
        EXPECT_TRUE(read(value)) << id;
        EXPECT_EQ(value, 0xFFFFFFFFu) << id;
    }
    // Depends on the loop having left entry 1 selected in combo 1020: its 0xFFFFFFFF is cut to the
    // low 16 bits, giving 0xFFFF.
    uint16_t narrow = 0;
    EXPECT_TRUE(editor_combo_1020_value(dialog, narrow));
    EXPECT_EQ(narrow, 0xFFFF);
    editor_distance_type_list(dialog, 1020);
    const plat_control_t* types = dialog.window()->control(1020);
    // Four and not seven, so the three entries added in the loop were cleared before the fill.
    ASSERT_EQ(types->entries.size(), 4u);
    EXPECT_EQ(types->entries[3].text, "Far");
    EXPECT_EQ(types->entries[3].value, 3u);
    EXPECT_EQ(types->selected, -1);
    dialog.destroy();
}

TEST(editor_dialog, edit_boxes_convert_finite_decimal_numbers_only) {
    struct case_t {
        const char* text;
        bool converts;
        float value;
    };
    // Reading stops at the first character that does not fit, so "7e" gives 7, "0x10" gives 0 and
    // "abc" gives 0 yet still counts as converted. A number too small for a float, such as 1e-60,
    // becomes 0. One too large is refused: 1e39 fits a double but passes the float limit of about
    // 3.4e38.
    const case_t cases[] = {
        {"12.5", true, 12.5f},  {"-3", true, -3.0f},   {"+.25m", true, 0.25f},
        {"1e3", true, 1000.0f}, {"7e", true, 7.0f},    {"abc", true, 0.0f},
        {"0x10", true, 0.0f},   {" 4", true, 4.0f},    {"1e-60", true, 0.0f},
        {"", false, 0.0f},      {"nan", false, 0.0f},  {"-inf", false, 0.0f},
        {"INF", false, 0.0f},   {"1e39", false, 0.0f}, {"1e999", false, 0.0f},
    };
    scripted_dialog_host_t host;
    plain_dialog_t dialog;
    ASSERT_EQ(dialog.create(), 0);
    for (const case_t& c : cases) {
        dialog.window()->set_text(1000, c.text);
        float value = 42.0f;
        EXPECT_EQ(editor_edit_to_float(dialog, 1000, value), c.converts) << c.text;
        // On refusal the 42 must survive, so a caller can preset a default and ignore a bad entry.
        EXPECT_EQ(value, c.converts ? c.value : 42.0f) << c.text;
    }
    // Only the first 127 characters count.
    dialog.window()->set_text(1000, (std::string(127, '0') + "5").c_str());
    float value = 42.0f;
    EXPECT_TRUE(editor_edit_to_float(dialog, 1000, value));
    // The text is 127 zeros and then a 5. Reading all of it would give 5, so 0 shows that the last
    // character was cut off.
    EXPECT_EQ(value, 0.0f);
    editor_set_float(dialog, 1000, 2.0f);
    EXPECT_EQ(dialog.window()->text(1000), "2.00000");
    dialog.destroy();
}

TEST(editor_dialog, integers_are_stored_only_when_the_whole_text_converts) {
    // Blanks around the number and a leading plus are accepted, and both ends of the 32-bit range
    // still convert.
    const std::pair<const char*, int32_t> good[] = {{"17", 17},
                                                    {"-4", -4},
                                                    {" +8 ", 8},
                                                    {"2147483647", 2147483647},
                                                    {"-2147483648", INT32_MIN}};
    // Stricter than the float reader: "12a" and "1.5" fail because something is left after the
    // digits, and 2147483648 is one past the largest value.
    const char* const bad[] = {"", "  ", "1.5", "12a", "+-3", "- 3", "2147483648", "x"};
    scripted_dialog_host_t host;
    plain_dialog_t dialog;
    ASSERT_EQ(dialog.create(), 0);
    for (const auto& [text, expected] : good) {
        dialog.window()->set_text(1000, text);
        int32_t value = 99;
        EXPECT_TRUE(editor_get_int(dialog, 1000, value)) << text;
        EXPECT_EQ(value, expected) << text;
    }
    for (const char* text : bad) {
        dialog.window()->set_text(1000, text);
        int32_t value = 99;
        EXPECT_FALSE(editor_get_int(dialog, 1000, value)) << text;
        EXPECT_EQ(value, 99) << text;
    }
    editor_set_int(dialog, 1000, -12);
    EXPECT_EQ(dialog.window()->text(1000), "-12");
    dialog.destroy();
}

TEST(editor_dialog, the_progress_window_is_one_titled_window_that_pumps_on_update) {
    scripted_dialog_host_t host;
    editor_progress_open("Building map");
    ASSERT_EQ(host.modeless_open.size(), 1u);
    // Kept to show that the later calls act on this same window. It must not be used after the
    // close.
    plat_dialog_t* window = host.modeless_open[0];
    EXPECT_EQ(window->dialog_template().number, uint32_t(EDITOR_DLG_PROGRESS));
    EXPECT_EQ(window->caption(), "Building map");
    // A second open keeps the first window.
    editor_progress_open("Other");
    EXPECT_EQ(host.modeless_shown, 1u);
    editor_progress_update("Refreshing edge 1 of 2 (50%)");
    editor_progress_update("");
    // The empty text of the second update did not replace the first one, though that update still
    // pumped.
    EXPECT_EQ(window->text(EDITOR_ID_TEXT), "Refreshing edge 1 of 2 (50%)");
    EXPECT_EQ(host.pumps, 2u);
    editor_progress_close();
    EXPECT_FALSE(editor_progress_shown());
    EXPECT_TRUE(host.modeless_open.empty());
    EXPECT_EQ(editor_dialog_at(0), nullptr);
    // Without a text the window keeps its template's empty title.
    editor_progress_open(nullptr);
    ASSERT_EQ(host.modeless_open.size(), 1u);
    EXPECT_EQ(host.modeless_open[0]->caption(), "");
    editor_progress_update(nullptr);
    editor_progress_close();
    // A window the host cannot show leaves none open; updates still pump.
    host.fail_next = true;
    editor_progress_open("");
    EXPECT_FALSE(editor_progress_shown());
    editor_progress_update("text");
    // The count covers the whole test: two updates on the first window, one with a null text and
    // one with no window open.
    EXPECT_EQ(host.pumps, 4u);
    // Closing with no window open has to be harmless, as a caller may close without knowing
    // whether the open worked.
    editor_progress_close();
}

TEST(editor_dialog, the_file_dialog_opens_on_the_extensions_filter_and_gives_a_plain_name) {
    scripted_dialog_host_t host;
    // The filter index counts from 1, so "sii" with index 2 is found at filters[1] below.
    const std::pair<const char*, uint32_t> filters[] = {{"mbd", 1}, {"sii", 2}, {"txt", 3}};
    for (const auto& [extension, index] : filters) {
        // An empty answer stands for a user who cancels, so the call gives false and the name
        // buffer keeps its text.
        host.file_answers.push_back(std::nullopt);
        char out[EDITOR_FILE_NAME_MAX + 1] = "kept";
        EXPECT_FALSE(editor_file_dialog(out, true, "base\\map\\", extension, "")) << extension;
        EXPECT_STREQ(out, "kept");
        const plat_file_request_t& request = host.file_requests.back();
        EXPECT_EQ(request.filter_index, index) << extension;
        EXPECT_EQ(request.filters[index - 1].first, index == 2   ? "Unit Files (*.sii)"
                                                    : index == 3 ? "All Files (*.*)"
                                                                 : "Map Binary Data Files (*.mbd)");
        // The leading "base" is dropped and the backslashes become slashes.
        EXPECT_EQ(request.folder, "/map/");
    }
    host.file_answers.push_back(std::string("town.mbd"));
    // Answers are used in order, so this one goes to the second call. A name inside another folder
    // is refused, and the buffer keeps the name from the first call.
    host.file_answers.push_back(std::string("other/town.mbd"));
    char out[EDITOR_FILE_NAME_MAX + 1] = "kept";
    EXPECT_TRUE(editor_file_dialog(out, false, "base\\map\\", "mbd", "town.mbd"));
    EXPECT_STREQ(out, "town.mbd");
    EXPECT_FALSE(editor_file_dialog(out, false, "base\\map\\", "mbd", ""));
    EXPECT_STREQ(out, "town.mbd");
    EXPECT_EQ(host.pointer_balance, 0);
}

// Without a host nothing is shown: the question answers No, the file dialog chooses nothing.
TEST(editor_dialog, without_a_host_questions_answer_no_and_no_file_is_chosen) {
    // The rest means something only with no host set, so a host left over from an earlier test
    // stops this one here.
    ASSERT_EQ(plat_dialog_host(), nullptr);
    EXPECT_FALSE(editor_ask_yes_no("Do you want to save current map ?"));
    // Has no result to compare; the test only needs the call to return.
    editor_warning("warned");
    char out[EDITOR_FILE_NAME_MAX + 1] = "kept";
    EXPECT_FALSE(editor_file_dialog(out, true, "base\\map\\", "mbd", ""));
    EXPECT_STREQ(out, "kept");
}

} // namespace
} // namespace kelvo
