// Targa files: colour-mapped (1), true colour (2), grey (3) and their run-length forms 9 and
// 10. Pixels are stored as the file has them (blue first); an image whose descriptor lacks the
// top-left bit is stored bottom-up and flipped.
#include "kernel/image/image_decode.h"
#include "kernel/msg.h"

#include <cstring>

namespace kelvo {
namespace {

constexpr uint32_t TGA_HEADER_SIZE = 18;
constexpr uint8_t TGA_TOP_LEFT = 0x20;

// Joins two bytes, low byte first, whatever the machine's byte order: 0x00 0x01 gives 256.
uint16_t read16(const uint8_t* at) {
    return uint16_t(at[0] | (at[1] << 8));
}

// A power of two shares no bit with the number below it: 64 & 63 is 0, but 96 & 95 is 64. Zero
// would pass that test too, hence the separate check.
bool is_power_of_two(uint32_t v) {
    return v && (v & (v - 1)) == 0;
}

// The map's entry size counts only at 8 bits per pixel, where the byte may be an index: with
// 24-bit entries each index becomes 3 output bytes.
uint32_t tga_format(uint8_t pixel_depth, uint8_t map_entry_bits) {
    switch (pixel_depth) {
    case 24:
        return HBMP_BGR;
    case 32:
        return HBMP_BGRA;
    case 8:
        return map_entry_bits == 0    ? HBMP_A8
               : map_entry_bits == 24 ? HBMP_BGR
               : map_entry_bits == 32 ? HBMP_BGRA
                                      : HBMP_UNKNOWN;
    default:
        return HBMP_UNKNOWN;
    }
}

// A bounded walk over the file and the output. `out` null only counts, so that a decode can
// be checked before it overwrites anything.
struct tga_cursor_t {
    const uint8_t* file;
    uint32_t size;
    // Next unread byte. It may start beyond size, in which case the first take fails.
    uint32_t read_at;
    uint8_t* out;
    uint64_t out_size;
    uint64_t written;

    const uint8_t* take(uint32_t n) {
        // The sum is made in 64 bits: in 32, read_at 18 plus 0xFFFFFFFF would wrap to 17 and pass.
        if (uint64_t(read_at) + n > size)
            return nullptr;
        const uint8_t* at = file + read_at;
        read_at += n;
        return at;
    }
    bool put(const uint8_t* value, uint64_t n) {
        if (written + n > out_size)
            return false;
        if (out)
            memcpy(out + written, value, size_t(n));
        written += n;
        return true;
    }
};

struct tga_map_t {
    const uint8_t* entries;
    uint32_t count;
    uint32_t entry_bytes;
};

// One pixel value of the file as output bytes: a colour-map entry or the pixel itself.
const uint8_t* tga_value(tga_cursor_t& c, const tga_map_t* map, uint32_t pixel_bytes) {
    const uint8_t* value = c.take(map ? 1 : pixel_bytes);
    if (!value || !map)
        return value;
    if (*value >= map->count)
        return nullptr;
    return map->entries + size_t(*value) * map->entry_bytes;
}

bool tga_raw(tga_cursor_t& c, const tga_map_t* map, uint32_t pixel_bytes, uint32_t value_bytes,
             uint64_t pixels) {
    // Without a map the file's bytes are the output bytes, so the whole run is one copy; the
    // 64-bit total is tested before it is narrowed for take.
    if (!map) {
        const uint64_t total = pixels * pixel_bytes;
        const uint8_t* values = total <= UINT32_MAX ? c.take(uint32_t(total)) : nullptr;
        return values && c.put(values, total);
    }
    for (uint64_t i = 0; i < pixels; ++i) {
        const uint8_t* value = tga_value(c, map, pixel_bytes);
        if (!value || !c.put(value, value_bytes))
            return false;
    }
    return true;
}

bool tga_rle(tga_cursor_t& c, const tga_map_t* map, uint32_t pixel_bytes, uint32_t value_bytes,
             uint64_t pixels) {
    for (uint64_t done = 0; done < pixels;) {
        const uint8_t* head = c.take(1);
        if (!head)
            return false;
        // The low seven bits hold the count less one: 0x85 repeats one value 6 times, 0x02 is
        // followed by 3 separate pixels.
        const uint32_t count = (*head & 0x7F) + 1u;
        // done never passes pixels, so the subtraction cannot wrap. A packet that runs over the
        // image's end fails the decode instead of being cut short.
        if (count > pixels - done)
            return false;
        if (*head & 0x80) {
            const uint8_t* value = tga_value(c, map, pixel_bytes);
            if (!value)
                return false;
            for (uint32_t i = 0; i < count; ++i) {
                if (!c.put(value, value_bytes))
                    return false;
            }
        } else if (!tga_raw(c, map, pixel_bytes, value_bytes, count)) {
            return false;
        }
        done += count;
    }
    return true;
}

} // namespace

// Fills out step by step, so its contents count only after a true answer; bytes is set last, once
// the size check has shown that it fits 32 bits.
bool tga_read_header(const uint8_t* file, uint32_t size, const char* name, uint64_t limit,
                     tga_info_t& out) {
    if (size < TGA_HEADER_SIZE) {
        msg_error("[tga] Failed to read in the image '%s'.", name);
        return false;
    }
    out.width = read16(file + 12);
    out.height = read16(file + 14);
    if (!is_power_of_two(out.width) || !is_power_of_two(out.height)) {
        if (out.width == 0 || out.height == 0) {
            msg_error("[tga] The image '%s' dimensions %u x %u must be non-zero.", name, out.width,
                      out.height);
        } else {
            msg_error("[tga] The image '%s' dimensions %u x %u are not power of two.", name,
                      out.width, out.height);
        }
        return false;
    }
    out.type = file[2];
    out.descriptor = file[17];
    out.format = tga_format(file[16], file[7]);
    const uint64_t bytes = IMG_HEADER_SIZE + img_chain_size(out.width, out.height, 1, out.format);
    if (!img_check_size("tga", name, out.width, out.height, bytes, limit))
        return false;
    out.bytes = uint32_t(bytes);
    return true;
}

// Needs an info from a successful tga_read_header, since the fixed header bytes are read here
// without another size test. On the same input, a pass with null pixels fails exactly when a
// writing pass would.
bool tga_decode(const uint8_t* file, uint32_t size, const tga_info_t& info, uint8_t* pixels) {
    const uint32_t format_bytes = img_bytes_per_pixel(info.format);
    if (format_bytes == 0)
        return false;
    const uint64_t n = uint64_t(info.width) * info.height;
    // Byte 0 is the length of an identification field that follows the header; it is skipped
    // unread.
    tga_cursor_t c{file, size, TGA_HEADER_SIZE + uint32_t(file[0]), pixels, n * format_bytes, 0};
    const uint32_t map_length = read16(file + 5);
    // Rounded up to whole bytes: 15-bit entries take 2 each, so a map of 256 is 512 bytes to skip.
    const uint32_t map_entry_bytes = (file[7] + 7u) / 8u;
    const uint32_t pixel_bytes = file[16] / 8u;

    tga_map_t map{nullptr, map_length, map_entry_bytes};
    const bool mapped = info.type == 1 || info.type == 9;
    if (mapped || file[1] == 1) {
        // The colour map comes first; true-colour and grey images that carry one skip it.
        map.entries = c.take(map_length * map_entry_bytes);
        if (!map.entries)
            return false;
    }

    bool ok;
    switch (info.type) {
    case 1:
    case 9:
        if (map_entry_bytes == 0 || map_entry_bytes > format_bytes)
            return false;
        ok = info.type == 1 ? tga_raw(c, &map, 1, map_entry_bytes, n)
                            : tga_rle(c, &map, 1, map_entry_bytes, n);
        break;
    case 2:
    case 10:
        if ((pixel_bytes != 3 && pixel_bytes != 4) || pixel_bytes > format_bytes)
            return false;
        ok = info.type == 2 ? tga_raw(c, nullptr, pixel_bytes, pixel_bytes, n)
                            : tga_rle(c, nullptr, pixel_bytes, pixel_bytes, n);
        break;
    case 3:
        ok = tga_raw(c, nullptr, 1, 1, n);
        break;
    default:
        return false;
    }
    // A grey image writes one byte per pixel, but an 8-bit file that names 24-bit map entries has
    // 3 bytes per pixel reserved: at 4 x 4, 16 of 48 bytes are written and the other 32 are
    // cleared here.
    if (ok && pixels && c.written < c.out_size)
        memset(pixels + c.written, 0, size_t(c.out_size - c.written));
    return ok;
}

// The header goes first because it sets mip0, where the pixels are decoded; the flip needs the
// finished pixels. A failed decode can leave the block partly overwritten.
bool tga_fill(const uint8_t* file, uint32_t size, const tga_info_t& info, uint8_t* block,
              const char* name) {
    hbmp_t* header = img_write_header(block, info.width, info.height, 1, info.format);
    if (!tga_decode(file, size, info, header->mip0)) {
        msg_error("[tga] Failed to decode image '%s'.", name);
        return false;
    }
    if (!(info.descriptor & TGA_TOP_LEFT))
        img_flip_vertical(info.format, info.width, info.height, header->mip0);
    return true;
}

// A refused header costs no allocation. After a failed fill the block stays with the sink.
bool tga_load(const uint8_t* file, uint32_t size, const char* name, img_sink_t& sink) {
    tga_info_t info;
    if (!tga_read_header(file, size, name, sink.limit(), info))
        return false;
    uint8_t* block = sink.alloc(info.bytes);
    return block && tga_fill(file, size, info, block, name);
}

} // namespace kelvo
