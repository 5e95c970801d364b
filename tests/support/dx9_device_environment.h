// For the programs that drive the Direct3D 9 driver (Windows only): the graphics front, the main
// window and one probed dx9 device, opened once for the program, with the recording proxy of
// Direct3D (tests/dx9/dx9_proxy.h) installed before the probe, so that every API object and
// device the driver makes goes through it. Tests call dx9_proxy::reset() for a clean script and
// log.
#pragma once

#include "dx9/context/dx9_context.h"
#include "dx9/device/dx9_device.h"
#include "dx9/dx9_proxy.h"
#include "kernel/startup/render_steps.h"
#include "kernel/window/oswindow.h"
#include "platform/plat_library.h"
#include "support/main_window.h"

#include <gtest/gtest.h>

namespace kelvo {

struct dx9_device_environment_t : testing::Environment {
    void SetUp() override {
        gfx_init();
        ASSERT_TRUE(open_main_window_retrying());
        open_device();
        plat_library_pin_loaded();
    }
    void TearDown() override {
        close_device();
        oswindow_shutdown();
        gfx_done();
        uninstall_proxy();
    }

    // The proxy and the device alone, for a program that opens the graphics front and the main
    // window itself; the proxy goes after the front.
    static void open_device() {
        dx9_proxy::install();
        dx9_proxy::reset();
        device = new dx9::device_t;
        probe_result = device->probe();
        dx9_proxy::reset();
    }
    static void close_device() {
        delete device;
        device = nullptr;
    }
    static void uninstall_proxy() {
        dx9_proxy::uninstall();
        dx9_proxy::reset();
    }

    static inline dx9::device_t* device = nullptr;
    static inline bool probe_result = false;
};

// A shown render window of width x height, its messages pumped; null when none was made.
inline oswindow_t* dx9_show_render_window(uint32_t width, uint32_t height,
                                          bool fullscreen = false) {
    oswindow_t* window = oswindow_create(OSWINDOW_RENDER_FRONT, "dx9", width, height, fullscreen);
    if (!window)
        return nullptr;
    oswindow_show(window);
    oswindow_pump_messages();
    return window;
}

// The device's context on window with a single sample; null when the device refuses.
inline dx9::context_t* dx9_single_sample_context(dx9::device_t* device, oswindow_t* window) {
    r_pixel_format_t request;
    request.given_flags = R_PF_SAMPLE_MASK;
    request.sample_mask = 1;
    r_native_format_t format;
    if (!device->pixelformat_choose(request, format))
        return nullptr;
    return static_cast<dx9::context_t*>(device->context_create(window, format));
}

} // namespace kelvo
