// A PNG file read into 8-bit RGB rows, for the screenshots of the end-to-end runs.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kelvo {

struct png_pixels_t {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgb[(y * width + x) * 3]; }
};

// Empty when the file does not read as a PNG.
inline png_pixels_t read_png(const std::filesystem::path& path) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    png_pixels_t out;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        out.rgb.clear();
        return out;
    }
    out.width = image.width;
    out.height = image.height;
    return out;
}

} // namespace kelvo
