// The window context: the GL context of an OS window.
#include "gl/context/gl_context.h"

#include "gl/module/gl_device.h"
#include "kernel/cvar/cvar.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "render/front/gfx_front.h"

namespace kelvo {

gl_framebuffer_context_t::~gl_framebuffer_context_t() = default;

// Setup runs in a fixed order: device context, pixel format, GL context, then make_current,
// because the GL context is created from a device context whose format is already set. When the
// format or the GL context fails, the device context is released and dc is nulled, so
// close_context does not release it again.
bool gl_framebuffer_context_t::init(oswindow_t* os_window, int32_t format) {
    gl_device_t* owner = gl_device();
    const gl_api_t& api = owner->api;
    // Every host window has a drawing surface of its own: no class flag to check.
    window = os_window;
    dc = api.sys.dc_get(oswindow_get_handle(window));
    plat_pixel_format_t described;
    if (!dc || !api.sys.describe_pixel_format(dc, format, sizeof described, &described) ||
        !api.sys.set_pixel_format(dc, format, &described)) {
        msg_error("[gl] SetPixelFormat: FAIL (0x%x)", api.sys.last_error());
        if (dc)
            api.sys.dc_release(dc);
        dc = nullptr;
        return false;
    }
    msg_info("[gl] SetPixelFormat: OK (%u, color %u bits, depth %u bits).", unsigned(format),
             unsigned(described.color_bits), unsigned(described.depth_bits));
    color_bits = described.color_bits;
    const int32_t samples = gl_format_samples(owner, dc, format);
    // Sets one bit whose position is the sample count: 4 samples give 1 << 4 = 16, and a format
    // without multisampling gives 1.
    sample_mask = samples > 0 ? uint64_t(1) << samples : 1;
    glrc = api.wglCreateContext ? api.wglCreateContext(dc) : nullptr;
    if (!glrc) {
        msg_error("[gl] wglCreateContext: FAIL (0x%x)", api.sys.last_error());
        api.sys.dc_release(dc);
        dc = nullptr;
        return false;
    }
    msg_info("[gl] wglCreateContext: OK");
    make_current();
    gfx_set_device(owner);
    uint32_t width = 0;
    uint32_t height = 0;
    oswindow_get_client_size(window, &width, &height);
    set_clip_size(width, height);
    const cvar_t* vsync = cvar_find("r_vsync");
    // A missing variable counts as on, and any nonzero interval is passed on as 1.
    const int32_t interval = vsync ? vsync->get_int() : 1;
    if (owner->has(GLCAP_WGL_SWAP_CONTROL) && api.wglSwapIntervalEXT)
        api.wglSwapIntervalEXT(interval ? 1 : 0);
    return true;
}

bool gl_framebuffer_context_t::make_current() {
    // The cached pointer saves a redundant switch, so it must match what is really bound.
    if (device->current_context == this)
        return true;
    if (!glrc) {
        msg_error("[gl] make_current called on uninitialized fbuffer structure");
        return false;
    }
    if (!gl.wglMakeCurrent || !gl.wglMakeCurrent(dc, glrc))
        return false;
    // Recorded only after the switch succeeds, so a failed one is tried again on the next call.
    device->current_context = this;
    return true;
}

void gl_framebuffer_context_t::close_context() {
    // Hardware copies belong to this GL context: they are made again on next use.
    if (mm_get_manager())
        mm_hw_reload(nullptr);
    if (gfx_get_device() == device)
        gfx_set_device(nullptr);
    if (glrc) {
        // The context is unbound from this thread before it is deleted.
        if (gl.wglMakeCurrent)
            gl.wglMakeCurrent(nullptr, nullptr);
        if (gl.wglDeleteContext)
            gl.wglDeleteContext(glrc);
        glrc = nullptr;
    }
    // Without this, make_current would return early for a context whose handle is gone.
    if (device->current_context == this)
        device->current_context = nullptr;
    // Released last, since the GL context was created on this device context.
    if (dc) {
        gl_device()->api.sys.dc_release(dc);
        dc = nullptr;
    }
    gl_context_t::close_context();
}

void gl_framebuffer_context_t::get_output_size(uint32_t& width, uint32_t& height) {
    oswindow_get_client_size(window, &width, &height);
}

} // namespace kelvo
