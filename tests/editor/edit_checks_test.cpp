// The checks a save runs over the road network: lane counts of joined roads, road chains, the
// city-area flags and the no-traffic nodes.
#include "editor_fixture.h"
#include "support/scripted_dialog_host.h"
#include "world/defs/resource_server.h"
#include "world/items/area_items.h"
#include "world/items/prefab_item.h"

#include <string>
#include <vector>

namespace kelvo {
namespace {

// The NODE_ bits are tested in a node's node_flags and ROAD_IN_CITY in a road's map_flags; the two
// city bits differ, so they cannot be swapped.
constexpr uint32_t NODE_NO_TRAFFIC = 0x8;
constexpr uint32_t NODE_IN_CITY = 0x1000000;
constexpr uint32_t ROAD_IN_CITY = 0x800000;

class edit_checks_test : public editor_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(editor_fixture::SetUp());
        // From here on message boxes land in host.boxes, where a test can count them and read
        // their text.
        plat_dialog_set_host(&host);
        if (!editor->resource_server.get())
            editor->load_resource_server();
        ASSERT_NE(editor->resource_server.get(), nullptr);
        // Look 0 has two lanes, look 1 four.
        auto& looks = editor->resource_server->road_looks;
        // The two looks go behind whatever the server already holds, so they are addressed from
        // the end: with 5 looks loaded they become 5 and 6, and two_lanes is 5. The four-lane look
        // is therefore two_lanes + 1 in the tests.
        ASSERT_TRUE(looks.grow_by(2));
        looks[looks.count() - 2].lanes = 2;
        looks[looks.count() - 1].lanes = 4;
        two_lanes = int32_t(looks.count() - 2);
        // Messages from the set-up must not show up in errors().
        messages.lines.clear();
    }
    void TearDown() override {
        // The host is a member of the fixture, so the global pointer to it is dropped before the
        // fixture goes away.
        plat_dialog_set_host(nullptr);
        editor_fixture::TearDown();
    }
    // A look of -2 stands for the two-lane default; -1 is passed on unchanged, which lets a test
    // make a road without a look.
    road_item_u* road(const vec3_t& a, const vec3_t& b, int32_t look = -2) {
        road_item_u* made = add_road(add_node(a), add_node(b));
        made->look = look == -2 ? two_lanes : look;
        return made;
    }
    std::vector<std::string> errors() const { return messages.texts(MSG_ERROR); }

    scripted_dialog_host_t host;
    int32_t two_lanes = 0;
};

TEST_F(edit_checks_test, joined_roads_of_other_lane_counts_are_each_reported_once) {
    road({0, 0, 0}, {20, 0, 0});
    // The lanes run 2, 4, 4: the joint at x = 20 gives one message for each of its two roads, and
    // the equal joint at x = 40 gives none.
    road({20, 0, 0}, {40, 0, 0}, two_lanes + 1);
    road({40, 0, 0}, {60, 0, 0}, two_lanes + 1);
    editor->check_road_lanes();
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "Bad road item (0)!!! Burn it!! it has 2 lanes, but the next item has 4!",
                            "Bad road item (1)!!! Burn it!! it has 4 lanes, but the prev item has 2!"}));
    ASSERT_EQ(host.boxes.size(), 2u);
    for (const auto& box : host.boxes)
        EXPECT_EQ(box.text, "Ze ty jsi jeste neopravil ty pruhy?");
}

TEST_F(edit_checks_test, terrain_roads_and_roads_without_a_look_are_not_compared) {
    road({0, 0, 0}, {20, 0, 0});
    road_item_u* terrain = road({20, 0, 0}, {40, 0, 0}, -1);
    terrain->map_flags |= ROAD_TERRAIN_EDGE;
    road({40, 0, 0}, {60, 0, 0}, two_lanes + 1);
    // With this out-of-range look, each of the three joints has at least one road that cannot be
    // compared.
    road({60, 0, 0}, {80, 0, 0}, 9999);
    editor->check_road_lanes();
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(edit_checks_test, roads_joined_end_to_end_share_a_chain_and_chains_count_up) {
    // A long chain with its middle road first in the map, and a separate road.
    std::vector<road_item_u*> chain;
    for (int i = 0; i < 300; ++i)
        chain.push_back(road({float(i) * 10, 0, 0}, {float(i + 1) * 10, 0, 0}));
    road_item_u* alone = road({0, 0, 500}, {20, 0, 500});
    // Road 150 now comes first, so its chain has to be followed both ways to reach roads 0 and
    // 299.
    std::swap(editor->items[0], editor->items[150]);
    editor->assign_road_chains();
    for (road_item_u* r : chain)
        EXPECT_EQ(r->road_index, 100000);
    EXPECT_EQ(alone->road_index, 100001);
    // A second run gives the same numbers.
    alone->road_index = 5;
    // Numbering restarts at 100000 on each run, and the stale 5 is overwritten.
    editor->assign_road_chains();
    EXPECT_EQ(chain[0]->road_index, 100000);
    EXPECT_EQ(alone->road_index, 100001);
}

TEST_F(edit_checks_test, city_areas_mark_nodes_inside_bounds_included_and_their_roads) {
    // A city of 100 x 40 around (0, 0, 0): x -50..50, z -20..20, both corners inside.
    node_item_u* centre = add_node({0, 0, 0});
    auto* city = static_cast<city_item_u*>(add_item(KDOP_ITEM_CITY, centre));
    ASSERT_NE(city, nullptr);
    city->width = 100;
    city->depth = 40;
    auto* data = static_cast<city_data_u*>(units.create_unit(&city_data_u::descriptor));
    ASSERT_NE(data, nullptr);
    city->city = data;
    // Only the start node lies in the city, exactly on its corner; one such node is enough to flag
    // the road.
    road_item_u* inside = road({50, 0, 20}, {50, 0, 60});
    road_item_u* low_corner = road({-50, 0, -20}, {-50, 0, -60});
    road_item_u* outside = road({50.01f, 0, 0}, {90, 0, 0});
    // The flag is set beforehand to show that the marking also clears roads outside, here by 0.01
    // at the nearer node.
    outside->map_flags |= ROAD_IN_CITY;
    editor->mark_city_areas();
    EXPECT_TRUE(inside->start_node->node_flags & NODE_IN_CITY);
    EXPECT_TRUE(low_corner->start_node->node_flags & NODE_IN_CITY);
    EXPECT_FALSE(inside->end_node->node_flags & NODE_IN_CITY);
    EXPECT_FALSE(outside->start_node->node_flags & NODE_IN_CITY);
    EXPECT_TRUE(inside->map_flags & ROAD_IN_CITY);
    EXPECT_FALSE(outside->map_flags & ROAD_IN_CITY);
    // A city item without a city marks nothing.
    city->city.reset();
    editor->mark_city_areas();
    EXPECT_FALSE(inside->start_node->node_flags & NODE_IN_CITY);
    EXPECT_FALSE(inside->map_flags & ROAD_IN_CITY);
    // The test destroys the city data itself, once the item no longer links to it.
    data->destroy();
}

TEST_F(edit_checks_test, no_traffic_roads_mark_both_their_nodes_and_only_them) {
    road_item_u* quiet = road({0, 0, 0}, {20, 0, 0});
    road_item_u* busy = road({20, 0, 0}, {40, 0, 0});
    quiet->map_flags |= ROAD_NO_TRAFFIC;
    // No quiet road touches the node at x = 40, so this old mark has to go, while the node at x =
    // 20, shared with the busy road, gets one.
    busy->end_node->node_flags |= NODE_NO_TRAFFIC;
    editor->mark_no_traffic_nodes();
    EXPECT_TRUE(quiet->start_node->node_flags & NODE_NO_TRAFFIC);
    EXPECT_TRUE(quiet->end_node->node_flags & NODE_NO_TRAFFIC);
    EXPECT_FALSE(busy->end_node->node_flags & NODE_NO_TRAFFIC);
}

} // namespace
} // namespace kelvo
