// The map item base: the type table, the base record, the update-list request, bounds, edge
// linking and definition tokens.
#include "kernel/math/bounds.h"
#include "units/unit_names.h"
#include "world/world_ctrl_fixture.h"

#include <cstring>

namespace kelvo {
namespace {

using map_item_test = world_ctrl_fixture;

TEST(map_item_types, table_of_ids) {
    const struct {
        int32_t id;
        const char* name;
        int32_t tree;
    } cases[] = {
        {1, "Buildings", 0},
        {2, "Road", 0},
        {3, "Prefab", 0},
        {4, "Model", 0},
        {5, "Generic Mission Point", 1},
        {7, "Cut plane", 2},
        {8, "Mover", 1},
        {10, "No weather", 1},
        {11, "city", 1},
        {13, "Quest Point", 1},
        {14, "Bus Stop", 1},
        {15, "Animated Model", 1},
        {16, "Mission Model", 0},
    };
    for (const auto& c : cases) {
        const kdop_item_type_info_t* info = kdop_item_type_info(c.id);
        ASSERT_NE(info, nullptr) << c.id;
        EXPECT_STREQ(info->display_name, c.name);
        EXPECT_EQ(info->tree_category, c.tree) << c.id;
    }
    for (int32_t id : {-1, 0, 6, 9, 12, 17, 255})
        EXPECT_EQ(kdop_item_type_info(id), nullptr) << id;
}

TEST(map_item_kdop, overlap_is_a_test_on_five_axes) {
    // A thin slab along x = -z, and a point beside it: their x, y and z ranges overlap, but
    // (x + z) / 2 separates them.
    kdop_t a = kdop_empty();
    kdop_grow(a, {1.0f, 0.0f, -1.0f});
    kdop_grow(a, {-1.0f, 0.0f, 1.0f});
    kdop_t b = kdop_empty();
    kdop_grow(b, {0.9f, 0.0f, 0.9f});
    EXPECT_FALSE(kdop_overlap(a, b));
    EXPECT_FALSE(kdop_overlap(b, a));
    kdop_grow(b, {0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(kdop_overlap(a, b));
    EXPECT_FALSE(kdop_overlap(a, kdop_empty()));
}

TEST_F(map_item_test, base_record_round_trip_and_clamp) {
    test_item_u* item = add_item();
    EXPECT_EQ(item->view_class(), 0);
    set_bounds_around(item, {1.0f, 2.0f, 3.0f}, 2.0f);
    item->map_flags = 0xA5000011;
    item->view_distance = 7;
    const std::string bytes = saved([&](file_t* f) { return item->save(f); });
    ASSERT_EQ(bytes.size(), KDOP_ITEM_RECORD_SIZE);
    float min0;
    std::memcpy(&min0, bytes.data(), 4);
    EXPECT_FLOAT_EQ(min0, -1.0f);
    float max4;
    std::memcpy(&max4, bytes.data() + 20 + 16, 4);
    EXPECT_FLOAT_EQ(max4, (1.0f - 3.0f) / 2.0f + 2.0f);
    EXPECT_EQ(uint8_t(bytes[44]), 7);

    test_item_u* loaded = add_item();
    file_t* file = open_bytes(bytes);
    ASSERT_TRUE(loaded->load(file, 0));
    delete file;
    EXPECT_EQ(std::memcmp(&loaded->bounds, &item->bounds, sizeof(kdop_t)), 0);
    EXPECT_EQ(loaded->map_flags, 0xA5000011u);
    EXPECT_EQ(loaded->view_distance, 3);
    EXPECT_EQ(loaded->view_class(), 2);
}

// A write refused in any of the three parts fails the save; the parts after it are still
// written (the bounds stop at their first refused float).
TEST_F(map_item_test, base_record_save_fails_with_any_part) {
    test_item_u* item = add_item();
    const struct { uint64_t refused_at, end; } cases[] = {{0, 5}, {40, 41}, {44, 44}};
    for (const auto& c : cases) {
        refusing_file_t file(c.refused_at);
        EXPECT_FALSE(item->save(&file)) << c.refused_at;
        EXPECT_EQ(file.position, c.end) << c.refused_at;
    }
}

TEST_F(map_item_test, short_base_record_keeps_what_it_could_not_read) {
    test_item_u* item = add_item();
    item->bounds = kdop_empty();
    item->map_flags = 0x1234;
    item->view_distance = 2;
    const std::string bytes = saved([&](file_t* f) { return item->save(f); });
    // The parts are read on after a failure, from where the file stands: a cut inside the
    // bounds or the flags lets view_distance read a byte of them. Only the ends are checked.
    const struct {
        size_t length;
        bool bounds_read;
    } cuts[] = {{0, false}, {10, false}, {41, true}, {44, true}};
    for (const auto& c : cuts) {
        test_item_u* loaded = add_item();
        loaded->map_flags = 0x99;
        loaded->view_distance = 1;
        file_t* file = open_bytes(bytes.substr(0, c.length));
        EXPECT_FALSE(loaded->load(file, 0)) << c.length;
        delete file;
        EXPECT_EQ(loaded->map_flags, c.length >= 44 ? 0x1234u : 0x99u) << c.length;
        if (c.length == 0 || c.length == 44) {
            EXPECT_EQ(loaded->view_distance, 1) << c.length;
        }
        if (c.bounds_read) {
            EXPECT_EQ(loaded->bounds.max[4], -KDOP_EMPTY);
        }
    }
    // The failed float reads 0; the ones after it keep their values.
    test_item_u* cut = add_item();
    file_t* file = open_bytes(bytes.substr(0, 6));
    EXPECT_FALSE(read_bounds(cut, file));
    delete file;
    EXPECT_EQ(cut->bounds.min[0], KDOP_EMPTY);
    EXPECT_EQ(cut->bounds.min[1], 0.0f);
    EXPECT_EQ(cut->bounds.min[2], KDOP_EMPTY);
}

TEST_F(map_item_test, update_list_holds_an_item_once_per_frame) {
    test_item_u* a = add_item();
    test_item_u* b = add_item();
    request_frame_update(a);
    request_frame_update(a);
    request_frame_update(b);
    ASSERT_EQ(world->update_list.count(), 2u);
    EXPECT_TRUE(a->state & ITEM_STATE_UPDATE_LIST);
    // An item listed during the walk is reached in the same frame.
    test_item_u* late = add_item();
    b->then_request = late;
    world->update();
    EXPECT_EQ(a->frame_updates, 1u);
    EXPECT_EQ(b->frame_updates, 1u);
    EXPECT_EQ(late->frame_updates, 1u);
    EXPECT_EQ(world->update_list.count(), 0u);
    for (test_item_u* item : {a, b, late})
        EXPECT_FALSE(item->state & ITEM_STATE_UPDATE_LIST);
    request_frame_update(a);
    EXPECT_EQ(world->update_list.count(), 1u);
    world->clear_update_list();
    EXPECT_EQ(world->update_list.count(), 0u);
    EXPECT_FALSE(a->state & ITEM_STATE_UPDATE_LIST);

    // No item, or no world to list it in: nothing happens.
    request_frame_update(nullptr);
    EXPECT_EQ(world->update_list.count(), 0u);
    controller_clear_current();
    request_frame_update(a);
    EXPECT_FALSE(a->state & ITEM_STATE_UPDATE_LIST);
}

TEST_F(map_item_test, empty_segment_gives_a_box_around_the_first_node) {
    add_item();
    test_item_u* item = add_item();
    item->link_nodes(add_node({10.0f, 0.0f, 20.0f}), add_node({30.0f, 0.0f, 20.0f}));
    segment_t empty(false);
    messages.lines.clear();
    EXPECT_FALSE(fit_bounds_to_segment(item, &empty));
    EXPECT_FLOAT_EQ(item->bounds.min[0], -40.0f);
    EXPECT_FLOAT_EQ(item->bounds.max[0], 60.0f);
    EXPECT_FLOAT_EQ(item->bounds.max[2] - item->bounds.min[2], 100.0f);
    EXPECT_EQ(errors(), std::vector<std::string>{"Empty edge : 1"});
    // An item outside the world's items is named -1.
    owner_ptr_t<test_item_u> loose(
        static_cast<test_item_u*>(units.create_unit(&test_item_u::descriptor)));
    messages.lines.clear();
    EXPECT_FALSE(fit_bounds_to_segment(loose.get(), &empty));
    EXPECT_EQ(errors(), std::vector<std::string>{"Empty edge : -1"});

    const uint32_t vertices[] = {2};
    const uint32_t indices[] = {0};
    ASSERT_TRUE(empty.alloc_parts(1, vertices, indices, 0));
    empty.vertex_data[0][0] = {{1.0f, 0.0f, 0.0f}, {}, 0, {}};
    empty.vertex_data[0][1] = {{0.0f, 0.0f, 4.0f}, {}, 0, {}};
    empty.vertex_counts[0] = 2;
    EXPECT_TRUE(fit_bounds_to_segment(item, &empty));
    EXPECT_FLOAT_EQ(item->bounds.min[0], -0.5f);
    EXPECT_FLOAT_EQ(item->bounds.max[2], 4.5f);
}

// Start and end node of a road along +x, with what they held before the link.
struct link_case_t {
    const char* name;
    kdop_item_type_t start_forward; // 0: none
    uint32_t start_flags;
    kdop_item_type_t end_backward;
    // Expected: the start node's backward item (0 none, 1 its old forward item, 2 its old
    // backward item), the start direction's x, the end node's forward item (0 none, 1 its old
    // backward item), and the end direction's z (both nodes start along +z).
    int start_backward_is;
    float start_direction_x;
    int end_forward_is;
    float end_direction_z;
};

TEST_F(map_item_test, linking_an_edge_item_to_its_nodes) {
    const link_case_t cases[] = {
        // A prefab already forward at the start moves back, and the direction turns.
        {"prefab forward", KDOP_ITEM_PREFAB, 0, KDOP_ITEM_NONE, 1, -1.0f, 0, 0.70710677f},
        // A bus stop is a standing item too.
        {"bus stop forward", KDOP_ITEM_BUS_STOP, 0, KDOP_ITEM_NONE, 1, -1.0f, 0, 0.70710677f},
        // A road forward is replaced; the backward link stays.
        {"replaced road", KDOP_ITEM_ROAD, 0, KDOP_ITEM_NONE, 2, 1.0f, 0, 0.70710677f},
        // Bit 0x4: the old forward road goes back, the direction stays as it was.
        {"keep direction", KDOP_ITEM_ROAD, NODE_KEEP_DIRECTION, KDOP_ITEM_NONE, 1, 0.0f, 0,
         0.70710677f},
        // A prefab arriving at the end moves forward there; the end direction is not smoothed
        // but turned.
        {"prefab at end", KDOP_ITEM_NONE, 0, KDOP_ITEM_PREFAB, 2, 1.0f, 1, -1.0f},
    };
    for (const link_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        world->clear_map();
        node_item_u* s = add_node({0.0f, 0.0f, 0.0f});
        node_item_u* e = add_node({10.0f, 0.0f, 0.0f});
        s->direction = {0.0f, 0.0f, 1.0f};
        e->direction = {0.0f, 0.0f, 1.0f};
        s->node_flags = c.start_flags;
        test_item_u* old_backward = add_item(KDOP_ITEM_ROAD);
        s->backward_item = old_backward;
        test_item_u* old_forward = nullptr;
        if (c.start_forward) {
            old_forward = add_item(c.start_forward);
            s->forward_item = old_forward;
        }
        test_item_u* end_item = nullptr;
        if (c.end_backward) {
            end_item = add_item(c.end_backward);
            e->backward_item = end_item;
        }
        test_item_u* road = add_item(KDOP_ITEM_ROAD);
        const float length = link_edge_nodes(s, road, e);

        EXPECT_TRUE(s->node_flags & NODE_LINKED);
        EXPECT_FALSE(e->node_flags & NODE_LINKED);
        EXPECT_EQ(s->forward_item.get(), road);
        EXPECT_EQ(e->backward_item.get(), road);
        kdop_item_u* expected_back = c.start_backward_is == 1   ? old_forward
                                     : c.start_backward_is == 2 ? old_backward
                                                                : nullptr;
        EXPECT_EQ(s->backward_item.get(), expected_back);
        EXPECT_EQ(e->forward_item.get(), c.end_forward_is ? end_item : nullptr);
        if (c.start_direction_x == 0.0f) {
            EXPECT_FLOAT_EQ(s->direction.z, 1.0f);
        } else if (c.start_direction_x < 0.0f) {
            // Not smoothed (a standing item is linked), then negated.
            EXPECT_FLOAT_EQ(s->direction.z, -1.0f);
        } else {
            // Smoothed towards the chord: (0, 0, 1) + (1, 0, 0), normalised.
            EXPECT_NEAR(s->direction.x, 0.70710677f, 1e-6f);
            EXPECT_NEAR(s->direction.z, 0.70710677f, 1e-6f);
        }
        // Smoothed: (0, 0, 1) + (1, 0, 0) normalised; turned: (0, 0, -1).
        EXPECT_NEAR(e->direction.z, c.end_direction_z, 1e-6f);
        EXPECT_NEAR(e->direction.x, c.end_direction_z < 0.0f ? 0.0f : 0.70710677f, 1e-6f);
        EXPECT_GT(length, 10.0f);
    }
}

TEST_F(map_item_test, definition_tokens) {
    token_t token{123};
    EXPECT_TRUE(save_unit_token(nullptr, token));
    EXPECT_EQ(token.value, 0u);
    EXPECT_EQ(find_unit_by_token(token_t{}, "road"), nullptr);
    EXPECT_EQ(find_unit_by_token(token_t{TOKEN_DESTROYED_BIT}, "road"), nullptr);

    owner_ptr_t<unit_t> road(static_cast<unit_t*>(units.create_unit(&unit_t::descriptor)));
    ASSERT_TRUE(unit_set_name(true, "road.main_st", road.get()));
    ASSERT_TRUE(save_unit_token(road.get(), token));
    token_t expected;
    ASSERT_TRUE(token_from_string("main_st", expected));
    EXPECT_EQ(token.value, expected.value);
    EXPECT_EQ(find_unit_by_token(token, "road"), road.get());
    EXPECT_EQ(find_unit_by_token(token, "city"), nullptr);
}

using map_item_death_test = map_item_test;

TEST_F(map_item_death_test, traffic_operations_of_items_without_lanes_are_fatal) {
    test_item_u* item = add_item(KDOP_ITEM_MODEL);
    EXPECT_DEATH(item->ai_advance_vehicle(nullptr, 0.1f),
                 "Unexpected ai_advance_vehicle\\(\\) method called.");
    EXPECT_DEATH(item->ai_change_lane(nullptr, 1),
                 "Unexpected ai_change_lane\\(\\) method called.");
}

} // namespace
} // namespace kelvo
