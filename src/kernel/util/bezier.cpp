/*
 * Evaluates a cubic Bezier curve as a weighted sum of four control points, and its direction as
 * the same sum with differentiated weights.
 */
#include "kernel/util/bezier.h"

#include "kernel/math/vector.h"

namespace kelvo {

vec3_t bezier_point(const vec3_t& c0, const vec3_t& c1, const vec3_t& c2, const vec3_t& c3,
                    float t) {
    const float s = 1.0f - t;
    return c0 * (s * s * s) + c1 * (3.0f * t * s * s) + c2 * (3.0f * t * t * s) + c3 * (t * t * t);
}

vec3_t bezier_derivative(const vec3_t& c0, const vec3_t& c1, const vec3_t& c2, const vec3_t& c3,
                         float t) {
    const float s = 1.0f - t;
    // The four weights add up to zero for every t, so moving all control points together leaves
    // the derivative unchanged. At t = 0 they are -3, 3, 0, 0.
    return c0 * (-3.0f * s * s) + c1 * (3.0f * s * (1.0f - 3.0f * t)) +
           c2 * (6.0f * t - 9.0f * t * t) + c3 * (3.0f * t * t);
}

void bezier_eval(const vec3_t& start, const vec3_t& start_tangent, const vec3_t& end,
                 const vec3_t& end_tangent, float t, vec3_t* position, vec3_t* tangent) {
    // This placement makes the derivative 3 * start_tangent at t = 0 and 3 * end_tangent at t = 1.
    const vec3_t c1 = start + start_tangent;
    const vec3_t c2 = end - end_tangent;
    *position = bezier_point(start, c1, c2, end, t);
    if (tangent != nullptr) {
        vec3_t d = bezier_derivative(start, c1, c2, end, t);
        // A zero derivative would give NaNs; it stays zero instead.
        if (vec3_dot(d, d) > 0.0f) {
            vec3_normalize(d);
        }
        *tangent = d;
    }
}

} // namespace kelvo
