// The window-system side of OpenGL: device contexts of windows, pixel formats, rendering
// contexts, buffer swaps, the swap interval, procedure lookup, the window-system extension
// string, display modes and gamma ramps, in the terms the GL driver expects of them.
//
// The host runs GLX on the SDL windows. A pixel format is a 1-based index into the display's
// GLX frame-buffer configurations; a window keeps the format set on it. Every format is
// reported as an installable driver's (never the "generic" software format), contexts are
// compatibility contexts (the fixed-function pipeline stays available), and X errors raised by
// a GLX request are caught and become the last error instead of ending the process.
//
// The functions of the "opengl32.dll" stand-in (plat_library.h) are the `plat_wgl_*` ones
// below, served under their window-system names ("wglCreateContext" ...) by `plat_wgl_export`;
// the GL driver reaches them only through its entry-point table. The other functions are the
// system calls the driver makes beside them and reaches through the same table.
//
// On Windows "opengl32.dll" is the system's own library and the `plat_wgl_*` functions do not
// exist: a `plat_dc_t*` is the window's device context (HDC) and a `plat_glrc_t*` a rendering
// context (HGLRC), as the system's wgl functions take them; the pixel formats are GDI's, the
// last error is the system's error code or one of the codes below, and display modes do change.
#pragma once

#include "platform/plat_display.h"
#include "platform/plat_window.h"

#include <cstdint>

namespace kelvo {

struct plat_dc_t;   // the drawing surface of one window
struct plat_glrc_t; // a GL rendering context

// Pixel-format description (flags and counts as the driver reads them).
struct plat_pixel_format_t {
    uint16_t size = sizeof(plat_pixel_format_t);
    uint16_t version = 1;
    uint32_t flags = 0;     // PLAT_PFD_*
    uint8_t pixel_type = 0; // 0 RGBA
    uint8_t color_bits = 0;
    uint8_t red_bits = 0, green_bits = 0, blue_bits = 0, alpha_bits = 0;
    uint8_t accum_bits = 0;
    uint8_t depth_bits = 0;
    uint8_t stencil_bits = 0;
};

inline constexpr uint32_t PLAT_PFD_DOUBLEBUFFER = 0x1;
inline constexpr uint32_t PLAT_PFD_DRAW_TO_WINDOW = 0x4;
inline constexpr uint32_t PLAT_PFD_SUPPORT_OPENGL = 0x20;
inline constexpr uint32_t PLAT_PFD_GENERIC_FORMAT = 0x40;
inline constexpr uint32_t PLAT_PFD_GENERIC_ACCELERATED = 0x1000;

// Attributes of the pixel-format query and choice functions.
inline constexpr int32_t WGL_NUMBER_PIXEL_FORMATS_ARB = 0x2000;
inline constexpr int32_t WGL_DRAW_TO_WINDOW_ARB = 0x2001;
inline constexpr int32_t WGL_ACCELERATION_ARB = 0x2003;
inline constexpr int32_t WGL_SUPPORT_OPENGL_ARB = 0x2010;
inline constexpr int32_t WGL_DOUBLE_BUFFER_ARB = 0x2011;
inline constexpr int32_t WGL_PIXEL_TYPE_ARB = 0x2013;
inline constexpr int32_t WGL_COLOR_BITS_ARB = 0x2014;
inline constexpr int32_t WGL_RED_BITS_ARB = 0x2015;
inline constexpr int32_t WGL_GREEN_BITS_ARB = 0x2017;
inline constexpr int32_t WGL_BLUE_BITS_ARB = 0x2019;
inline constexpr int32_t WGL_ALPHA_BITS_ARB = 0x201B;
inline constexpr int32_t WGL_ACCUM_BITS_ARB = 0x201D;
inline constexpr int32_t WGL_DEPTH_BITS_ARB = 0x2022;
inline constexpr int32_t WGL_STENCIL_BITS_ARB = 0x2023;
inline constexpr int32_t WGL_FULL_ACCELERATION_ARB = 0x2027;
inline constexpr int32_t WGL_TYPE_RGBA_ARB = 0x202B;
inline constexpr int32_t WGL_DRAW_TO_PBUFFER_ARB = 0x202D;
inline constexpr int32_t WGL_SAMPLE_BUFFERS_ARB = 0x2041;
inline constexpr int32_t WGL_SAMPLES_ARB = 0x2042;
inline constexpr int32_t WGL_BIND_TO_TEXTURE_RGB_ARB = 0x2070;
inline constexpr int32_t WGL_BIND_TO_TEXTURE_RGBA_ARB = 0x2071;
inline constexpr int32_t WGL_TYPE_RGBA_FLOAT_ATI = 0x21A0;

// The window's drawing surface, or null (no window, not an X window). Each call makes a new
// one; release it with plat_dc_release.
plat_dc_t* plat_dc_get(plat_window_t* window);
void plat_dc_release(plat_dc_t* dc);
// The error of the last failed call of this file: the X error code, or one of these.
uint32_t plat_gl_last_error();
inline constexpr uint32_t PLAT_GL_ERROR_NO_FORMAT = 0x7D0;  // no such pixel format
inline constexpr uint32_t PLAT_GL_ERROR_FORMAT_SET = 0x7D1; // the window has another format
inline constexpr uint32_t PLAT_GL_ERROR_NO_CONTEXT = 0x7D2; // GLX made no context
inline constexpr uint32_t PLAT_GL_ERROR_NO_LIBRARY = 0x7D3; // libGL.so.1 or GLX is missing

// The closest window format: RGBA, double buffering as asked, no multisampling, colour bits
// nearest to the request, at least the depth, stencil and accumulation bits asked where the
// display has them. 0 when none.
int32_t plat_choose_pixel_format(plat_dc_t* dc, const plat_pixel_format_t* request);
// A window takes one format for its life: setting another fails.
bool plat_set_pixel_format(plat_dc_t* dc, int32_t format, const plat_pixel_format_t* request);
// Fills out (when given) and returns the number of formats; 0 for a bad index.
int32_t plat_describe_pixel_format(plat_dc_t* dc, int32_t format, uint32_t size,
                                   plat_pixel_format_t* out);
bool plat_swap_buffers(plat_dc_t* dc);

// Gamma ramps of the window's display: 256 red, then 256 green, then 256 blue values.
bool plat_gamma_get(plat_dc_t* dc, uint16_t ramp[768]);
bool plat_gamma_set(plat_dc_t* dc, const uint16_t ramp[768]);

// The display modes of the primary display: index 0, 1, ... until false. Depth is reported as
// bytes per pixel x 8.
bool plat_display_mode_get(uint32_t index, plat_display_mode_t& out);
// Full-screen display settings (null: back to the desktop's). The host switches no modes: a
// full-screen window covers the desktop at the desktop's own mode, so only that mode (and any
// refresh rate) is accepted.
bool plat_display_change(const plat_display_mode_t* mode);

// The "opengl32.dll" stand-in's window-system functions.
plat_glrc_t* plat_wgl_create_context(plat_dc_t* dc);
int32_t plat_wgl_delete_context(plat_glrc_t* context);
plat_glrc_t* plat_wgl_get_current_context();
plat_dc_t* plat_wgl_get_current_dc();
// Window-system names first, then GLX's lookup (which, with libglvnd, answers for any name).
void* plat_wgl_get_proc_address(const char* name);
// Null context: releases the current one.
int32_t plat_wgl_make_current(plat_dc_t* dc, plat_glrc_t* context);
int32_t plat_wgl_share_lists(plat_glrc_t* first, plat_glrc_t* second);
int32_t plat_wgl_choose_pixel_format(plat_dc_t* dc, const plat_pixel_format_t* request);
int32_t plat_wgl_set_pixel_format(plat_dc_t* dc, int32_t format,
                                  const plat_pixel_format_t* request);
int32_t plat_wgl_get_pixel_format(plat_dc_t* dc);
int32_t plat_wgl_describe_pixel_format(plat_dc_t* dc, int32_t format, uint32_t size,
                                       plat_pixel_format_t* out);
int32_t plat_wgl_swap_buffers(plat_dc_t* dc);
// On the current context's window.
int32_t plat_wgl_swap_interval_ext(int32_t interval);
// Served by plat_wgl_get_proc_address only.
const char* plat_wgl_get_extensions_string_arb(plat_dc_t* dc);
const char* plat_wgl_get_extensions_string_ext();
int32_t plat_wgl_get_pixel_format_attribiv_arb(plat_dc_t* dc, int32_t format, int32_t layer,
                                               uint32_t count, const int32_t* attributes,
                                               int32_t* values);
int32_t plat_wgl_get_pixel_format_attribfv_arb(plat_dc_t* dc, int32_t format, int32_t layer,
                                               uint32_t count, const int32_t* attributes,
                                               float* values);
// At most max_formats best matches first (fewest samples beyond the request, then fewest
// extra bits); the attribute lists end with 0 (int) / 0 (float).
int32_t plat_wgl_choose_pixel_format_arb(plat_dc_t* dc, const int32_t* int_attributes,
                                         const float* float_attributes, uint32_t max_formats,
                                         int32_t* formats, uint32_t* count);

// The address "opengl32.dll" serves for a window-system name, or null.
void* plat_wgl_export(const char* name);

} // namespace kelvo
