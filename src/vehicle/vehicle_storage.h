// Vehicle storage and the vehicle sound definitions.
//
// `vehicle_storage_u` holds the validated driveable vehicle definitions of one folder of the
// virtual file system; the world keeps one for "/vehicle/driveable" and one for "/vehicle/ai".
// The sound definitions describe a vehicle's inside and outside sound sets: a
// `sound_group_data_u` of 28 named slots holding `sound_data_u` units, whose sounds are made by
// `create_sounds` when the player's bus is built.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/strings/strings.h"
#include "sound/sound.h"
#include "units/unit_ptr.h"
#include "units/units.h"

#include <cstdint>

namespace kelvo {

// The sound group vehicle sounds play in.
inline constexpr int32_t VEHICLE_SOUND_GROUP = 10;
// The distance range of a positioned vehicle sound, metres.
inline constexpr float VEHICLE_SOUND_MIN_DISTANCE = 20.0f;
inline constexpr float VEHICLE_SOUND_MAX_DISTANCE = 40.0f;

// "sound_data" (named).
class sound_data_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit sound_data_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // The sound first, then the attributes.
    void destroy() override;

    // Nothing for an empty name; otherwise a new sound of the file (positioned unless is_2d,
    // looped, streamed) in VEHICLE_SOUND_GROUP with the range 20 to 40 m replaces the old one.
    void create_sound();

    string_heap_t name; // the sound file
    bool looped = false;
    bool is_2d = false;
    bool stream = false;

    owner_ptr_t<sound_u> sound; // not an attribute
};

// "sound_engine_data" (named): an engine layer whose pitch follows the engine speed.
class sound_engine_data_u : public sound_data_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit sound_engine_data_u(unit_system_t* system) : sound_data_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    float min_frequency = 1.0f;
    float max_frequency = 1.0f;
    float min_rpm = 0.0f;
    float max_rpm = 0.0f;
};

// "sound_group_data" (named): 28 slots, each an owned sound definition or (marked []) an array
// of them; empty slots are allowed.
class sound_group_data_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit sound_group_data_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    // create_sound of every slot and array entry, slot by slot in table order.
    void create_sounds();

    owner_ptr_t<unit_base_t> start;
    owner_ptr_t<unit_base_t> stop;
    owner_ptr_t<unit_base_t> idle;
    owner_ptr_t<unit_base_t> tick;
    owner_ptr_t<unit_base_t> low_freq;
    owner_ptr_t<unit_base_t> high_freq;
    array_dyn_t<owner_ptr_t<unit_base_t>> air_brake;
    owner_ptr_t<unit_base_t> motor_brake;
    owner_ptr_t<unit_base_t> horn;
    owner_ptr_t<unit_base_t> change_gear;
    array_dyn_t<owner_ptr_t<unit_base_t>> crash_metal;
    array_dyn_t<owner_ptr_t<unit_base_t>> crash_soft;
    array_dyn_t<owner_ptr_t<unit_base_t>> crash_scratch;
    owner_ptr_t<unit_base_t> door_open;
    owner_ptr_t<unit_base_t> door_close;
    owner_ptr_t<unit_base_t> door_horn;
    owner_ptr_t<unit_base_t> exit_request;
    array_dyn_t<owner_ptr_t<unit_base_t>> passenger_scream;
    owner_ptr_t<unit_base_t> money;
    owner_ptr_t<unit_base_t> minus_bonus;
    owner_ptr_t<unit_base_t> plus_bonus;
    owner_ptr_t<unit_base_t> passenger_happy;
    owner_ptr_t<unit_base_t> passenger_unhappy;
    owner_ptr_t<unit_base_t> passenger_enter;
    owner_ptr_t<unit_base_t> next_stop;
    owner_ptr_t<unit_base_t> current_stop;
    owner_ptr_t<unit_base_t> blinker;
    owner_ptr_t<unit_base_t> reverse;
};

// "vehicle_storage" (named, no attributes).
class vehicle_storage_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit vehicle_storage_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    // Appends the driveable definitions of the folder's ".sii" files (suffix compared
    // case-sensitively, sub-folders skipped, listing order) whose models survive
    // validate_models; definitions that lose them are destroyed silently. A file that yields
    // no driveable definition is reported with "Unable to add vehicle defined in %s"; a folder
    // that cannot be listed with "can't init vehicle storage (%s)".
    void load_directory(const string& folder);

    array_dyn_t<owner_ptr_t<unit_base_t>> vehicles;
};

// A storage in the default unit system loaded from folder; null when none can be made. The
// world's services hand it out for "/vehicle/driveable" and "/vehicle/ai".
vehicle_storage_u* vehicle_storage_create(const char* folder);

} // namespace kelvo
