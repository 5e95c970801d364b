// The replayed drive behind the menus. A recording (driver_recorder_u, read from an SII unit
// file) holds the start placement and one entry per physics step with the chassis velocities
// and the driver's inputs of that step. vehicle_recorded_u replays it: instead of computing tyre
// forces it sets the chassis velocities of each entry and lets the physics scene integrate them.
// Recordings are data: the tool that makes the demo's ones lives in tools/.
#pragma once

#include "k3core/strings/strings_dyn.h"
#include "kernel/math/math_types.h"
#include "units/unit_ptr.h"
#include "units/units.h"
#include "vehicle/vehicle.h"

#include <cstdint>

namespace kelvo {

// The bits of an entry's flags: the switches pressed in that step.
enum : uint32_t {
    RECORDER_FLAG_HEADLIGHTS = 0x1,
    RECORDER_FLAG_LEFT_BLINKER = 0x2,
    RECORDER_FLAG_RIGHT_BLINKER = 0x4,
};
// The largest recording read: its file size and its number of entries (20 minutes at 30 steps
// per second).
inline constexpr uint64_t RECORDER_MAX_FILE_BYTES = 16u << 20;
inline constexpr uint32_t RECORDER_MAX_ENTRIES = 36000;
// The largest chassis velocities an entry may hold, per axis: world units per second and
// radians per second. A recording of the longest length at this speed stays well inside the
// positions the physics can hash.
inline constexpr float RECORDER_MAX_SPEED = 1000.0f;
inline constexpr float RECORDER_MAX_SPIN = 100.0f;

// "driver_recorder_entry": one physics step of a recorded drive.
class driver_recorder_entry_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit driver_recorder_entry_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    // The attribute name of the first velocity or input that is not finite or beyond its
    // limit (RECORDER_MAX_SPEED, RECORDER_MAX_SPIN); null when the entry can be applied.
    const char* unusable_field() const;

    vec3_t linear_velocity = {0.0f, 0.0f, 0.0f};  // world units per second
    vec3_t angular_velocity = {0.0f, 0.0f, 0.0f}; // radians per second
    float throttle = 0.0f;
    float brake = 0.0f;
    float steering = 0.0f;
    // Reverse is the 32-bit pattern of -1; read as signed.
    uint32_t gear = 1;
    uint32_t flags = 0;
};

// "driver_recorder": a recorded drive.
class driver_recorder_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit driver_recorder_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    // The entry at the playback position, which then advances; null once the entries have run
    // out (or the entry there is not a live entry).
    driver_recorder_entry_u* next_entry();

    array_dyn_t<owner_ptr_t<unit_base_t>> entries;
    placement_t initial_placement;
    // Outside the attribute table.
    uint32_t position = 0;
    // The file it was read from (empty when it was made otherwise), named by its errors.
    string_heap_t path;
    // An entry that could not be applied was reported: the recording reports once.
    bool unusable_reported = false;
};

// Reads the recording at path: a unit tree whose root is a driver_recorder. Null, with the
// loader's message and "[gam] Failed to read the recorded demo.", when the file cannot be read,
// is larger than RECORDER_MAX_FILE_BYTES (it is then not read), holds more than
// RECORDER_MAX_ENTRIES entries or an initial placement the physics cannot take.
owner_ptr_t<driver_recorder_u> driver_recorder_load(const char* path);

// "vehicle_recorded" (named): a four-wheel vehicle that replays a recording.
class vehicle_recorded_u : public vehicle_4wheel_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit vehicle_recorded_u(unit_system_t* system) : vehicle_4wheel_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Releases the link, then the four-wheel vehicle.
    void destroy() override;
    // The four-wheel copy; the link is not copied.
    unit_base_t* clone() const override;
    // The replay step (once per physics step): the wheels aligned, the next entry applied,
    // the wheels rolling freely, their spin angles and the light flags. An entry that
    // unusable_field refuses is not applied (the bodies coast through that step) and logs one
    // error per recording. Nothing without a chassis.
    void update() override;

    // Links recorder (owned by the caller), rewinds it to its first entry and puts the vehicle
    // at its initial placement.
    void start_replay(driver_recorder_u* recorder);
    // True when the replay left is at most t seconds long; also without a live link.
    bool is_replay_ending(float t) const;

    link_ptr_t<driver_recorder_u> recorder;
};

} // namespace kelvo
