/*
 * Applies the action chosen by the constructor to cvars and console commands. Both methods return
 * true in every case, so unlike apply_unit_type their result tells the caller nothing about
 * success.
 */
#include "units/reg_phase.h"

#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"

namespace kelvo {

bool reg_phase_t::apply_cvar(cvar_t* cvar) {
    if (cvar_action == REG_ACTION_REGISTER) {
        cvar_register(cvar, false);
    } else if (cvar_action == REG_ACTION_UNREGISTER) {
        cvar_unregister(cvar);
    }
    return true;
}

bool reg_phase_t::apply_command(console_command_t* command, int32_t queue_id) {
    if (command_action == REG_ACTION_REGISTER) {
        cmd_register(command, queue_id);
    } else if (command_action == REG_ACTION_UNREGISTER) {
        cmd_unregister(command);
    }
    return true;
}

} // namespace kelvo
