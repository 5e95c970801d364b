// The substance table: names of surface substances at indices 0-255, read from the file the
// game sets ("/material/material.db"), whose words are taken in pairs "index name" separated by
// ":", blanks, tabs and line breaks. The table lives while it is referenced.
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

} // namespace kelvo
