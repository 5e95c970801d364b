// Grid normals of terrain strips: planes give their own normal inside and a flattened one on
// the outer columns, both windings agree, central differences skip the vertex itself, edge
// normals replace the first column of inner lines, and degenerate grids point straight up.
#include "kernel/math/vector.h"
#include "world_render/build/terrain_normals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kelvo {
namespace {

// a + 1 lines of c + 1 vertices; vertex (k, r) at (r, height(k, r), z_sign k), normals marked.
template <typename F>
std::vector<pnct_vertex_t> normals_grid(uint32_t a, uint32_t c, float z_sign, F height) {
    std::vector<pnct_vertex_t> grid((a + 1) * (c + 1));
    for (uint32_t k = 0; k <= a; ++k)
        for (uint32_t r = 0; r <= c; ++r)
            grid[k * (c + 1) + r] = {{float(r), height(float(k), float(r)), z_sign * float(k)},
                                     {7.0f, 7.0f, 7.0f},
                                     0,
                                     {0, 0}};
    return grid;
}

vec3_t normals_unit(vec3_t v) {
    vec3_normalize(v);
    return v;
}

void normals_expect(const pnct_vertex_t& v, const vec3_t& n) {
    EXPECT_NEAR(v.normal[0], n.x, 1e-5f);
    EXPECT_NEAR(v.normal[1], n.y, 1e-5f);
    EXPECT_NEAR(v.normal[2], n.z, 1e-5f);
}

TEST(TerrainNormals, APlaneGivesItsNormalInsideAndAFlattenedOneOnTheOuterColumns) {
    // The right strip (lines towards -z) and the mirrored left strip (lines towards +z) of the
    // plane y = 0.5 x + 0.25 k both face up.
    struct case_t {
        bool mirrored;
        float z_sign;
        uint32_t a, c;
    };
    for (const case_t& t :
         {case_t{false, -1.0f, 3, 4}, case_t{true, 1.0f, 3, 4}, case_t{false, -1.0f, 2, 1}}) {
        SCOPED_TRACE(testing::Message() << t.mirrored << " " << t.a << "x" << t.c);
        const uint32_t a = t.a, c = t.c;
        auto grid =
            normals_grid(a, c, t.z_sign, [](float k, float r) { return 0.5f * r + 0.25f * k; });
        grid_normals_rows(a, grid.data(), c, t.mirrored, nullptr);
        grid_normals_edges(a, c, grid.data(), t.mirrored);
        // dy/dx = 0.5, dy/dz = 0.25 z_sign.
        const vec3_t inner = normals_unit({-0.5f, 1.0f, -0.25f * t.z_sign});
        // The outer columns drop the slope along their line.
        const vec3_t outer = normals_unit({0.0f, 1.0f, -0.25f * t.z_sign});
        for (uint32_t k = 0; k <= a; ++k)
            for (uint32_t r = 0; r <= c; ++r) {
                SCOPED_TRACE(testing::Message() << "k " << k << " r " << r);
                normals_expect(grid[k * (c + 1) + r], r == 0 || r == c ? outer : inner);
            }
    }
}

TEST(TerrainNormals, CentralDifferencesLeaveARaisedVertexUprightAndTiltItsNeighboursAway) {
    const uint32_t a = 4, c = 4;
    auto grid =
        normals_grid(a, c, -1.0f, [](float k, float r) { return k == 2 && r == 2 ? 1.0f : 0.0f; });
    grid_normals_rows(a, grid.data(), c, false, nullptr);
    grid_normals_edges(a, c, grid.data(), false);
    auto at = [&](uint32_t k, uint32_t r) { return grid[k * (c + 1) + r]; };
    normals_expect(at(2, 2), {0.0f, 1.0f, 0.0f});
    // Along the line (x) and across the lines (z = -k), each neighbour leans away from the peak.
    normals_expect(at(2, 1), normals_unit({-1.0f, 2.0f, 0.0f}));
    normals_expect(at(2, 3), normals_unit({1.0f, 2.0f, 0.0f}));
    normals_expect(at(1, 2), normals_unit({0.0f, 2.0f, 1.0f}));
    normals_expect(at(3, 2), normals_unit({0.0f, 2.0f, -1.0f}));
    normals_expect(at(0, 0), {0.0f, 1.0f, 0.0f});
}

TEST(TerrainNormals, EachOuterColumnTakesTheDirectionOfItsOwnEndCell) {
    // Lines that curve in z: (k, r) at (r, 0.25 k, 0.1 r^2 - k); the first cell runs along
    // (1, 0, 0.1), the last along (1, 0, 0.3); across the lines (0, 0.5, -2).
    const uint32_t a = 2, c = 2;
    std::vector<pnct_vertex_t> grid((a + 1) * (c + 1));
    for (uint32_t k = 0; k <= a; ++k)
        for (uint32_t r = 0; r <= c; ++r)
            grid[k * (c + 1) + r] = {
                {float(r), 0.25f * float(k), 0.1f * float(r * r) - float(k)}, {7, 7, 7}, 0, {0, 0}};
    grid_normals_rows(a, grid.data(), c, false, nullptr);
    normals_expect(grid[c + 1], normals_unit({-0.05f, 2.0f, 0.5f}));
    normals_expect(grid[c + 1 + c], normals_unit({-0.15f, 2.0f, 0.5f}));
}

TEST(TerrainNormals, EdgeNormalsTakeTheFirstColumnOfInnerLinesOnly) {
    const uint32_t a = 3, c = 2;
    auto grid = normals_grid(a, c, -1.0f, [](float, float) { return 0.0f; });
    const vec3_t edge[a + 1] = {{9, 9, 9}, {1, 0, 0}, {0, 0, 1}, {9, 9, 9}};
    grid_normals_rows(a, grid.data(), c, false, edge);
    normals_expect(grid[0], {7.0f, 7.0f, 7.0f}); // the edge lines are not touched
    normals_expect(grid[1 * (c + 1)], edge[1]);
    normals_expect(grid[2 * (c + 1)], edge[2]);
    normals_expect(grid[1 * (c + 1) + 1], {0.0f, 1.0f, 0.0f});
    normals_expect(grid[a * (c + 1)], {7.0f, 7.0f, 7.0f});
}

TEST(TerrainNormals, DegenerateGridsPointUpAndGridsWithoutInnerLinesOrCellsStayAsTheyAre) {
    // Every vertex at one point.
    for (bool mirrored : {false, true}) {
        std::vector<pnct_vertex_t> grid(4 * 3, pnct_vertex_t{{5, 5, 5}, {7, 7, 7}, 0, {0, 0}});
        grid_normals_rows(3, grid.data(), 2, mirrored, nullptr);
        grid_normals_edges(3, 2, grid.data(), mirrored);
        for (const pnct_vertex_t& v : grid)
            normals_expect(v, {0.0f, 1.0f, 0.0f});
    }
    // a < 2 has no inner line; a = 0 has no second line; c = 0 has no difference along a line.
    struct case_t {
        uint32_t a, c;
        bool rows, edges;
    };
    for (const case_t& t :
         {case_t{1, 3, true, false}, case_t{0, 3, true, true}, case_t{3, 0, true, true}}) {
        auto grid = normals_grid(t.a, t.c, -1.0f, [](float k, float r) { return k * r; });
        if (t.rows)
            grid_normals_rows(t.a, grid.data(), t.c, false, nullptr);
        if (t.edges)
            grid_normals_edges(t.a, t.c, grid.data(), false);
        for (const pnct_vertex_t& v : grid)
            normals_expect(v, {7.0f, 7.0f, 7.0f});
    }
}

} // namespace
} // namespace kelvo
