/*
 * Implements the life cycle of the two root classes: creation stamps the flags, destroy ends the
 * life but keeps the memory, and the last released reference queues the unit for deletion.
 * Attribute values are handled one class level at a time, by walking that level's table and
 * passing each record to the release or copy operation. Named units add steps that keep the name
 * tree in line with these stages.
 */
#include "units/unit_base.h"

#include "k3core/strings/strings_dyn.h"
#include "kernel/assert.h"
#include "kernel/msg.h"
#include "units/unit_attribute_ops.h"
#include "units/unit_names.h"
#include "units/unit_names_local.h"
#include "units/unit_system.h"

namespace kelvo {

// The root has no attributes, but its table still needs the UAT_END record, which is what stops
// the walks below.
const unit_attribute_t unit_base_t::attributes[] = {
    {&unit_base_t::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t unit_base_t::descriptor = unit_describe(
    "unit_base", "unit_base_t", &unit_create<unit_base_t>, nullptr, unit_base_t::attributes);

const unit_attribute_t unit_t::attributes[] = {
    {&unit_t::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t unit_t::descriptor = unit_describe(
    "unit", "unit_t", &unit_create<unit_t>, &unit_base_t::descriptor, unit_t::attributes);

unit_base_t::unit_base_t(const unit_system_t* system) {
    K_ASSERT(system, "Bad argument: a unit needs the unit system that creates it.");
    // Alive is bit 7 and the system index takes the low three bits: index 5 gives 0x85. An index
    // above 7 would lose its upper bits.
    flags = uint8_t(UNIT_FLAG_ALIVE | (system->index & UNIT_FLAG_SYSTEM_MASK));
}

void unit_base_t::destroy() {
    // The system index survives, so the dead unit can still be traced to its system: 0xC5 becomes
    // 0x05.
    flags &= uint8_t(~(UNIT_FLAG_ALIVE | UNIT_FLAG_OWNED));
}

bool unit_base_t::is_unnamed_type() const {
    return true;
}
bool unit_base_t::is_nameless() const {
    return true;
}
const unit_descriptor_t* unit_base_t::get_descriptor() const {
    return &descriptor;
}
bool unit_base_t::pre_save() {
    return true;
}
bool unit_base_t::post_save() {
    return true;
}
void unit_base_t::pre_load() {}
bool unit_base_t::post_load() {
    return true;
}

void unit_base_t::release_ref() {
    K_ASSERT(ref_count != 0, "Bad argument: releasing a reference that the unit does not have.");
    // The unit is queued, not deleted, so the memory stays valid for the caller until the next
    // flush.
    if (--ref_count == 0) {
        unit_defer_destroy(this);
    }
}

void unit_base_t::destroy_attributes(const unit_descriptor_t* d) {
    for (const unit_attribute_t* a = d->attributes; a && a->type != UAT_END; ++a) {
        perform_destroy_attribute(this, a);
    }
}

bool unit_base_t::clone_attributes_to(const unit_descriptor_t* d, unit_base_t* target) const {
    for (const unit_attribute_t* a = d->attributes; a && a->type != UAT_END; ++a) {
        // Stops at the first failure; attributes copied before it stay in target, which the caller
        // has to discard.
        if (!perform_clone_attribute_to(this, a, target)) {
            string_heap_t name;
            get_name(name);
            msg_error("[unit] Failed to clone the the attribute '%s' of unit '%s' (type '%s').",
                      a->name, name.c_str(), get_descriptor()->type_name);
            return false;
        }
    }
    return true;
}

unit_t::~unit_t() {
    unit_name_unlink(this);
}

void unit_t::destroy() {
    // The name is marked while the unit is still alive; the entry itself is unlinked only by the
    // destructor.
    unit_name_mark_destroyed(this);
    unit_base_t::destroy();
}

bool unit_t::is_unnamed_type() const {
    return false;
}
bool unit_t::is_nameless() const {
    return next == nullptr;
}
const unit_descriptor_t* unit_t::get_descriptor() const {
    return &descriptor;
}

} // namespace kelvo
