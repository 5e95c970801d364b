// Pins the maths conventions that look odd but that callers rely on, and the edge cases of the
// scalar, vector, plane and bounds helpers.
#include "kernel/math/maths.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace kelvo {
namespace {

// Results of a few float operations on values near 1.
constexpr float EPS = 1e-5f;

// The three checks are non-fatal, so a wrong x still lets y and z be reported. A NaN component
// fails too, since no comparison with it holds.
void expect_vec3(const vec3_t& v, float x, float y, float z, float eps = EPS) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// Runs the array transform on a single point, so both strides are simply the size of one vector.
// The result is not divided by w.
vec3_t transform_point(const mat4_t& m, const vec3_t& p) {
    vec3_t out;
    math_kernel.mat4_transform_points(m, &out, sizeof(out), &p, sizeof(p), 1);
    return out;
}

// Like transform_point, but the result is divided by the w that the matrix's last row gives, so it
// suits perspective matrices.
vec3_t transform_point_proj(const mat4_t& m, const vec3_t& p) {
    vec3_t out;
    math_kernel.mat4_transform_points_proj(m, &out, sizeof(out), &p, sizeof(p), 1);
    return out;
}

TEST(MathConventionsTest, CrossIsSecondOperandCrossedWithFirst) {
    // x cross y would be +z; the engine's vec3_cross(x, y) is y cross x.
    expect_vec3(vec3_cross({1, 0, 0}, {0, 1, 0}), 0, 0, -1);
    // y cross z would be +x; with the operands swapped it is -x.
    expect_vec3(vec3_cross({0, 1, 0}, {0, 0, 1}), -1, 0, 0);
}

// The weight t belongs to the first operand: the result is a * t + b * (1 - t), the reverse of the
// usual lerp.
TEST(MathConventionsTest, LerpGivesFirstOperandAtOne) {
    const vec3_t a = {2, 4, 6};
    const vec3_t b = {10, 20, 30};
    expect_vec3(vec3_lerp(a, b, 1.0f), 2, 4, 6);
    expect_vec3(vec3_lerp(a, b, 0.0f), 10, 20, 30);
    // x: 2 * 0.25 + 10 * 0.75 = 8; y: 4 * 0.25 + 20 * 0.75 = 16.
    expect_vec3(vec3_lerp(a, b, 0.25f), 8, 16, 24);
}

TEST(MathConventionsTest, ProductOfAThenBIsBTimesA) {
    // a translates by (1, 0, 0), b scales by 2: "a, then b" moves the origin to (2, 0, 0);
    // the other order would give (1, 0, 0).
    mat4_t a;
    mat4_t b;
    mat4_t out;
    math_kernel.mat4_translation(a, {1, 0, 0});
    math_kernel.mat4_scale_uniform(b, 2.0f);
    math_kernel.mat4_mul(out, a, b);
    expect_vec3(transform_point(out, {0, 0, 0}), 2, 0, 0);
    // The translation is scaled along with everything else, because b is applied after a: 1 * 2 =
    // 2.
    EXPECT_FLOAT_EQ(out[3], 2.0f);
}

TEST(MathConventionsTest, RowMajorWithTranslationInLastColumn) {
    mat4_t m;
    math_kernel.mat4_translation(m, {5, 6, 7});
    EXPECT_EQ(m[3], 5.0f);
    EXPECT_EQ(m[7], 6.0f);
    EXPECT_EQ(m[11], 7.0f);
    // Element 12 is where a column-major layout would keep the x translation, so it has to stay
    // zero here.
    EXPECT_EQ(m[12], 0.0f);
    // Rows act on column vectors: x' = m0 x + m1 y + m2 z + m3.
    for (unsigned i = 0; i < 16; ++i) {
        // Sixteen different values, together with a point of 1, 10 and 100, make a swapped or
        // transposed element show up in the sums. For x the sum is 1 + 20 + 300 + 4 = 325.
        m[i] = float(i + 1);
    }
    expect_vec3(transform_point(m, {1, 10, 100}), 1 + 20 + 300 + 4, 5 + 60 + 700 + 8,
                9 + 100 + 1100 + 12);
    // m still holds 1 to 16 from the loop, so the three entries checked next must really be
    // written by this call.
    math_kernel.mat4_translation_neg(m, {5, 6, 7});
    expect_vec3({m[3], m[7], m[11]}, -5, -6, -7);
}

// Euler vectors hold heading, pitch and roll in that order, in degrees.
TEST(MathConventionsTest, EulerHeadingTurnsForwardAboutY) {
    // Forward is -z; a heading of 90 degrees looks down -x, 270 down +x; pitch raises it.
    expect_vec3(euler_deg_forward({0, 0, 0}), 0, 0, -1);
    expect_vec3(euler_deg_forward({90, 0, 0}), -1, 0, 0);
    expect_vec3(euler_deg_forward({270, 0, 0}), 1, 0, 0);
    expect_vec3(euler_deg_forward({0, 90, 0}), 0, 1, 0);
    // Roll does not move the forward vector.
    expect_vec3(euler_deg_forward({0, 0, 45}), 0, 0, -1);
}

// The opposite direction to euler_deg_forward. The headings agree with atan2(-x, -z) wrapped into
// 0 to 360: (1, 0, -1) gives atan2(-1, 1) = -45, hence 315.
TEST(MathConventionsTest, VectorToEulerHeadings) {
    struct euler_case_t {
        vec3_t v;
        float heading;
        float pitch;
    };
    // Input need not be unit length: (0, 2, 0) is a pitch of 90. When the horizontal part is zero
    // or tiny, the heading is 0 instead of whatever the noise points at, so x = 0.000001 does not
    // give 270. The last case has pitch atan(1 / sqrt(2)) = 35.264.
    const euler_case_t cases[] = {
        {{1, 0, 0}, 270, 0},       {{-1, 0, 0}, 90, 0},
        {{0, 0, 1}, 180, 0},       {{0, 0, -1}, 0, 0},
        {{0, 2, 0}, 0, 90},        {{1, 0, -1}, 315, 0},
        {{-1, 0, 1}, 135, 0},      {{0, 0, 0}, 0, 0},
        {{0.000001f, 0, 0}, 0, 0}, {{-1, 1, -1}, 45, 35.264389f},
    };
    for (const euler_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v.x << " " << c.v.y << " " << c.v.z);
        const vec3_t e = vec3_to_euler_deg(c.v);
        EXPECT_NEAR(e.x, c.heading, 1e-4f);
        EXPECT_NEAR(e.y, c.pitch, 1e-4f);
        // A direction says nothing about roll, so it is exactly zero.
        EXPECT_EQ(e.z, 0.0f);
    }
}

TEST(MathConventionsTest, PerspectiveFovIsHorizontalAngleOfFourByThree) {
    struct fov_case_t {
        float fov;
        float aspect;
        float half_width;
        float half_height;
    };
    // From aspect 1 upwards the half height is 0.75 * tan(fov / 2) and the width follows as height
    // * aspect: 0.75 * 16 / 9 = 4 / 3. At aspect 0.5 the half width stays at tan(fov / 2) = 1
    // instead and the height grows to 1 / 0.5 = 2.
    const fov_case_t cases[] = {
        {90, 4.0f / 3.0f, 1.0f, 0.75f},
        {90, 0.5f, 1.0f, 2.0f},
        {90, 1.0f, 0.75f, 0.75f},
        {90, 16.0f / 9.0f, 4.0f / 3.0f, 0.75f},
        {60, 4.0f / 3.0f, 0.57735027f, 0.4330127f},
    };
    for (const fov_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fov << " " << c.aspect);
        const mat4_t m = mat4_perspective_fov(1.0f, 100.0f, c.fov, c.aspect);
        // Elements 0 and 5 scale x and y by the reciprocal of the half extents at distance 1, so
        // inverting them gives the extents back.
        EXPECT_NEAR(1.0f / m[0], c.half_width, 1e-5f);
        EXPECT_NEAR(1.0f / m[5], c.half_height, 1e-5f);
    }
}

TEST(MathConventionsTest, PerspectiveAndOrthoMapNearToMinusOneAndFarToPlusOne) {
    // Near 2, far 50, half width 0.5 and half height 0.25 at distance 1. The scales are 1 / 0.5
    // and 1 / 0.25, the depth terms -(50 + 2) / (50 - 2) and -2 * 50 * 2 / (50 - 2). The last row
    // makes w = -z.
    const mat4_t p = mat4_perspective(2.0f, 50.0f, 0.5f, 0.25f);
    const float elements[16] = {2, 0, 0,  0, 0, 4, 0, 0, 0, 0, -52.0f / 48.0f, -200.0f / 48.0f,
                                0, 0, -1, 0};
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_NEAR(p[i], elements[i], 1e-6f) << i;
    }
    // Before the divide z is (104 - 200) / 48 = -2 and w is 2, hence -1.
    EXPECT_NEAR(transform_point_proj(p, {0, 0, -2}).z, -1.0f, 1e-5f);
    EXPECT_NEAR(transform_point_proj(p, {0, 0, -50}).z, 1.0f, 1e-5f);
    // The half width at distance 1 reaches the right edge.
    EXPECT_NEAR(transform_point_proj(p, {0.5f * 10, 0, -10}).x, 1.0f, 1e-5f);

    // The last two arguments are half extents and the origin is a corner, not the centre: x from 0
    // to 640 and y from 0 to 480 fill the range -1 to 1.
    const mat4_t o = mat4_ortho(1.0f, 9.0f, 320.0f, 240.0f);
    expect_vec3(transform_point(o, {0, 0, -1}), -1, -1, -1);
    expect_vec3(transform_point(o, {640, 480, -9}), 1, 1, 1);
    // A last row ending in 0, 1 keeps w at 1 for these points, which is why transform_point
    // without a divide is enough above.
    EXPECT_EQ(o[15], 1.0f);
    EXPECT_EQ(o[14], 0.0f);
}

TEST(MathConventionsTest, PlacementMatrixRotatesThenTranslates) {
    // 90 degrees about y turns +x into -z.
    const placement_t p = {{1, 2, 3}, quat_from_axis_angle(MATH_PI / 2, {0, 1, 0})};
    const mat4_t m = placement_matrix(p);
    // (1, 0, 0) turns into (0, 0, -1) and then moves by (1, 2, 3). Translating first would turn
    // the position as well.
    expect_vec3(transform_point(m, {1, 0, 0}), 1, 2, 2);
    expect_vec3(transform_point(placement_inverse_matrix(p), {1, 2, 2}), 1, 0, 0);

    placement_t moved = p;
    // The offset is turned by the placement's orientation before it is added, so this lands on the
    // same point as the matrix did.
    placement_move_local(moved, {1, 0, 0});
    expect_vec3(moved.position, 1, 2, 2);
}

// Height is ignored: the triangle lies at y = 5 while points at y = 0 count as inside. u and v are
// the weights of the edges a-b and a-c, so p = a + u * (b - a) + v * (c - a) in x and z.
TEST(MathConventionsTest, PointInTriangleXz) {
    const vec3_t a = {0, 5, 0};
    const vec3_t b = {4, 5, 0};
    const vec3_t c = {0, 5, 4};
    float u = -1;
    float v = -1;
    // A corner counts as inside. u and v start at -1 so that the zeros can only come from the
    // call.
    EXPECT_TRUE(point_in_triangle_xz(a, a, b, c, &u, &v));
    EXPECT_EQ(u, 0.0f);
    EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(point_in_triangle_xz({1, 0, 2}, a, b, c, &u, &v));
    EXPECT_NEAR(u, 0.25f, EPS);
    EXPECT_NEAR(v, 0.5f, EPS);
    // Just beyond the edge b-c (x + z = 4).
    EXPECT_FALSE(point_in_triangle_xz({2.001f, 0, 2.001f}, a, b, c, &u, &v));
    EXPECT_TRUE(point_in_triangle_xz({1.999f, 0, 1.999f}, a, b, c, &u, &v));

    // The general branch (c.x != a.x), and degenerate triangles in both branches.
    const vec3_t c2 = {1, 0, 4};
    // v = 1 / 4 from z; x then needs 4u + 0.25 = 2, so u = 0.4375.
    EXPECT_TRUE(point_in_triangle_xz({2, 0, 1}, a, b, c2, &u, &v));
    EXPECT_NEAR(u, 0.4375f, EPS);
    EXPECT_NEAR(v, 0.25f, EPS);
    // Here v = 0.75 and u = (3 - 0.75) / 4 = 0.5625; their sum exceeds 1.
    EXPECT_FALSE(point_in_triangle_xz({3, 0, 3}, a, b, c2, &u, &v));
    // All three corners lie on one line, so there is no area, and even a point that is itself a
    // corner is rejected.
    EXPECT_FALSE(point_in_triangle_xz(a, a, {0, 0, 2}, c, &u, &v));
    EXPECT_FALSE(point_in_triangle_xz(a, a, b, {2, 0, 0}, &u, &v));
}

TEST(MathConventionsTest, RectangleIntersect) {
    struct rect_case_t {
        rectangle_t<int> a;
        rectangle_t<int> b;
        bool overlap;
        rectangle_t<int> result;
    };
    // What a failed intersect leaves behind: left above right and bottom above top, extremes that
    // no real rectangle has.
    const rectangle_t<int> empty = {INT_MAX, INT_MIN, INT_MIN, INT_MAX};
    const rect_case_t cases[] = {
        {{0, 10, 10, 0}, {5, 20, 20, 5}, true, {5, 10, 10, 5}},
        // Touching at an edge: zero width.
        {{0, 10, 10, 0}, {10, 20, 10, 0}, true, {10, 10, 10, 0}},
        {{0, 10, 10, 0}, {11, 20, 10, 0}, false, empty},
        {{0, 10, 10, 0}, {0, 10, 30, 11}, false, empty},
    };
    for (const rect_case_t& c : cases) {
        // intersect overwrites the rectangle it is called on, so each case works on a copy.
        rectangle_t<int> r = c.a;
        EXPECT_EQ(r.intersect(c.b), c.overlap);
        EXPECT_EQ(r.left, c.result.left);
        EXPECT_EQ(r.right, c.result.right);
        EXPECT_EQ(r.top, c.result.top);
        EXPECT_EQ(r.bottom, c.result.bottom);
    }
}

TEST(MathConventionsTest, NormalizeAndAngleGuardSmallVectors) {
    vec3_t tiny = {0.001f, 0, 0};
    // A vector this short is refused and left untouched, not scaled up from noise; callers must
    // look at the result.
    EXPECT_FALSE(vec3_normalize_safe(tiny));
    EXPECT_EQ(tiny.x, 0.001f);
    vec3_t v = {0, 3, 4};
    EXPECT_TRUE(vec3_normalize_safe(v));
    expect_vec3(v, 0, 0.6f, 0.8f);

    // A zero vector has no direction; the answer is 1, as if both pointed the same way, and no
    // division by zero takes place.
    EXPECT_EQ(vec3_cos_angle({0, 0, 0}, {1, 0, 0}), 1.0f);
    EXPECT_NEAR(vec3_cos_angle({2, 0, 0}, {0, 0, 3}), 0.0f, EPS);
    EXPECT_NEAR(vec3_cos_angle({3, 0, 0}, {-5, 0, 0}), -1.0f, EPS);
    // The second operand is projected onto the first: the dot product 30 over the squared length
    // 100 gives 0.3, times (0, 0, 10).
    expect_vec3(vec3_project({0, 0, 10}, {1, 2, 3}), 0, 0, 3);
}

TEST(MathConventionsTest, SlerpEndsAndSignFlip) {
    const quat_t q = quat_from_axis_angle(1.0f, {0.3f, 1, -0.2f});
    // The same rotation as q with every sign turned, which puts it on the opposite side of the
    // quaternion sphere.
    const quat_t minus_q = {-q.w, -q.x, -q.y, -q.z};
    for (float t : {0.0f, 0.3f, 1.0f}) {
        const quat_t same = quat_slerp(q, q, t);
        EXPECT_NEAR(same.w, q.w, EPS);
        EXPECT_NEAR(same.y, q.y, EPS);
        // Towards -q along the shorter arc stays at q.
        const quat_t flipped = quat_slerp(minus_q, q, t);
        EXPECT_NEAR(flipped.w, q.w, EPS);
        EXPECT_NEAR(flipped.x, q.x, EPS);
    }
    // The direct form does not flip: at t = 1 it reaches -q.
    EXPECT_NEAR(quat_slerp_direct(minus_q, q, 1.0f).w, -q.w, EPS);

    // q1 comes first: slerp(q1, q0, 0) is q0.
    const quat_t half_turn = quat_from_axis_angle(MATH_PI / 2, {0, 1, 0});
    const quat_t start = quat_slerp(half_turn, quat_identity(), 0.0f);
    EXPECT_NEAR(start.w, 1.0f, EPS);
    // Halfway between no turn and a turn by pi / 2 is a turn by pi / 4 about the same axis.
    const quat_t mid = quat_slerp(half_turn, quat_identity(), 0.5f);
    const quat_t expected = quat_from_axis_angle(MATH_PI / 4, {0, 1, 0});
    EXPECT_NEAR(mid.w, expected.w, EPS);
    EXPECT_NEAR(mid.y, expected.y, EPS);
}

TEST(MathConventionsTest, PlaneTestsAndReflection) {
    plane_t plane;
    EXPECT_FALSE(plane_from_normal_point(plane, {0, 0, 0}, {1, 1, 1}));
    // The normal is kept at length 2, so d = -(2 * 3) = -6. The assertion is fatal because the
    // rest of the test uses this plane.
    ASSERT_TRUE(plane_from_normal_point(plane, {0, 2, 0}, {0, 3, 0}));
    EXPECT_EQ(plane.d, -6.0f);
    // A point on the plane counts as both behind and in front.
    EXPECT_TRUE(plane_point_behind(plane, {0, 3, 0}));
    EXPECT_TRUE(plane_point_in_front(plane, {0, 3, 0}));
    EXPECT_FALSE(plane_point_behind(plane, {0, 3.5f, 0}));
    // The plane value is 2 * 3.5 - 6 = 1, which just meets the margin. With a normal of length 2
    // the margin is in doubled units: the true distance is 0.5.
    EXPECT_TRUE(plane_point_within(plane, {0, 3.5f, 0}, 1.0f));
    EXPECT_FALSE(plane_point_in_front(plane, {0, 2.5f, 0}));
    EXPECT_TRUE(plane_point_in_front_margin(plane, {0, 2.5f, 0}, 1.0f));

    // Divides the normal and d by the length 2, which leaves the plane y = 3 where it was.
    plane_normalize(plane);
    expect_vec3(plane.normal, 0, 1, 0);
    EXPECT_FLOAT_EQ(plane.d, -3.0f);
    mat4_t m;
    math_kernel.mat4_reflection(m, plane);
    // Mirrored in y = 3, a height of 5 becomes 2 * 3 - 5 = 1.
    expect_vec3(transform_point(m, {1, 5, 2}), 1, 1, 2);
}

TEST(MathConventionsTest, KdopGrowCoversFiveAxes) {
    kdop_t b = kdop_empty();
    kdop_grow(b, {2, 0, 4});
    kdop_grow(b, {-2, 1, 0});
    // The first three axes are x, y and z; the last two match (x + z) / 2 and (x - z) / 2. The
    // points give 3 and -1 on the fourth axis, and -1 both times on the fifth, so its minimum and
    // maximum are equal.
    const float min[5] = {-2, 0, 0, -1, -1};
    const float max[5] = {2, 1, 4, 3, -1};
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(b.min[i], min[i]) << i;
        EXPECT_EQ(b.max[i], max[i]) << i;
    }
}

TEST(MathConventionsTest, ColoursAndBits) {
    // Per byte a x b / 255 rounded down: 0x10 x 0x10 gives 1.
    EXPECT_EQ(color_modulate(0xFF8010FFu, 0x80FF10FFu), 0x808001FFu);
    EXPECT_EQ(color_modulate_white(0x12345678u), 0x12345678u);
    struct bit_case_t {
        uint32_t value;
        int index;
    };
    // Zero has no set bit and gives -1. 12 is binary 1100, so its lowest set bit is number 2.
    const bit_case_t cases[] = {{0, -1}, {1, 0}, {0x80000000u, 31}, {0x00FF0000u, 16}, {12, 2}};
    for (const bit_case_t& c : cases) {
        EXPECT_EQ(bit_lowest_index(c.value), c.index) << c.value;
    }
}

TEST(MathConventionsTest, MatrixHelpers) {
    mat4_t m;
    m.set_diagonal(2.0f);
    m[3] = 4.0f;
    m[11] = 8.0f;
    // The translation column is divided by element 15: 4 / 2 and 8 / 2.
    expect_vec3(mat4_translation_div_w(m), 2, 0, 4);
    // With w at zero the translation comes back undivided.
    m[15] = 0.0f;
    expect_vec3(mat4_translation_div_w(m), 4, 0, 8);
    // Each factor scales one whole row, translation included: element 5 becomes 2 * 3 = 6 and
    // element 11 becomes 8 * 0.5 = 4.
    mat4_scale_rows(m, {1, 3, 0.5f});
    EXPECT_EQ(m[5], 6.0f);
    EXPECT_EQ(m[11], 4.0f);
    mat4_t other;
    other.set_diagonal(1.0f);
    // Adds -2 times the identity, so only the diagonal changes: 2 - 2 = 0 in element 0 and 0 - 2 =
    // -2 in element 15.
    mat4_add_scaled(m, other, -2.0f);
    EXPECT_EQ(m[0], 0.0f);
    EXPECT_EQ(m[15], -2.0f);
    EXPECT_EQ(m[3], 4.0f);
}

} // namespace
} // namespace kelvo
