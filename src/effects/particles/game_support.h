// The game-support module: the cvar "p_profile_draws" and the unit classes of particle
// generators, particle sets, tree-leaf bases and projected textures. The game module registers
// it at its load and shuts it down in its last stop stage.
#pragma once

#include <cstdint>

namespace kelvo {

// Phase 0 registers, phase 1 unregisters (reg_phase_t), each only once in turn. True when
// every class was handled.
bool gamesup_register(int32_t phase);
// The stop phase of gamesup_register.
bool gamesup_shutdown();

} // namespace kelvo
