// Placement matrices and small matrix helpers.
#pragma once

#include "kernel/math/math_types.h"

namespace kelvo {

inline void placement_copy(placement_t& out, const placement_t& in) {
    out = in;
}
// Moves the placement by v given in its own frame.
void placement_move_local(placement_t& p, const vec3_t& v);
// Rotate by the orientation, then translate by the position.
mat4_t placement_matrix(const placement_t& p);
// The inverse of placement_matrix: the view matrix of a camera placement.
mat4_t placement_inverse_matrix(const placement_t& p);

// The forward vector (0, 0, -1) rotated by mat4_rotation_euler_deg(angles).
vec3_t euler_deg_forward(const vec3_t& angles);

// (m3, m7, m11), divided by m15 unless m15 is 0 or 1.
vec3_t mat4_translation_div_w(const mat4_t& m);
// Scales rows 0, 1 and 2 by v.x, v.y and v.z; row 3 is left alone.
void mat4_scale_rows(mat4_t& m, const vec3_t& v);
// m += s x other, element by element.
void mat4_add_scaled(mat4_t& m, const mat4_t& other, float s);

} // namespace kelvo
