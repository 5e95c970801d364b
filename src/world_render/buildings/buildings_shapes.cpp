/*
 * Builds the collision mesh of a row and connects both builds to the buildings items.
 * buildings_create_shapes collects the row as the visual build does, picks the collision parts,
 * maps their vertices between the same curve frames and joins them into one triangle mesh. A small
 * adapter class passes the items' calls on to the free functions, and buildings_builder_apply
 * installs or removes it.
 */
#include "world_render/buildings/buildings_builder.h"

#include "models/model_template.h"
#include "world/base_ctrl.h"
#include "world/items/buildings_item.h"
#include "world_render/build/segment_shapes.h"

#include <vector>

namespace kelvo {
namespace {

// Needs a current world and an index inside the table; both hold once building_collect has
// returned true.
building_model_t& model_at(uint32_t index) {
    return base_ctrl_current()->resource_server->building_models[index];
}

} // namespace

// Call once on a freshly collected layout: pieces and totals are added to what is already there.
// Buildings without an instance or without the named part stay in the row with no pieces, so the
// frame numbering does not shift.
void building_select_collision_parts(building_layout_t& layout) {
    const uint32_t n = uint32_t(layout.buildings.size());
    if (n == 0)
        return;
    const bool sectioned = model_at(layout.buildings[0].model).six_parts;
    for (uint32_t i = 0; i < n; ++i) {
        seg_bld_t& building = layout.buildings[i];
        model_template_u* instance = building_instance(model_at(building.model));
        if (!instance)
            continue;
        // The same order of tests as in the visual selection, so the collision section matches the
        // drawn one. A single building with both caps gets "startcol".
        const char* name = !sectioned                        ? "coll"
                           : (i == 0 && layout.start_cap)     ? "startcol"
                           : (i == n - 1 && layout.end_cap)   ? "endcol"
                                                              : "centercol";
        const int32_t part = instance->model_geom->find_part(string(name));
        if (part < 0)
            continue;
        uint32_t count = 0, first = 0;
        instance->model_geom->get_part_pieces(uint32_t(part), &count, &first);
        for (uint32_t piece = first; piece < first + count; ++piece) {
            // The part number is a plain 0 because everything goes into one mesh and materials
            // play no role.
            building.pieces.push_back({piece, 0});
            layout.vertex_total += instance->vertex_counts[piece];
            layout.index_total += instance->index_counts[piece];
        }
    }
}

bool buildings_create_shapes(segment_t* segment, buildings_item_u* item) {
    if (!segment || !item || item->length < BUILDINGS_MIN_LENGTH)
        return false;
    building_layout_t layout;
    if (!building_collect(layout, item))
        return false;
    building_select_collision_parts(layout);
    const std::vector<building_frame_t> frames = building_frames(item, layout);
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    // The totals from the selection only set the capacity; each vertex takes three floats.
    vertices.reserve(size_t(layout.vertex_total) * 3);
    indices.reserve(layout.index_total);
    for (uint32_t i = 0; i < layout.buildings.size(); ++i) {
        const seg_bld_t& building = layout.buildings[i];
        const building_model_t& model = model_at(building.model);
        model_template_u* instance = building_instance(model);
        if (!instance)
            continue;
        const building_frame_t &a = frames[i], &b = frames[i + 1];
        for (const bld_piece_t& piece : building.pieces) {
            // Vertices are stored as loose floats, so 300 floats mean that the next piece starts
            // at vertex 100. The indices have 32 bits here, so the row needs no split at 65,535
            // vertices.
            const uint32_t offset = uint32_t(vertices.size() / 3);
            const float* factors = &model.factors[model.factor_first[piece.piece]];
            for (uint32_t v = 0; v < instance->vertex_counts[piece.piece]; ++v) {
                const vec3_t at = building_map_point(instance->positions[piece.piece][v],
                                                     factors[v], a, b, false);
                vertices.insert(vertices.end(), {at.x, at.y, at.z});
            }
            append_rewound_indices(indices, instance->indices[piece.piece],
                                   instance->index_counts[piece.piece], offset);
        }
    }
    physics_scene_t* scene = segment_physics_scene();
    // A row without collision parts, or a missing physics scene, adds no mesh. The flag below is
    // set all the same and the call still succeeds.
    if (!vertices.empty() && scene)
        add_segment_trimesh(segment, scene, vertices, indices,
                            item->scheme == BUILDINGS_LOW_SCHEME ? BUILDINGS_LOW_GROUP
                                                                 : SEGMENT_SHAPE_GROUP);
    segment->flags |= SEGMENT_SHAPES;
    return true;
}

namespace {

class buildings_builder_impl_t final : public buildings_builder_t {
  public:
    void load_model(building_model_t& model) override { building_load_model(model); }
    bool build(segment_t* segment, buildings_item_u* item, bool temporary) override {
        return buildings_build(segment, item, temporary);
    }
    bool create_shapes(segment_t* segment, buildings_item_u* item) override {
        return buildings_create_shapes(segment, item);
    }
};

// Has static lifetime, so the pointer handed to the items stays valid until it is taken back.
buildings_builder_impl_t g_builder;

} // namespace

bool buildings_builder_apply(int32_t phase) {
    // Any phase other than 0 clears the builder.
    buildings_set_builder(phase == 0 ? &g_builder : nullptr);
    return true;
}

} // namespace kelvo
