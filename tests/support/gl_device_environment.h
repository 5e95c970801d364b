// For the programs that draw with the GL driver on the real implementation: the graphics front,
// the main window and one probed GL device, opened once for the program.
#pragma once

#include "gl/gl_device.h"
#include "kernel/startup/render_steps.h"
#include "kernel/window/oswindow.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <chrono>
#include <thread>

namespace kelvo {

// Keeps every library loaded so far in memory for the life of the process. Mesa unloads its
// driver when the display closes; the memory the driver keeps until then would be reported as
// lost by the leak check, under no library name. Pinned, its data stays reachable.
inline void pin_loaded_libraries() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0])
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

struct gl_device_environment_t : testing::Environment {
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
        device = new gl_device_t;
        probe_result = device->probe();
        pin_loaded_libraries();
    }
    void TearDown() override {
        delete device;
        device = nullptr;
        oswindow_shutdown();
        gfx_done();
    }

    static inline gl_device_t* device = nullptr;
    static inline bool probe_result = false;
};

} // namespace kelvo
