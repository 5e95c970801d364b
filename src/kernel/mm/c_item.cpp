/*
 * Gives the anonymous item its place in the manager's LRU and its end of life. The LRU is a doubly
 * linked list threaded through the items, oldest at lru_head, and C_ITEM_IN_LRU tells whether an
 * item is on it. release either leads to destroy or leaves a shareable item with data cached.
 */
#include "kernel/mm/c_item.h"

#include "kernel/mm/m_manager.h"
#include "kernel/mm/resource_unit.h"

namespace kelvo {

c_item_t::~c_item_t() = default;

const char* c_item_t::name() const {
    return "anonymous";
}

bool c_item_t::is_named() const {
    return false;
}

void c_item_t::lru_insert() {
    if (flags & C_ITEM_IN_LRU)
        lru_remove();
    lru_prev = manager->lru_tail;
    lru_next = nullptr;
    if (manager->lru_tail)
        manager->lru_tail->lru_next = this;
    else
        manager->lru_head = this;
    manager->lru_tail = this;
    flags |= C_ITEM_IN_LRU;
}

void c_item_t::lru_remove() {
    if ((flags & C_ITEM_IN_LRU) == 0)
        return;
    if (lru_prev)
        lru_prev->lru_next = lru_next;
    else
        manager->lru_head = lru_next;
    if (lru_next)
        lru_next->lru_prev = lru_prev;
    else
        manager->lru_tail = lru_prev;
    lru_next = nullptr;
    lru_prev = nullptr;
    flags &= ~C_ITEM_IN_LRU;
}

void c_item_t::lru_touch() {
    if (flags & C_ITEM_IN_LRU)
        lru_insert();
}

void c_item_t::release() {
    if ((flags & (C_ITEM_DESTROY_AT_ONCE | C_ITEM_PRIVATE)) != 0 || !holds_data())
        destroy();
}

// The unit runs hw_free and unload while the item is still whole, and is detached before it is
// released. The record goes back last, since nothing may touch the item afterwards.
void c_item_t::destroy() {
    if (resource_unit_u* owned = unit.get()) {
        if (flags & C_ITEM_HW_VALID)
            owned->hw_free();
        if (flags & C_ITEM_DATA_VALID)
            owned->unload();
    }
    // A unit that kept the data would leave a pool block owned by a freed record.
    if (data)
        manager->free_item_data(this);
    lru_remove();
    manager->bucket_remove(this);
    if (resource_unit_u* owned = unit.get())
        owned->detach_item();
    unit.reset();
    manager->item_record_free(this);
}

} // namespace kelvo
