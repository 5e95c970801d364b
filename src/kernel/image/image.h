// Images as resource data.
//
// The data of an image item is one block: an `hbmp_t` header followed by the pixels of every
// mip level, largest first, without gaps. The texture uploaders and the screenshot writer read
// only this layout, never a file format. The header is an in-memory record: it holds the
// address of level 0, so its size is that of the host's pointers (24 bytes on 64-bit hosts);
// every size and offset is derived from sizeof (hbmp_t), and level 0 always starts right
// after the header (IMG_HEADER_SIZE). The memory manager may move the block; the image units
// re-point `mip0` when it does.
#pragma once

#include <cstdint>

namespace kelvo {

enum hbmp_type_t : uint32_t {
    HBMP_UNKNOWN = 0,
    HBMP_RGB = 1,  // red first, 3 bytes
    HBMP_RGBA = 2, // red first, 4 bytes
    HBMP_BGR = 3,  // blue first, 3 bytes
    HBMP_BGRA = 4, // blue first, 4 bytes
    HBMP_A8 = 5,
    HBMP_L8 = 6,
    HBMP_LA8 = 7,
    HBMP_UV16 = 8,        // two unsigned 16-bit channels
    HBMP_UV16_SIGNED = 9, // two signed 16-bit channels
    HBMP_UV8 = 10,
    HBMP_UV8_SIGNED = 11,
    HBMP_DXT1 = 12, // 8 bytes per 4 x 4 block
    HBMP_DXT3 = 13, // 16 bytes per 4 x 4 block
    HBMP_DXT5 = 14, // 16 bytes per 4 x 4 block
};

struct hbmp_t {
    uint16_t width;
    uint16_t height;
    uint16_t depth;  // always 1
    uint16_t levels; // at least 1
    uint32_t format; // hbmp_type_t
    uint8_t* mip0;   // level 0, right after this header in the same block

    // Bytes of level (width and height halved per level, never below 1): for DXT1
    // max (w / 4, 1) * max (h / 4, 1) * 8, DXT3 and DXT5 the same with 16, else w * h * bpp.
    uint32_t mip_size(uint32_t level) const;
    // mip0 plus the sizes of the levels before level.
    uint8_t* mip_address(uint32_t level) const;
};

inline constexpr uint32_t IMG_HEADER_SIZE = sizeof(hbmp_t);
static_assert(IMG_HEADER_SIZE % 8 == 0, "level 0 must stay 8-byte aligned behind the header");

// Bytes per pixel of the formats 1 to 11; 0 for the block formats and unknown codes.
uint32_t img_bytes_per_pixel(uint32_t format);
// Bytes of one level of width x height pixels (at least 1 each) in format, by the rule of
// hbmp_t::mip_size; computed in 64 bits so that sizes from files cannot wrap.
uint64_t img_level_size(uint32_t format, uint32_t width, uint32_t height);
// Bytes of levels uncompressed levels, each halving width and height down to 1: the sum of
// w * h over the levels times the bytes per pixel (0 for block formats).
uint64_t img_chain_size(uint32_t width, uint32_t height, uint32_t levels, uint32_t format);
// log2 (side) + 1 for a power of two side; other sides give meaningless counts.
uint32_t img_level_count(uint32_t side);
// The larger of the level counts of width and height.
uint32_t img_mip_count(uint32_t width, uint32_t height);
// Swaps row i with row height - 1 - i for the formats 1 to 5; any other format is logged as
// an error and the pixels stay as they are.
void img_flip_vertical(uint32_t format, uint32_t width, uint32_t height, uint8_t* pixels);

} // namespace kelvo
