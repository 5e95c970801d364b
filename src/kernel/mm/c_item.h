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

class c_item_t;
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

// One counted reference to an item. Assigning takes a reference on the new item before it
// drops the one on the old; dropping the last reference runs the item's `release`, which may
// destroy it.
class c_item_ptr_t {
  public:
    c_item_ptr_t() = default;
    c_item_ptr_t(c_item_t* target) { *this = target; }
    c_item_ptr_t(const c_item_ptr_t& other) { *this = other.item; }
    ~c_item_ptr_t() { reset(); }

    c_item_ptr_t& operator=(c_item_t* target);
    c_item_ptr_t& operator=(const c_item_ptr_t& other) { return *this = other.item; }
    void reset() { *this = nullptr; }

    c_item_t* get() const { return item; }
    c_item_t* operator->() const { return item; }

  private:
    c_item_t* item = nullptr;
};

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
    // Makes this item resolve to target (holding a reference on it) and sets C_ITEM_ALIAS;
    // null drops the alias and clears the flag.
    virtual void set_alias(c_item_t* target);
    // The alias item when C_ITEM_ALIAS is set, else this item.
    virtual c_item_t* resolve();
    // A RESOURCE_RELOAD_ code (resource_unit.h); an anonymous item cannot reload.
    virtual uint32_t reload();

    void add_reference() { ++references; }
    // Drops one reference the caller holds; at zero runs `release`.
    void drop_reference();
    // Loads the data when it is not valid, or touches the item in the LRU when it is; whether
    // the data is valid now.
    bool make_valid();
    // Pins the data (fixes + 1), loading it first when needed; null, nothing pinned, when the
    // load fails. Fixed data is neither evicted, unloaded nor moved.
    void* fix_data();
    // fixes - 1; once neither fixes nor locks remain, an item with data that is not barred
    // from the LRU enters it as the most recently used.
    void unfix_data();
    // A data block of size bytes (replacing any the item holds), fixed once: loaders fill it
    // and then call unfix_data.
    void* alloc_data(uint32_t size);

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
    c_item_ptr_t alias; // valid while C_ITEM_ALIAS is set
};

// An item found by its path (an absolute virtual path).
class c_item_named_t : public c_item_t {
  public:
    // path stays empty when its text cannot be allocated.
    c_item_named_t(memory_manager_t* owner, const string& name, uint32_t name_hash);

    const char* name() const override;
    bool is_named() const override;
    // RESOURCE_RELOAD_ALIAS for an alias; otherwise the unit's answer, with C_ITEM_RELOADING
    // set while it runs.
    uint32_t reload() override;

    uint32_t hash; // mm_item_name_hash (path)
    string_heap_t path;
};

// Scoped access to an item's data: holds a reference and, when the data could be loaded, a fix
// (data is then non-null). Releasing unfixes, drops the reference (which may destroy the item)
// and forgets the item.
class c_item_guard_t {
  public:
    explicit c_item_guard_t(c_item_t* target);
    c_item_guard_t(const c_item_guard_t&) = delete;
    c_item_guard_t& operator=(const c_item_guard_t&) = delete;
    ~c_item_guard_t() { release(); }

    void release();

    c_item_t* item;
    void* data = nullptr;
};

// Sizes of the manager's two record pools. A named item (this record plus its name hash and
// its path) must fit the second.
inline constexpr uint32_t C_ITEM_RECORD_SIZE = sizeof(c_item_t);
inline constexpr uint32_t C_ITEM_NAMED_RECORD_SIZE =
    sizeof(c_item_t) + sizeof(uint64_t) + sizeof(string_dyn_t<>);
static_assert(sizeof(c_item_named_t) <= C_ITEM_NAMED_RECORD_SIZE);

} // namespace kelvo
