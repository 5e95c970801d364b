// The world model's rule for table indices read from data.
//
// Map items, nodes and definitions refer to the world definition tables (resource_server.h) by
// index. An index read from a map file or from another definition may lie outside its table
// (a map made with other definitions, a damaged file). Such an index never stops the program:
// the code that loads or first uses the item checks it with world_index_valid, which logs one
// error naming the item and the table; the item then stays inert (no geometry, no physics) and
// keeps the stored index, so that saving the map again loses nothing. Element access of the
// tables themselves stays bounds-checked (a fatal assertion): it is reached only with indices
// that passed this check.
#pragma once

#include <cstdint>

namespace kelvo {

// True when index < count; otherwise "[game] %s refers to %s entry %u, but the table holds %u
// entries; it stays inert." with item and table, and false.
bool world_index_valid(uint32_t index, uint32_t count, const char* item, const char* table);

} // namespace kelvo
