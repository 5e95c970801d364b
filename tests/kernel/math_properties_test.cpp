// Property tests of the portable maths with fixed seeds: inverses, quaternion and Euler round
// trips, and the array transforms against their definitions.
#include "kernel/math/maths.h"
#include "kernel/util/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kelvo {
namespace {

struct random_maths_t {
    std::mt19937 rng{12345};

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    vec3_t vec3(float lo, float hi) { return {uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)}; }
    quat_t unit_quat() {
        quat_t q = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        quat_normalize(q);
        return q;
    }
    // Rotation, non-uniform scale and translation: well conditioned.
    mat4_t affine() {
        mat4_t r;
        mat4_t s;
        mat4_t t;
        mat4_t m;
        math_kernel.mat4_from_quat(r, unit_quat());
        math_kernel.mat4_scale(s, vec3(0.5f, 2.0f));
        math_kernel.mat4_translation(t, vec3(-10, 10));
        math_kernel.mat4_mul(m, s, r);
        math_kernel.mat4_mul_into(m, m, t);
        return m;
    }
};

// Same rotation when q2 = q1 or q2 = -q1.
void expect_same_rotation(const quat_t& a, const quat_t& b, float eps) {
    const float sign = (a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(a.w, sign * b.w, eps);
    EXPECT_NEAR(a.x, sign * b.x, eps);
    EXPECT_NEAR(a.y, sign * b.y, eps);
    EXPECT_NEAR(a.z, sign * b.z, eps);
}

void expect_identity(const mat4_t& m, float eps) {
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_NEAR(m[i], i % 5 == 0 ? 1.0f : 0.0f, eps) << i;
    }
}

TEST(MathPropertiesTest, MatrixTimesInverseIsIdentity) {
    random_maths_t r;
    for (int n = 0; n < 200; ++n) {
        mat4_t m = r.affine();
        // A non-affine last row too.
        m[12] = r.uniform(-0.2f, 0.2f);
        m[14] = r.uniform(-0.2f, 0.2f);
        mat4_t inv;
        ASSERT_TRUE(math_kernel.mat4_inverse(inv, m));
        // Translations up to 10 scaled by up to 2 leave rounding of about 1e-4 in the product.
        mat4_t p;
        math_kernel.mat4_mul(p, m, inv);
        expect_identity(p, 1e-3f);
        math_kernel.mat4_mul(p, inv, m);
        expect_identity(p, 1e-3f);
        // In place gives the same.
        mat4_t self = m;
        ASSERT_TRUE(math_kernel.mat4_inverse(self, self));
        for (unsigned i = 0; i < 16; ++i) {
            EXPECT_EQ(self[i], inv[i]);
        }
    }
}

TEST(MathPropertiesTest, SingularInverseFailsWithAdjugate) {
    random_maths_t r;
    for (unsigned zero_row = 0; zero_row < 4; ++zero_row) {
        mat4_t m = r.affine();
        for (unsigned c = 0; c < 4; ++c) {
            m[4 * zero_row + c] = 0.0f;
        }
        mat4_t adj;
        EXPECT_FALSE(math_kernel.mat4_inverse(adj, m));
        // adj(M) M = det(M) I = 0, and the adjugate of a rank-3 matrix is not zero.
        mat4_t p;
        math_kernel.mat4_mul(p, m, adj);
        float largest = 0.0f;
        for (unsigned i = 0; i < 16; ++i) {
            EXPECT_NEAR(p[i], 0.0f, 1e-3f);
            largest = std::fmax(largest, float_abs(adj[i]));
        }
        EXPECT_GT(largest, 0.01f);
    }
}

TEST(MathPropertiesTest, QuaternionToMatrixAndBack) {
    random_maths_t r;
    std::vector<quat_t> cases = {quat_identity(),
                                 // Half turns reach the three branches with trace <= 0.
                                 {0, 1, 0, 0},
                                 {0, 0, 1, 0},
                                 {0, 0, 0, 1},
                                 {0, 0.6f, 0.8f, 0}};
    for (int n = 0; n < 500; ++n) {
        cases.push_back(r.unit_quat());
    }
    for (const quat_t& q : cases) {
        const mat4_t m = quat_to_mat4(q);
        expect_same_rotation(quat_from_matrix(m), q, 1e-5f);
        // The matrix and the quaternion rotate vectors alike; the transposed one undoes it.
        const vec3_t v = r.vec3(-5, 5);
        vec3_t mv;
        math_kernel.mat4_rotate_vectors(m, &mv, sizeof(mv), &v, sizeof(v), 1);
        const vec3_t qv = quat_rotate_vec3(v, q);
        EXPECT_NEAR(mv.x, qv.x, 1e-4f);
        EXPECT_NEAR(mv.y, qv.y, 1e-4f);
        EXPECT_NEAR(mv.z, qv.z, 1e-4f);
        const vec3_t back = quat_rotate_vec3_inverse(qv, q);
        EXPECT_NEAR(back.x, v.x, 1e-4f);
        const mat4_t t = quat_to_mat4_transposed(q);
        for (unsigned i = 0; i < 16; ++i) {
            EXPECT_EQ(t[i], m[4 * (i % 4) + i / 4]);
        }
    }
}

TEST(MathPropertiesTest, EulerAnglesRoundTrip) {
    random_maths_t r;
    for (int n = 0; n < 300; ++n) {
        // The angle read with asin (the roll) stays within +-90 degrees.
        const vec3_t e = {r.uniform(-179, 179), r.uniform(-179, 179), r.uniform(-89, 89)};
        // quat_to_euler_deg reads angles in the order heading, roll, pitch...
        quat_t q = quat_from_axis_angle(e.x * MATH_DEG_TO_RAD, {0, 1, 0});
        quat_mul_assign(q, quat_from_axis_angle(e.z * MATH_DEG_TO_RAD, {0, 0, 1}));
        quat_mul_assign(q, quat_from_axis_angle(e.y * MATH_DEG_TO_RAD, {1, 0, 0}));
        const vec3_t back = quat_to_euler_deg(q);
        EXPECT_NEAR(back.x, e.x, 2e-2f);
        EXPECT_NEAR(back.y, e.y, 2e-2f);
        EXPECT_NEAR(back.z, e.z, 2e-2f);
        const vec3_t radians = euler_from_quaternion(q);
        EXPECT_NEAR(radians.x, e.x * MATH_DEG_TO_RAD, 4e-4f);
        EXPECT_NEAR(radians.y, e.y * MATH_DEG_TO_RAD, 4e-4f);
        EXPECT_NEAR(radians.z, e.z * MATH_DEG_TO_RAD, 4e-4f);

        // ...while quat_from_euler_deg applies heading, pitch, roll: the two agree only when
        // pitch or roll is zero.
        for (const vec3_t& flat : {vec3_t{e.x, e.y, 0.0f}, vec3_t{e.x, 0.0f, e.z}}) {
            const vec3_t got = quat_to_euler_deg(quat_from_euler_deg(flat));
            EXPECT_NEAR(got.x, flat.x, 2e-2f);
            EXPECT_NEAR(got.y, flat.y, 2e-2f);
            EXPECT_NEAR(got.z, flat.z, 2e-2f);
        }

        // A direction goes to (heading, pitch) and forward again.
        vec3_t dir = r.vec3(-1, 1);
        if (!vec3_normalize_safe(dir)) {
            continue;
        }
        const vec3_t forward = euler_deg_forward(vec3_to_euler_deg(dir));
        EXPECT_NEAR(forward.x, dir.x, 1e-4f);
        EXPECT_NEAR(forward.y, dir.y, 1e-4f);
        EXPECT_NEAR(forward.z, dir.z, 1e-4f);
        const vec3_t rotated = quat_rotate_vec3({0, 0, -1}, quat_from_direction(dir));
        EXPECT_NEAR(rotated.x, dir.x, 1e-4f);
        EXPECT_NEAR(rotated.z, dir.z, 1e-4f);
    }
    // Identity quaternion: all zero.
    const vec3_t zero = euler_from_quaternion(quat_identity());
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    // The rotation matrix entry and its inverse entry are transposes.
    mat4_t a;
    mat4_t b;
    math_kernel.mat4_rotation_euler_deg(a, {30, 20, 10});
    math_kernel.mat4_rotation_euler_deg_inverse(b, {30, 20, 10});
    math_kernel.mat4_transpose_self(b);
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_NEAR(a[i], b[i], 1e-6f);
    }
}

TEST(MathPropertiesTest, ArrayTransformsFollowTheirRows) {
    // Input records of 5 floats, output records of 4: the strides are honoured.
    random_maths_t r;
    mat4_t m;
    for (float& v : m.m) {
        v = r.uniform(-2, 2);
    }
    float in[8][5];
    float out[8][4];
    for (auto& p : in) {
        for (float& v : p) {
            v = r.uniform(-3, 3);
        }
    }
    const auto row = [&m](unsigned k, const float* p, float w) {
        return m[4 * k] * p[0] + m[4 * k + 1] * p[1] + m[4 * k + 2] * p[2] + m[4 * k + 3] * w;
    };
    const auto run = [&](mat4_transform_fn_t fn) {
        for (auto& o : out) {
            o[0] = o[1] = o[2] = o[3] = 99.0f;
        }
        fn(m, out, sizeof(out[0]), in, sizeof(in[0]), 8);
    };

    run(math_kernel.mat4_transform_points);
    for (unsigned i = 0; i < 8; ++i) {
        for (unsigned k = 0; k < 3; ++k) {
            EXPECT_NEAR(out[i][k], row(k, in[i], 1.0f), 1e-5f);
        }
        EXPECT_EQ(out[i][3], 99.0f);
    }
    run(math_kernel.mat4_transform_points_proj);
    for (unsigned i = 0; i < 8; ++i) {
        for (unsigned k = 0; k < 3; ++k) {
            EXPECT_NEAR(out[i][k], row(k, in[i], 1.0f) / row(3, in[i], 1.0f), 1e-3f);
        }
    }
    run(math_kernel.mat4_transform_dirs_proj);
    for (unsigned i = 0; i < 8; ++i) {
        for (unsigned k = 0; k < 3; ++k) {
            EXPECT_NEAR(out[i][k], row(k, in[i], 0.0f) / row(3, in[i], 0.0f), 1e-3f);
        }
    }
    run(math_kernel.mat4_rotate_vectors);
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_NEAR(out[i][1], row(1, in[i], 0.0f), 1e-5f);
    }
    run(math_kernel.mat4_transform_points_z);
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_NEAR(out[i][0], row(2, in[i], 1.0f), 1e-5f);
        EXPECT_EQ(out[i][1], 99.0f);
    }
    run(math_kernel.mat4_transform_vec4);
    for (unsigned i = 0; i < 8; ++i) {
        for (unsigned k = 0; k < 4; ++k) {
            EXPECT_NEAR(out[i][k], row(k, in[i], in[i][3]), 1e-5f);
        }
    }

    // A zero w leaves the projected results undivided.
    mat4_t flat;
    math_kernel.mat4_identity(flat);
    flat[15] = 0.0f;
    const vec3_t p = {1, 2, 3};
    vec3_t q;
    math_kernel.mat4_transform_points_proj(flat, &q, sizeof(q), &p, sizeof(p), 1);
    EXPECT_EQ(q.z, 3.0f);
    math_kernel.mat4_transform_dirs_proj(flat, &q, sizeof(q), &p, sizeof(p), 1);
    EXPECT_EQ(q.y, 2.0f);
}

TEST(MathPropertiesTest, TransformHelpers) {
    // A box of three different extents away from the origin, turned and moved: the bounds of
    // all eight turned corners. A turn by a about y takes (x, z) to
    // (x cos a + z sin a, z cos a - x sin a), about x it takes (y, z) to
    // (y cos a - z sin a, y sin a + z cos a).
    struct box_case_t {
        vec3_t axis;
        float angle;
        vec3_t min, max;
    };
    const float h = std::sqrt(0.5f);
    const box_case_t cases[] = {
        {{0, 1, 0}, MATH_PI / 2, {13, 22, 26}, {21, 26, 29}},
        {{0, 1, 0}, MATH_PI / 4, {10 + 4 * h, 22, 30 - h}, {10 + 15 * h, 26, 30 + 10 * h}},
        {{1, 0, 0}, MATH_PI / 4, {11, 20 - 9 * h, 30 + 5 * h}, {14, 20 + 3 * h, 30 + 17 * h}},
    };
    for (const box_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.axis.x << " " << c.angle);
        aabox_t box = {{1, 2, 3}, {4, 6, 11}};
        const placement_t p = {{10, 20, 30}, quat_from_axis_angle(c.angle, c.axis)};
        box_transform(box, placement_matrix(p));
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(axis);
            EXPECT_NEAR((&box.min.x)[axis], (&c.min.x)[axis], 1e-4f);
            EXPECT_NEAR((&box.max.x)[axis], (&c.max.x)[axis], 1e-4f);
        }
    }

    // The scaled inverse undoes scale, then rotation, then translation.
    random_maths_t r;
    const placement_nonuniform_t s = {r.vec3(-5, 5), r.vec3(0.5f, 3), r.unit_quat()};
    mat4_t forward;
    mat4_t scale;
    math_kernel.mat4_scale(scale, s.scale);
    const mat4_t placed = placement_matrix({s.position, s.orientation});
    math_kernel.mat4_mul(forward, scale, placed);
    mat4_t product;
    math_kernel.mat4_mul(product, forward, placement_inverse_matrix(s));
    expect_identity(product, 1e-4f);
}

} // namespace
} // namespace kelvo
