/*
 * Ties a resource item to its parsed definition tree. load stores the root and marks the data
 * valid; unload and reload fetch it back through root(), which gives null when the item holds no
 * data.
 */
#include "units/def/def_unit.h"

namespace kelvo {

const unit_attribute_t def_u::attributes[] = {
    {&def_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t def_u::descriptor = unit_describe(
    "def", "def_u", &unit_create<def_u>, &resource_unit_u::descriptor, def_u::attributes);

void def_u::destroy() {
    destroy_attributes(&descriptor);
    resource_unit_u::destroy();
}

const unit_descriptor_t* def_u::get_descriptor() const {
    return &descriptor;
}

void def_u::attach_item(c_item_t* target) {
    resource_unit_u::attach_item(target);
    target->flags |= C_ITEM_NO_LRU;
}

def_t* def_u::root() const {
    return item && item->holds_data() ? static_cast<def_t*>(item->data) : nullptr;
}

bool def_u::load() {
    if (!item)
        return false;
    def_t* root = def_load_file(item->name(), (item->flags & C_ITEM_PRIVATE) != 0);
    if (!root)
        return false;
    item->data = root;
    item->flags |= C_ITEM_DATA_VALID;
    return true;
}

void def_u::unload() {
    if (!item)
        return;
    // Must come before the flag is cleared: root() gives null once the data is not valid, and the
    // tree would leak.
    delete root();
    item->data = nullptr;
    item->flags &= ~C_ITEM_DATA_VALID;
}

uint32_t def_u::reload() {
    def_t* old = root();
    if (!old)
        return RESOURCE_RELOAD_DONE;
    if (item->locks != 0)
        return DEF_RELOAD_LOCKED;
    if (!def_reload_file(item->name(), old))
        return RESOURCE_RELOAD_NOT_IN_PLACE;
    // The reload fills the existing root object, so the item's data pointer keeps its address.
    item->data = old;
    return RESOURCE_RELOAD_DONE;
}

} // namespace kelvo
