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

} // namespace harness
} // namespace kelvo
