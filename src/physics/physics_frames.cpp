/*
 * Converts between world units and a scene's own frame, so that callers can place, push, shape and
 * query physics objects in world coordinates. Positions go through one pair of functions that use
 * the scene's origin and scale; sizes, forces and velocities are only multiplied, since an offset
 * means nothing to them. Results that carry a position are converted back the same way. Moving a
 * scene's origin rewrites the stored positions so that the objects stay where they are in the
 * world.
 */
#include "physics/physics_frames.h"

#include "kernel/math/maths.h"

#include <algorithm>

namespace kelvo {

// With origin x = 100 and scale 2, so inv_scale 0.5, world x = 120 becomes (120 - 100) x 0.5 = 10,
// and physics_position_to_world turns it back into 100 + 10 x 2 = 120.
vec3_t physics_position_from_world(const physics_scene_t* scene, const vec3_t& position) {
    return (position - scene->origin) * scene->inv_scale;
}

vec3_t physics_position_to_world(const physics_scene_t* scene, const vec3_t& position) {
    return scene->origin + position * scene->scale;
}

placement_t physics_pose_from_world(const placement_t& pose, const physics_scene_t* scene) {
    return {physics_position_from_world(scene, pose.position), pose.orientation};
}

placement_t physics_pose_to_world(const placement_t& pose, const physics_scene_t* scene) {
    return {physics_position_to_world(scene, pose.position), pose.orientation};
}

void set_position_world(physics_actor_t* actor, const vec3_t& position) {
    actor->set_position(physics_position_from_world(actor->scene, position));
}

void set_pose_world(physics_actor_t* actor, const placement_t& pose) {
    actor->set_pose(physics_pose_from_world(pose, actor->scene));
}

// The shape's world_position and world_rotation come through here too and refresh the same cache,
// so copy the pose if it must outlast such a call.
const placement_t& get_pose_world(physics_actor_t* actor) {
    actor->world_pose_cache = physics_pose_to_world(actor->get_pose(), actor->scene);
    return actor->world_pose_cache;
}

// Uses a cache of its own, so a reference from get_pose_world can be held next to this one.
const placement_t& get_step_pose_world(physics_actor_t* actor) {
    actor->world_step_pose_cache = physics_pose_to_world(actor->get_step_pose(), actor->scene);
    return actor->world_step_pose_cache;
}

namespace {

// Only a sleeping actor gets the set_sleeping call; one that is awake is left alone.
void actor_wake(physics_actor_dynamic_t* actor) {
    if (actor->is_sleeping())
        actor->set_sleeping(false);
}

} // namespace

void add_rel_force_world(physics_actor_dynamic_t* actor, const vec3_t& force) {
    actor_wake(actor);
    actor->add_rel_force(force * actor->scene->inv_scale);
}

void add_force_world(physics_actor_dynamic_t* actor, const vec3_t& force) {
    actor_wake(actor);
    actor->add_force(force * actor->scene->inv_scale);
}

void set_linear_velocity_world(physics_actor_dynamic_t* actor, const vec3_t& velocity) {
    actor_wake(actor);
    actor->set_linear_velocity(velocity * actor->scene->inv_scale);
}

void set_force_world(physics_actor_dynamic_t* actor, const vec3_t& force) {
    actor_wake(actor);
    actor->set_force(force * actor->scene->inv_scale);
}

namespace {

// The local pose of a world-unit make operation; null stays null.
const placement_t* local_from_world(const placement_t* pose, const physics_scene_t* scene,
                                    placement_t& storage) {
    // The result points into storage, which the caller owns and must keep alive for as long as the
    // pointer is used; the make operations below hold it on their stack during the call.
    if (!pose)
        return nullptr;
    storage = physics_pose_from_world(*pose, scene);
    return &storage;
}

} // namespace

bool make_sphere_world(const placement_t* pose, physics_shape_t* shape, physics_actor_t* actor,
                       float radius) {
    placement_t local;
    return shape->make_sphere(actor, radius * shape->scene->inv_scale,
                              local_from_world(pose, shape->scene, local));
}

bool make_box_world(const placement_t* pose, physics_shape_t* shape, const vec3_t& sizes,
                    physics_actor_t* actor) {
    placement_t local;
    return shape->make_box(actor, sizes * shape->scene->inv_scale,
                           local_from_world(pose, shape->scene, local));
}

bool make_capsule_world(const placement_t* pose, physics_shape_t* shape, physics_actor_t* actor,
                        float length, float radius) {
    placement_t local;
    const float inv_scale = shape->scene->inv_scale;
    return shape->make_capsule(actor, length * inv_scale, radius * inv_scale,
                               local_from_world(pose, shape->scene, local));
}

bool init_hinge2_world(physics_joint_t* joint, physics_actor_t* actor1, physics_actor_t* actor2,
                       const vec3_t& anchor, const vec3_t& axis1, const vec3_t& axis2) {
    const physics_scene_t* scene = joint->scene;
    // The uniform factor changes the length of the axes but, for a positive scale, not their
    // direction.
    return joint->make_hinge2(actor1, actor2, physics_position_from_world(scene, anchor),
                              axis1 * scene->inv_scale, axis2 * scene->inv_scale);
}

namespace {

void ray_hit_to_world(const physics_scene_t* scene, physics_ray_collision_t& hit) {
    hit.position = physics_position_to_world(scene, hit.position);
    hit.distance *= scene->scale;
}

} // namespace

bool ray_closest_world(physics_scene_t* scene, int32_t group, const vec3_t& origin,
                       const vec3_t& direction, float length, physics_ray_collision_t& out) {
    scene->query_group = group;
    // The direction goes in unscaled: the length alone carries the change of units, and
    // ray_hit_to_world turns the distance back.
    const bool hit = scene->ray_closest(group, physics_position_from_world(scene, origin),
                                        direction, length * scene->inv_scale, out);
    ray_hit_to_world(scene, out);
    return hit;
}

uint32_t ray_all_world(physics_scene_t* scene, int32_t group, const vec3_t& origin,
                       const vec3_t& direction, float length,
                       array_t<physics_ray_collision_t>& out) {
    scene->query_group = group;
    scene->ray_all(group, physics_position_from_world(scene, origin), direction,
                   length * scene->inv_scale, out);
    // Converts all records in the array, which is why it has to come in empty: a record left from
    // an earlier query would be converted a second time.
    for (physics_ray_collision_t& hit : out)
        ray_hit_to_world(scene, hit);
    // Hits at equal distance keep the order in which ray_all reported them, because the sort is
    // stable.
    if (out.count() > 1)
        std::stable_sort(out.begin(), out.end(),
                         [](const physics_ray_collision_t& a, const physics_ray_collision_t& b) {
                             return a.distance < b.distance;
                         });
    return out.count();
}

vec3_t get_local_linear_velocity(physics_actor_t* actor) {
    // Works on a copy, normalised because the inverse rotation expects a unit quaternion; the
    // actor's own rotation is not touched.
    quat_t rotation = actor->get_rotation();
    quat_normalize(rotation);
    return quat_rotate_vec3_inverse(actor->get_linear_velocity(), rotation);
}

void set_mass_from_shape(physics_actor_dynamic_t* actor, const vec3_t& sizes, float mass,
                         int32_t type) {
    // The sizes are converted once for all kinds; the mass has no length in it and is passed on
    // unchanged.
    const vec3_t s = sizes * actor->scene->inv_scale;
    switch (type) {
    case PHYSICS_SHAPE_SPHERE:
        actor->set_mass_sphere(mass, s.x);
        break;
    case PHYSICS_SHAPE_BOX:
        actor->set_mass_box(mass, s);
        break;
    case PHYSICS_SHAPE_CAPSULE:
        // The length (y) goes before the radius (x), the reverse of their order in sizes.
        actor->set_mass_capsule(mass, s.y, s.x);
        break;
    default:
        break;
    }
}

// A shape on an actor works its position out anew from the actor's interpolated pose and stores
// it; a fixed shape answers what it was last placed at.
vec3_t physics_shape_t::world_position() {
    if (actor) {
        const placement_t& base = get_pose_world(actor);
        world_pose.position =
            base.position + quat_rotate_vec3(local_pose.position, base.orientation);
    }
    return world_pose.position;
}

quat_t physics_shape_t::world_rotation() {
    if (actor) {
        // Copied, not referenced, since the multiplication below would otherwise change the
        // actor's cached pose.
        quat_t rotation = get_pose_world(actor).orientation;
        quat_mul_assign(rotation, local_pose.orientation);
        world_pose.orientation = rotation;
    }
    return world_pose.orientation;
}

// Every object keeps its world position: a position p in the old frame is origin_old + p x
// scale in the world and (that - origin_new) x inv_scale in the new frame.
void physics_scene_t::move_origin(const vec3_t& new_origin) {
    // Must be taken before origin is overwritten. Moving the origin from 0 to 100 at inv_scale 0.5
    // gives a shift of -50: position 60 becomes 10, and both mean world 120.
    const vec3_t shift = (origin - new_origin) * inv_scale;
    origin = new_origin;
    for (auto* l = actors.first(); l != actors.end(); l = l->next) {
        physics_actor_t* actor = actors.value(l);
        // The two poses used for interpolation are worked out before set_position and written
        // after it, so whatever that call does to them is replaced and the drawn motion goes on
        // without a jump.
        const vec3_t moved_previous = actor->previous_pose.position + shift;
        const vec3_t moved_pose = actor->pose.position + shift;
        actor->set_position(actor->step_pose.position + shift);
        actor->previous_pose.position = moved_previous;
        actor->pose.position = moved_pose;
    }
    // Fixed shapes keep their pose in world units; placing them again converts it anew. Planes
    // cannot be placed: they keep their equation in physics units.
    for (auto* l = shapes.first(); l != shapes.end(); l = l->next) {
        physics_shape_t* shape = shapes.value(l);
        if (!shape->actor && shape->kind != PHYSICS_SHAPE_NONE &&
            shape->kind != PHYSICS_SHAPE_PLANE)
            shape->set_pose(shape->world_pose);
    }
}

float trapezoid_weight(const trapezoid_t& t, float x) {
    // For corners 0, 10, 20, 40 the weight is 0.5 at x = 5 (5 / 10) and 0.5 at x = 30 (10 / 20).
    if (x < t.a || x > t.d)
        return 0.0f;
    // If a equals b, no x gets past the first test and is still below b, so the division by zero
    // is not reached; the same holds for c and d on the falling slope.
    if (x < t.b)
        return (x - t.a) / (t.b - t.a);
    if (x > t.c)
        return (t.d - x) / (t.d - t.c);
    return 1.0f;
}

} // namespace kelvo
