// ogvwrite: writes an Ogg Theora video of drawn, moving shapes from a text description.
//
//   ogvwrite <description> <output.ogv>
//
// The description holds whitespace-separated words; "#" starts a comment to the end of the line.
// The first four words are the width (1-1024), the height (1-768), the frame rate (1-60 frames a
// second) and the frame count (1-300). Then come tgawrite's drawing operations, applied in order
// to each frame, which starts black; colours are RRGGBB, coordinates count from the top left
// and whatever falls outside the frame is dropped:
//   fill C                                   the whole frame in colour C
//   rect X Y W H C [to X2 Y2]                a W x H rectangle at (X, Y)
//   grid X Y W H DX DY NX NY C [to X2 Y2]    NX x NY rectangles of W x H, DX apart across, DY
//                                            down
//   noise A SEED                             adds the same value of -A .. A to each channel of
//                                            a pixel, from a fixed generator seeded with SEED:
//                                            the same grain in every frame
// A rectangle or grid with "to X2 Y2" moves: it stands at (X, Y) in the first frame, at (X2, Y2)
// in the last, and in frame k of n at X + (X2 - X) k / (n - 1) (the same down), rounded to the
// nearest pixel, halves away from X.
// The frames are turned into video-range BT.601 Y'CbCr 4:2:0 (a chroma sample from the mean of
// its 2 x 2 pixels) and encoded with libtheoraenc into one Ogg stream of fixed serial number: the
// same description always gives the same bytes.
//
// Exit code 0 on success, 1 on a usage error, 2 on a description it refuses (nothing is written
// then) or a file that cannot be read or written.
#include "canvas.h"
#include "replace_file.h"
#include "theora_encode.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kelvo;
using namespace tools;

constexpr long WIDTH_MAX = 1024;
constexpr long HEIGHT_MAX = 768;
constexpr long FPS_MAX = 60;
constexpr long FRAMES_MAX = 300;
constexpr long COORDINATE_MAX = 1L << 20;
constexpr int QUALITY = 48;
constexpr int SERIAL = 1;

enum class op_kind_t { fill, grid, noise };

// One operation; a rectangle is a grid of one cell.
struct op_t {
    op_kind_t kind;
    long x = 0, y = 0, w = 0, h = 0, dx = 1, dy = 1, nx = 1, ny = 1;
    long to_x = 0, to_y = 0; // where a moving grid ends; its start where it stands still
    long amplitude = 0, seed = 0;
    unsigned char rgba[4] = {0, 0, 0, 255};
};

struct video_desc_t {
    long width = 0, height = 0, fps = 0, frames = 0;
    std::vector<op_t> ops;
};

// The operations from words[at] on; false with error set on a bad one.
bool read_ops(const std::vector<std::string>& words, size_t at, std::vector<op_t>& ops,
              std::string& error) {
    auto numbers = [&](std::initializer_list<long*> out, long low, long high) {
        for (long* n : out)
            if (at >= words.size() || !parse_number(words[at++], low, high, *n))
                return false;
        return true;
    };
    auto colour = [&](op_t& op) {
        return at < words.size() && parse_pixel(words[at++], 3, op.rgba);
    };
    // An optional "to X2 Y2"; without it the grid ends where it starts.
    auto end_point = [&](op_t& op) {
        op.to_x = op.x;
        op.to_y = op.y;
        if (at >= words.size() || words[at] != "to")
            return true;
        ++at;
        return numbers({&op.to_x, &op.to_y}, -COORDINATE_MAX, COORDINATE_MAX);
    };
    while (at < words.size()) {
        const std::string name = words[at++];
        op_t op{op_kind_t::grid};
        if (name == "fill") {
            op.kind = op_kind_t::fill;
            if (!colour(op)) {
                error = "\"fill\" expects a colour RRGGBB";
                return false;
            }
        } else if (name == "rect") {
            if (!numbers({&op.x, &op.y}, -COORDINATE_MAX, COORDINATE_MAX) ||
                !numbers({&op.w, &op.h}, 0, COORDINATE_MAX) || !colour(op) || !end_point(op)) {
                error = "\"rect\" expects X Y W H, a colour RRGGBB and optionally \"to X2 Y2\"";
                return false;
            }
            op.dx = std::max(op.w, 1L);
            op.dy = std::max(op.h, 1L);
        } else if (name == "grid") {
            if (!numbers({&op.x, &op.y}, -COORDINATE_MAX, COORDINATE_MAX) ||
                !numbers({&op.w, &op.h}, 0, COORDINATE_MAX) ||
                !numbers({&op.dx, &op.dy}, 1, COORDINATE_MAX) ||
                !numbers({&op.nx, &op.ny}, 0, COORDINATE_MAX) || !colour(op) || !end_point(op)) {
                error = "\"grid\" expects X Y W H DX DY NX NY (DX and DY at least 1), a colour "
                        "RRGGBB and optionally \"to X2 Y2\"";
                return false;
            }
        } else if (name == "noise") {
            op.kind = op_kind_t::noise;
            if (!numbers({&op.amplitude}, 0, 255) || !numbers({&op.seed}, 0, 0xFFFFFFFFL)) {
                error = "\"noise\" expects an amplitude of 0-255 and a seed";
                return false;
            }
        } else {
            error = "unknown operation \"" + name + "\"";
            return false;
        }
        ops.push_back(op);
    }
    return true;
}

bool read_desc(const std::vector<std::string>& words, video_desc_t& d, std::string& error) {
    if (words.size() < 4 || !parse_number(words[0], 1, WIDTH_MAX, d.width) ||
        !parse_number(words[1], 1, HEIGHT_MAX, d.height) ||
        !parse_number(words[2], 1, FPS_MAX, d.fps) ||
        !parse_number(words[3], 1, FRAMES_MAX, d.frames)) {
        error = "expected \"width height fps frames\" (1-1024, 1-768, 1-60, 1-300)";
        return false;
    }
    return read_ops(words, 4, d.ops, error);
}

// from + (to - from) k / n rounded to the nearest whole number, halves away from from.
long interpolate(long from, long to, long k, long n) {
    if (n == 0)
        return from;
    const long d = (to - from) * k;
    return from + (2 * d + (d < 0 ? -n : n)) / (2 * n);
}

// Draws frame over opaque black.
void draw_frame(const video_desc_t& d, long frame, canvas_t& c) {
    const unsigned char black[4] = {0, 0, 0, 255};
    paint_grid(c, 0, 0, c.width, c.height, c.width, c.height, 1, 1, black);
    for (const op_t& op : d.ops) {
        switch (op.kind) {
        case op_kind_t::fill:
            paint_grid(c, 0, 0, c.width, c.height, c.width, c.height, 1, 1, op.rgba);
            break;
        case op_kind_t::grid:
            paint_grid(c, interpolate(op.x, op.to_x, frame, d.frames - 1),
                       interpolate(op.y, op.to_y, frame, d.frames - 1), op.w, op.h, op.dx, op.dy,
                       op.nx, op.ny, op.rgba);
            break;
        case op_kind_t::noise:
            add_noise(c, op.amplitude, op.seed);
            break;
        }
    }
}

// The frame in the encoder's planes: luminance a pixel, chrominance a 2 x 2 block, the coded
// frame's padding repeating the picture's last row and column.
void to_planes(const canvas_t& c, th_img_plane* planes) {
    auto pixel = [&c](long x, long y) {
        return &c.rgba[size_t(std::min(y, c.height - 1) * c.width + std::min(x, c.width - 1)) * 4];
    };
    for (long y = 0; y < planes[0].height; ++y)
        for (long x = 0; x < planes[0].width; ++x) {
            const unsigned char* p = pixel(x, y);
            planes[0].data[y * planes[0].stride + x] =
                (unsigned char)(((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8) + 16);
        }
    for (long y = 0; y < planes[1].height; ++y)
        for (long x = 0; x < planes[1].width; ++x) {
            int sum[3] = {};
            for (long corner = 0; corner < 4; ++corner) {
                const unsigned char* p = pixel(2 * x + (corner & 1), 2 * y + (corner >> 1));
                for (int k = 0; k < 3; ++k)
                    sum[k] += p[k];
            }
            planes[1].data[y * planes[1].stride + x] =
                (unsigned char)(((-38 * sum[0] - 74 * sum[1] + 112 * sum[2] + 512) >> 10) + 128);
            planes[2].data[y * planes[2].stride + x] =
                (unsigned char)(((112 * sum[0] - 94 * sum[1] - 18 * sum[2] + 512) >> 10) + 128);
        }
}

// The file's bytes; false where the encoder refuses the video.
bool encode(const video_desc_t& d, std::string& bytes) {
    theora_encode::format_t format;
    format.width = uint32_t(d.width);
    format.height = uint32_t(d.height);
    format.colorspace = TH_CS_ITU_REC_470BG;
    format.fps_numerator = uint32_t(d.fps);
    format.quality = QUALITY;
    format.serial = SERIAL;
    canvas_t canvas{d.width, d.height, std::vector<unsigned char>(size_t(d.width * d.height) * 4)};
    return theora_encode::encode(
        format, int(d.frames),
        [&](int frame, th_img_plane* planes) {
            draw_frame(d, frame, canvas);
            to_planes(canvas, planes);
        },
        [&](const ogg_page& page) {
            bytes.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
            bytes.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
        });
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: ogvwrite <description> <output.ogv>\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "ogvwrite: cannot read %s\n", argv[1]);
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    video_desc_t desc;
    std::string error;
    if (!read_desc(words_of(text.str()), desc, error)) {
        fprintf(stderr, "ogvwrite: %s: %s\n", argv[1], error.c_str());
        return 2;
    }
    std::string bytes;
    if (!encode(desc, bytes)) {
        fprintf(stderr, "ogvwrite: %s: the encoder refuses the video\n", argv[1]);
        return 2;
    }
    if (!tools::replace_file(argv[2], bytes, error)) {
        fprintf(stderr, "ogvwrite: cannot write %s\n", error.c_str());
        return 2;
    }
    return 0;
}
