/*
 * Turns the bus's orientation into a flat direction and back, and holds the game's frames.
 */
#include "harness/projector.h"

#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "management/game_proc.h"

#include <cmath>

namespace kelvo::harness {

vec3_t flat_forward(const quat_t& q) {
    vec3_t f = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, q);
    f.y = 0.0f;
    vec3_normalize(f);
    return f;
}

// For dir (1, 0, 0) the angle is atan2(-1, 0), a quarter turn clockwise seen from above, which
// takes (0, 0, -1) to (1, 0, 0).
quat_t heading_to(const vec3_t& dir) {
    return quat_from_axis_angle(std::atan2(-dir.x, -dir.z), {0.0f, 1.0f, 0.0f});
}

// A counter, not a flag: each hold needs its own release, and the game process must exist.
void pause(harness_t& h, bool on) {
    if (on)
        ++h.game()->pause[GAME_PAUSE_FRAME];
    else
        --h.game()->pause[GAME_PAUSE_FRAME];
}

} // namespace kelvo::harness
