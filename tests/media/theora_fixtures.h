// Ogg Theora videos made by the tests with the tools' Theora encoder: frames of smooth gradients
// whose level steps with the frame number, so that each frame's pixels are known and frames are
// told apart well beyond the codec's error.
#pragma once

#include "../../tools/theora_encode.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::theora_test {

// The encoded values of plane (0 Y, 1 U, 2 V) at picture position (x, y) of frame.
inline int pixel(int plane, int frame, int x, int y) {
    switch (plane) {
    case 0:
        return 20 + 3 * x + 2 * y + 25 * frame;
    case 1:
        return 40 + 2 * x + 3 * y + 20 * frame;
    default:
        return 220 - 2 * x - 3 * y - 20 * frame;
    }
}

struct video_desc_t {
    uint32_t width = 33;
    uint32_t height = 17;
    int frames = 5;
    th_pixel_fmt format = TH_PF_420;
    bool break_comment_header = false; // the second header packet is no Theora header
    // When set, the identification header claims a coded frame and picture of this size
    // (multiples of 16) for the frames encoded at the size above.
    uint32_t claimed_width = 0, claimed_height = 0;
    // The picture's offset in the coded frame (even, so that the chroma planes follow it).
    uint32_t pic_x = 0, pic_y = 0;
};

// A file of the video at 10 frames a second, its picture at its offset in the coded frame.
inline std::string encode_video(const video_desc_t& d) {
    theora_encode::format_t format;
    format.width = d.width;
    format.height = d.height;
    format.pic_x = d.pic_x;
    format.pic_y = d.pic_y;
    format.pixel_format = d.format;
    format.serial = 0x7E0;
    const uint32_t frame_width = theora_encode::coded_side(d.pic_x, d.width);
    const uint32_t frame_height = theora_encode::coded_side(d.pic_y, d.height);
    std::string out;
    auto put_page = [&out](const ogg_page& p) {
        out.append(reinterpret_cast<const char*>(p.header), size_t(p.header_len));
        out.append(reinterpret_cast<const char*>(p.body), size_t(p.body_len));
    };
    auto fill = [&](int frame, th_img_plane* planes) {
        for (int p = 0; p < 3; ++p) {
            const uint32_t w = uint32_t(planes[p].width), h = uint32_t(planes[p].height);
            const uint32_t pw = p == 0 ? d.width : d.width * w / frame_width;
            const uint32_t ph = p == 0 ? d.height : d.height * h / frame_height;
            const int px = int(d.pic_x * w / frame_width);
            const int py = int(d.pic_y * h / frame_height);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) // the padding repeats the picture's edge
                    planes[p].data[y * uint32_t(planes[p].stride) + x] =
                        (unsigned char)pixel(p, frame, std::clamp(int(x) - px, 0, int(pw) - 1),
                                             std::clamp(int(y) - py, 0, int(ph) - 1));
        }
    };
    auto edit_header = [&d](int n, std::vector<unsigned char>& bytes) {
        if (n == 1 && d.break_comment_header)
            bytes[0] = 0x85;
        if (n == 0 && d.claimed_width) {
            // Frame size in macroblocks (16 bits each) at 10, picture size (24 bits each) at 14.
            const uint32_t fields[][3] = {{10, 2, d.claimed_width / 16},
                                          {12, 2, d.claimed_height / 16},
                                          {14, 3, d.claimed_width},
                                          {17, 3, d.claimed_height}};
            for (const auto& [at, length, value] : fields)
                for (uint32_t i = 0; i < length; ++i)
                    bytes[at + i] = (unsigned char)(value >> (8 * (length - 1 - i)));
            bytes[20] = bytes[21] = 0; // picture offsets
        }
    };
    theora_encode::encode(format, d.frames, fill, put_page, edit_header);
    return out;
}

// The pages of an Ogg file, in order.
inline std::vector<std::string> split_pages(const std::string& file) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(file.size()));
    std::copy(file.begin(), file.end(), buffer);
    ogg_sync_wrote(&sync, long(file.size()));
    std::vector<std::string> pages;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1)
        pages.push_back(
            std::string(reinterpret_cast<const char*>(page.header), size_t(page.header_len)) +
            std::string(reinterpret_cast<const char*>(page.body), size_t(page.body_len)));
    ogg_sync_clear(&sync);
    return pages;
}

// Two files multiplexed into one: the first page of each (first's first), then their other
// pages taking turns.
inline std::string multiplex(const std::string& first, const std::string& second) {
    const std::vector<std::string> a = split_pages(first), b = split_pages(second);
    std::string out = a[0] + b[0];
    for (size_t i = 1; i < std::max(a.size(), b.size()); ++i) {
        if (i < a.size())
            out += a[i];
        if (i < b.size())
            out += b[i];
    }
    return out;
}

} // namespace kelvo::theora_test
