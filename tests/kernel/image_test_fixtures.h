// Image files made by the tests: Targa and DDS written byte by byte, PNG through libpng (or
// chunk by chunk where a file must lie; the Windows build has no libpng), and a sink that hands out exactly-sized heap blocks so
// that AddressSanitizer sees every write past an image.
#pragma once

#include "kernel/image/image_decode.h"
#include "ufs/ufs.h"

#ifndef _WIN32
#include <png.h>
#endif
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace image_test {

inline void put16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
inline void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
inline void put32be(std::string& out, uint32_t v) {
    out += char(v >> 24);
    out += char((v >> 16) & 0xFF);
    out += char((v >> 8) & 0xFF);
    out += char(v & 0xFF);
}

// The 18-byte Targa header.
struct tga_header_t {
    uint8_t type = 2;
    uint32_t width = 1;
    uint32_t height = 1;
    uint8_t depth = 24;
    uint8_t descriptor = 0x20;
    uint8_t map_type = 0;
    uint16_t map_length = 0;
    uint8_t map_bits = 0;
    uint8_t id_length = 0;
};

inline std::string tga_header(const tga_header_t& h) {
    std::string out;
    out += char(h.id_length);
    out += char(h.map_type);
    out += char(h.type);
    put16(out, 0); // first colour-map entry
    put16(out, h.map_length);
    out += char(h.map_bits);
    put16(out, 0);
    put16(out, 0);
    put16(out, h.width);
    put16(out, h.height);
    out += char(h.depth);
    out += char(h.descriptor);
    return out;
}

// Fields of the 128-byte DDS header that the tests vary.
struct dds_header_t {
    uint32_t flags = 0x1000 | 0x7;
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t mip_count = 1;
    uint32_t pf_flags = 0x4;
    const char* fourcc = "DXT1";
    uint32_t red = 0, green = 0, blue = 0, alpha = 0;
};

inline std::string dds_header(const dds_header_t& h) {
    std::string out = "DDS ";
    put32(out, 124);
    put32(out, h.flags);
    put32(out, h.height);
    put32(out, h.width);
    put32(out, 0); // pitch
    put32(out, 1); // depth
    put32(out, h.mip_count);
    out.append(44, '\0'); // reserved
    put32(out, 32);       // pixel format size, offset 76
    put32(out, h.pf_flags);
    out.append(h.fourcc, 4);
    put32(out, 32); // bit count
    put32(out, h.red);
    put32(out, h.green);
    put32(out, h.blue);
    put32(out, h.alpha);
    out.append(20, '\0'); // caps and reserved
    return out;
}

#ifndef _WIN32
// A PNG written by libpng. rows: height rows of packed samples as libpng takes them.
struct png_image_t {
    uint32_t width = 1;
    uint32_t height = 1;
    int color = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    std::vector<png_color> palette = {};
    std::vector<uint8_t> trns = {}; // alpha per palette entry
    std::vector<std::vector<uint8_t>> rows = {};
};

inline void png_append(png_structp png, png_bytep data, size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}

inline std::string png_encode(const png_image_t& image) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, png_append, nullptr);
    png_set_IHDR(png, info, image.width, image.height, image.depth, image.color,
                 image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!image.palette.empty())
        png_set_PLTE(png, info, image.palette.data(), int(image.palette.size()));
    if (!image.trns.empty())
        png_set_tRNS(png, info, image.trns.data(), int(image.trns.size()), nullptr);
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    for (const auto& row : image.rows)
        rows.push_back(const_cast<png_bytep>(row.data()));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

#endif

// A PNG chunk with its length and CRC, for files that lie about themselves.
inline std::string png_chunk(const char* type, const std::string& data) {
    std::string out;
    put32be(out, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32be(out,
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    return out;
}

inline std::string png_signature_ihdr(uint32_t width, uint32_t height, uint8_t depth,
                                      uint8_t color) {
    std::string ihdr;
    put32be(ihdr, width);
    put32be(ihdr, height);
    ihdr += char(depth);
    ihdr += char(color);
    ihdr.append(3, '\0');
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr);
}

// A read-only file over bytes in memory; every request finishes at once.
class memory_file_t : public kelvo::file_t {
  public:
    explicit memory_file_t(std::string bytes) : kelvo::file_t("/memory"), data(std::move(bytes)) {}

    kelvo::fs_request_t* read_request(void* buffer, size_t n, uint64_t offset) override {
        if (offset > data.size() || n > data.size() - offset)
            return nullptr;
        memcpy(buffer, data.data() + offset, n);
        return done();
    }
    bool wait(kelvo::fs_request_t* request) override { return request == done(); }
    bool stat(kelvo::fs_stat_t* out) override {
        out->kind = kelvo::FS_KIND_FILE;
        out->size = data.size();
        out->time = 0;
        return true;
    }

    std::string data;

  private:
    static kelvo::fs_request_t* done() {
        static char marker;
        return reinterpret_cast<kelvo::fs_request_t*>(&marker);
    }
};

// Hands out exactly-sized heap blocks, filled with 0xCD so that unwritten bytes show.
class heap_sink_t : public kelvo::img_sink_t {
  public:
    explicit heap_sink_t(uint64_t max = uint64_t(64) << 20) : max_bytes(max) {}

    uint8_t* alloc(uint32_t bytes) override {
        ++allocations;
        block.reset(new uint8_t[bytes]);
        memset(block.get(), 0xCD, bytes);
        size = bytes;
        return block.get();
    }
    uint64_t limit() const override { return max_bytes; }

    const kelvo::hbmp_t& header() const {
        return *reinterpret_cast<const kelvo::hbmp_t*>(block.get());
    }
    std::vector<uint8_t> pixels() const {
        return std::vector<uint8_t>(block.get() + kelvo::IMG_HEADER_SIZE, block.get() + size);
    }

    std::unique_ptr<uint8_t[]> block;
    uint32_t size = 0;
    uint32_t allocations = 0;
    uint64_t max_bytes;
};

} // namespace image_test
