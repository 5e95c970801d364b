// The scatter pattern and its tree: cell-aligned quads return whole tiles with their heights,
// other quads the same points as a search of every tiled point, and the diagonal decides which
// triangle tests a point.
#include "segment/scatter.h"

#include "kernel/util/kdop_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace kelvo {
namespace {

// (x, z, y), so that points sort by their place whatever their heights.
using point_list = std::vector<std::tuple<float, float, float>>;

point_list sorted_points(const array_t<vec3_t>& points) {
    point_list out;
    for (const vec3_t& p : points)
        out.emplace_back(p.x, p.z, p.y);
    std::sort(out.begin(), out.end());
    return out;
}

// Inside the convex quad c0, c1, c3, c2 (in this order round its edge), edges included.
bool scatter_in_convex(const vec3_t (&c)[4], float x, float z) {
    const vec3_t ring[4] = {c[0], c[1], c[3], c[2]};
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const vec3_t& a = ring[i];
        const vec3_t& b = ring[(i + 1) % 4];
        const float cross = (b.x - a.x) * (z - a.z) - (b.z - a.z) * (x - a.x);
        const int s = cross > 1e-6f ? 1 : cross < -1e-6f ? -1 : 0;
        if (s != 0) {
            if (sign != 0 && s != sign)
                return false;
            sign = s;
        }
    }
    return true;
}

class scatter_test : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(scatter_tree_build(tree)); }
    void TearDown() override { kdop_tree_free(tree); }

    kdop_tree_t tree;
};

TEST_F(scatter_test, aligned_quads_return_whole_tiles_on_the_quad) {
    struct case_t {
        float size;
        float x0, z0; // the quad's smallest corner
        float side;   // in cells
        size_t expected;
    };
    const case_t cases[] = {
        {1.0f, 0.0f, 0.0f, 1.0f, 625},
        {4.0f, 8.0f, 4.0f, 1.0f, 625},
        {2.5f, -5.0f, -10.0f, 1.0f, 625},
        {3.0f, 6.0f, -3.0f, 2.0f, 2500},
    };
    for (const case_t& c : cases) {
        scatter_quad_t query;
        query.cell_size = c.size;
        const float w = c.side * c.size;
        // A sloping plane: y = 1 + 0.5 x - 0.25 z.
        auto plane = [](float x, float z) { return 1.0f + 0.5f * x - 0.25f * z; };
        const float xs[4] = {c.x0, c.x0 + w, c.x0, c.x0 + w};
        const float zs[4] = {c.z0, c.z0, c.z0 + w, c.z0 + w};
        for (int i = 0; i < 4; ++i)
            query.corners[i] = {xs[i], plane(xs[i], zs[i]), zs[i]};
        ASSERT_TRUE(scatter_points_in_quad(tree, query));
        EXPECT_EQ(query.points.count(), c.expected) << c.x0 << ", " << c.z0;
        EXPECT_EQ(query.cell_offset_x, std::floor(c.x0 / c.size));
        EXPECT_EQ(query.cell_offset_z, std::floor(c.z0 / c.size));

        point_list expected;
        const float tiles[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int t = 0; t < (c.side > 1.0f ? 4 : 1); ++t)
            for (const vec3_t& p : scatter_pattern) {
                const float x = (p.x + tiles[t][0] + query.cell_offset_x) * c.size;
                const float z = (p.z + tiles[t][1] + query.cell_offset_z) * c.size;
                expected.emplace_back(x, z, 0.0f);
            }
        std::sort(expected.begin(), expected.end());
        point_list got = sorted_points(query.points);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const auto [x, z, y] = got[i];
            EXPECT_EQ(x, std::get<0>(expected[i]));
            EXPECT_EQ(z, std::get<1>(expected[i]));
            EXPECT_NEAR(y, plane(x, z), 1e-4f);
        }
    }
}

TEST_F(scatter_test, any_quad_finds_what_a_full_search_finds) {
    struct case_t {
        vec3_t corners[4];
        uint8_t side;
    };
    // Corners 0 and 3 on the two sides of the diagonal from corner 1 to corner 2; the side
    // byte turns the diagonal's normal toward corner 0 for the mirrored layout.
    const case_t cases[] = {
        {{{0.2f, 0, 0.1f}, {1.7f, 0, 0.4f}, {0.1f, 0, 1.5f}, {1.9f, 0, 1.8f}}, 0},
        {{{10.5f, 0, 3.0f}, {11.5f, 0, 2.2f}, {11.0f, 0, 4.5f}, {12.3f, 0, 3.9f}}, 0},
        {{{-0.4f, 0, -1.3f}, {-1.2f, 0, -0.2f}, {0.5f, 0, -0.1f}, {0.2f, 0, 0.6f}}, 1},
    };
    for (const case_t& c : cases) {
        scatter_quad_t query;
        query.cell_size = 1.0f;
        std::copy(std::begin(c.corners), std::end(c.corners), query.corners);
        query.diagonal_side = c.side;
        ASSERT_TRUE(scatter_points_in_quad(tree, query));
        size_t expected = 0;
        const float tiles[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (const auto& t : tiles)
            for (const vec3_t& p : scatter_pattern)
                expected += scatter_in_convex(c.corners, p.x + t[0] + query.cell_offset_x,
                                              p.z + t[1] + query.cell_offset_z);
        EXPECT_GT(expected, 0u);
        EXPECT_EQ(query.points.count(), expected) << c.corners[0].x;
        for (const vec3_t& p : query.points)
            EXPECT_TRUE(scatter_in_convex(c.corners, p.x, p.z)) << p.x << ", " << p.z;
    }
}

TEST_F(scatter_test, the_diagonal_chooses_the_triangle) {
    // Corner 3 lies on the diagonal's line, so its triangle holds nothing: only points tested
    // against corner 0's triangle can be accepted.
    scatter_quad_t query;
    query.corners[0] = {0, 0, 0};
    query.corners[1] = {2, 4, 0};
    query.corners[2] = {0, 8, 2};
    query.corners[3] = {1, 0, 1};
    struct case_t {
        uint8_t side;
        vec3_t w;
        bool accepted;
        float height;
    };
    const case_t cases[] = {
        {0, {1, 0, 1}, true, 6},        // on the diagonal: corner 0's triangle
        {1, {1, 0, 1}, true, 6},        // whichever way the normal points
        {0, {0.5f, 0, 0.5f}, true, 3},  // behind the line with corner 0
        {1, {0.5f, 0, 0.5f}, false, 0}, // the flipped normal sends it to corner 3's triangle
        {0, {3, 0, 3}, false, 0},       // beyond the diagonal
        {0, {0, 0, 1}, true, 4},        // on the edge from corner 0 to corner 2
        {0, {1, 0, 0}, true, 2},        // on the edge from corner 0 to corner 1
        {0, {-0.1f, 0, 1}, false, 0},   // just outside the edge to corner 2
    };
    for (const case_t& c : cases) {
        query.diagonal_side = c.side;
        float height = -1.0f;
        EXPECT_EQ(scatter_height_in_quad(query, c.w, height), c.accepted) << c.w.x << int(c.side);
        if (c.accepted)
            EXPECT_FLOAT_EQ(height, c.height);
    }
}

TEST(scatter_tree_test, an_empty_tree_finds_nothing) {
    kdop_tree_t empty;
    scatter_quad_t query;
    query.corners[1] = {1, 0, 0};
    query.corners[2] = {0, 0, 1};
    query.corners[3] = {1, 0, 1};
    const vec3_t stale = {5, 5, 5};
    ASSERT_NE(query.points.prepend_copy(0, stale), nullptr);
    EXPECT_FALSE(scatter_points_in_quad(empty, query));
    EXPECT_EQ(query.points.count(), 0u);
}

} // namespace
} // namespace kelvo
