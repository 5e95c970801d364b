/*
 * Neutral base behaviour for resource units: a unit keeps a plain pointer to its item, and the
 * operations that touch the item work through it. Loading and reloading report that nothing was
 * done, and the move and hardware-load hooks are empty for derived classes to fill.
 */
#include "kernel/mm/resource_unit.h"

#include "kernel/mm/c_item.h"
#include "kernel/mm/m_manager.h"

namespace kelvo {

const unit_attribute_t resource_unit_u::attributes[] = {
    {&resource_unit_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t resource_unit_u::descriptor =
    unit_describe("resource_unit", "resource_unit_u", &unit_create<resource_unit_u>,
                  &unit_t::descriptor, resource_unit_u::attributes);

void resource_unit_u::destroy() {
    // This class's attributes go first, before the base class's destroy runs.
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

bool resource_unit_u::is_unnamed_type() const {
    return false;
}

const unit_descriptor_t* resource_unit_u::get_descriptor() const {
    return &descriptor;
}

void resource_unit_u::attach_item(c_item_t* target) {
    item = target;
    item->hw_kind = 0;
    item->hw_state = -1;
}

void resource_unit_u::detach_item() {
    item = nullptr;
}

bool resource_unit_u::load() {
    return false;
}

void resource_unit_u::unload() {
    // A unit without an item has nothing to give back, so unloading after detach_item does
    // nothing.
    if (!item)
        return;
    item->lru_remove();
    item->manager->free_item_data(item);
}

void resource_unit_u::before_move(void* old_data, void* new_data) {}

void resource_unit_u::after_move(void* old_data, void* new_data) {}

void resource_unit_u::hw_load() {}

void resource_unit_u::hw_free() {
    if (!item)
        return;
    // Clears this one bit and leaves the item's other flags as they are.
    item->flags &= ~C_ITEM_HW_VALID;
    item->hw_object = 0;
}

uint32_t resource_unit_u::reload() {
    return RESOURCE_RELOAD_UNSUPPORTED;
}

} // namespace kelvo
