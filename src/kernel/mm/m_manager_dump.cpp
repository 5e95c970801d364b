/*
 * Logs the memory manager's state and verifies that each pool's block chain is whole. The dumps
 * walk one structure each: the blocks in address order, the buckets of the item table, or the LRU
 * from its head. They turn every item into the same set of text columns and close with a count and
 * a byte total. The check follows the block links instead and adds up the spans. Nothing here
 * changes the manager, but the walks follow its raw links, so blocks, buckets and LRU must stay
 * unchanged meanwhile.
 */
#include "kernel/mm/m_manager.h"

#include "kernel/mm/m_manager_local.h"
#include "kernel/mm/resource_unit.h"
#include "kernel/msg.h"

#include <cstdio>
#include <cstring>

namespace kelvo {
namespace {

// Width of the address column: "0x" and two digits per byte.
constexpr int DUMP_ADDRESS_WIDTH = 2 + 2 * int(sizeof(void*));
// The format strings below repeat this width as the literal 50, so both have to change together.
constexpr size_t DUMP_NAME_WIDTH = 50;
// The three dots and this tail fill the column exactly: 3 + 47 = 50.
constexpr size_t DUMP_NAME_TAIL = DUMP_NAME_WIDTH - 3;

// Returned by value, so several texts can be used in one log call without sharing a buffer; each
// temporary lives until that call has returned.
struct size_text_t {
    char text[24];
};

// Switches unit only above 10239, so at least two digits remain, and rounds down: 10239 gives
// "10239", 10240 gives "10K", 10485759 gives "10239K" and 10485760 gives "10M".
size_text_t size_text(size_t bytes) {
    size_text_t out;
    if (bytes <= 10239)
        snprintf(out.text, sizeof out.text, "%zu", bytes);
    else if (bytes <= 10485759)
        snprintf(out.text, sizeof out.text, "%zuK", bytes / 1024);
    else
        snprintf(out.text, sizeof out.text, "%zuM", bytes / 1048576);
    return out;
}

// The name is copied, while the type points at the descriptor's own string, so a row is meant for
// printing at once and not for keeping.
struct item_columns_t {
    char name[DUMP_NAME_WIDTH + 1];
    const char* type;
    size_text_t size;
    char flags[11];
};

// Name (a long one as "..." and its last characters), type, size and the flags column.
item_columns_t item_columns(const c_item_t* item) {
    item_columns_t out;
    const char* name = item->name();
    const size_t length = strlen(name);
    // A name of 60 characters prints as the dots and the text from offset 60 - 47 = 13 on.
    if (length > DUMP_NAME_WIDTH)
        snprintf(out.name, sizeof out.name, "...%s", name + length - DUMP_NAME_TAIL);
    else
        snprintf(out.name, sizeof out.name, "%s", name);
    const resource_unit_u* unit = item->unit.get();
    out.type = unit ? unit->get_descriptor()->type_name : "";
    out.size = size_text(item->size);
    const uint32_t f = item->flags;
    // The order must match the letters below, entry for entry. The seventh is inverted: "s"
    // appears when C_ITEM_PRIVATE is clear.
    const bool shown[10] = {(f & C_ITEM_DATA_VALID) != 0,
                            (f & C_ITEM_HW_VALID) != 0,
                            (f & C_ITEM_HW_MARK) != 0,
                            (f & C_ITEM_DESTROY_AT_ONCE) != 0,
                            (f & C_ITEM_IN_LRU) != 0,
                            (f & C_ITEM_NO_LRU) != 0,
                            (f & C_ITEM_PRIVATE) == 0,
                            item->references != 0,
                            item->fixes != 0,
                            item->locks != 0};
    const char letters[] = "mhpdMDsrfl";
    // An unset flag leaves a blank, so each letter keeps its own position from row to row.
    for (int i = 0; i < 10; ++i)
        out.flags[i] = shown[i] ? letters[i] : ' ';
    out.flags[10] = 0;
    return out;
}

void dump_item_line(const c_item_t* item) {
    const item_columns_t c = item_columns(item);
    msg_info("%-50.50s %-14.14s %8.8s %-*p %3u %3u %3u %s", c.name, c.type, c.size.text,
             DUMP_ADDRESS_WIDTH, item->data, item->references, item->locks, item->fixes, c.flags);
}

void dump_total(uint32_t count, size_t bytes) {
    if (count)
        msg_info("%u entries, %zu bytes occupied", count, bytes);
}

} // namespace

// A broken link ends the whole check at once, since the chain cannot be followed past it; later
// pools are then not looked at. A wrong sum only marks the result as failed, and the next pool is
// still walked.
bool memory_manager_t::check() const {
    bool passed = true;
    for (const mem_pool_t& pool : pools) {
        const uint8_t* begin = reinterpret_cast<const uint8_t*>(pool.first);
        const uint8_t* end = begin + pool.size;
        uint64_t sum = 0;
        for (const mem_block_t* block = pool.first; block; block = block->next) {
            const uint8_t* at = reinterpret_cast<const uint8_t*>(block);
            const uint8_t* next = reinterpret_cast<const uint8_t*>(block->next);
            // A link out of the pool would make the walk read foreign memory.
            if ((next && (next <= at || next >= end)) || (next && block->next->prev != block)) {
                msg_error("[mem] Memory block sequence corrupted after %p",
                          static_cast<const void*>(block));
                return false;
            }
            // A null back link is accepted only for the block at the pool's base.
            if (block->prev ? block->prev->next != block : block != pool.first) {
                msg_error("[mem] Memory block sequence corrupted before %p",
                          static_cast<const void*>(block));
                return false;
            }
            // Sums are kept in 64 bits, so damaged sizes cannot wrap a 32-bit total round to a
            // matching value.
            const uint64_t own = uint64_t(MM_BLOCK_HEADER_SIZE) + mm_block_size(block);
            const uint64_t distance = uint64_t((next ? next : end) - at);
            // Slack counts as part of the block, a larger gap does not. With 8-byte pointers the
            // split minimum is 32 + 16 = 48: a block of 32 + 64 = 96 bytes whose next header is
            // 112 away adds 112, but with the header 144 away it adds 96 and the sum falls short.
            // A block reaching past its neighbour adds its full size, which makes the sum too
            // large.
            sum += distance > own && distance - own < MM_BLOCK_SPLIT_MIN ? distance : own;
        }
        if (sum == pool.size) {
            msg_info("[mem] integrity check passed!");
        } else {
            msg_error("[mem] There is some uncounted memory - sum of sizes %zu should be %zu.",
                      size_t(sum), size_t(pool.size));
            passed = false;
        }
    }
    return passed;
}

void memory_manager_t::dump(uint32_t mode) const {
    switch (mode) {
    case MM_DUMP_BLOCKS:
        dump_blocks();
        break;
    case MM_DUMP_ITEMS:
        dump_items();
        break;
    case MM_DUMP_LRU:
        dump_lru();
        break;
    default:
        msg_error("[mem] Unknown log_dump mode %d", int(mode));
        break;
    }
}

void memory_manager_t::dump_blocks() const {
    msg_info("Blocks in memory manager %p:", static_cast<const void*>(this));
    msg_info("%-50.50s %-14.14s %8.8s %-*.*s Flags", "Name", "Type", "Itemsize", DUMP_ADDRESS_WIDTH,
             DUMP_ADDRESS_WIDTH, "Pos/Offs");
    uint32_t count = 0;
    size_t bytes = 0;
    for (uint32_t i = 0; i < pools.count(); ++i) {
        const mem_pool_t& pool = pools[i];
        msg_info("---- memory pool %u (memory %p, size %s) ----", i,
                 static_cast<const void*>(pool.first), size_text(pool.size).text);
        for (const mem_block_t* block = pool.first; block; block = block->next) {
            // Free blocks and raw blocks have no item to describe, so neither the rows nor the
            // total include them.
            if (!mm_block_used(block) || !block->owner)
                continue;
            dump_item_line(block->owner);
            ++count;
            // Adds the item's data size, not the block's, so headers and slack are left out of the
            // total.
            bytes += block->owner->size;
        }
    }
    dump_total(count, bytes);
}

void memory_manager_t::dump_items() const {
    msg_info("Items in memory manager %p:", static_cast<const void*>(this));
    msg_info("%-50.50s %-14.14s %8.8s %-*.*s Ref Lck Fix Flags", "Name", "Type", "Itemsize",
             DUMP_ADDRESS_WIDTH, DUMP_ADDRESS_WIDTH, "Pos/Offs");
    uint32_t count = 0;
    size_t bytes = 0;
    // Goes by the item table and not by the pools, so items that hold no data are listed too.
    for (const item_bucket_t& bucket : buckets)
        for (const c_item_t* item = bucket.head; item; item = item->bucket_next) {
            dump_item_line(item);
            ++count;
            bytes += item->size;
        }
    dump_total(count, bytes);
}

void memory_manager_t::dump_lru() const {
    msg_info("Items in memory-LRU for memory manager %p:", static_cast<const void*>(this));
    msg_info("%-50.50s %-14.14s %8.8s %-*.*s Flags", "Name", "Type", "Itemsize", DUMP_ADDRESS_WIDTH,
             DUMP_ADDRESS_WIDTH, "Pos/Offs");
    uint32_t count = 0;
    size_t bytes = 0;
    // Starts at the least recently used item, so the rows follow the order in which evict_one
    // considers them.
    for (const c_item_t* item = lru_head; item; item = item->lru_next) {
        const item_columns_t c = item_columns(item);
        msg_info("%-50.50s %-14.14s %8.8s %-*p %s", c.name, c.type, c.size.text, DUMP_ADDRESS_WIDTH,
                 item->data, c.flags);
        ++count;
        bytes += item->size;
    }
    if (count)
        msg_info("Memory LRU contains %u entries, %zu bytes occupied", count, bytes);
}

} // namespace kelvo
