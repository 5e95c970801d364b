#include "render/draw/r_png_screenshot.h"

#include "kernel/image/image.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"

#ifdef _WIN32

namespace kelvo {

uint32_t png_screenshot_counter = 0;

bool png_save_screenshot(const hbmp_t*, const char*) {
    msg_error("[png] PNG screenshots are not supported by this build.");
    return false;
}

} // namespace kelvo

#else

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>

namespace kelvo {

uint32_t png_screenshot_counter = 0;

namespace {

struct png_writer_t {
    file_t* file;
    bool failed;
};

// After the first failed write the rest of the image is dropped; the writer reports it at the
// end, so libpng finishes its own work normally.
void png_write_fn(png_structp png, png_bytep data, size_t length) {
    auto* writer = static_cast<png_writer_t*>(png_get_io_ptr(png));
    if (writer->failed)
        return;
    if (!writer->file->write(data, length))
        writer->failed = true;
}

// Under libpng's error jump, which is set before any call that may report an error (the
// header check included): no object with a destructor may live here.
bool png_write_rows(png_structp png, png_infop info, png_bytepp rows, uint32_t width,
                    uint32_t height) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

} // namespace

bool png_write_image(const hbmp_t* image, file_t* file) {
    if (!image || image->width == 0 || image->height == 0) {
        msg_error("[png] Refusing to write an empty image (%u x %u).",
                  image ? unsigned(image->width) : 0u, image ? unsigned(image->height) : 0u);
        return false;
    }
    // The version of the headers this is built with, which libpng checks against its own.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        msg_error("[png] Failed to configure libpng library.");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        msg_error("[png] Failed to configure libpng library for image writing.");
        return false;
    }
    png_writer_t writer = {file, false};
    png_set_write_fn(png, &writer, png_write_fn, nullptr);
    const uint32_t width = image->width;
    const uint32_t height = image->height;
    png_bytepp rows = new (std::nothrow) png_bytep[height];
    bool ok = rows != nullptr;
    if (ok) {
        for (uint32_t r = 0; r < height; ++r)
            rows[r] = image->mip0 + size_t(r) * width * 3;
        ok = png_write_rows(png, info, rows, width, height);
        if (ok && writer.failed) {
            msg_error("[png] Error writing screenshot file.");
            ok = false;
        }
    }
    png_destroy_write_struct(&png, &info);
    delete[] rows;
    return ok;
}

bool png_save_screenshot(const hbmp_t* image, const char* name_pattern) {
    if (!fs_make_parent_folders(string(name_pattern))) {
        msg_error("The screenshot storage directory can't be created.");
        return false;
    }
    char name[FS_PATH_MAX];
    for (;;) {
        if (png_screenshot_counter >= PNG_SCREENSHOT_LIMIT) {
            msg_error("Refusing to create more screenshot images. (%u limit exceeded)",
                      PNG_SCREENSHOT_LIMIT);
            return false;
        }
        const int length = snprintf(name, sizeof name, name_pattern, png_screenshot_counter);
        ++png_screenshot_counter;
        if (length < 0 || size_t(length) >= sizeof name) {
            msg_error("Unable to create screenshot file '%s'.", name_pattern);
            return false;
        }
        if (!fs_file_exists(string(name)))
            break;
    }
    // A free name may still hold a link to a missing file: the image is written to a new
    // temporary file and moved over the name, so no link takes it out of the folder. A broken
    // image is worse than none: a failed write leaves nothing.
    file_t* file = fs_create_replacement(string(name));
    if (!file) {
        msg_error("Unable to create screenshot file '%s'.", name);
        return false;
    }
    const bool written = png_write_image(image, file);
    if (!fs_commit_replacement(file, string(name), written)) {
        msg_error("Error writing screenshot image '%s'.", name);
        return false;
    }
    msg_info("Screenshot written: '%s'.", name);
    return true;
}

} // namespace kelvo

#endif
