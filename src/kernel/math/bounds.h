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
// Moves every minimum down and every maximum up by amount on all five axes.
void kdop_widen(kdop_t& bounds, float amount);
// False when, on some axis, one record's minimum lies above the other's maximum.
bool kdop_overlap(const kdop_t& a, const kdop_t& b);
// Sets the two diagonal extents from the x and z extents: (min x + min z) / 2 .. (max x +
// max z) / 2 and (min x - max z) / 2 .. (max x - min z) / 2.
void kdop_derive_diagonals(kdop_t& bounds);
// The box centre +- half on x, y and z with the diagonals derived from it.
kdop_t kdop_box(const vec3_t& centre, const vec3_t& half);

} // namespace kelvo
