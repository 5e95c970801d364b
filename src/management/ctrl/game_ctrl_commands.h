// Console lines the game builds from names it did not choose (map and mission names from data
// or from the player).
#pragma once

#include "k3core/strings/strings.h"

#include <cstdint>

namespace kelvo {

// out := command followed by each argument in double quotes, with '"', '\' and '$' escaped by a
// backslash, so that every argument reaches the command as one word exactly as given. False
// when out cannot hold the line.
bool game_format_command(mstring_t& out, const char* command, const char* const* args,
                         uint32_t count);
// out := "map" with the map name of the mission unit of that name and the mission's name, each
// quoted as game_format_command does. False, with "Unable to load mission unit from <name>",
// when there is no live mission of that name.
bool game_mission_map_command(mstring_t& out, const char* mission);

} // namespace kelvo
