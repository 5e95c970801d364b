// Render tests that draw with the program's GL device (gl_device_environment_t) into a square
// window of their own: the effect fixture with the GL program loaders, the parameter packet
// classes and the generic effects, a window context on one render path, and the pixels read
// back. The steps are separate so that each test sets up its own units in between.
#pragma once

#include "gl/gl_pixels.h"
#include "gl/gl_program_loaders.h"
#include "kernel/sys_messages.h"
#include "render/draw/r_generic_effects.h"
#include "render/front/r_viewport.h"
#include "render/r_effect_fixture.h"
#include "support/gl_device_environment.h"
#include "units/reg_phase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace kelvo {

class gl_window_fixture : public effect_fixture {
  protected:
    // The device, the effect fixture and the GL program loaders.
    void open_render() {
        ASSERT_TRUE(gl_device_environment_t::probe_result);
        device = gl_device_environment_t::device;
        ASSERT_NO_FATAL_FAILURE(effect_fixture::SetUp());
        loaders.register_all();
    }

    // The parameter packet classes and the generic effects.
    static void register_generic_effects() {
        reg_phase_t reg(0);
        r_packet_classes_apply(reg);
        r_generic_effects_register();
    }

    // A size x size window with a context on path, the effect manager active on it.
    void open_window(uint32_t size, gfx_path_t path) {
        window_size = size;
        ASSERT_NO_FATAL_FAILURE(gl_open_window_context(device, size, size, window, context));
        ASSERT_TRUE(device->has_path(path));
        context->set_path(path);
        r_effect_man_activate(context, path);
    }

    // Copies the folders of the demo data staged at base into the resource folder.
    void copy_data_folders(const char* base, std::initializer_list<const char*> folders) {
        for (const char* folder : folders)
            std::filesystem::copy(std::filesystem::path(base) / folder,
                                  host_path(std::string("/") + folder),
                                  std::filesystem::copy_options::recursive);
    }

    // The window's square viewport with the field of view, from 0.5 m to 1000 m.
    viewport_t window_viewport(float fov_deg) const {
        viewport_t viewport;
        viewport.left = 0;
        viewport.right = float(window_size);
        viewport.bottom = 0;
        viewport.top = float(window_size);
        viewport.z_near = 0.5f;
        viewport.z_far = 1000.0f;
        viewport.fov_deg = fov_deg;
        return viewport;
    }

    // Clears colour (to opaque black), depth and stencil.
    void clear_black() {
        context->clear_color(vec4_t{0.0f, 0.0f, 0.0f, 1.0f});
        context->clear(true, true, true);
    }

    // Takes the effect manager off the context and resets the context's state, where there is one.
    void deactivate_window() {
        if (!context)
            return;
        r_effect_man_deactivate();
        context->reset_state();
    }

    void close_window() { gl_close_window_context(device, window, context); }

    // The loaders and the effect fixture.
    void close_render() {
        loaders.unregister_all();
        effect_fixture::TearDown();
    }

    // Pixel (x, y) from the bottom-left corner of the window.
    rgb_t pixel(uint32_t x, uint32_t y) { return read_window_pixel(device, window_size, x, y); }

    static bool near(const rgb_t& got, const rgb_t& want) { return rgb_near(got, want); }

    gl_program_loaders_t loaders;
    gl_device_t* device = nullptr;
    oswindow_t* window = nullptr;
    gl_context_t* context = nullptr;
    uint32_t window_size = 0;
    captured_messages_t messages;
};

} // namespace kelvo
