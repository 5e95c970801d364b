// The holds that render resources keep on the render core's processes while they are attached
// to an item, so that a process cannot finish stopping before the resources are gone: the
// resource classes of the render module hold its guard (render_resource_u), render states the
// render process. Also the loaded unit of a render resource item.
#pragma once

#include "kernel/mm/c_item.h"
#include "kernel/mm/resource_unit.h"

namespace kelvo {

struct vprocess_t;

// Takes a hold on process when it exists; held records whether one was taken.
void process_hold(vprocess_t* process, bool& held);
// Drops the hold taken, when process (looked up again: it may have gone since, with the
// resource held past its stop) still exists.
void process_release(vprocess_t* process, bool& held);

// A resource class that holds the render module's guard, when the guard exists, while it is
// attached to an item.
class render_resource_u : public resource_unit_u {
  public:
    explicit render_resource_u(unit_system_t* system) : resource_unit_u(system) {}

    // As the base, then takes the hold.
    void attach_item(c_item_t* target) override;
    // Drops the hold, then as the base.
    void detach_item() override;

    bool holds_guard = false;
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
