// The context tests' set-up: a shown 64 x 48 render window with a dx9 context made by the
// environment's device (support/dx9_device_environment.h, which the including file adds as its
// global environment), the proxy's log and script emptied, and helpers for the recorded calls
// and the read-back pixels.
#pragma once

#include "dx9/context/dx9_context.h"
#include "dx9/device/dx9_device.h"
#include "dx9/dx9_proxy.h"
#include "kernel/sys_messages.h"
#include "kernel/window/oswindow.h"
#include "support/dx9_device_environment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kelvo {

using strings = std::vector<std::string>;

// "SetRenderState <state> <value>", as the proxy records it.
inline std::string render_state_line(D3DRENDERSTATETYPE state, uint32_t value) {
    char text[64];
    snprintf(text, sizeof text, "SetRenderState %u %u", unsigned(state), value);
    return text;
}

// A viewport over the pixels (left, right, top, bottom), y upwards.
inline viewport_t viewport_over(float left, float right, float top, float bottom) {
    viewport_t view;
    view.left = left;
    view.right = right;
    view.top = top;
    view.bottom = bottom;
    return view;
}

// Over Base, a testing::Test whose SetUp runs first and whose TearDown runs last.
template <typename Base>
class dx9_context_fixture_t : public Base {
  protected:
    static constexpr uint32_t WIDTH = 64;
    static constexpr uint32_t HEIGHT = 48;

    // The device's API object and the window are made by the first test of the suite and kept
    // for the others (making a window and an API object are the slow steps); every test gets a
    // context of its own.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Base::SetUp());
        ASSERT_TRUE(dx9_device_environment_t::probe_result);
        device = dx9_device_environment_t::device;
        if (!window) {
            ASSERT_TRUE(device->init());
            device->mode_init(0, 0, false);
            window = dx9_show_render_window(WIDTH, HEIGHT);
            ASSERT_NE(window, nullptr);
        }
        context = dx9_single_sample_context(device, window);
        ASSERT_NE(context, nullptr);
        dx9_proxy::reset();
    }

    void TearDown() override {
        if (context)
            device->context_destroy(context);
        context = nullptr;
        dx9_proxy::reset();
        Base::TearDown();
    }

    static void TearDownTestSuite() {
        if (window)
            oswindow_destroy(window);
        window = nullptr;
        if (dx9_device_environment_t::device)
            dx9_device_environment_t::device->shutdown();
        Base::TearDownTestSuite();
    }

    // The proxy's record of what run calls.
    template <typename F>
    strings calls_of(F run) {
        dx9_proxy::log().clear();
        run();
        return dx9_proxy::log().calls;
    }

    // The recorded SetRenderState lines of run.
    template <typename F>
    strings render_states_of(F run) {
        calls_of(run);
        return dx9_proxy::log().named("SetRenderState");
    }

    // The whole back buffer as 0xRRGGBB values, rows from the top.
    std::vector<uint32_t> read_back() {
        std::vector<uint8_t> bytes(size_t(WIDTH) * HEIGHT * 3);
        device->read_pixels(bytes.data(), {0, int(WIDTH), int(HEIGHT), 0});
        std::vector<uint32_t> out(size_t(WIDTH) * HEIGHT);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] =
                uint32_t(bytes[3 * i]) << 16 | uint32_t(bytes[3 * i + 1]) << 8 | bytes[3 * i + 2];
        return out;
    }

    // Clears the whole target to black through a full viewport.
    void clear_black() {
        context->set_viewport(viewport_over(0, WIDTH, HEIGHT, 0));
        context->clear_color(vec4_t{0.0f, 0.0f, 0.0f, 1.0f});
        context->clear(true, true, false);
    }

    captured_messages_t messages;
    dx9::device_t* device = nullptr;
    dx9::context_t* context = nullptr;
    static inline oswindow_t* window = nullptr;
};

using dx9_context_fixture = dx9_context_fixture_t<testing::Test>;

} // namespace kelvo
