// The buildings builder: turns a buildings item (an edge with a row of building models) into
// its geometry segment (kind 2), its hookups, its two rear corner nodes and its collision mesh.
//
// A building model's x runs from its front (x = 0, on the curve) backwards, y up and z along
// the road. Each building of the row fills the slot between two frames of the edge's Bezier
// curve; a model vertex blends between the two frames by its blend factor along z (measured
// once per model). Models of six parts are sectioned ("start", "center", "end" and their
// collision parts "startcol", "centercol", "endcol"); the others are built from part groups
// ("base0" to "base3", "top0" to "top3", "acc0" to "acc3") and "coll".
//
// All pieces of the row that share a material merge into one segment part; a part that would
// pass 65,535 vertices continues in a further part of the same material (with a warning).
#pragma once

#include "segment/segment.h"
#include "world/defs/resource_server.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kelvo {

class buildings_item_u;
class model_template_u;

// Edges shorter than this build nothing.
inline constexpr float BUILDINGS_MIN_LENGTH = 2.5f;
// Collision group of the rows of scheme BUILDINGS_LOW_SCHEME; other rows use group 8.
inline constexpr uint32_t BUILDINGS_LOW_SCHEME = 38;
inline constexpr int32_t BUILDINGS_LOW_GROUP = 7;
// Blend factors this close to 0 or 1 snap to it.
inline constexpr float BUILDINGS_FACTOR_SNAP = 0.001f;
// Node flag of a rear corner node: it faces -S instead of S.
inline constexpr uint32_t BUILDINGS_CORNER_REVERSED = 0x1;

struct bld_piece_t {
    uint32_t piece; // a piece of the building's model geometry
    uint32_t part;  // its segment part
};

struct seg_bld_t {
    uint32_t model = 0; // building model index
    uint32_t entry = 0; // the item's sequence entry, with the looks of the part groups
    int32_t locator_part = -1; // the last part selected; its locators carry the hookups
    std::vector<bld_piece_t> pieces;
};

// One frame of the curve: position C, unit tangent D and side vector S.
struct building_frame_t {
    vec3_t position;
    vec3_t tangent;
    vec3_t side;
};

// What one build collects and counts.
struct building_layout_t {
    std::vector<material_tie_t> materials; // segment part p draws with materials[p]
    std::vector<uint32_t> vertex_counts;
    std::vector<uint32_t> index_counts;
    std::vector<seg_bld_t> buildings;
    float length_scale = 1.0f;
    uint32_t vertex_total = 0;
    uint32_t index_total = 0;
    bool start_cap = true;
    bool end_cap = true;
    // Instances of (model, look) pairs whose materials a look byte asks for.
    std::vector<std::pair<uint64_t, owner_ptr_t<unit_base_t>>> look_instances;
};

// Makes the model's instance and measures it (blend factors, length, centre length, depth).
// A model without a living instance is left unmeasured; a model whose extent along z is zero
// where the factors divide by it, or a sectioned model with more locators than parts, is
// refused with a warning (no instance; it adds no geometry). Measured or refused once.
void building_load_model(building_model_t& model);
// Over the vertices of the part's pieces, max x - min x; 0 for a part without vertices.
float building_part_x_extent(const building_model_t& model, uint32_t part);
// The model's instance as a template; null when it has none.
model_template_u* building_instance(const building_model_t& model);

// The row's buildings and cap flags; false (reported) when the item's scheme or a building's
// model lies outside its table.
bool building_collect(building_layout_t& layout, buildings_item_u* item);
void building_select_parts(building_layout_t& layout, buildings_item_u* item);
void building_select_collision_parts(building_layout_t& layout);
// The segment part of material for a piece of vertices more vertices: the last part of that
// material while it stays within 65,535 vertices, else a new one.
uint32_t building_material_part(building_layout_t& layout, material_u* material,
                                uint32_t vertices);
// Frames 0 .. n of the row, frame n at the curve's end.
std::vector<building_frame_t> building_frames(buildings_item_u* item,
                                              const building_layout_t& layout);

// A model point (x, y, z) with blend factor w between frames a and b: A = C(a) - S(a) x with
// y added, B likewise at b, A (1 - w) + B w; level keeps B.y = A.y (the building stays at
// its start frame's height).
vec3_t building_map_point(const vec3_t& p, float w, const building_frame_t& a,
                          const building_frame_t& b, bool level);

// The visual build; false when the edge is shorter than 2.5, a table index is outside its
// table or the row has nothing to draw.
bool buildings_build(segment_t* segment, buildings_item_u* item, bool detached);
// The collision build: one triangle mesh of the row's collision parts, SEGMENT_SHAPES set.
// False when the edge is shorter than 2.5 or a table index is outside its table.
bool buildings_create_shapes(segment_t* segment, buildings_item_u* item);

// Phase 0 registers the builder with the buildings items, phase 1 removes it. True.
bool buildings_builder_apply(int32_t phase);

} // namespace kelvo
