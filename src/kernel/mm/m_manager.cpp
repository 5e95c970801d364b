/*
 * Carves item data and ownerless memory out of registered pools. prev and next link the blocks of
 * one pool in address order. A single free list over all pools runs from the largest size at
 * free_head downwards, with further blocks of an equal size chained behind the list block through
 * same_size. Allocation splits the smallest size that fits, and freeing merges free neighbours.
 * Size decides a block's place in the free list, so a block must leave through free_remove before
 * its size changes and return through free_insert afterwards.
 */
#include "kernel/mm/m_manager.h"

#include "kernel/assert.h"
#include "kernel/mm/m_manager_local.h"
#include "kernel/msg.h"

#include <cstdint>

namespace kelvo {

memory_manager_t::memory_manager_t() {
    buckets.resize(MM_ITEM_BUCKETS);
}

memory_manager_t::~memory_manager_t() = default;

bool memory_manager_t::add_pool(void* base, uint32_t size) {
    size -= size % MM_BLOCK_GRANULARITY;
    K_ASSERT(base && reinterpret_cast<uintptr_t>(base) % MM_BLOCK_GRANULARITY == 0,
             "Bad argument: a memory pool must start on a block boundary.");
    K_ASSERT(size >= MM_BLOCK_SPLIT_MIN, "Bad argument: memory pool too small for one block.");
    mem_block_t* block = static_cast<mem_block_t*>(base);
    if (!pools.prepend_copy(pools.count(), mem_pool_t{block, size})) {
        msg_error("[mem] Failed to add memory pool.");
        return false;
    }
    // The whole pool starts as one free block; the null links at its ends keep merging from
    // crossing into another pool.
    block->prev = nullptr;
    block->next = nullptr;
    block->size = size - MM_BLOCK_HEADER_SIZE;
    block->reserved = 0;
    free_insert(block);
    return true;
}

bool memory_manager_t::remove_pool(void* base, uint32_t size) {
    for (uint32_t i = 0; i < pools.count(); ++i) {
        mem_block_t* first = pools[i].first;
        if (first != base)
            continue;
        // Freeing merges neighbours, so an empty pool is back to one free block with no successor;
        // anything else is taken as memory still in use.
        if (mm_block_used(first) || first->next) {
            dump(MM_DUMP_BLOCKS);
            return false;
        }
        free_remove(first);
        pools.remove(i);
        return true;
    }
    msg_error("[mem] Tried to remove unregistered memory pool.");
    return false;
}

void* memory_manager_t::alloc_mem(uint32_t size, c_item_t* owner) {
    // 64 bits keep the rounding from wrapping when size is close to the 32-bit limit.
    uint64_t wanted = size < MM_BLOCK_MIN_DATA ? MM_BLOCK_MIN_DATA : size;
    wanted = (wanted + MM_BLOCK_GRANULARITY - 1) / MM_BLOCK_GRANULARITY * MM_BLOCK_GRANULARITY;
    // free_head is the largest free block, so looking at it alone decides whether the request
    // fits.
    auto fits = [&] { return free_head && mm_block_size(free_head) >= wanted; };
    // Cached data goes one eviction at a time until a block fits; only when nothing more can be
    // evicted does the defragmentation run, and a request that still does not fit is fatal.
    while (!fits() && evict_one()) {
    }
    if (!fits()) {
        defragment(wanted >= MM_DEFRAG_FULL ? MM_DEFRAG_FULL : uint32_t(wanted));
        if (!fits())
            K_FATAL("[mem] unable to get an empty memory block...");
    }
    const uint32_t b = uint32_t(wanted);

    mem_block_t* fit = free_head;
    // Walks down to the smallest size that still fits, then prefers a chained block, whose removal
    // leaves the size list itself untouched. With free sizes 96, 64, 64 and 32, a b of 48 stops at
    // 64 and takes a chained 64.
    while (mm_links(fit)->next && mm_block_size(mm_links(fit)->next) >= b)
        fit = mm_links(fit)->next;
    mem_block_t* block = mm_links(fit)->same_size ? mm_links(fit)->same_size : fit;
    free_remove(block);

    const uint32_t available = mm_block_size(block);
    // The remainder pays for a header of its own out of the leftover. A leftover below the limit
    // stays in the block, which is then larger than asked for.
    if (available - b >= MM_BLOCK_SPLIT_MIN) {
        const uint32_t rest = available - b - MM_BLOCK_HEADER_SIZE;
        if (owner) {
            // Data low, the remainder after it.
            mem_block_t* remainder = mm_block_at(mm_data(block) + b);
            mm_link_after(block, remainder);
            block->size = b;
            remainder->size = rest;
            free_insert(remainder);
        } else {
            // Data high: the free block keeps its header and shrinks.
            mem_block_t* high = mm_block_at(mm_data(block) + rest);
            mm_link_after(block, high);
            block->size = rest;
            high->size = b;
            free_insert(block);
            block = high;
        }
    }
    block->size |= MM_BLOCK_USED;
    block->owner = owner;
    return mm_data(block);
}

void memory_manager_t::free_mem(void* data) {
    free_block(mm_block_of(data));
}

// Returns the free block that now covers the memory, which may start below the one passed in.
memory_manager_t::mem_block_t* memory_manager_t::free_block(mem_block_t* block) {
    K_ASSERT(block && mm_block_used(block), "Bad argument: freeing a block that is not in use.");
    block->size &= ~MM_BLOCK_USED;
    block->owner = nullptr;
    mem_block_t* prev = block->prev;
    mem_block_t* next = block->next;

    if (prev && !mm_block_used(prev)) {
        free_remove(prev);
        mem_block_t* last = block;
        if (next && !mm_block_used(next)) {
            free_remove(next);
            last = next;
        }
        const uint8_t* end = mm_block_end(last);
        mm_unlink_through(prev, last);
        prev->size = uint32_t(end - mm_data(prev));
        free_insert(prev);
        return prev;
    }
    // Taken before any header is rewritten: the lowered header below may overlap this block's old
    // one and overwrite its size.
    const uint8_t* end = mm_block_end(block);
    if (next && !mm_block_used(next)) {
        free_remove(next);
        end = mm_block_end(next);
        mm_unlink_through(block, next);
    } else if (prev && mm_data(prev) + mm_block_size(prev) < reinterpret_cast<uint8_t*>(block)) {
        // Slack behind the previous block's data (left by a move): the header moves down over
        // it, so the free block covers the gap.
        mem_block_t* lower = mm_block_at(mm_data(prev) + mm_block_size(prev));
        lower->prev = prev;
        lower->next = next;
        lower->reserved = 0;
        prev->next = lower;
        if (next)
            next->prev = lower;
        block = lower;
    }
    // A free block always spans up to its successor, so a used block's slack is never kept.
    block->size = uint32_t(end - mm_data(block));
    free_insert(block);
    return block;
}

// No fix is taken here, so the defragmentation of a later allocation may move the block; read
// item->data again rather than keeping the returned pointer.
void* memory_manager_t::alloc_item_data(c_item_t* item, uint32_t size) {
    K_ASSERT(item, "Bad argument: item data allocated for no item.");
    if (item->data) {
        msg_error("[mem] The item '%s' has already allocated %zu bytes of memory!!!", item->name(),
                  size_t(item->size));
        free_item_data(item);
    }
    item->data = alloc_mem(size, item);
    item->size = size;
    item->flags |= C_ITEM_DATA_VALID;
    return item->data;
}

void memory_manager_t::free_item_data(c_item_t* item) {
    // An item without data must not stay in the LRU, where eviction looks for data to drop.
    item->lru_remove();
    item->flags &= ~C_ITEM_DATA_VALID;
    item->size = 0;
    if (item->data)
        free_mem(item->data);
    item->data = nullptr;
}

// Free structure. A block is a list block when nothing of its own size stands before it; chained
// blocks have a back link to a block of the same size.
void memory_manager_t::free_insert(mem_block_t* block) {
    const uint32_t size = mm_block_size(block);
    mem_links_t* links = mm_links(block);
    mem_block_t* before = nullptr;
    mem_block_t* at = free_head;
    while (at && mm_block_size(at) > size) {
        before = at;
        at = mm_links(at)->next;
    }
    if (at && mm_block_size(at) == size) {
        mem_links_t* head_links = mm_links(at);
        // A block of a size already listed goes in right behind the list block, so the chain needs
        // no walk.
        links->next = head_links->same_size;
        links->same_size = nullptr;
        if (links->next)
            links->next->free_back = block;
        block->free_back = at;
        head_links->same_size = block;
        return;
    }
    links->next = at;
    links->same_size = nullptr;
    block->free_back = before;
    if (at)
        at->free_back = block;
    if (before)
        mm_links(before)->next = block;
    else
        free_head = block;
}

void memory_manager_t::free_remove(mem_block_t* block) {
    mem_links_t* links = mm_links(block);
    mem_block_t* back = block->free_back;
    // The block before a list block is strictly larger, so an equal size there marks a chained
    // block. This holds only while sizes stay unchanged in the free list.
    const bool chained = back && mm_block_size(back) == mm_block_size(block);
    if (chained) {
        mem_links_t* back_links = mm_links(back);
        // The back block is either the size's list block (its chain starts here) or a chained
        // block before this one.
        if (back_links->same_size == block)
            back_links->same_size = links->next;
        else
            back_links->next = links->next;
        if (links->next)
            links->next->free_back = back;
        return;
    }
    mem_block_t* replacement = links->same_size;
    mem_block_t* next = links->next;
    if (replacement) {
        // The first chained block takes the list place; the rest of the chain stays behind it
        // and already links back to it.
        mem_links_t* replacement_links = mm_links(replacement);
        // The next chained block becomes the start of the chain: with A listed and C, B behind it,
        // removing A leaves C listed with B behind it.
        replacement_links->same_size = replacement_links->next;
        replacement_links->next = next;
        replacement->free_back = back;
        next = replacement;
        if (links->next)
            links->next->free_back = replacement;
    } else if (next) {
        next->free_back = back;
    }
    if (back)
        mm_links(back)->next = next;
    else
        free_head = next;
}

} // namespace kelvo
