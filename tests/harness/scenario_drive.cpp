// The demo drive as a player starts it: the loading prompt dismissed, the first frame, then the
// forward key held for five seconds of game time.
#include "harness/harness.h"

#include "vehicle/vehicle.h"

#include <cmath>

namespace kelvo::harness {

void play_drive(harness_t& h) {
    if (!h.begin_drive())
        return;
    h.check(h.capture("first"), "the first frame of the drive is captured");
    const vec3_t start = h.bus()->get_pose().position;
    h.report("bus start %.2f %.2f %.2f", start.x, start.y, start.z);
    h.key(SDL_SCANCODE_UP, true);
    h.wait_game(5.0);
    h.key(SDL_SCANCODE_UP, false);
    h.tick();
    const vec3_t end = h.bus()->get_pose().position;
    const double moved = std::hypot(end.x - start.x, end.z - start.z);
    h.report("bus after forward %.2f %.2f %.2f moved %.2f m", end.x, end.y, end.z, moved);
    h.check(moved > 20.0, "five seconds of the forward key take the bus more than 20 m");
}

} // namespace kelvo::harness
