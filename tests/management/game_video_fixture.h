// A game process on a recording render device: the memory server of a temporary root, the
// graphics front with one driver "scripted" holding the device "Dev" (paths GL1X, ARB1 and
// ARB2), the game's cvars and commands, and a window host without a display.
#pragma once

#include "kernel/resource_test_fixture.h"
#include "kernel/startup/render_steps.h"
#include "kernel/window/oswindow.h"
#include "kernel/window_fake_host.h"
#include "management/game_local.h"
#include "render/front/gfx_front.h"
#include "render/render_fake.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace kelvo {

using render_fake::call_log_t;
using render_fake::fake_device_t;

// A device whose mode and pixel-format answers are scripted call by call; the last answer of
// each script repeats.
struct scripted_device_t : fake_device_t {
    scripted_device_t(const char* name, call_log_t* log) : fake_device_t(name, log) {}

    static bool next(std::deque<bool>& answers) {
        const bool answer = answers.front();
        if (answers.size() > 1)
            answers.pop_front();
        return answer;
    }
    bool mode_init(uint32_t index, uint32_t refresh, bool fullscreen) override {
        fake_device_t::mode_init(index, refresh, fullscreen);
        return next(mode_answers);
    }
    bool pixelformat_choose(const r_pixel_format_t& request, r_native_format_t& out) override {
        render_fake::record(log, "pixelformat_choose", request.color_bits, request.depth_bits,
                            request.sample_mask);
        out = native_answer;
        return next(format_answers);
    }

    // The contexts it makes answer this output size and cube-map capability.
    r_context_base_t* context_create(oswindow_t* window, const r_native_format_t& format) override {
        auto* context = static_cast<render_fake::fake_context_t*>(
            fake_device_t::context_create(window, format));
        context->output_width = output_width;
        context->output_height = output_height;
        context->basic_caps = cube_maps;
        return context;
    }

    std::deque<bool> mode_answers{true};
    std::deque<bool> format_answers{true};
    uint32_t output_width = 640, output_height = 480;
    bool cube_maps = true;
};

struct one_device_driver_t : r_driver_t {
    const char* get_name() override { return "Scripted"; }
    void create_devices() override {}
};

class game_video_fixture : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        gfx_init();
        ASSERT_TRUE(oswindow_create_main("Main", "", 0));
        driver.name = "scripted";
        driver.add_device(&device);
        gfx_register_driver(&driver);
        device.multisample_mask = 0x15; // none, 2 and 4 samples
        for (gfx_path_t path : {GFX_PATH_GL1X, GFX_PATH_ARB1, GFX_PATH_ARB2})
            device.paths.prepend_copy(device.paths.count(), path);
        limit = gfx_get_desktop_mode().refresh_hz ? gfx_get_desktop_mode().refresh_hz : 85;
        game_init(0);
    }
    void TearDown() override {
        // As the shut-down does, before the memory server and its units go.
        game.release_music();
        game.controller.reset();
        game.close_video();
        oswindow_shutdown();
        gfx_set_rendering_enabled(false);
        gfx_done();
        resource_fixture::TearDown();
        game_init(1);
    }

    // The window the open made: its client size and full-screen flag.
    std::string render_window() const {
        if (!game.render_window)
            return "none";
        uint32_t width = 0, height = 0;
        oswindow_get_client_size(game.render_window, &width, &height);
        return std::to_string(width) + "x" + std::to_string(height) +
               (host.windows.back()->desc.popup ? " full" : " windowed");
    }

    fake_host_t host;
    call_log_t log;
    scripted_device_t device{"Dev", &log};
    one_device_driver_t driver;
    game_proc_t game;
    uint32_t limit = 0;
};

} // namespace kelvo
