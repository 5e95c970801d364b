// Walks over the parts of a built segment by its kind: the solid triangles on which signs and
// traffic lights stand, the day and night switch of the building effects, and the editor's
// cross-section lines.
#include "kernel/msg.h"
#include "kernel/util/triangle_subheap.h"
#include "render/draw/r_effect.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/lines/lines.h"
#include "segment/segment.h"

namespace kelvo {

namespace {

// Effect flags.
constexpr uint32_t EFFECT_NOT_SOLID = 0x10;
constexpr uint32_t EFFECT_BUILDING_DAY = 0x10000000;
constexpr uint32_t EFFECT_BUILDING_NIGHT = 0x20000000;
constexpr uint32_t EFFECT_ENV_DAY = 0x40000000;
constexpr uint32_t EFFECT_ENV_NIGHT = 0x80000000;

constexpr uint32_t LINE_COLOR = 0xff0000ff;
constexpr uint32_t LINE_COLOR_HALF_STEP = 0xff00ffff;

// Part numbers past part_count and parts without indices are skipped here, so callers can pass
// fixed numbers such as SEGMENT_ROAD_START_PATCH without testing that the segment really has them.
void add_part(const segment_t* s, uint32_t part, triangle_heap_t& partition) {
    if (part >= s->part_count || s->index_counts[part] == 0)
        return;
    // The vertex adapter steps by a whole pnct_vertex_t but takes only a vec3_t from the start of
    // each, so the triangles are built from positions alone.
    subheap_build(
        partition,
        array_adapter_t<vec3_t>(s->vertex_data[part], sizeof(pnct_vertex_t),
                                s->vertex_counts[part]),
        array_adapter_t<uint16_t>(s->index_data[part], sizeof(uint16_t), s->index_counts[part]));
}

void add_line(const pnct_vertex_t& a, const pnct_vertex_t& b, uint32_t color) {
    const vec3_t points[2] = {{a.position[0], a.position[1], a.position[2]},
                              {b.position[0], b.position[1], b.position[2]}};
    lines_add_strip(points, 2, color);
}

// The six lines of the quad whose marker vertices start at first.
void add_quad_lines(const segment_t* s, uint32_t first, uint32_t color) {
    // Summed in 64 bits: a first of 0xfffffffe plus 4 would wrap to 2 in 32 bits and pass the
    // test.
    if (uint64_t(first) + 4 > s->marker_count)
        return;
    const pnct_vertex_t* m = s->markers() + first;
    const pnct_vertex_t &a = m[0], &b = m[1], &c = m[2], &d = m[3];
    // Two triangles, a-b-c and c-b-d, so the shared edge b-c is drawn twice. The callers move on
    // by two markers per quad, which makes c and d of one quad a and b of the next.
    add_line(a, b, color);
    add_line(b, c, color);
    add_line(c, a, color);
    add_line(c, b, color);
    add_line(b, d, color);
    add_line(d, c, color);
}

} // namespace

// Adds to whatever partition already holds. A road contributes its surface, strips and start patch
// and then falls through to the terrain loop; kinds without a case add nothing.
void segment_t::collect_solid_triangles(const segment_t* s, triangle_heap_t& partition) {
    if (!s || !s->protos)
        return;
    uint32_t terrain_end = s->part_count;
    switch (s->kind) {
    case SEGMENT_ROAD:
        // Surface parts are taken whatever their effect flags say; only the strips below are
        // tested for EFFECT_NOT_SOLID.
        for (uint32_t part = 0; part < SEGMENT_ROAD_SURFACE_PARTS; ++part)
            if (s->part_has_proto(part))
                add_part(s, part, partition);
        for (uint32_t part = SEGMENT_ROAD_STRIP_FIRST; part < SEGMENT_ROAD_STRIP_END; ++part)
            if (s->part_has_proto(part) && !(s->part_effect_flags(part) & EFFECT_NOT_SOLID))
                add_part(s, part, partition);
        if (s->extra_proto)
            add_part(s, SEGMENT_ROAD_START_PATCH, partition);
        // On a road with cracks the last part is kept out of the terrain loop: with a part_count
        // of 12 the last terrain part is 10. The test against 0 keeps the count from wrapping
        // round to 0xffffffff.
        if ((s->flags & SEGMENT_CRACKS) && terrain_end > 0)
            --terrain_end;
        [[fallthrough]];
    case SEGMENT_ROAD_TERRAIN:
        for (uint32_t part = SEGMENT_ROAD_TERRAIN_FIRST; part < terrain_end; ++part)
            if (s->part_has_proto(part))
                add_part(s, part, partition);
        break;
    case SEGMENT_PREFAB:
        for (uint32_t part = 0; part < s->part_count; ++part)
            if (s->part_has_proto(part) && !(s->part_effect_flags(part) & EFFECT_NOT_SOLID))
                add_part(s, part, partition);
        break;
    default:
        break;
    }
}

// The segment itself stays as it is: the effect is replaced inside the materials of its
// prototypes, so whatever else uses such a material changes with it. An effect the world does not
// supply leaves the matching materials alone.
void segment_t::switch_day_night(const segment_t* s, bool day) {
    segment_world_t* world = segment_get_world();
    if (!s || !s->protos || !world)
        return;
    effect_u* building = world->building_effect(day ? BUILDING_FX_DAY : BUILDING_FX_NIGHT);
    effect_u* env = world->building_effect(day ? BUILDING_FX_ENV_DAY : BUILDING_FX_ENV_NIGHT);
    // The flags looked for belong to the opposite state: going to day finds the materials that
    // still carry a night effect and passes over the others.
    const uint32_t building_test = day ? EFFECT_BUILDING_NIGHT : EFFECT_BUILDING_DAY;
    const uint32_t env_test = day ? EFFECT_ENV_NIGHT : EFFECT_ENV_DAY;
    for (uint32_t part = 0; part < s->part_count; ++part) {
        if (!s->protos[part])
            continue;
        material_lock_t locked(s->protos[part]->material.get());
        material_t* m = locked.data();
        if (!m)
            continue;
        const effect_u* effect = m->effect.get();
        if (building && effect && (effect->flags & building_test))
            m->effect = building;
        // Read again because the assignment above may have replaced the effect, and the earlier
        // pointer may no longer be valid.
        effect = m->effect.get();
        if (env && effect && (effect->flags & env_test))
            m->effect = env;
    }
}

// A missing item is tolerated as far as the warning, which then prints -1 as the edge; past that
// point the counts and flags of the item are needed.
void segment_t::draw_debug_lines(const segment_t* s, segment_item_u* item) {
    if (!s)
        return;
    if (!s->protos) {
        segment_world_t* world = segment_get_world();
        msg_warning("Empty segment ! (edge %d)", world && item ? world->item_index(item) : -1);
        return;
    }
    if (!item)
        return;
    const uint32_t item_flags = item->item_flags();
    if (s->kind == SEGMENT_ROAD || s->kind == SEGMENT_ROAD_TERRAIN) {
        const bool road = s->kind == SEGMENT_ROAD;
        const uint32_t n = road ? item->step_count() : item->terrain_step_count();
        if (n == 0 || (item_flags & SEGMENT_ITEM_NO_BOUNDARY))
            return;
        const uint32_t color =
            (item_flags & SEGMENT_ITEM_HALF_STEP) ? LINE_COLOR_HALF_STEP : LINE_COLOR;
        // n steps have n + 1 cross-sections of two markers each. With n = 3 a side takes 8
        // markers, so side 1 starts at 8 and its last quad uses 12 to 15.
        const uint64_t side_markers = 2 * uint64_t(n) + 2;
        for (uint32_t side = 0; side < (road ? 2u : 1u); ++side) {
            if (item->side_cells(side) == 0)
                continue;
            const uint64_t first = side * side_markers;
            // Marker data never read past its end, whatever the item's counts say.
            for (uint32_t j = 0; j < n && first + 2 * uint64_t(j) + 4 <= s->marker_count; ++j)
                add_quad_lines(s, uint32_t(first + 2 * j), color);
        }
    } else if (s->kind == SEGMENT_PREFAB) {
        if (item_flags & SEGMENT_ITEM_TERRAIN_ONLY)
            return;
        const uint32_t n = item->node_count();
        uint64_t at = 0;
        for (uint32_t j = 0; j < n; ++j) {
            uint32_t points = 0, quads = 0;
            // Nodes are visited from the origin node onwards and wrap round: with 4 nodes and
            // origin 2 the order is 2, 3, 0, 1. The order matters because at adds up the markers
            // of the nodes already passed.
            item->node_terrain(uint32_t((uint64_t(item->origin_node()) + j) % n), points, quads);
            if (points == 0 || quads == 0)
                continue;
            for (uint32_t pair = 0;
                 pair + 1 < points && at + 2 * uint64_t(pair) + 4 <= s->marker_count; ++pair)
                add_quad_lines(s, uint32_t(at + 2 * pair), LINE_COLOR);
            // Moves past all the markers of this node, even when the loop above drew none or
            // stopped early. 3 points give 2 quads and move at by 6; nodes skipped above take up
            // no markers.
            at += 2 * uint64_t(points);
        }
    }
}

} // namespace kelvo
