// The maths kernel: 22 matrix operations reached through one table of function pointers. The
// table starts with the portable routines (constant-initialised, so it is ready before any
// static constructor runs); cpu_select_routines (kernel/cpu/cpu.h) later replaces entries with
// versions for the processor's features. Every version gives the portable result up to
// floating-point rounding. Callers always go through math_kernel.
//
// Products follow the "A first, then B is B x A" rule: mat4_mul(out, a, b) stores b x a.
// Every entry also works when its output is one of its inputs, and the array transforms when
// the output array is the input array with the same stride.
//
// Array transforms take a count and separate byte strides for the output and the input; element
// addresses must be aligned to 4 bytes. Points are (x, y, z) with an implied w = 1, directions
// and vectors (x, y, z), four-component vectors (x, y, z, w).
#pragma once

#include "kernel/math/math_types.h"

#include <cstdint>

namespace kelvo {

using mat4_transform_fn_t = void (*)(const mat4_t& m, void* out, uint32_t out_stride,
                                     const void* in, uint32_t in_stride, uint32_t count);

struct math_kernel_t {
    void (*mat4_identity)(mat4_t& out);
    // Identity with elements 3, 7, 11 = v.
    void (*mat4_translation)(mat4_t& out, const vec3_t& v);
    // Identity with elements 3, 7, 11 = -v.
    void (*mat4_translation_neg)(mat4_t& out, const vec3_t& v);
    // Identity with elements 0, 5, 10 = v.x, v.y, v.z.
    void (*mat4_scale)(mat4_t& out, const vec3_t& v);
    void (*mat4_scale_uniform)(mat4_t& out, float s);
    // The rotation of quat_from_euler_deg(angles).
    void (*mat4_rotation_euler_deg)(mat4_t& out, const vec3_t& angles);
    // Its transpose.
    void (*mat4_rotation_euler_deg_inverse)(mat4_t& out, const vec3_t& angles);
    void (*mat4_from_quat)(mat4_t& out, const quat_t& q);
    // Reflection in a plane with a unit normal.
    void (*mat4_reflection)(mat4_t& out, const plane_t& plane);
    // Rows 0-2 applied to (x, y, z, 1), divided by row 3 applied to it unless that is 0.
    mat4_transform_fn_t mat4_transform_points_proj;
    // Rows 0-2 applied to (x, y, z, 1).
    mat4_transform_fn_t mat4_transform_points;
    // One float per point: row 2 applied to (x, y, z, 1).
    mat4_transform_fn_t mat4_transform_points_z;
    // The 3 x 3 part applied to (x, y, z), divided by m12 x + m13 y + m14 z unless that is 0.
    mat4_transform_fn_t mat4_transform_dirs_proj;
    // The 3 x 3 part applied to (x, y, z).
    mat4_transform_fn_t mat4_rotate_vectors;
    // All four rows applied to (x, y, z, w).
    mat4_transform_fn_t mat4_transform_vec4;
    mat4_transform_fn_t mat4_transform_vec4_b;
    // out = b x a.
    void (*mat4_mul)(mat4_t& out, const mat4_t& a, const mat4_t& b);
    // out = b x a; callers pass out = a.
    void (*mat4_mul_into)(mat4_t& out, const mat4_t& a, const mat4_t& b);
    void (*mat4_mul_b)(mat4_t& out, const mat4_t& a, const mat4_t& b);
    void (*mat4_transpose_self)(mat4_t& m);
    void (*mat4_transpose)(mat4_t& out, const mat4_t& in);
    // The inverse by cofactors (adjugate / determinant). With a determinant of exactly 0 it
    // returns false and out holds the adjugate.
    bool (*mat4_inverse)(mat4_t& out, const mat4_t& in);
};

extern math_kernel_t math_kernel;

// The portable routines, whatever the table holds now.
const math_kernel_t& math_kernel_portable();

} // namespace kelvo
