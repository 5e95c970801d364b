/*
 * Builds collision shapes from triangle meshes and hands them to a segment's shape list. The
 * helpers supply what static_mesh_add takes: the scene, rewound indices and a group derived from a
 * material. static_mesh_add calls through the scene at once, so a null from static_shapes_scene
 * must be caught before it.
 */
#include "world_render/build/static_shapes.h"

#include "kernel/msg.h"
#include "physics/physics.h"
#include "render/formats/material/r_material.h"
#include "render/formats/material/r_substance.h"
#include "world/base_ctrl.h"

namespace kelvo {

physics_scene_t* static_shapes_scene() {
    base_ctrl_u* world = base_ctrl_current();
    return world ? world->physics_scene.get() : nullptr;
}

bool static_mesh_add(segment_t* segment, physics_scene_t* scene, const static_mesh_t& mesh,
                     int32_t group) {
    physics_shape_t* shape = scene->create_shape();
    if (!shape) {
        msg_error("[phys] Unable to create shape!");
        return false;
    }
    // Owns the shape until the list takes it over, so the return on a refused mesh frees it.
    auto_ptr_t<physics_shape_t> owned(shape);
    if (!shape->init_trimesh(nullptr, mesh.vertices.data(), uint32_t(mesh.vertices.size() / 3),
                             mesh.indices.data(), uint32_t(mesh.indices.size())))
        return false;
    shape->set_pose(PHYSICS_POSE_IDENTITY);
    shape->group = group;
    shape->set_material(STATIC_SHAPE_SURFACE);
    return segment->shapes.prepend_move(segment->shapes.count(), owned) != nullptr;
}

void static_mesh_append_rewound(std::vector<uint32_t>& out, const uint16_t* indices,
                                uint32_t count) {
    // An incomplete last triple is dropped: count 7 gives two triangles. Swapping turns 0, 1, 2
    // into 0, 2, 1, which reverses the facing.
    for (uint32_t t = 0; t + 2 < count; t += 3) {
        out.push_back(indices[t]);
        out.push_back(indices[t + 2]);
        out.push_back(indices[t + 1]);
    }
}

int32_t material_collision_group(material_u* material) {
    material_lock_t locked(material ? material->item : nullptr);
    if (!locked.data())
        return STATIC_SHAPE_GROUP;
    // A negative substance turns into an index past the table, which holds no group.
    const int32_t* group = substance_collision_group(uint32_t(locked.data()->substance));
    // The sign is tested before the cast, and the group must be below PHYSICS_GROUPS.
    return group && *group >= 0 && uint32_t(*group) < PHYSICS_GROUPS ? *group
                                                                      : STATIC_SHAPE_GROUP;
}

} // namespace kelvo
