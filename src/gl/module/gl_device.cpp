/*
 * Implements the OpenGL render device on Windows: driver detection, display mode and gamma
 * changes, buffer swaps, pixel format choice, and creation of contexts, buffers and drawables.
 * probe comes first, because it fills the api table that the other methods call through and runs
 * the extension query while a trial context is current. context_create then sets main_context,
 * without which drawable_create returns null. mode_init, set_gamma and mode_shutdown share the
 * fullscreen flag and the saved gamma ramp, so that leaving fullscreen can put the desktop's ramp
 * back.
 */
#include "gl/module/gl_device.h"

#include "gl/context/gl_context.h"
#include "gl/module/gl_module.h"
#include "gl/resources/gl_buffer.h"
#include "gl/resources/gl_drawable.h"
#include "kernel/cvar/cvar.h"
#include "kernel/image/image.h"
#include "kernel/msg.h"
#include "kernel/process/process.h"
#include "kernel/util/numeric.h"
#include "kernel/window/oswindow.h"
#include "platform/plat_library.h"
#include "render/formats/texobj/r_texobj.h"

#include <cstring>

namespace kelvo {
// Two flag bits give four driver kinds: neither is ICD, both is MCD, accelerated alone is
// emulated, generic alone is software. Only the software kind returns false, which makes probe
// fail; the slower kinds just log a warning. kind_out may be null when the caller needs only the
// verdict.
bool gl_classify_driver(uint32_t flags, gl_driver_kind_t* kind_out) {
    const bool generic = (flags & PLAT_PFD_GENERIC_FORMAT) != 0;
    const bool accelerated = (flags & PLAT_PFD_GENERIC_ACCELERATED) != 0;
    gl_driver_kind_t kind = GL_DRIVER_ICD;
    if (!generic && !accelerated) {
        msg_info("[gl] ICD OpenGL driver detected.");
    } else if (generic && accelerated) {
        kind = GL_DRIVER_MCD;
        msg_warning("[gl] MCD OpenGL driver detected, expect slower operation and rendering "
                    "errors.");
    } else if (accelerated) {
        kind = GL_DRIVER_EMULATED;
        msg_warning("[gl] Emulated OpenGL driver detected, expect slower operation and "
                    "rendering errors.");
    } else {
        kind = GL_DRIVER_SOFTWARE;
        msg_error("[gl] Software OpenGL driver detected, refusing to run the game in OpenGL.");
    }
    if (kind_out)
        *kind_out = kind;
    return kind != GL_DRIVER_SOFTWARE;
}

// Halves both sides together until the size fits, which keeps the proportions until one side
// reaches 1. For a 1280x720 window, 1024x1024 becomes 512x512, since the height alone was too
// large. A side never drops below 1, and the loop ends at 1x1 even if the window reports a size of
// zero.
void gl_fit_copy_size(uint32_t window_width, uint32_t window_height, uint32_t& width,
                      uint32_t& height) {
    while ((width > window_width || height > window_height) && (width > 1 || height > 1)) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
}

gl_device_t::gl_device_t() {
    name = "gl";
}

gl_device_t::~gl_device_t() = default;

bool gl_device_t::probe() {
    // An installed filler supplies the whole api table, and opengl32.dll is then not opened here.
    if (gl_api_filler_t filler = gl_api_filler()) {
        filler(api);
    } else {
        plat_library_t* library = plat_library_open("opengl32.dll");
        if (!library)
            return false;
        gl_module_set_library(library);
        gl_load_entry_points(api, library);
    }

    // Windows lets a window's pixel format be set only once, so the trial uses its own 1x1 window
    // and leaves the main window's format open.
    oswindow_t* window = oswindow_create(OSWINDOW_PROBE, "gltest", 1, 1, false);
    plat_dc_t* dc = window ? api.sys.dc_get(oswindow_get_handle(window)) : nullptr;
    bool usable = false;
    plat_glrc_t* context = nullptr;
    bool current = false;
    if (dc) {
        plat_pixel_format_t request;
        request.size = 40;
        request.flags = PLAT_PFD_DRAW_TO_WINDOW | PLAT_PFD_SUPPORT_OPENGL | PLAT_PFD_DOUBLEBUFFER;
        request.color_bits = 16;
        request.depth_bits = 16;
        const int32_t format = api.sys.choose_pixel_format(dc, &request);
        if (!format) {
            msg_error("[gl] ChoosePixelFormat during driver init failed (0x%x)",
                      api.sys.last_error());
        } else if (!api.sys.set_pixel_format(dc, format, &request)) {
            msg_error("[gl] SetPixelFormat during driver init failed (0x%x)", api.sys.last_error());
        } else if (!api.wglCreateContext || !(context = api.wglCreateContext(dc))) {
            msg_error("[gl] wglCreateContext during driver init failed (0x%x)",
                      api.sys.last_error());
        } else if (api.wglMakeCurrent && api.wglMakeCurrent(dc, context)) {
            // Recorded separately from context, because a context can exist without having become
            // current, and the cleanup below undoes only the steps that succeeded.
            current = true;
            plat_pixel_format_t described;
            // The requested flags say nothing about who implements the format, so the chosen
            // format is read back and its flags are classified.
            if (!api.sys.describe_pixel_format(dc, format, sizeof described, &described)) {
                msg_error("[gl] DescribePixelFormat during driver init failed (0x%x)",
                          api.sys.last_error());
            } else if (gl_classify_driver(described.flags)) {
                // Has to run before the cleanup below, as WGL extension lookups need a current
                // context.
                gl_probe_extensions(this, dc);
                usable = true;
            }
        }
    }
    // Cleanup runs in reverse order on success and failure alike: the context is detached before
    // it is deleted, and the DC is released before its window goes away.
    if (current)
        api.wglMakeCurrent(nullptr, nullptr);
    if (context)
        api.wglDeleteContext(context);
    if (dc)
        api.sys.dc_release(dc);
    if (window)
        oswindow_destroy(window);
    // Set only after a full success; present uses it to pick the swap call.
    if (usable)
        probed = 1;
    return usable;
}

// Takes a hold on the module's guard process that shutdown gives back, so the two calls must be
// paired.
bool gl_device_t::init() {
    lock();
    return true;
}

void gl_device_t::shutdown() {
    state = HW_DEVICE_SHUT_DOWN;
    unlock();
}

// Without a guard process both lock and unlock do nothing.
void gl_device_t::lock() {
    if (vprocess_t* guard = gl_module_guard())
        guard->add_hold();
}

void gl_device_t::unlock() {
    if (vprocess_t* guard = gl_module_guard())
        guard->drop_hold();
}

// Asks for modes 0, 1, 2 and so on until one is refused, so valid indices run from 0 to the count
// minus one. If index 0 is refused the count is 0.
uint32_t gl_device_t::get_mode_count() {
    plat_display_mode_t mode;
    uint32_t count = 0;
    while (api.sys.display_mode_get(count, mode))
        ++count;
    return count;
}

// On failure out is left untouched, so check the result before reading it.
bool gl_device_t::get_mode(uint32_t index, r_display_mode_t& out) {
    plat_display_mode_t mode;
    if (!api.sys.display_mode_get(index, mode))
        return false;
    out = {mode.width, mode.height, mode.bits_per_pixel, mode.refresh_hz};
    return true;
}

bool gl_device_t::mode_init(uint32_t mode_index, uint32_t refresh_hz, bool full_screen) {
    if (!full_screen) {
        // With the flag cleared, mode_shutdown and set_gamma return at once, so an earlier
        // fullscreen mode must be undone through mode_shutdown before coming here.
        fullscreen = 0;
        return true;
    }
    r_display_mode_t mode;
    if (!get_mode(mode_index, mode)) {
        msg_error("[gl] Unable to query mode params (%u)", mode_index);
        return false;
    }
    // A refresh_hz of 0 means the rate listed with the mode: 0 with a 60 Hz mode asks for 60,
    // while 75 asks for 75.
    const plat_display_mode_t wanted = {mode.width, mode.height, mode.bits_per_pixel,
                                        refresh_hz ? refresh_hz : mode.refresh_hz};
    if (!api.sys.display_change(&wanted)) {
        msg_error("[gl] CDS init: FAIL");
        return false;
    }
    msg_info("[gl] CDS init: OK");
    plat_dc_t* dc = api.sys.dc_get(oswindow_get_handle(oswindow_find_by_type(OSWINDOW_MAIN)));
    if (!dc) {
        // Not fatal: the display has already changed, so fullscreen is still set below and
        // mode_shutdown can change it back.
        msg_error("[gl] Failed to get DC in mode_init (0x%x)", api.sys.last_error());
    } else {
        gamma_saved = api.sys.gamma_get(dc, saved_ramp) ? 1 : 0;
        // A successful save is enough to have mode_shutdown write the ramp back, even if set_gamma
        // is never called.
        gamma_restore = gamma_saved;
        api.sys.dc_release(dc);
    }
    fullscreen = 1;
    return true;
}

void gl_device_t::mode_shutdown() {
    if (!fullscreen)
        return;
    if (!api.sys.display_change(nullptr)) {
        msg_error("[gl] CDS shutdown: FAIL");
        // Returns with the gamma flags unchanged, so a later call can still restore the ramp.
        return;
    }
    msg_info("[gl] CDS shutdown: OK");
    // Only a ramp that mode_init actually saved is written back: after a failed save a gamma
    // change would otherwise be "restored" to an empty ramp.
    if (gamma_restore && gamma_saved) {
        plat_dc_t* dc = api.sys.dc_get(oswindow_get_handle(oswindow_find_by_type(OSWINDOW_MAIN)));
        if (!dc) {
            msg_error("[gl] Failed to get DC in mode_shutdown (0x%x)", api.sys.last_error());
            return;
        }
        api.sys.gamma_set(dc, saved_ramp);
        api.sys.dc_release(dc);
        // Prevents a second write of the saved ramp until set_gamma or mode_init raises the flag
        // again.
        gamma_restore = 0;
    }
}

// Ignored in windowed mode, because a gamma ramp affects the whole display and not just the game's
// window.
void gl_device_t::set_gamma(float gamma) {
    if (!fullscreen)
        return;
    uint16_t ramp[768];
    if (!gfx_gamma_ramp(gamma, ramp))
        return;
    // The ramp holds 256 entries each for red, green and blue, 768 in total. The first 256 are
    // copied to offsets 256 and 512, so all three channels follow the same curve.
    memcpy(ramp + 256, ramp, 256 * sizeof ramp[0]);
    memcpy(ramp + 512, ramp, 256 * sizeof ramp[0]);
    plat_dc_t* dc = api.sys.dc_get(oswindow_get_handle(oswindow_find_by_type(OSWINDOW_MAIN)));
    if (!dc) {
        msg_error("[gl] Failed to get DC in set_gamma (0x%x)", api.sys.last_error());
        return;
    }
    api.sys.gamma_set(dc, ramp);
    api.sys.dc_release(dc);
    // Tells mode_shutdown that the display's ramp now differs from the saved one.
    gamma_restore = 1;
}

void gl_device_t::present(r_context_base_t* context) {
    auto* window_context = static_cast<gl_framebuffer_context_t*>(context);
    if (!window_context || !window_context->dc)
        return;
    // The back buffer's pixels are undefined after the swap.
    window_context->forget_cleared();
    if (probed)
        api.sys.swap_buffers(window_context->dc);
    else if (api.wglSwapBuffers)
        api.wglSwapBuffers(window_context->dc);
}

void gl_device_t::read_pixels(uint8_t* out, const rectangle_t<int>& rect) {
    const int width = rect.right - rect.left;
    // The rectangle uses OpenGL's bottom-up coordinates, so top must be greater than bottom; an
    // empty or inverted rectangle is ignored.
    const int height = rect.top - rect.bottom;
    if (!out || width <= 0 || height <= 0)
        return;
    // Rows are packed: three bytes per pixel with no padding.
    api.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The caller's buffer must hold width * height * 3 bytes, for example 921600 for 640x480. With
    // OpenGL's default alignment of 4, a row of 5 pixels would take 16 bytes instead of 15 and
    // overrun that size.
    api.glReadPixels(rect.left, rect.bottom, width, height, GL_RGB, GL_UNSIGNED_BYTE, out);
    // glReadPixels delivers the bottom row first; the flip puts the top row first.
    img_flip_vertical(1, uint32_t(width), uint32_t(height), out);
}

void gl_device_t::buffer_create(gfx_buffer_t* buffer) {
    // The pointer is not kept here. buffer_destroy finds the object through buffer->storage, so
    // the constructor has to register it there.
    if (buffer)
        new gl_buffer_t(buffer, this);
}

void gl_device_t::buffer_destroy(gfx_buffer_t* buffer) {
    if (buffer)
        delete static_cast<gl_buffer_t*>(buffer->storage);
}

// Finds a native format number for the main window through wglChoosePixelFormatARB, or through
// ChoosePixelFormat when the extension can't be used. out is reset first, so a failed call leaves
// a default value and returns false.
bool gl_device_t::pixelformat_choose(const r_pixel_format_t& request, r_native_format_t& out) {
    out = r_native_format_t{};
    plat_dc_t* dc = api.sys.dc_get(oswindow_get_handle(oswindow_find_by_type(OSWINDOW_MAIN)));
    if (!dc) {
        msg_error("[gl] Failed to get DC in pixelformat_choose (%#x)", api.sys.last_error());
        return false;
    }
    bool found = false;
    const cvar_t* ignore = cvar_find("gl_ignore_wgl_arb_pixelformat");
    if ((ignore && ignore->get_int() != 0) || !has(GLCAP_WGL_PIXEL_FORMAT) ||
        !api.wglChoosePixelFormatARB) {
        plat_pixel_format_t legacy;
        legacy.size = 40;
        // This path passes the request's values without looking at the given masks, so fields the
        // caller left unset are sent as they stand.
        legacy.flags = PLAT_PFD_SUPPORT_OPENGL |
                       (request.double_buffer ? PLAT_PFD_DOUBLEBUFFER : 0) |
                       (request.draw_to_window ? PLAT_PFD_DRAW_TO_WINDOW : 0);
        legacy.color_bits = uint8_t(request.color_bits);
        legacy.depth_bits = uint8_t(request.depth_bits);
        legacy.stencil_bits = uint8_t(request.stencil_bits);
        legacy.accum_bits = uint8_t(request.accum_bits);
        // ChoosePixelFormat returns the closest match, so the format may differ from the request;
        // only 0 means failure.
        const int32_t format = api.sys.choose_pixel_format(dc, &legacy);
        if (!format) {
            msg_error("[gl] Failed ChoosePixelFormat (0x%x)", api.sys.last_error());
        } else {
            out.value = uint32_t(format);
            found = true;
        }
    } else {
        // add does no bounds check. With every option given, the code below writes 19 pairs
        // including the terminator, or 38 of the 48 entries; keep this in mind when adding
        // attributes.
        int32_t list[48];
        uint32_t n = 0;
        auto add = [&](int32_t attribute, int32_t value) {
            list[n++] = attribute;
            list[n++] = value;
        };
        const struct {
            uint8_t bit;
            int32_t attribute;
            uint32_t value;
        } counts[] = {
            {R_PF_COLOR_BITS, WGL_COLOR_BITS_ARB, request.color_bits},
            {R_PF_DEPTH_BITS, WGL_DEPTH_BITS_ARB, request.depth_bits},
            {R_PF_STENCIL_BITS, WGL_STENCIL_BITS_ARB, request.stencil_bits},
            {R_PF_ACCUM_BITS, WGL_ACCUM_BITS_ARB, request.accum_bits},
            {R_PF_RED_BITS, WGL_RED_BITS_ARB, request.red_bits},
            {R_PF_GREEN_BITS, WGL_GREEN_BITS_ARB, request.green_bits},
            {R_PF_BLUE_BITS, WGL_BLUE_BITS_ARB, request.blue_bits},
            {R_PF_ALPHA_BITS, WGL_ALPHA_BITS_ARB, request.alpha_bits},
        };
        // Attributes the caller did not give are left out, which leaves them unconstrained in the
        // search.
        for (const auto& count : counts)
            if (request.given & count.bit)
                add(count.attribute, int32_t(count.value));
        if (request.given_flags & R_PF_DRAW_TO_WINDOW)
            add(WGL_DRAW_TO_WINDOW_ARB, request.draw_to_window ? 1 : 0);
        // Always demanded, so software formats can't match.
        add(WGL_ACCELERATION_ARB, WGL_FULL_ACCELERATION_ARB);
        if (request.given_flags & R_PF_PIXEL_TYPE) {
            if (request.pixel_type == 0)
                add(WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB);
            else if (request.pixel_type == 1)
                add(WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_FLOAT_ATI);
            else
                msg_error("[gl] Unknown pbuffer pixeltype param");
        }
        if (request.given_flags & R_PF_DOUBLE_BUFFER)
            add(WGL_DOUBLE_BUFFER_ARB, request.double_buffer ? 1 : 0);
        add(WGL_SUPPORT_OPENGL_ARB, 1);
        if (request.given_flags & R_PF_SAMPLE_MASK) {
            // A mask of exactly 1 asks for no multisampling. Otherwise the bit's index is the
            // sample count: 0x10 is bit 4, hence 4 samples, and bit 4 of multisample_mask must be
            // set too. An unsupported count is logged and the search goes on without sample
            // attributes.
            const uint64_t mask = request.sample_mask;
            if (mask == 1) {
                if (has(GLCAP_MULTISAMPLE))
                    add(WGL_SAMPLE_BUFFERS_ARB, 0);
            } else {
                const int samples = bit_index_u64(uint32_t(mask), uint32_t(mask >> 32));
                if (samples >= 0 && has(GLCAP_MULTISAMPLE) && (multisample_mask >> samples) & 1) {
                    add(WGL_SAMPLE_BUFFERS_ARB, 1);
                    add(WGL_SAMPLES_ARB, samples);
                } else {
                    msg_error("[gl] Unsupported multisampling configuration requested - %u "
                              "samples (0x%llx).",
                              unsigned(samples), static_cast<unsigned long long>(mask));
                }
            }
        }
        if (request.given_flags & R_PF_DRAW_TO_PBUFFER)
            add(WGL_DRAW_TO_PBUFFER_ARB, request.draw_to_pbuffer ? 1 : 0);
        if (request.given_flags & R_PF_BIND_TO_TEXTURE_RGB)
            add(WGL_BIND_TO_TEXTURE_RGB_ARB, request.bind_to_texture_rgb ? 1 : 0);
        if (request.given_flags & R_PF_BIND_TO_TEXTURE_RGBA)
            add(WGL_BIND_TO_TEXTURE_RGBA_ARB, request.bind_to_texture_rgba ? 1 : 0);
        // The zero attribute ends the list; without it the driver would read past the entries
        // written.
        add(0, 0);
        const float no_floats[] = {0.0f, 0.0f};
        int32_t format = 0;
        uint32_t returned = 0;
        // At most one format is requested. The call can succeed and still match nothing, so
        // returned is checked separately.
        if (!api.wglChoosePixelFormatARB(dc, list, no_floats, 1, &format, &returned)) {
            msg_info("[gl] Failed wglChoosePixelFormatARB (0x%x)", api.sys.last_error());
        } else if (returned == 0) {
            msg_info("[gl] wglChoosePixelFormatARB returned zero pixelformats");
        } else {
            out.value = uint32_t(format);
            found = true;
        }
    }
    api.sys.dc_release(dc);
    return found;
}

// Only a context that initialised is stored in main_context; on failure the new object is deleted
// and the device keeps its previous state. The caller hands the result back through
// context_destroy.
r_context_base_t* gl_device_t::context_create(oswindow_t* window, const r_native_format_t& format) {
    auto* context = new gl_framebuffer_context_t(this);
    if (!context->init(window, int32_t(format.value))) {
        msg_info("[gl] OpenGL framebuffer context init failed");
        delete context;
        return nullptr;
    }
    main_context = context;
    context->open_context();
    msg_info("[gl] OpenGL framebuffer context init OK");
    return context;
}

void gl_device_t::context_destroy(r_context_base_t* context) {
    if (!context) {
        msg_error("[gl] Calling destroy on NULL fbuffer context!");
        return;
    }
    context->close_context();
    msg_info("[gl] Context shutdown");
    // Both pointers are cleared before the delete so that the device doesn't keep the address of a
    // freed context.
    main_context = nullptr;
    current_context = nullptr;
    delete context;
}

r_drawable_t* gl_device_t::drawable_create(c_item_t* texture) {
    if (!texture || !main_context)
        return nullptr;
    auto* context = static_cast<gl_context_t*>(main_context);
    // A framebuffer object renders straight into the texture, so the window size sets no limit and
    // the texture keeps its size.
    if (has(GLCAP_FRAMEBUFFER_OBJECT))
        return new gl_fbo_t(texture, context);
    // The copy comes from the window's back buffer: the texture must fit the window.
    uint32_t window_width = 0, window_height = 0;
    context->get_output_size(window_width, window_height);
    {
        // The inner block ends the texture access before the drawable is constructed with the same
        // texture.
        c_item_guard_t access(texture);
        if (auto* tobj = static_cast<tobj_t*>(access.data)) {
            uint32_t depth = 0;
            // Writes the current size into the texture object's own fields, which the next call
            // then shrinks in place. The returned depth is dropped, since the copy target is a
            // flat image of depth 1.
            tobj->get_size(tobj->width, tobj->height, depth);
            gl_fit_copy_size(window_width, window_height, tobj->width, tobj->height);
            tobj->depth = 1;
        }
    }
    return new gl_copy_drawable_t(texture, context);
}

// Accepts either kind of drawable that drawable_create returns; the pointer is invalid afterwards.
void gl_device_t::drawable_destroy(r_drawable_t* drawable) {
    if (!drawable) {
        msg_error("[gl] Calling destroy on NULL drawable!");
        return;
    }
    delete drawable;
}

} // namespace kelvo
