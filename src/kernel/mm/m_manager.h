// The memory manager: places all resource data of the program inside the memory pools the
// memory server gives it, and keeps the resource items (c_item.h) that own that data.
//
// Every pool is a sequence of blocks in address order, each a header (`mem_block_t`) followed
// by its data area; the blocks tile the pool exactly, except that a used block may end up to
// MM_BLOCK_SPLIT_MIN - 1 bytes before the next header (slack left when the defragmentation
// moves data into a slightly larger hole). Free blocks are never adjacent: freeing merges them.
//
// Free blocks sit in a list ordered by strictly descending size, one block per size, with
// further blocks of a size chained behind that size's block (most recently freed first). A
// request takes the smallest size that fits (best fit), the chain's first block before the
// size's own. Item data is placed at the low end of the chosen block and raw blocks (no owner)
// at the high end, so that movable data gathers low.
//
// Allocation never fails in the ordinary sense: when no free block is large enough the manager
// evicts the data of least-recently-used items one at a time, then defragments (moves the data
// of movable items down, telling their units), and only then stops the program with a fatal
// assertion. Fixed, locked, reloading and barred items keep their data and their place.
#pragma once

#include "k3core/collections/allocators/allocators_dynamic.h"
#include "k3core/collections/arrays.h"
#include "kernel/mm/c_item.h"

#include <cstdint>

namespace kelvo {

struct unit_descriptor_t;

enum mm_dump_mode_t : uint32_t {
    MM_DUMP_BLOCKS = 0,
    MM_DUMP_ITEMS = 1,
    MM_DUMP_LRU = 2,
};

// `defragment` wanted size that no free block reaches: a full pass over every pool.
inline constexpr uint32_t MM_DEFRAG_FULL = 0xFFFFFFFF;
inline constexpr uint32_t MM_DEFRAG_WINDOW = 4;
inline constexpr uint32_t MM_ITEM_BUCKETS = 103;
// Records each item pool is built for.
inline constexpr uint32_t MM_ITEM_RECORDS = 256;

class memory_manager_t {
  public:
    // The header in front of every block. For a used block `owner` is the item whose data the
    // block holds (null for a raw block); for a free block `free_back` links it backwards in the
    // free structure, and its data area starts with `mem_free_links_t`.
    struct mem_block_t {
        mem_block_t* prev; // address order; null for the pool's first block
        mem_block_t* next; // null for the pool's last block
        uint32_t size;     // data bytes; bit 0 set while the block is used
        uint32_t reserved;
        union {
            c_item_t* owner;
            mem_block_t* free_back;
        };
    };
    struct mem_free_links_t {
        mem_block_t* next;      // next smaller size (list blocks) or next in the chain
        mem_block_t* same_size; // first chained block (list blocks) or the next one (chain)
    };
    struct mem_pool_t {
        mem_block_t* first; // the pool's base address
        uint32_t size;      // bytes
    };
    struct item_bucket_t {
        c_item_t* head;
        c_item_t* tail;
    };
    // A walk over the item table in progress, innermost first: `next` is the item it visits
    // next. Taking an item out of its bucket moves every walk about to visit it on to its
    // successor, so a walk's action may destroy any items (an alias or a resource tie it drops
    // may release the next item of the bucket), not only the one it was given.
    struct item_walk_t {
        c_item_t* next;
        item_walk_t* outer;
    };

    memory_manager_t();
    memory_manager_t(const memory_manager_t&) = delete;
    memory_manager_t& operator=(const memory_manager_t&) = delete;

    // The virtual operations, in their slot order. Items must be destroyed before the manager.
    virtual ~memory_manager_t();
    // Allocates item's data block (an item that holds data already is reported and freed
    // first); records address and size and sets the data-valid flag. Never null.
    virtual void* alloc_item_data(c_item_t* item, uint32_t size);
    // Takes the item out of the LRU, clears its data-valid flag and size and frees the block.
    virtual void free_item_data(c_item_t* item);

    // Makes size bytes at base (MM_BLOCK_GRANULARITY-aligned; size rounded down to the
    // granularity, at least MM_BLOCK_SPLIT_MIN) one free block. False when the table is full.
    bool add_pool(void* base, uint32_t size);
    // The pool at base (size as it was added) goes only when it is one free block again; a pool
    // in use gets a blocks dump and stays, an unknown base an error. True when it went.
    bool remove_pool(void* base, uint32_t size);
    // The data address of a block of at least size bytes; item data low, raw blocks (null
    // owner) high. Evicts and defragments as needed; stops the program when nothing helps.
    void* alloc_mem(uint32_t size, c_item_t* owner);
    // Gives the block of data back, merging it with free neighbours.
    void free_mem(void* data);
    // Drops the data of the least recently used item that may lose it; false when none may.
    bool evict_one();
    // Moves movable data down, pool by pool, until a free block of wanted bytes exists
    // (MM_DEFRAG_FULL: every pool completely).
    void defragment(uint32_t wanted);

    // Item-wide operations over the item table; cls (null: every item) keeps only the items
    // whose unit derives from it.
    // Lets the units free their hardware copies (except reloading and render-kept items).
    void hw_release(const unit_descriptor_t* cls);
    // Unloads the data of every item not reloading, barred, fixed or locked, each under a
    // temporary reference whose drop applies the item's release rule.
    void unload_all(const unit_descriptor_t* cls);
    // Destroys the unreferenced items (not reloading) that hold neither data nor a hw copy.
    void destroy_empty(const unit_descriptor_t* cls);
    // Destroys every unreferenced item not being reloaded, unloading its data first.
    void flush_unused(const unit_descriptor_t* cls);

    // Walks every pool's blocks; logs the first broken link or a pool whose blocks do not add
    // up to its size as an error, a good pool as "[mem] integrity check passed!". True when
    // every pool passed.
    bool check() const;
    // One of mm_dump_mode_t; another mode logs an error.
    void dump(uint32_t mode) const;

    // Item records and the item table, for the code that creates items.
    // Uninitialised storage for a named or an anonymous item; null when its pool cannot grow.
    void* item_record_alloc(bool named);
    // Runs the item's destructor and returns the record to its pool.
    void item_record_free(c_item_t* item);
    // Appends item to bucket index (below MM_ITEM_BUCKETS).
    void bucket_append(c_item_t* item, uint32_t index);
    // Takes item out of its bucket (moving the walks in progress past it); nothing when it is
    // in none.
    void bucket_remove(c_item_t* item);

    array_dyn_t<mem_pool_t> pools;
    allocator_dynamic_t<C_ITEM_RECORD_SIZE> anonymous_records{MM_ITEM_RECORDS};
    allocator_dynamic_t<C_ITEM_NAMED_RECORD_SIZE> named_records{MM_ITEM_RECORDS};
    array_local_t<item_bucket_t, MM_ITEM_BUCKETS> buckets;
    mem_block_t* free_head = nullptr; // the largest free block
    // The memory LRU: the head is the least recently used item.
    c_item_t* lru_head = nullptr;
    c_item_t* lru_tail = nullptr;
    item_walk_t* walks = nullptr;

  private:
    void free_insert(mem_block_t* block);
    void free_remove(mem_block_t* block);
    // free_mem on a block; returns the free block that now covers it.
    mem_block_t* free_block(mem_block_t* block);
    void move_data(c_item_t* item, void* to, uint32_t bytes);
    void dump_blocks() const;
    void dump_items() const;
    void dump_lru() const;
};

inline constexpr uint32_t MM_BLOCK_HEADER_SIZE = sizeof(memory_manager_t::mem_block_t);
// Data areas and block addresses are multiples of this.
inline constexpr uint32_t MM_BLOCK_GRANULARITY = 16;
// The smallest data area: it must hold the free links.
inline constexpr uint32_t MM_BLOCK_MIN_DATA = sizeof(memory_manager_t::mem_free_links_t);
// The least that can become a block of its own: a remainder that big is split off, a smaller
// one stays with the block (allocation) or as slack (defragmentation).
inline constexpr uint32_t MM_BLOCK_SPLIT_MIN = MM_BLOCK_HEADER_SIZE + MM_BLOCK_MIN_DATA;

static_assert(MM_BLOCK_HEADER_SIZE % MM_BLOCK_GRANULARITY == 0);
static_assert(MM_BLOCK_MIN_DATA % MM_BLOCK_GRANULARITY == 0);

} // namespace kelvo
