// Planes and k-DOP bounds. The plane tests do not normalise: distances are in units of the
// normal's length.
#pragma once

#include "kernel/math/math_types.h"

namespace kelvo {

// (n, -n . p); false (plane untouched) for a zero normal. n is not normalised.
bool plane_from_normal_point(plane_t& plane, const vec3_t& n, const vec3_t& p);
// Divides normal and d by the normal's length.
void plane_normalize(plane_t& plane);
// n . p + d <= 0.
bool plane_point_behind(const plane_t& plane, const vec3_t& p);
// n . p + d - margin <= 0.
bool plane_point_within(const plane_t& plane, const vec3_t& p, float margin);
// n . p + d >= 0.
bool plane_point_in_front(const plane_t& plane, const vec3_t& p);
// n . p + d + margin >= 0.
bool plane_point_in_front_margin(const plane_t& plane, const vec3_t& p, float margin);

// Bounds that contain nothing yet.
kdop_t kdop_empty();
// Widens the bounds along the five axes to contain p.
void kdop_grow(kdop_t& bounds, const vec3_t& p);

} // namespace kelvo
