// A shown render window with a double-buffered GL context on it, for the tests and benchmarks
// that draw on the real GL implementation.
#pragma once

#include "gl/context/gl_context.h"
#include "gl/module/gl_device.h"
#include "kernel/window/oswindow.h"

#include <cstdint>

namespace kelvo {

// A shown render window of width x height and a double-buffered context on it (24-bit colour,
// 16-bit depth). Null where both were made, else what failed; what was made stays in window and
// context (the rest null) for the caller to destroy.
inline const char* gl_window_context_create(gl_device_t* device, const char* title, uint32_t width,
                                            uint32_t height, oswindow_t*& window,
                                            gl_context_t*& context) {
    context = nullptr;
    window = oswindow_create(OSWINDOW_RENDER_FRONT, title, width, height, false);
    if (!window)
        return "no render window";
    oswindow_show(window);
    oswindow_pump_messages();
    r_pixel_format_t request;
    request.given = R_PF_COLOR_BITS | R_PF_DEPTH_BITS;
    request.given_flags = R_PF_DRAW_TO_WINDOW | R_PF_DOUBLE_BUFFER | R_PF_PIXEL_TYPE;
    request.color_bits = 24;
    request.depth_bits = 16;
    request.draw_to_window = 1;
    request.double_buffer = 1;
    r_native_format_t format;
    if (!device->pixelformat_choose(request, format))
        return "no pixel format";
    context = static_cast<gl_context_t*>(device->context_create(window, format));
    return context ? nullptr : "no context";
}

} // namespace kelvo
