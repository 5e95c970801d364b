// Road terrain strips and the terrain-only edges.
#include "world_render/road/road_terrain.h"

#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "kernel/util/bezier.h"
#include "segment/noise.h"
#include "segment/segment_cache.h"
#include "world/defs/prefab_descriptor.h"
#include "world/defs/world_tables.h"
#include "world/items/node_item.h"
#include "world/items/prefab_item.h"
#include "world/items/traffic_light.h"
#include "world_render/build/terrain_normals.h"
#include "world_render/road/road_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kelvo {

namespace {

// The two values also index the per-side arrays in road_build_terrain_strips, and its side loop
// stops after one side on a terrain edge. The right side must therefore stay 0.
constexpr uint32_t SIDE_RIGHT = 0;
constexpr uint32_t SIDE_LEFT = 1;
// The offset curves that give the strips their outward direction lie this far beyond the
// carriageway.
constexpr float OFFSET_CURVE_DISTANCE = 201.0f;
// Markers: the strip point that bounds the walls, the reach of a wall below and above it, and
// how far out the marker stands when the strip has no such point.
constexpr uint32_t MARKER_POINT = 3;
constexpr float MARKER_REACH = 32.0f;
constexpr float MARKER_OUT = 8.0f;
// No end transition.
constexpr int64_t NO_END_TRANSITION = 999999999;
// Serves both as the starting colour of a strip vertex and as the mask that keeps only alpha when
// the light is written.
constexpr uint32_t BLACK_OPAQUE = 0xFF000000u;

// One side's profile for the strip points 0 .. ROAD_QUADS_MAX: entries past the table's last
// repeat it.
struct strip_profile_t {
    // Height above the strip's base line, already multiplied by the side's coefficient. Entry 0 is
    // not read, because the strip's first point stays on the base line.
    float heights[ROAD_QUADS_MAX + 1] = {};
    // Horizontal distance from point j to point j + 1, so steps of 2 and 3 put the first three
    // points at 0, 2 and 5.
    float steps[ROAD_QUADS_MAX + 1] = {};
};

// The coefficient scales heights only, never steps. values must be at least 1, since values - 1
// would wrap at 0 and the clamp would no longer hold the index inside the tables.
void fill_profile(strip_profile_t& out, const float* heights, const float* steps, uint32_t values,
                  float coefficient) {
    for (uint32_t j = 0; j <= ROAD_QUADS_MAX; ++j) {
        const uint32_t e = std::min(j, values - 1);
        out.heights[j] = heights[e] * coefficient;
        out.steps[j] = steps[e];
    }
}

// Holds the text in the object itself, so a temporary can be passed straight to a message call: it
// lives until that full expression ends. The longest result, with a ten-digit index, still fits in
// 32 characters.
struct road_name_t {
    explicit road_name_t(const road_item_u* road) {
        std::snprintf(text, sizeof text, "Road %u", road->map_index());
    }
    char text[32];
};

const road_side_t& side_block(const road_item_u* road, uint32_t side) {
    return side == SIDE_RIGHT ? road->right : road->left;
}

bool profile_valid(const road_item_u* road, uint32_t side, const road_defs_t& defs) {
    const int32_t profile = side_block(road, side).terrain_profile;
    // The sign is tested before the cast, as a negative index would turn into a large unsigned
    // one.
    return profile >= 0 && uint32_t(profile) < defs.terrain_profile_count;
}

// The road's own profile of the side; false when its index lies outside the table.
bool road_profile(strip_profile_t& out, const road_item_u* road, uint32_t side,
                  const road_defs_t& defs) {
    // out is left untouched on failure, so a caller may fill it with a fallback first.
    if (!profile_valid(road, side, defs))
        return false;
    const road_side_t& block = side_block(road, side);
    const ter_profile_t& p = defs.terrain_profiles[uint32_t(block.terrain_profile)];
    fill_profile(out, p.heights, p.steps, TERRAIN_PROFILE_VALUES, block.profile_coef);
    return true;
}

// Noise amplitude of a side from the road's flags: 0 wins over 50 %.
float noise_amplitude(uint32_t flags, uint32_t side) {
    // The right side reads bits 2 and 3, the left side bits 0 and 1. With flags 0x4 the right side
    // gets 0.85 and the left side 1.5.
    const uint32_t bits = side == SIDE_RIGHT ? (flags >> 2) & 3 : flags & 3;
    if (bits & 2)
        return 0.0f;
    return (bits & 1) ? 0.85f : 1.5f;
}

// Transition length of a side in steps: 16, 8 or 4.
uint32_t transition_steps(uint32_t flags, uint32_t side) {
    // The right side reads bits 6 and 7, the left side bits 4 and 5. When both bits of a side are
    // set the lower one wins, giving 8 rather than 4.
    const uint32_t bits = side == SIDE_RIGHT ? (flags >> 6) & 3 : (flags >> 4) & 3;
    if (bits == 0)
        return 16;
    return (bits & 1) ? 8 : 4;
}

// Profile `which` (0 first, 1 second) of descriptor node d of the prefab: the node's own tables
// when it has no terrain points, else the prefab's profile of the node times its coefficient.
bool prefab_node_profile(strip_profile_t& out, prefab_item_u* prefab, uint32_t d, uint32_t which,
                         const road_defs_t& defs) {
    prefab_desc_u* desc = prefab->get_desc();
    const prefab_desc_node_t* node = desc ? desc->get_node(d) : nullptr;
    // The d bound protects the prefab's own per-node arrays, which are indexed below.
    if (!node || d >= PREFAB_NODES_MAX)
        return false;
    if (node->terrain_count == 0) {
        if (which == 0)
            fill_profile(out, node->first_heights, node->first_steps, PREFAB_PROFILE_VALUES, 1.0f);
        else
            fill_profile(out, node->second_heights, node->second_steps, PREFAB_PROFILE_VALUES,
                         1.0f);
        return true;
    }
    // The profile index sits in bits 8 to 15 of the node's terrain word, so it can reach 255 and
    // still has to be checked against the table.
    const uint32_t profile = (prefab->node_terrain[d] >> 8) & 0xFF;
    if (profile >= defs.terrain_profile_count)
        return false;
    const ter_profile_t& p = defs.terrain_profiles[profile];
    fill_profile(out, p.heights, p.steps, TERRAIN_PROFILE_VALUES, prefab->node_profile_coef[d]);
    return true;
}

// The descriptor nodes a = (origin + k) mod m and b = (origin + k + 1) mod m of the prefab's slot
// k that holds node; false when no slot holds it.
bool prefab_nodes_at(prefab_item_u* prefab, const node_item_u* node, uint32_t& a, uint32_t& b) {
    prefab_desc_u* desc = prefab->get_desc();
    // The count is capped because m also bounds the walk over the prefab's own slots.
    const uint32_t m = desc ? std::min(desc->get_node_count(), PREFAB_NODES_MAX) : 0;
    if (m == 0 || !node)
        return false;
    // The remainder of a negative origin is negative in C++, hence the second modulo. Origin -1
    // with 4 nodes gives -1, then 3, then o = 3; slot k = 2 then yields a = 1 and b = 2.
    const uint32_t o = uint32_t((int32_t(prefab->origin) % int32_t(m) + int32_t(m)) % int32_t(m));
    for (uint32_t k = 0; k < m; ++k) {
        if (prefab->nodes[k].get() != node)
            continue;
        a = (o + k) % m;
        b = (o + k + 1) % m;
        return true;
    }
    return false;
}

// Both the type id and the class descriptor must match before the cast. A null item gives null, so
// callers can pass a neighbour that does not exist.
prefab_item_u* as_prefab(kdop_item_u* item) {
    return item && item->type_id() == KDOP_ITEM_PREFAB &&
                   item->is_kind_of(&prefab_item_u::descriptor)
               ? static_cast<prefab_item_u*>(item)
               : nullptr;
}

const road_item_u* as_road(kdop_item_u* item) {
    return item && item->type_id() == KDOP_ITEM_ROAD && item->is_kind_of(&road_item_u::descriptor)
               ? static_cast<const road_item_u*>(item)
               : nullptr;
}

// Everything one side's strip sections read.
struct side_blend_t {
    strip_profile_t current, previous, next;
    float amplitude = 0.0f;
    // Used by section 0 alone, where the strip meets the previous item.
    float previous_amplitude = 0.0f;
    // Sections 0 to L - 1 blend from the previous profile; 0 means that the strip starts directly
    // on its own profile.
    uint32_t start_length = 0; // L
    // First section that blends towards the next profile. The default lies beyond any section
    // index, so the end branch is then not taken.
    int64_t end_start = NO_END_TRANSITION; // E
};

void side_blend(side_blend_t& out, const road_item_u* road, uint32_t side, uint32_t n,
                const road_defs_t& defs) {
    // The result is not tested: road_count_terrain has already refused a road whose used side has
    // a bad profile. The neighbours below start as copies of this profile, so a missing one leaves
    // no transition.
    road_profile(out.current, road, side, defs);
    out.amplitude = noise_amplitude(road->map_flags, side);
    out.previous = out.current;
    out.previous_amplitude = out.amplitude;
    out.next = out.current;
    out.start_length = 0;
    out.end_start = NO_END_TRANSITION;
    const uint32_t length = transition_steps(road->map_flags, side);
    kdop_item_u* before = road_previous_item(road);
    // The previous road's amplitude is taken along with its profile, so that section 0 repeats the
    // height and noise the neighbour ends with.
    if (const road_item_u* previous = as_road(before)) {
        if (road_profile(out.previous, previous, side, defs)) {
            out.previous_amplitude = noise_amplitude(previous->map_flags, side);
            out.start_length = length;
        } else {
            out.previous = out.current;
        }
    } else if (prefab_item_u* prefab = as_prefab(before)) {
        uint32_t a = 0, b = 0;
        // At the start node the left side takes the second profile of node a and the right side
        // the first profile of node b. At the end node below the two sides swap these roles.
        if (prefab_nodes_at(prefab, road->start_node.get(), a, b) &&
            (side == SIDE_LEFT ? prefab_node_profile(out.previous, prefab, a, 1, defs)
                               : prefab_node_profile(out.previous, prefab, b, 0, defs)))
            out.start_length = length;
        else
            out.previous = out.current;
    }
    // Only a prefab sets an end transition. Where a road follows, the join is left to that road's
    // own start blend.
    if (prefab_item_u* prefab = as_prefab(road_next_item(road))) {
        uint32_t a = 0, b = 0;
        // The end blend covers the last length sections but never section 0, which belongs to the
        // start. With n = 20 and length 16 it starts at 4; with n = 10 it starts at 1 instead of
        // -6.
        if (prefab_nodes_at(prefab, road->end_node.get(), a, b) &&
            (side == SIDE_RIGHT ? prefab_node_profile(out.next, prefab, a, 1, defs)
                                : prefab_node_profile(out.next, prefab, b, 0, defs)))
            out.end_start = std::max<int64_t>(1, int64_t(n) - int64_t(length));
        else
            out.next = out.current;
    }
}

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1 with a level slope at both ends, so blended heights leave and
// meet the plain profile without a crease.
float smoothstep(float s) {
    return 3.0f * s * s - 2.0f * s * s * s;
}

// The Q + 1 vertices of one section of a strip and its two markers.
void build_strip_section(pnct_vertex_t* out, pnct_vertex_t* markers, const vec3_t& direction,
                         const vec3_t& base, uint32_t quads, uint32_t i, uint32_t n,
                         const side_blend_t& blend, const float* noise) {
    const int64_t e = blend.end_start;
    const uint32_t l = blend.start_length;
    // Where the two transitions overlap on a short road, the end blend wins, since the code below
    // tests in_end first.
    const bool in_end = int64_t(i) >= e;
    float s_end = 0.0f;
    // Zero at section E, rising towards 1. With n = 20 and E = 4, section 12 gives 8 / 16 = 0.5.
    // The last section is left out because it takes the next profile directly; this also avoids a
    // division by zero when n equals E.
    if (in_end && i < n)
        s_end = float(int64_t(i) - e) / float(int64_t(n) - e);
    // Section 2 of a length of 8 gives 0.25: steps then take 25 % of the road's own profile, but
    // heights only smoothstep(0.25), about 15.6 %.
    const float s_start = l > 0 ? float(i) / float(l) : 1.0f;
    const float amplitude = (i == 0 && !in_end) ? blend.previous_amplitude : blend.amplitude;
    // Distance of the current point from the base, grown by one step at the end of each pass.
    float d = 0.0f;
    bool marked = false;
    vec3_t marker = base;
    float marker_distance = 0.0f;
    for (uint32_t j = 0; j <= quads; ++j) {
        vec3_t at = base + direction * d;
        // Point 0 gets neither height nor noise, so the strip stays attached to the road's edge.
        // Point 1 gets its profile height but no noise.
        if (j >= 1) {
            float h;
            const float* current = blend.current.heights;
            if (!in_end) {
                if (i < l)
                    h = i == 0 ? blend.previous.heights[j]
                               : (1.0f - smoothstep(s_start)) * blend.previous.heights[j] +
                                     smoothstep(s_start) * current[j];
                else
                    h = current[j];
            } else if (i < n) {
                h = (1.0f - smoothstep(s_end)) * current[j] +
                    smoothstep(s_end) * blend.next.heights[j];
            } else {
                h = blend.next.heights[j];
            }
            at.y += h;
        }
        if (j >= 2 && noise) {
            // Noise is looked up by rounded world position, so strips that meet at the same point
            // read the same value. The mask repeats the table every 256 units and also handles
            // negative coordinates: -3 becomes 253.
            const uint32_t x = uint32_t(std::lround(at.x)) & 255u;
            const uint32_t z = uint32_t(std::lround(at.z)) & 255u;
            at.y += noise[x * NOISE_TABLE_SIDE + z] * amplitude;
        }
        float step;
        const float* current = blend.current.steps;
        if (!in_end) {
            if (i < l)
                step = i == 0 ? blend.previous.steps[j]
                              : (1.0f - s_start) * blend.previous.steps[j] + s_start * current[j];
            else
                step = current[j];
        } else if (i < n) {
            step = (1.0f - s_end) * current[j] + s_end * blend.next.steps[j];
        } else {
            step = blend.next.steps[j];
        }
        // This point's position is already fixed, so its step moves only the next one.
        d += step;
        // Taken after height and noise, so the marker follows the finished ground. The distance
        // already includes this point's own step, and a strip with no extent falls back to the
        // fixed distance below.
        if (j == MARKER_POINT) {
            marked = true;
            marker = at;
            marker_distance = d;
        }
        // Normal and colour are not written here: they keep the values from road_layout_terrain
        // until the normal and light passes replace them.
        pnct_vertex_t& v = out[j];
        v.position[0] = at.x;
        v.position[1] = at.y;
        v.position[2] = at.z;
        v.tex_coord[0] = 0.0f;
        v.tex_coord[1] = 0.0f;
    }
    if (!marked || !(marker_distance > 0.0f))
        marker = base + direction * MARKER_OUT;
    // Both markers are cleared first, then share x and z and differ only in height, forming a
    // vertical pair 64 units apart.
    markers[0] = {};
    markers[1] = {};
    markers[0].position[0] = markers[1].position[0] = marker.x;
    markers[0].position[1] = marker.y - MARKER_REACH;
    markers[1].position[1] = marker.y + MARKER_REACH;
    markers[0].position[2] = markers[1].position[2] = marker.z;
}

} // namespace

bool road_count_terrain(road_build_t& build, const road_item_u* road, const road_defs_t& defs,
                        const segment_t* segment) {
    const int32_t kind = segment->kind;
    // build.steps and segment->kind must be set before this call. The counts are added to the
    // build's totals, so a build should be counted once.
    road_terrain_count_t& t = build.terrain;
    const uint64_t n = build.steps;
    t.right_quads = road->side_cells(SIDE_RIGHT);
    t.left_quads = kind == SEGMENT_ROAD ? road->side_cells(SIDE_LEFT) : 0;
    // A profile outside its table leaves the road inert.
    for (uint32_t side : {SIDE_RIGHT, SIDE_LEFT})
        if ((side == SIDE_RIGHT ? t.right_quads : t.left_quads) > 0 &&
            !profile_valid(road, side, defs)) {
            // Called for its message only, as the index is already known to be bad. A negative
            // index is passed as a large unsigned one, which also lies outside the table.
            world_index_valid(uint32_t(int32_t(side_block(road, side).terrain_profile)),
                              defs.terrain_profile_count, road_name_t(road).text,
                              "the terrain profile table");
            return false;
        }
    // Computed in 64 bits so that the limit test sees the true size. With 8 quads and n = 20 a
    // side needs 9 * 21 = 189 vertices.
    const uint64_t right = t.right_quads ? (uint64_t(t.right_quads) + 1) * (n + 1) : 0;
    const uint64_t left = t.left_quads ? (uint64_t(t.left_quads) + 1) * (n + 1) : 0;
    // The markers, two a section, and the strips are bounded by what a part may hold.
    if (n + 1 > SEGMENT_PART_VERTICES_MAX || right + left > SEGMENT_PART_VERTICES_MAX) {
        msg_warning("[game] %s has %llu steps: its terrain would pass 65,535 vertices; it is not "
                    "built.",
                    road_name_t(road).text, (unsigned long long)n);
        return false;
    }
    t.right_vertices = uint32_t(right);
    t.left_vertices = uint32_t(left);
    // Having no strip is a success, and the build then asks for no extra parts.
    if (right + left == 0)
        return true;
    // Each quad is two triangles, hence six indices: 8 quads over 20 steps take 960.
    t.indices = uint32_t(6 * n * (t.right_quads + t.left_quads));
    build.vertex_total += t.right_vertices + t.left_vertices;
    build.index_total += t.indices;
    t.stamps.clear();
    // A missing stamp still adds a default entry, which keeps entry i matched to road->stamps[i].
    // road_layout_terrain relies on that when it writes the parts back.
    for (uint32_t i = 0; i < road->stamps.count(); ++i) {
        const stamp_item_u* stamp = road->stamps[i].get();
        road_stamp_t s;
        if (stamp) {
            s.template_index = stamp->template_index;
            s.shader = stamp->material;
            s.along = stamp->cell_along;
            s.across = stamp->cell_across;
        }
        t.stamps.push_back(s);
    }
    // Only what counting needs is filled in; the material pointers and the blend cache are
    // supplied later by road_layout_terrain.
    road_stamp_defs_t stamp_defs;
    road_stamp_road_t stamp_road;
    t.parts = {};
    t.parts.steps = build.steps;
    stamp_road.right_cells = t.right_quads;
    stamp_road.left_cells = t.left_quads;
    stamp_road.right_shader = road->right.terrain_shader;
    stamp_road.left_shader = road->left.terrain_shader;
    stamp_road.stamps = t.stamps.data();
    stamp_road.stamp_count = uint32_t(t.stamps.size());
    stamp_defs.terrain_material_count = defs.terrain_material_count;
    stamp_defs.templates = defs.stamp_templates;
    stamp_defs.template_count = defs.stamp_template_count;
    road_assign_stamp_parts(stamp_road, segment, t.parts, stamp_defs);
    // Must follow the assignment, which works out the number of parts. The caller sizes the
    // segment's part arrays from this.
    build.extra_parts = t.parts.terrain_parts;
    return true;
}

void road_layout_terrain(segment_t* segment, const road_build_t& build, const road_item_u* road,
                         const road_defs_t& defs) {
    const road_terrain_count_t& t = build.terrain;
    const uint32_t vertices = t.right_vertices + t.left_vertices;
    // The allocated count must equal the counted one, since the loops below trust it to stay
    // inside the vertex block.
    if (vertices == 0 || segment->part_count <= ROAD_TERRAIN_PART ||
        segment->vertex_counts[ROAD_TERRAIN_PART] != vertices)
        return;
    pnct_vertex_t* grid = segment->vertex_data[ROAD_TERRAIN_PART];
    for (uint32_t v = 0; v < vertices; ++v) {
        grid[v] = {};
        grid[v].normal[1] = 1.0f;
        grid[v].color = BLACK_OPAQUE;
    }
    // Missing materials keep a null entry, so that a terrain shader index can be used here
    // unchanged. The vector must outlive road_build_stamp_cells, because stamp_defs points into
    // it.
    std::vector<c_item_t*> materials(defs.terrain_material_count, nullptr);
    for (uint32_t m = 0; m < defs.terrain_material_count; ++m)
        if (material_u* material = defs.terrain_materials[m].get())
            materials[m] = material->item;
    road_stamp_defs_t stamp_defs;
    stamp_defs.terrain_materials = materials.data();
    stamp_defs.terrain_material_count = defs.terrain_material_count;
    stamp_defs.templates = defs.stamp_templates;
    stamp_defs.template_count = defs.stamp_template_count;
    stamp_defs.blend_cache = defs.blend_cache;
    // A working copy, because build is const here; the part of each stamp is read back from it at
    // the end.
    std::vector<road_stamp_t> stamps = t.stamps;
    road_stamp_road_t stamp_road;
    stamp_road.right_cells = t.right_quads;
    stamp_road.left_cells = t.left_quads;
    stamp_road.right_shader = road->right.terrain_shader;
    stamp_road.left_shader = road->left.terrain_shader;
    stamp_road.stamps = stamps.data();
    stamp_road.stamp_count = uint32_t(stamps.size());
    road_build_stamp_cells(segment, t.parts, stamp_defs, stamp_road,
                           segment->index_data[ROAD_TERRAIN_PART]);
    for (uint32_t i = 0; i < stamps.size() && i < road->stamps.count(); ++i)
        if (stamp_item_u* stamp = road->stamps[i].get())
            stamp->part = stamps[i].part;
}

void road_build_terrain_strips(segment_t* segment, const road_build_t& build,
                               const road_section_params_t& params, const road_item_u* road,
                               const road_defs_t& defs) {
    const road_terrain_count_t& t = build.terrain;
    const uint32_t n = build.steps;
    const uint32_t vertices = t.right_vertices + t.left_vertices;
    if (vertices == 0 || n == 0 || segment->part_count <= ROAD_TERRAIN_PART ||
        segment->vertex_counts[ROAD_TERRAIN_PART] != vertices)
        return;
    const bool terrain_edge = segment->kind == SEGMENT_ROAD_TERRAIN;
    // A terrain edge has no carriageway, so its strip starts on the curve itself.
    const float w = terrain_edge ? 0.0f : params.width;
    // Two markers for each of the n + 1 sections. The right side's block comes first: with n = 20,
    // section 3 of the left side starts at 42 + 6 = 48.
    const uint32_t k = 2 * n + 2;
    pnct_vertex_t* grid = segment->vertex_data[ROAD_TERRAIN_PART];
    pnct_vertex_t* markers = segment->markers();
    const uint32_t sides = terrain_edge ? 1 : 2;
    if (!markers || segment->marker_count < sides * k)
        return;
    const float* noise = noise_table_a();

    // Offset curves beside the road, one per side, with the centre curve's tangents.
    vec3_t ends[2][2];
    // The curves are built from the centre curve's frames at both ends. Each section later aims
    // its strip at the point with the same parameter on its side's curve.
    for (uint32_t e = 0; e < 2; ++e) {
        vec3_t point, tangent, right, normal;
        road_curve_frame(params, float(e), point, tangent, right, normal);
        ends[SIDE_RIGHT][e] = point + right * (w + OFFSET_CURVE_DISTANCE);
        ends[SIDE_LEFT][e] = point - right * (w + OFFSET_CURVE_DISTANCE);
    }
    side_blend_t blends[2];
    const uint32_t quads[2] = {t.right_quads, t.left_quads};
    // The right strip fills the start of the shared vertex block and the left strip follows it.
    pnct_vertex_t* firsts[2] = {grid, grid + t.right_vertices};
    for (uint32_t side = 0; side < sides; ++side)
        if (quads[side] > 0)
            side_blend(blends[side], road, side, n, defs);

    float curve_t = 0.0f;
    for (road_section_walk_t walk(params, n); !walk.done(); walk.advance()) {
        const road_section_t& s = walk.section();
        // The last section is set to exactly 1, as adding 1 / n repeatedly gathers rounding error
        // and would miss the curve's end.
        if (s.index > 0)
            curve_t = s.index == n ? 1.0f : curve_t + 1.0f / float(n);
        const float c = terrain_edge ? 0.0f : s.centre;
        for (uint32_t side = 0; side < sides; ++side) {
            const float sign = side == SIDE_RIGHT ? 1.0f : -1.0f;
            const float shoulder =
                side == SIDE_RIGHT ? params.right_shoulder_width : params.left_shoulder_width;
            vec3_t base = s.point;
            // Without a centre offset, a width of 7 and a shoulder of 1 put the bases 8 to the
            // right and 8 to the left of the curve.
            if (w > 0.0f)
                base = base + s.right * (sign * (c + w + shoulder));
            if (params.city && !terrain_edge)
                base.y += ROAD_KERB_HEIGHT;
            base.y += side == SIDE_RIGHT ? s.right_height : s.left_height;
            if (quads[side] == 0)
                continue;
            vec3_t outer, tangent;
            bezier_eval(ends[side][0], params.start_tangent, ends[side][1], params.end_tangent,
                        curve_t, &outer, &tangent);
            vec3_t direction = outer - base;
            // Flattened before normalizing, so that profile steps measure horizontal distance and
            // height comes only from the profile and noise.
            direction.y = 0.0f;
            vec3_normalize_safe(direction);
            build_strip_section(firsts[side] + s.index * (quads[side] + 1),
                                markers + side * k + 2 * s.index, direction, base, quads[side],
                                s.index, n, blends[side], noise);
        }
    }
    // Normals need the neighbouring sections, so they wait until the whole grid has its positions.
    // The left side passes a flag because its points run outwards in the opposite direction.
    for (uint32_t side = 0; side < sides; ++side) {
        if (quads[side] == 0)
            continue;
        grid_normals_rows(n, firsts[side], quads[side], side == SIDE_LEFT, nullptr);
        grid_normals_edges(n, quads[side], firsts[side], side == SIDE_LEFT);
    }
    for (uint32_t v = 0; v < vertices; ++v) {
        const vec3_t at = {grid[v].position[0], grid[v].position[1], grid[v].position[2]};
        // The mask drops any earlier colour and keeps alpha, so light replaces the old value
        // instead of mixing with it. It is sampled at the final vertex positions.
        grid[v].color = (grid[v].color & BLACK_OPAQUE) | segment_t::light_grey(segment, at);
    }
}

bool road_prepare_terrain_parts(segment_t* segment, road_item_u* road, road_build_t& build,
                                const road_defs_t& defs) {
    if (!road_count_terrain(build, road, defs, segment))
        return false;
    // The right railing only.
    if (build.steps > 1)
        railing_count_pieces(build.railing, road, build.steps, road_previous_item(road),
                             road_next_item(road), defs.railings, defs.railing_count, false);
    const uint32_t parts = ROAD_PARTS_BASE + build.extra_parts;
    // A part that no counter below fills stays at zero vertices and indices.
    std::vector<uint32_t> vertices(parts, 0), indices(parts, 0);
    // The left strip has no vertices on a terrain edge, so the right count equals the total that
    // the layout and strip functions compare against.
    vertices[ROAD_TERRAIN_PART] = build.terrain.right_vertices;
    indices[ROAD_TERRAIN_PART] = build.terrain.indices;
    railing_part_counts(build.railing, vertices.data(), indices.data());
    if (!segment->alloc_parts(parts, vertices.data(), indices.data(), 2 * (build.steps + 1)))
        return false;
    // Cleared because the strip pass writes markers only for a side that has quads.
    std::memset(segment->markers(), 0, segment->marker_count * sizeof(pnct_vertex_t));
    road_layout_terrain(segment, build, road, defs);
    railing_make_protos(segment, build.railing, road);
    return true;
}

bool road_build_terrain(segment_t* segment, road_item_u* road, bool rebuild,
                        const road_defs_t& defs) {
    // Set before anything is counted, because the counting and strip functions read the kind to
    // leave out the left side.
    segment->kind = SEGMENT_ROAD_TERRAIN;
    // A rebuild keeps the item link and shadow maps made by the first build.
    if (!rebuild) {
        segment->item = road;
        segment_t::attach_shadow_maps(segment);
    }
    road_build_t build;
    build.steps = road->terrain_step_count();
    if (build.steps == 0)
        return false;
    // A terrain edge has no carriageway: an empty look gives no width and no blends.
    static const road_look_t no_look;
    road_section_params_t params;
    if (!road_get_section_params(params, road, no_look, defs, build.steps))
        return false;
    // The midpoint between the two ends of the edge.
    segment->reference_point = params.start_position * 0.5f + params.end_position * 0.5f;
    if (!road_prepare_terrain_parts(segment, road, build, defs))
        return false;
    road_place_railings(segment, build, params, road);
    road_build_terrain_strips(segment, build, params, road, defs);
    // Must follow the strips: their light pass replaces each vertex colour and would wipe out the
    // ground darkened under the vegetation.
    road_place_vegetation(segment, build, road, defs);
    road_refresh_neighbour_seams(road);
    // Runs after the placing steps, so that the spheres are taken from finished geometry.
    road_compute_part_spheres(segment);
    segment_world_t* world = segment_get_world();
    // Only a first build queues the road, and only when a world with a main cache exists; without
    // one the build still succeeds.
    if (!rebuild && world && world->main_cache())
        world->main_cache()->queue_item(road);
    return true;
}

} // namespace kelvo
