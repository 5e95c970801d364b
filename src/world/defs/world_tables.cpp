/*
 * Tests an index against a table's size and logs each refusal, so with count 0 no index passes.
 */
#include "world/defs/world_tables.h"

#include "kernel/msg.h"

namespace kelvo {

bool world_index_valid(uint32_t index, uint32_t count, const char* item, const char* table) {
    if (index < count)
        return true;
    msg_error("[game] %s refers to %s entry %u, but the table holds %u entries; it stays inert.",
              item, table, index, count);
    return false;
}

} // namespace kelvo
