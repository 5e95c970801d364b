// tgawrite: writes an uncompressed true-colour or grey ".tga" image from a text description.
//
//   tgawrite <description> <output.tga>
//
// The description holds whitespace-separated words; "#" starts a comment to the end of the line.
// The first three words are the width, the height and the channels (1, 3 or 4), then come
// width * height pixels as hex GG (1 channel: grey), RRGGBB (3 channels) or RRGGBBAA (4
// channels), the top row first.
// Instead of the pixels the description may draw the image with operations, applied in order
// to an image that starts black and opaque; colours are pixel words as above, coordinates count
// from the top left and whatever falls outside the image is dropped:
//   fill C                          the whole image in colour C
//   rect X Y W H C                  a W x H rectangle at (X, Y)
//   grid X Y W H DX DY NX NY C      NX x NY rectangles of W x H, DX apart across, DY down
//   noise A SEED                    adds the same value of -A .. A to each channel of a pixel
//                                   (alpha kept), from a fixed generator seeded with SEED
// A drawn image is at most 4096 x 4096 pixels.
// The image is written bottom row first (origin at the lower left), without id, colour map or
// footer, 4-channel images with 8 alpha bits.
//
// Exit code 0 on success, 1 on a usage error or a description it cannot read, 2 when a file
// cannot be read or written.
#include "canvas.h"
#include "replace_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tools;

constexpr long DRAWN_SIDE_MAX = 4096;
constexpr long COORDINATE_MAX = 1L << 20;

// Runs the drawing operations from words[first] on, colours of channels bytes; false with error
// set on a bad one.
bool draw(canvas_t& c, long channels, const std::vector<std::string>& words, size_t first,
          std::string& error) {
    size_t at = first;
    auto numbers = [&](size_t count, long low, long high, long* out) {
        for (size_t k = 0; k < count; ++k)
            if (at + k >= words.size() || !parse_number(words[at + k], low, high, out[k]))
                return false;
        at += count;
        return true;
    };
    auto colour = [&](unsigned char* out) {
        out[3] = 255;
        if (at >= words.size() || !parse_pixel(words[at], channels, out))
            return false;
        if (channels == 1)
            out[1] = out[2] = out[0];
        ++at;
        return true;
    };
    while (at < words.size()) {
        const std::string op = words[at++];
        unsigned char rgba[4] = {0, 0, 0, 255};
        long n[8] = {};
        if (op == "fill") {
            if (!colour(rgba)) {
                error = "\"fill\" expects a colour";
                return false;
            }
            paint_grid(c, 0, 0, c.width, c.height, c.width, c.height, 1, 1, rgba);
        } else if (op == "rect") {
            if (!numbers(2, -COORDINATE_MAX, COORDINATE_MAX, n) ||
                !numbers(2, 0, COORDINATE_MAX, n + 2) || !colour(rgba)) {
                error = "\"rect\" expects X Y W H and a colour";
                return false;
            }
            paint_grid(c, n[0], n[1], n[2], n[3], std::max(n[2], 1L), std::max(n[3], 1L), 1, 1,
                       rgba);
        } else if (op == "grid") {
            if (!numbers(2, -COORDINATE_MAX, COORDINATE_MAX, n) ||
                !numbers(2, 0, COORDINATE_MAX, n + 2) || !numbers(2, 1, COORDINATE_MAX, n + 4) ||
                !numbers(2, 0, COORDINATE_MAX, n + 6) || !colour(rgba)) {
                error = "\"grid\" expects X Y W H DX DY NX NY (DX and DY at least 1) and a "
                        "colour";
                return false;
            }
            paint_grid(c, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], rgba);
        } else if (op == "noise") {
            if (!numbers(1, 0, 255, n) || !numbers(1, 0, 0xFFFFFFFFL, n + 1)) {
                error = "\"noise\" expects an amplitude of 0-255 and a seed";
                return false;
            }
            add_noise(c, n[0], n[1]);
        } else {
            error = "unknown operation \"" + op + "\"";
            return false;
        }
    }
    return true;
}

bool is_operation(const std::string& word) {
    return word == "fill" || word == "rect" || word == "grid" || word == "noise";
}

// The file's bytes, or an empty string with error set.
std::string write_tga(const std::vector<std::string>& words, std::string& error) {
    long width = 0, height = 0, channels = 0;
    if (words.size() < 3 || !parse_number(words[0], 1, 65535, width) ||
        !parse_number(words[1], 1, 65535, height) || !parse_number(words[2], 1, 4, channels) ||
        channels == 2) {
        error = "expected \"width height channels\" (1-65535, 1-65535, 1, 3 or 4)";
        return {};
    }
    const size_t pixels = size_t(width) * size_t(height);
    canvas_t canvas{width, height, {}};
    const bool drawn = words.size() > 3 && is_operation(words[3]);
    if (drawn) {
        if (width > DRAWN_SIDE_MAX || height > DRAWN_SIDE_MAX) {
            error = "a drawn image is at most 4096 x 4096 pixels";
            return {};
        }
        canvas.rgba.assign(pixels * 4, 0);
        for (size_t p = 3; p < canvas.rgba.size(); p += 4)
            canvas.rgba[p] = 255;
        if (!draw(canvas, channels, words, 3, error))
            return {};
    } else if (words.size() - 3 != pixels) {
        error = "expected " + std::to_string(pixels) + " pixels, found " +
                std::to_string(words.size() - 3);
        return {};
    }
    if (!drawn) {
        canvas.rgba.assign(pixels * 4, 0);
        for (size_t index = 0; index < pixels; ++index) {
            unsigned char* rgba = &canvas.rgba[index * 4];
            if (!parse_pixel(words[3 + index], channels, rgba)) {
                error = "bad pixel \"" + words[3 + index] + "\"";
                return {};
            }
        }
    }
    return tga_bytes(canvas, channels);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: tgawrite <description> <output.tga>\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "tgawrite: cannot read %s\n", argv[1]);
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    const std::string bytes = write_tga(words_of(text.str()), error);
    if (bytes.empty()) {
        fprintf(stderr, "tgawrite: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!tools::replace_file(argv[2], bytes, error)) {
        fprintf(stderr, "tgawrite: cannot write %s\n", error.c_str());
        return 2;
    }
    return 0;
}
