// Road-network nodes: defaults, the 37-byte record with its item links, and curve lengths.
#include "world/world_ctrl_fixture.h"

#include <cmath>
#include <cstring>

namespace kelvo {
namespace {

using node_item_test = world_ctrl_fixture;

// A new node starts with the unit direction (1, 0, 0) rather than zeros, which load would refuse
// as no unit direction. With no item linked, both link types read 0.
TEST_F(node_item_test, new_node_defaults) {
    node_item_u* node = add_node({1.0f, 2.0f, 3.0f});
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->position.y, 2.0f);
    EXPECT_EQ(node->direction.x, 1.0f);
    EXPECT_EQ(node->direction.y, 0.0f);
    EXPECT_EQ(node->direction.z, 0.0f);
    EXPECT_EQ(node->backward_item.get(), nullptr);
    EXPECT_EQ(node->forward_item.get(), nullptr);
    EXPECT_EQ(node->node_flags, 0u);
    EXPECT_EQ(node->road_name_index, NODE_NO_ROAD_NAME);
    EXPECT_EQ(node->first_link_type(), 0);
    EXPECT_EQ(node->second_link_type(), 0);
}

TEST_F(node_item_test, record_round_trip_keeps_unknown_flags_and_resolves_links) {
    // This extra road takes item index 0, so the linked road and prefab get 1 and 2. The imported
    // record further down needs that gap to show its offset at work.
    add_item(KDOP_ITEM_ROAD);
    test_item_u* road = add_item(KDOP_ITEM_ROAD);
    test_item_u* prefab = add_item(KDOP_ITEM_PREFAB);
    node_item_u* node = add_node({1.5f, -2.0f, 300.25f});
    node->direction = {0.0f, 0.0f, -1.0f};
    node->backward_item = road;
    node->forward_item = prefab;
    // 0x40000100 sets bits outside the named flags; the round trip must bring them back unchanged.
    node->node_flags = NODE_LINKED | NODE_SHOW_ROAD_NAME | 0x40000100 | NODE_NO_CITY_ARROW;
    node->road_name_index = 7;
    // The record stores links as item indices, not pointers, so the items are numbered before the
    // save.
    world->number_items_and_nodes();
    const std::string bytes = saved([&](file_t* f) { return node->save(f); });
    ASSERT_EQ(bytes.size(), NODE_RECORD_SIZE);
    uint32_t indices[2];
    // Position and direction take 12 bytes each, so the two indices start at byte 24, backward
    // first. The flags fill bytes 32 to 35 and the road name index is the last byte, 36.
    std::memcpy(indices, bytes.data() + 24, 8);
    EXPECT_EQ(indices[0], 1u);
    EXPECT_EQ(indices[1], 2u);
    EXPECT_EQ(uint8_t(bytes[36]), 7);

    node_item_u* loaded = add_node({50.0f, 0.0f, 0.0f});
    // The caller owns the file from open_bytes and deletes it after the load.
    file_t* file = open_bytes(bytes);
    ASSERT_TRUE(loaded->load(file, 0));
    delete file;
    EXPECT_EQ(loaded->node_flags, node->node_flags);
    EXPECT_EQ(loaded->road_name_index, 7);
    EXPECT_FLOAT_EQ(loaded->position.z, 300.25f);
    EXPECT_FLOAT_EQ(loaded->direction.z, -1.0f);
    EXPECT_EQ(loaded->backward_item.get(), road);
    EXPECT_EQ(loaded->forward_item.get(), prefab);
    EXPECT_EQ(loaded->first_link_type(), KDOP_ITEM_ROAD);
    EXPECT_EQ(loaded->second_link_type(), KDOP_ITEM_PREFAB);

    // An imported map's indices are offset by the items present before it.
    node_item_u* imported = add_node({60.0f, 0.0f, 0.0f});
    std::string shifted = bytes;
    // Stored 0 and 1 plus the offset 1 give items 1 and 2, the same road and prefab as before.
    const uint32_t first[2] = {0, 1};
    std::memcpy(shifted.data() + 24, first, 8);
    file = open_bytes(shifted);
    ASSERT_TRUE(imported->load(file, 1));
    delete file;
    EXPECT_EQ(imported->backward_item.get(), road);
    EXPECT_EQ(imported->forward_item.get(), prefab);
}

TEST_F(node_item_test, record_item_indices_none_and_out_of_range) {
    test_item_u* road = add_item(KDOP_ITEM_ROAD);
    node_item_u* node = add_node({0.0f, 0.0f, 0.0f});
    const std::string bytes = saved([&](file_t* f) { return node->save(f); });
    uint32_t indices[2];
    std::memcpy(indices, bytes.data() + 24, 8);
    EXPECT_EQ(indices[0], NODE_NO_ITEM);
    EXPECT_EQ(indices[1], NODE_NO_ITEM);

    node_item_u* loaded = add_node({5.0f, 0.0f, 0.0f});
    // Set before the load to show that NODE_NO_ITEM leaves an existing link alone instead of
    // clearing it.
    loaded->forward_item = road;
    file_t* file = open_bytes(bytes);
    ASSERT_TRUE(loaded->load(file, 0));
    delete file;
    EXPECT_EQ(loaded->backward_item.get(), nullptr);
    EXPECT_EQ(loaded->forward_item.get(), road);

    // Index 1 names no item of one; 0 + an offset of 1 neither. The links stay.
    for (uint32_t offset : {0u, 1u}) {
        std::string bad = bytes;
        // The second index stays out of range with either offset: 0xFFFFFFFE + 1 is 0xFFFFFFFF and
        // does not wrap round to a real item. Each bad link gives its own error, yet the load
        // succeeds.
        const uint32_t wrong[2] = {1 - offset, 0xFFFFFFFE};
        std::memcpy(bad.data() + 24, wrong, 8);
        messages.lines.clear();
        file = open_bytes(bad);
        EXPECT_TRUE(loaded->load(file, offset));
        delete file;
        EXPECT_EQ(errors(), (std::vector<std::string>{"wrong item index", "wrong item index"}));
        EXPECT_EQ(loaded->forward_item.get(), road);
    }

    // A record cut short fails.
    for (size_t length : {0u, 12u, 36u}) {
        // The cuts leave an empty file, a record ending after the position, and one lacking just
        // its last byte, the road name index.
        file = open_bytes(bytes.substr(0, length));
        EXPECT_FALSE(loaded->load(file, 0)) << length;
        delete file;
    }
}

// A position the physics cannot place, or a direction that is no unit direction, refuses the
// record (and with it the map) with an error naming the file and the field; the node keeps its
// fields. The limits themselves load.
TEST_F(node_item_test, record_numbers_out_of_range_are_refused) {
    const float nan = std::nanf("");
    // 1e20 is finite but too far out, while 3e19 squared is about 9e38 and overflows a float, so
    // its length cannot be computed naively. The last case shows that a position of exactly 1e6 is
    // accepted and that a direction of length 0.6 still passes as a unit direction.
    const struct {
        vec3_t position, direction;
        const char* error;
    } cases[] = {
        {{nan, 0, 0}, {1, 0, 0}, "node position (nan, 0, 0) is not finite or beyond 1e+06."},
        {{0, 0, 1e20f}, {1, 0, 0}, "node position (0, 0, 1e+20) is not finite or beyond 1e+06."},
        {{0, -INFINITY, 0}, {1, 0, 0},
         "node position (0, -inf, 0) is not finite or beyond 1e+06."},
        {{0, 0, 0}, {nan, 0, 1}, "node direction (nan, 0, 1) is not a unit direction."},
        {{0, 0, 0}, {0, 0, 0}, "node direction (0, 0, 0) is not a unit direction."},
        {{0, 0, 0}, {0, 3e19f, 0}, "node direction (0, 3e+19, 0) is not a unit direction."},
        {{1e6f, -1e6f, 0}, {0, 0, -0.6f}, nullptr},
    };
    node_item_u* node = add_node({0.0f, 0.0f, 0.0f});
    node_item_u* loaded = add_node({5.0f, 6.0f, 7.0f});
    // The accepted case has to stay last: it overwrites the fields of loaded, and the refused
    // cases expect position.x to be still 5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error ? c.error : "limits");
        node->position = c.position;
        node->direction = c.direction;
        // Saving does not check the numbers, which is how the bad records are made here.
        const std::string bytes = saved([&](file_t* f) { return node->save(f); });
        messages.lines.clear();
        file_t* file = open_bytes(bytes);
        // Copied now because the expected message is built after the file is deleted.
        const std::string path = file->name.c_str();
        EXPECT_EQ(loaded->load(file, 0), c.error == nullptr);
        delete file;
        if (c.error) {
            EXPECT_EQ(errors(), std::vector<std::string>{"[data] " + path + ": " + c.error});
            EXPECT_FLOAT_EQ(loaded->position.x, 5.0f);
        } else {
            EXPECT_EQ(errors(), std::vector<std::string>{});
            EXPECT_FLOAT_EQ(loaded->position.y, -1e6f);
        }
    }
}

// Node b has no links, so a copy that included them would reset the forward link of a to null.
TEST_F(node_item_test, copy_settings_leaves_the_links) {
    test_item_u* road = add_item(KDOP_ITEM_ROAD);
    node_item_u* a = add_node({0.0f, 0.0f, 0.0f});
    node_item_u* b = add_node({9.0f, 1.0f, 0.0f});
    b->direction = {0.0f, 1.0f, 0.0f};
    b->node_flags = 0x80000006;
    b->road_name_index = 3;
    a->forward_item = road;
    a->copy_settings(b);
    EXPECT_FLOAT_EQ(a->position.x, 9.0f);
    EXPECT_FLOAT_EQ(a->direction.y, 1.0f);
    EXPECT_EQ(a->node_flags, 0x80000006u);
    EXPECT_EQ(a->road_name_index, 3);
    EXPECT_EQ(a->forward_item.get(), road);
}

TEST(node_curve_length, straight_degenerate_and_bent) {
    const vec3_t x = {1.0f, 0.0f, 0.0f};
    // The arguments are the start and end directions, then the start and end positions.
    EXPECT_NEAR(curve_length(x, x, {0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}), 10.0f, 1e-3f);
    const vec3_t d = {0.6f, 0.0f, 0.8f};
    EXPECT_NEAR(curve_length(d, d, {1.0f, 5.0f, 2.0f}, {1.6f, 5.0f, 2.8f}), 1.0f, 1e-4f);
    const vec3_t zero = {0.0f, 0.0f, 0.0f};
    const vec3_t p = {4.0f, 1.0f, -3.0f};
    // Coinciding ends with zero directions must give exactly 0; a NaN from dividing by the length
    // would fail the comparison.
    EXPECT_EQ(curve_length(zero, zero, p, p), 0.0f);
    // A quarter turn of radius 10 is about 15.7 m; the cubic comes close.
    const float bent =
        curve_length({0.0f, 0.0f, 1.0f}, x, {0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 10.0f});
    // The straight chord is only 14.14 m, so the lower bound rules out a result that ignores the
    // directions.
    EXPECT_GT(bent, 15.0f);
    EXPECT_LT(bent, 16.5f);
    // A U-turn converges slowly: four passes give 13.224 m (three 12.991, five 13.306).
    EXPECT_NEAR(curve_length({-1.0f, 0.0f, 0.0f}, x, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 10.0f}),
                13.2238f, 2e-3f);
}

} // namespace
} // namespace kelvo
