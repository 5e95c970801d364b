// The viewport stack: where on the output and with which perspective the current view is
// drawn. Views push their viewport before drawing and pop it after; between passes the stack
// is empty. It also answers whether a sphere is inside the current view frustum (the top
// viewport's projection times the top camera matrix, r_matrix.h).
#pragma once

#include "kernel/math/math_types.h"

#include <cfloat>
#include <climits>
#include <cstdint>

namespace kelvo {

inline constexpr uint32_t GFX_VIEWPORT_STACK_SIZE = 16;

// Copied by value. A new viewport is empty (rectangles inverted), depth 0..1, everything else 0.
struct viewport_t {
    // In output pixels, y growing upwards (top > bottom).
    float left = FLT_MAX;
    float right = -FLT_MAX;
    float top = -FLT_MAX;
    float bottom = FLT_MAX;
    float depth_min = 0.0f;
    float depth_max = 1.0f;
    float z_near = 0.0f;
    float z_far = 0.0f;
    float fov_deg = 0.0f; // see mat4_perspective_fov
    // Set: the front face is the counter-clockwise winding of the mirrored image.
    uint8_t mirror = 0;
    // Set: the scissor rectangle below is used instead of the view rectangle.
    uint8_t scissor = 0;
    rectangle_t<int32_t> scissor_rect = rectangle_t<int32_t>::empty();
    // 0: (right - left) / (top - bottom).
    float aspect = 0.0f;

    // mat4_perspective_fov with near, far, the field of view and the aspect.
    void get_projection(mat4_t& out) const;
};

// Appends a copy. With 16 viewports on the stack the push is dropped with an error and counted,
// and as many later pops are ignored, so that every pop still matches its own push.
void gfx_view_push(const viewport_t& viewport);
// Removes the top (or forgets one dropped push). Popping an empty stack is a fatal assertion.
void gfx_view_pop();
uint32_t gfx_view_depth();
// The top viewport; on an empty stack a fatal assertion.
const viewport_t& gfx_view_get();
// The top viewport's projection; on an empty stack a fatal assertion.
void gfx_view_matrix(mat4_t& out);
// True when the sphere is strictly inside all six frustum planes (touching one from outside is
// outside). matrix, when given, moves the centre first.
bool gfx_view_sphere_visible(const sphere_t& sphere, const mat4_t* matrix);
// The current frustum planes (left, right, top, bottom, near, far; normalised, pointing
// inwards), recomputed when stale.
const plane_t* gfx_view_frustum_planes();

// The frustum planes must be recomputed (the camera top was written).
void gfx_view_mark_stale();
// Empties the stack and forgets dropped pushes.
void gfx_view_reset();

} // namespace kelvo
