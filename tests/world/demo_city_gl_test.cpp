// The demo city of the staged data drawn on the real GL system library (needs a display; the
// reference is Mesa under Xvfb): a world container over the demo definitions loads
// "/map/demo.mbd", the visibility upkeep builds the items a camera standing on the west edge
// sees through the road and prefab builders, and the frame, drawn over the demo sky, shows the
// road below the horizon and the sky above it.
#include "demo_gl_fixture.h"
#include "effects/environment/environment.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"
#include "sound/sound.h"
#include "world/items/road_item.h"
#include "world/map_file.h"
#include "world_render/prefab/prefab_builder.h"
#include "world_render/queues/world_queues.h"
#include "world_render/road/road_geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

testing::Environment* const demo_city_environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

constexpr uint32_t CITY_SIZE = 96;
constexpr float CITY_FOV = 60.0f;
// On the right lane of the west edge, at the height of a driver's eyes, looking north (-z)
// along the road (the centre line runs along x = -225).
constexpr vec3_t CITY_EYE = {-222.75f, 2.5f, 60.0f};

double no_time() {
    return 0.0;
}

class DemoCityGlTest : public demo_gl_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_render());
        copy_data_folders(KELVO_DATA_BASE,
                          {"def", "effect", "map", "material", "model", "system", "unit"});
        ASSERT_NO_FATAL_FAILURE(open_demo_render(CITY_SIZE));
        ASSERT_TRUE(world_queues_apply(0));
        ASSERT_TRUE(prefab_builder_apply(0));
        ASSERT_TRUE(road_builder_apply(0));
        snd_init();
        viewport = window_viewport(CITY_FOV);
        rpp_set_viewport(viewport, context);
        rpp_set_camera(placement_t{CITY_EYE, {1, 0, 0, 0}}, false);
        gfx_view_push(viewport);
        world = static_cast<test_ctrl_u*>(system.create_unit(&test_ctrl_u::descriptor));
        ASSERT_NE(world.get(), nullptr);
        world->eye = CITY_EYE;
        world->activation_clock_ms = &no_time;
        ASSERT_TRUE(world->init());
        world->load_resource_server();
        ASSERT_NE(world->resource_server.get(), nullptr);
        ASSERT_TRUE(world->reserve_segments(128));
        environment_unit = environment_u::create();
        ASSERT_NE(environment_unit.get(), nullptr);
    }

    void TearDown() override {
        if (!device)
            return;
        environment_unit.reset();
        world.reset();
        road_builder_apply(1);
        prefab_builder_apply(1);
        world_queues_apply(1);
        snd_shutdown();
        close_demo_render();
    }

    // The sky alone, then the sky and the city's queued batches.
    void draw_sky() {
        clear_black();
        environment_unit->render_sky(context);
    }
    void draw_city() {
        draw_sky();
        gfx_flush_queues(context);
    }

    bool load_demo_map() {
        world->load_missions();
        file_t* file = fs_open("/map/demo.mbd");
        const bool loaded = file && load_map(world.get(), file, {0, 0, 0});
        delete file;
        return loaded;
    }

    owner_ptr_t<test_ctrl_u> world;
    owner_ptr_t<environment_u> environment_unit;
    viewport_t viewport;
};

TEST_F(DemoCityGlTest, RoadBelowTheHorizonSkyAbove) {
    draw_sky();
    std::vector<rgb_t> sky_only;
    for (uint32_t y = 0; y < CITY_SIZE; ++y)
        sky_only.push_back(pixel(CITY_SIZE / 2, y));

    ASSERT_TRUE(load_demo_map());
    // The first upkeep builds what the camera sees and hands it to the segment cache, the
    // world's update takes it into batches, the next upkeep queues them.
    for (int32_t pass = 0; pass < 3; ++pass) {
        world->update_world_visibility();
        world->update();
    }
    world->update_world_visibility();
    uint32_t built_roads = 0;
    for (const owner_ptr_t<kdop_item_u>& item : world->items)
        built_roads += item->type_id() == KDOP_ITEM_ROAD && item->get_segment();
    EXPECT_GE(built_roads, 3u);
    draw_city();
    // From the world's start to the drawn frame.
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
    EXPECT_EQ(messages.texts(MSG_WARNING), std::vector<std::string>{});

    // Down the middle column: the lower rows, below the horizon at the window's middle, show
    // the road where the sky alone showed the sky; the upper rows keep the sky.
    uint32_t road_rows = 0, sky_rows = 0;
    for (uint32_t y = 0; y < CITY_SIZE; ++y) {
        const rgb_t p = pixel(CITY_SIZE / 2, y);
        const rgb_t& s = sky_only[y];
        const bool unchanged = std::abs(p[0] - s[0]) + std::abs(p[1] - s[1]) +
                                   std::abs(p[2] - s[2]) <= 12;
        if (y < CITY_SIZE / 2 - 4) {
            // The road's grey: no colour stands out, unlike the blue of the sky.
            road_rows += !unchanged && std::abs(p[0] - p[2]) <= 24 && std::abs(p[1] - p[2]) <= 24;
        } else if (y > CITY_SIZE / 2 + 4) {
            sky_rows += unchanged && s[2] > s[0];
        }
    }
    EXPECT_GE(road_rows, CITY_SIZE / 2 - 12) << "rows of road below the horizon";
    EXPECT_GE(sky_rows, CITY_SIZE / 2 - 12) << "rows of sky above the horizon";
}

} // namespace
} // namespace kelvo
