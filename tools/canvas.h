// What the image and video writers share: the words of a description, its numbers and pixel
// words, and the grid and noise operations on an image of RGBA pixels.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace tools {

// The words of text, comments ("#" to the end of the line) dropped.
inline std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream in(line);
        std::string word;
        while (in >> word)
            words.push_back(word);
    }
    return words;
}

// A whole decimal number in low .. high.
inline bool parse_number(const std::string& word, long low, long high, long& out) {
    char* end = nullptr;
    out = strtol(word.c_str(), &end, 10);
    return !word.empty() && *end == 0 && out >= low && out <= high;
}

// The bytes of a pixel word of channels * 2 hex digits, in the order written.
inline bool parse_pixel(const std::string& word, long channels, unsigned char* bytes) {
    if (word.size() != size_t(channels) * 2)
        return false;
    for (long i = 0; i < channels; ++i) {
        const std::string digits = word.substr(size_t(i) * 2, 2);
        if (!isxdigit((unsigned char)digits[0]) || !isxdigit((unsigned char)digits[1]))
            return false;
        bytes[i] = (unsigned char)strtol(digits.c_str(), nullptr, 16);
    }
    return true;
}

// An image being drawn: width x height pixels of 4 bytes (red, green, blue, alpha), the top row
// first.
struct canvas_t {
    long width, height;
    std::vector<unsigned char> rgba;
};

// Paints the cells of a grid over the rows and columns it spans: pixel (x, y) is painted when it
// lies in column i < nx and row j < ny, that is x - left = i dx + a with a < w (the same down).
inline void paint_grid(canvas_t& c, long left, long top, long w, long h, long dx, long dy, long nx,
                       long ny, const unsigned char* colour) {
    const long bottom = std::min(c.height, top + ny * dy);
    const long right = std::min(c.width, left + nx * dx);
    for (long y = std::max(0L, top); y < bottom; ++y) {
        if ((y - top) % dy >= h)
            continue;
        for (long x = std::max(0L, left); x < right; ++x)
            if ((x - left) % dx < w)
                std::copy(colour, colour + 4, &c.rgba[size_t(y * c.width + x) * 4]);
    }
}

// Adds noise of amplitude a: one value a pixel from a linear congruential generator, added to
// red, green and blue, the alpha kept.
inline void add_noise(canvas_t& c, long amplitude, long seed) {
    uint32_t state = uint32_t(seed);
    for (size_t p = 0; p < c.rgba.size(); p += 4) {
        state = state * 1664525u + 1013904223u;
        const long offset = long((state >> 8) % uint32_t(2 * amplitude + 1)) - amplitude;
        for (size_t k = 0; k < 3; ++k)
            c.rgba[p + k] = (unsigned char)std::clamp(long(c.rgba[p + k]) + offset, 0L, 255L);
    }
}

// The bytes of an uncompressed ".tga" of the canvas with channels 1 (grey: the red byte), 3 or
// 4: bottom row first (origin at the lower left), without id, colour map or footer, 4-channel
// images with 8 alpha bits.
inline std::string tga_bytes(const canvas_t& c, long channels) {
    std::string out(18, '\0');
    out[2] = channels == 1 ? 3 : 2; // uncompressed grey or true colour
    out[12] = char(c.width & 0xFF);
    out[13] = char(c.width >> 8);
    out[14] = char(c.height & 0xFF);
    out[15] = char(c.height >> 8);
    out[16] = char(channels * 8);
    out[17] = char(channels == 4 ? 8 : 0);
    out.reserve(out.size() + size_t(c.width * c.height * channels));
    for (long row = c.height - 1; row >= 0; --row) {
        for (long column = 0; column < c.width; ++column) {
            const unsigned char* rgba =
                &c.rgba[(size_t(row) * size_t(c.width) + size_t(column)) * 4];
            if (channels == 1) {
                out += char(rgba[0]);
                continue;
            }
            out += char(rgba[2]);
            out += char(rgba[1]);
            out += char(rgba[0]);
            if (channels == 4)
                out += char(rgba[3]);
        }
    }
    return out;
}

} // namespace tools
