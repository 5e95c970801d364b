// Road terrain: the ground strips beside roads and the terrain-only edges (kind 1), their
// collision shapes and their vegetation.
//
// A strip starts at the outer edge of the shoulder or sidewalk and runs outwards over the
// side's terrain profile (heights times the side's coefficient, and steps), with value noise
// from the third point on. Over the first L sections (the side's transition length) heights
// blend with a smoothstep and distances linearly from the previous item's profile (a road's
// same side, or the profile of the prefab node that holds the start node); from section E on
// they blend towards the next prefab's profile, which the last section reaches exactly. Every
// section also leaves two marker vertices, 32 m below and above the strip's fourth point (8 m
// out when the strip has fewer points), which bound the boundary walls.
//
// Profiles of the world definitions hold 64 entries and a prefab descriptor node's own tables
// 32: points past the last entry repeat it. A road whose strip names a profile outside the
// profile table is not built (one error names the road); a neighbour whose profile cannot be
// had gives no transition.
#pragma once

#include "world_render/build/road_stamps.h"

#include <cstdint>
#include <vector>

namespace kelvo {

class road_item_u;
struct road_build_t;
struct road_defs_t;
struct road_section_params_t;

// The terrain counters of a build.
struct road_terrain_count_t {
    uint32_t right_quads = 0;
    uint32_t left_quads = 0;
    uint32_t right_vertices = 0; // (right quads + 1)(n + 1), or 0
    uint32_t left_vertices = 0;
    uint32_t indices = 0; // 6 n (right quads + left quads)
    road_build_context_t parts;
    std::vector<road_stamp_t> stamps;
};

// Counts the strips of both sides (the right one only on a terrain edge: the segment's kind)
// and their terrain and stamp parts into build (totals, extra parts). False when a strip's
// profile lies outside its table (an error) or the strips would pass 65,535 vertices (a
// warning).
bool road_count_terrain(road_build_t& build, const road_item_u* road, const road_defs_t& defs,
                        const segment_t* segment);
// After the part arrays are laid out: opaque black strip vertices, the terrain and stamp protos
// and their indices.
void road_layout_terrain(segment_t* segment, const road_build_t& build, const road_item_u* road,
                         const road_defs_t& defs);
// The strip vertices, markers, normals and light of both sides (the right side only on a
// terrain edge).
void road_build_terrain_strips(segment_t* segment, const road_build_t& build,
                               const road_section_params_t& params, const road_item_u* road,
                               const road_defs_t& defs);
// The vegetation sprites over the strips and the darkened ground under them.
void road_place_vegetation(segment_t* segment, const road_build_t& build, road_item_u* road,
                           const road_defs_t& defs);

// Counts, allocates and lays out a terrain edge's parts: the right strip in part 12, its stamps,
// the right railing (parts 6 and 9, with more than one step), 2 (n + 1) markers. False when the
// strip cannot be counted or the block cannot be had.
bool road_prepare_terrain_parts(segment_t* segment, road_item_u* road, road_build_t& build,
                                const road_defs_t& defs);
// The whole build of a terrain edge (kind 1); false when it has no terrain step.
bool road_build_terrain(segment_t* segment, road_item_u* road, bool rebuild,
                        const road_defs_t& defs);

// Collision: the material group rule. The road material of the road shader, the terrain
// material of a side's terrain shader (0 right, 1 left, 2 centre); 8 when the material's
// substance names no group or the index lies outside its table.
int32_t road_material_col_group(const road_item_u* road, const road_defs_t& defs);
int32_t terrain_material_col_group(const road_item_u* road, uint32_t side,
                                   const road_defs_t& defs);
// The shapes of a built road segment: terrain strips, boundary walls (unless "No Boundary"),
// the road surface, the centre strip and the railing collision parts. Sets SEGMENT_SHAPES;
// true.
bool road_create_shapes(segment_t* segment, road_item_u* road, const road_defs_t& defs);
// The shapes of a terrain edge: its strip and its railing collision part; false when it has no
// terrain step.
bool road_create_terrain_shapes(segment_t* segment, road_item_u* road, const road_defs_t& defs);

} // namespace kelvo
