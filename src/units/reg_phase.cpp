/*
 * Turns the phase number into one action shared by cvars, commands and unit types, and applies it
 * to unit types through the default unit system's bank.
 */
#include "units/reg_phase.h"

#include "kernel/assert.h"
#include "units/unit_system.h"

namespace kelvo {

reg_phase_t::reg_phase_t(int32_t phase) : phase(phase) {
    const int32_t action = phase == 0   ? REG_ACTION_REGISTER
                           : phase == 1 ? REG_ACTION_UNREGISTER
                                        : REG_ACTION_NONE;
    cvar_action = command_action = unit_type_action = action;
}

bool reg_phase_t::apply_unit_type(const unit_descriptor_t* d) {
    // Returns before the default system is looked up, so phase 2, for example, works without one.
    if (unit_type_action == REG_ACTION_NONE) {
        return true;
    }
    unit_system_t* system = get_default_unit_system();
    K_ASSERT(system && system->bank, "There is no default unit system.");
    return unit_type_action == REG_ACTION_REGISTER ? system->bank->register_type(d)
                                                   : system->bank->unregister_type(d);
}

} // namespace kelvo
