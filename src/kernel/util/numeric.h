// Small scalar helpers.
#pragma once

#include "kernel/math/math_types.h"

#include <cstdint>

namespace kelvo {

// The distance in the horizontal x-z plane.
float vec3_distance_xz(const vec3_t& a, const vec3_t& b);
// 1 when remaining is 0 or less, else (duration - remaining) / duration.
float countdown_elapsed_fraction(float duration, float remaining);
// Index 0-63 of the single set bit of the 64-bit mask (high:low); -1 unless exactly one bit is set.
int bit_index_u64(uint32_t low, uint32_t high);
// Whether the high 32 bits are zero (a file size that fits in memory) / are not.
inline bool u64_fits_u32(uint64_t value) {
    return (value >> 32) == 0;
}
inline bool u64_exceeds_u32(uint64_t value) {
    return (value >> 32) != 0;
}

} // namespace kelvo
