// World-unit operations on physics objects. Each converts its inputs into the scene's frame,
// calls one operation of physics.h and converts the result back:
//
//   world to physics: position (p - origin) x inv_scale; length, velocity, force v x inv_scale
//   physics to world: position origin + p x scale;       length, velocity, force v x scale
//
// Rotations are the same in both frames. Nothing here checks its arguments: a null actor,
// shape or scene is a caller error. The world poses returned by reference live in the actor's
// caches and stay valid until the next call of the same operation on the same actor.
#pragma once

#include "physics/physics.h"

namespace kelvo {

vec3_t physics_position_from_world(const physics_scene_t* scene, const vec3_t& position);
vec3_t physics_position_to_world(const physics_scene_t* scene, const vec3_t& position);
placement_t physics_pose_from_world(const placement_t& pose, const physics_scene_t* scene);
placement_t physics_pose_to_world(const placement_t& pose, const physics_scene_t* scene);

void set_position_world(physics_actor_t* actor, const vec3_t& position);
void set_pose_world(physics_actor_t* actor, const placement_t& pose);
// The interpolated pose, written into `world_pose_cache`.
const placement_t& get_pose_world(physics_actor_t* actor);
// The step pose, written into `world_step_pose_cache`.
const placement_t& get_step_pose_world(physics_actor_t* actor);
// These wake a sleeping actor first.
void add_rel_force_world(physics_actor_dynamic_t* actor, const vec3_t& force);
void add_force_world(physics_actor_dynamic_t* actor, const vec3_t& force);
void set_linear_velocity_world(physics_actor_dynamic_t* actor, const vec3_t& velocity);
void set_force_world(physics_actor_dynamic_t* actor, const vec3_t& force);

// The sizes are world units; a null pose is the identity.
bool make_sphere_world(const placement_t* pose, physics_shape_t* shape, physics_actor_t* actor,
                       float radius);
bool make_box_world(const placement_t* pose, physics_shape_t* shape, const vec3_t& sizes,
                    physics_actor_t* actor);
bool make_capsule_world(const placement_t* pose, physics_shape_t* shape, physics_actor_t* actor,
                        float length, float radius);

// Converts the anchor as a position and scales both axes by inv_scale.
bool init_hinge2_world(physics_joint_t* joint, physics_actor_t* actor1, physics_actor_t* actor2,
                       const vec3_t& anchor, const vec3_t& axis1, const vec3_t& axis2);

// Ray queries in world units; group becomes the scene's `query_group`. The record is converted
// also when nothing was hit (its position is then the origin): test the result or `shape`.
bool ray_closest_world(physics_scene_t* scene, int32_t group, const vec3_t& origin,
                       const vec3_t& direction, float length, physics_ray_collision_t& out);
// out is handed in empty; answers the number of hits, nearest first.
uint32_t ray_all_world(physics_scene_t* scene, int32_t group, const vec3_t& origin,
                       const vec3_t& direction, float length,
                       array_t<physics_ray_collision_t>& out);

// The linear velocity (physics units) in the actor's own axes.
vec3_t get_local_linear_velocity(physics_actor_t* actor);

// The total mass spread as a solid of a shape kind: PHYSICS_SHAPE_SPHERE (radius sizes.x),
// PHYSICS_SHAPE_BOX (sizes), PHYSICS_SHAPE_CAPSULE along z (radius sizes.x, length sizes.y);
// other kinds do nothing. Sizes in world units.
void set_mass_from_shape(physics_actor_dynamic_t* actor, const vec3_t& sizes, float mass,
                         int32_t type);

// Four increasing corners a, b, c, d.
struct trapezoid_t {
    float a, b, c, d;
};
// 0 outside [a, d], 1 on [b, c], linear on the two slopes.
float trapezoid_weight(const trapezoid_t& t, float x);

} // namespace kelvo
