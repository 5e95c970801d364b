/*
 * Tests points against planes by signed distance, and builds, grows and compares bounds made of
 * five axis intervals. The four plane tests share one distance helper and count a distance of
 * exactly zero as a pass on both sides. Bounds start either inverted and grow point by point, or
 * from a box whose diagonal intervals are derived from its x and z intervals.
 */
#include "kernel/math/bounds.h"

#include "kernel/math/vector.h"

namespace kelvo {

namespace {

float plane_distance(const plane_t& plane, const vec3_t& p) {
    return vec3_dot(plane.normal, p) + plane.d;
}

} // namespace

bool plane_from_normal_point(plane_t& plane, const vec3_t& n, const vec3_t& p) {
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
        return false;
    }
    plane.normal = n;
    plane.d = -vec3_dot(n, p);
    return true;
}

void plane_normalize(plane_t& plane) {
    const float inv_length = 1.0f / vec3_length(plane.normal);
    plane.normal = plane.normal * inv_length;
    // d takes the same factor as the normal, so the plane keeps its points: normal (0, 2, 0) with
    // d = -6 becomes (0, 1, 0) with d = -3.
    plane.d *= inv_length;
}

bool plane_point_behind(const plane_t& plane, const vec3_t& p) {
    return plane_distance(plane, p) <= 0.0f;
}

bool plane_point_within(const plane_t& plane, const vec3_t& p, float margin) {
    return plane_distance(plane, p) - margin <= 0.0f;
}

bool plane_point_in_front(const plane_t& plane, const vec3_t& p) {
    return plane_distance(plane, p) >= 0.0f;
}

bool plane_point_in_front_margin(const plane_t& plane, const vec3_t& p, float margin) {
    return plane_distance(plane, p) + margin >= 0.0f;
}

kdop_t kdop_empty() {
    kdop_t bounds;
    for (unsigned i = 0; i < 5; ++i) {
        // The interval starts inverted so that the first point grown into it sets both ends.
        bounds.min[i] = KDOP_EMPTY;
        bounds.max[i] = -KDOP_EMPTY;
    }
    return bounds;
}

void kdop_grow(kdop_t& bounds, const vec3_t& p) {
    // The order matches the interval indices: p = (4, 0, 2) gives 4, 0, 2, 3 and 1.
    const float v[5] = {p.x, p.y, p.z, (p.x + p.z) * 0.5f, (p.x - p.z) * 0.5f};
    for (unsigned i = 0; i < 5; ++i) {
        if (v[i] < bounds.min[i]) {
            bounds.min[i] = v[i];
        }
        if (v[i] > bounds.max[i]) {
            bounds.max[i] = v[i];
        }
    }
}

void kdop_widen(kdop_t& bounds, float amount) {
    for (uint32_t i = 0; i < 5; ++i) {
        bounds.min[i] -= amount;
        bounds.max[i] += amount;
    }
}

bool kdop_overlap(const kdop_t& a, const kdop_t& b) {
    // The comparisons are strict, so bounds that only touch still overlap.
    for (uint32_t i = 0; i < 5; ++i)
        if (a.min[i] > b.max[i] || b.min[i] > a.max[i])
            return false;
    return true;
}

void kdop_derive_diagonals(kdop_t& bounds) {
    const float min_x = bounds.min[0], max_x = bounds.max[0];
    const float min_z = bounds.min[2], max_z = bounds.max[2];
    bounds.min[3] = (min_x + min_z) * 0.5f;
    bounds.max[3] = (max_x + max_z) * 0.5f;
    // x - z is smallest at the least x and the greatest z: x in 0..2 and z in 1..5 give -2.5 here
    // and 0.5 for the maximum.
    bounds.min[4] = (min_x - max_z) * 0.5f;
    bounds.max[4] = (max_x - min_z) * 0.5f;
}

kdop_t kdop_box(const vec3_t& centre, const vec3_t& half) {
    kdop_t box;
    const float c[3] = {centre.x, centre.y, centre.z}, h[3] = {half.x, half.y, half.z};
    for (uint32_t i = 0; i < 3; ++i) {
        box.min[i] = c[i] - h[i];
        box.max[i] = c[i] + h[i];
    }
    kdop_derive_diagonals(box);
    return box;
}

} // namespace kelvo
