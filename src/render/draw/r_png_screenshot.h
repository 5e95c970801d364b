// PNG screenshots: a captured frame written as the next free numbered PNG file through the
// virtual file system, encoded by libpng. Log tag "[png]". The Windows build has no libpng:
// there png_save_screenshot only logs that it takes no screenshots, and png_write_image is not
// defined.
#pragma once

#include <cstdint>

namespace kelvo {

struct hbmp_t;
class file_t;

inline constexpr uint32_t PNG_SCREENSHOT_LIMIT = 100000; // numbers 0 to 99999

// The number the next screenshot tries first; it only grows during a run, also past failures.
extern uint32_t png_screenshot_counter;

// Writes image (level 0 as 3-byte RGB, rows top to bottom) as the first file of name_pattern
// (printf style, one unsigned number: "/home/screenshot/omb_%05u.png") that does not exist yet,
// making the pattern's folders first. False, with an error, when the folders, the file or the
// image cannot be written or every number is used; a file that could not be written whole is
// removed.
bool png_save_screenshot(const hbmp_t* image, const char* name_pattern);
// Encodes image (as above) as an 8-bit RGB PNG into file at its position; false, with an
// error, when libpng cannot be set up, reports an error or a write fails.
bool png_write_image(const hbmp_t* image, file_t* file);

} // namespace kelvo
