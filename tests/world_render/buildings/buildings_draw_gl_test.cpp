// The demo kiosk and a row of demo houses drawn on the real GL system library (needs a
// display; the reference is Mesa under Xvfb): a world container over the demo definitions
// holds a model item and a buildings edge, the visibility upkeep builds both through their
// builders and queues the segment cache's batches, and the pixels read back show the kiosk,
// the row behind it and the clear colour between and beyond them.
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
#include "world/items/buildings_item.h"
#include "world/items/model_items.h"
#include "world/world_ctrl_fixture.h"
#include "world_render/buildings/buildings_builder.h"
#include "world_render/model/model_item_builder.h"
#include "world_render/queues/world_queues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

constexpr uint32_t SIZE = 64;   // the window is SIZE x SIZE pixels
constexpr float HEIGHT = 50.0f; // the camera's height above the ground
constexpr float FOV = 60.0f;    // its field of view

class draw_services_t : public test_world_services_t {
  public:
    owner_units_t* game_units() override { return &units; }
    owner_units_t units;
};

// The camera looks straight down from HEIGHT: window x is world x, window y grows towards
// world -z, and the window's centre is the world's origin.
class BuildingsDrawGlTest : public gl_window_fixture {
  protected:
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
        ASSERT_TRUE(model_item_builder_apply(0));
        ASSERT_TRUE(buildings_builder_apply(0));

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
        buildings_builder_apply(1);
        model_item_builder_apply(1);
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
    // 0.75 x tan(fov / 2) of the depth, and so is its half width in a square window.
    rgb_t seen(float x, float y, float z) {
        const float per_metre =
            float(SIZE) / 2 / (0.75f * (HEIGHT - y) * std::tan(FOV / 2 * float(M_PI) / 180));
        return pixel(uint32_t(float(SIZE) / 2 + x * per_metre),
                     uint32_t(float(SIZE) / 2 - z * per_metre));
    }
    template <typename T>
    T* add_item() {
        auto* item = static_cast<T*>(system.create_unit(&T::descriptor));
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(item));
        world->number_items_and_nodes();
        return item;
    }

    draw_services_t services;
    owner_ptr_t<test_ctrl_u> world;
};

TEST_F(BuildingsDrawGlTest, DemoKioskAndHousesAreDrawn) {
    // The kiosk (3 m square, 2.5 m high) at the origin; a row of houses (8 m deep, at least
    // 6 m high) along x whose fronts stand on z = -8, backs at z = -16.
    auto* kiosk = add_item<model_item_u>();
    kiosk->model_index = 2;
    kiosk->link_nodes(base_ctrl_u::find_or_add_node(world->nodes, {0, 0, 0}), nullptr);
    kiosk->rebuild();
    auto* row = add_item<buildings_item_u>();
    row->scheme = 0;
    row->link_nodes(base_ctrl_u::find_or_add_node(world->nodes, {-20, 0, -8}),
                    base_ctrl_u::find_or_add_node(world->nodes, {20, 0, -8}));
    row->rebuild();
    world->build_item_trees();

    // The first upkeep builds both and hands them to the segment cache, the world's update takes
    // them into batches, the second upkeep queues the batches.
    world->update_world_visibility();
    ASSERT_NE(kiosk->get_segment(), nullptr);
    ASSERT_NE(row->get_segment(), nullptr);
    world->update();
    world->update_world_visibility();
    gfx_flush_queues(context);
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});

    const struct {
        const char* what;
        float x, y, z;
        bool drawn;
    } points[] = {{"kiosk roof", 0, 2.5f, 0, true},
                  {"house roof", -14, 6, -12, true},
                  {"house roof", 6, 6, -12, true},
                  {"between", 0, 0, -5, false},
                  {"in front", 0, 0, 10, false},
                  {"behind", 0, 0, -20, false}};
    for (const auto& p : points) {
        const rgb_t c = seen(p.x, p.y, p.z);
        SCOPED_TRACE(testing::Message() << p.what << " " << p.x << " " << p.z << ": " << int(c[0])
                                        << " " << int(c[1]) << " " << int(c[2]));
        if (p.drawn)
            EXPECT_GT(std::max({c[0], c[1], c[2]}), 24);
        else
            EXPECT_EQ(c, (rgb_t{0, 0, 0}));
    }
}

} // namespace
} // namespace kelvo
