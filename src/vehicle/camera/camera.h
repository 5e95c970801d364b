// The game's cameras. A camera is a placement only (position and orientation; no field of view
// or clip distances): the world controller's active-camera link points to one, the game
// controller calls its `update` with the frame step once per rendered frame and takes its
// placement for the camera packets, and whoever switches cameras calls the new one's
// `activate`.
//
// The actor cameras follow a vehicle (`target`): behind (a lagging rig that slides from a close
// to a far placement with the speed and shakes on contacts, hard braking and crashes), front
// (fixed to the bus), driver (the driver's seat, looking left or right) and mirror. They do
// nothing while their target is none or dead. The door camera copies the running mission's
// stop camera, the debug camera flies from its own members.
//
// Axes: a vehicle's forward is -z and up +y; angles are (heading, pitch, roll) in degrees.
// Camera definitions are units read from "/def/camera"; vehicle definitions link them by name.
#pragma once

#include "kernel/math/math_types.h"
#include "units/unit_ptr.h"
#include "units/units.h"

#include <cstdint>

namespace kelvo {

class unit_bank_t;
class vehicle_u;

// The shake kinds of `shake`, in rising strength: a weaker or equal shake never replaces a
// running one.
enum : int32_t {
    CAMERA_SHAKE_NONE = 0,
    CAMERA_SHAKE_CONTACT = 1,
    CAMERA_SHAKE_BRAKING = 2,
    CAMERA_SHAKE_CRASH = 3,
};

// One frame of a shake of kind at tau seconds after its start: the move in camera space and the
// turn (axis, radians). False when the shake has ended by tau or kind is none of the three.
bool camera_shake_at(int32_t kind, float tau, vec3_t& move, vec3_t& axis, float& angle);

// The heading follower of the behind camera: heading (degrees) turned towards target by the
// signed shortest difference e, at e x max(0.05 |e|, 1) x 0.6 per second, and wrapped to
// [0, 360). Differences up to 0.1 degrees are left alone.
float camera_follow_heading(float heading, float target, float dt);

// "base_camera".
class base_camera_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit base_camera_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    // After the unit operations, in slot order.
    virtual void update(float dt) {}
    virtual void activate() {}
    virtual void shake(int32_t kind) {}

    placement_t placement() const { return {position, orientation}; }

    vec3_t position = {0.0f, 0.0f, 0.0f};
    quat_t orientation = {1.0f, 0.0f, 0.0f, 0.0f};
};

// "actor_camera": a camera that follows target.
class actor_camera_u : public base_camera_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit actor_camera_u(unit_system_t* system) : base_camera_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    // The target when it is a live vehicle.
    vehicle_u* vehicle() const;

    link_ptr_t<unit_base_t> target;
};

// "actor_behind_camera".
class actor_behind_camera_u : public actor_camera_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit actor_behind_camera_u(unit_system_t* system) : actor_camera_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    // Normalises both directions and builds the far and close placements from them.
    bool post_load() override;

    // The rig follows the target's heading (camera_follow_heading), keeps level, rises and falls
    // with the rear axle and slides from the close (standing) to the far placement as the speed
    // approaches speed_range (km/h); then the shake.
    void update(float dt) override;
    // The rig takes the target's heading; the camera its pose. The blend and a running shake
    // stay.
    void activate() override;
    // Starts a shake of kind unless a shake at least as strong is running.
    void shake(int32_t kind) override;
    // The shake's frame: moves and turns the placement; the kind ends at its end time.
    void step_shake(float dt);

    vec3_t position_far = {0.0f, 0.0f, 0.0f};
    vec3_t direction_far = {1.0f, 0.0f, 0.0f};
    vec3_t position_close = {0.0f, 0.0f, 0.0f};
    vec3_t direction_close = {1.0f, 0.0f, 0.0f};
    float interpolation_speed = 0.0f;
    float speed_range = 1.0f; // km/h

    placement_t far_placement;
    placement_t close_placement;
    vec3_t rig_angles = {0.0f, 0.0f, 0.0f};
    float blend = 0.0f; // 0 close .. 1 far
    int32_t shake_kind = CAMERA_SHAKE_NONE;
    float shake_time = 0.0f;
};

// "actor_front_camera": the target definition's front camera placement.
class actor_front_camera_u : public actor_camera_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit actor_front_camera_u(unit_system_t* system) : actor_camera_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void update(float dt) override;
};

// "actor_driver_camera": look -1..1 turns the view right or left (positive looks left).
class actor_driver_camera_u : public actor_camera_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit actor_driver_camera_u(unit_system_t* system) : actor_camera_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    void update(float dt) override;
    // The target's pose, and the two look rotations from the angles.
    void activate() override;

    vec3_t driver_pos = {0.0f, 0.0f, 0.0f};
    float look = 0.0f;
    float left_angle = 0.0f;  // degrees
    float right_angle = 0.0f; // degrees
    quat_t left_look = {1.0f, 0.0f, 0.0f, 0.0f};
    quat_t right_look = {1.0f, 0.0f, 0.0f, 0.0f};
};

// "mirror_camera": looks along view_direction from offset (both in vehicle space), level.
class mirror_camera_u : public actor_camera_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit mirror_camera_u(unit_system_t* system);
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void update(float dt) override;

    vec3_t offset = {0.0f, 0.0f, 0.0f};
    vec3_t view_direction = {0.0f, -0.25f, 1.0f};
};

// What the door camera needs of the missions: the stop camera of the mission controller's
// current stop, false when that stop has none. The missions register it; without it the door
// camera has no placement.
using camera_stop_source_t = bool (*)(unit_base_t* mission, placement_t& out);
// Null unregisters.
void camera_set_stop_source(camera_stop_source_t source);

// "door_camera".
class door_camera_u : public base_camera_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit door_camera_u(unit_system_t* system) : base_camera_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    void update(float dt) override { follow_stop(); }
    // Takes the stop camera's placement; false, the placement kept, when there is none (no
    // mission, no stop source, a stop without a camera).
    bool follow_stop();

    link_ptr_t<unit_base_t> mission;
};

// "debug_camera": placed from fly_position and fly_angles; every update prints the placement
// to the console.
class debug_camera_u : public base_camera_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit debug_camera_u(unit_system_t* system) : base_camera_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void update(float dt) override;
    void activate() override { update(0.0f); }

    vec3_t fly_position = {0.0f, 0.0f, 0.0f};
    vec3_t fly_angles = {0.0f, 0.0f, 0.0f};
};

// Registers the camera classes of this file.
void camera_register_types(unit_bank_t* bank);

} // namespace kelvo
