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

seam_light_fn_t g_seam_light = segment_t::light_grey;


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
    const uint32_t steps =
        seam_terrain_only(road) ? road->terrain_step_count() : road->step_count();
    const uint32_t right = road->side_cells(SIDE_RIGHT);
    const uint32_t cells = road->side_cells(side);
    const uint64_t start =
        side == SIDE_LEFT && right ? (uint64_t(right) + 1) * (uint64_t(steps) + 1) : 0;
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

// What a road-to-prefab weld joins: one side's strip of the road and count + 1 prefab vertices.
struct seam_prefab_t {
    segment_t* road_segment;
    segment_t* prefab_segment;
    seam_strip_t strip;
    pnct_vertex_t* prefab;
    uint32_t count;
};

// False when nothing is welded: a terrain-only road, an unbuilt segment, no cells on the side,
// or (with a warning) a prefab part or vertex range outside the prefab segment.
bool seam_prefab(segment_item_u* road, segment_item_u* prefab, uint32_t part, uint32_t count,
                 uint32_t first, uint32_t side, seam_prefab_t& out) {
    out.road_segment = seam_segment(road);
    out.prefab_segment = seam_segment(prefab);
    if (!out.road_segment || !out.prefab_segment || seam_terrain_only(road))
        return false;
    out.count = std::min(count, road->side_cells(side));
    if (out.count == 0)
        return false;
    const segment_t* p = out.prefab_segment;
    if (part >= p->part_count || uint64_t(first) + out.count >= uint64_t(p->vertex_counts[part])) {
        msg_warning("[game] A road cannot be welded to vertices %u to %u of prefab part %u: the "
                    "part is not there or holds fewer vertices.",
                    first, first + out.count, part);
        return false;
    }
    out.prefab = p->vertex_data[part] + first;
    out.strip = seam_road_strip(road, out.road_segment, side);
    return true;
}

// Welds line `line` of the road strip to the prefab vertices. The vertex that moves lends its
// light from its own segment; the kept vertex's normal is preferred unless it points down.
void seam_prefab_weld(const seam_prefab_t& w, uint32_t line, bool road_moves) {
    for (uint32_t r = 0; r <= w.count; ++r) {
        pnct_vertex_t& rv = w.strip.at(line, r);
        pnct_vertex_t& keep = road_moves ? w.prefab[r] : rv;
        pnct_vertex_t& move = road_moves ? rv : w.prefab[r];
        const segment_t* lit = road_moves ? w.road_segment : w.prefab_segment;
        const uint32_t grey = g_seam_light(lit, vertex_position(move));
        const vec3_t preferred = keep.normal[1] >= 0.0f ? vertex_normal(keep) : vertex_normal(move);
        seam_weld_pair(keep, move, grey, preferred);
    }
}

} // namespace

void terrain_seams_set_light(seam_light_fn_t light) {
    g_seam_light = light ? light : segment_t::light_grey;
}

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
            const uint32_t grey = g_seam_light(segment_a, vertex_position(va));
            const vec3_t preferred = va.normal[1] >= 0.0f ? vertex_normal(va) : vertex_normal(vb);
            seam_weld_pair(vb, va, grey, preferred);
        }
    }
}

void weld_road_end_to_prefab(segment_item_u* road, segment_item_u* prefab, uint32_t prefab_part,
                             uint32_t count, uint32_t prefab_vertex, bool left_side) {
    seam_prefab_t w;
    if (seam_prefab(road, prefab, prefab_part, count, prefab_vertex,
                    left_side ? SIDE_LEFT : SIDE_RIGHT, w))
        seam_prefab_weld(w, w.strip.lines, true);
}

void weld_road_start_to_prefab(segment_item_u* road, segment_item_u* prefab, uint32_t prefab_part,
                               uint32_t count, uint32_t prefab_vertex, bool right_side) {
    seam_prefab_t w;
    if (seam_prefab(road, prefab, prefab_part, count, prefab_vertex,
                    right_side ? SIDE_RIGHT : SIDE_LEFT, w))
        seam_prefab_weld(w, 0, false);
}

} // namespace kelvo
