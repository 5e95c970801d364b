// A PNG file read into 8-bit RGB rows, for the screenshots of the end-to-end runs.
#pragma once

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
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

// The screenshot in folder whose name is prefix followed by its five-digit number; empty when
// there is none.
inline png_pixels_t read_screenshot(const std::filesystem::path& folder,
                                    const std::string& prefix) {
    if (std::filesystem::is_directory(folder))
        for (const auto& file : std::filesystem::directory_iterator(folder)) {
            const std::string name = file.path().filename().string();
            if (name.size() == prefix.size() + 9 && name.rfind(prefix, 0) == 0 &&
                name.find_first_not_of("0123456789", prefix.size()) == prefix.size() + 5)
                return read_png(file.path());
        }
    return {};
}

// The share of pixels that are not near black.
inline double lit_share(const png_pixels_t& picture) {
    uint32_t lit = 0;
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.at(x, y);
            lit += p[0] + p[1] + p[2] > 60 ? 1 : 0;
        }
    return picture.width ? double(lit) / double(picture.width * picture.height) : 0.0;
}

// The share of pixels of two pictures of one size that differ by more than 30 over the three
// channels.
inline double changed_share(const png_pixels_t& a, const png_pixels_t& b) {
    if (a.width != b.width || a.height != b.height || !a.width)
        return 0.0;
    uint32_t changed = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            const uint8_t* p = a.at(x, y);
            const uint8_t* q = b.at(x, y);
            changed += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30;
        }
    return double(changed) / double(a.width * a.height);
}

// The part of a picture from column x0 up to x1 and row y0 up to y1 (rows counted from the
// top), clamped to the picture.
inline png_pixels_t crop(const png_pixels_t& picture, uint32_t x0, uint32_t y0, uint32_t x1,
                         uint32_t y1) {
    png_pixels_t out;
    x1 = std::min(x1, picture.width);
    y1 = std::min(y1, picture.height);
    if (x0 >= x1 || y0 >= y1)
        return out;
    out.width = x1 - x0;
    out.height = y1 - y0;
    for (uint32_t y = y0; y < y1; ++y)
        out.rgb.insert(out.rgb.end(), picture.at(x0, y), picture.at(x0, y) + out.width * 3);
    return out;
}

// A rectangle of picture pixels, [x0, x1) x [y0, y1).
struct rect_t {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The rectangle of a "[harness] <label> x0 y0 x1 y1" line, grown by grow pixels and clipped to
// the picture; false when the line is missing.
inline bool reported_rect(const std::string& out, const std::string& label,
                          const png_pixels_t& picture, int grow, rect_t& rect) {
    const std::string key = "[harness] " + label + " ";
    const size_t at = out.find(key);
    float x0, y0, x1, y1;
    if (at == std::string::npos ||
        sscanf(out.c_str() + at + key.size(), "%f %f %f %f", &x0, &y0, &x1, &y1) != 4)
        return false;
    rect.x0 = std::clamp(int(x0) - grow, 0, int(picture.width));
    rect.y0 = std::clamp(int(y0) - grow, 0, int(picture.height));
    rect.x1 = std::clamp(int(x1) + 1 + grow, 0, int(picture.width));
    rect.y1 = std::clamp(int(y1) + 1 + grow, 0, int(picture.height));
    return rect.x1 > rect.x0 && rect.y1 > rect.y0;
}

// The summed channel difference.
inline int difference(const uint8_t* a, const uint8_t* b) {
    int sum = 0;
    for (int k = 0; k < 3; ++k)
        sum += std::abs(int(a[k]) - int(b[k]));
    return sum;
}

} // namespace kelvo
