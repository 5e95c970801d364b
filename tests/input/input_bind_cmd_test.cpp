/*
 * Runs the console lines that bind and unbind triggers and rename impulses, and checks both what
 * they report and what they leave behind. Two tables hold the lines with the expected error,
 * warning and resulting state; run_line executes a line at once and compares its messages, then
 * the test reads the state from the input core. The rows of a table build on each other, so moving
 * or removing one changes what the later rows must expect. The last test leaves the console out
 * and calls the lookup functions directly.
 */
#include "input/input_fixture.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;
using InputBindCommandTest = input_fixture;

// The bindings of "w" after a line: "impulse/id" and "'command'/privileged/id".
strings w_bindings() {
    // A trigger has one id for both its impulse and its command, so both texts end in the same
    // number. The impulse comes first, and expected lists have to keep that order.
    const inp_trigger_t& t = *inp_get_trigger(KEY_W);
    strings out;
    if (t.impulse)
        out.push_back(std::string(t.impulse->name) + "/" + std::to_string(t.id));
    if (t.command.c_str()[0])
        out.push_back("'" + std::string(t.command.c_str()) + "'/" + std::to_string(t.privileged) +
                      "/" + std::to_string(t.id));
    return out;
}

// Runs the line, which must answer "done" with at most the one error and the one warning
// given ("" for none).
void run_line(const char* line, const char* error, const char* warning) {
    // The capture is made anew for each line, so messages of an earlier line can't satisfy or
    // spoil this check.
    captured_messages_t messages;
    // Lines with bad arguments must answer "done" too; their failure shows only in the error text.
    EXPECT_EQ(cmd_execute(line, CMD_NOW), CMD_DONE);
    EXPECT_EQ(messages.texts(MSG_ERROR), error[0] ? strings{error} : strings{});
    EXPECT_EQ(messages.texts(MSG_WARNING), warning[0] ? strings{warning} : strings{});
}

struct command_case_t {
    const char* line;
    const char* error;   // "" for none
    const char* warning; // "" for none
    strings w;           // the bindings of "w" afterwards
};

// Run in order: each line starts from the bindings the previous ones left.
const command_case_t command_cases[] = {
    {"bind_imp w", "bind_imp: Bad args. Usage: bind_imp trigger_name impulse_name", "", {}},
    {"bind_imp nokey forward", "bind_imp: Unknown trigger 'nokey'", "", {}},
    {"bind_imp w nothing", "bind_imp: Unknown impulse 'nothing'", "", {}},
    {"bind_imp W FORWARD", "", "", {"forward/0"}},
    {"bind_cmd w",
     "bind_cmd: Bad args. Usage: bind_cmd trigger_name command [privileged]",
     "",
     {"forward/0"}},
    {"bind_cmd nokey x", "bind_cmd: Unknown trigger 'nokey'", "", {"forward/0"}},
    {"bind_cmd w \"t_fire a b\" 0x10", "", "", {"forward/0", "'t_fire a b'/1/0"}},
    {"bind_cmd w x 010", "", "", {"forward/0", "'x'/1/0"}},
    {"bind_cmd w x 0", "", "", {"forward/0", "'x'/0/0"}},
    {"bind_cmd w x yes", "", "", {"forward/0", "'x'/0/0"}},
    {"unbind_imp",
     "unbind_imp: Bad args. Usage: unbind_imp trigger_name",
     "",
     {"forward/0", "'x'/0/0"}},
    {"unbind_imp nokey", "unbind_imp: Unknown trigger 'nokey'", "", {"forward/0", "'x'/0/0"}},
    {"unbind_imp w", "", "", {"'x'/0/0"}},
    {"unbind_cmd", "unbind_cmd: Bad args. Usage: unbind_cmd trigger_name", "", {"'x'/0/0"}},
    {"unbind_cmd nokey", "unbind_cmd: Unknown trigger 'nokey'", "", {"'x'/0/0"}},
    {"unbind_cmd w", "", "", {}},
};

// The optional argument of bind_cmd is read as a number, and any value but 0 makes the command
// privileged: "0x10" and "010" give 1, while "0" and the word "yes" give 0. Names are matched
// without regard to case, as "W FORWARD" shows, and a refused line leaves the bindings alone.
TEST_F(InputBindCommandTest, BindingCommandsCheckTheirArgumentsAndAnswerDone) {
    for (const command_case_t& c : command_cases) {
        SCOPED_TRACE(c.line);
        run_line(c.line, c.error, c.warning);
        EXPECT_EQ(w_bindings(), c.w);
    }
}

// Unbinding the impulse resets the id also while the command stays.
TEST_F(InputBindCommandTest, UnbindingTheImpulseResetsTheId) {
    bind_impulse(KEY_W, IMP_FORWARD, 2);
    // Both bindings are made with id 2, so the 0 expected below can only come from unbinding the
    // impulse. The command keeps its text and its privilege.
    inp_trigger_bind_command(trigger(KEY_W), "t_fire w", true, 2);
    EXPECT_EQ(cmd_execute("unbind_imp w", CMD_NOW), CMD_DONE);
    EXPECT_EQ(w_bindings(), strings{"'t_fire w'/1/0"});
}

struct alias_case_t {
    const char* line;
    const char* error;
    const char* warning;
    // The impulse to look at after the line; for a refused line it is 100, which must still have
    // its earlier name.
    uint32_t impulse;
    const char* name; // of the impulse afterwards
};

// 4294967396 is 2^32 + 100, which cut to 32 bits would be impulse 100, so the row shows that it is
// refused instead. 0x64 is 100 again. A new name is cut to 15 characters, in the warning as well.
// A change of case alone is stored without a warning, but naming a nameless impulse does warn.
const alias_case_t alias_cases[] = {
    {"imp_alias 100", "imp_alias: Bad args. Usage: imp_alias number name", "", 100, "forward"},
    {"imp_alias 255 x", "imp_alias: Unknown impulse", "", 100, "forward"},
    {"imp_alias -1 x", "imp_alias: Unknown impulse", "", 100, "forward"},
    {"imp_alias 4294967396 x", "imp_alias: Unknown impulse", "", 100, "forward"},
    {"imp_alias 100 FORWARD", "", "", 100, "FORWARD"},
    {"imp_alias 0x64 go_ahead_in_a_long_name", "",
     "imp_alias: Detected an attempt to rename impulse 'FORWARD' to 'go_ahead_in_a_l'", 100,
     "go_ahead_in_a_l"},
    {"imp_alias 07 seven", "", "imp_alias: Detected an attempt to rename impulse '' to 'seven'", 7,
     "seven"},
};

TEST_F(InputBindCommandTest, ImpulseAliasesRenameAndWarnAboutANewName) {
    for (const alias_case_t& c : alias_cases) {
        SCOPED_TRACE(c.line);
        run_line(c.line, c.error, c.warning);
        EXPECT_STREQ(inp_get_impulse(c.impulse)->name, c.name);
    }
    EXPECT_EQ(inp_find_impulse("GO_AHEAD_IN_A_L"), inp_get_impulse(100));
}

TEST_F(InputBindCommandTest, TriggersAreFoundByImpulseAndByCommand) {
    bind_impulse(KEY_W, IMP_FORWARD);
    bind_impulse(KEY_UARROW, IMP_FORWARD);
    bind_command(KEY_A, "T_Fire a");
    bind_command(KEY_S, "t_fire a");
    const inp_impulse_t* forward = inp_get_impulse(IMP_FORWARD);
    // The search starts behind the trigger passed in, or at the first one for null. Passing each
    // result back in visits all the triggers of an impulse, until null ends the walk.
    EXPECT_EQ(inp_find_trigger_by_impulse(forward, nullptr), trigger(KEY_W));
    EXPECT_EQ(inp_find_trigger_by_impulse(forward, trigger(KEY_W)), trigger(KEY_UARROW));
    EXPECT_EQ(inp_find_trigger_by_impulse(forward, trigger(KEY_UARROW)), nullptr);
    EXPECT_EQ(inp_find_trigger_by_impulse(forward, trigger(INP_TRIGGER_COUNT - 1)), nullptr);
    EXPECT_EQ(inp_find_trigger_by_command("t_fire A", nullptr), trigger(KEY_A));
    EXPECT_EQ(inp_find_trigger_by_command("t_fire A", trigger(KEY_A)), trigger(KEY_S));
    // An empty command finds nothing, although triggers without a command hold just such a text.
    EXPECT_EQ(inp_find_trigger_by_command("", nullptr), nullptr);
    EXPECT_EQ(inp_find_trigger_by_command("t_fire b", nullptr), nullptr); // bound nowhere
    EXPECT_EQ(inp_find_trigger(""), nullptr); // nameless records are never found
    EXPECT_EQ(inp_find_trigger("JS2_B13"), trigger(312));
}

} // namespace
} // namespace kelvo
