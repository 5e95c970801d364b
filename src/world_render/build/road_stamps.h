// Terrain and stamp parts of road segments.
//
// A road carries terrain strips along its sides (grids of cells rising from the road edge, see
// terrain_normals.h). Stamps paint other ground materials onto some cells with soft edges: a
// stamp template says, cell by cell, which corners of the cell the stamp covers (a 4-bit mask:
// bit 3 corner (row a, column b), bit 2 (a, b + 1), bit 1 (a + 1, b), bit 0 (a + 1, b + 1); 15 the
// whole cell). Fully covered cells are drawn in the stamp's own material (its solid part),
// partly covered cells in a blend of the stamp over the terrain (its blend part, right after
// the solid part), with the covered corners' colour words cleared, which the blend reads.
//
// Parts are numbered from the first terrain part (ROAD_TERRAIN_PART); all of them share its
// vertices. The road builders call road_assign_stamp_parts before the geometry block is sized
// and road_build_stamp_cells once the part arrays are laid out, before the terrain pass writes
// the terrain vertices and combines their light into the colour words.
//
// A stamp whose template or shader is unset (-1) or outside its table is skipped: it takes no
// part and draws nothing (a warning names the first of a road, one more counts the others).
// Every cell tests every stamp: a road uses its first ROAD_STAMPS_MAX stamps, and those past
// them are dropped with one error. A road side's shader outside the terrain materials leaves
// that base part without a proto (an error names it).
#pragma once

#include "kernel/mm/c_item.h"
#include "segment/segment.h"
#include "world/defs/resource_server.h"
#include "world_render/build/terrain_normals.h"

#include <cstdint>

namespace kelvo {

// The stamps of one road the builders use.
inline constexpr uint32_t ROAD_STAMPS_MAX = 256;

// A stamp of a road item.
struct road_stamp_t {
    int32_t template_index = -1; // into the stamp templates; -1 unset
    int32_t shader = -1;         // into the terrain materials; -1 unset
    int32_t along = 0;           // the grid row of the template's centre
    // k >= 1 centres the template on column k - 1 of the right strip, k <= -1 on column -k - 1
    // of the left strip; 0 places it nowhere.
    int32_t across = 0;
    // Its solid part (the blend part follows), relative to the first terrain part; set by
    // road_assign_stamp_parts, -1 for a stamp that takes no part.
    int32_t part = -1;
};

// What the terrain and stamp parts read of a road item: the cells and terrain shaders of its
// sides and its stamps in their order of creation.
struct road_stamp_road_t {
    uint32_t right_cells = 0;
    uint32_t left_cells = 0;
    int32_t right_shader = 0; // terrain material index
    int32_t left_shader = 0;
    road_stamp_t* stamps = nullptr;
    uint32_t stamp_count = 0;
};

// What they read of the world definitions: the terrain materials (terrain material m is entry
// m + 1, entry 0 the not-found material) and the stamp templates.
struct road_stamp_defs_t {
    c_item_t* const* terrain_materials = nullptr;
    uint32_t terrain_material_count = 0;
    const stamp_template_t* templates = nullptr;
    uint32_t template_count = 0;
    // The world definitions' cache of weight blends; without one a stamp gets no blend part.
    road_blend_cache_t* blend_cache = nullptr;
};

// The part of a road build they share with the road builder.
struct road_build_context_t {
    // Running count of terrain and stamp parts, relative to the first terrain part.
    uint32_t terrain_parts = 0;
    int32_t right_base_part = 0;
    // 0 when the left strip shares the right strip's part, 1 when it has its own.
    int32_t left_base_part = 0;
    // Grid rows: the road's step count on a road segment, its terrain step count on a
    // road-terrain segment.
    uint32_t steps = 0;
};

// Counts the base parts (one per strip material: the left strip of a road segment gets its own
// when its shader differs) and gives every stamp its parts: stamps with the same shader on the
// same side share one solid and one blend part. Left-side stamps of a road-terrain segment
// take none. Reads the segment's kind.
void road_assign_stamp_parts(road_stamp_road_t& road, const segment_t* segment,
                             road_build_context_t& context, const road_stamp_defs_t& defs);

// Makes the base and stamp protos (blend materials made once per stamp shader and side shader
// within the build), points every terrain and stamp part at the first terrain part's vertices,
// assigns each cell to a part, writes the indices from index_write (room for 6 x steps x the
// cells of the built sides) part by part, setting each part's index count and pointer, and
// clears the colour words of the covered corners of partly covered cells. Returns the write
// position after the last index.
uint16_t* road_build_stamp_cells(segment_t* segment, const road_build_context_t& context,
                                 const road_stamp_defs_t& defs, const road_stamp_road_t& road,
                                 uint16_t* index_write);

} // namespace kelvo
