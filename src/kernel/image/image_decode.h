// The image decoders, apart from the resource units that run them (image_units.h).
//
// A decoder writes one image block (header and pixels, image.h) into memory that an
// `img_sink_t` hands out. Every size that comes from a file is computed in 64 bits and checked
// before anything is allocated: no side above 65535 (the header holds 16 bits), no block that
// does not fit 32 bits or that exceeds the sink's limit. A decoder that gives up logs its error
// and answers false; the caller then writes the fall-back image (`img_make_fallback`).
#pragma once

#include "kernel/image/image.h"

#include <cstdint>

namespace kelvo {

class file_t;

// Where a decoded image goes.
class img_sink_t {
  public:
    virtual ~img_sink_t() = default;
    // bytes of memory for the whole block, replacing what an earlier call handed out; null
    // when it cannot be had.
    virtual uint8_t* alloc(uint32_t bytes) = 0;
    // The largest block the sink accepts.
    virtual uint64_t limit() const = 0;
};

// The largest width or height an image may have.
inline constexpr uint32_t IMG_MAX_SIDE = 0xFFFF;

// Checks a block of bytes (header included) for an image of width x height against the sides'
// bound, 32 bits and limit; logs "[tag] ..." and answers false when it does not pass.
bool img_check_size(const char* tag, const char* name, uint64_t width, uint64_t height,
                    uint64_t bytes, uint64_t limit);
// Writes the header of a one-block image at block (mip0 = block + IMG_HEADER_SIZE).
hbmp_t* img_write_header(uint8_t* block, uint32_t width, uint32_t height, uint32_t levels,
                         uint32_t format);
// The 1 x 1 magenta image (RGBA 255, 0, 255, 255); false only when the sink has no memory.
bool img_make_fallback(img_sink_t& sink);

// Targa. The whole file is in memory (file, size bytes).
struct tga_info_t {
    uint32_t width;
    uint32_t height;
    uint32_t format;    // hbmp_type_t
    uint32_t bytes;     // the block: header and one level
    uint8_t type;       // image type
    uint8_t descriptor; // bit 0x20: top-left origin, no flip
};
// Reads and checks the 18-byte header (sides non-zero powers of two, block size); logs the
// reason and answers false when the image cannot be taken.
bool tga_read_header(const uint8_t* file, uint32_t size, const char* name, uint64_t limit,
                     tga_info_t& out);
// Decodes the pixels of info into pixels (info.bytes - IMG_HEADER_SIZE bytes, unwritten ones
// left zero); pixels null only checks. False when the data reads outside the file or the
// colour map or writes outside the image.
bool tga_decode(const uint8_t* file, uint32_t size, const tga_info_t& info, uint8_t* pixels);
// Header, decode and flip into block (info.bytes bytes).
bool tga_fill(const uint8_t* file, uint32_t size, const tga_info_t& info, uint8_t* block,
              const char* name);
// Header check, allocation from sink and tga_fill.
bool tga_load(const uint8_t* file, uint32_t size, const char* name, img_sink_t& sink);

// PNG through libpng, read from file's position (the start). The Windows build refuses every
// file: it has no libpng.
bool png_load(file_t* file, const char* name, img_sink_t& sink);

// DirectDraw Surface, read from file's position (the start). Keeps the complete levels only;
// an image without a complete level 0 fails.
bool dds_load(file_t* file, const char* name, img_sink_t& sink);

} // namespace kelvo
