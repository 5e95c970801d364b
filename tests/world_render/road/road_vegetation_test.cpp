// Roadside vegetation: sprites within the scheme's band of distances on the sides that have a
// scheme, the same sprites on every build of the item, the ground darkened under them but for
// the strip's inner edge.
#include "world_render/road/road_world_fixture.h"

#include <cmath>

namespace kelvo {
namespace {

class road_vegetation_test : public road_world_fixture {
  protected:
    // A flat road of 8 quads of 2 m on both sides, along -z from x0; the right side has the
    // scheme, the left none.
    road_item_u* flat_road(float x0, int16_t scheme) {
        road_item_u* road = add_road({x0, 0, 0}, {x0, 0, -60}, ROAD_NO_NOISE, 8);
        road->right.profile_coef = road->left.profile_coef = 0.0f;
        road->right.vegetation = scheme;
        return road;
    }
};

TEST_F(road_vegetation_test, sprites_grow_in_the_band_and_darken_the_ground_under_them) {
    road_item_u* road = flat_road(0.0f, 0);
    const segment_t* grass = build(road);
    ASSERT_GT(grass->sprites.count(), 20u);
    const uint32_t n = road->step_count();
    for (const sprite_item_t& sprite : grass->sprites) {
        // Inner edge at x = 5: the band of 1 m to 9 m beyond it, on the right side only.
        EXPECT_GE(sprite.position.x, 6.0f - 1e-3f);
        EXPECT_LE(sprite.position.x, 14.0f + 1e-3f);
        EXPECT_NEAR(sprite.position.y, 0.0f, 1e-4f);
        EXPECT_LE(sprite.position.z, 1e-3f);
        EXPECT_GE(sprite.position.z, -60.0f - 1e-3f);
        EXPECT_NEAR(sprite.normal.y, 1.0f, 1e-5f);
        EXPECT_EQ(sprite.vegetation_model, 0u);
        EXPECT_EQ(sprite.color, segment_t::light_grey_opaque(grass, sprite.position));
        EXPECT_EQ(sprite.queue, nullptr);
    }

    // The same road with the scheme that does not darken: the same sprites; the darkened
    // vertices are those of columns 1 to 5 (quads 0 to 4 reach into the band).
    road->right.vegetation = 1;
    const segment_t* plain = build(road);
    ASSERT_EQ(plain->sprites.count(), grass->sprites.count());
    for (uint32_t i = 0; i < plain->sprites.count(); ++i)
        EXPECT_EQ(plain->sprites[i].position.x, grass->sprites[i].position.x) << i;
    for (uint32_t side = 0; side < 2; ++side)
        for (uint32_t i = 0; i <= n; ++i)
            for (uint32_t j = 0; j <= 8; ++j) {
                const uint32_t before = strip_vertex(plain, road, side, i, j).color;
                const uint32_t after = strip_vertex(grass, road, side, i, j).color;
                const bool dark = side == 0 && j >= 1 && j <= 5;
                const uint32_t g = before & 0xFF;
                const uint32_t expected =
                    dark ? uint32_t(std::lround(float(g) / 255.0f * 0.86f * 255.0f)) : g;
                EXPECT_EQ(after, (before & 0xFF000000u) | expected << 16 | expected << 8 | expected)
                    << side << " " << i << " " << j;
            }
}

// A sprite's normal is the mean of its quad's four corner normals (noise makes them differ).
TEST_F(road_vegetation_test, sprites_take_the_mean_normal_of_their_quad) {
    road_item_u* road = flat_road(0.0f, 1);
    road->map_flags = 0; // full noise
    const segment_t* s = build(road);
    ASSERT_GT(s->sprites.count(), 20u);
    uint32_t checked = 0;
    for (const sprite_item_t& sprite : s->sprites) {
        // Sections every 15 m along -z, points every 2 m from x = 5.
        const float along = -sprite.position.z / 15.0f, across = (sprite.position.x - 5.0f) / 2.0f;
        const float fa = along - std::floor(along), fc = across - std::floor(across);
        if (fa < 1e-3f || fa > 1.0f - 1e-3f || fc < 1e-3f || fc > 1.0f - 1e-3f)
            continue;
        const uint32_t i = uint32_t(along), j = uint32_t(across);
        vec3_t expected = {0, 0, 0};
        for (uint32_t k = 0; k < 4; ++k) {
            const float* n = strip_vertex(s, road, 0, i + k / 2, j + k % 2).normal;
            expected = expected + vec3_t{n[0], n[1], n[2]};
        }
        vec3_normalize_safe(expected);
        ASSERT_NEAR(sprite.normal.x, expected.x, 1e-5f);
        ASSERT_NEAR(sprite.normal.y, expected.y, 1e-5f);
        ASSERT_NEAR(sprite.normal.z, expected.z, 1e-5f);
        ++checked;
    }
    EXPECT_GT(checked, 20u);
}

// Cells that hold a whole step scatter the pattern evenly over the band: 625 points per 16 m
// cell over 8 m x 60 m.
TEST_F(road_vegetation_test, wide_cells_fill_the_whole_band) {
    const segment_t* s = build(flat_road(0.0f, 3));
    const float expected = 625.0f / 256.0f * 8.0f * 60.0f;
    EXPECT_NEAR(float(s->sprites.count()), expected, 0.05f * expected);
    uint32_t near_half = 0;
    for (const sprite_item_t& sprite : s->sprites)
        near_half += sprite.position.x < 10.0f;
    EXPECT_NEAR(float(near_half), 0.5f * expected, 0.05f * expected);
}

// A band beyond the strip's outer points places nothing; a terrain edge uses its right scheme.
TEST_F(road_vegetation_test, schemes_out_of_reach_and_terrain_edges) {
    road_item_u* far = flat_road(0.0f, 2);
    EXPECT_EQ(build(far)->sprites.count(), 0u);

    road_item_u* edge =
        add_road({1000, 0, 0}, {1000, 0, -60}, ROAD_TERRAIN_EDGE | ROAD_NO_NOISE | 0x400, 8);
    edge->right.profile_coef = 0.0f;
    edge->left.vegetation = 0;
    EXPECT_EQ(build(edge)->sprites.count(), 0u);
    edge->right.vegetation = 0;
    const segment_t* s = build(edge);
    ASSERT_GT(s->sprites.count(), 0u);
    for (const sprite_item_t& sprite : s->sprites)
        EXPECT_GE(sprite.position.x, 1001.0f - 1e-3f);

    // A scheme outside the table: one error, no sprites, the road still built.
    edge->right.vegetation = 7;
    messages.lines.clear();
    EXPECT_EQ(build(edge)->sprites.count(), 0u);
    EXPECT_EQ(messages.texts(MSG_ERROR).size(), 1u);
}

} // namespace
} // namespace kelvo
