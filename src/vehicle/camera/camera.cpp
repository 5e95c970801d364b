/*
 * Turns a vehicle's pose, a mission's stop placement or a pair of fly vectors into the position
 * and orientation that a camera exposes. The vehicle cameras look up their target each time they
 * run and keep their old placement when there is none. The behind camera carries state between
 * frames (rig heading, blend, running shake): post_load builds its two end placements before
 * update can use them, and activate lines the rig up with the vehicle. The driver camera likewise
 * needs activate to build its look rotations. Door cameras share one stop source, held as a
 * function pointer.
 */
#include "vehicle/camera/camera.h"

#include "kernel/math/matrix.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "units/unit_system.h"
#include "vehicle/camera/edit_camera.h"
#include "vehicle/camera/menu_camera.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_local.h"

#include <cmath>

namespace kelvo {
namespace {

constexpr float PI = 3.14159265f;
constexpr float RADIANS_PER_DEGREE = PI / 180.0f;

const unit_ptr_domain_t vehicle_link = {&vehicle_u::descriptor, false};

// Shared by all door cameras and null until camera_set_stop_source is called; follow_stop then
// returns false.
camera_stop_source_t stop_source = nullptr;

// The rotation that looks along direction, without roll.
quat_t look_along(const vec3_t& direction) {
    return quat_from_euler_deg(vec3_to_euler_deg(direction));
}

// The heading (pitch and roll 0) of the vehicle's forward axis laid flat.
vec3_t flat_heading(const quat_t& rotation) {
    // Forward is -z. Dropping y before the angles are taken keeps a climbing vehicle's pitch out
    // of the result, so a rig built from it stays level.
    vec3_t forward = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, rotation);
    forward.y = 0.0f;
    return vec3_to_euler_deg(forward);
}

// Normalises v unless it is (nearly) zero.
void normalise_direction(vec3_t& v) {
    vec3_normalize_safe(v);
}

} // namespace

// Each kind is a sine wave scaled by an envelope and depends on tau alone, so the result is the
// same at any frame rate. The outputs are written only when the function returns true; a caller
// must not read them after false.
bool camera_shake_at(int32_t kind, float tau, vec3_t& move, vec3_t& axis, float& angle) {
    float s = 0.0f;
    switch (kind) {
    case CAMERA_SHAKE_CONTACT:
        if (tau >= 0.5f)
            return false;
        // One half sine over 0.5 s: at tau 0.25 s is 1, which lifts the camera by 0.08 and rolls
        // it by 0.8 degrees, and both are back at 0 when the shake ends.
        s = std::sin(PI * std::fmin(2.0f * tau, 1.0f));
        move = {0.0f, 0.08f * s, 0.0f};
        axis = {0.0f, 0.0f, 1.0f};
        angle = 0.013962635f * s;
        return true;
    case CAMERA_SHAKE_BRAKING: {
        if (tau >= 0.4f)
            return false;
        // Full strength for the first 0.06 s, then a linear fade that reaches 0 at 0.4 s. At tau
        // 0.2 the sine is 1 and a is 1 - 0.14 / 0.34 = 0.59, so the camera dips by 0.059 and moves
        // 0.118 forward (-z).
        const float a = tau < 0.06f ? 1.0f : 1.0f - (tau - 0.06f) / 0.34f;
        s = std::sin(PI * std::fmin(tau / 0.4f, 1.0f)) * a;
        move = {0.0f, -0.1f * s, -0.2f * s};
        axis = {1.0f, 0.0f, 0.0f};
        angle = 0.034906585f * s;
        return true;
    }
    case CAMERA_SHAKE_CRASH: {
        if (tau >= 1.0f)
            return false;
        // Rises over 0.1 s and fades to 0 at 1 s, so the shake neither starts nor stops with a
        // jump. The sine below runs through 10 pi in that second, five full swings from side to
        // side.
        const float a = tau < 0.1f ? tau / 0.1f : 1.0f - (tau - 0.1f) / 0.9f;
        s = std::sin(31.415927f * std::fmin(tau, 1.0f)) * a;
        move = {0.03f * s, 0.0f, 0.0f};
        axis = {0.0f, 0.0f, 1.0f};
        angle = 0.012217305f * s;
        return true;
    }
    default:
        return false;
    }
}

float camera_follow_heading(float heading, float target, float dt) {
    const float a = std::fmod(target, 360.0f);
    const float b = std::fmod(heading, 360.0f);
    // The signed shortest turn, in [-180, 180): a and b lie within (-360, 360), so e starts
    // above -1080 and the loop ends within five turns.
    float e = a - (b + 360.0f);
    for (int turns = 0; e < -180.0f && turns < 6; ++turns)
        e += 360.0f;
    if (std::fabs(e) > 0.1f)
        heading += e * std::fmax(0.05f * std::fabs(e), 1.0f) * dt * 0.6f;
    // Adding 360 first keeps a heading that has just dropped below 0 positive, since fmod takes
    // the sign of its first argument: -2 becomes 358.
    return std::fmod(heading + 360.0f, 360.0f);
}

void camera_set_stop_source(camera_stop_source_t source) {
    stop_source = source;
}

// base_camera_u.
const unit_attribute_t base_camera_u::attributes[] = {
    VEHICLE_ATTR(base_camera_u, position, UAT_FLOAT3, nullptr, "position"),
    VEHICLE_ATTR(base_camera_u, orientation, UAT_QUATERNION, nullptr, "orientation"),
    VEHICLE_ATTR_END(base_camera_u),
};
const unit_descriptor_t base_camera_u::descriptor =
    unit_describe("base_camera", "base_camera_u", &unit_create<base_camera_u>, &unit_t::descriptor,
                  base_camera_u::attributes);

// Each class releases the attributes of its own table and then calls its parent, so the chain runs
// from the most derived class down to unit_t.
void base_camera_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

// actor_camera_u.
const unit_attribute_t actor_camera_u::attributes[] = {
    VEHICLE_ATTR(actor_camera_u, target, UAT_LINK_PTR, &vehicle_link, "target"),
    VEHICLE_ATTR_END(actor_camera_u),
};
const unit_descriptor_t actor_camera_u::descriptor =
    unit_describe("actor_camera", "actor_camera_u", &unit_create<actor_camera_u>,
                  &base_camera_u::descriptor, actor_camera_u::attributes);

void actor_camera_u::destroy() {
    destroy_attributes(&descriptor);
    base_camera_u::destroy();
}

// Looked up anew on each call and null when the target is not a usable vehicle, so callers test
// the result every frame instead of keeping it.
vehicle_u* actor_camera_u::vehicle() const {
    return vehicle_unit_as<vehicle_u>(target);
}

// actor_behind_camera_u.
const unit_attribute_t actor_behind_camera_u::attributes[] = {
    VEHICLE_ATTR(actor_behind_camera_u, position_far, UAT_FLOAT3, nullptr, "position_far"),
    VEHICLE_ATTR(actor_behind_camera_u, direction_far, UAT_FLOAT3, nullptr, "direction_far"),
    VEHICLE_ATTR(actor_behind_camera_u, position_close, UAT_FLOAT3, nullptr, "position_close"),
    VEHICLE_ATTR(actor_behind_camera_u, direction_close, UAT_FLOAT3, nullptr, "direction_close"),
    VEHICLE_ATTR(actor_behind_camera_u, interpolation_speed, UAT_FLOAT, nullptr,
                 "interpolation_speed"),
    VEHICLE_ATTR(actor_behind_camera_u, speed_range, UAT_FLOAT, nullptr, "speed_range"),
    VEHICLE_ATTR_END(actor_behind_camera_u),
};
const unit_descriptor_t actor_behind_camera_u::descriptor = unit_describe(
    "actor_behind_camera", "actor_behind_camera_u", &unit_create<actor_behind_camera_u>,
    &actor_camera_u::descriptor, actor_behind_camera_u::attributes);

void actor_behind_camera_u::destroy() {
    destroy_attributes(&descriptor);
    actor_camera_u::destroy();
}

bool actor_behind_camera_u::post_load() {
    // The directions have to be unit length before look_along turns them into rotations. update
    // reads just the two placements built here, so a later change to position_far or direction_far
    // has no effect until they are built again.
    normalise_direction(direction_far);
    normalise_direction(direction_close);
    far_placement = {position_far, look_along(direction_far)};
    close_placement = {position_close, look_along(direction_close)};
    return actor_camera_u::post_load();
}

void actor_behind_camera_u::update(float dt) {
    vehicle_u* v = vehicle();
    if (!v)
        return;
    const placement_t pose = v->get_pose();
    // Only the heading follows the vehicle; pitch and roll keep the zeros that activate or the
    // initialiser gave them, which is what keeps the rig level.
    rig_angles.x = camera_follow_heading(rig_angles.x, flat_heading(pose.orientation).x, dt);
    const quat_t q = quat_from_euler_deg(rig_angles);

    // The factor 3.6 turns metres per second into km/h: speed 10 with a range of 72 gives 0.5. A
    // range of 0 selects the far placement instead of dividing by zero, and the clamp below holds
    // a negative speed at the close one.
    float t = speed_range != 0.0f ? v->speed * 3.6f / speed_range : 1.0f;
    t = std::fmin(std::fmax(t, 0.0f), 1.0f);
    // The blend moves towards t by at most this step and stops exactly on it, so a sudden change
    // of speed slides the camera instead of making it jump.
    const float step = interpolation_speed * dt;
    blend = blend < t ? std::fmin(blend + step, t) : std::fmax(blend - step, t);

    // Smoothstep eases the position at both ends: blend 0.25 gives 0.1875 - 0.03125 = 0.156. The
    // rotation below uses the plain blend, so the two do not run in step between the ends.
    const float s = 3.0f * blend * blend - 2.0f * blend * blend * blend;
    const vec3_t local = far_placement.position * s + close_placement.position * (1.0f - s);
    const quat_t turn = quat_slerp(far_placement.orientation, close_placement.orientation, blend);

    // The height of the rear axle's middle under the vehicle's pitch and roll.
    float h = 0.0f;
    auto* data = vehicle_unit_as<base_vehicle_data_u>(v->vehicle_data);
    const uint32_t n = data ? data->rwheel_positions.count() : 0;
    // The last two wheel positions are taken as the rear axle. The test also keeps n - 2 from
    // wrapping around, as n is unsigned; with fewer wheels h stays 0.
    if (n >= 2) {
        vec3_t middle = (data->rwheel_positions[n - 2] + data->rwheel_positions[n - 1]) * 0.5f;
        // Without its own height the axle's middle contributes just what pitch and roll add. With
        // the middle 5 behind the origin and the nose 0.1 rad up, h is about -0.5 and the camera
        // sinks with the tail.
        middle.y = 0.0f;
        h = quat_rotate_vec3(middle, pose.orientation).y;
    }
    // q turns about the vertical axis alone, so h passes through the rotation unchanged and
    // remains a world height.
    position = pose.position + quat_rotate_vec3({local.x, local.y + h, local.z}, q);
    orientation = q;
    quat_mul_assign(orientation, turn);
    // The shake comes last because it alters the finished placement. Position and orientation are
    // computed afresh above in each update, so its offsets do not add up from frame to frame.
    step_shake(dt);
}

void actor_behind_camera_u::activate() {
    vehicle_u* v = vehicle();
    if (!v)
        return;
    const placement_t pose = v->get_pose();
    // Taking the heading at once avoids a long swing from wherever the rig last pointed. The
    // camera sits at the vehicle's origin until the next update moves it out to the rig.
    rig_angles = flat_heading(pose.orientation);
    position = pose.position;
    orientation = pose.orientation;
}

void actor_behind_camera_u::shake(int32_t kind) {
    // As the idle kind is 0, this also drops CAMERA_SHAKE_NONE and negative kinds. A stronger kind
    // takes over at once and starts from time 0.
    if (kind <= shake_kind)
        return;
    shake_kind = kind;
    shake_time = 0.0f;
}

void actor_behind_camera_u::step_shake(float dt) {
    if (shake_kind == CAMERA_SHAKE_NONE)
        return;
    // Time advances before the sample is taken, so the first frame shows the shake at dt and not
    // at 0, where all three kinds are still at rest.
    shake_time += dt;
    vec3_t move, axis;
    float angle = 0.0f;
    if (!camera_shake_at(shake_kind, shake_time, move, axis, angle)) {
        // Only the three kinds end; any other value stays and does nothing.
        if (shake_kind >= CAMERA_SHAKE_CONTACT && shake_kind <= CAMERA_SHAKE_CRASH)
            shake_kind = CAMERA_SHAKE_NONE;
        return;
    }
    placement_t p = placement();
    // The move runs along the camera's axes before the shake's turn is applied, so the turn does
    // not bend its direction.
    placement_move_local(p, move);
    position = p.position;
    quat_mul_assign(orientation, quat_from_axis_angle(angle, axis));
}

// actor_front_camera_u.
const unit_attribute_t actor_front_camera_u::attributes[] = {
    VEHICLE_ATTR_END(actor_front_camera_u),
};
const unit_descriptor_t actor_front_camera_u::descriptor =
    unit_describe("actor_front_camera", "actor_front_camera_u", &unit_create<actor_front_camera_u>,
                  &actor_camera_u::descriptor, actor_front_camera_u::attributes);

void actor_front_camera_u::update(float dt) {
    vehicle_u* v = vehicle();
    driveable_vehicle_data_u* data = v ? v->driveable_data() : nullptr;
    if (!data)
        return;
    // The front placement is in vehicle space and is carried by the full pose, so this view
    // pitches and rolls with the vehicle.
    const placement_t pose = v->get_pose();
    const placement_t& c = data->camera_front_placement;
    position = pose.position + quat_rotate_vec3(c.position, pose.orientation);
    orientation = pose.orientation;
    quat_mul_assign(orientation, c.orientation);
}

// actor_driver_camera_u.
const unit_attribute_t actor_driver_camera_u::attributes[] = {
    VEHICLE_ATTR(actor_driver_camera_u, driver_pos, UAT_FLOAT3, nullptr, "driver_pos"),
    VEHICLE_ATTR(actor_driver_camera_u, left_angle, UAT_FLOAT, nullptr, "left_angle"),
    VEHICLE_ATTR(actor_driver_camera_u, right_angle, UAT_FLOAT, nullptr, "right_angle"),
    VEHICLE_ATTR_END(actor_driver_camera_u),
};
const unit_descriptor_t actor_driver_camera_u::descriptor = unit_describe(
    "actor_driver_camera", "actor_driver_camera_u", &unit_create<actor_driver_camera_u>,
    &actor_camera_u::descriptor, actor_driver_camera_u::attributes);

void actor_driver_camera_u::destroy() {
    destroy_attributes(&descriptor);
    actor_camera_u::destroy();
}

void actor_driver_camera_u::activate() {
    vehicle_u* v = vehicle();
    if (!v)
        return;
    const placement_t pose = v->get_pose();
    position = pose.position;
    orientation = pose.orientation;
    // The two rotations are built here and not in update, so a changed angle takes effect at the
    // next activate. The right angle is negated, which lets both be given as positive degrees.
    left_look = quat_from_axis_angle(left_angle * RADIANS_PER_DEGREE, {0.0f, 1.0f, 0.0f});
    right_look = quat_from_axis_angle(-right_angle * RADIANS_PER_DEGREE, {0.0f, 1.0f, 0.0f});
}

void actor_driver_camera_u::update(float dt) {
    vehicle_u* v = vehicle();
    if (!v)
        return;
    const placement_t pose = v->get_pose();
    // The sign of look picks the side and its size the amount. The result is multiplied after the
    // pose, so the head turns about the vehicle's own up axis even on a slope.
    const quat_t k = look >= 0.0f ? quat_slerp(left_look, quat_identity(), look)
                                  : quat_slerp(right_look, quat_identity(), -look);
    position = pose.position + quat_rotate_vec3(driver_pos, pose.orientation);
    orientation = pose.orientation;
    quat_mul_assign(orientation, k);
}

// mirror_camera_u.
const unit_attribute_t mirror_camera_u::attributes[] = {
    VEHICLE_ATTR_END(mirror_camera_u),
};
const unit_descriptor_t mirror_camera_u::descriptor =
    unit_describe("mirror_camera", "mirror_camera_u", &unit_create<mirror_camera_u>,
                  &actor_camera_u::descriptor, mirror_camera_u::attributes);

mirror_camera_u::mirror_camera_u(unit_system_t* system) : actor_camera_u(system) {
    // The default direction has length 1.03, so it is scaled to 1 here. It points to the rear (+z)
    // and about 14 degrees down.
    vec3_normalize(view_direction);
}

void mirror_camera_u::update(float dt) {
    vehicle_u* v = vehicle();
    if (!v)
        return;
    const placement_t pose = v->get_pose();
    // Going through a direction drops the vehicle's roll: leaning changes where the mirror looks
    // but does not tilt its horizon.
    orientation = look_along(quat_rotate_vec3(view_direction, pose.orientation));
    position = pose.position + quat_rotate_vec3(offset, pose.orientation);
}

// door_camera_u.
const unit_attribute_t door_camera_u::attributes[] = {
    VEHICLE_ATTR_END(door_camera_u),
};
const unit_descriptor_t door_camera_u::descriptor =
    unit_describe("door_camera", "door_camera_u", &unit_create<door_camera_u>,
                  &base_camera_u::descriptor, door_camera_u::attributes);

void door_camera_u::destroy() {
    // The mission link is not in the attribute table, so it has to be released by hand.
    mission.reset();
    base_camera_u::destroy();
}

bool door_camera_u::follow_stop() {
    unit_base_t* held = mission.get();
    placement_t stop;
    // The source is called only with a live mission, and the placement is copied only after it
    // succeeds, so a failed call leaves the camera where it was.
    if (!held || !stop_source || !stop_source(held, stop))
        return false;
    position = stop.position;
    orientation = stop.orientation;
    return true;
}

// debug_camera_u.
const unit_attribute_t debug_camera_u::attributes[] = {
    VEHICLE_ATTR_END(debug_camera_u),
};
const unit_descriptor_t debug_camera_u::descriptor =
    unit_describe("debug_camera", "debug_camera_u", &unit_create<debug_camera_u>,
                  &base_camera_u::descriptor, debug_camera_u::attributes);

void debug_camera_u::update(float dt) {
    position = fly_position;
    orientation = quat_from_euler_deg(fly_angles);
    msg_console("[cam] pos: (% 5.1f, % 5.1f, % 5.1f), rot: (% .4f; % .4f, % .4f, % .4f)",
                position.x, position.y, position.z, orientation.w, orientation.x, orientation.y,
                orientation.z);
}

// Also covers the menu and editor cameras, whose descriptors are defined elsewhere. A new camera
// class has to be added to this list to become known to the bank.
void camera_register_types(unit_bank_t* bank) {
    for (const unit_descriptor_t* d :
         {&base_camera_u::descriptor, &actor_camera_u::descriptor,
          &actor_behind_camera_u::descriptor, &actor_front_camera_u::descriptor,
          &actor_driver_camera_u::descriptor, &mirror_camera_u::descriptor,
          &door_camera_u::descriptor, &debug_camera_u::descriptor, &menu_camera_u::descriptor,
          &edit_camera_u::descriptor, &free_camera_u::descriptor, &top_camera_u::descriptor})
        bank->register_type(d);
}

} // namespace kelvo
