// Terrain normals and seams.
//
// Terrain strips (the ground beside roads and around prefabs) are regular grids of segment
// vertices: a + 1 lines of c + 1 vertices, line by line, vertex (k, r) at k (c + 1) + r. Lines run
// across the strip (k = 0 at a road's start node, or the first column along a prefab edge); r
// runs outwards from the road or prefab edge over the c cells.
//
// The grid functions give every vertex a smooth normal from central differences (one-sided at
// the borders). The welds close the seams between neighbouring strips: the border vertices of
// two strips get one position, one normal and one light colour, so that no crack or shading
// step shows. Welds rewrite already built segments in place; their callers then have the
// segment cache upload those segments again.
//
// A road segment's terrain grid is the vertex array of its first terrain part
// (ROAD_TERRAIN_PART): the right strip, then the left strip (road-terrain segments only the
// right one). With s the road's step count (its terrain step count for a terrain-only road),
// the right strip has s + 1 lines of right cells + 1 vertices and the left strip starts at
// (right cells + 1)(s + 1), or at 0 when the road has no right cells. Roads and prefabs are
// read through segment_item_u: the item flags, the step counts, the side cells and the segment.
#pragma once

#include "kernel/math/math_types.h"
#include "segment/segment.h"

#include <cstdint>

namespace kelvo {

// The first terrain part of road and road-terrain segments; every terrain and stamp part shares
// its vertices.
inline constexpr uint32_t ROAD_TERRAIN_PART = 12;

// Normals of the inner lines k = 1 .. a - 1 (nothing when a < 2 or c = 0). mirrored crosses the
// differences the other way round (the left strip of a road). With edge_normals (one per line),
// vertex (k, 0) of each inner line takes edge_normals[k] instead of a computed normal.
void grid_normals_rows(uint32_t a, pnct_vertex_t* grid, uint32_t c, bool mirrored,
                       const vec3_t* edge_normals);
// Normals of the first line (k = 0) and the last line (k = a); nothing when a = 0 or c = 0.
void grid_normals_edges(uint32_t a, uint32_t c, pnct_vertex_t* grid, bool mirrored);

// The baked light a weld gives the vertices it joins (segment_t::light_grey); a test may set its
// own (null restores it).
using seam_light_fn_t = uint32_t (*)(const segment_t* segment, const vec3_t& point);
void terrain_seams_set_light(seam_light_fn_t light);

// Welds the last line of road a's strips to the first line of road b's, side by side (right,
// then left; only the right side of terrain-only roads), over the cells both have on that side.
// a's vertices move onto b's. Nothing happens unless both roads are terrain-only or both are
// not, and both have built segments.
void weld_road_terrain_seam(segment_item_u* a, segment_item_u* b);

// Weld the last line (end) or the first line (start) of one side of a road's terrain to count + 1
// consecutive vertices of a prefab strip, from prefab_vertex of the prefab segment's part
// prefab_part; count is limited to the road's cells on that side. At the end the road's vertices
// move onto the prefab's (left_side picks the left strip); at the start the prefab's move onto
// the road's (right_side picks the right strip). Nothing happens for terrain-only roads or when
// either segment is not built; a prefab part or vertex range outside the prefab segment is
// refused with a warning.
void weld_road_end_to_prefab(segment_item_u* road, segment_item_u* prefab, uint32_t prefab_part,
                             uint32_t count, uint32_t prefab_vertex, bool left_side);
void weld_road_start_to_prefab(segment_item_u* road, segment_item_u* prefab, uint32_t prefab_part,
                               uint32_t count, uint32_t prefab_vertex, bool right_side);

} // namespace kelvo
