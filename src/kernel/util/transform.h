// Transform helpers shared by the geometry code.
#pragma once

#include "kernel/math/math_types.h"

namespace kelvo {

class file_t;

// Replaces the box by the bounds of its eight corners transformed by m.
void box_transform(aabox_t& box, const mat4_t& m);
// The inverse of a placement with three scales: translation by the negated position, then the
// conjugate rotation, then the reciprocal scales.
mat4_t placement_inverse_matrix(const placement_nonuniform_t& p);
// Radians (x, y, z) read from the rotation matrix m of q: z = asin(m4), y = -atan2(m6, m5),
// x = -atan2(m8, m0). The same angles as quat_to_euler_deg away from pitch +-90 degrees.
vec3_t euler_from_quaternion(const quat_t& q);

// A vector stored as three 32-bit little-endian floats x, y, z at the file's position, which
// moves on past what was transferred. A component that cannot be read is 0 and the answer is
// false; out null reads and drops the values. The values are as stored, non-finite ones
// included: the caller checks them against the range of its field.
bool fs_read_vec3(file_t* file, vec3_t* out);
// False when the write fails.
bool fs_write_vec3(file_t* file, const vec3_t& v);

} // namespace kelvo
