/*
 * Builds a plane from a normal and a point, and rescales planes to unit normals; points p on a
 * plane satisfy normal . p + d = 0.
 */
#include "units/unit_plane.h"

#include <cmath>

namespace kelvo {

void unit_plane_from_normal_point(const vec3_t& normal, const vec3_t& point, plane_t& out) {
    out.normal = normal;
    out.d = -(normal.x * point.x + normal.y * point.y + normal.z * point.z);
}

bool unit_plane_normalize(plane_t& plane) {
    const vec3_t& n = plane.normal;
    const float length_sq = n.x * n.x + n.y * n.y + n.z * n.z;
    if (length_sq <= 0.00001f) {
        return false;
    }
    const float inv_length = 1.0f / std::sqrt(length_sq);
    plane.normal = {n.x * inv_length, n.y * inv_length, n.z * inv_length};
    // d scales too, keeping the plane in place: (0, 0, 2) with -6 becomes (0, 0, 1) with -3.
    plane.d *= inv_length;
    return true;
}

} // namespace kelvo
