/*
 * Creates and frees item records, keeps the buckets of the item table, and runs the operations
 * that release or destroy items in bulk. Each bulk operation is a small action passed to one
 * shared walk over all buckets. The walks in progress form a stack headed by the manager's walks
 * field, and taking an item out of its bucket corrects every one of them, so an action may destroy
 * items freely.
 */
#include "kernel/mm/m_manager.h"

#include "kernel/assert.h"
#include "kernel/mm/resource_unit.h"

namespace kelvo {
namespace {

// An item without a unit passes only when there is no class filter.
bool item_of_class(const c_item_t* item, const unit_descriptor_t* cls) {
    if (!cls)
        return true;
    const resource_unit_u* unit = item->unit.get();
    return unit && unit->is_kind_of(cls);
}

// Calls action on every item of the table that passes the class filter. The walk is registered
// with the manager, which keeps its next item valid whatever the action releases.
template <typename F>
void items_walk(memory_manager_t& manager, const unit_descriptor_t* cls, F action) {
    // Lives on the stack and links to the walk that was running before, so an action may start
    // another walk inside this one.
    memory_manager_t::item_walk_t walk{nullptr, manager.walks};
    manager.walks = &walk;
    for (memory_manager_t::item_bucket_t& bucket : manager.buckets) {
        for (c_item_t* item = bucket.head; item; item = walk.next) {
            // Must be stored before the action runs: the action may destroy item, and
            // bucket_remove can only correct a successor that is already recorded here.
            walk.next = item->bucket_next;
            if (item_of_class(item, cls))
                action(item);
        }
    }
    // Unregisters the walk before its stack storage goes; otherwise bucket_remove would write to a
    // dead object.
    manager.walks = walk.outer;
}

} // namespace

void* memory_manager_t::item_record_alloc(bool named) {
    return named ? named_records.alloc() : anonymous_records.alloc();
}

void memory_manager_t::item_record_free(c_item_t* item) {
    // Read before the destructor runs, because the record must go back to the pool it came from.
    const bool named = item->is_named();
    item->~c_item_t();
    if (named)
        named_records.free(item);
    else
        anonymous_records.free(item);
}

// Overwrites the item's links, so the item must not be in a bucket already.
void memory_manager_t::bucket_append(c_item_t* item, uint32_t index) {
    item_bucket_t& bucket = buckets[index];
    item->bucket_next = nullptr;
    item->bucket_prev = bucket.tail;
    if (bucket.tail)
        bucket.tail->bucket_next = item;
    else
        bucket.head = item;
    bucket.tail = item;
}

void memory_manager_t::bucket_remove(c_item_t* item) {
    // The links alone do not tell the bucket of a first or last item: find it by its ends.
    item_bucket_t* owner = nullptr;
    if (!item->bucket_prev || !item->bucket_next)
        for (item_bucket_t& bucket : buckets)
            if (bucket.head == item || bucket.tail == item) {
                owner = &bucket;
                break;
            }
    // The only item of a bucket has two null links, just like an item in no bucket; the search
    // above tells them apart.
    if (!item->bucket_prev && !item->bucket_next && !owner)
        return;
    for (item_walk_t* walk = walks; walk; walk = walk->outer)
        if (walk->next == item)
            walk->next = item->bucket_next;
    K_ASSERT(owner || (item->bucket_prev && item->bucket_next),
             "Item table links broken: an end item is in no bucket.");
    if (item->bucket_prev)
        item->bucket_prev->bucket_next = item->bucket_next;
    else
        owner->head = item->bucket_next;
    if (item->bucket_next)
        item->bucket_next->bucket_prev = item->bucket_prev;
    else
        owner->tail = item->bucket_prev;
    // Cleared links make a second removal of the same item do nothing.
    item->bucket_next = nullptr;
    item->bucket_prev = nullptr;
}

void memory_manager_t::hw_release(const unit_descriptor_t* cls) {
    items_walk(*this, cls, [](c_item_t* item) {
        if ((item->flags & C_ITEM_HW_VALID) == 0 ||
            (item->flags & (C_ITEM_RELOADING | C_ITEM_HW_KEEP)) != 0)
            return;
        if (resource_unit_u* unit = item->unit.get())
            unit->hw_free();
    });
}

void memory_manager_t::unload_all(const unit_descriptor_t* cls) {
    items_walk(*this, cls, [](c_item_t* item) {
        // The temporary reference keeps the count above zero while the unit unloads. Items skipped
        // by the test below still pass through the drop, so an unreferenced one gets its release
        // call either way.
        ++item->references;
        if (item->holds_data() && (item->flags & (C_ITEM_RELOADING | C_ITEM_NO_LRU)) == 0 &&
            !item->is_pinned())
            if (resource_unit_u* unit = item->unit.get())
                unit->unload();
        if (--item->references == 0)
            item->release();
    });
}

void memory_manager_t::destroy_empty(const unit_descriptor_t* cls) {
    items_walk(*this, cls, [](c_item_t* item) {
        if (item->references == 0 &&
            (item->flags & (C_ITEM_RELOADING | C_ITEM_DATA_VALID | C_ITEM_HW_VALID)) == 0)
            item->destroy();
    });
}

void memory_manager_t::flush_unused(const unit_descriptor_t* cls) {
    items_walk(*this, cls, [](c_item_t* item) {
        // Unlike in unload_all, fixes, locks and C_ITEM_NO_LRU do not hold an item back here.
        if (item->references != 0 || (item->flags & C_ITEM_RELOADING) != 0)
            return;
        if (item->holds_data())
            if (resource_unit_u* unit = item->unit.get())
                unit->unload();
        item->destroy();
    });
}

} // namespace kelvo
