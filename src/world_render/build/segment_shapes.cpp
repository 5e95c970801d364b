#include "world_render/build/segment_shapes.h"

#include "kernel/msg.h"
#include "physics/physics.h"
#include "world/base_ctrl.h"

namespace kelvo {

physics_scene_t* segment_physics_scene() {
    base_ctrl_u* world = base_ctrl_current();
    return world ? world->physics_scene.get() : nullptr;
}

void append_rewound_indices(std::vector<uint32_t>& out, const uint16_t* indices, uint32_t count,
                            uint32_t offset) {
    for (uint32_t t = 0; t + 2 < count; t += 3) {
        out.push_back(indices[t] + offset);
        out.push_back(indices[t + 2] + offset);
        out.push_back(indices[t + 1] + offset);
    }
}

bool add_segment_trimesh(segment_t* segment, physics_scene_t* scene,
                         const std::vector<float>& vertices, const std::vector<uint32_t>& indices,
                         int32_t group) {
    physics_shape_t* shape = scene->create_shape();
    if (!shape) {
        msg_error("[phys] Unable to create shape!");
        return false;
    }
    auto_ptr_t<physics_shape_t> owned(shape);
    if (!shape->init_trimesh(nullptr, vertices.data(), uint32_t(vertices.size() / 3),
                             indices.data(), uint32_t(indices.size())))
        return false;
    shape->set_pose(PHYSICS_POSE_IDENTITY);
    shape->group = group;
    shape->set_material(SEGMENT_SHAPE_MATERIAL);
    return segment->shapes.prepend_move(segment->shapes.count(), owned) != nullptr;
}

} // namespace kelvo
