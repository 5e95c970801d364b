// Resource items: the record behind one resource (a texture, a material, a model ...).
//
// An item belongs to one memory manager, which allocates its record, keeps it in its item table
// and, while the item's data is cached but unused, in its memory LRU. The item owns its
// resource unit (resource_unit.h), which loads, unloads and uploads the data; the data itself
// is one block in the manager's pool, and may be moved there by the defragmentation (the unit
// is told before and after) or dropped by the eviction.
//
// Counts: `references` say whether anybody uses the item at all; `fixes` and `locks` pin its
// data (no LRU entry, no eviction, no unloading, no moving while fixed). An item whose last
// reference goes is destroyed by `release` when it is marked destroy-at-once or private or holds
// no data; otherwise it stays, unreferenced, until an eviction, a flush or the shut-down.
#pragma once

#include "k3core/strings/strings_dyn.h"
#include "kernel/mm/resource_unit.h"
#include "units/unit_ptr.h"

#include <cstdint>

namespace kelvo {

class memory_manager_t;

// Bits of `c_item_t::flags`.
inline constexpr uint32_t C_ITEM_IN_LRU = 0x1;
inline constexpr uint32_t C_ITEM_NO_LRU = 0x2; // never enters the LRU, never evicted
inline constexpr uint32_t C_ITEM_DATA_VALID = 0x4;
inline constexpr uint32_t C_ITEM_DESTROY_AT_ONCE = 0x10; // when the last reference goes
inline constexpr uint32_t C_ITEM_ALIAS = 0x20;
inline constexpr uint32_t C_ITEM_PRIVATE = 0x40; // never found by name, never shared
inline constexpr uint32_t C_ITEM_HW_VALID = 0x100;
inline constexpr uint32_t C_ITEM_HW_MARK = 0x200; // render core's; cleared with the hw copy
inline constexpr uint32_t C_ITEM_HW_KEEP = 0x400; // render core's: hw copy kept on hw_release
inline constexpr uint32_t C_ITEM_RELOADING = 0x800;

// An anonymous item. Records come from the manager's pools (`item_record_alloc`), never from
// new; `destroy` gives them back.
class c_item_t {
  public:
    explicit c_item_t(memory_manager_t* owner) : manager(owner) {}
    c_item_t(const c_item_t&) = delete;
    c_item_t& operator=(const c_item_t&) = delete;

    // The virtual operations, in their slot order. The destructor releases the owned unit.
    virtual ~c_item_t();
    // "anonymous" here; the path for named items.
    virtual const char* name() const;
    virtual bool is_named() const;
    // Appends the item at the tail (most recently used) of its manager's LRU.
    virtual void lru_insert();
    // Nothing when the item is not in the LRU.
    virtual void lru_remove();
    // Moves the item to the tail when it is in the LRU.
    virtual void lru_touch();
    // Called when `references` fell to zero: destroys the item when it is destroy-at-once,
    // private or without data.
    virtual void release();
    // Frees the hardware copy and unloads the data through the unit when valid, then leaves
    // the item table, releases the unit and returns the record to the manager. The item is gone
    // afterwards.
    virtual void destroy();

    bool holds_data() const { return (flags & C_ITEM_DATA_VALID) != 0; }
    bool is_pinned() const { return fixes != 0 || locks != 0; }

    c_item_t* lru_next = nullptr;
    c_item_t* lru_prev = nullptr;
    c_item_t* bucket_next = nullptr;
    c_item_t* bucket_prev = nullptr;
    uint32_t flags = 0;
    memory_manager_t* manager; // non-owning
    owner_ptr_t<resource_unit_u> unit;
    void* data = nullptr; // inside the manager's pool; moves with the defragmentation
    uint32_t size = 0;    // bytes requested for the data
    uint32_t references = 0;
    uint32_t locks = 0;
    uint32_t fixes = 0;
    // The render core's hardware copy: its kind (0 once a unit attaches the item), the hardware
    // object (0 when none), a word reset to -1 whenever a unit attaches the item, and one more
    // word of the render core.
    uint32_t hw_kind = 0;
    uintptr_t hw_object = 0;
    int32_t hw_state = 0;
    uint32_t hw_extra = 0;
};

// Sizes of the manager's two record pools. A named item (this record plus its name hash and
// its path) must fit the second.
inline constexpr uint32_t C_ITEM_RECORD_SIZE = sizeof(c_item_t);
inline constexpr uint32_t C_ITEM_NAMED_RECORD_SIZE =
    sizeof(c_item_t) + sizeof(uint64_t) + sizeof(string_dyn_t<>);

} // namespace kelvo
