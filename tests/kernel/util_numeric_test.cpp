/*
 * Checks cubic curve evaluation and a few scalar helpers against values worked out by hand. The
 * curve tests cover both ends, the midpoint, a numeric derivative and a curve without direction;
 * the scalar tests concentrate on boundary inputs.
 */
#include "kernel/math/vector.h"
#include "kernel/util/bezier.h"
#include "kernel/util/numeric.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

void expect_vec3(const vec3_t& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST(UtilNumericTest, BezierEndsAndTangents) {
    const vec3_t start = {0, 0, 0};
    const vec3_t start_tangent = {3, 0, 0};
    const vec3_t end = {10, 0, 10};
    const vec3_t end_tangent = {0, 0, 4};
    vec3_t p;
    vec3_t t;
    bezier_eval(start, start_tangent, end, end_tangent, 0.0f, &p, &t);
    expect_vec3(p, 0, 0, 0);
    expect_vec3(t, 1, 0, 0);
    // The inner control point is end - end_tangent, so the curve arrives along +z; the returned
    // tangent has unit length, (0, 0, 4) giving (0, 0, 1).
    bezier_eval(start, start_tangent, end, end_tangent, 1.0f, &p, &t);
    expect_vec3(p, 10, 0, 10);
    expect_vec3(t, 0, 0, 1);
    // Midpoint: (c0 + 3 c1 + 3 c2 + c3) / 8 with c1 = (3, 0, 0) and c2 = (10, 0, 6).
    bezier_eval(start, start_tangent, end, end_tangent, 0.5f, &p, nullptr);
    expect_vec3(p, 49.0f / 8, 0, 28.0f / 8);

    // The derivative against a central difference.
    const vec3_t c1 = start + start_tangent;
    const vec3_t c2 = end - end_tangent;
    for (float s : {0.1f, 0.4f, 0.8f}) {
        const vec3_t d = bezier_derivative(start, c1, c2, end, s);
        const vec3_t numeric = (bezier_point(start, c1, c2, end, s + 1e-3f) -
                                bezier_point(start, c1, c2, end, s - 1e-3f)) *
                               (1.0f / 2e-3f);
        // The tolerance is loose because dividing by 2e-3 magnifies float rounding 500 times. All
        // control points have y = 0, so y is not compared.
        EXPECT_NEAR(d.x, numeric.x, 1e-2f);
        EXPECT_NEAR(d.z, numeric.z, 1e-2f);
    }

    // A curve shrunk to a point has no direction: the tangent stays zero instead of NaN.
    bezier_eval(end, {0, 0, 0}, end, {0, 0, 0}, 0.0f, &p, &t);
    expect_vec3(p, 10, 0, 10);
    expect_vec3(t, 0, 0, 0);
}

TEST(UtilNumericTest, ScalarHelpers) {
    // Height is ignored: the x and z differences 3 and 4 give 5.
    EXPECT_FLOAT_EQ(vec3_distance_xz({1, 100, 1}, {4, -5, 5}), 5.0f);
    EXPECT_EQ(countdown_elapsed_fraction(4.0f, 0.0f), 1.0f);
    EXPECT_EQ(countdown_elapsed_fraction(4.0f, -1.0f), 1.0f);
    // One of four units remains, so 1 - 1/4 has elapsed; a remainder of zero or less gives exactly
    // 1.
    EXPECT_EQ(countdown_elapsed_fraction(4.0f, 1.0f), 0.75f);
    EXPECT_EQ(countdown_elapsed_fraction(4.0f, 4.0f), 0.0f);

    struct bit_case_t {
        uint64_t mask;
        int index;
    };
    const bit_case_t cases[] = {
        {0, -1},          {1, 0},           {1ull << 31, 31}, {1ull << 32, 32},
        {1ull << 40, 40}, {1ull << 63, 63}, {3, -1},          {(1ull << 40) | 1, -1}};
    for (const bit_case_t& c : cases) {
        // The low half goes first. Bit 40 is bit 8 of the high half, 32 + 8; no bit or several
        // bits give -1, even when each half holds just one.
        EXPECT_EQ(bit_index_u64(uint32_t(c.mask), uint32_t(c.mask >> 32)), c.index) << c.mask;
    }
    EXPECT_TRUE(u64_fits_u32(0xFFFFFFFFull));
    EXPECT_FALSE(u64_fits_u32(0x100000000ull));
    EXPECT_TRUE(u64_exceeds_u32(0x100000000ull));
    EXPECT_FALSE(u64_exceeds_u32(0));
}

} // namespace
} // namespace kelvo
