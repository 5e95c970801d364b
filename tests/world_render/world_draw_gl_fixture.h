// Map items of the demo data drawn on the real GL system library (needs a display; the
// reference is Mesa under Xvfb): a window, the game's effects and hookup classes, the world's
// queues and a world container over the demo definitions (KELVO_DATA_BASE), seen by a camera
// that looks straight down from HEIGHT: window x is world x, window y grows towards world -z,
// and the window's centre is the world's origin. Tests register their builders after SetUp.
#pragma once

#include "effects/family/omb_effect.h"
#include "effects/packets/rpp_packets.h"
#include "effects/particles/flare_hookups.h"
#include "models/model_inst.h"
#include "models/model_object.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"
#include "support/gl_window_fixture.h"
#include "units/tie/unit_resource_tie.h"
#include "world/game_data.h"
#include "world/world_ctrl_fixture.h"
#include "world_render/queues/world_queues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace kelvo {

// The services of the game that matter here: the game's units (the lamp flare among the
// hookups), loaded when the world starts.
class world_draw_services_t : public test_world_services_t {
  public:
    owner_units_t* game_units() override { return &units; }
    owner_units_t units;
};

class world_draw_gl_fixture : public gl_window_fixture {
  protected:
    static constexpr uint32_t SIZE = 64;   // the window is SIZE x SIZE pixels
    static constexpr float HEIGHT = 50.0f; // the camera's height above the ground
    static constexpr float FOV = 60.0f;    // its field of view

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_render());
        copy_data_folders(KELVO_DATA_BASE,
                          {"def", "effect", "material", "model", "system", "unit"});
        register_generic_effects();
        ASSERT_TRUE(omb_effects_register());
        ASSERT_TRUE(gfx_create_queues());
        resource_unit_tie_t::install();
        model_classes_apply(0);
        model_object_classes_apply(0);
        ASSERT_TRUE(fx_hookup_classes_apply(0));
        world_register_game_data_types(&bank);
        ASSERT_TRUE(world_queues_apply(0));

        ASSERT_NO_FATAL_FAILURE(open_window(SIZE, GFX_PATH_ARB2));
        gfx_stacks_reset();
        ASSERT_TRUE(rpp_create());
        const viewport_t viewport = window_viewport(FOV);
        rpp_set_viewport(viewport, context);
        const float half = std::sqrt(0.5f);
        rpp_set_camera(placement_t{{0, HEIGHT, 0}, {half, -half, 0, 0}}, false);
        gfx_view_push(viewport);
        clear_black();

        world_set_services(&services);
        world = static_cast<test_ctrl_u*>(system.create_unit(&test_ctrl_u::descriptor));
        ASSERT_NE(world.get(), nullptr);
        world->eye = {0, HEIGHT, 0};
        ASSERT_TRUE(world->init());
        world->load_resource_server();
        ASSERT_NE(world->resource_server.get(), nullptr);
        // The demo data has no tree units; the world's start says so. Only the drawing's
        // messages count.
        messages.lines.clear();
        ASSERT_TRUE(world->reserve_segments(8));
    }

    void TearDown() override {
        if (!device)
            return;
        world.reset();
        services.units.clear();
        unit_flush_deferred_destroy();
        world_set_services(nullptr);
        deactivate_window();
        if (gfx_view_depth() > 0)
            gfx_view_pop();
        rpp_destroy();
        gfx_stacks_reset();
        gfx_free_queues();
        close_window();
        world_queues_apply(1);
        fx_hookup_classes_apply(1);
        model_object_classes_apply(1);
        model_classes_apply(1);
        r_effect_man_free();
        mm_flush_unused(nullptr);
        unit_flush_deferred_destroy();
        omb_effects_unregister();
        close_render();
        unit_resource_tie_delete();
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

    world_draw_services_t services;
    owner_ptr_t<test_ctrl_u> world;
};

} // namespace kelvo
