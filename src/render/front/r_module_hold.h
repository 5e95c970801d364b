// The holds that render resources keep on the render core's processes while they are attached
// to an item, so that a process cannot finish stopping before the resources are gone: the
// resource classes of the render module hold its guard, render states the render process
// (render_resource_u). Also the loaded unit of a render resource item.
#pragma once

#include "kernel/mm/c_item.h"
#include "kernel/mm/resource_unit.h"
#include "render/front/render_module.h"

namespace kelvo {

struct vprocess_t;

// Takes a hold on process when it exists; held records whether one was taken.
void process_hold(vprocess_t* process, bool& held);
// Drops the hold taken, when process (looked up again: it may have gone since, with the
// resource held past its stop) still exists.
void process_release(vprocess_t* process, bool& held);

// A render resource class. While attached to an item it holds the process that holder names
// (the render module's guard unless given), when that process exists; the item's kind word
// is the class's kind.
class render_resource_u : public resource_unit_u {
  public:
    explicit render_resource_u(unit_system_t* system, uint32_t kind = 0,
                               vprocess_t* (*holder)() = render_module_guard)
        : resource_unit_u(system), kind(kind), holder(holder) {}

    // As the base, then the item's kind word becomes the class's kind and the hold is taken.
    void attach_item(c_item_t* target) override;
    // Drops the hold, then as the base.
    void detach_item() override;

    // The item's data as a T; null while it holds none.
    template <typename T>
    T* item_data() const {
        return item && item->holds_data() ? static_cast<T*>(item->data) : nullptr;
    }

    const uint32_t kind;
    vprocess_t* (*const holder)();
    bool holds = false; // a hold was taken
};

// The unit of class Unit on item, loading the item first; null for a null item, an item of
// another class or one that cannot be loaded.
template <typename Unit>
Unit* render_unit_of(c_item_t* item) {
    if (!item || !item->make_valid())
        return nullptr;
    resource_unit_u* unit = item->unit.get();
    if (!unit || !unit->is_kind_of(&Unit::descriptor))
        return nullptr;
    return static_cast<Unit*>(unit);
}

} // namespace kelvo
