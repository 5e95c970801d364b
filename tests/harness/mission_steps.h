// What the mission scenarios read of a running mission and its HUD, and how they clear the way
// for a bus that the harness sets from place to place.
#pragma once

#include "harness/harness.h"

#include <cstdint>
#include <string>

namespace kelvo {
class ghud_t;
class mission_manager_u;

namespace harness {

// The drive's mission manager, or null.
mission_manager_u* mission_manager(harness_t& h);
// The mission has ended (or the drive is gone).
bool mission_over(harness_t& h);
// The player's door state (ACTOR_DOORS_CLOSED without a player).
uint32_t door_state(harness_t& h);
// The cars are taken off the roads and no more come: a car in the lane where the harness sets
// the bus would run into it and score a crash the play did not earn.
void clear_traffic(harness_t& h);
// The game's HUD state, the text a view of its window shows and whether it is visible.
ghud_t* hud_state();
std::string hud_text(uint32_t id);
bool hud_visible(uint32_t id);
// One of the game's pause counters is up.
bool game_paused(harness_t& h);

// The running demo mission driven stop to stop, the bus set into each stop's zone, until it
// ends at the last stop (scenario_mission.cpp); false, reported, when it does not run.
bool drive_mission(harness_t& h);
// The debriefing after the mission: the rows count up to the total, a typed name enters the
// high-score table ("/home/save/demo.sii"); then Leave to the mission selection, or Replay.
void play_debriefing(harness_t& h, bool replay);

// The pauses of a drive (scenario_pauses.cpp): Escape opens the in-game menu, in which the bus
// stands, and Resume closes it; F1 opens and closes the help; F11 shows the bug report, whose
// typed note Enter appends to "bugs.txt"; Escape and Leave in the in-game menu end the drive on
// the mission selection.
void visit_ingame_menu(harness_t& h);
void visit_help(harness_t& h);
void report_bug(harness_t& h);
void leave_from_ingame_menu(harness_t& h);

} // namespace harness
} // namespace kelvo
