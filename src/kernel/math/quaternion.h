// Quaternions (w, x, y, z). Rotations built from Euler angles in degrees use the engine's
// heading-pitch-roll convention: angles.x is the heading about y, angles.y the pitch about x and
// angles.z the roll about z.
#pragma once

#include "kernel/math/math_types.h"

namespace kelvo {

inline quat_t quat_identity() {
    return {1.0f, 0.0f, 0.0f, 0.0f};
}
inline quat_t quat_conjugate(const quat_t& q) {
    return {q.w, -q.x, -q.y, -q.z};
}

// q = q x r (Hamilton product): rotating by the result rotates by r first, then by q.
void quat_mul_assign(quat_t& q, const quat_t& r);
quat_t quat_from_axis_angle(float angle, const vec3_t& axis);
// qY(angles.x) x qX(angles.y) x qZ(angles.z).
quat_t quat_from_euler_deg(const vec3_t& angles);
// The rotation that turns the forward vector (0, 0, -1) towards v, without roll.
quat_t quat_from_direction(const vec3_t& v);
mat4_t quat_to_mat4(const quat_t& q);
mat4_t quat_to_mat4_transposed(const quat_t& q);
// From the 3 x 3 part of a rotation matrix.
quat_t quat_from_matrix(const mat4_t& m);
// Angles e in degrees with q = qY(e.x) x qZ(e.z) x qX(e.y): note the order differs from
// quat_from_euler_deg, so the two are inverse to each other only when pitch or roll is zero.
vec3_t quat_to_euler_deg(const quat_t& q);
// Divides by the length when it is positive.
void quat_normalize(quat_t& q);
// From q0 (t = 0) to q1 (t = 1) along the shorter arc; nearly equal rotations blend linearly
// without renormalising. Note the order of the operands.
quat_t quat_slerp(const quat_t& q1, const quat_t& q0, float t);
// As quat_slerp, but never flips q1 to the shorter arc.
quat_t quat_slerp_direct(const quat_t& q1, const quat_t& q0, float t);
// v rotated by the unit quaternion q (the same as quat_to_mat4(q) applied to v).
vec3_t quat_rotate_vec3(const vec3_t& v, const quat_t& q);
vec3_t quat_rotate_vec3_inverse(const vec3_t& v, const quat_t& q);

} // namespace kelvo
