// Terrain and stamp parts of road segments: part assignment, protos, cell assignment and the
// strip indices.
#include "world_render/build/road_stamps.h"

#include "kernel/assert.h"
#include "kernel/msg.h"
#include "world/defs/world_tables.h"
#include "world_render/build/blend_material.h"

#include <algorithm>
#include <vector>

namespace kelvo {

namespace {

// The material unit of a material item; null for another kind of item.
material_u* item_material(c_item_t* item) {
    resource_unit_u* unit = item ? item->unit.get() : nullptr;
    return unit && unit->is_kind_of(&material_u::descriptor) ? static_cast<material_u*>(unit)
                                                             : nullptr;
}

// The cached weight blend of the stamp's material over its side's, with generated texture
// coordinates on both: one new reference for the caller, or null.
c_item_t* stamp_blend(road_blend_cache_t& cache, c_item_t* top, c_item_t* bottom) {
    const material_tie_t blend =
        road_blend_material(cache, item_material(top), item_material(bottom), true);
    c_item_t* item = blend.get() ? blend.get()->item : nullptr;
    if (item)
        item->add_reference();
    return item;
}

constexpr uint32_t SIDE_RIGHT = 0;
constexpr uint32_t SIDE_LEFT = 1;
constexpr uint32_t CELL_FULL = 15;
constexpr uint32_t CELL_INDICES = 6;

// Whether the stamp's template and shader name entries of their tables (terrain material
// shader + 1 must exist).
bool stamp_usable(const road_stamp_t& stamp, const road_stamp_defs_t& defs) {
    return stamp.template_index >= 0 && uint32_t(stamp.template_index) < defs.template_count &&
           stamp.shader >= 0 && int64_t(stamp.shader) + 1 < int64_t(defs.terrain_material_count);
}

// Terrain material shader + 1, or null with an error when it lies outside the table.
c_item_t* stamp_terrain_material(const road_stamp_defs_t& defs, int32_t shader) {
    const int64_t entry = int64_t(shader) + 1;
    if (entry < 0 || !world_index_valid(uint32_t(entry), defs.terrain_material_count,
                                        "A road's terrain", "terrain material"))
        return nullptr;
    return defs.terrain_materials[entry];
}

// The stamps of the road the build uses: its first ROAD_STAMPS_MAX.
uint32_t stamps_used(const road_stamp_road_t& road) {
    return std::min(road.stamp_count, ROAD_STAMPS_MAX);
}

bool stamp_on_side(const road_stamp_t& stamp, uint32_t side) {
    return side == SIDE_RIGHT ? stamp.across >= 1 : stamp.across <= -1;
}

struct stamp_cell_t {
    int32_t part;
    uint32_t mask;
};

// The part and corner mask of cell (row d, column e) of one side: the side's base part, then
// each stamp of that side in order that covers any corner of the cell.
stamp_cell_t stamp_cell(const road_stamp_road_t& road, const road_stamp_defs_t& defs, uint32_t side,
                        int32_t base_part, uint32_t d, uint32_t e) {
    stamp_cell_t cell = {base_part, 0};
    for (uint32_t i = 0; i < stamps_used(road); ++i) {
        const road_stamp_t& stamp = road.stamps[i];
        if (stamp.part < 0 || !stamp_on_side(stamp, side) || !stamp_usable(stamp, defs))
            continue;
        const stamp_template_t& t = defs.templates[stamp.template_index];
        const int64_t column =
            side == SIDE_RIGHT ? int64_t(stamp.across) - 1 : -int64_t(stamp.across) - 1;
        const int64_t h = int64_t(stamp.along) - int64_t(t.width / 2);
        const int64_t l = column - int64_t(t.height / 2);
        if (int64_t(d) < h || int64_t(d) >= h + int64_t(t.width) || int64_t(e) < l ||
            int64_t(e) >= l + int64_t(t.height))
            continue;
        const uint64_t at = uint64_t(t.width) * uint64_t(int64_t(e) - l) + uint64_t(int64_t(d) - h);
        const uint32_t corners = at < t.cells.count() ? t.cells[uint32_t(at)] & CELL_FULL : 0;
        if (corners == 0)
            continue;
        cell.part = stamp.part;
        if (corners == CELL_FULL) {
            cell.mask = CELL_FULL;
        } else {
            cell.mask |= corners;
            if (cell.mask != CELL_FULL)
                cell.part = stamp.part + 1;
        }
    }
    return cell;
}

// One side's strip of the terrain grid.
struct stamp_strip_t {
    uint32_t side;
    uint32_t cells;
    int32_t base_part;
    uint64_t first_vertex;
};

// The strips the build writes: the right one, then the left one on road segments.
uint32_t stamp_strips(const segment_t* segment, const road_build_context_t& context,
                      const road_stamp_road_t& road, stamp_strip_t out[2]) {
    uint32_t n = 0;
    if (road.right_cells)
        out[n++] = {SIDE_RIGHT, road.right_cells, context.right_base_part, 0};
    if (segment->kind == SEGMENT_ROAD && road.left_cells) {
        const uint64_t first =
            road.right_cells ? (uint64_t(road.right_cells) + 1) * (uint64_t(context.steps) + 1) : 0;
        out[n++] = {SIDE_LEFT, road.left_cells, context.left_base_part, first};
    }
    return n;
}

// A blend material made in this build: stamp shader over side shader.
struct stamp_blend_t {
    int32_t stamp_shader;
    int32_t side_shader;
    c_item_t* material; // one reference, dropped at the end of the build
};

} // namespace

void road_assign_stamp_parts(road_stamp_road_t& road, const segment_t* segment,
                             road_build_context_t& context, const road_stamp_defs_t& defs) {
    uint32_t count = context.terrain_parts;
    context.right_base_part = 0;
    context.left_base_part = 0;
    if (road.right_cells) {
        ++count;
        if (segment->kind == SEGMENT_ROAD && road.left_cells &&
            road.left_shader != road.right_shader) {
            context.left_base_part = 1;
            ++count;
        }
    } else if (road.left_cells) {
        ++count;
    }
    if (road.stamp_count > ROAD_STAMPS_MAX)
        msg_error("[game] A road carries %u stamps; those past the first %u are dropped.",
                  road.stamp_count, ROAD_STAMPS_MAX);
    for (uint32_t i = ROAD_STAMPS_MAX; i < road.stamp_count; ++i)
        road.stamps[i].part = -1;
    uint32_t unusable = 0;
    for (uint32_t i = 0; i < stamps_used(road); ++i) {
        road_stamp_t& stamp = road.stamps[i];
        stamp.part = -1;
        if (segment->kind == SEGMENT_ROAD_TERRAIN && stamp.across < 0)
            continue;
        if (!stamp_usable(stamp, defs)) {
            // The first is named; the others are counted in one more line.
            if (unusable++ == 0)
                msg_warning("[game] Road stamp %u names template %d and terrain material %d, "
                            "which are unset or outside their tables (%u templates, %u terrain "
                            "materials); the stamp is skipped.",
                            i, stamp.template_index, stamp.shader, defs.template_count,
                            defs.terrain_material_count ? defs.terrain_material_count - 1 : 0);
            continue;
        }
        for (uint32_t j = 0; j < i; ++j) {
            const road_stamp_t& earlier = road.stamps[j];
            // Same side: the product of the two across values is positive (0 places nowhere).
            if (earlier.part >= 0 && earlier.shader == stamp.shader &&
                int64_t(earlier.across) * int64_t(stamp.across) >= 1) {
                stamp.part = earlier.part;
                break;
            }
        }
        if (stamp.part < 0) {
            stamp.part = int32_t(count);
            count += 2;
        }
    }
    if (unusable > 1)
        msg_warning("[game] %u more road stamps of the road are unset or outside their tables; "
                    "they are skipped.",
                    unusable - 1);
    context.terrain_parts = count;
}

uint16_t* road_build_stamp_cells(segment_t* segment, const road_build_context_t& context,
                                 const road_stamp_defs_t& defs, const road_stamp_road_t& road,
                                 uint16_t* index_write) {
    const uint32_t parts = context.terrain_parts;
    if (parts == 0)
        return index_write;
    K_ASSERT(segment->part_count >= ROAD_TERRAIN_PART + parts,
             "The segment has fewer parts than its terrain and stamps take.");
    const uint32_t first = ROAD_TERRAIN_PART;
    stamp_strip_t strips[2];
    const uint32_t strip_count = stamp_strips(segment, context, road, strips);
    uint64_t grid_end = 0;
    for (uint32_t s = 0; s < strip_count; ++s)
        grid_end = std::max(grid_end, strips[s].first_vertex + (uint64_t(strips[s].cells) + 1) *
                                                                   (uint64_t(context.steps) + 1));
    K_ASSERT(grid_end <= segment->vertex_counts[first],
             "The terrain part holds fewer vertices than the road's cells and steps take.");
    pnct_vertex_t* grid = segment->vertex_data[first];

    for (uint32_t p = 1; p < parts; ++p) {
        segment->vertex_counts[first + p] = segment->vertex_counts[first];
        segment->vertex_data[first + p] = grid;
    }

    // Base protos.
    if (road.right_cells) {
        if (c_item_t* m = stamp_terrain_material(defs, road.right_shader))
            segment->protos[first + context.right_base_part] = segment->create_part_proto(
                int32_t(first) + context.right_base_part, m, SEGMENT_PACKETS_VEHICLE_LIGHT);
    }
    if (segment->kind == SEGMENT_ROAD && road.left_cells &&
        !(context.left_base_part == context.right_base_part && road.right_cells)) {
        if (c_item_t* m = stamp_terrain_material(defs, road.left_shader))
            segment->protos[first + context.left_base_part] = segment->create_part_proto(
                int32_t(first) + context.left_base_part, m, SEGMENT_PACKETS_VEHICLE_LIGHT);
    }

    // Stamp protos: each solid and blend pair once, at the parts the assignment gave.
    std::vector<stamp_blend_t> blends;
    for (uint32_t i = 0; i < stamps_used(road); ++i) {
        const road_stamp_t& stamp = road.stamps[i];
        if (stamp.part < 0 || !stamp_usable(stamp, defs))
            continue;
        K_ASSERT(uint32_t(stamp.part) + 1 < parts, "A stamp's parts lie beyond the terrain parts.");
        bool shared = false;
        for (uint32_t j = 0; j < i && !shared; ++j)
            shared = road.stamps[j].part == stamp.part;
        if (shared)
            continue;
        const uint32_t solid = first + uint32_t(stamp.part);
        c_item_t* material = defs.terrain_materials[stamp.shader + 1];
        segment->protos[solid] =
            segment->create_part_proto(int32_t(solid), material, SEGMENT_PACKETS_VEHICLE_LIGHT);
        const int32_t side_shader = stamp.across >= 1 ? road.right_shader : road.left_shader;
        c_item_t* blend = nullptr;
        for (const stamp_blend_t& b : blends)
            if (b.stamp_shader == stamp.shader && b.side_shader == side_shader)
                blend = b.material;
        if (!blend) {
            c_item_t* side = stamp_terrain_material(defs, side_shader);
            if (side && defs.blend_cache) {
                blend = stamp_blend(*defs.blend_cache, material, side);
                if (blend)
                    blends.push_back({stamp.shader, side_shader, blend});
            }
        }
        if (blend)
            segment->protos[solid + 1] = segment->create_part_proto(int32_t(solid) + 1, blend,
                                                                    SEGMENT_PACKETS_VEHICLE_LIGHT);
    }
    // The protos hold their own references.
    for (const stamp_blend_t& b : blends)
        b.material->drop_reference();

    // Index counts, then pointers in part order.
    for (uint32_t p = 0; p < parts; ++p)
        segment->index_counts[first + p] = 0;
    for (uint32_t s = 0; s < strip_count; ++s)
        for (uint32_t d = 0; d < context.steps; ++d)
            for (uint32_t e = 0; e < strips[s].cells; ++e)
                segment->index_counts[first + uint32_t(stamp_cell(road, defs, strips[s].side,
                                                                  strips[s].base_part, d, e)
                                                           .part)] += CELL_INDICES;
    std::vector<uint16_t*> cursors(parts);
    for (uint32_t p = 0; p < parts; ++p) {
        segment->index_data[first + p] = index_write;
        cursors[p] = index_write;
        index_write += segment->index_counts[first + p];
    }

    // Indices: the right strip winds one way, the mirrored left strip the other.
    for (uint32_t s = 0; s < strip_count; ++s) {
        const stamp_strip_t& strip = strips[s];
        const uint32_t c = strip.cells;
        for (uint32_t d = 0; d < context.steps; ++d)
            for (uint32_t e = 0; e < c; ++e) {
                const stamp_cell_t cell = stamp_cell(road, defs, strip.side, strip.base_part, d, e);
                const uint32_t h = uint32_t(strip.first_vertex) + d * (c + 1) + e;
                const uint32_t corner[4] = {h, h + 1, h + c + 1, h + c + 2};
                const uint32_t order[2][6] = {{0, 2, 1, 1, 2, 3}, {0, 1, 2, 2, 1, 3}};
                uint16_t*& out = cursors[uint32_t(cell.part)];
                for (uint32_t k : order[strip.side])
                    *out++ = uint16_t(corner[k]);
                if (cell.mask != CELL_FULL)
                    for (uint32_t bit = 0; bit < 4; ++bit)
                        if (cell.mask & (8u >> bit))
                            grid[corner[bit]].color = 0;
            }
    }
    return index_write;
}

} // namespace kelvo
