// The substance table: names of surface substances at indices 0-255, read from the file the
// game sets ("/material/material.db"), whose words are taken in pairs "index name" separated by
// ":", blanks, tabs and line breaks. The table lives while it is referenced. Each slot also
// carries a reference to the collision group the game reads for the substance; it is null
// until the game sets it and is cleared with the slot.
#pragma once

#include <cstdint>

namespace kelvo {

inline constexpr uint32_t SUBSTANCE_SLOTS = 256;
inline constexpr const char* SUBSTANCE_FILE = "/material/material.db";

// The file the first substance_load reads.
void substance_set_file(const char* path);
// Takes a reference; the first clears the slots and reads the file.
void substance_load();
// Drops a reference; the last clears the slots.
void substance_release();
// The index of the first slot holding name; -1 when none does.
int32_t substance_find(const char* name);
// The number of slots with a name.
uint32_t substance_count();
// The name of a slot; "" for an empty slot or an index of SUBSTANCE_SLOTS or more.
const char* substance_name(uint32_t index);
// The collision group of a slot; null when none is set or the index is out of range.
const int32_t* substance_collision_group(uint32_t index);
// Points a slot's collision-group reference at group (null: none); nothing for an index out of
// range. The caller keeps group alive while the reference is set.
void substance_set_collision_group(uint32_t index, const int32_t* group);

} // namespace kelvo
