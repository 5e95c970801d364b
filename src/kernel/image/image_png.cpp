// PNG files through libpng: grey (as 8-bit alpha, low bit depths expanded), RGB, grey and
// alpha, RGBA, and palettes expanded to RGB or, with a transparency chunk, to RGBA. 16-bit
// channels are not taken. The Windows build has no libpng: there every file is refused.
#include "kernel/image/image_decode.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"

#ifdef _WIN32

namespace kelvo {

bool png_load(file_t*, const char* name, img_sink_t&) {
    msg_error("[png] PNG images are not supported by this build (%s).", name);
    return false;
}

} // namespace kelvo

#else

#include <png.h>

#include <csetjmp>

namespace kelvo {
namespace {

constexpr uint32_t PNG_SIGNATURE_SIZE = 8;
// The largest chunk kept in memory while reading (image data is streamed, not kept whole).
constexpr png_alloc_size_t PNG_CHUNK_BYTES_MAX = 8u << 20;

struct png_reader_t {
    file_t* file;
    const char* name;
    img_sink_t* sink;
};

void png_read_fn(png_structp png, png_bytep out, size_t n) {
    auto* reader = static_cast<png_reader_t*>(png_get_io_ptr(png));
    if (!reader->file->read(out, n)) {
        msg_error("[png] error reading image file %s", reader->name);
        png_error(png, "[png] error reading image file");
    }
}

// libpng's errors end in its jump back to png_decode; its texts get our tag.
[[noreturn]] void png_error_fn(png_structp png, png_const_charp text) {
    if (text[0] == '[')
        msg_error("%s", text);
    else
        msg_error("[png] %s", text);
    png_longjmp(png, 1);
}

void png_warning_fn(png_structp, png_const_charp text) {
    msg_warning("[png] %s", text);
}

// The format the rows are read in after setting up libpng's expansions; HBMP_UNKNOWN when the
// image is of a kind we do not take.
uint32_t png_choose_format(png_structp png, png_infop info, int depth, int color) {
    if (depth > 8)
        return HBMP_UNKNOWN;
    switch (color) {
    case PNG_COLOR_TYPE_GRAY:
        if (depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        return HBMP_A8;
    case PNG_COLOR_TYPE_RGB:
        return HBMP_RGB;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return HBMP_LA8;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return HBMP_RGBA;
    case PNG_COLOR_TYPE_PALETTE:
        png_set_palette_to_rgb(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) {
            png_set_tRNS_to_alpha(png);
            return HBMP_RGBA;
        }
        return HBMP_RGB;
    default:
        return HBMP_UNKNOWN;
    }
}

// Runs under libpng's error jump: nothing in this frame may need destruction, and nothing set
// here is read after a jump.
bool png_decode(png_structp png, png_infop info, png_reader_t* reader) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, reader, png_read_fn);
    png_set_sig_bytes(png, PNG_SIGNATURE_SIZE);
    png_read_info(png, info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int color = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &color, nullptr, nullptr, nullptr);
    const uint32_t format = png_choose_format(png, info, depth, color);
    const uint32_t bpp = img_bytes_per_pixel(format);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (format == HBMP_UNKNOWN || png_get_rowbytes(png, info) != size_t(width) * bpp) {
        msg_error("[png] unsupported image type!!!");
        return false;
    }
    const uint64_t bytes = IMG_HEADER_SIZE + uint64_t(width) * height * bpp;
    if (!img_check_size("png", reader->name, width, height, bytes, reader->sink->limit()))
        return false;
    uint8_t* block = reader->sink->alloc(uint32_t(bytes));
    if (!block) {
        msg_info("[png] unable to allocate memory for '%s'", reader->name);
        return false;
    }
    hbmp_t* header = img_write_header(block, width, height, 1, format);
    const size_t stride = size_t(width) * bpp;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, header->mip0 + stride * y, nullptr);
        }
    }
    return true;
}

} // namespace

bool png_load(file_t* file, const char* name, img_sink_t& sink) {
    png_byte signature[PNG_SIGNATURE_SIZE];
    if (!file->read(signature, sizeof(signature))) {
        msg_error("[png] Unable to read '%s' header.", name);
        return false;
    }
    if (png_sig_cmp(signature, 0, sizeof(signature)) != 0) {
        msg_error("[png] File '%s' is not recognized as a PNG file", name);
        return false;
    }
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_fn, png_warning_fn);
    if (!png) {
        msg_error("[png] failed to create read struct");
        return false;
    }
    // The library reads some ancillary chunks whole into memory, after clearing a block of the
    // size the chunk declares (a 67-byte file could ask for gigabytes). The loader needs none of
    // them: they are skipped unread, and any other chunk is held to a bound.
    static const png_byte skipped_chunks[] = "iCCP\0sPLT\0tEXt\0zTXt\0iTXt\0eXIf";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skipped_chunks,
                                int(sizeof skipped_chunks / 5));
    png_set_chunk_malloc_max(png, PNG_CHUNK_BYTES_MAX);
    png_infop info = png_create_info_struct(png);
    if (!info) {
        msg_error("[png] failed to create info struct");
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    png_reader_t reader{file, name, &sink};
    const bool ok = png_decode(png, info, &reader);
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

} // namespace kelvo

#endif
