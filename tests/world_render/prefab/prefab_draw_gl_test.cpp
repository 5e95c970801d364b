// The demo T junction of data/base drawn on the real GL system library (needs a display; the
// reference is Mesa under Xvfb): a world container over the demo definitions holds the prefab,
// the visibility upkeep builds it through the prefab builder and queues the segment cache's
// batches, a lamp flare goes through the flare queue, and the pixels read back show the
// junction's surface, its terrain strips, the flare and the clear colour.
#include "world/items/prefab_item.h"
#include "world_render/prefab/prefab_builder.h"
#include "world_render/world_draw_gl_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

const vec3_t lamp = {0, 45, 1.5f}; // on the line from the camera to the ground at (0, 0, 15)

// The camera looks straight down on the junction: the window's centre is its centre.
class PrefabDrawGlTest : public world_draw_gl_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_draw_gl_fixture::SetUp());
        ASSERT_TRUE(prefab_builder_apply(0));
        ASSERT_NE(world->flare_material, nullptr);
    }
    void TearDown() override {
        world_draw_gl_fixture::TearDown();
        prefab_builder_apply(1);
    }
    rgb_t ground(float x, float z) { return seen(x, 0, z); }
};

TEST_F(PrefabDrawGlTest, DemoJunctionIsDrawnWithItsTerrainAndALampFlare) {
    // The demo prefab, a 25 m square, with its west node at (-12.5, 0, 0); every node's strip has
    // two rows of the flat profile (5 m each).
    auto* prefab = static_cast<prefab_item_u*>(system.create_unit(&prefab_item_u::descriptor));
    ASSERT_NE(prefab, nullptr);
    prefab->prefab = 0;
    for (uint32_t d = 0; d < 3; ++d) {
        prefab->node_terrain[d] = 2;
        prefab->node_vegetation[d] = -1;
        prefab->node_profile_coef[d] = 1.0f;
    }
    world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(prefab));
    world->number_items_and_nodes();
    prefab->link_nodes(base_ctrl_u::find_or_add_node(world->nodes, {-12.5f, 0, 0}), nullptr);
    prefab->rebuild();
    world->build_item_trees();

    // The first upkeep builds the junction and hands it to the segment cache, the world's update
    // takes it into a batch, the second upkeep queues the batch.
    world->update_world_visibility();
    ASSERT_NE(prefab->get_segment(), nullptr);
    world->update();
    world->update_world_visibility();

    auto* hookup = static_cast<flare_lamp_u*>(unit_find_by_name("flare.lamp"));
    ASSERT_NE(hookup, nullptr);
    world_queue_flare(hookup->model.get(), world.get(), placement_t{lamp, {1, 0, 0, 0}}, 0);
    world_render_flares(world.get(), false);
    gfx_flush_queues(context);
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});

    // The junction's surface, plain asphalt, is a grey no lighter than the light baked into its
    // vis vertices; the terrain, the grass darkened by its own light, is green; the flare glows
    // in the road's gap at the south node; the clear colour stays beyond the terrain.
    const segment_t* segment = prefab->get_segment();
    ASSERT_EQ(segment->vertex_counts[0], 4u);
    int lightest = 0;
    for (uint32_t v = 0; v < 4; ++v)
        lightest = std::max(lightest, int(segment->vertex_data[0][v].color & 0xFF));
    const struct {
        const char* what;
        float x, z;
    } grounds[] = {{"road", 0, 0},
                   {"road", 6, -6},
                   {"north strip", 0, -17.5f},
                   {"west fan", -17, 17},
                   {"east fan", 17, 17}};
    for (const auto& g : grounds) {
        const rgb_t p = ground(g.x, g.z);
        SCOPED_TRACE(testing::Message() << g.what << " " << g.x << " " << g.z << ": " << int(p[0])
                                        << " " << int(p[1]) << " " << int(p[2]));
        if (std::string(g.what) == "road") {
            EXPECT_LE(std::abs(p[0] - p[1]), 8);
            EXPECT_LE(std::abs(p[0] - p[2]), 8);
            EXPECT_GT(p[0], 8);
            EXPECT_LE(p[0], lightest + 8);
        } else {
            EXPECT_GT(p[1], 24);
            EXPECT_GT(p[1], p[0] + 8);
            EXPECT_GT(p[1], p[2] + 8);
        }
    }
    const rgb_t flare = ground(0, 15);
    EXPECT_GT(std::min({flare[0], flare[1], flare[2]}), 200)
        << int(flare[0]) << " " << int(flare[1]) << " " << int(flare[2]);
    for (const auto& [x, z] : {std::pair{0.0f, 20.5f}, std::pair{20.0f, -20.0f}})
        EXPECT_EQ(ground(x, z), (rgb_t{0, 0, 0})) << x << " " << z;
}

} // namespace
} // namespace kelvo
