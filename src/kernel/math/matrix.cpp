/*
 * Turns placements into matrices and offers small edits on whole matrices. Matrix building goes
 * through the math_kernel table and so uses the routines it holds at the time of the call. The
 * forward and inverse placement matrices are made of opposite steps in opposite order.
 */
#include "kernel/math/matrix.h"

#include "kernel/math/math_kernel.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"

namespace kelvo {

void placement_move_local(placement_t& p, const vec3_t& v) {
    // v is turned into the frame of position before it is added; the orientation stays as it is.
    p.position = p.position + quat_rotate_vec3(v, p.orientation);
}

mat4_t placement_matrix(const placement_t& p) {
    mat4_t rotation;
    mat4_t translation;
    mat4_t out;
    math_kernel.mat4_from_quat(rotation, p.orientation);
    math_kernel.mat4_translation(translation, p.position);
    // The rotation comes first, so the position itself is not rotated.
    math_kernel.mat4_mul(out, rotation, translation);
    return out;
}

mat4_t placement_inverse_matrix(const placement_t& p) {
    mat4_t rotation;
    mat4_t translation;
    mat4_t out;
    // The conjugate undoes the rotation only for a unit quaternion.
    math_kernel.mat4_from_quat(rotation, quat_conjugate(p.orientation));
    math_kernel.mat4_translation_neg(translation, p.position);
    // Undoing runs backwards: the position is removed first, so a point at the position maps to
    // the origin.
    math_kernel.mat4_mul(out, translation, rotation);
    return out;
}

vec3_t euler_deg_forward(const vec3_t& angles) {
    mat4_t rotation;
    math_kernel.mat4_rotation_euler_deg(rotation, angles);
    const vec3_t forward = {0.0f, 0.0f, -1.0f};
    vec3_t out;
    math_kernel.mat4_rotate_vectors(rotation, &out, sizeof(out), &forward, sizeof(forward), 1);
    return out;
}

vec3_t mat4_translation_div_w(const mat4_t& m) {
    vec3_t t = {m[3], m[7], m[11]};
    if (m[15] != 0.0f && m[15] != 1.0f) {
        // With m[15] = 2 and m[3] = 6, x becomes 3.
        t = t * (1.0f / m[15]);
    }
    return t;
}

void mat4_scale_rows(mat4_t& m, const vec3_t& v) {
    const float s[3] = {v.x, v.y, v.z};
    for (unsigned r = 0; r < 3; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            // Column 3 is included, so the translation is scaled too, as if the scale were applied
            // after m.
            m[4 * r + c] *= s[r];
        }
    }
}

void mat4_add_scaled(mat4_t& m, const mat4_t& other, float s) {
    for (unsigned i = 0; i < 16; ++i) {
        m[i] += s * other[i];
    }
}

} // namespace kelvo
