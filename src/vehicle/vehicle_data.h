// Vehicle definitions: the data units a vehicle is described by, read from SII files. A vehicle
// definition (driveable or trailer) names its models and links to shared component definitions
// (chassis, brakes, engine, transmission, wheels with their two tyre coefficient sets), which
// the world container loads from "/def/vehicle/...".
//
// `validate_models` reads the wheel, hook, driver and front-camera locators of the models; any
// missing or malformed model detail is logged and drops the models (`model`, `collision` and
// `rwheel_model` become none), which makes the definition invalid: vehicle storage discards
// it. Definitions are read only once validated; each vehicle simulates on its own clone.
//
// Broken component data is refused when its file is read: a tyre coefficient set with fewer
// than PACEJKA_COEFFICIENTS values, or a transmission without the reverse ratio and at least
// one forward ratio, fails its post-load hook with an error (and the whole file with it), so
// the simulation never indexes past either array. So does every number the physics reads that
// is not finite or lies outside the range the physics can take (data_number.h; the ranges are
// in vehicle_data.cpp), and more than 32 wheel positions per axle set; a wheel radius, wheel or
// driver position of the models outside their ranges drops the models.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/strings/strings.h"
#include "kernel/math/math_types.h"
#include "models/model_anim.h"
#include "models/model_coll.h"
#include "models/model_desc.h"
#include "models/model_geom.h"
#include "units/tie/resource_tie.h"
#include "units/unit_ptr.h"
#include "units/units.h"

#include <cstdint>

namespace kelvo {

class unit_bank_t;

// The coefficients a0..a6 the tyre model reads.
inline constexpr uint32_t PACEJKA_COEFFICIENTS = 7;
// The locator digits 0..5 of "wheel_f_" and "wheel_r_".
inline constexpr uint32_t VEHICLE_WHEEL_LOCATORS = 6;
// The range of a driveable definition's "steering_lock" (degrees); the largest is the default,
// the low-speed angle of the steering rule itself.
inline constexpr float STEERING_LOCK_MIN = 10.0f;
inline constexpr float STEERING_LOCK_MAX = 70.0f;

// "base_vehicle_data" (named).
class base_vehicle_data_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit base_vehicle_data_u(unit_system_t* system);
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    // False, with an error, for a wheel_mass or rwheel_positions the physics cannot take.
    bool post_load() override;

    // With `model`, `rwheel_model` and `collision` all set: read_model_locators; otherwise
    // the models are dropped.
    virtual void validate_models();
    // Appends the "wheel_r_0".."wheel_r_5" positions to `rwheel_positions`, sets
    // `thook_position` ("hook_t", else (0, 1, 5)) and `wheel_radius` (the z of the rear
    // wheel's "bb"); drops the models with a message when a detail is missing.
    virtual void read_model_locators();
    // Releases `model`, `collision` and `rwheel_model`.
    void drop_models();
    // All three of `model`, `collision` and `rwheel_model` are set.
    bool has_models() const;

    string_heap_t name;
    resource_tie_t<model_desc_u> model;
    resource_tie_t<model_desc_u> animated_model;
    string_heap_t look_name;
    string_heap_t variant_name;
    resource_tie_t<model_coll_u> collision;
    resource_tie_t<model_desc_u> rwheel_model;
    float wheel_mass = 1.0f;
    array_dyn_t<vec3_t> rwheel_positions; // axle pairs: entries 2k and 2k + 1
    float wheel_radius = 0.0f;
    vec3_t thook_position = {0.0f, 0.0f, 0.0f};
    float game_points = 0.0f;
};

// "driveable_vehicle_data" (named): the bus and the AI cars.
class driveable_vehicle_data_u : public base_vehicle_data_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit driveable_vehicle_data_u(unit_system_t* system) : base_vehicle_data_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    // The copy carries `total_capacity` too.
    unit_base_t* clone() const override;
    // total_capacity = capacity_sitting + capacity_standing.
    bool post_load() override;

    // The base check, then: without `fwheel_model` the models are dropped with "Unable to load
    // front wheel model for vehicle: %s".
    void validate_models() override;
    // The base locators, then "driver", "camera_front" and "wheel_f_0".."wheel_f_5".
    void read_model_locators() override;

    resource_tie_t<model_desc_u> fwheel_model;
    resource_tie_t<model_anim_u> wipers;
    resource_tie_t<model_anim_u> door_open;
    resource_tie_t<model_anim_u> door_close;
    link_ptr_t<unit_base_t> chasis_data;
    link_ptr_t<unit_base_t> brakes_data;
    link_ptr_t<unit_base_t> engine_data;
    link_ptr_t<unit_base_t> transmission_data;
    link_ptr_t<unit_base_t> wheel_data;
    link_ptr_t<unit_base_t> sdata_int;
    link_ptr_t<unit_base_t> sdata_ext;
    link_ptr_t<unit_base_t> camera_behind;
    link_ptr_t<unit_base_t> camera_driver;
    link_ptr_t<unit_base_t> camera_front;
    link_ptr_t<unit_base_t> camera_door;
    link_ptr_t<unit_base_t> camera_start;
    array_dyn_t<vec3_t> fwheel_positions; // axle pairs
    uint32_t vehicle_class = 0;           // "class"
    vec3_t driver_pos = {0.0f, 0.0f, 0.0f};
    uint32_t capacity_sitting = 0;
    uint32_t capacity_standing = 0;
    array_dyn_t<vec3_t> interior_mirror_left;
    array_dyn_t<vec3_t> interior_mirror_right;
    float camera_Z_coef = 1.0f;
    float camera_Y_ofs = 0.0f;
    placement_t camera_front_placement;
    // The front wheels' largest angle (degrees) at a steering factor of 1: the lock at low
    // speed; above 3.6 m/s the speed's own limit takes over where it is smaller. Optional,
    // within [STEERING_LOCK_MIN, STEERING_LOCK_MAX].
    float steering_lock = STEERING_LOCK_MAX;

    uint32_t total_capacity = 0; // not an attribute
};

// "trailer_vehicle_data" (named).
class trailer_vehicle_data_u : public base_vehicle_data_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit trailer_vehicle_data_u(unit_system_t* system) : base_vehicle_data_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    // The base locators, then the hook point from "hook" ("Missing hook locator in model %s.").
    void read_model_locators() override;

    float mass = 0.0f;
    float fragility = 0.0f;
    vec3_t hook_point = {0.0f, 0.0f, 0.0f}; // not an attribute, not cloned
};

// "engine_data" (named).
class engine_data_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit engine_data_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    // False, with an error, for a torque outside its range.
    bool post_load() override;

    float torque = 0.0f;             // peak, N m
    bool front_wheel_engine = false; // drives the front wheels, else the rear ones
    float game_points = 0.0f;
    float price = 0.0f;
};

// "brakes_data" (named).
class brakes_data_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit brakes_data_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    // False, with an error, for a torque or balance outside its range.
    bool post_load() override;

    float torque = 0.0f;  // at full pedal, N m
    float balance = 0.5f; // a front wheel's share; a rear wheel gets 1 - balance
    float game_points = 0.0f;
    float price = 0.0f;
};

// "transmission_data" (named). Gear g >= 1 uses ratios[g], reverse ratios[0]; neutral none.
class transmission_data_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit transmission_data_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    // False, with an error, without the reverse ratio and one forward ratio, or with a number
    // outside its range.
    bool post_load() override;

    float differential_ratio = 1.0f;
    float rpm_limit = 2000.0f;
    array_dyn_t<float> ratios;
    float game_points = 0.0f;
    float price = 0.0f;
};

// "chasis_data" (named).
class chasis_data_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit chasis_data_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    // False, with an error, for a field outside its range.
    bool post_load() override;

    float cdrag = 0.0f; // air drag: force = cdrag x speed^2
    float ccr = 0.0f;   // rolling resistance: force = ccr x speed
    float frontal_area = 0.0f;
    float cfm = 0.0f; // suspension constraint force mixing of the wheel joints
    float erp = 0.0f; // suspension error reduction of the wheel joints
    float uplift = 0.0f;
};

// "pacejka_data" (named): tyre coefficients a0..a6.
class pacejka_data_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit pacejka_data_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    // False, with an error, with fewer than PACEJKA_COEFFICIENTS values or one outside
    // -100..100.
    bool post_load() override;

    array_dyn_t<float> a;
};

// "wheel_data" (named).
class wheel_data_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit wheel_data_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    owner_ptr_t<unit_base_t> pacejka_longitudinal;
    owner_ptr_t<unit_base_t> pacejka_lateral;
    float game_points = 0.0f;
    float price = 0.0f;
};

// "accessory_data" (named).
class accessory_data_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit accessory_data_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    float game_points = 0.0f;
    string_heap_t ui_name;
    float price = 0.0f;
};

// The unit held by ptr when it is alive and of class T (or derived), else null.
template <typename T, typename P>
T* vehicle_unit_as(const P& ptr) {
    unit_base_t* unit = ptr.get();
    return unit && unit->is_alive() && !(unit->flags & UNIT_FLAG_PROXY) &&
                   unit->is_kind_of(&T::descriptor)
               ? static_cast<T*>(unit)
               : nullptr;
}

// The geometry of a live model descriptor, tied on first use; null when either cannot be had.
model_geom_u* vehicle_model_geometry(model_desc_u* desc);
// The transform of the geometry's locator called name; false without a geometry or locator.
bool vehicle_model_locator(model_geom_u* geom, const char* name, placement_scale_t& out);

// Registers every class of the vehicle subsystem with bank: the definitions above, the sound
// definitions and vehicle storage, and the vehicles.
void vehicle_register_types(unit_bank_t* bank);

} // namespace kelvo
