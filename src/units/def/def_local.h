// What the definition tree's files share.
#pragma once

#include "units/def/def.h"

#include <cstring>

namespace kelvo {

// Nodes of a tree's pool: key entries and list nodes (value nodes of the tables, base names,
// temporary sort lists), 16 to a block.
inline constexpr uint32_t DEF_POOL_NODE_SIZE = 32;
inline constexpr uint32_t DEF_POOL_BLOCK_NODES = 16;

struct def_pool_t {
    node_pool_t nodes{DEF_POOL_NODE_SIZE, DEF_POOL_BLOCK_NODES};
    uint32_t references = 0;
};

// Table keys are stored with their terminator, so that entry->key_data() is a C string.
inline uint32_t def_key_length(const char* key) {
    return static_cast<uint32_t>(strlen(key)) + 1;
}

} // namespace kelvo
