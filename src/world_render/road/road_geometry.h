// Road geometry: turns a road item into its road segment (kind 0).
//
// The centre line is the road's cubic curve, sampled in n + 1 sections at equal steps of the
// curve parameter. At each section the right vector S = normalise(T x up) and the section normal
// N = S x T give the cross-section; lateral offsets are positive to the right. Every element
// builder walks the same sections with the same blends from the previous road (centre half
// width and side heights), so their edges meet exactly.
//
// A build counts every part first and makes one allocation for the whole segment through the
// shared layout (segment_t::alloc_parts), so the block size follows from the types. Part map:
//   0, 1  right and left shoulder (city: sidewalk)      5      centre strip
//   2     centre blend bands                            6, 7   visual railings
//   3     carriageways                                  8      city kerbs
//   4     markings                                      9, 10  railing collision pieces
//   11    start patch (drawn through the extra proto)
//   12 .. 11 + g  terrain strips and stamps (road_terrain.h); 12 + g stays empty
//   13 + g        cracks, only with the "Cracks" setting and at least one crack row.
// Strips hold two vertices per section, the right one first; each step adds the triangles
// (a_i, b_i, a_i+1) and (a_i+1, b_i, b_i+1). A part of several strips keeps them one after the
// other.
//
// A definition index of the road outside its table (look, road, sidewalk, terrain or centre
// material) gives one error naming the road and leaves that element without geometry or
// material; a bad look or terrain profile builds nothing.
#pragma once

#include "kernel/math/math_types.h"
#include "segment/segment.h"
#include "world/defs/resource_server.h"
#include "world/items/road_item.h"
#include "world_render/railing/railing.h"
#include "world_render/road/road_terrain.h"

#include <cstdint>

namespace kelvo {

inline constexpr uint32_t ROAD_PART_SHOULDER_RIGHT = 0;
inline constexpr uint32_t ROAD_PART_SHOULDER_LEFT = 1;
inline constexpr uint32_t ROAD_PART_CENTRE_BANDS = 2;
inline constexpr uint32_t ROAD_PART_CARRIAGEWAY = 3;
inline constexpr uint32_t ROAD_PART_MARKINGS = 4;
inline constexpr uint32_t ROAD_PART_CENTRE_STRIP = 5;
inline constexpr uint32_t ROAD_PART_KERBS = 8;
inline constexpr uint32_t ROAD_PART_START_PATCH = SEGMENT_ROAD_START_PATCH;
// Parts of a road without terrain, stamps or cracks.
inline constexpr uint32_t ROAD_PARTS_BASE = 13;
// City kerbs and sidewalks stand this high above the road.
inline constexpr float ROAD_KERB_HEIGHT = 0.2f;

// The tables of the world definitions a road build reads. Material lists hold the not-found
// material at entry 0 and definition i at entry i + 1; the accessory list starts at entry 0.
struct road_defs_t {
    const road_look_t* looks = nullptr;
    uint32_t look_count = 0;
    const material_tie_t* road_materials = nullptr;
    uint32_t road_material_count = 0;
    const material_tie_t* road_materials2 = nullptr;
    uint32_t road_material2_count = 0;
    const material_tie_t* sidewalk_materials = nullptr;
    uint32_t sidewalk_material_count = 0;
    const material_tie_t* terrain_materials = nullptr;
    uint32_t terrain_material_count = 0;
    const material_tie_t* acc_materials = nullptr;
    uint32_t acc_material_count = 0;
    material_u* road_cracks = nullptr;
    c_item_t* transitions[3] = {};
    road_blend_cache_t* blend_cache = nullptr;
    const ter_profile_t* terrain_profiles = nullptr;
    uint32_t terrain_profile_count = 0;
    const stamp_template_t* stamp_templates = nullptr;
    uint32_t stamp_template_count = 0;
    const vegetation_scheme_t* vegetation_schemes = nullptr;
    uint32_t vegetation_scheme_count = 0;
    // Prepared on first use by the road builds (blend factors and instance).
    railing_model_t* railings = nullptr;
    uint32_t railing_count = 0;
};

// The tables of server (all empty for null).
road_defs_t road_defs_of(resource_server_u* server);

// The per-build cross-section parameters.
struct road_section_params_t {
    vec3_t start_position = {0, 0, 0};
    vec3_t end_position = {0, 0, 0};
    vec3_t start_tangent = {0, 0, 0};
    vec3_t end_tangent = {0, 0, 0};
    bool third_lanes = false;
    bool city = false;
    bool width_blend = false;
    bool height_blend = false;
    float width = 0.0f;         // one carriageway, centre strip edge to road edge
    float centre = 0.0f;        // centre half width at section 0
    float centre_target = 0.0f; // the look's centre half width, reached at section n
    float inner_u = 0.0f;
    float outer_u = 0.0f;
    float centre_step = 0.0f;
    float right_height = 0.0f; // metres at section 0
    float left_height = 0.0f;
    float right_height_step = 0.0f;
    float left_height_step = 0.0f;
    float right_height_end = 0.0f; // this road's own offsets, reached at section n
    float left_height_end = 0.0f;
    float right_shoulder_outer_u = 0.0f;
    float left_shoulder_inner_u = 0.0f;
    float right_shoulder_inner_u = 0.0f;
    float left_shoulder_outer_u = 0.0f;
    float right_shoulder_width = 1.0f;
    float left_shoulder_width = 1.0f;
    float v_step = 3.0f;
    bool one_way = false;
};

// The counters of one build, zeroed at its start.
struct road_build_t {
    uint32_t index_total = 0;
    uint32_t vertex_total = 0;
    bool right_sidewalk = false;
    bool left_sidewalk = false;
    uint32_t marking_vertices = 0;
    uint32_t marking_indices = 0;
    uint32_t kerb_vertices = 0;
    uint32_t kerb_indices = 0;
    uint32_t crack_vertices = 0;
    uint32_t crack_indices = 0;
    uint32_t steps = 0;
    uint32_t extra_parts = 0; // terrain and stamp parts
    bool start_patch = false;
    road_terrain_count_t terrain;
    railing_build_t railing; // counted only on roads of more than one step
};

// One cross-section: curve point, unit tangent, right vector, normal, the blended centre half
// width and side heights, and the texture V.
struct road_section_t {
    uint32_t index = 0;
    vec3_t point = {0, 0, 0};
    vec3_t tangent = {0, 0, 0};
    vec3_t right = {0, 0, 0};
    vec3_t normal = {0, 0, 0};
    float centre = 0.0f;
    float right_height = 0.0f;
    float left_height = 0.0f;
    float v = 0.0f;
};

// The sections 0 .. n in order, with t and the blends grown step by step in single precision;
// the last section takes t = 1 and the target values exactly.
class road_section_walk_t {
  public:
    road_section_walk_t(const road_section_params_t& params, uint32_t steps);
    const road_section_t& section() const { return current; }
    bool done() const { return current.index > steps; }
    void advance();

  private:
    void evaluate();
    const road_section_params_t& params;
    uint32_t steps;
    float t = 0.0f;
    road_section_t current;
};

// Point, unit tangent, right vector and normal of the road's curve at t.
void road_curve_frame(const road_section_params_t& params, float t, vec3_t& point, vec3_t& tangent,
                      vec3_t& right, vec3_t& normal);

// The item on the other side of the road's start node (its previous item) or end node (next);
// null when there is none or it is dead.
kdop_item_u* road_previous_item(const road_item_u* road);
kdop_item_u* road_next_item(const road_item_u* road);
// The cross-section parameters of the road with its look; false without both nodes.
bool road_get_section_params(road_section_params_t& out, const road_item_u* road,
                             const road_look_t& look, const road_defs_t& defs, uint32_t steps);

// Fills the counters of parts 0 to 5, 8 and 11 and of the cracks, and adds the railing pieces
// counted in build.railing to the totals.
void road_count_parts(road_build_t& build, const road_item_u* road, const road_look_t& look,
                      const road_defs_t& defs);
// Counts, allocates and lays out every part and makes the protos. False, logged, when a part
// would pass 65,535 vertices or the block cannot be had.
bool road_prepare_parts(segment_t* segment, const road_item_u* road, road_build_t& build,
                        const road_look_t& look, const road_defs_t& defs);

// The element builders, in build order.
void road_build_surface(segment_t* segment, const road_build_t& build,
                        const road_section_params_t& params);
void road_build_kerbs(segment_t* segment, const road_build_t& build,
                      const road_section_params_t& params);
void road_build_markings(segment_t* segment, const road_build_t& build,
                         const road_section_params_t& params, const road_look_t& look);
void road_build_start_patch(segment_t* segment, const road_build_t& build, const road_item_u* road,
                            const road_look_t& look, const road_defs_t& defs, int32_t item_index);
void road_build_cracks(segment_t* segment, const road_build_t& build,
                       const road_section_params_t& params, const road_item_u* road,
                       int32_t item_index);

// Bends the railing pieces counted in build along the sections (nothing without pieces).
void road_place_railings(segment_t* segment, const road_build_t& build,
                         const road_section_params_t& params, const road_item_u* road);

// Centre and radius of every drawn part (with a proto and indices) from its vertex bounds.
void road_compute_part_spheres(segment_t* segment);
// Re-welds the terrain seams with the built neighbours and has the main cache refill them.
void road_refresh_neighbour_seams(road_item_u* road);

// The whole build; false when the road has no step, no usable look or its parts cannot be had.
// Unless rebuilding, the item is linked to the segment, shadow maps are attached and the item
// is queued with the main segment cache.
bool road_build(segment_t* segment, road_item_u* road, bool rebuild, const road_defs_t& defs);

// Registers the road builder with the road items at phase 0, unregisters it otherwise (the game
// module's load step).
bool road_builder_apply(int32_t phase);

} // namespace kelvo
