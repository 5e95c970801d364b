// reg_phase_t: what a module's init function does with its unit classes, cvars and console
// commands in one call. The function builds one for its phase and hands every item to it, so
// that registering and unregistering come from one list and cannot drift apart:
//
//   bool module_init(int32_t phase) {
//       reg_phase_t reg(phase);
//       bool ok = reg.apply_unit_type(&my_unit_u::descriptor);
//       reg.apply_cvar(&my_cvar);
//       return ok;
//   }
//
// Unit classes go to the default unit system's bank, which must exist while a phase 0 or 1
// object applies a class.
#pragma once

#include <cstdint>

namespace kelvo {

struct cvar_t;
struct console_command_t;
struct unit_descriptor_t;

enum reg_action_t : int32_t {
    REG_ACTION_NONE = 0,
    REG_ACTION_REGISTER = 1,
    REG_ACTION_UNREGISTER = 2,
};

struct reg_phase_t {
    // Phase 0 (start-up) registers everything, phase 1 (shut-down) unregisters everything,
    // any other phase does nothing.
    explicit reg_phase_t(int32_t phase);

    // Registers or unregisters the cvar (as a static record); true.
    bool apply_cvar(cvar_t* cvar);
    // Registers the command with its queue id, or unregisters it; true.
    bool apply_command(console_command_t* command, int32_t queue_id);
    // register_type or unregister_type in the default unit system's bank and its result; true
    // when there is nothing to do.
    bool apply_unit_type(const unit_descriptor_t* d);

    int32_t phase;
    int32_t cvar_action;
    int32_t command_action;
    int32_t unit_type_action;
};

} // namespace kelvo
