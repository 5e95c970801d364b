/*
 * Turns a path into a resource item, sharing one item among the gets of the same name unless a
 * private one is asked for. mm_get_resource either finds the item in the hash table or makes a
 * record, gives it a unit of the expected or guessed class and enters it in a bucket. Both ways
 * reach the loading step with one reference taken for the call, which is then kept, given up or
 * dropped.
 */
#include "kernel/assert.h"
#include "kernel/mm/m_manager.h"
#include "kernel/mm/m_server.h"
#include "kernel/mm/resource_unit.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "kernel/resource/resource_local.h"
#include "units/unit_system.h"

#include <cstring>
#include <new>

namespace kelvo {
namespace {

c_item_t* find_named(memory_manager_t& manager, const string& name, uint32_t hash) {
    for (c_item_t* item = manager.buckets[hash % RESOURCE_NAMED_BUCKETS].head; item;
         item = item->bucket_next) {
        // The cast holds because the buckets below RESOURCE_NAMED_BUCKETS receive named records
        // only; private and anonymous items go to their own. Hashes 5 and 106 share bucket 5,
        // hence the full hash is compared before the path.
        const auto* named = static_cast<const c_item_named_t*>(item);
        if (named->hash == hash && named->path.string_equal(name))
            return item;
    }
    return nullptr;
}

// A new record with one reference and the requested flags, not yet in the table; null, with
// the error logged, when the record or its name cannot be had.
c_item_t* make_record(memory_manager_t& manager, bool named, const string& name, uint32_t hash,
                      uint32_t flags) {
    void* storage = manager.item_record_alloc(named);
    c_item_t* item = nullptr;
    if (storage) {
        if (named) {
            auto* record = new (storage) c_item_named_t(&manager, name, hash);
            item = record;
            // A path that differs in length from the name means that the string could not be
            // copied whole, so the record is given back.
            if (record->path.length() != name.length()) {
                manager.item_record_free(item);
                item = nullptr;
            }
        } else {
            item = new (storage) c_item_t(&manager);
        }
    }
    if (!item) {
        if (named)
            msg_error("[mem] Failed to allocate additional resource '%s'.", name.c_str());
        else
            msg_error("[mem] Failed to allocate additional anonymous resource.");
        return nullptr;
    }
    item->references = 1;
    item->flags = flags;
    return item;
}

// Creates the item's unit and enters the item into the table; false when no unit can be made
// (the record is then given back).
bool bind_unit(memory_manager_t& manager, c_item_t* item, const unit_descriptor_t* cls,
               uint32_t bucket) {
    unit_system_t* system = mm_get_unit_system();
    unit_base_t* unit = nullptr;
    // Only concrete resource unit classes can serve an item.
    if (system && cls && cls->create &&
        unit_descriptor_t::is_derived_from(cls, &resource_unit_u::descriptor))
        unit = system->create_unit(cls);
    if (!unit) {
        msg_error("[mem] The resource '%s' unit-creation failed.", item->name());
        // The item is in no bucket yet, so freeing the record is enough.
        manager.item_record_free(item);
        return false;
    }
    auto* resource = static_cast<resource_unit_u*>(unit);
    // The unit is attached before the item enters the table, so that a lookup meets an item that
    // already has its unit.
    item->unit = resource;
    resource->attach_item(item);
    manager.bucket_append(item, bucket);
    return true;
}

} // namespace

memory_manager_t& resource_manager() {
    memory_manager_t* manager = mm_get_manager();
    K_ASSERT(manager, "Resources used while the memory server does not exist.");
    return *manager;
}

uint32_t mm_item_name_hash(const string& name) {
    // For "ab" this gives 97, then 97 * 29 + 98 = 2911; the shift adds 0, and 2911 % 101 puts the
    // name in bucket 83. Bytes from 0x80 up count as negative.
    uint32_t h = 0;
    for (const char* c = name.c_str(); *c; ++c)
        h = h * 29 + uint32_t(int32_t(static_cast<signed char>(*c)));
    return h + (h >> 16);
}

uint64_t mm_resource_size_limit() {
    // Stays 0 without pools; with pools of 64 and 256 MiB the limit is 64 MiB.
    uint64_t largest = 0;
    for (const memory_manager_t::mem_pool_t& pool : resource_manager().pools)
        largest = pool.size > largest ? pool.size : largest;
    return largest / 4;
}

c_item_t* mm_get_resource(uint32_t mode, const string& name, const unit_descriptor_t* expected,
                          uint32_t flags) {
    memory_manager_t& manager = resource_manager();
    const uint32_t kind = mode & MM_GET_KIND_MASK;
    flags &= MM_GET_FLAGS;
    if (kind == MM_GET_ANONYMOUS)
        flags |= C_ITEM_DESTROY_AT_ONCE | C_ITEM_PRIVATE;

    const uint32_t hash = kind == MM_GET_ANONYMOUS ? 0 : mm_item_name_hash(name);
    c_item_t* item = flags & C_ITEM_PRIVATE ? nullptr : find_named(manager, name, hash);
    if (item) {
        const resource_unit_u* unit = item->unit.get();
        // Checked before a reference is taken, so a mismatch leaves nothing to undo.
        if (expected && !(unit && unit->is_kind_of(expected))) {
            msg_error("[mem] The resource '%s' type '%s' does not match the expected '%s'!",
                      name.c_str(), unit ? unit->get_descriptor()->type_name : "",
                      expected->type_name);
            return nullptr;
        }
        // Flags are only added to a shared item here; a later get without them does not clear
        // them.
        if (flags & C_ITEM_DESTROY_AT_ONCE)
            item->flags |= C_ITEM_DESTROY_AT_ONCE;
        if (flags & C_ITEM_NO_LRU) {
            item->flags |= C_ITEM_NO_LRU;
            item->lru_remove();
        }
        item->add_reference();
    } else {
        const bool named = kind != MM_GET_ANONYMOUS;
        item = make_record(manager, named, name, hash, flags);
        if (!item)
            return nullptr;
        const unit_descriptor_t* cls = expected ? expected : resource_guess_class(name.c_str());
        const uint32_t bucket = !named                   ? RESOURCE_ANONYMOUS_BUCKET
                                : flags & C_ITEM_PRIVATE ? RESOURCE_PRIVATE_BUCKET
                                                         : hash % RESOURCE_NAMED_BUCKETS;
        // bind_unit has already freed the record; a null class from a failed guess ends here as
        // well.
        if (!bind_unit(manager, item, cls, bucket))
            return nullptr;
    }

    if (kind == MM_GET_CACHED && !item->make_valid()) {
        msg_warning("[mem] Caching of the resource '%s' failed.", item->name());
    } else if (kind == MM_GET_LOADED && !item->make_valid()) {
        // Unlike the plain decrement below, this releases the item at once if no one else holds a
        // reference.
        item->drop_reference();
        return nullptr;
    }
    // The item may stay unreferenced until a flush or a later release.
    if (!(mode & MM_GET_KEEP_REF))
        --item->references;
    return item;
}

uint32_t mm_reload(const string& name) {
    c_item_t* item = find_named(resource_manager(), name, mm_item_name_hash(name));
    return item ? item->reload() : 0;
}

void mm_hw_reload(const unit_descriptor_t* cls) {
    resource_manager().hw_release(cls);
}

void mm_flush_unused(const unit_descriptor_t* cls) {
    resource_manager().flush_unused(cls);
}

} // namespace kelvo
