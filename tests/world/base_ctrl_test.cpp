// The world container: nodes, the segment pool, the per-frame update and the start-up's
// physics scene.
#include "kernel/cvar/cvar.h"
#include "physics/physics.h"
#include "segment/noise.h"
#include "world/world_ctrl_fixture.h"

namespace kelvo {
namespace {

using base_ctrl_test = world_ctrl_fixture;

TEST_F(base_ctrl_test, new_world_is_current_and_empty) {
    EXPECT_EQ(base_ctrl_current(), world.get());
    EXPECT_EQ(segment_get_world(), world.get());
    EXPECT_NE(world->main_cache(), nullptr);
    EXPECT_NE(world->segment_cache_cube.get(), nullptr);
    EXPECT_EQ(world->min_view_depth, 300.0f);
    EXPECT_EQ(world->activation_budget, 20.0f);
    // The distance is kept squared: 600 times 600 is 360000.
    EXPECT_EQ(world->leaf_distance_sq, 360000.0f);
    // A keep volume starts out empty, shown here on its fifth direction.
    EXPECT_EQ(world->keep_volumes[2].min[4], KDOP_EMPTY);
    EXPECT_EQ(world->get_player(), nullptr);
    // Null is an allowed question for both lookups and gives -1, the answer for no index.
    EXPECT_EQ(world->item_index(static_cast<kdop_item_u*>(nullptr)), -1);
    EXPECT_EQ(world->node_index(nullptr), -1);
}

TEST_F(base_ctrl_test, find_or_add_node_snaps_closer_than_a_tenth) {
    node_item_u* first = add_node({100.0f, 5.0f, -20.0f});
    const struct {
        vec3_t at;
        bool same;
    } cases[] = {
        {{100.09f, 5.0f, -20.0f}, true},  {{100.0f, 5.0f, -19.91f}, true},
        {{100.11f, 5.0f, -20.0f}, false}, {{100.0f, 5.09f, -20.0f}, true},
        {{100.0f, 4.91f, -20.0f}, true},  {{100.0f, 4.89f, -20.0f}, false},
        {{100.0f, 5.11f, -20.0f}, false}, {{100.0f, 5.0f, -20.11f}, false},
    };
    // Nodes made by earlier cases stay in the world. The cases are spaced so that a later point
    // still has only the first node within reach: y 5.09 is 0.11 away in x from the node at
    // 100.11.
    for (const auto& c : cases) {
        const uint32_t before = world->nodes.count();
        node_item_u* node = add_node(c.at);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node == first, c.same) << c.at.x << " " << c.at.y << " " << c.at.z;
        EXPECT_EQ(world->nodes.count(), before + (c.same ? 0 : 1));
    }
}

TEST_F(base_ctrl_test, nodes_by_index_and_removal) {
    // This makes three slots without nodes; ensure_node_existence fills one when it is first asked
    // for.
    ASSERT_TRUE(world->nodes.grow_by(3));
    node_item_u* made = world->ensure_node_existence(1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(world->ensure_node_existence(1), made);
    // A dead node's slot gets a new one.
    world->nodes[1].get()->destroy();
    node_item_u* fresh = world->ensure_node_existence(1);
    EXPECT_NE(fresh, nullptr);
    EXPECT_NE(fresh, made);
    messages.lines.clear();
    // With three slots the last index is 2, so 3 is the first one outside. It gives null and one
    // error and does not grow the array.
    EXPECT_EQ(world->ensure_node_existence(3), nullptr);
    EXPECT_EQ(errors(),
              std::vector<std::string>{
                  "[game] Attempt to index node out of bounds (ensure_node_existence())."});

    // Slot 0 is never filled in this test, so the numbering has to cope with an empty slot and
    // still give this node index 2.
    node_item_u* last = world->ensure_node_existence(2);
    world->number_items_and_nodes();
    EXPECT_EQ(world->node_index(last), 2);
    // Removal closes the gap and keeps the order: the node at index 2 moves down to index 1.
    world->remove_node(fresh);
    ASSERT_EQ(world->nodes.count(), 2u);
    EXPECT_EQ(world->nodes[1].get(), last);
    // The node is no longer in the array, so a second removal must change nothing.
    world->remove_node(fresh);
    EXPECT_EQ(world->nodes.count(), 2u);
}

// A full pool makes room by giving up its least recently used segment. The test follows one such
// exchange, then the case where that segment may not go, then the return of segments from inside
// and outside the pool.
TEST_F(base_ctrl_test, segment_pool_evicts_its_oldest_unless_solid) {
    ASSERT_TRUE(world->reserve_segments(2));
    segment_t* a = world->take_segment();
    segment_t* b = world->take_segment();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Only b is touched, which makes a the older of the two although both were just taken.
    b->touch(5);
    // a is the least recently used: it goes.
    segment_t* c = world->take_segment();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(world->segments.count(), 2u);
    // The array closes up after a is evicted, so b moves to slot 0 and the new segment takes slot
    // 1.
    EXPECT_EQ(world->segments[0].get(), b);
    EXPECT_EQ(world->segments[1].get(), c);
    // b is now the oldest and solid: nothing is taken.
    b->flags |= SEGMENT_SHAPES;
    messages.lines.clear();
    // The search does not go on to c, which the test never made solid: when the oldest segment
    // must stay, the caller gets null and has to handle it.
    EXPECT_EQ(world->take_segment(), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"Segment pool exhausted !"});
    EXPECT_EQ(world->segments.count(), 2u);
    b->flags &= ~SEGMENT_SHAPES;

    world->return_segment(b);
    EXPECT_EQ(world->segments.count(), 1u);
    // This segment was never in the pool. Handing it back must leave both the pool and the segment
    // alone, since it lives on the stack.
    segment_t outside(false);
    world->return_segment(&outside);
    EXPECT_EQ(world->segments.count(), 1u);
    // Returning a segment lowers the count but not the capacity, so the place can be used again
    // without a new reserve.
    EXPECT_EQ(world->segments.capacity(), 2u);
}

TEST_F(base_ctrl_test, update_steps_timers_relight_and_testables) {
    ASSERT_TRUE(world->init());
    ASSERT_TRUE(world->reserve_segments(4));
    for (int i = 0; i < 3; ++i)
        world->take_segment();
    // The flags decide what the relight pass does with each segment: active ones are passed by,
    // cached or solid ones that are not active are relit.
    world->segments[0]->flags = SEGMENT_ACTIVE | SEGMENT_CACHED; // stepped over
    world->segments[1]->flags = SEGMENT_CACHED;                  // relit
    world->segments[2]->flags = SEGMENT_SHAPES;                  // relit

    auto* keep = static_cast<test_testable_u*>(units.create_unit(&test_testable_u::descriptor));
    auto* leave = static_cast<test_testable_u*>(units.create_unit(&test_testable_u::descriptor));
    world->items.prepend_move(0, owner_ptr_t<kdop_item_u>(keep));
    world->items.prepend_move(0, owner_ptr_t<kdop_item_u>(leave));
    world->add_testable(keep);
    world->add_testable(leave);
    EXPECT_TRUE(leave->in_test_list);
    // Tested from the last to the first.
    std::vector<test_testable_u*> order;
    keep->order = &order;
    leave->order = &order;
    // A direct call before any frame, so each testable has been tested once when the frames begin.
    world->update_testables();
    EXPECT_EQ(order, (std::vector<test_testable_u*>{leave, keep}));
    // From now on this testable answers that it wants to leave. It is still tested in the next
    // frame, because that test is what takes it off the list.
    leave->keep = false;

    world->relight_pass = true;
    services.step = 0.6f;
    // Frame 1: timer 0.6. Frame 2: 1.2, segment 0 is stepped over (timer kept). Frame 3: 1.8,
    // segment 1 relit (timer 0). Frames 4, 5: 0.6, 1.2, segment 2 relit, the pass ends.
    const struct {
        uint32_t index;
        float timer;
        bool pass;
    } frames[] = {
        {0, 0.6f, true}, {1, 1.2f, true}, {2, 0.0f, true}, {2, 0.6f, true}, {0, 0.0f, false}};
    for (const auto& f : frames) {
        world->update();
        EXPECT_EQ(world->relight_index, f.index);
        // The timer is a sum of float steps, so it is compared with a small tolerance.
        EXPECT_NEAR(world->relight_timer, f.timer, 1e-5f);
        EXPECT_EQ(world->relight_pass, f.pass);
    }
    // Five frames of 0.6 s give 3.0 s, which is still inside the first state of both timers, 9 s
    // and 6 s long.
    EXPECT_FLOAT_EQ(world->light_timer_4->time, 3.0f);
    EXPECT_FLOAT_EQ(world->light_timer_6->time, 3.0f);
    // One direct call and five frames make 6 tests. The other testable gets the direct call and
    // the first frame only, which makes 2.
    EXPECT_EQ(keep->tests, 6u);
    EXPECT_EQ(leave->tests, 2u);
    EXPECT_FALSE(leave->in_test_list);
    ASSERT_EQ(world->testables.count(), 1u);
    EXPECT_EQ(world->testables[0].get(), keep);
}

// Groups that collide in a world: 7 only with 1; 15 and 16 only with 8-14; 17 only with 3 and
// 4; every other pair but 2-3, 2-4, 2-5 and 3 with 8-13.
bool world_groups_collide(int32_t a, int32_t b) {
    // Returns whether g is a group with a closed list of partners, and if so writes the answer to
    // result. The two are kept apart because "no rule" and "does not collide" must not be
    // confused.
    auto only = [](int32_t g, int32_t other, int32_t& result) {
        if (g == 7)
            result = other == 1;
        else if (g == 15 || g == 16)
            result = other >= 8 && other <= 14;
        else if (g == 17)
            result = other == 3 || other == 4;
        else
            return false;
        return true;
    };
    int32_t result = 0;
    // The closed lists are asked in both orders, so the answer does not depend on which group
    // comes first. For 3 and 17 the first call finds no rule for 3, the second finds 3 in the list
    // of 17, and the pair collides.
    if (only(a, b, result) || only(b, a, result))
        return result != 0;
    auto pair = [&](int32_t x, int32_t y) { return (a == x && b == y) || (a == y && b == x); };
    if (pair(2, 3) || pair(2, 4) || pair(2, 5))
        return false;
    // Group 14 is left out on purpose of the range: 3 and 14 do collide.
    for (int32_t g = 8; g <= 13; ++g)
        if (pair(3, g))
            return false;
    return true;
}

TEST_F(base_ctrl_test, init_sets_up_timers_and_the_physics_scene) {
    ASSERT_TRUE(world->init());
    ASSERT_NE(world->light_timer_4.get(), nullptr);
    EXPECT_EQ(world->light_timer_4->state_count, 4u);
    EXPECT_EQ(world->light_timer_4->durations[0], 9.0f);
    EXPECT_EQ(world->light_timer_6->state_count, 6u);
    EXPECT_EQ(world->light_timer_6->durations[0], 6.0f);
    EXPECT_EQ(world->light_timer_6->durations[1], 2.0f);

    physics_scene_t* scene = world->physics_scene.get();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->scale, 1.0f);
    EXPECT_EQ(scene->step_rate, 30u);
    EXPECT_EQ(scene->draw_mode, PHYSICS_DRAW_MARKED);
    EXPECT_FLOAT_EQ(scene->get_gravity().y, -9.81f);
    const float frictions[] = {0.0f, 80.0f, 30.0f, 10.0f, 10.0f};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(scene->materials[i].friction, frictions[i]) << i;
        EXPECT_EQ(scene->materials[i].bounce, 0.0f) << i;
    }
    // Every pair is looked up in both orders, so a rule entered on only one side of the table
    // would show. No pair may have its response turned off, whether it collides or not.
    for (int32_t a = 0; a < int32_t(PHYSICS_GROUPS); ++a)
        for (int32_t b = 0; b < int32_t(PHYSICS_GROUPS); ++b) {
            EXPECT_EQ(scene->collide[a][b] != 0, world_groups_collide(a, b)) << a << "-" << b;
            EXPECT_EQ(scene->no_response[a][b], 0) << a << "-" << b;
        }
}

// Services that hand out the game's own unit array.
class game_units_services_t : public test_world_services_t {
  public:
    owner_units_t* game_units() override { return &units_of_game; }
    // The array lives in the services object and not in a world, so what one init reads is still
    // there for the next.
    owner_units_t units_of_game;
};

// The folders read for any class keep units of every class: the hookups and trees once per
// program, the unsorted units with the definitions.
TEST_F(base_ctrl_test, unit_folders_of_any_class_keep_every_unit) {
    write_file("/unit/hookup/h.sii", "SiiNunit\n{\ncity_data : hook.a {\n}\n"
                                     "road_data : hook.b {\n}\n}\n");
    write_file("/unit/tree/t.sii", "SiiNunit\n{\ncity_data : tree.a {\n}\n}\n");
    write_file("/unit/unsorted/u.sii", "SiiNunit\n{\nroad_data : misc.a {\n}\n}\n");
    game_units_services_t game;
    // Must come before init, which reads the hookup and tree folders into the array these services
    // hand out.
    world_set_services(&game);
    messages.lines.clear();
    ASSERT_TRUE(world->init());
    // Two hookups and one tree. The unsorted unit is not among them; it comes only with
    // load_definition_units. The two checks below show the order, with hookups before trees.
    ASSERT_EQ(game.units_of_game.count(), 3u);
    EXPECT_STREQ(game.units_of_game[1]->get_descriptor()->type_name, "road_data");
    EXPECT_STREQ(game.units_of_game[2]->get_descriptor()->type_name, "city_data");
    // A second world finds the array filled and reads nothing again.
    ASSERT_TRUE(world->init());
    EXPECT_EQ(game.units_of_game.count(), 3u);
    // The builders' noise tables (one reference however often init runs) and scatter tree.
    EXPECT_NE(noise_table_b(), nullptr);
    EXPECT_NE(world->scatter_tree.root, nullptr);

    world->load_definition_units();
    ASSERT_EQ(world->definitions[WORLD_DEF_UNSORTED].count(), 1u);
    EXPECT_STREQ(world->definitions[WORLD_DEF_UNSORTED][0]->get_descriptor()->type_name,
                 "road_data");
    // Other errors may have been logged and are let through; only one that mentions a hookup unit
    // fails the test.
    for (const std::string& e : errors())
        EXPECT_EQ(e.find("hook."), std::string::npos) << e;
    // Init ran twice on this world, yet ending it once frees the noise table, so the second run
    // took no further reference.
    world.reset();
    EXPECT_EQ(noise_table_b(), nullptr);
    // The units are cleared and the fixture's own services put back before the local object goes
    // out of scope.
    game.units_of_game.clear();
    world_set_services(&services);
}

TEST_F(base_ctrl_test, collision_boxes_are_drawn_when_g_colbox_begins_with_1) {
    cvar_t colbox("g_colbox", "0", CVAR_INT, 0);
    cvar_register(&colbox, false);
    // The first character decides, not the number: "10" turns the drawing on, while " 1" starts
    // with a space and does not, although it would read as 1.
    const struct {
        const char* value;
        int32_t draw_mode;
    } cases[] = {{"0", PHYSICS_DRAW_MARKED},
                 {"1", PHYSICS_DRAW_ALL},
                 {"10", PHYSICS_DRAW_ALL},
                 {" 1", PHYSICS_DRAW_MARKED}};
    for (const auto& c : cases) {
        ASSERT_TRUE(colbox.set(c.value));
        // The draw mode is settled in init, so init has to run again for each value.
        ASSERT_TRUE(world->init());
        EXPECT_EQ(world->physics_scene->draw_mode, c.draw_mode) << c.value;
    }
    // The variable is local, so it must leave the register before the function ends.
    cvar_unregister(&colbox);
}

// Each container is given something first, so that an empty one afterwards shows the work of
// clear_map and not a list that was never filled.
TEST_F(base_ctrl_test, clear_map_empties_items_nodes_and_lists) {
    test_item_u* item = add_item();
    item->link_nodes(add_node({0.0f, 0.0f, 0.0f}), add_node({5.0f, 0.0f, 0.0f}));
    request_frame_update(item);
    // These lists hold links and not ownership; left uncleared they would go on naming items that
    // are gone.
    world->active_items.push_back(link_ptr_t<kdop_item_u>(item));
    world->cut_plane_list.push_back(link_ptr_t<kdop_item_u>(item));
    kdop_tree_builder_t builder;
    ASSERT_TRUE(builder.add_item(0, {0, 0, 0}, {-1, -1, -1}, {1, 1, 1}));
    ASSERT_TRUE(builder.build(world->item_trees[ITEM_TREE_ACTIVE]));
    ASSERT_NE(world->item_trees[ITEM_TREE_ACTIVE].root, nullptr);
    ASSERT_TRUE(world->reserve_segments(2));
    world->take_segment();
    world->clear_map();
    EXPECT_EQ(world->items.count(), 0u);
    EXPECT_EQ(world->nodes.count(), 0u);
    EXPECT_EQ(world->update_list.count(), 0u);
    EXPECT_EQ(world->segments.count(), 0u);
    // The pool is emptied but keeps its size, so a new map can take segments without another
    // reserve.
    EXPECT_EQ(world->segments.capacity(), 2u);
    EXPECT_EQ(world->active_items.count(), 0u);
    EXPECT_EQ(world->cut_plane_list.count(), 0u);
    EXPECT_EQ(world->item_trees[ITEM_TREE_ACTIVE].root, nullptr);
    // Both the root and the storage behind it must be gone, or the tree would still hold indices
    // of removed items.
    EXPECT_EQ(world->item_trees[ITEM_TREE_ACTIVE].data, nullptr);
}

// Services that hand out a storage unit for every vehicle folder.
class storage_services_t : public test_world_services_t {
  public:
    // Any unit will do for any folder, because the test only looks at whether the world lets go of
    // it.
    unit_base_t* create_vehicle_storage(const char*) override {
        return get_default_unit_system()->create_unit(&city_data_u::descriptor);
    }
};

// A world's end lets go of everything it holds at once, not when its memory goes.
TEST_F(base_ctrl_test, destroy_lets_go_of_everything_at_once) {
    storage_services_t storage;
    world_set_services(&storage);
    ASSERT_TRUE(world->init());
    world->load_driveable_vehicles();
    world->load_ai_vehicles();
    ASSERT_NE(world->ai_vehicles.get(), nullptr);
    test_item_u* item = add_item();
    item->link_nodes(add_node({0.0f, 0.0f, 0.0f}), add_node({5.0f, 0.0f, 0.0f}));
    world->active_items.push_back(link_ptr_t<kdop_item_u>(item));
    world->cut_plane_list.push_back(link_ptr_t<kdop_item_u>(item));
    ASSERT_TRUE(world->reserve_segments(1));
    ASSERT_NE(world->take_segment(), nullptr);
    world->load_resource_server();
    ASSERT_NE(world->resource_server.get(), nullptr);

    // This link keeps the world's memory readable after its owner has ended it, so the members can
    // be looked at in between.
    link_ptr_t<test_ctrl_u> kept(world.get());
    world.reset();
    const test_ctrl_u* w = kept.stored();
    EXPECT_EQ(w->items.count(), 0u);
    EXPECT_EQ(w->nodes.count(), 0u);
    EXPECT_EQ(w->active_items.count(), 0u);
    EXPECT_EQ(w->cut_plane_list.count(), 0u);
    EXPECT_EQ(w->segments.count(), 0u);
    // The links are read with stored(), which, as with kept above, gives the pointer even when its
    // unit has ended. A null here means the member itself was cleared, not just that its target
    // died.
    for (const void* held : {static_cast<const void*>(w->physics_scene.get()),
                             static_cast<const void*>(w->physics_server.get()),
                             static_cast<const void*>(w->driveable_vehicles.stored()),
                             static_cast<const void*>(w->ai_vehicles.stored()),
                             static_cast<const void*>(w->light_timer_4.stored()),
                             static_cast<const void*>(w->light_timer_6.stored()),
                             static_cast<const void*>(w->segment_cache.stored()),
                             static_cast<const void*>(w->segment_cache_cube.stored()),
                             static_cast<const void*>(w->resource_server.stored())})
        EXPECT_EQ(held, nullptr);
    // The last hold on the old world goes before the fixture's services are put back and the local
    // ones end.
    kept.reset();
    world_set_services(&services);
}

using base_ctrl_death_test = base_ctrl_test;

TEST_F(base_ctrl_death_test, the_abstract_world_cannot_be_cloned) {
    // The clone ends the process, so it runs in a child and the fixture's world is untouched. The
    // message names the abstract base, although the world here is of a derived type.
    EXPECT_DEATH(world->clone(), "Can not clone instance of abstract class base_ctrl_u.");
}

} // namespace
} // namespace kelvo
