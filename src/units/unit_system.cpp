/*
 * Tracks live unit systems in fixed slots, maps type names to class descriptors, and runs the
 * queue of units awaiting deletion. A unit requested by name goes through the system's bank to a
 * descriptor, whose create function builds it. A queued unit waits in one list shared by all
 * systems until a flush hands it to its descriptor's destroy. That list lives from the first
 * system's constructor to the last one's destructor, and outside that span queueing and flushing
 * do nothing.
 */
#include "units/unit_system.h"

#include "k3core/collections/arrays/arrays_dyn_impl.h"
#include "kernel/assert.h"
#include "kernel/msg.h"
#include "units/unit_base.h"
#include "units/unit_names.h"

#include <new>

namespace kelvo {
namespace {

unit_system_t* systems[UF_UNIT_SYTEMS_COUNT];
// Bit i is set while slot i of systems is taken.
uint8_t occupancy;
uint32_t default_index = UF_UNIT_SYTEMS_COUNT;

// Exists from the first unit system to the last.
array_dyn_t<unit_base_t*>* deferred;
bool flushing;

string_alias_t type_key(const unit_descriptor_t* d) {
    return string_alias_t(d->type_name ? d->type_name : "");
}

} // namespace

unit_bank_t::unit_bank_t() {
    register_type(&unit_base_t::descriptor);
    register_type(&unit_t::descriptor);
}

bool unit_bank_t::register_type(const unit_descriptor_t* d) {
    const string_alias_t key = type_key(d);
    if (const unit_descriptor_t* const* found = map_tiny_t::find(key)) {
        if (*found == d) {
            msg_console("[unit] Unit type '%s' registered twice.", key.c_str());
            return true;
        }
        msg_error("[unit] Attempt to register unit type '%s', but the type name is already taken.",
                  key.c_str());
        return false;
    }
    return insert(key, d);
}

bool unit_bank_t::unregister_type(const unit_descriptor_t* d) {
    const string_alias_t key = type_key(d);
    const unit_descriptor_t* const* found = map_tiny_t::find(key);
    if (!found) {
        msg_console(
            "[unit] Attempt to unregister unit type '%s' - but it was not registered at all.",
            key.c_str());
        return false;
    }
    if (*found != d) {
        msg_error("[unit] Unregister unit type '%s', but there was some other class registered "
                  "under this name.",
                  key.c_str());
        return false;
    }
    return remove(key);
}

const unit_descriptor_t* unit_bank_t::find(const string& type_name) {
    const unit_descriptor_t* const* found = map_tiny_t::find(string_alias_t(type_name.data));
    return found ? *found : nullptr;
}

unit_system_t::unit_system_t(unit_bank_t* bank) : bank(bank), index(UF_UNIT_SYTEMS_COUNT) {
    // With systems 0 and 1 alive, occupancy is 0x03, free is 0xFC and its lowest set bit gives
    // index 2. With all eight taken, free is 0; __builtin_ctz is undefined for 0, so index keeps
    // its out-of-range start value and the assertion below fires.
    const uint32_t free = ~uint32_t(occupancy) & 0xFF;
    if (free != 0) {
        index = uint32_t(__builtin_ctz(free));
    }
    K_ASSERT(
        index < UF_UNIT_SYTEMS_COUNT,
        "[unit] Can not create more unit systems - already UF_UNIT_SYTEMS_COUNT systems exist.");
    occupancy |= uint8_t(1u << index);
    systems[index] = this;
    if (!deferred) {
        unit_name_tree_create();
        deferred = new (std::nothrow) array_dyn_t<unit_base_t*>();
    }
}

unit_system_t::~unit_system_t() {
    occupancy &= uint8_t(~(1u << index));
    systems[index] = nullptr;
    // Without this, the next system to take the freed index would silently become the default.
    if (default_index == index) {
        default_index = UF_UNIT_SYTEMS_COUNT;
    }
    if (occupancy == 0) {
        delete deferred;
        deferred = nullptr;
        unit_name_tree_free();
    }
}

unit_base_t* unit_system_t::create_unit(const string& type_name) {
    const unit_descriptor_t* d = bank ? bank->find(type_name) : nullptr;
    return d ? create_unit(d) : nullptr;
}

unit_base_t* unit_system_t::create_unit(const unit_descriptor_t* d) {
    K_ASSERT(d, "Bad argument: no unit descriptor.");
    K_ASSERT(d->create, "Attempt to instantiate abstract unit type.");
    return d->create(this);
}

unit_system_t* get_unit_system(uint32_t index) {
    K_ASSERT(index < UF_UNIT_SYTEMS_COUNT, "Bad argument: unit system index out of range.");
    return systems[index];
}

unit_system_t* get_default_unit_system() {
    return default_index < UF_UNIT_SYTEMS_COUNT ? systems[default_index] : nullptr;
}

uint32_t get_default_unit_system_index() {
    return default_index;
}

void set_default_unit_system(unit_system_t* system) {
    default_index = system ? system->index : UF_UNIT_SYTEMS_COUNT;
}

unit_base_t* create_unit_default(const unit_descriptor_t* d) {
    unit_system_t* system = get_default_unit_system();
    K_ASSERT(system, "There is no default unit system.");
    return system->create_unit(d);
}

void unit_defer_destroy(unit_base_t* unit) {
    if (!deferred || (unit->flags & UNIT_FLAG_QUEUED) != 0) {
        return;
    }
    // Inserting at position count appends. The flag is set only on success, so a unit that did not
    // fit can still be queued by a later call.
    if (deferred->prepend_copy(deferred->count(), unit)) {
        unit->flags |= UNIT_FLAG_QUEUED;
    }
}

void unit_flush_deferred_destroy() {
    // A flush started by a destructor would delete the entries the running one has not reached
    // yet a second time; the running one reaches them anyway.
    if (!deferred || flushing) {
        return;
    }
    flushing = true;
    // The count is read again after every entry: deletions queue further units.
    for (uint32_t i = 0; i < deferred->count(); ++i) {
        // Copied out of the list, because destroy may queue more units and growing the list can
        // move its storage.
        unit_base_t* unit = (*deferred)[i];
        // Cleared before the count test, so that a unit kept here can be queued again. If a later
        // deletion in this flush drops its last reference, it is appended behind i and still
        // reached.
        unit->flags &= uint8_t(~UNIT_FLAG_QUEUED);
        if (unit->ref_count != 0) {
            continue; // referenced again after it was queued
        }
        unit->get_descriptor()->destroy(unit, systems[unit->system_index()]);
    }
    // Entries already handled stay in the list as stale pointers until here; i only moves forward,
    // so none is read twice.
    deferred->clear();
    flushing = false;
}

} // namespace kelvo
