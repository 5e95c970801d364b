/*
 * Checks how a phase number selects registering, unregistering or nothing for unit types, console
 * variables and commands. test_module_init sends all three kinds through one reg_phase_t, and the
 * main test calls it with phase 0, then 2, then 1, so each step relies on what the one before left
 * registered.
 */
#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"
#include "unit_test_support.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

cvar_t test_reg_cvar("test_reg_cvar", "5", CVAR_INT, 0);
int32_t test_reg_command_handler(cmd_call_t*) {
    return CMD_DONE;
}
console_command_t test_reg_command = {"test_reg_command", &test_reg_command_handler};

// A module's init function: its classes, its cvar and its command from one list.
bool test_module_init(int32_t phase) {
    reg_phase_t reg(phase);
    bool ok = true;
    for (const unit_descriptor_t* d : test_unit_classes) {
        // The call stands before "&& ok" so that it runs even after an earlier failure; the other
        // way round, one failure would skip the remaining entries.
        ok = reg.apply_unit_type(d) && ok;
    }
    ok = reg.apply_cvar(&test_reg_cvar) && ok;
    ok = reg.apply_command(&test_reg_command, 1) && ok;
    return ok;
}

TEST(RegPhaseTest, PhasesChooseTheActions) {
    struct case_t {
        int32_t phase;
        int32_t action;
    };
    const case_t cases[] = {{0, REG_ACTION_REGISTER},
                            {1, REG_ACTION_UNREGISTER},
                            {2, REG_ACTION_NONE},
                            {-1, REG_ACTION_NONE}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.phase);
        const reg_phase_t reg(c.phase);
        EXPECT_EQ(reg.cvar_action, c.action);
        EXPECT_EQ(reg.command_action, c.action);
        EXPECT_EQ(reg.unit_type_action, c.action);
    }
}

TEST(RegPhaseTest, ModuleRegistersAndUnregistersByPhase) {
    unit_bank_t bank;
    unit_system_t system(&bank);
    // Unit types reach the bank through the default unit system, so it must be set before phase 0
    // runs.
    set_default_unit_system(&system);

    EXPECT_TRUE(test_module_init(0));
    EXPECT_EQ(bank.find("test_leaf"), &test_leaf_u::descriptor);
    EXPECT_EQ(bank.find("test_abstract"), &test_abstract_u::descriptor);
    EXPECT_EQ(cvar_find("test_reg_cvar"), &test_reg_cvar);
    EXPECT_EQ(cmd_find("test_reg_command"), &test_reg_command);
    // The 1 given to apply_command ends up as the command's queue_id.
    EXPECT_EQ(test_reg_command.queue_id, 1);

    EXPECT_TRUE(test_module_init(2)); // any other phase touches nothing
    EXPECT_EQ(bank.find("test_leaf"), &test_leaf_u::descriptor);

    EXPECT_TRUE(test_module_init(1));
    EXPECT_EQ(bank.find("test_leaf"), nullptr);
    // The type "unit" stays in the bank after the module's classes have left it.
    EXPECT_EQ(bank.find("unit"), &unit_t::descriptor);
    EXPECT_EQ(cvar_find("test_reg_cvar"), nullptr);
    EXPECT_EQ(cmd_find("test_reg_command"), nullptr);

    // Unregistering a class that was never registered fails with the console message.
    test_unit_messages_t messages;
    EXPECT_FALSE(reg_phase_t(1).apply_unit_type(&test_bare_u::descriptor));
    EXPECT_EQ(messages.lines,
              std::vector<std::string>{"2:[unit] Attempt to unregister unit type 'test_bare' - but "
                                       "it was not registered at all."});
}

TEST(RegPhaseTest, UnitClassesNeedADefaultUnitSystem) {
    // Phase 2 does nothing and so succeeds without a unit system. Phase 0 needs one and ends the
    // process, which EXPECT_DEATH observes in a child process.
    EXPECT_TRUE(reg_phase_t(2).apply_unit_type(&test_bare_u::descriptor));
    EXPECT_DEATH(reg_phase_t(0).apply_unit_type(&test_bare_u::descriptor),
                 "There is no default unit system\\.");
}

} // namespace
} // namespace kelvo
