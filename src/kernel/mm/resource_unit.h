// The resource unit: the behaviour behind one resource item (c_item.h). The item owns the unit;
// the unit fills the item's data from its file (`load`), gives it back (`unload`), makes and
// frees the hardware copy and reloads. The base class gives neutral answers; file-backed classes
// derive from it. Units are created in the memory server's unit system, never directly.
//
// The memory manager calls `unload` (eviction, flushes, before destruction), `hw_free` (when
// hardware copies are dropped) and, when the defragmentation moves the data, `before_move` and
// `after_move` around the copy; while those run the item's `data` still holds the old address
// (before) or already the new one (after).
#pragma once

#include "units/unit_base.h"

#include <cstdint>

namespace kelvo {

class c_item_t;

// Answers of `reload`.
inline constexpr uint32_t RESOURCE_RELOAD_DONE = 0;
inline constexpr uint32_t RESOURCE_RELOAD_ANONYMOUS = 1;
inline constexpr uint32_t RESOURCE_RELOAD_ALIAS = 2;
inline constexpr uint32_t RESOURCE_RELOAD_UNSUPPORTED = 3;
inline constexpr uint32_t RESOURCE_RELOAD_NOT_IN_PLACE = 6;

class resource_unit_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit resource_unit_u(unit_system_t* system) : unit_t(system) {}

    void destroy() override;
    bool is_unnamed_type() const override;
    const unit_descriptor_t* get_descriptor() const override;

    // The resource operations, in their slot order after those of unit_t.
    // Remembers the item and resets its render-core words (kind 0, state -1).
    virtual void attach_item(c_item_t* target);
    virtual void detach_item();
    // Fills the item's data; the base has nothing to load (false).
    virtual bool load();
    // Takes the item out of the LRU and frees its data.
    virtual void unload();
    virtual void before_move(void* old_data, void* new_data);
    virtual void after_move(void* old_data, void* new_data);
    virtual void hw_load();
    // Clears the item's hardware-valid flag and its hardware object.
    virtual void hw_free();
    // One of the RESOURCE_RELOAD_ codes; the base does not reload.
    virtual uint32_t reload();

    c_item_t* item = nullptr; // non-owning: the item owns the unit
};

} // namespace kelvo
