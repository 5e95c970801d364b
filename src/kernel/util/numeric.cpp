/*
 * Small scalar helpers for planar distance, timer progress and finding a lone bit.
 */
#include "kernel/util/numeric.h"

#include "kernel/math/vector.h"

namespace kelvo {

float vec3_distance_xz(const vec3_t& a, const vec3_t& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return math_sqrtf(dx * dx + dz * dz);
}

float countdown_elapsed_fraction(float duration, float remaining) {
    if (remaining <= 0.0f) {
        return 1.0f;
    }
    // A remaining time above duration gives a negative result: 2 and 3 yield -0.5.
    return (duration - remaining) / duration;
}

int bit_index_u64(uint32_t low, uint32_t high) {
    const uint64_t mask = (uint64_t(high) << 32) | low;
    // mask & (mask - 1) clears the lowest set bit, so anything left means several were set.
    if (mask == 0 || (mask & (mask - 1)) != 0) {
        return -1;
    }
    return low != 0 ? bit_lowest_index(low) : 32 + bit_lowest_index(high);
}

} // namespace kelvo
