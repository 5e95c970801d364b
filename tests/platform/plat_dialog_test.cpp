// The dialog model: code's access never notifies, the player's actions change the state and
// then notify with the codes a dialog dispatches on, and refused actions change nothing.
#include "platform/plat_dialog.h"

#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

// One row per situation the tests need: plain, digits-only, read-only, disabled and hidden
// controls, so that a refusal can be traced to a single flag. The last number of the radio rows is
// their group: 1090 and 1091 share group 1, while 1092 is alone in group 2.
const plat_control_def_t MODEL_CONTROLS[] = {
    {1, PLAT_CTL_PUSH, "OK"},
    {1000, PLAT_CTL_EDIT, ""},
    {1001, PLAT_CTL_EDIT, "", PLAT_CTL_DIGITS},
    {1002, PLAT_CTL_EDIT, "", PLAT_CTL_READ_ONLY},
    {1020, PLAT_CTL_COMBO, ""},
    {1021, PLAT_CTL_COMBO, "", PLAT_CTL_DISABLED},
    {1070, PLAT_CTL_LIST, ""},
    {1090, PLAT_CTL_RADIO, "A", 0, 1},
    {1091, PLAT_CTL_RADIO, "B", 0, 1},
    {1092, PLAT_CTL_RADIO, "C", 0, 2},
    {1130, PLAT_CTL_CHECK, "Flag"},
    {1131, PLAT_CTL_CHECK, "Hidden", PLAT_CTL_HIDDEN},
    {900, PLAT_CTL_STATIC, "Label"},
};
// The count comes from the array itself, so a row added above reaches the dialog without a second
// edit.
const plat_dialog_template_t MODEL_TEMPLATE = {
    5, "Model", 100, 50, MODEL_CONTROLS, uint32_t(std::size(MODEL_CONTROLS))};

class recording_sink_t : public plat_dialog_sink_t {
  public:
    // Keeps the calls in arrival order as control and code pairs, so comparing with a call_list_t
    // also catches a missing, repeated or reordered notification.
    void on_command(uint32_t control, uint32_t code) override { calls.push_back({control, code}); }
    std::vector<std::pair<uint32_t, uint32_t>> calls;
};

using call_list_t = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(plat_dialog_model, code_fills_and_reads_controls_without_notifying) {
    recording_sink_t sink;
    plat_dialog_t dialog(MODEL_TEMPLATE, &sink);
    EXPECT_EQ(dialog.caption(), "Model");
    EXPECT_EQ(dialog.text(900), "Label");
    dialog.set_text(1000, "12.5");
    dialog.add_entry(1020, "first", 7);
    dialog.add_entry(1020, "second", 0xFFFFFFFF);
    // Adding entries selects nothing: -1 stands for no selection until select is called.
    EXPECT_EQ(dialog.selection(1020), -1);
    EXPECT_TRUE(dialog.select(1020, 1));
    // With two entries the valid indices are 0 and 1. The refused 2 leaves index 1 selected, which
    // the entry_value check below relies on.
    EXPECT_FALSE(dialog.select(1020, 2));
    dialog.set_checked(1130, true);
    uint32_t value = 0;
    // Success is the return value and the entry's number goes to the out parameter, so even
    // 0xFFFFFFFF can be stored and read back as an ordinary value.
    EXPECT_TRUE(dialog.entry_value(1020, dialog.selection(1020), value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_EQ(dialog.text(1000), "12.5");
    EXPECT_TRUE(dialog.checked(1130));
    // Entries only in combo and list boxes; nothing for an id the template lacks.
    EXPECT_EQ(dialog.add_entry(1000, "x", 1), -1);
    EXPECT_EQ(dialog.control(4242), nullptr);
    // Clearing an unknown id or a control without entries must not count as a change, so the
    // revision has to stay equal across both calls.
    const uint32_t revision = dialog.revision();
    dialog.clear_entries(4242);
    dialog.clear_entries(1000);
    EXPECT_EQ(dialog.revision(), revision);
    // Index 1 was still selected here; clearing the entries drops the selection with them.
    dialog.clear_entries(1020);
    EXPECT_EQ(dialog.selection(1020), -1);
    EXPECT_TRUE(sink.calls.empty());
}

TEST(plat_dialog_model, the_players_actions_notify_after_changing_the_state) {
    recording_sink_t sink;
    plat_dialog_t dialog(MODEL_TEMPLATE, &sink);
    dialog.add_entry(1020, "a", 0);
    dialog.add_entry(1070, "b", 0);
    EXPECT_TRUE(dialog.user_type(1000, "abc"));
    EXPECT_TRUE(dialog.user_choose(1020, 0));
    EXPECT_TRUE(dialog.user_choose(1070, 0));
    EXPECT_TRUE(dialog.user_press(1130));
    EXPECT_TRUE(dialog.user_press(1));
    dialog.user_close();
    // One choice in the combo box gives two notifications, change and then end, while the list box
    // gives only the change. Closing arrives as a click on the cancel id, although the template
    // has no such control.
    const call_list_t expected = {
        {1000, PLAT_NOTIFY_EDIT_CHANGE},      {1020, PLAT_NOTIFY_SELECT_CHANGE},
        {1020, PLAT_NOTIFY_SELECT_END},       {1070, PLAT_NOTIFY_SELECT_CHANGE},
        {1130, PLAT_NOTIFY_CLICKED},          {1, PLAT_NOTIFY_CLICKED},
        {PLAT_ID_CANCEL, PLAT_NOTIFY_CLICKED}};
    EXPECT_EQ(sink.calls, expected);
    EXPECT_EQ(dialog.text(1000), "abc");
    // A digits-only box takes every digit.
    EXPECT_TRUE(dialog.user_type(1001, "0123456789"));
    EXPECT_EQ(dialog.text(1001), "0123456789");
    EXPECT_EQ(dialog.selection(1020), 0);
    EXPECT_TRUE(dialog.checked(1130));
}

TEST(plat_dialog_model, refused_actions_change_nothing_and_stay_silent) {
    recording_sink_t sink;
    plat_dialog_t dialog(MODEL_TEMPLATE, &sink);
    // Code may fill a disabled box. Entry 0 therefore exists, and the refused choice below comes
    // from the disabled flag, not from a bad index.
    dialog.add_entry(1021, "a", 0);
    dialog.add_entry(1020, "a", 0);
    dialog.set_text(1001, "12");
    EXPECT_FALSE(dialog.user_type(1001, "1a")); // digits only
    EXPECT_FALSE(dialog.user_type(1002, "x"));  // read-only
    EXPECT_FALSE(dialog.user_choose(1021, 0));  // disabled
    EXPECT_FALSE(dialog.user_choose(1020, 1));  // past the entries
    EXPECT_FALSE(dialog.user_press(1131));      // hidden
    EXPECT_FALSE(dialog.user_press(900));       // a text is no button
    EXPECT_FALSE(dialog.user_type(4242, "x"));  // no such control
    EXPECT_FALSE(dialog.user_type(1, "x"));     // a button takes no text
    EXPECT_EQ(dialog.text(1), "OK");
    EXPECT_EQ(dialog.text(1001), "12");
    EXPECT_EQ(dialog.selection(1020), -1);
    EXPECT_FALSE(dialog.checked(1131));
    EXPECT_TRUE(sink.calls.empty());
}

// Pressing 1090 and then 1091 moves the mark within group 1; 1092, set beforehand, keeps its mark
// because it belongs to group 2.
TEST(plat_dialog_model, a_radio_button_clears_only_its_own_group) {
    plat_dialog_t dialog(MODEL_TEMPLATE, nullptr);
    dialog.set_checked(1092, true);
    dialog.user_press(1090);
    dialog.user_press(1091);
    EXPECT_FALSE(dialog.checked(1090));
    EXPECT_TRUE(dialog.checked(1091));
    EXPECT_TRUE(dialog.checked(1092));
}

// With no sink to take the cancel click, closing ends the dialog itself with result 0. The later
// end(1) is ignored, so the first result stands.
TEST(plat_dialog_model, a_dialog_ends_once_and_the_close_box_cancels_without_a_sink) {
    plat_dialog_t dialog(MODEL_TEMPLATE, nullptr);
    dialog.user_close();
    EXPECT_TRUE(dialog.ended());
    EXPECT_EQ(dialog.result(), 0);
    dialog.end(1);
    EXPECT_EQ(dialog.result(), 0);
}

// A space or a single dot is fine in a plain name. Null, an empty name, a folder separator, a tab
// and two dots in a row are refused, the last even without a separator, as in a..mbd.
TEST(plat_dialog_model, only_plain_file_names_pass) {
    const std::pair<const char*, bool> cases[] = {
        {"city.mbd", true}, {"a b.sii", true},    {"", false},
        {nullptr, false},   {"map/a.mbd", false}, {"..\\a.mbd", false},
        {"a..mbd", false},  {"c:\\x.mbd", false}, {"a\tb", false},
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ(plat_file_name_plain(name), plain) << (name ? name : "(null)");
}

} // namespace
} // namespace kelvo
