/*
 * Converts rotations between quaternions, matrices, Euler angles and axis-angle form, and blends
 * and applies them. Euler input is built from single-axis quaternions joined by quat_mul_assign.
 * quat_from_matrix and quat_to_euler_deg read entries by the layout and signs that quat_to_mat4
 * writes, so the three have to change together. Both slerps share quat_slerp_arc and turn to
 * quat_blend where its division would break down.
 */
#include "kernel/math/quaternion.h"

#include "kernel/math/vector.h"

#include <cmath>

namespace kelvo {

namespace {

float deg(double radians) {
    return static_cast<float>(radians * MATH_RAD_TO_DEG);
}

quat_t quat_about_axis_deg(float angle_deg, unsigned axis) {
    const float half = angle_deg * MATH_DEG_TO_RAD * 0.5f;
    const float s = std::sin(half);
    quat_t q = {std::cos(half), 0.0f, 0.0f, 0.0f};
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = s;
    return q;
}

float quat_dot(const quat_t& a, const quat_t& b) {
    return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
}

quat_t quat_blend(const quat_t& q0, float s0, const quat_t& q1, float s1) {
    return {q0.w * s0 + q1.w * s1, q0.x * s0 + q1.x * s1, q0.y * s0 + q1.y * s1,
            q0.z * s0 + q1.z * s1};
}

// Needs c strictly between -1 and 1, since sin(theta) is the divisor; the callers blend linearly
// near the ends.
quat_t quat_slerp_arc(const quat_t& q1, const quat_t& q0, float c, float t) {
    const float theta = std::acos(c);
    const float inv_sin = 1.0f / std::sin(theta);
    return quat_blend(q0, std::sin((1.0f - t) * theta) * inv_sin, q1,
                      std::sin(t * theta) * inv_sin);
}

} // namespace

void quat_mul_assign(quat_t& q, const quat_t& r) {
    // Keeps q's old components while q is overwritten; r is read by reference throughout, so it
    // must not be q itself.
    const quat_t a = q;
    q.w = a.w * r.w - a.x * r.x - a.y * r.y - a.z * r.z;
    q.x = a.w * r.x + a.x * r.w + a.y * r.z - a.z * r.y;
    q.y = a.w * r.y - a.x * r.z + a.y * r.w + a.z * r.x;
    q.z = a.w * r.z + a.x * r.y - a.y * r.x + a.z * r.w;
}

quat_t quat_from_axis_angle(float angle, const vec3_t& axis) {
    vec3_t n = axis;
    vec3_normalize(n);
    const float s = std::sin(angle * 0.5f);
    return {std::cos(angle * 0.5f), n.x * s, n.y * s, n.z * s};
}

quat_t quat_from_euler_deg(const vec3_t& angles) {
    quat_t q = quat_about_axis_deg(angles.x, 1);
    quat_mul_assign(q, quat_about_axis_deg(angles.y, 0));
    quat_mul_assign(q, quat_about_axis_deg(angles.z, 2));
    return q;
}

quat_t quat_from_direction(const vec3_t& v) {
    return quat_from_euler_deg(vec3_to_euler_deg(v));
}

mat4_t quat_to_mat4(const quat_t& q) {
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    return {{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z), 2.0f * (x * z + w * y), 0.0f,
             2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x), 0.0f,
             2.0f * (x * z - w * y), 2.0f * (y * z + w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f,
             0.0f, 0.0f, 0.0f, 1.0f}};
}

// Negating x, y and z flips just the terms with w, which swaps each entry with its mirror; for a
// unit q this is the inverse rotation.
mat4_t quat_to_mat4_transposed(const quat_t& q) {
    return quat_to_mat4(quat_conjugate(q));
}

quat_t quat_from_matrix(const mat4_t& m) {
    const float trace = m[0] + m[5] + m[10];
    // For a rotation matrix trace + 1 is 4 w^2, so f = 1 / (4 w), and m[9] - m[6] = 4 w x gives x.
    // The identity has trace 3, f = 0.25 and w = 1.
    if (trace > 0.0f) {
        const float f = 0.5f / std::sqrt(trace + 1.0f);
        return {0.25f / f, (m[9] - m[6]) * f, (m[2] - m[8]) * f, (m[4] - m[1]) * f};
    }
    // With w small, the largest diagonal entry picks the largest of x, y and z, which keeps the
    // root away from zero. A half turn about x has the diagonal 1, -1, -1, so f = 0.25 and x = 1.
    if (m[0] >= m[5] && m[0] >= m[10]) {
        const float f = 0.5f / std::sqrt(1.0f + m[0] - m[5] - m[10]);
        return {(m[9] - m[6]) * f, 0.25f / f, (m[4] + m[1]) * f, (m[8] + m[2]) * f};
    }
    if (m[5] >= m[10]) {
        const float f = 0.5f / std::sqrt(1.0f + m[5] - m[0] - m[10]);
        return {(m[2] - m[8]) * f, (m[4] + m[1]) * f, 0.25f / f, (m[9] + m[6]) * f};
    }
    const float f = 0.5f / std::sqrt(1.0f + m[10] - m[0] - m[5]);
    return {(m[4] - m[1]) * f, (m[8] + m[2]) * f, (m[9] + m[6]) * f, 0.25f / f};
}

vec3_t quat_to_euler_deg(const quat_t& q) {
    const mat4_t m = quat_to_mat4(q);
    // Rounding can push m[4] just past 1 in size, where asin would give NaN.
    const float a = deg(std::asin(clamp_ref(-m[4], -1.0f, 1.0f)));
    float b;
    float h;
    if (a > -90.0f && a < 90.0f) {
        b = deg(std::atan2(m[6], m[5]));
        h = deg(std::atan2(m[8], m[0]));
    } else {
        b = deg(std::atan2(-m[2], m[10]));
        if (a < 90.0f) {
            b = -b;
        }
        h = 0.0f;
    }
    return {-h, -b, -a};
}

void quat_normalize(quat_t& q) {
    const float length = std::sqrt(quat_dot(q, q));
    if (length > 0.0f) {
        q = quat_blend(q, 1.0f / length, q, 0.0f);
    }
}

quat_t quat_slerp(const quat_t& q1, const quat_t& q0, float t) {
    float c = quat_dot(q0, q1);
    quat_t target = q1;
    // q and -q are the same rotation, so negating q1 changes the path but not the rotation it ends
    // at.
    if (c < 0.0f) {
        target = quat_blend(q1, -1.0f, q1, 0.0f);
        c = -c;
    }
    // Near c = 1 the sine in quat_slerp_arc goes to zero, and rounding can lift c above 1, outside
    // the domain of acos.
    if (c > 0.9999f) {
        return quat_blend(q0, 1.0f - t, target, t);
    }
    return quat_slerp_arc(target, q0, c, t);
}

quat_t quat_slerp_direct(const quat_t& q1, const quat_t& q0, float t) {
    const float c = quat_dot(q0, q1);
    if (float_abs(c) > 0.9999f) {
        return quat_blend(q0, 1.0f - t, q1, t);
    }
    return quat_slerp_arc(q1, q0, c, t);
}

vec3_t quat_rotate_vec3(const vec3_t& v, const quat_t& q) {
    // v + 2 w (u x v) + 2 u x (u x v), with u the vector part (standard cross products here).
    const vec3_t u = {q.x, q.y, q.z};
    // vec3_cross takes its operands the other way round; using it for both products would flip
    // only uv and so rotate by the inverse.
    const vec3_t uv = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const vec3_t uuv = {u.y * uv.z - u.z * uv.y, u.z * uv.x - u.x * uv.z, u.x * uv.y - u.y * uv.x};
    return v + uv * (2.0f * q.w) + uuv * 2.0f;
}

vec3_t quat_rotate_vec3_inverse(const vec3_t& v, const quat_t& q) {
    return quat_rotate_vec3(v, quat_conjugate(q));
}

} // namespace kelvo
