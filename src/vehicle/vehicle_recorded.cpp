// The recorded drive's units and their load. The replay itself is in
// vehicle_recorded_replay.cpp.
#include "vehicle/vehicle_recorded.h"

#include "kernel/math/data_number.h"
#include "kernel/msg.h"
#include "units/sii/unit_load.h"
#include "units/unit_system.h"

#include <cmath>
#include <cstddef>

namespace kelvo {
namespace {

#define ATTR(cls, member, type, domain, name)                                                      \
    {&cls::descriptor, UNIT_ATTRIBUTE_OFFSET(cls, member), type, domain, name}

// Ties the `entries` array to the recorder entry class. `next_entry` still checks the class of
// each unit before casting it.
const unit_ptr_domain_t entry_domain = {&driver_recorder_entry_u::descriptor, false};

} // namespace

// The closing `UAT_END` record marks the end of the table; new attributes go before it.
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

// This class's own attributes go first, then the base's part.
void driver_recorder_entry_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

// Names the first field the physics cannot use, or null when there is none. Velocities have a
// limit; throttle, brake and steering need only be finite, and gear and flags are not looked at.
// `driver_recorder_load` does not run this check.
const char* driver_recorder_entry_u::unusable_field() const {
    if (!data_vector_within(linear_velocity, RECORDER_MAX_SPEED))
        return "linear_velocity";
    if (!data_vector_within(angular_velocity, RECORDER_MAX_SPIN))
        return "angular_velocity";
    if (!std::isfinite(throttle))
        return "throttle";
    if (!std::isfinite(brake))
        return "brake";
    if (!std::isfinite(steering))
        return "steering";
    return nullptr;
}

// `position` and `path` are not attributes: the loader sets `path`, and `next_entry` moves
// `position`.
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

// Null means either the end of the recording or an entry that is missing, dead or of another
// class. The position has moved on in the second case, so the next call goes on with the entry
// after it.
driver_recorder_entry_u* driver_recorder_u::next_entry() {
    if (position >= entries.count())
        return nullptr;
    unit_base_t* unit = entries[position++].get();
    return unit && unit->is_alive() && unit->is_kind_of(&driver_recorder_entry_u::descriptor)
               ? static_cast<driver_recorder_entry_u*>(unit)
               : nullptr;
}

namespace {

// What the replay takes of a loaded recording: at most RECORDER_MAX_ENTRIES entries and a start
// the physics can place (a position within the data limit, a rotation of usable length).
bool recording_fits(const driver_recorder_u* recorder, const char* path) {
    // Exactly `RECORDER_MAX_ENTRIES` entries still pass.
    if (recorder->entries.count() > RECORDER_MAX_ENTRIES) {
        msg_error("[gam] %s: %u entries, more than %u.", path, recorder->entries.count(),
                  RECORDER_MAX_ENTRIES);
        return false;
    }
    // The squared length may run from 0.25 to 4, a length from 0.5 to 2. A unit rotation gives 1;
    // an all-zero one gives 0 and is refused. A bad position ends the test before the rotation is
    // looked at.
    const quat_t& q = recorder->initial_placement.orientation;
    return data_vector_ok(recorder->initial_placement.position, DATA_POSITION_LIMIT, path,
                          "initial_placement position") &&
           data_number_ok(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 0.25f, 4.0f, path,
                          "initial_placement rotation's squared length");
}

} // namespace

// Returns an empty pointer on failure, otherwise the sole owner of the recording.
owner_ptr_t<driver_recorder_u> driver_recorder_load(const char* path) {
    owner_ptr_t<unit_base_t> root =
        load_unit_tree(path, &driver_recorder_u::descriptor, RECORDER_MAX_FILE_BYTES);
    // Also null for a root that is a proxy or no longer alive. On the failure path `root` still
    // owns whatever was loaded and lets go of it on return.
    auto* recorder = vehicle_unit_as<driver_recorder_u>(root);
    if (!recorder || !recording_fits(recorder, path)) {
        msg_error("[gam] Failed to read the recorded demo.");
        return {};
    }
    recorder->path = path;
    // `release` takes the unit from `root` before the typed owner receives it, so the two never
    // own it together. The cast relies on the class check made above.
    return owner_ptr_t<driver_recorder_u>(static_cast<driver_recorder_u*>(root.release()));
}

} // namespace kelvo
