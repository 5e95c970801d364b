// The window-system side of OpenGL on Win32: the windows' own device contexts and GDI's pixel
// formats, buffer swaps and gamma ramps. "opengl32.dll" is the system's own library: the GL
// driver calls its wgl* functions with the device context as `plat_dc_t*` (an HDC) and gets
// rendering contexts back as `plat_glrc_t*` (an HGLRC), so the stand-in functions of the header
// have no part here. The display modes are in plat_display.cpp.
#include "platform/plat_wgl.h"

#include "platform/win32/plat_win32_window.h"

#include <windows.h>

namespace kelvo {
namespace {

// The flag values of plat_pixel_format_t are the system's.
static_assert(PLAT_PFD_DOUBLEBUFFER == PFD_DOUBLEBUFFER);
static_assert(PLAT_PFD_DRAW_TO_WINDOW == PFD_DRAW_TO_WINDOW);
static_assert(PLAT_PFD_SUPPORT_OPENGL == PFD_SUPPORT_OPENGL);
static_assert(PLAT_PFD_GENERIC_FORMAT == PFD_GENERIC_FORMAT);
static_assert(PLAT_PFD_GENERIC_ACCELERATED == PFD_GENERIC_ACCELERATED);
constexpr DWORD known_flags = PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL |
                              PFD_GENERIC_FORMAT | PFD_GENERIC_ACCELERATED;

DWORD last_error = 0;

bool fail(DWORD code) {
    last_error = code;
    return false;
}

// The system's error of the call that just failed.
bool fail_with_system_error() {
    return fail(GetLastError());
}

HDC hdc_of(plat_dc_t* dc) {
    return reinterpret_cast<HDC>(dc);
}

PIXELFORMATDESCRIPTOR descriptor_of(const plat_pixel_format_t* format) {
    PIXELFORMATDESCRIPTOR descriptor{};
    descriptor.nSize = sizeof descriptor;
    descriptor.nVersion = 1;
    descriptor.iLayerType = PFD_MAIN_PLANE;
    if (!format)
        return descriptor;
    descriptor.dwFlags = format->flags & known_flags;
    descriptor.iPixelType = format->pixel_type;
    descriptor.cColorBits = format->color_bits;
    descriptor.cRedBits = format->red_bits;
    descriptor.cGreenBits = format->green_bits;
    descriptor.cBlueBits = format->blue_bits;
    descriptor.cAlphaBits = format->alpha_bits;
    descriptor.cAccumBits = format->accum_bits;
    descriptor.cDepthBits = format->depth_bits;
    descriptor.cStencilBits = format->stencil_bits;
    return descriptor;
}

} // namespace

plat_dc_t* plat_dc_get(plat_window_t* window) {
    // Only windows of the Win32 host have one (a test may have installed a host of its own).
    HWND hwnd = plat_win32_window_handle(window);
    if (!hwnd) {
        fail(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HDC hdc = GetDC(hwnd);
    if (!hdc)
        fail_with_system_error();
    return reinterpret_cast<plat_dc_t*>(hdc);
}

void plat_dc_release(plat_dc_t* dc) {
    if (dc)
        ReleaseDC(WindowFromDC(hdc_of(dc)), hdc_of(dc));
}

uint32_t plat_gl_last_error() {
    return last_error;
}

int32_t plat_choose_pixel_format(plat_dc_t* dc, const plat_pixel_format_t* request) {
    if (!dc || !request)
        return fail(PLAT_GL_ERROR_NO_FORMAT);
    const PIXELFORMATDESCRIPTOR descriptor = descriptor_of(request);
    const int format = ChoosePixelFormat(hdc_of(dc), &descriptor);
    if (!format)
        fail(GetLastError() ? GetLastError() : PLAT_GL_ERROR_NO_FORMAT);
    return format;
}

bool plat_set_pixel_format(plat_dc_t* dc, int32_t format, const plat_pixel_format_t* request) {
    if (!dc)
        return fail(PLAT_GL_ERROR_NO_FORMAT);
    // A window keeps its first format; asking for that one again is no change.
    const int current = GetPixelFormat(hdc_of(dc));
    if (current)
        return current == format || fail(PLAT_GL_ERROR_FORMAT_SET);
    const PIXELFORMATDESCRIPTOR descriptor = descriptor_of(request);
    return SetPixelFormat(hdc_of(dc), format, &descriptor) || fail_with_system_error();
}

int32_t plat_describe_pixel_format(plat_dc_t* dc, int32_t format, uint32_t size,
                                   plat_pixel_format_t* out) {
    if (!dc)
        return fail(PLAT_GL_ERROR_NO_FORMAT);
    PIXELFORMATDESCRIPTOR descriptor{};
    const int count = DescribePixelFormat(hdc_of(dc), format, sizeof descriptor, &descriptor);
    if (!count)
        return fail(PLAT_GL_ERROR_NO_FORMAT);
    if (out && size >= sizeof(plat_pixel_format_t)) {
        *out = plat_pixel_format_t{};
        out->flags = descriptor.dwFlags & known_flags;
        out->pixel_type = descriptor.iPixelType;
        out->color_bits = descriptor.cColorBits;
        out->red_bits = descriptor.cRedBits;
        out->green_bits = descriptor.cGreenBits;
        out->blue_bits = descriptor.cBlueBits;
        out->alpha_bits = descriptor.cAlphaBits;
        out->accum_bits = descriptor.cAccumBits;
        out->depth_bits = descriptor.cDepthBits;
        out->stencil_bits = descriptor.cStencilBits;
    }
    return count;
}

bool plat_swap_buffers(plat_dc_t* dc) {
    return (dc && SwapBuffers(hdc_of(dc))) || fail_with_system_error();
}

// The system's ramp is the same 3 x 256 words.
bool plat_gamma_get(plat_dc_t* dc, uint16_t ramp[768]) {
    return (dc && GetDeviceGammaRamp(hdc_of(dc), ramp)) || fail_with_system_error();
}

bool plat_gamma_set(plat_dc_t* dc, const uint16_t ramp[768]) {
    return (dc && SetDeviceGammaRamp(hdc_of(dc), const_cast<uint16_t*>(ramp))) ||
           fail_with_system_error();
}

} // namespace kelvo
