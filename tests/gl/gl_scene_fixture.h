// The render scene fixture (tests/render/render_scene_fixture.h) on the GL driver: the
// environment's probed device (support/gl_device_environment.h, which the including file adds as
// its global environment) with a window context of the scene's size, and the render states' and
// the GL programs' loaders.
#pragma once

#include "gl/gl_program_loaders.h"
#include "render/render_scene_fixture.h"
#include "support/gl_device_environment.h"

#include <gtest/gtest.h>

namespace kelvo {

class gl_scene_fixture : public render_scene_fixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_device_environment_t::probe_result);
        ASSERT_NO_FATAL_FAILURE(render_scene_fixture::SetUp());
    }
    void register_loaders() override { loaders.register_all(); }
    void unregister_loaders() override { loaders.unregister_all(); }
    void open_context(uint32_t window_width, uint32_t window_height) override {
        gl_device = gl_device_environment_t::device;
        device = gl_device;
        gl_open_window_context(gl_device, window_width, window_height, window, gl_context);
        context = gl_context;
    }
    void close_context() override {
        if (gl_device)
            gl_close_window_context(gl_device, window, gl_context);
    }

    gl_program_loaders_t loaders;
    gl_device_t* gl_device = nullptr;
    oswindow_t* window = nullptr;
    gl_context_t* gl_context = nullptr;
};

} // namespace kelvo
