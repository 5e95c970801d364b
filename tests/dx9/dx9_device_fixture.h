// The program's probed dx9 device (dx9_device_environment.h) initialised for each test, with a
// clean proxy, and a shown render window with the device's context on it.
#pragma once

#include "dx9/device/dx9_device.h"
#include "dx9/dx9_proxy.h"
#include "kernel/window/oswindow.h"
#include "render/front/gfx_front.h"
#include "render/front/r_context.h"
#include "support/dx9_device_environment.h"

#include <gtest/gtest.h>

namespace kelvo {

class dx9_device_fixture : public testing::Test {
  protected:
    void SetUp() override {
        dx9_proxy::reset();
        device = dx9_device_environment_t::device;
        ASSERT_TRUE(dx9_device_environment_t::probe_result);
        ASSERT_TRUE(device->init());
        device->mode_init(0, 0, false);
    }
    void TearDown() override {
        close_window();
        device->mode_init(0, 0, false);
        device->shutdown();
        dx9_proxy::reset();
    }

    // A shown render window of width x height and the device's context on it, made with format.
    // The context stays null when the device refuses.
    void open_window(uint32_t width, uint32_t height, const r_native_format_t& format = {0, 0},
                     bool fullscreen = false) {
        close_window();
        window = dx9_show_render_window(width, height, fullscreen);
        ASSERT_NE(window, nullptr);
        context = device->context_create(window, format);
    }
    void close_window() {
        if (context)
            device->context_destroy(context);
        if (window)
            oswindow_destroy(window);
        context = nullptr;
        window = nullptr;
    }

    dx9::device_t* device = nullptr;
    oswindow_t* window = nullptr;
    r_context_base_t* context = nullptr;
};

} // namespace kelvo
