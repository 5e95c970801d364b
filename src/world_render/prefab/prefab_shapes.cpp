/*
 * Builds the collision meshes of prefabs and installs the table of functions through which prefabs
 * are built. The model path takes the "coll" part of the prefab's model and moves it by the
 * prefab's placement. The segment path reuses geometry that already stands in the segment's parts
 * and markers, so those must be filled first. Both gather positions and indices into temporary
 * vectors and hand them to add_segment_trimesh with a collision group.
 */
#include "world_render/prefab/prefab_builder.h"

#include "kernel/msg.h"
#include "models/model_template.h"
#include "physics/physics.h"
#include "world/base_ctrl.h"
#include "world/defs/resource_server.h"
#include "world/items/prefab_item.h"
#include "world_render/build/segment_shapes.h"

#include <vector>

namespace kelvo {
// The stored value is one below the entry in terrain_materials: -1 selects entry 0 and 4 selects
// entry 5. A value below -1 becomes a huge unsigned number, so the one count test rejects both
// ends. Without a world or server, or with a node or entry out of range, the general prefab group
// is returned.
int32_t prefab_terrain_collision_group(prefab_item_u* prefab, uint32_t node) {
    base_ctrl_u* world = base_ctrl_current();
    resource_server_u* server = world ? world->resource_server.get() : nullptr;
    if (!server || node >= PREFAB_NODES_MAX)
        return PREFAB_SHAPE_GROUP;
    const uint32_t entry = uint32_t(int32_t(prefab->node_terrain_shader[node]) + 1);
    if (entry >= server->terrain_materials.count())
        return PREFAB_SHAPE_GROUP;
    return material_collision_group(server->terrain_materials[entry].get());
}

// Returns false when there is no model geometry to use, such as for a negative prefab index or a
// missing coll part, and true once the part is found, even if it has no pieces. The instance is
// made just to read its geometry and is held until the function returns.
bool prefab_create_model_shapes(segment_t* segment, prefab_item_u* prefab) {
    base_ctrl_u* world = base_ctrl_current();
    resource_server_u* server = world ? world->resource_server.get() : nullptr;
    physics_scene_t* scene = segment_physics_scene();
    if (!segment || !server || !scene || prefab->prefab < 0 ||
        uint32_t(prefab->prefab) >= server->prefabs.count())
        return false;
    model_desc_u* model = server->prefabs[uint32_t(prefab->prefab)].model.get();
    owner_ptr_t<unit_base_t> made(model ? model->create_instance(uint32_t(prefab->look), 0, true)
                                        : nullptr);
    if (!made.get() || !made->is_kind_of(&model_template_u::descriptor))
        return false;
    auto* instance = static_cast<model_template_u*>(made.get());
    model_geom_u* geom = instance->model_geom.get();
    const int32_t coll = geom ? geom->find_part(string("coll")) : -1;
    if (coll < 0)
        return false;
    prefab_build_info_t info;
    prefab_compute_placement(info, prefab);
    const mat4_t& m = info.placement;
    uint32_t count = 0, first = 0;
    geom->get_part_pieces(uint32_t(coll), &count, &first);
    // The part's range is also cut at the instance's piece count, which bounds the arrays indexed
    // below.
    for (uint32_t p = first; p < first + count && p < instance->piece_count; ++p) {
        std::vector<float> vertices;
        vertices.reserve(size_t(instance->vertex_counts[p]) * 3);
        for (uint32_t v = 0; v < instance->vertex_counts[p]; ++v) {
            const vec3_t& a = instance->positions[p][v];
            vertices.push_back(m[0] * a.x + m[1] * a.y + m[2] * a.z + m[3]);
            vertices.push_back(m[4] * a.x + m[5] * a.y + m[6] * a.z + m[7]);
            vertices.push_back(m[8] * a.x + m[9] * a.y + m[10] * a.z + m[11]);
        }
        std::vector<uint32_t> indices;
        append_rewound_indices(indices, instance->indices[p], instance->index_counts[p]);
        add_segment_trimesh(segment, scene, vertices, indices, PREFAB_SHAPE_GROUP);
    }
    return true;
}

bool prefab_create_shapes(segment_t* segment, prefab_item_u* prefab) {
    physics_scene_t* scene = segment_physics_scene();
    prefab_desc_u* desc = prefab->get_desc();
    const uint32_t n = prefab->node_count();
    // Ruling out n of 0 and a segment with fewer than n parts protects the modulo and the unsigned
    // subtraction below.
    if (!segment || !scene || !desc || n == 0 || segment->part_count < n)
        return true;
    // The prefab's parts are the last n of the segment: with 10 parts and 4 nodes they are 6 to 9.
    const uint32_t e = segment->part_count - n;
    // Adding n brings a negative origin into range: -1 with 4 nodes gives 3. Part j then belongs
    // to node (o + j) % n, here 3, 0, 1, 2.
    const uint32_t o = uint32_t((int32_t(prefab->origin) % int32_t(n) + int32_t(n)) % int32_t(n));
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t part = e + j;
        if (segment->index_counts[part] == 0)
            continue;
        std::vector<float> vertices;
        vertices.reserve(size_t(segment->vertex_counts[part]) * 3);
        for (uint32_t v = 0; v < segment->vertex_counts[part]; ++v)
            for (float c : segment->vertex_data[part][v].position)
                vertices.push_back(c);
        std::vector<uint32_t> indices;
        append_rewound_indices(indices, segment->index_data[part], segment->index_counts[part]);
        add_segment_trimesh(segment, scene, vertices, indices,
                 prefab_terrain_collision_group(prefab, (o + j) % n));
    }
    if (prefab->map_flags & PREFAB_NO_BOUNDARY)
        return true;
    // Both the base of the next strip's indices and, after the loop, the total checked against the
    // segment.
    uint32_t markers = 0;
    std::vector<uint32_t> indices;
    for (uint32_t j = 0; j < n; ++j) {
        const prefab_strip_t strip = prefab_strip_at(prefab, desc, o, n, j);
        if (strip.rows == 0)
            continue;
        const uint32_t f = strip.points;
        // A strip of 3 points from vertex 0 gives triangles 0 1 2, 2 1 3, 2 3 4 and 4 3 5. The
        // form k + 1 < f keeps a strip of 0 points from underflowing.
        for (uint32_t k = 0; k + 1 < f; ++k) {
            const uint32_t b = markers + 2 * k;
            for (uint32_t index : {b, b + 1, b + 2, b + 2, b + 1, b + 3})
                indices.push_back(index);
        }
        markers += 2 * f;
    }
    const pnct_vertex_t* marker = segment->markers();
    // The indices were computed without looking at the marker array, so a total beyond its count
    // drops the boundary instead of reading past the end.
    if (indices.empty() || !marker || markers > segment->marker_count)
        return true;
    std::vector<float> vertices;
    vertices.reserve(size_t(markers) * 3);
    for (uint32_t v = 0; v < markers; ++v)
        for (float c : marker[v].position)
            vertices.push_back(c);
    add_segment_trimesh(segment, scene, vertices, indices, PREFAB_SHAPE_GROUP);
    return true;
}

namespace {

bool build_attached(segment_t* segment, prefab_item_u* prefab) {
    return prefab_build(segment, prefab, false);
}

const prefab_builder_t builder = {&build_attached, &prefab_create_model_shapes,
                                  &prefab_create_shapes, &prefab_fit_bounds};

} // namespace

// Phase 0 installs the table and any other phase removes it. The table has static storage, so the
// pointer stays valid in between.
bool prefab_builder_apply(int32_t phase) {
    prefab_set_builder(phase == 0 ? &builder : nullptr);
    return true;
}

} // namespace kelvo
