// The demo kiosk and a row of demo houses drawn on the real GL system library (needs a
// display; the reference is Mesa under Xvfb): a world container over the demo definitions
// holds a model item and a buildings edge, the visibility upkeep builds both through their
// builders and queues the segment cache's batches, and the pixels read back show the kiosk,
// the row behind it and the clear colour between and beyond them.
#include "world/items/buildings_item.h"
#include "world/items/model_items.h"
#include "world_render/buildings/buildings_builder.h"
#include "world_render/model/model_item_builder.h"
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

class BuildingsDrawGlTest : public world_draw_gl_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_draw_gl_fixture::SetUp());
        ASSERT_TRUE(model_item_builder_apply(0));
        ASSERT_TRUE(buildings_builder_apply(0));
    }
    void TearDown() override {
        world_draw_gl_fixture::TearDown();
        buildings_builder_apply(1);
        model_item_builder_apply(1);
    }
    template <typename T>
    T* add_item() {
        auto* item = static_cast<T*>(system.create_unit(&T::descriptor));
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(item));
        world->number_items_and_nodes();
        return item;
    }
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
