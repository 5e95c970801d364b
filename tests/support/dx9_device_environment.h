// For the programs that drive the Direct3D 9 driver (Windows only): the graphics front, the main
// window and one probed dx9 device, opened once for the program, with the recording proxy of
// Direct3D (tests/dx9/dx9_proxy.h) installed before the probe, so that every API object and
// device the driver makes goes through it. Tests call dx9_proxy::reset() for a clean script and
// log.
#pragma once

#include "dx9/device/dx9_device.h"
#include "dx9/dx9_proxy.h"
#include "kernel/startup/render_steps.h"
#include "kernel/window/oswindow.h"
#include "platform/plat_library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kelvo {

struct dx9_device_environment_t : testing::Environment {
    void SetUp() override {
        gfx_init();
        // A display server that has just started may refuse the first connections for a moment.
        bool opened = false;
        for (int attempt = 0; attempt < 40 && !opened; ++attempt) {
            opened = oswindow_create_main("Main", "", 0);
            if (!opened)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        ASSERT_TRUE(opened);
        dx9_proxy::install();
        dx9_proxy::reset();
        device = new dx9::device_t;
        probe_result = device->probe();
        dx9_proxy::reset();
        plat_library_pin_loaded();
    }
    void TearDown() override {
        delete device;
        device = nullptr;
        oswindow_shutdown();
        gfx_done();
        dx9_proxy::uninstall();
        dx9_proxy::reset();
    }

    static inline dx9::device_t* device = nullptr;
    static inline bool probe_result = false;
};

} // namespace kelvo
