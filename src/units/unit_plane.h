// Plane operations of the data layer, used with plane attributes: the reader of saved units
// normalises every plane it reads. Unlike the kernel's plane helpers (kernel/math/bounds.h),
// these accept a zero normal when building and refuse a near-zero one when normalising.
#pragma once

#include "kernel/math/math_types.h"

namespace kelvo {

// out.normal = normal, out.d = -(normal . point); the normal is not normalised.
void unit_plane_from_normal_point(const vec3_t& normal, const vec3_t& point, plane_t& out);
// Scales all four components by 1 / |normal| and returns true; false, plane unchanged, when
// |normal|^2 is at most 0.00001.
bool unit_plane_normalize(plane_t& plane);

} // namespace kelvo
