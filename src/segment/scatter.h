// The scatter pattern: 625 fixed points spread evenly over the unit square, tiled over a 2 x 2
// block of unit cells and kept in a flat k-DOP tree (kernel/util/kdop_tree.h). The vegetation
// placement of roads and prefabs asks it for the points that fall inside a ground quad, with
// their heights on the quad.
//
// Point codes in the tree: tile index * 2^24 + pattern index; the tiles are the cells with
// offsets (0, 0), (1, 0), (0, 1), (1, 1) in x and z, in this order.
#pragma once

#include "k3core/collections/arrays.h"
#include "kernel/math/math_types.h"
#include "kernel/util/kdop_tree.h"

#include <cstdint>

namespace kelvo {

inline constexpr uint32_t SCATTER_PATTERN_POINTS = 625;
inline constexpr uint32_t SCATTER_TILES = 4;

// The pattern: (x, 0, z) with 0 < x, z < 1, at least about 0.0054 apart.
extern const vec3_t scatter_pattern[SCATTER_PATTERN_POINTS];

// One query: the caller sets the corners and the cell size; the query sets the cell offsets
// and fills the points.
struct scatter_quad_t {
    // World space, with heights. The quad is split along the diagonal from corner 1 to
    // corner 2; corners 0 and 3 lie on its two sides.
    vec3_t corners[4] = {};
    float cell_offset_x = 0.0f;
    float cell_offset_z = 0.0f;
    float cell_size = 1.0f; // metres per pattern cell
    array_dyn_t<vec3_t> points;
    int32_t user = 0;          // the caller's
    uint8_t diagonal_side = 0; // which way the diagonal's normal points (see the height test)
};

// Builds the tree over the four tiles into tree (an earlier tree there is freed first). False,
// with an error, when memory runs out (tree is then empty).
bool scatter_tree_build(kdop_tree_t& tree);
// The leaf writer of the tree: bounds of the leaf's points (decoded from their codes), the
// count and the codes.
kdop_node_t* scatter_tree_write_leaf(void* user, uint8_t* cursor, const kdop_items_t& items);

// Replaces query.points with the pattern points inside the quad, each at its height on the
// quad. Only points within the 2 x 2 cells that start at the cell of the quad's smallest
// corner can be found: callers choose the cell size so that a quad spans at most two cells in
// x and z. False, with the points empty, when the tree is empty or the points cannot be held.
bool scatter_points_in_quad(const kdop_tree_t& tree, scatter_quad_t& query);

// The height test of one candidate w (x and z used): on or behind the diagonal (the side its
// normal points away from) it is tested in the triangle (corner 2, corner 1, corner 0), else in
// (corner 2, corner 1, corner 3). True when it lies inside, edges included; height is then
// interpolated from the triangle's corners. A degenerate triangle holds nothing.
bool scatter_height_in_quad(const scatter_quad_t& query, const vec3_t& w, float& height);

} // namespace kelvo
