/*
 * Carries out the shared steps of item builds and turns triangle geometry into static physics
 * shapes owned by the segment. A builder can rewind drawn indices with append_rewound_indices,
 * choose a group with material_collision_group and pass both to add_segment_trimesh. World state
 * is looked up on each call, and a missing world or cache is tolerated.
 */
#include "world_render/build/segment_shapes.h"

#include "kernel/msg.h"
#include "physics/physics.h"
#include "render/formats/material/r_material.h"
#include "render/formats/material/r_substance.h"
#include "segment/segment_cache.h"
#include "world/base_ctrl.h"

namespace kelvo {

void segment_begin_item_build(segment_t* segment, segment_item_u* item, int32_t kind,
                              bool detached) {
    segment->kind = kind;
    if (detached)
        return;
    segment->item = item;
    segment_t::attach_shadow_maps(segment);
}

void segment_finish_item_build(segment_t* segment, segment_item_u* item, bool detached) {
    base_ctrl_u* world = base_ctrl_current();
    // Without a current world this passes true, the same as a world whose night_lights is off.
    segment_t::switch_day_night(segment, !(world && world->night_lights));
    if (detached)
        return;
    if (segment_world_t* owner = segment_get_world())
        if (segment_cache_u* cache = owner->main_cache())
            cache->queue_item(item);
}

physics_scene_t* segment_physics_scene() {
    base_ctrl_u* world = base_ctrl_current();
    return world ? world->physics_scene.get() : nullptr;
}

void append_rewound_indices(std::vector<uint32_t>& out, const uint16_t* indices, uint32_t count,
                            uint32_t offset) {
    // With count 7 the loop runs for t = 0 and 3 and leaves out index 6. Indices 4, 5, 6 with
    // offset 100 become 104, 106, 105.
    for (uint32_t t = 0; t + 2 < count; t += 3) {
        out.push_back(indices[t] + offset);
        out.push_back(indices[t + 2] + offset);
        out.push_back(indices[t + 1] + offset);
    }
}

void add_segment_trimesh(segment_t* segment, physics_scene_t* scene,
                         const std::vector<float>& vertices, const std::vector<uint32_t>& indices,
                         int32_t group) {
    physics_shape_t* shape = scene->create_shape();
    if (!shape) {
        msg_error("[phys] Unable to create shape!");
        return;
    }
    // From here each return destroys the shape unless the list has taken it over.
    auto_ptr_t<physics_shape_t> owned(shape);
    if (!shape->init_trimesh(nullptr, vertices.data(), uint32_t(vertices.size() / 3),
                             indices.data(), uint32_t(indices.size())))
        return;
    shape->set_pose(PHYSICS_POSE_IDENTITY);
    shape->group = group;
    shape->set_material(SEGMENT_SHAPE_MATERIAL);
    // Inserting at the current count appends, so earlier shapes keep their order.
    segment->shapes.prepend_move(segment->shapes.count(), owned);
}

int32_t material_collision_group(material_u* material) {
    // The lock lasts until the return, so the substance is read while the data is held.
    material_lock_t locked(material ? material->item : nullptr);
    if (!locked.data())
        return SEGMENT_SHAPE_GROUP;
    // A negative substance turns into an index past the table, which holds no group.
    const int32_t* group = substance_collision_group(uint32_t(locked.data()->substance));
    // The pointer is tested before it is read, and the sign before the cast, so a negative group
    // falls back to SEGMENT_SHAPE_GROUP, as does one at or above PHYSICS_GROUPS.
    return group && *group >= 0 && uint32_t(*group) < PHYSICS_GROUPS ? *group
                                                                      : SEGMENT_SHAPE_GROUP;
}

} // namespace kelvo
