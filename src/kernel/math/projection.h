// Projection matrices of the renderer. The camera looks down -z; clip-space z runs from -1 at
// the near plane to +1 at the far plane.
#pragma once

#include "kernel/math/math_types.h"

namespace kelvo {

// Maps [0, 2w] x [0, 2h] to [-1, 1] x [-1, 1].
mat4_t mat4_ortho(float z_near, float z_far, float w, float h);
// Half width and half height of the view at distance 1.
mat4_t mat4_perspective(float z_near, float z_far, float half_width, float half_height);
// fov_deg is the horizontal angle of a 4:3 picture: with t = tan(fov / 2), a wide view
// (aspect = width / height >= 1) keeps the half height 0.75 t and widens to aspect x 0.75 t;
// a tall one keeps the half width t and grows the half height to t / aspect.
mat4_t mat4_perspective_fov(float z_near, float z_far, float fov_deg, float aspect);

} // namespace kelvo
