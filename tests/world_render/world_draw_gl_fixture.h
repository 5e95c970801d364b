// Map items of the demo data drawn on the real GL system library (needs a display; the
// reference is Mesa under Xvfb): a window, the game's effects and hookup classes, the world's
// queues and a world container over the demo definitions (KELVO_DATA_BASE), seen by a camera
// that looks straight down from HEIGHT: window x is world x, window y grows towards world -z,
// and the window's centre is the world's origin. Tests register their builders after SetUp.
#pragma once

#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"
#include "world/demo_gl_fixture.h"
#include "world_render/queues/world_queues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace kelvo {

class world_draw_gl_fixture : public demo_gl_fixture {
  protected:
    static constexpr uint32_t SIZE = 64;   // the window is SIZE x SIZE pixels
    static constexpr float HEIGHT = 50.0f; // the camera's height above the ground
    static constexpr float FOV = 60.0f;    // its field of view

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_render());
        copy_data_folders(KELVO_DATA_BASE,
                          {"def", "effect", "material", "model", "system", "unit"});
        ASSERT_TRUE(world_queues_apply(0));
        ASSERT_NO_FATAL_FAILURE(open_demo_render(SIZE));
        const viewport_t viewport = window_viewport(FOV);
        rpp_set_viewport(viewport, context);
        const float half = std::sqrt(0.5f);
        rpp_set_camera(placement_t{{0, HEIGHT, 0}, {half, -half, 0, 0}}, false);
        gfx_view_push(viewport);
        clear_black();

        world = static_cast<test_ctrl_u*>(system.create_unit(&test_ctrl_u::descriptor));
        ASSERT_NE(world.get(), nullptr);
        world->eye = {0, HEIGHT, 0};
        ASSERT_TRUE(world->init());
        world->load_resource_server();
        ASSERT_NE(world->resource_server.get(), nullptr);
        // Only the drawing's messages count.
        messages.lines.clear();
        ASSERT_TRUE(world->reserve_segments(8));
    }

    void TearDown() override {
        if (!device)
            return;
        world.reset();
        close_demo_render();
        world_queues_apply(1);
    }

    // The window pixel where the point (x, y, z) appears: the frustum camera's half height is
    // 0.75 x tan(fov / 2) of the depth below the camera, and so is its half width in a square
    // window.
    static std::pair<uint32_t, uint32_t> window_pixel(float x, float y, float z) {
        const float per_metre =
            float(SIZE) / 2 / (0.75f * (HEIGHT - y) * std::tan(FOV / 2 * float(M_PI) / 180));
        return {uint32_t(float(SIZE) / 2 + x * per_metre),
                uint32_t(float(SIZE) / 2 - z * per_metre)};
    }
    rgb_t seen(float x, float y, float z) {
        const auto [px, py] = window_pixel(x, y, z);
        return pixel(px, py);
    }

    owner_ptr_t<test_ctrl_u> world;
};

} // namespace kelvo
