// Welds between neighbouring terrain strips: road to road and road to prefab. Each weld step
// joins one vertex pair: both take the light grey of one named vertex (keeping their alpha,
// which the blend materials read), one normal (their normalised sum, or a preferred normal
// where the two cancel) and the kept vertex's position.
#include "world_render/build/terrain_normals.h"

#include "kernel/assert.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"

#include <algorithm>

namespace kelvo {

namespace {

constexpr uint32_t SIDE_RIGHT = 0;
constexpr uint32_t SIDE_LEFT = 1;

vec3_t vertex_position(const pnct_vertex_t& v) {
    return {v.position[0], v.position[1], v.position[2]};
}
vec3_t vertex_normal(const pnct_vertex_t& v) {
    return {v.normal[0], v.normal[1], v.normal[2]};
}

// The item's segment when it has part arrays, else null.
segment_t* seam_segment(segment_item_u* item) {
    if (!item)
        return nullptr;
    segment_t* segment = item->get_segment();
    return segment && segment->vertex_data ? segment : nullptr;
}

bool seam_terrain_only(const segment_item_u* road) {
    return (road->item_flags() & SEGMENT_ITEM_TERRAIN_ONLY) != 0;
}

// One side's strip of a road's terrain grid: lines + 1 lines of cells + 1 vertices.
struct seam_strip_t {
    pnct_vertex_t* first;
    uint32_t cells;
    uint32_t lines;
    pnct_vertex_t& at(uint32_t line, uint32_t r) const { return first[line * (cells + 1) + r]; }
};

seam_strip_t seam_road_strip(const segment_item_u* road, const segment_t* segment, uint32_t side) {
    const uint32_t steps = seam_terrain_only(road) ? road->terrain_step_count() : road->step_count();
    const uint32_t right = road->side_cells(SIDE_RIGHT);
    const uint32_t cells = road->side_cells(side);
    const uint64_t start = side == SIDE_LEFT && right ? uint64_t(right + 1) * (uint64_t(steps) + 1) : 0;
    const uint64_t end = start + (uint64_t(cells) + 1) * (uint64_t(steps) + 1);
    K_ASSERT(segment->part_count > ROAD_TERRAIN_PART &&
                 end <= segment->vertex_counts[ROAD_TERRAIN_PART],
             "The road's terrain grid is smaller than its cells and steps say.");
    return {segment->vertex_data[ROAD_TERRAIN_PART] + start, cells, steps};
}

// move takes keep's position; both take grey and one normal.
void seam_weld_pair(pnct_vertex_t& keep, pnct_vertex_t& move, uint32_t grey,
                    const vec3_t& preferred) {
    keep.color = (keep.color & 0xFF000000u) | (grey & 0x00FFFFFFu);
    move.color = (move.color & 0xFF000000u) | (grey & 0x00FFFFFFu);
    vec3_t n = vertex_normal(keep) + vertex_normal(move);
    // Opposite normals would sum to nothing.
    if (vec3_length(n) < 0.01f)
        n = preferred;
    vec3_normalize(n);
    const float normal[3] = {n.x, n.y, n.z};
    for (int i = 0; i < 3; ++i) {
        keep.normal[i] = move.normal[i] = normal[i];
        move.position[i] = keep.position[i];
    }
}

// The prefab part's vertices first .. first + count, or null with a warning when the part or
// the range lies outside the prefab segment.
pnct_vertex_t* seam_prefab_vertices(const segment_t* prefab, uint32_t part, uint32_t first,
                                    uint32_t count) {
    if (part >= prefab->part_count ||
        uint64_t(first) + count >= uint64_t(prefab->vertex_counts[part])) {
        msg_warning("[game] A road cannot be welded to vertices %u to %u of prefab part %u: the "
                    "part is not there or holds fewer vertices.",
                    first, first + count, part);
        return nullptr;
    }
    return prefab->vertex_data[part] + first;
}

} // namespace

void weld_road_terrain_seam(segment_item_u* a, segment_item_u* b) {
    segment_t* segment_a = seam_segment(a);
    segment_t* segment_b = seam_segment(b);
    if (!segment_a || !segment_b || seam_terrain_only(a) != seam_terrain_only(b))
        return;
    const uint32_t sides = seam_terrain_only(a) ? 1 : 2;
    for (uint32_t side = 0; side < sides; ++side) {
        const uint32_t e = std::min(a->side_cells(side), b->side_cells(side));
        if (e == 0)
            continue;
        const seam_strip_t strip_a = seam_road_strip(a, segment_a, side);
        const seam_strip_t strip_b = seam_road_strip(b, segment_b, side);
        for (uint32_t r = 0; r <= e; ++r) {
            pnct_vertex_t& va = strip_a.at(strip_a.lines, r);
            pnct_vertex_t& vb = strip_b.at(0, r);
            const uint32_t grey = segment_t::light_grey(segment_a, vertex_position(va));
            const vec3_t preferred = va.normal[1] >= 0.0f ? vertex_normal(va) : vertex_normal(vb);
            seam_weld_pair(vb, va, grey, preferred);
        }
    }
}

void weld_road_end_to_prefab(segment_item_u* road, segment_item_u* prefab, uint32_t prefab_part,
                             uint32_t count, uint32_t prefab_vertex, bool left_side) {
    segment_t* segment_r = seam_segment(road);
    segment_t* segment_p = seam_segment(prefab);
    if (!segment_r || !segment_p || seam_terrain_only(road))
        return;
    const uint32_t side = left_side ? SIDE_LEFT : SIDE_RIGHT;
    count = std::min(count, road->side_cells(side));
    if (count == 0)
        return;
    pnct_vertex_t* pv = seam_prefab_vertices(segment_p, prefab_part, prefab_vertex, count);
    if (!pv)
        return;
    const seam_strip_t strip = seam_road_strip(road, segment_r, side);
    for (uint32_t r = 0; r <= count; ++r) {
        pnct_vertex_t& rv = strip.at(strip.lines, r);
        const uint32_t grey = segment_t::light_grey(segment_r, vertex_position(rv));
        const vec3_t preferred = pv[r].normal[1] >= 0.0f ? vertex_normal(pv[r]) : vertex_normal(rv);
        seam_weld_pair(pv[r], rv, grey, preferred);
    }
}

void weld_road_start_to_prefab(segment_item_u* road, segment_item_u* prefab, uint32_t prefab_part,
                               uint32_t count, uint32_t prefab_vertex, bool right_side) {
    segment_t* segment_r = seam_segment(road);
    segment_t* segment_p = seam_segment(prefab);
    if (!segment_r || !segment_p || seam_terrain_only(road))
        return;
    const uint32_t side = right_side ? SIDE_RIGHT : SIDE_LEFT;
    count = std::min(count, road->side_cells(side));
    if (count == 0)
        return;
    pnct_vertex_t* pv = seam_prefab_vertices(segment_p, prefab_part, prefab_vertex, count);
    if (!pv)
        return;
    const seam_strip_t strip = seam_road_strip(road, segment_r, side);
    for (uint32_t r = 0; r <= count; ++r) {
        pnct_vertex_t& rv = strip.at(0, r);
        const uint32_t grey = segment_t::light_grey(segment_p, vertex_position(pv[r]));
        const vec3_t preferred = rv.normal[1] >= 0.0f ? vertex_normal(rv) : vertex_normal(pv[r]);
        seam_weld_pair(rv, pv[r], grey, preferred);
    }
}

} // namespace kelvo
