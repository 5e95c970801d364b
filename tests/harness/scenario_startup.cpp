// The drive's start as the start-up benchmark times it: a line when the first frame that draws
// the loaded drive (under the loading screen) is presented, and one when the first frame of
// the running drive is, the loading prompt dismissed with Return as soon as it takes keys.
// The benchmark stamps the lines as they arrive.
#include "harness/harness.h"

#include "kernel/sys/frame_parts.h"
#include "management/ctrl/game_ctrl.h"

#include <chrono>

namespace kelvo::harness {
namespace {

// Waits for the next presented frame.
bool next_frame(harness_t& h) {
    const uint64_t seen = frame_parts_totals().frames;
    return h.wait_until([seen] { return frame_parts_totals().frames > seen; }, 60.0);
}

} // namespace

void play_startup(harness_t& h) {
    if (!h.check(h.wait_until([&h] { return h.bus() != nullptr; }, 120.0),
                 "the drive loads with the player's bus") ||
        !next_frame(h))
        return;
    h.report("drive loaded: frame presented");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (h.drive() && h.drive()->loading && std::chrono::steady_clock::now() < end)
        h.press(SDL_SCANCODE_RETURN);
    if (!h.check(h.drive() && !h.drive()->loading, "the loading prompt ends on Return") ||
        !next_frame(h))
        return;
    h.report("drive running: frame presented");
}

} // namespace kelvo::harness
