/*
 * Turns each collision primitive that a walk reports into a physics shape and gathers the shapes
 * in an array of raw pointers. Each visitor operation asks the scene for a shape, gives it
 * geometry and a pose, then passes it to finish, which sets its material and surface and hands it
 * over. With an actor the builder's own position, scale and rotation go unused. Scene and output
 * must be set before the walk starts, as the operations use both without a check.
 */
#include "models/model_coll_shapes.h"

#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "physics/physics_frames.h"

#include <new>

namespace kelvo {
namespace {

// Appends the shape, or deletes it when the array cannot take it.
void keep_or_delete(array_t<physics_shape_t*>& into, physics_shape_t* shape) {
    // Inserting at index count() puts the shape last, which keeps primitive order.
    if (!into.prepend_copy(into.count(), shape))
        delete shape;
}

} // namespace

// Scale acts on the primitive's offset, not on the model's position: with position (10,0,0), scale
// 2, no rotation and an offset of (1,0,0) the result is (12,0,0).
placement_t collision_shape_builder_t::placed(const vec3_t& at, const quat_t& turn) const {
    quat_t combined = rotation;
    quat_mul_assign(combined, turn);
    return {position + quat_rotate_vec3(at * scale, rotation), combined};
}

// The shape may be deleted in here, so callers must not touch it afterwards.
void collision_shape_builder_t::finish(physics_shape_t* shape, uint32_t material, float surface) {
    shape->set_material(int32_t(material));
    shape->surface = surface;
    keep_or_delete(*output, shape);
}

bool collision_shape_builder_t::box(const uint32_t*, uint32_t material, float surface,
                                    const vec3_t* centre, const quat_t* orientation,
                                    const vec3_t* sides) {
    physics_shape_t* shape = scene->create_shape();
    // A primitive without a shape is skipped and still counts as success, so a true result does
    // not prove that every primitive has one.
    if (!shape)
        return true;
    if (actor) {
        const placement_t local = {*centre, *orientation};
        make_box_world(&local, shape, *sides, actor);
    } else {
        // Sides are given in physics units while the pose below stays in world units: a side of 5
        // with scale 2 and inv_scale 0.1 becomes 1.
        shape->make_box(nullptr, *sides * (scale * scene->inv_scale), nullptr);
        shape->set_pose(placed(*centre, *orientation));
    }
    finish(shape, material, surface);
    return true;
}

bool collision_shape_builder_t::capsule(const uint32_t*, uint32_t material, float surface,
                                        const vec3_t* centre, const quat_t* orientation,
                                        float radius, float length) {
    physics_shape_t* shape = scene->create_shape();
    if (!shape)
        return true;
    if (actor) {
        const placement_t local = {*centre, *orientation};
        // Length comes before radius here, the reverse of the visitor's order; both are floats, so
        // a swap would compile unnoticed.
        make_capsule_world(&local, shape, actor, length, radius);
    } else {
        const float factor = scale * scene->inv_scale;
        shape->make_capsule(nullptr, length * factor, radius * factor, nullptr);
        shape->set_pose(placed(*centre, *orientation));
    }
    finish(shape, material, surface);
    return true;
}

bool collision_shape_builder_t::sphere(const uint32_t*, uint32_t material, float surface,
                                       const vec3_t* centre, float radius) {
    physics_shape_t* shape = scene->create_shape();
    if (!shape)
        return true;
    if (actor) {
        const placement_t local = {*centre, {1.0f, 0.0f, 0.0f, 0.0f}};
        make_sphere_world(&local, shape, actor, radius);
    } else {
        shape->make_sphere(nullptr, radius * scale * scene->inv_scale, nullptr);
        shape->set_pose({placed(*centre, {1.0f, 0.0f, 0.0f, 0.0f}).position, rotation});
    }
    finish(shape, material, surface);
    return true;
}

bool collision_shape_builder_t::plane(const uint32_t*, uint32_t material, float surface,
                                      const vec4_t* plane) {
    physics_shape_t* shape = scene->create_shape();
    if (!shape)
        return true;
    // The plane in physics units: scaled with the model, then turned and moved by the pose the
    // make operation is given (the placement, or the actor's step pose).
    const float factor = actor ? scene->inv_scale : scale * scene->inv_scale;
    // Unlike set_pose in the other operations, make_plane takes its pose in physics units, hence
    // the converted position. Only the distance is scaled, never the normal: a distance of 4 with
    // scale 3 and inv_scale 0.5 becomes 6.
    const placement_t pose =
        actor ? actor->get_step_pose()
              : placement_t{physics_position_from_world(scene, position), rotation};
    shape->make_plane(nullptr, plane->x, plane->y, plane->z, plane->w * factor, &pose);
    finish(shape, material, surface);
    return true;
}

bool collision_shape_builder_t::mesh(uint32_t material, float surface, uint32_t vertex_count,
                                     uint32_t index_count, const vec3_t* vertices,
                                     const uint16_t* indices) {
    physics_shape_t* shape = scene->create_shape();
    if (!shape)
        return true;
    // The file holds 16-bit indices and init_trimesh is given 32-bit ones, so they are widened
    // into a temporary array.
    uint32_t* wide = new (std::nothrow) uint32_t[index_count ? index_count : 1];
    if (wide) {
        for (uint32_t i = 0; i < index_count; ++i)
            wide[i] = indices[i];
        const bool made = shape->init_trimesh(actor, &vertices->x, vertex_count, wide, index_count);
        delete[] wide;
        if (made && !actor)
            shape->set_pose({position, rotation});
    }
    finish(shape, material, surface);
    return true;
}

bool physics_shapes_from_collision(physics_scene_t* scene, physics_actor_t* actor,
                                   array_t<physics_shape_t*>& shapes, model_coll_u* collision) {
    array_dyn_t<physics_shape_t*> made;
    collision_shape_builder_t builder;
    builder.scene = scene;
    builder.actor = actor;
    builder.output = &made;
    const bool ok = collision->visit_primitives(builder);
    // Runs even after a failed walk, so shapes built before the failure still reach the caller
    // along with the false result.
    for (physics_shape_t* shape : made)
        keep_or_delete(shapes, shape);
    return ok;
}

} // namespace kelvo
