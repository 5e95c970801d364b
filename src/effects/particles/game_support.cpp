#include "effects/particles/game_support.h"

#include "effects/particles/leaves.h"
#include "effects/particles/particles.h"
#include "effects/projected/projected_texture.h"
#include "kernel/cvar/cvar.h"
#include "units/reg_phase.h"

namespace kelvo {

namespace {

// Nothing reads it; kept so that configurations naming it stay valid.
cvar_t profile_draws_cvar("p_profile_draws", "0", CVAR_INT, 0);
bool registered = false;

} // namespace

bool gamesup_register(int32_t phase) {
    // The load's undo and the last stop stage both take the module down: only the first does.
    if ((phase == 0 && registered) || (phase == 1 && !registered))
        return true;
    reg_phase_t reg(phase);
    reg.apply_cvar(&profile_draws_cvar);
    bool ok = true;
    for (const unit_descriptor_t* d :
         {&particle_gen_u::descriptor, &particle_set_u::descriptor, &tree_leaf_base_u::descriptor,
          &projected_texture_u::descriptor})
        ok = reg.apply_unit_type(d) && ok;
    if (phase == 0 || phase == 1)
        registered = phase == 0;
    return ok;
}

bool gamesup_shutdown() {
    return gamesup_register(1);
}

} // namespace kelvo
