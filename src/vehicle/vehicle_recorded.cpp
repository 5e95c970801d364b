// The recorded drive's units. The replay itself is in vehicle_recorded_replay.cpp.
#include "vehicle/vehicle_recorded.h"

#include "units/unit_system.h"

#include <cstddef>

namespace kelvo {
namespace {

#define ATTR(cls, member, type, domain, name)                                                      \
    {&cls::descriptor, UNIT_ATTRIBUTE_OFFSET(cls, member), type, domain, name}

const unit_ptr_domain_t entry_domain = {&driver_recorder_entry_u::descriptor, false};

} // namespace

const unit_attribute_t driver_recorder_entry_u::attributes[] = {
    ATTR(driver_recorder_entry_u, linear_velocity, UAT_FLOAT3, nullptr, "linear_velocity"),
    ATTR(driver_recorder_entry_u, angular_velocity, UAT_FLOAT3, nullptr, "angular_velocity"),
    ATTR(driver_recorder_entry_u, throttle, UAT_FLOAT, nullptr, "throttle"),
    ATTR(driver_recorder_entry_u, brake, UAT_FLOAT, nullptr, "brake"),
    ATTR(driver_recorder_entry_u, steering, UAT_FLOAT, nullptr, "steering"),
    ATTR(driver_recorder_entry_u, gear, UAT_U32, nullptr, "gear"),
    ATTR(driver_recorder_entry_u, flags, UAT_U32, nullptr, "flags"),
    {&driver_recorder_entry_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t driver_recorder_entry_u::descriptor =
    unit_describe("driver_recorder_entry", "driver_recorder_entry_u",
                  &unit_create<driver_recorder_entry_u>, &unit_t::descriptor,
                  driver_recorder_entry_u::attributes);

void driver_recorder_entry_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

const unit_attribute_t driver_recorder_u::attributes[] = {
    ATTR(driver_recorder_u, entries, UAT_OWNER_PTR_ARRAY, &entry_domain, "entries"),
    ATTR(driver_recorder_u, initial_placement, UAT_PLACEMENT, nullptr, "initial_placement"),
    {&driver_recorder_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t driver_recorder_u::descriptor =
    unit_describe("driver_recorder", "driver_recorder_u", &unit_create<driver_recorder_u>,
                  &unit_t::descriptor, driver_recorder_u::attributes);

void driver_recorder_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

driver_recorder_entry_u* driver_recorder_u::next_entry() {
    if (position >= entries.count())
        return nullptr;
    unit_base_t* unit = entries[position++].get();
    return unit && unit->is_alive() && unit->is_kind_of(&driver_recorder_entry_u::descriptor)
               ? static_cast<driver_recorder_entry_u*>(unit)
               : nullptr;
}

} // namespace kelvo
