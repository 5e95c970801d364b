// The OpenGL device: the GL driver's one `r_device_t`, kept only when its probe succeeds.
//
// The probe loads "opengl32.dll", fills the entry-point table, makes a GL context on a hidden
// 1 x 1 window, classifies the implementation from its pixel format (a "generic" software
// format is refused), runs the extension probe and drops the test context again. The device
// owns the entry-point table, the capabilities, its window contexts (gl_context.h) and the
// display-mode and gamma state. Failures are logged under "[gl]" and answered with false or
// null; nothing aborts.
#pragma once

#include "gl/module/gl_api.h"
#include "gl/module/gl_extensions.h"
#include "render/front/r_device.h"

#include <cstdint>

namespace kelvo {

struct gl_context_t;

// How the implementation was classified from its pixel format's two generic flags.
enum gl_driver_kind_t : uint32_t {
    GL_DRIVER_ICD,      // neither flag: an installable client driver
    GL_DRIVER_MCD,      // both flags
    GL_DRIVER_EMULATED, // generic accelerated only
    GL_DRIVER_SOFTWARE, // generic format only: refused
};

// Logs the classification (information for an ICD, a warning for MCD and emulated drivers,
// an error for the software renderer) and answers whether the device is usable.
bool gl_classify_driver(uint32_t pixel_format_flags, gl_driver_kind_t* kind_out = nullptr);

// The size a copy drawable's texture gets on a window: halved (integer halving, never below
// 1) in both directions while wider or taller than the window.
void gl_fit_copy_size(uint32_t window_width, uint32_t window_height, uint32_t& width,
                      uint32_t& height);

struct gl_device_t : r_device_t {
    gl_device_t();
    ~gl_device_t() override;

    bool probe() override;
    // A lock while the device is initialised.
    bool init() override;
    void shutdown() override;
    const char* get_name() override { return "Default"; }
    // Hold / release the GL module's guard.
    void lock() override;
    void unlock() override;
    uint32_t get_mode_count() override;
    bool get_mode(uint32_t index, r_display_mode_t& out) override;
    bool mode_init(uint32_t mode_index, uint32_t refresh_hz, bool fullscreen) override;
    void mode_shutdown() override;
    void present(r_context_base_t* context) override;
    void read_pixels(uint8_t* out, const rectangle_t<int>& rect) override;
    void buffer_create(gfx_buffer_t* buffer) override;
    void buffer_destroy(gfx_buffer_t* buffer) override;
    void begin_scene() override {}
    void end_scene() override {}
    void set_gamma(float gamma) override;
    bool pixelformat_choose(const r_pixel_format_t& request, r_native_format_t& out) override;
    r_context_base_t* context_create(oswindow_t* window, const r_native_format_t& format) override;
    void context_destroy(r_context_base_t* context) override;
    r_drawable_t* drawable_create(c_item_t* texture) override;
    void drawable_destroy(r_drawable_t* drawable) override;

    bool has(gl_cap_t cap) const { return cap_in_use[cap] != 0; }
    void grant(gl_cap_t cap) { cap_available[cap] = cap_in_use[cap] = 1; }

    uint8_t fullscreen = 0;
    gl_context_t* contexts_first = nullptr; // in the order they were opened
    gl_context_t* contexts_last = nullptr;
    uint8_t cap_available[GLCAP_COUNT] = {};
    uint8_t cap_in_use[GLCAP_COUNT] = {};
    gl_api_t api;
    // The ramp to write back at mode_shutdown: restore set by mode_init (when the ramp was
    // saved) and by set_gamma; saved only when mode_init could read the ramp.
    uint8_t gamma_restore = 0;
    uint8_t gamma_saved = 0;
    uint16_t saved_ramp[768] = {};
    uint8_t probed = 0; // present swaps with the system's swap once set

    gl_version_t version;
    int32_t max_texture_size = 0;
    int32_t max_cube_map_size = 0;
    int32_t sampler_count = 1;
    int32_t texcoord_count = 1;
    int32_t vertex_attrib_count = 0;
    uint8_t alpha_test_quirk = 0;
    // What texture objects asking for the device's default get: filters (0 nearest, 1 linear)
    // and colour depth (0: from the main context's colour bits).
    uint8_t default_min_filter = 1;
    uint8_t default_mag_filter = 1;
    uint8_t default_mip_filter = 1;
    uint8_t default_color_depth = 0;
};

} // namespace kelvo
