// Roadside vegetation: sprites scattered over the terrain strips within each side scheme's band
// of distances from the strip's inner edge, and the ground darkened under them.
#include "kernel/math/vector.h"
#include "kernel/util/random.h"
#include "world/base_ctrl.h"
#include "world/defs/world_tables.h"
#include "world_render/build/vegetation_band.h"
#include "world_render/road/road_geometry.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace kelvo {

namespace {

// Seed = (item index + offset) x factor, as the prefab vegetation does.
constexpr uint32_t VEGETATION_SEED_OFFSET = 666;
// The arithmetic is in uint32_t, so a large item index wraps instead of overflowing. Item 0 seeds
// with 666 x 333 = 221778 and item 1 with 222111.
constexpr uint32_t VEGETATION_SEED_FACTOR = 333;
constexpr float VEGETATION_SHADE = 0.86f;

vec3_t position_of(const pnct_vertex_t& v) {
    return {v.position[0], v.position[1], v.position[2]};
}

vec3_t normal_of(const pnct_vertex_t& v) {
    return {v.normal[0], v.normal[1], v.normal[2]};
}

// The ground of a flagged vertex: its grey (the lowest colour byte) x 0.86 in red, green and
// blue, its alpha kept.
uint32_t shaded(uint32_t colour) {
    // Red and green are not read, so a tinted colour comes out grey. For 0xFFC8C8C8 the byte is
    // 200, 200 x 0.86 = 172, and the result is 0xFFACACAC.
    const float g = float(colour & 0xFF);
    const uint32_t grey = uint32_t(std::lround(g / 255.0f * VEGETATION_SHADE * 255.0f));
    return (colour & 0xFF000000u) | grey << 16 | grey << 8 | grey;
}

} // namespace

// Needs the terrain part already built, with positions, normals and colours in its vertex data.
// Sprites are collected quad by quad while vertices are only marked for darkening; the colours
// change in one pass at the end.
void road_place_vegetation(segment_t* segment, const road_build_t& build, road_item_u* road,
                           const road_defs_t& defs) {
    // Cleared before the checks below, so an early return leaves the segment without sprites from
    // a previous build.
    segment->sprites.clear();
    const road_terrain_count_t& t = build.terrain;
    const uint32_t n = build.steps;
    const uint32_t vertices = t.right_vertices + t.left_vertices;
    base_ctrl_u* world = base_ctrl_current();
    segment_world_t* segments = segment_get_world();
    // The index arithmetic below trusts the counts in build.terrain, so a terrain part of another
    // size must not be walked.
    if (!world || !segments || vertices == 0 || segment->part_count <= ROAD_TERRAIN_PART ||
        segment->vertex_counts[ROAD_TERRAIN_PART] != vertices)
        return;
    mt19937_t random;
    // The sequence depends on the road's item index alone, so the same index and the same
    // scattered points give the same choice of models.
    random.seed((uint32_t(segments->item_index(road)) +
                 VEGETATION_SEED_OFFSET) *
                VEGETATION_SEED_FACTOR);
    pnct_vertex_t* grid = segment->vertex_data[ROAD_TERRAIN_PART];
    // One mark per vertex, because neighbouring quads share corners. Darkening at once would
    // repeat the factor: 200 would become 172, then 148.
    std::vector<bool> flagged(vertices, false);
    const int16_t schemes[2] = {road->right.vegetation, road->left.vegetation};
    const uint32_t quads[2] = {t.right_quads, t.left_quads};
    // The right side's vertices come first in the grid and the left side's follow.
    const uint32_t firsts[2] = {0, t.right_vertices};
    for (uint32_t side = 0; side < 2; ++side) {
        const uint32_t q_count = quads[side];
        if (q_count == 0 || schemes[side] == -1)
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "Road %u", road->map_index());
        // A negative scheme other than -1 turns into a huge unsigned index (-2 becomes
        // 4294967294), far above a table count.
        if (!world_index_valid(uint32_t(int32_t(schemes[side])), defs.vegetation_scheme_count,
                               name, "the vegetation scheme table"))
            continue;
        const vegetation_scheme_t& scheme = defs.vegetation_schemes[uint32_t(schemes[side])];
        const uint32_t first = firsts[side];
        // A row of q_count quads has q_count + 1 vertices. With 3 quads, step 2 and q 1 give first
        // + 2 x 4 + 1 = first + 9. Rows run from 0 to n, since step s also reads row s + 1.
        auto index = [&](uint32_t s, uint32_t q) { return first + s * (q_count + 1) + q; };
        auto at = [&](uint32_t s, uint32_t q) { return position_of(grid[index(s, q)]); };
        for (uint32_t s = 0; s < n; ++s) {
            // The inner edge of this step stays the reference for its whole row of quads, whatever
            // q is.
            const vec3_t e0 = at(s, 0), e1 = at(s + 1, 0);
            for (uint32_t q = 0; q < q_count; ++q) {
                scatter_quad_t query;
                const vegetation_band_t band = vegetation_band_scatter(
                    world->scatter_tree, at(s, q), at(s + 1, q), at(s, q + 1), at(s + 1, q + 1),
                    e0, e1, scheme.param_a, scheme.param_b, scheme.param_c, query);
                // The rest of the row lies farther out.
                if (band == VEGETATION_BAND_BEYOND)
                    break;
                // A quad short of the band is skipped alone, as the quads after it lie farther out
                // and may still reach the band.
                if (band == VEGETATION_BAND_SHORT || query.points.count() == 0)
                    continue;
                if (scheme.flag_b) {
                    flagged[index(s, q + 1)] = flagged[index(s + 1, q + 1)] = true;
                    // The strip's inner edge keeps its colour.
                    if (q > 0)
                        flagged[index(s, q)] = flagged[index(s + 1, q)] = true;
                }
                // Tested after the marking, so a scheme without models still darkens its ground.
                // It also keeps next_below from being asked for a number below zero models.
                if (scheme.models.count() == 0)
                    continue;
                // The quad's normal from its corners as built.
                vec3_t normal = normal_of(grid[index(s, q)]) + normal_of(grid[index(s, q + 1)]) +
                                normal_of(grid[index(s + 1, q)]) +
                                normal_of(grid[index(s + 1, q + 1)]);
                // The sum needs no division by four, because normalizing drops its length. The
                // sprites of a quad share this one normal.
                vec3_normalize_safe(normal);
                for (const vec3_t& point : query.points) {
                    sprite_item_t sprite;
                    sprite.position = point;
                    sprite.normal = normal;
                    // One draw per point, in the order of the scattered points. An extra draw here
                    // would change the models of the sprites that follow.
                    sprite.vegetation_model =
                        scheme.models[random.next_below(scheme.models.count())];
                    sprite.color = segment_t::light_grey_opaque(segment, point);
                    sprite.queue = nullptr;
                    // A refused insertion ends this quad's points only; the loops go on to the
                    // next quad.
                    if (!segment->sprites.prepend_copy(segment->sprites.count(), sprite))
                        break;
                }
            }
        }
    }
    for (uint32_t v = 0; v < vertices; ++v)
        if (flagged[v])
            grid[v].color = shaded(grid[v].color);
}

} // namespace kelvo
