// The prefab builder: turns a prefab item into its geometry segment (kind 3) and its physics
// shapes.
//
// Segment layout: parts 0 .. e-1 are the pieces of the model's part "vis" in geometry order;
// part e + j is the terrain strip of node slot j (descriptor node (origin + j) mod n), empty when
// that node has no terrain points or no rows. A strip of f points and Q rows beyond the edge has
// f columns of Q + 1 vertices, column-major (vertex (k, r) at k (Q + 1) + r, row 0 on the
// prefab's edge). Behind the parts lie the marker vertices, two per column of every strip in
// strip and column order: the bottom and top of the vertical boundary line of the column.
//
// A detached build fills a throw-away segment only to measure the prefab or to read its
// triangles: no item link, no shadow maps, no reference point, no road noise, descriptor node
// positions in place of the item's nodes, no vegetation, no seams, no cache registration.
//
// The row count of a strip is byte 0 of the node's terrain settings. The terrain profiles hold
// TERRAIN_PROFILE_VALUES heights and steps: rows past the last entry repeat it. A strip is kept
// within 65,535 vertices by lowering its row count.
#pragma once

#include "kernel/math/math_types.h"
#include "segment/segment.h"
#include "world_render/build/segment_shapes.h"
#include "units/unit_base.h"

#include <cstdint>

namespace kelvo {

class kdop_item_u;
class node_item_u;
class prefab_desc_u;
class prefab_item_u;

// Collision group of the prefab model's shapes, the boundary wall, and strips whose material
// names none; surface material of every prefab shape.
inline constexpr int32_t PREFAB_SHAPE_GROUP = SEGMENT_SHAPE_GROUP;
inline constexpr int32_t PREFAB_SHAPE_MATERIAL = SEGMENT_SHAPE_MATERIAL;
// Amplitude of the terrain noise beside a road, and with the road's lower noise bit.
inline constexpr float PREFAB_NOISE_FULL = 1.5f;
inline constexpr float PREFAB_NOISE_LOW = 0.85f;
// The boundary line of a column reaches this far below and above its marker point, which lies
// at the fourth row, or this far out from the edge when the strip has no fourth row.
inline constexpr float PREFAB_WALL_REACH = 32.0f;
inline constexpr float PREFAB_MARKER_OUT = 8.0f;
// Vegetation: seed = item index x factor + offset; flagged vertices are darkened by the factor.
inline constexpr uint32_t PREFAB_VEGETATION_SEED_FACTOR = 333;
inline constexpr uint32_t PREFAB_VEGETATION_SEED_OFFSET = 221778;
inline constexpr float PREFAB_VEGETATION_SHADE = 0.86f;

// What one build counts and places (zeroed at its start).
struct prefab_build_info_t {
    uint32_t index_total = 0;
    uint32_t vertex_total = 0;
    uint32_t marker_count = 0;
    // M: turns by R = Ry x Rz, then moves descriptor node origin onto the slot-0 node.
    mat4_t placement = {};
    int32_t vis_part = -1;
    uint32_t vis_pieces = 0;
    uint32_t vis_first = 0;
    uint32_t node_count = 0;
    uint32_t origin = 0; // the item's origin reduced into 0 .. node_count - 1
};

// The strip of node slot: its descriptor node (origin + slot) mod n, that node's terrain point
// count and its rows (prefab_strip_rows).
struct prefab_strip_t {
    uint32_t node;
    uint32_t points;
    uint32_t rows;
};
prefab_strip_t prefab_strip_at(const prefab_item_u* prefab, const prefab_desc_u* desc,
                               uint32_t origin, uint32_t n, uint32_t slot);
// The rows of the strip of descriptor node (byte 0 of its terrain settings, lowered so that
// points x (rows + 1) stays within 65,535 vertices); 0 when points is 0.
uint32_t prefab_strip_rows(const prefab_item_u* prefab, uint32_t node, uint32_t points);

// The prefab's model instance with its look, its "vis" part found and the totals counted; null
// (logged) when the prefab entry, the instance or the part cannot be had. The caller owns it.
unit_base_t* prefab_count_parts(prefab_build_info_t& info, prefab_item_u* prefab);
void prefab_compute_placement(prefab_build_info_t& info, prefab_item_u* prefab);
// The mean of the positions of the nodes in slots 0 .. n-1 (empty slots count as the origin).
vec3_t prefab_compute_centre(prefab_item_u* prefab);

// The road on the far side of node, with side 0 when the road ends there and 1 when it starts
// there; null when it is not a live road.
kdop_item_u* prefab_find_road_at_node(node_item_u* node, prefab_item_u* prefab, uint32_t& side);

// The steps of a build, in the order prefab_build runs them.
bool prefab_setup_parts(segment_t* segment, prefab_build_info_t& info, prefab_item_u* prefab,
                        bool detached);
void prefab_fill_geometry(segment_t* segment, prefab_item_u* prefab,
                          const prefab_build_info_t& info);
void prefab_build_terrain(segment_t* segment, prefab_item_u* prefab,
                          const prefab_build_info_t& info, bool detached);
void prefab_place_vegetation(segment_t* segment, prefab_item_u* prefab,
                             const prefab_build_info_t& info);
// Welds the terrain edges of the roads at the prefab's nodes to its strips and has the main
// segment cache upload the welded roads again.
void prefab_stitch_road_terrain(prefab_item_u* prefab);

// The whole build; false (the segment left without geometry) when the prefab entry, its model
// instance, its part "vis", the noise tables or a table index of a node cannot be had.
bool prefab_build(segment_t* segment, prefab_item_u* prefab, bool detached);
// A detached build into the world's temporary segment, then the item's bounds fitted to it.
bool prefab_fit_bounds(prefab_item_u* prefab);

// One triangle mesh per piece of the model's part "coll"; false without the part.
bool prefab_create_model_shapes(segment_t* segment, prefab_item_u* prefab);
// One mesh per non-empty strip and, unless PREFAB_NO_BOUNDARY, the boundary wall. True.
bool prefab_create_shapes(segment_t* segment, prefab_item_u* prefab);
// The collision group of the substance of the node's terrain material; 8 when it has none.
int32_t prefab_terrain_collision_group(prefab_item_u* prefab, uint32_t node);

// Phase 0 registers the builder with the prefab items, phase 1 removes it. True.
bool prefab_builder_apply(int32_t phase);

} // namespace kelvo
