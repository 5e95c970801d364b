/*
 * Builds a k-DOP tree over the pattern points repeated on four unit tiles, then finds which of
 * them fall inside a ground quad and at what height. The tree stores packed codes instead of
 * positions, and the leaf writer and the query decode them through the same function, so both
 * depend on one code layout. A query scales the quad into pattern space, walks the tree for
 * candidates, and moves each one back to world space for the exact triangle test. Queries only
 * read the tree; their results go into the caller's query object.
 */
#include "segment/scatter.h"

#include "kernel/assert.h"
#include "kernel/math/bounds.h"
#include "kernel/msg.h"

#include <cmath>
#include <cstring>

namespace kelvo {

namespace {

constexpr float SCATTER_TILE_OFFSETS[SCATTER_TILES][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
// The builder's settings for this tree: leaves of up to two points, and no split of a range
// narrower than a millimetre of pattern space.
constexpr uint32_t SCATTER_LEAF_ITEMS = 2;
constexpr float SCATTER_MIN_EXTENT = 0.001f;
// The tree over 2,500 points split at the mean along the widest spread stays far shallower.
constexpr uint32_t SCATTER_WALK_DEPTH = 256;

// The index takes the low 24 bits and the tile the bits above: tile 2 with index 5 gives
// 0x02000005.
uint32_t scatter_code(uint32_t tile, uint32_t index) {
    return tile << 24 | index;
}

// The pattern point of a code, moved to its tile.
vec3_t scatter_code_point(uint32_t code) {
    const uint32_t tile = code >> 24;
    const uint32_t index = code & 0xFFFFFF;
    K_ASSERT(tile < SCATTER_TILES && index < SCATTER_PATTERN_POINTS,
             "Scatter tree holds a code that names no pattern point.");
    const vec3_t& p = scatter_pattern[index];
    return {p.x + SCATTER_TILE_OFFSETS[tile][0], p.y, p.z + SCATTER_TILE_OFFSETS[tile][1]};
}

bool scatter_point_inside(const kdop_t& bounds, const vec3_t& p) {
    // These five values must follow the axis order of the bounds: x, y, z, then the halved sum and
    // difference of x and z. Points exactly on a bound count as inside.
    const float v[5] = {p.x, p.y, p.z, (p.x + p.z) * 0.5f, (p.x - p.z) * 0.5f};
    for (uint32_t i = 0; i < 5; ++i)
        if (v[i] < bounds.min[i] || v[i] > bounds.max[i])
            return false;
    return true;
}

} // namespace

kdop_node_t* scatter_tree_write_leaf(void*, uint8_t* cursor, const kdop_items_t& items) {
    kdop_node_t* leaf = reinterpret_cast<kdop_node_t*>(cursor);
    leaf->left = nullptr;
    leaf->right = nullptr;
    leaf->bounds = kdop_empty();
    const uint16_t count = uint16_t(items.count);
    std::memcpy(cursor + KDOP_LEAF_COUNT_OFFSET, &count, sizeof count);
    std::memset(cursor + KDOP_LEAF_COUNT_OFFSET + sizeof count, 0, 2);
    uint8_t* value = cursor + KDOP_LEAF_VALUES_OFFSET;
    items.for_each([&](const kdop_item_t& item) {
        std::memcpy(value, &item.value, sizeof item.value);
        value += sizeof item.value;
        kdop_grow(leaf->bounds, scatter_code_point(item.value));
    });
    return leaf;
}

bool scatter_tree_build(kdop_tree_t& tree) {
    kdop_tree_builder_t builder;
    builder.leaf_size = &kdop_leaf_size_default;
    builder.leaf_write = &scatter_tree_write_leaf;
    builder.max_leaf_items = SCATTER_LEAF_ITEMS;
    builder.min_extent = SCATTER_MIN_EXTENT;
    for (uint32_t tile = 0; tile < SCATTER_TILES; ++tile) {
        for (uint32_t index = 0; index < SCATTER_PATTERN_POINTS; ++index) {
            const uint32_t code = scatter_code(tile, index);
            const vec3_t p = scatter_code_point(code);
            if (!builder.add_item(code, p, p, p)) {
                // The build has not run yet, so an earlier tree would still be in place here;
                // freeing it leaves the tree empty on failure.
                kdop_tree_free(tree);
                msg_error("[world] Unable to build the scatter tree.");
                return false;
            }
        }
    }
    if (!builder.build(tree)) {
        msg_error("[world] Unable to build the scatter tree.");
        return false;
    }
    return true;
}

bool scatter_height_in_quad(const scatter_quad_t& query, const vec3_t& w, float& height) {
    const vec3_t& c1 = query.corners[1];
    const vec3_t& c2 = query.corners[2];
    const float dx = c1.x - c2.x;
    const float dz = c1.z - c2.z;
    // The normal is perpendicular to the diagonal, and diagonal_side flips it. With corners 0 to 3
    // at (0,0), (1,0), (0,1), (1,1) and side 0 it is (1,1); the point (0.25,0.25) gives 0.5 - 1 =
    // -0.5, so corner 0's triangle is tested.
    const float nx = query.diagonal_side ? dz : -dz;
    const float nz = query.diagonal_side ? -dx : dx;
    const bool behind = nx * w.x + nz * w.z - (nx * c1.x + nz * c1.z) <= 0.0f;
    const vec3_t& c = behind ? query.corners[0] : query.corners[3];

    // w - c = u (c1 - c) + v (c2 - c) in the x-z plane.
    const float e1x = c1.x - c.x, e1z = c1.z - c.z;
    const float e2x = c2.x - c.x, e2z = c2.z - c.z;
    const float px = w.x - c.x, pz = w.z - c.z;
    const float det = e1x * e2z - e1z * e2x;
    if (det == 0.0f)
        return false;
    const float u = (px * e2z - pz * e2x) / det;
    const float v = (e1x * pz - e1z * px) / det;
    // Written as a negated condition so that a NaN in u or v is rejected too.
    if (!(u >= 0.0f && v >= 0.0f && u + v <= 1.0f))
        return false;
    height = c.y + (c1.y - c.y) * u + (c2.y - c.y) * v;
    return true;
}

bool scatter_points_in_quad(const kdop_tree_t& tree, scatter_quad_t& query) {
    query.points.clear();
    if (!tree.root)
        return false;
    const float s = query.cell_size;
    vec3_t local[4];
    float offset_x = 1e10f;
    float offset_z = 1e10f;
    for (uint32_t i = 0; i < 4; ++i) {
        local[i] = {query.corners[i].x / s, 0.0f, query.corners[i].z / s};
        // Flooring keeps the shift to whole cells, also below zero. With a cell size of 10, x from
        // 23 to 38 becomes 2.3 to 3.8, the offset is 2, and the quad covers 0.3 to 1.8 of the
        // tiles.
        offset_x = std::fmin(offset_x, std::floor(local[i].x));
        offset_z = std::fmin(offset_z, std::floor(local[i].z));
    }
    query.cell_offset_x = offset_x;
    query.cell_offset_z = offset_z;
    kdop_t bounds = kdop_empty();
    // Corner heights are left out because the pattern lies at y = 0; with them, raised quads would
    // miss every point.
    for (const vec3_t& corner : local)
        kdop_grow(bounds, {corner.x - offset_x, 0.0f, corner.z - offset_z});

    const kdop_node_t* stack[SCATTER_WALK_DEPTH];
    uint32_t depth = 0;
    stack[depth++] = tree.root;
    while (depth != 0) {
        const kdop_node_t* node = stack[--depth];
        if (!kdop_overlap(node->bounds, bounds))
            continue;
        if (!kdop_is_leaf(node)) {
            K_ASSERT(depth + 2 <= SCATTER_WALK_DEPTH, "Scatter tree deeper than its walk allows.");
            // Right goes first so that left is popped first. A visited inner node adds at most one
            // net entry, so the stack grows with the tree's depth, not its size.
            stack[depth++] = node->right;
            stack[depth++] = node->left;
            continue;
        }
        const uint16_t count = kdop_leaf_count(node);
        const uint32_t* codes = kdop_leaf_values(node);
        for (uint16_t k = 0; k < count; ++k) {
            uint32_t code;
            std::memcpy(&code, codes + k, sizeof code);
            const vec3_t p = scatter_code_point(code);
            if (!scatter_point_inside(bounds, p))
                continue;
            vec3_t w = {(p.x + offset_x) * s, p.y * s, (p.z + offset_z) * s};
            // w.y is both part of the input and the output. This works because the test reads only
            // x and z of w and writes the height last.
            if (!scatter_height_in_quad(query, w, w.y))
                continue;
            if (!query.points.prepend_copy(query.points.count(), w)) {
                query.points.clear();
                msg_error("[world] Unable to hold the scatter points of a quad.");
                return false;
            }
        }
    }
    return true;
}

} // namespace kelvo
