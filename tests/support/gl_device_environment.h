// For the programs that draw with the GL driver on the real implementation: the graphics front,
// the main window and one probed GL device, opened once for the program, and the window
// contexts the tests draw into.
#pragma once

#include "gl/context/gl_context.h"
#include "gl/module/gl_device.h"
#include "kernel/startup/render_steps.h"
#include "kernel/window/oswindow.h"
#include "platform/plat_library.h"
#include "support/gl_window_context.h"
#include "support/main_window.h"

#include <gtest/gtest.h>

namespace kelvo {

struct gl_device_environment_t : testing::Environment {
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
    }

    // The device alone, for a program that opens the graphics front and the main window itself.
    static void open_device() {
        device = new gl_device_t;
        probe_result = device->probe();
    }
    static void close_device() {
        delete device;
        device = nullptr;
    }

    static inline gl_device_t* device = nullptr;
    static inline bool probe_result = false;
};

// A shown render window of width x height and a double-buffered context on it (24-bit colour,
// 16-bit depth). A failure is recorded and leaves what was not made null.
inline void gl_open_window_context(gl_device_t* device, uint32_t width, uint32_t height,
                                   oswindow_t*& window, gl_context_t*& context) {
    const char* failure = gl_window_context_create(device, "gl", width, height, window, context);
    ASSERT_TRUE(failure == nullptr) << failure;
}

// Destroys what gl_open_window_context made and nulls both.
inline void gl_close_window_context(gl_device_t* device, oswindow_t*& window,
                                    gl_context_t*& context) {
    if (context)
        device->context_destroy(context);
    if (window)
        oswindow_destroy(window);
    context = nullptr;
    window = nullptr;
}

} // namespace kelvo
