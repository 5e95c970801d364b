// The starts as the start-up benchmark times them. "startup" (a start that drives): a line when
// the first frame that draws the loaded drive (under the loading screen) is presented, and one
// when the first frame of the running drive is, the loading prompt dismissed with Return as
// soon as it takes keys. "menu_start" (a start that opens the menus): a line when the first
// frame of the main menu with its panels slid in is presented, the intro passed with Escape at
// its waits. The benchmark stamps the lines as they arrive. The "load" scenario only waits for
// the drive to be made and to run for a second, and reports whether it has a mission.
#include "harness/harness.h"
#include "harness/menu_steps.h"

#include "kernel/sys/frame_parts.h"
#include "management/ctrl/game_ctrl.h"
#include "management/ctrl/mission_manager.h"

namespace kelvo::harness {
namespace {

// Waits for the next presented frame.
bool next_frame(harness_t& h) {
    const uint64_t seen = frame_parts_totals().frames;
    return h.wait_until([seen] { return frame_parts_totals().frames > seen; }, 300.0);
}

} // namespace

void play_startup(harness_t& h) {
    if (!h.check(h.wait_until([&h] { return h.bus() != nullptr; }, 600.0),
                 "the drive loads with the player's bus") ||
        !next_frame(h))
        return;
    h.report("drive loaded: frame presented");
    if (!h.begin_drive() || !next_frame(h))
        return;
    h.report("drive running: frame presented");
}

void play_menu_start(harness_t& h) {
    if (!reach_main_menu(h) || !next_frame(h))
        return;
    h.report("main menu: frame presented");
}

void play_load(harness_t& h) {
    if (!h.check(h.wait_until([&h] { return h.drive() != nullptr; }, 300.0), "the drive is made"))
        return;
    h.wait_game(1.0);
    game_ctrl_u* drive = h.drive();
    if (!h.check(drive != nullptr, "the drive runs"))
        return;
    mission_manager_u* missions = drive->mission_manager.get();
    h.report("mission %s", missions && missions->controller() ? "running" : "none");
}

} // namespace kelvo::harness
