// Demo roads with their sidewalks, shoulders and terrain strips drawn on the real GL system
// library (needs a display; the reference is Mesa under Xvfb): a world container over the demo
// definitions holds a road, the visibility upkeep builds it through the road builder and queues
// the segment cache's batches, and the pixels read back over a sky-blue clear show ground
// across the whole cross-section. The vertex alpha of the sidewalks' and shoulders' inner edges
// is a blend weight: it must not let the sky show through.
#include "kernel/math/vector.h"
#include "world/items/road_item.h"
#include "world_render/road/road_geometry.h"
#include "world_render/world_draw_gl_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

class RoadTerrainDrawGlTest : public world_draw_gl_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_draw_gl_fixture::SetUp());
        ASSERT_TRUE(road_builder_apply(0));
    }
    void TearDown() override {
        world_draw_gl_fixture::TearDown();
        road_builder_apply(1);
    }

    // A demo road of the two-lane look (3.5 m carriageways) running north through the origin,
    // flat terrain of 8 quads of 5 m on both sides; a city road has 8 m sidewalks.
    road_item_u* add_road(bool city) {
        auto* road = static_cast<road_item_u*>(system.create_unit(&road_item_u::descriptor));
        road->look = 0;
        road->road_shader = 0;
        road->map_flags = 0xA; // no noise
        for (road_side_t* s : {&road->right, &road->left}) {
            s->terrain_shader = 0;
            s->terrain_profile = 0;
            s->sidewalk = city ? 0 : -1;
        }
        if (city)
            road->map_flags |= ROAD_CITY;
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(road));
        world->number_items_and_nodes();
        node_item_u* start = base_ctrl_u::find_or_add_node(world->nodes, {0, 0, 20});
        node_item_u* end = base_ctrl_u::find_or_add_node(world->nodes, {0, 0, -20});
        start->direction = end->direction = {0, 0, -1};
        road->link_nodes(start, end);
        road->length = 40.0f;
        road->rebuild();
        return road;
    }
};

// Across the road, from the carriageway over the kerb and sidewalk (or the shoulder) to the
// terrain strip, every pixel is ground: lit and not the clear colour's blue.
TEST_F(RoadTerrainDrawGlTest, GroundAcrossTheWholeCrossSectionHidesTheSky) {
    const struct {
        bool city;
        std::vector<float> offsets; // metres right and left of the centre line
    } roads[] = {
        // Carriageway, sidewalk from its inner edge (4.5 m) to its outer edge (12.5 m), terrain.
        {true, {2, 4.8f, 5, 6, 8, 10, 12, 14, 20, 30}},
        // Carriageway, shoulder (3.5 to 4.5 m), terrain from 4.5 m.
        {false, {2, 3.6f, 4, 5, 8, 20, 30}},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.city ? "city road" : "country road");
        world->items.clear();
        world->nodes.clear();
        road_item_u* road = add_road(r.city);
        world->build_item_trees();
        world->update_world_visibility();
        ASSERT_NE(road->get_segment(), nullptr);
        world->update();
        world->update_world_visibility();
        context->clear_color(vec4_t{0.35f, 0.55f, 0.86f, 1.0f});
        context->clear(true, true, true);
        gfx_flush_queues(context);
        EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});

        for (const float offset : r.offsets)
            for (const float side : {1.0f, -1.0f})
                for (const float z : {-8.0f, 0.0f, 8.0f}) {
                    const rgb_t p = seen(side * offset, 0, z);
                    SCOPED_TRACE(testing::Message() << "at " << side * offset << " " << z << ": "
                                                    << int(p[0]) << " " << int(p[1]) << " "
                                                    << int(p[2]));
                    EXPECT_GT(std::max({p[0], p[1], p[2]}), 16);
                    EXPECT_LE(p[2] - std::max(p[0], p[1]), 24);
                }
    }
}

} // namespace
} // namespace kelvo
