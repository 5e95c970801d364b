/*
 * Hands out fixed-size nodes from a free list and adds a block of them when the list runs dry. A
 * freed node goes to the front of that list, so it is the next one handed out. Memory returns to
 * the system only when release_all frees the blocks.
 */
#include "k3core/collections/pools/node_pool.h"

#include "k3core/collections/pools/blocks.h"
#include "kernel/assert.h"

namespace kelvo {
namespace {

uint32_t round_up(uint32_t value, uint32_t multiple) {
    // For example, 10 rounded to a multiple of 4 is 13 / 4 * 4 = 12.
    return (value + multiple - 1) / multiple * multiple;
}

} // namespace

node_pool_t::node_pool_t(uint32_t node_size, uint32_t nodes_per_block)
    : node_size_(round_up(node_size < 4 ? 4 : node_size, 4)), nodes_per_block_(nodes_per_block) {
    K_ASSERT(node_size <= 0x7FFFFFF0u, "Bad argument: node size too large.");
    K_ASSERT(nodes_per_block > 0, "Bad argument: a block must hold at least one node.");
}

node_pool_t::~node_pool_t() {
    release_all();
}

void* node_pool_t::alloc() {
    // With 8-byte pointers, 20-byte nodes are spaced 24 bytes apart, which keeps each free-list
    // link aligned.
    if (!free_nodes_ && !blocks_add_chunk(&blocks_, &free_nodes_,
                                          round_up(node_size_, sizeof(void*)), nodes_per_block_))
        return nullptr;
    return slot_pop(&free_nodes_);
}

void node_pool_t::free(void* node) {
    K_ASSERT(node, "Bad argument: null node given back to the pool.");
    slot_push(&free_nodes_, node);
}

void node_pool_t::release_all() {
    blocks_free_chunks(&blocks_);
    // The free list pointed into the freed blocks; null makes the next alloc add a new one.
    free_nodes_ = nullptr;
}

} // namespace kelvo
