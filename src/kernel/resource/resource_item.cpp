// The counted and data operations of resource items.
#include "kernel/assert.h"
#include "kernel/mm/c_item.h"
#include "kernel/mm/m_manager.h"
#include "kernel/mm/resource_unit.h"

namespace kelvo {

c_item_ptr_t& c_item_ptr_t::operator=(c_item_t* target) {
    // The new reference comes first: assigning the item already held goes 1, 2, 1 instead of
    // reaching 0 and releasing it.
    if (target)
        target->add_reference();
    c_item_t* old = item;
    item = target;
    if (old)
        old->drop_reference();
    return *this;
}

void c_item_t::drop_reference() {
    K_ASSERT(references != 0, "Resource item reference dropped that was never taken.");
    if (--references == 0)
        release();
}

void c_item_t::set_alias(c_item_t* target) {
    alias = target;
    if (target)
        flags |= C_ITEM_ALIAS;
    else
        flags &= ~C_ITEM_ALIAS;
}

// Follows one alias only; the target is returned even if it is an alias itself.
c_item_t* c_item_t::resolve() {
    return flags & C_ITEM_ALIAS ? alias.get() : this;
}

uint32_t c_item_t::reload() {
    return RESOURCE_RELOAD_ANONYMOUS;
}

bool c_item_t::make_valid() {
    if (!holds_data()) {
        if (resource_unit_u* owned = unit.get())
            owned->load();
        // Judged by the data present, not by what load returned.
        return holds_data();
    }
    lru_touch();
    return true;
}

void* c_item_t::fix_data() {
    if (holds_data()) {
        lru_touch();
    } else {
        resource_unit_u* owned = unit.get();
        // The fix count stays unchanged on failure, so a null result needs no unfix_data.
        if (!owned || !owned->load() || !holds_data())
            return nullptr;
    }
    ++fixes;
    return data;
}

void c_item_t::unfix_data() {
    K_ASSERT(fixes != 0, "Resource item data unfixed that was never fixed.");
    --fixes;
    // The item enters the LRU list only when its last fix is gone and no lock is left; the flag
    // test prevents a second insertion and respects items kept out of the list.
    if (fixes == 0 && locks == 0 && holds_data() && (flags & (C_ITEM_IN_LRU | C_ITEM_NO_LRU)) == 0)
        lru_insert();
}

void* c_item_t::alloc_data(uint32_t bytes) {
    void* block = manager->alloc_item_data(this, bytes);
    ++fixes;
    return block;
}

c_item_named_t::c_item_named_t(memory_manager_t* owner, const string& name, uint32_t name_hash)
    : c_item_t(owner), hash(name_hash), path(name) {}

const char* c_item_named_t::name() const {
    return path.c_str();
}

bool c_item_named_t::is_named() const {
    return true;
}

uint32_t c_item_named_t::reload() {
    if (flags & C_ITEM_ALIAS)
        return RESOURCE_RELOAD_ALIAS;
    resource_unit_u* owned = unit.get();
    if (!owned)
        return RESOURCE_RELOAD_UNSUPPORTED;
    flags |= C_ITEM_RELOADING;
    const uint32_t result = owned->reload();
    flags &= ~C_ITEM_RELOADING;
    return result;
}

c_item_guard_t::c_item_guard_t(c_item_t* target) : item(target) {
    if (item) {
        item->add_reference();
        // Null when loading fails; the reference is still held, and release still drops it.
        data = item->fix_data();
    }
}

void c_item_guard_t::release() {
    if (!item)
        return;
    c_item_t* held = item;
    // Cleared first so that a second release does nothing. The data is unfixed before the
    // reference goes, because that drop may release the item.
    item = nullptr;
    if (data)
        held->unfix_data();
    data = nullptr;
    held->drop_reference();
}

} // namespace kelvo
