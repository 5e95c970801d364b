// Reading back what a GL device drew into a square window, for the tests that check pixels.
#pragma once

#include "gl/module/gl_device.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kelvo {

using rgb_t = std::vector<int>;

// Pixel (x, y) from the bottom-left corner of a size x size window.
inline rgb_t read_window_pixel(gl_device_t* device, uint32_t size, uint32_t x, uint32_t y) {
    std::vector<uint8_t> pixels(size * size * 3, 0);
    device->read_pixels(pixels.data(), rectangle_t<int>{0, int(size), int(size), 0});
    // read_pixels gives the rows from the top.
    const uint8_t* p = &pixels[((size - 1 - y) * size + x) * 3];
    return {p[0], p[1], p[2]};
}

// Each channel within 8 of the wanted value.
inline bool rgb_near(const rgb_t& got, const rgb_t& want) {
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > 8)
            return false;
    return true;
}

} // namespace kelvo
