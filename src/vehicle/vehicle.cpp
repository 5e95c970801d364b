/*
 * Keeps a vehicle's definition, physics bodies and per-step driving state together from loading to
 * release. `load` clones the definition, builds the visual model from it and resets the wheels;
 * `post_load` runs that same path for a saved vehicle and then restores its pose. From then on the
 * chassis's step listener calls `update`, which turns velocity, surface and controls into forces
 * and afterwards derives spin, acceleration and blinker times. Velocities pass through the scene's
 * scale before they are used as metres per second. The pose comes from the chassis when there is
 * one, otherwise from the stored placement.
 */
#include "vehicle/vehicle.h"

#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "physics/physics_frames.h"
#include "units/unit_system.h"
#include "vehicle/vehicle_local.h"
#include "world/base_ctrl.h"

#include <cmath>

namespace kelvo {
namespace {

const unit_ptr_domain_t definition_owner = {&base_vehicle_data_u::descriptor, false};
const unit_ptr_domain_t any_owner = {nullptr, false};

vehicle_parts_t default_parts;
vehicle_parts_t* current_parts = &default_parts;

constexpr float DEGREES_PER_RADIAN = 57.29577791868205f;
// cos 70 degrees.
constexpr float UPRIGHT_MIN_COS = 0.34202014f;

vec3_t to_world(const physics_scene_t* scene, const vec3_t& v) {
    return v * scene->scale;
}

// (lateral, rear lateral) grip of a surface group.
void surface_grip(int32_t group, float& lateral, float& rear) {
    switch (group) {
    case 10:
        lateral = 0.8f, rear = 0.7f;
        break;
    case 11:
    case 13:
    case 14:
        lateral = 0.8f, rear = 0.8f;
        break;
    case 12:
        lateral = 0.8f, rear = 0.6f;
        break;
    default:
        lateral = 1.0f, rear = 1.0f;
        break;
    }
}

} // namespace

// Only the pointer is kept, so the registered object must stay alive until another, or null,
// replaces it. `vehicle_get_parts` never returns null.
void vehicle_set_parts(vehicle_parts_t* parts) {
    current_parts = parts ? parts : &default_parts;
}

vehicle_parts_t* vehicle_get_parts() {
    return current_parts;
}

const unit_attribute_t vehicle_u::attributes[] = {
    VEHICLE_ATTR(vehicle_u, vehicle_data, UAT_OWNER_PTR, &definition_owner, "vehicle_data"),
    VEHICLE_ATTR(vehicle_u, model_instance, UAT_OWNER_PTR, &any_owner, "model_instance"),
    VEHICLE_ATTR(vehicle_u, fwheel_model_instance, UAT_OWNER_PTR_ARRAY, &any_owner,
                 "fwheel_model_instance"),
    VEHICLE_ATTR(vehicle_u, rwheel_model_instance, UAT_OWNER_PTR_ARRAY, &any_owner,
                 "rwheel_model_instance"),
    VEHICLE_ATTR(vehicle_u, vehicle_placement, UAT_PLACEMENT, nullptr, "vehicle_placement"),
    VEHICLE_ATTR(vehicle_u, damage, UAT_FLOAT, nullptr, "damage"),
    VEHICLE_ATTR(vehicle_u, use_truck_light, UAT_BOOL, nullptr, "use_truck_light"),
    VEHICLE_ATTR_END(vehicle_u),
};
const unit_descriptor_t vehicle_u::descriptor = unit_describe(
    "vehicle", "vehicle_u", &unit_create<vehicle_u>, &unit_t::descriptor, vehicle_u::attributes);

vehicle_u::vehicle_u(unit_system_t* system) : unit_t(system) {
    step_listener.owner = this;
}

// May follow `destroy`: `release_physics` leaves empty pointers and an empty shape list, so a
// second run deletes nothing.
vehicle_u::~vehicle_u() {
    release_physics();
}

// The number plate goes first, because giving the material its own texture back needs the body
// instance that is released further down.
void vehicle_u::destroy() {
    reset_number_plate();
    ground_item.reset();
    vehicle_data.reset();
    release_physics();
    paint.reset();
    scene_light.reset();
    fwheel_model_instance.clear();
    rwheel_model_instance.clear();
    model_instance.reset();
    shadow_projector.reset();
    low_beam_projector.reset();
    high_beam_projector.reset();
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

// Joints go before the bodies they tie together, and the chassis goes last, after the wheels and
// shapes that depend on it.
void vehicle_u::release_physics() {
    for (auto_ptr_t<physics_joint_t>& joint : wheel_joints)
        joint.reset();
    for (auto_ptr_t<physics_shape_t>& shape : wheel_shapes)
        shape.reset();
    for (auto_ptr_t<physics_actor_dynamic_t>& body : wheel_bodies)
        body.reset();
    for (physics_shape_t* shape : chassis_shapes)
        delete shape;
    chassis_shapes.clear();
    chassis.reset();
}

unit_base_t* vehicle_u::clone() const {
    auto* copy = static_cast<vehicle_u*>(unit_t::clone());
    if (copy)
        clone_visual_packets(copy);
    return copy;
}

// While a chassis exists `vehicle_placement` is not kept current by `update`, so it is refreshed
// just before the attributes are written.
bool vehicle_u::pre_save() {
    vehicle_placement = get_pose();
    return unit_t::pre_save();
}

bool vehicle_u::post_load() {
    auto* definition = vehicle_unit_as<base_vehicle_data_u>(vehicle_data);
    if (!definition)
        return false;
    // The reader runs the after-loading steps in creation order, the owned definition's after
    // this one: it runs here first, so that the clone load makes carries its derived values.
    if (!definition->post_load())
        return false;
    base_ctrl_u* world = base_ctrl_current();
    // `load` replaces `vehicle_data`, so `definition` must not be used after this call. The pose
    // is set afterwards because a four-wheel vehicle has its bodies only once `load` has built
    // them.
    if (!load(world ? world->physics_scene.get() : nullptr, definition))
        return false;
    set_pose(vehicle_placement);
    return unit_t::post_load();
}

// A dead definition or a failed clone returns before anything is changed, so the vehicle keeps
// what it had.
bool vehicle_u::load(physics_scene_t* physics_scene, base_vehicle_data_u* definition) {
    if (!definition || !definition->is_alive())
        return false;
    unit_base_t* copy = definition->clone();
    if (!copy)
        return false;
    // The definition may be the one held: the clone is made before it goes.
    vehicle_data = copy;
    scene = physics_scene;
    load_visual_model();
    for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i) {
        wheel_touched[i] = false;
        wheel_angular_velocity[i] = 0.0f;
        slip_ratio[i] = 0.0f;
        wheel_spin_angle[i] = 0.0f;
        driven[i] = false;
    }
    init_drivetrain();
    return true;
}

driveable_vehicle_data_u* vehicle_u::driveable_data() const {
    return vehicle_unit_as<driveable_vehicle_data_u>(vehicle_data);
}

chasis_data_u* vehicle_u::chasis() const {
    driveable_vehicle_data_u* data = driveable_data();
    return data ? vehicle_unit_as<chasis_data_u>(data->chasis_data) : nullptr;
}

vec3_t vehicle_u::wheel_offset(uint32_t wheel) const {
    const vec3_t none = {0.0f, 0.0f, 0.0f};
    if (wheel < 2) {
        driveable_vehicle_data_u* data = driveable_data();
        return data && wheel < data->fwheel_positions.count() ? data->fwheel_positions[wheel]
                                                              : none;
    }
    auto* data = vehicle_unit_as<base_vehicle_data_u>(vehicle_data);
    if (!data || data->rwheel_positions.count() < 2)
        return none;
    // Picks the last pair: with four rear positions wheels 2 and 3 take entries 2 and 3, with two
    // they take 0 and 1. The check above keeps the unsigned subtraction from wrapping.
    return data->rwheel_positions[data->rwheel_positions.count() - 2 + (wheel - 2)];
}

placement_t vehicle_u::get_pose() {
    if (!chassis)
        return vehicle_placement;
    return get_pose_world(chassis.get());
}

vec3_t vehicle_u::get_front_point() {
    const placement_t pose = get_pose();
    return pose.position + quat_rotate_vec3({0.0f, 0.0f, chassis_box.min.z}, pose.orientation);
}

vec3_t vehicle_u::get_rear_point() {
    const placement_t pose = get_pose();
    return pose.position + quat_rotate_vec3({0.0f, 0.0f, chassis_box.max.z}, pose.orientation);
}

// The y of the turned up axis is the cosine of the tilt: 60 degrees gives 0.5 and passes, 80
// degrees gives about 0.17 and fails.
bool vehicle_u::is_upright() {
    const vec3_t up = quat_rotate_vec3({0.0f, 1.0f, 0.0f}, get_pose().orientation);
    return up.y >= UPRIGHT_MIN_COS;
}

void vehicle_u::place_on_ground() {
    const placement_t pose = get_pose();
    // Items are activated within 1 m sideways and 20 m up and down, before the ray is cast, so
    // that it can meet the ground they bring.
    const vec3_t reach = {1.0f, VEHICLE_GROUND_RAY, 1.0f};
    if (base_ctrl_u* world = base_ctrl_current())
        world->activate_items_near(pose.position, -reach, reach);
    if (!scene)
        return;
    physics_ray_collision_t hit;
    if (!ray_closest_world(scene, 0, pose.position, {0.0f, -1.0f, 0.0f}, VEHICLE_GROUND_RAY, hit))
        return;
    set_position(hit.position);
    hold_still();
}

void vehicle_u::place_ahead_of(const placement_t& placement, float distance) {
    // Forward is -z and the box's front is its minimum z. With distance 10 and a front at -6 the
    // origin goes to z -4, which puts the front at -10. The chassis box must have been computed
    // before.
    const vec3_t ahead = {0.0f, 0.0f, -distance - chassis_box.min.z};
    set_pose({placement.position + quat_rotate_vec3(ahead, placement.orientation),
              placement.orientation});
}

void vehicle_u::hold_still() {
    const vec3_t zero = {0.0f, 0.0f, 0.0f};
    if (chassis) {
        if (chassis->is_sleeping())
            chassis->set_sleeping(false);
        chassis->set_linear_velocity(zero);
        chassis->set_angular_velocity(zero);
    }
    for (auto_ptr_t<physics_actor_dynamic_t>& wheel : wheel_bodies) {
        if (!wheel)
            continue;
        wheel->set_linear_velocity(zero);
        wheel->set_angular_velocity(zero);
    }
    // With the throttle pressed the accumulated forces stay, so the vehicle can still pull away
    // although its velocities were zeroed.
    if (throttle >= 0.1f)
        return;
    if (chassis)
        chassis->set_force(zero);
    for (auto_ptr_t<physics_actor_dynamic_t>& wheel : wheel_bodies)
        if (wheel)
            wheel->set_force(zero);
}

// The chassis is used unchecked, so callers must make sure that there is one.
void vehicle_u::align_wheels() {
    // The wheels never turn physically: each takes the chassis's rotation every step.
    const quat_t rotation = chassis->step_pose.orientation;
    const vec3_t zero = {0.0f, 0.0f, 0.0f};
    for (auto_ptr_t<physics_actor_dynamic_t>& wheel : wheel_bodies) {
        if (!wheel)
            continue;
        wheel->set_rotation(rotation);
        if (wheel->is_sleeping())
            wheel->set_sleeping(false);
        wheel->set_angular_velocity(zero);
    }
}

// The angle falls as the wheel turns: 10 rad/s over 0.01 s takes off about 5.73 degrees. `fmod`
// keeps the sign, so the result lies between -360 and 360, both excluded.
void vehicle_u::advance_spin_angles(float dt) {
    for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i)
        wheel_spin_angle[i] = std::fmod(
            wheel_spin_angle[i] - wheel_angular_velocity[i] * dt * DEGREES_PER_RADIAN, 360.0f);
}

// A sleeping chassis skips the whole step, so the lights and the blinker times stand still too.
void vehicle_u::update() {
    // A chassis exists only on a scene.
    if (!chassis || chassis->is_sleeping())
        return;
    physics_actor_dynamic_t* body = chassis.get();
    const float dt = scene->step_length;
    const vec3_t zero = {0.0f, 0.0f, 0.0f};

    align_wheels();
    surface_grip(ground_group, lateral_grip, rear_lateral_grip);

    chasis_data_u* chassis_data = chasis();
    const float cdrag = chassis_data ? chassis_data->cdrag : 0.0f;
    const float ccr = chassis_data ? chassis_data->ccr : 0.0f;
    const vec3_t v = to_world(scene, body->get_linear_velocity());
    const float speed_sq = vec3_dot(v, v);
    velocity_direction = v;
    // A slower vehicle keeps its raw, near-zero velocity as its direction.
    if (speed_sq > 0.00001f)
        velocity_direction = v * (1.0f / std::sqrt(speed_sq));
    // Drag grows with the square of the speed: at 10 m/s and a `cdrag` of 2 it is 200 against the
    // motion. A definition without chassis data gives neither drag nor rolling resistance.
    add_force_world(body, -velocity_direction * speed_sq * cdrag);
    const float new_speed = std::sqrt(speed_sq);
    // Must come before `speed` is overwritten, since it compares with the previous step's value.
    acceleration = (new_speed - speed) / dt;
    speed = new_speed;

    add_force_world(body, -velocity_direction * ccr * speed);
    apply_wheel_forces();
    // The contact marks are cleared only after `apply_wheel_forces`, and `contact_count` only
    // after it has been compared, so the next step starts with none.
    for (bool& touched : wheel_touched)
        touched = false;
    all_wheels_touched = contact_count == 4;
    contact_count = 0;
    // Braking hard below 1 m/s stops the vehicle outright. The wheels' simulated speeds are zeroed
    // as well, before the spin angles advance, so that they are not drawn turning on a standing
    // vehicle.
    if (brake > 0.5f && speed < 1.0f) {
        body->set_linear_velocity(zero);
        for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i) {
            if (physics_actor_dynamic_t* wheel = wheel_bodies[i].get()) {
                if (wheel->is_sleeping())
                    wheel->set_sleeping(false);
                wheel->set_linear_velocity(zero);
            }
            wheel_angular_velocity[i] = 0.0f;
        }
        speed = 0.0f;
        acceleration = 0.0f;
    }

    advance_spin_angles(dt);

    const vec3_t now = to_world(scene, body->get_linear_velocity());
    const float rate = float(scene->step_rate);
    // Each step keeps seven eighths of the old value and adds one eighth of the new: from 0, a
    // velocity change of 0.1 m/s at 100 steps per second is 10 m/s², of which 1.25 shows.
    smoothed_acceleration =
        (smoothed_acceleration * 7.0f + (now - previous_velocity) * rate) * (1.0f / 8.0f);
    previous_velocity = now;

    // 1 km/h is about 0.28 m/s. A vehicle stopped by the block above also passes, because its
    // `speed` is now 0 and its brake is above 0.5.
    if (speed * 3.6f < 1.0f && brake > 0.1f)
        hold_still();

    update_lights(dt);

    // The times fall first and are then refilled, so a single lit blinker always leaves the full 2
    // seconds. With both lit neither is refilled: hazard lights do not count as signalling a turn.
    left_blinker_hold = std::fmax(left_blinker_hold - dt, 0.0f);
    right_blinker_hold = std::fmax(right_blinker_hold - dt, 0.0f);
    if (!(left_blinker && right_blinker)) {
        if (left_blinker)
            left_blinker_hold = VEHICLE_BLINKER_HOLD;
        if (right_blinker)
            right_blinker_hold = VEHICLE_BLINKER_HOLD;
    }
}

} // namespace kelvo
