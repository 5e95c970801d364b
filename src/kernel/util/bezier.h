// Cubic Bezier curves for road and path shapes.
#pragma once

#include "kernel/math/math_types.h"

namespace kelvo {

// (1 - t)^3 c0 + 3t(1 - t)^2 c1 + 3t^2(1 - t) c2 + t^3 c3.
vec3_t bezier_point(const vec3_t& c0, const vec3_t& c1, const vec3_t& c2, const vec3_t& c3,
                    float t);
// The derivative of bezier_point by t.
vec3_t bezier_derivative(const vec3_t& c0, const vec3_t& c1, const vec3_t& c2, const vec3_t& c3,
                         float t);
// The curve from start to end with c1 = start + start_tangent and c2 = end - end_tangent.
// tangent (optional) receives the derivative at t normalised to unit length; where the
// derivative is zero (a degenerate curve) it stays the zero vector.
void bezier_eval(const vec3_t& start, const vec3_t& start_tangent, const vec3_t& end,
                 const vec3_t& end_tangent, float t, vec3_t* position, vec3_t* tangent);

} // namespace kelvo
