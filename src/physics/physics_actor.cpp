/*
 * Gives actors without a body their fixed answers and keeps three poses per actor: the step pose
 * from the newest step, the previous pose from the one before, and the pose blended from both.
 * Placing an actor writes all three and then moves its shapes in the scene. For a dynamic actor
 * post_step must run before interpolate and swept_test, since both read the pair of poses that it
 * shifts.
 */
#include "physics/physics.h"

#include "kernel/math/maths.h"
#include "physics/physics_frames.h"

#include <cmath>

namespace kelvo {
physics_actor_t::~physics_actor_t() {
    if (scene)
        scene->remove_actor(this);
}

bool physics_actor_t::is_static() {
    return true;
}

void* physics_actor_t::get_backend_body() {
    return nullptr;
}

void physics_actor_t::post_step() {}

void physics_actor_t::interpolate(float) {}

void physics_actor_t::swept_test() {}

bool physics_actor_t::is_sleeping() {
    return true;
}

bool physics_actor_t::get_gravity_mode() {
    return false;
}

float physics_actor_t::get_mass() {
    return 0.0f;
}

void physics_actor_t::attach(physics_scene_t* owner) {
    scene = owner;
}

void physics_actor_t::set_listener(physics_actor_listener_t* actor_listener) {
    listener = actor_listener;
}

void physics_actor_t::apply_damping() {}

bool physics_actor_t::copy_position(const vec3_t& position) {
    if (!physics_check_vector(position, "actor position"))
        return false;
    // Equal poses leave interpolate and swept_test no motion, so a placed actor neither glides
    // from its old spot nor sweeps the path between.
    pose.position = step_pose.position = previous_pose.position = position;
    return true;
}

bool physics_actor_t::copy_rotation(const quat_t& rotation) {
    if (!physics_check_rotation(rotation, "actor rotation"))
        return false;
    // A rotation of w = 2 with x, y and z at 0 is stored as w = 1. The check above has ruled out
    // lengths that cannot be divided by.
    quat_t q = rotation;
    quat_normalize(q);
    pose.orientation = step_pose.orientation = previous_pose.orientation = q;
    return true;
}

bool physics_actor_t::copy_pose(const placement_t& new_pose) {
    // Both parts are checked before either is written, so a good position with a zero quaternion
    // changes nothing.
    if (!physics_check_pose(new_pose, "actor pose"))
        return false;
    copy_position(new_pose.position);
    copy_rotation(new_pose.orientation);
    return true;
}

// A static actor carries its shapes: their geometry sits at the actor's pose.
void physics_actor_t::set_position(const vec3_t& position) {
    if (!copy_position(position) || !scene)
        return;
    for (auto* l = scene->shapes.first(); l != scene->shapes.end(); l = l->next) {
        physics_shape_t* shape = scene->shapes.value(l);
        if (shape->actor == this)
            shape->set_position(position);
    }
}

void physics_actor_t::set_rotation(const quat_t& rotation) {
    if (!copy_rotation(rotation) || !scene)
        return;
    for (auto* l = scene->shapes.first(); l != scene->shapes.end(); l = l->next) {
        physics_shape_t* shape = scene->shapes.value(l);
        if (shape->actor == this) {
            shape->world_pose.orientation = pose.orientation;
            // Shapes get the stored unit quaternion, not the argument, which may have another
            // length.
            shape->set_rotation(pose.orientation);
        }
    }
}

void physics_actor_t::set_pose(const placement_t& new_pose) {
    if (!physics_check_pose(new_pose, "actor pose"))
        return;
    set_position(new_pose.position);
    set_rotation(new_pose.orientation);
}

const placement_t& physics_actor_t::get_pose() {
    return pose;
}

quat_t physics_actor_t::get_rotation() {
    return pose.orientation;
}

const placement_t& physics_actor_t::get_step_pose() {
    return step_pose;
}

quat_t physics_actor_t::get_step_rotation() {
    return step_pose.orientation;
}

vec3_t physics_actor_t::get_linear_velocity() {
    return {0.0f, 0.0f, 0.0f};
}

vec3_t physics_actor_t::get_angular_velocity() {
    return {0.0f, 0.0f, 0.0f};
}

bool physics_actor_dynamic_t::is_static() {
    return false;
}

// The body sits at the centre of mass; the step pose is the actor origin.
void physics_actor_dynamic_t::post_step() {
    previous_pose = step_pose;
    vec3_t p;
    quat_t q;
    get_body_pose(p, q);
    // Beyond the limit, up or down, the body goes back to its last centre of mass. With the origin
    // at height 5, no rotation and an offset of 1 upwards that is 6, and the subtraction below
    // returns 5.
    if (std::fabs(p.y) >= PHYSICS_FALL_LIMIT) {
        p = previous_pose.position + quat_rotate_vec3(mass_offset, previous_pose.orientation);
        put_body_position(p);
    }
    step_pose.orientation = q;
    step_pose.position = p - quat_rotate_vec3(mass_offset, q);
}

void physics_actor_dynamic_t::interpolate(float alpha) {
    pose.position = vec3_lerp(step_pose.position, previous_pose.position, alpha);
    pose.orientation = quat_slerp(step_pose.orientation, previous_pose.orientation, alpha);
}

// Keeps a fast actor from passing through thin geometry: a ray along the last step's motion
// that meets another actor's or the world's shape puts the actor back and throws it back.
// The poses are physics units; the ray and the velocity go through the world-unit operations,
// so they are converted explicitly.
void physics_actor_dynamic_t::swept_test() {
    const vec3_t motion = step_pose.position - previous_pose.position;
    const float distance = vec3_length(motion);
    if (distance <= 0.0f)
        return;
    array_dyn_t<physics_ray_collision_t> hits;
    ray_all_world(scene, swept_group, physics_position_to_world(scene, previous_pose.position),
                  motion, distance * scene->scale, hits);
    for (const physics_ray_collision_t& hit : hits) {
        // The actor's own shapes lie along the ray too, so their hits are passed over. A shape
        // with no actor still counts as an obstacle.
        if (hit.shape->actor == this)
            continue;
        // This is a copy because placing an actor overwrites previous_pose.
        const placement_t back = previous_pose;
        set_pose_world(this, physics_pose_to_world(back, scene));
        // A step of 0.3 along x at scale 1 gives a velocity of -3 along x. The motion was taken
        // before the poses changed, so it still holds.
        set_linear_velocity_world(this, motion * (-10.0f * scene->scale));
        return;
    }
}

} // namespace kelvo
