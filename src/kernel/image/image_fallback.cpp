#include "kernel/image/image_decode.h"
#include "kernel/msg.h"

#include <cinttypes>

namespace kelvo {

bool img_check_size(const char* tag, const char* name, uint64_t width, uint64_t height,
                    uint64_t bytes, uint64_t limit) {
    if (width > IMG_MAX_SIDE || height > IMG_MAX_SIDE) {
        msg_error("[%s] The image '%s' dimensions %" PRIu64 " x %" PRIu64 " are too large.", tag,
                  name, width, height);
        return false;
    }
    // Two sides within bounds can still need too much: 32768 x 32768 at 4 bytes is 2^32 before the
    // header. Targa and PNG narrow bytes to 32 bits once this passes.
    if (bytes > UINT32_MAX || bytes > limit) {
        msg_error("[%s] The image '%s' needs %" PRIu64 " bytes, more than we can handle.", tag,
                  name, bytes);
        return false;
    }
    return true;
}

hbmp_t* img_write_header(uint8_t* block, uint32_t width, uint32_t height, uint32_t levels,
                         uint32_t format) {
    hbmp_t* header = reinterpret_cast<hbmp_t*>(block);
    header->width = uint16_t(width);
    header->height = uint16_t(height);
    header->depth = 1;
    header->levels = uint16_t(levels);
    header->format = format;
    // An absolute address into the same block, so it must be set again whenever the block moves.
    header->mip0 = block + IMG_HEADER_SIZE;
    return header;
}

bool img_make_fallback(img_sink_t& sink) {
    uint8_t* block = sink.alloc(IMG_HEADER_SIZE + 4);
    if (!block)
        return false;
    hbmp_t* header = img_write_header(block, 1, 1, 1, HBMP_RGBA);
    header->mip0[0] = 255;
    header->mip0[1] = 0;
    header->mip0[2] = 255;
    header->mip0[3] = 255;
    return true;
}

} // namespace kelvo
