/*
 * Works out the sizes and offsets of mip levels from format, width and height, and flips pixel
 * rows in place. A level's sides are the full sides shifted right and held at 1, its bytes follow
 * from the format, and its address is found by adding up the levels before it. No results are kept
 * between calls.
 */
#include "kernel/image/image.h"

#include "kernel/msg.h"

#include <algorithm>

namespace kelvo {
namespace {

// 2 is a primitive root modulo 37, so the powers 2^0 .. 2^35 leave 36 distinct remainders;
// entry r is the exponent whose power leaves r (entry 0 is never reached by a power of two).
constexpr uint8_t level_by_remainder[37] = {0,  0,  1,  26, 2,  23, 27, 32, 3,  16, 24, 30, 28,
                                            11, 33, 13, 4,  7,  17, 35, 25, 22, 31, 15, 29, 10,
                                            12, 6,  34, 21, 14, 9,  5,  20, 8,  19, 18};

constexpr uint32_t bytes_per_pixel[12] = {0, 3, 4, 3, 4, 1, 1, 2, 4, 4, 2, 2};

// From level 32 on the shift is skipped, since shifting a 32-bit side that far is undefined. Side
// 5 gives 5, 2, 1, 1.
uint32_t level_side(uint32_t side, uint32_t level) {
    const uint32_t s = level < 32 ? side >> level : 0;
    return s ? s : 1;
}

} // namespace

uint32_t img_bytes_per_pixel(uint32_t format) {
    return format < 12 ? bytes_per_pixel[format] : 0;
}

uint64_t img_level_size(uint32_t format, uint32_t width, uint32_t height) {
    const uint64_t w = width ? width : 1;
    const uint64_t h = height ? height : 1;
    switch (format) {
    case HBMP_DXT1:
        return (w / 4 ? w / 4 : 1) * (h / 4 ? h / 4 : 1) * 8;
    case HBMP_DXT3:
    case HBMP_DXT5:
        return (w / 4 ? w / 4 : 1) * (h / 4 ? h / 4 : 1) * 16;
    default:
        return w * h * img_bytes_per_pixel(format);
    }
}

uint64_t img_chain_size(uint32_t width, uint32_t height, uint32_t levels, uint32_t format) {
    uint64_t pixels = 0;
    // Sides 4 x 2 with 3 levels give 8 + 2 + 1 = 11 pixels, so 33 bytes in HBMP_RGB.
    for (uint32_t level = 0; level < levels; ++level) {
        pixels += uint64_t(level_side(width, level)) * level_side(height, level);
    }
    return pixels * img_bytes_per_pixel(format);
}

uint32_t img_level_count(uint32_t side) {
    // Side 256 leaves 34 modulo 37; entry 34 is 8, so the count is 9.
    return level_by_remainder[side % 37] + 1u;
}

uint32_t img_mip_count(uint32_t width, uint32_t height) {
    const uint32_t a = img_level_count(width);
    const uint32_t b = img_level_count(height);
    return a > b ? a : b;
}

uint32_t hbmp_t::mip_size(uint32_t level) const {
    return uint32_t(img_level_size(format, level_side(width, level), level_side(height, level)));
}

uint8_t* hbmp_t::mip_address(uint32_t level) const {
    uint8_t* at = mip0;
    for (uint32_t i = 0; i < level; ++i) {
        at += mip_size(i);
    }
    return at;
}

void img_flip_vertical(uint32_t format, uint32_t width, uint32_t height, uint8_t* pixels) {
    if (format < HBMP_RGB || format > HBMP_A8) {
        msg_error("Image flip not supported on provided data type - check your data "
                  "(unfortunately, you must guess which file...).");
        return;
    }
    const size_t stride = size_t(width) * img_bytes_per_pixel(format);
    // Stopping at half the height leaves the middle row of an odd count in place: 5 rows swap 0
    // with 4 and 1 with 3.
    for (uint32_t i = 0; i < height / 2; ++i) {
        uint8_t* a = pixels + stride * i;
        std::swap_ranges(a, a + stride, pixels + stride * (height - 1 - i));
    }
}

} // namespace kelvo
