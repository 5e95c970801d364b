// The render scene fixture (tests/render/render_scene_fixture.h) on the dx9 driver: the
// environment's probed device (support/dx9_device_environment.h, which the including file adds as
// its global environment) with a single-sample context on a shown window of the scene's size, and
// the render states' and the compiled shaders' loaders.
#pragma once

#include "kernel/module/app_modules.h"
#include "render/formats/state/r_state.h"
#include "render/render_scene_fixture.h"
#include "support/dx9_device_environment.h"

#include <gtest/gtest.h>

namespace kelvo {

class dx9_scene_fixture : public render_scene_fixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dx9_device_environment_t::probe_result);
        ASSERT_NO_FATAL_FAILURE(render_scene_fixture::SetUp());
    }
    // Render states here; the module's guard registers the compiled shader loaders and goes
    // with the resource fixture's scheduler.
    void register_loaders() override {
        mm_register_loader(&state_loader);
        ASSERT_TRUE(dx9_get_dl_ops()->load(0, nullptr));
    }
    void unregister_loaders() override { mm_unregister_loader(&state_loader); }
    void open_context(uint32_t window_width, uint32_t window_height) override {
        dx9::device_t* dx9_device = dx9_device_environment_t::device;
        ASSERT_TRUE(dx9_device->init());
        dx9_device->mode_init(0, 0, false);
        window = dx9_show_render_window(window_width, window_height);
        ASSERT_NE(window, nullptr);
        context = dx9_single_sample_context(dx9_device, window);
        ASSERT_NE(context, nullptr);
        device = dx9_device;
    }
    void close_context() override {
        dx9::device_t* dx9_device = dx9_device_environment_t::device;
        if (context)
            dx9_device->context_destroy(context);
        context = nullptr;
        if (window)
            oswindow_destroy(window);
        window = nullptr;
        dx9_device->shutdown();
    }

    resource_loader_t state_loader{".rs", &r_state_u::descriptor};
    oswindow_t* window = nullptr;
};

} // namespace kelvo
