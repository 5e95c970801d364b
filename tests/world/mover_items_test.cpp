// Movers and cut planes: the motion at fixed times (starting over, bouncing, waiting), paths
// whose lengths and nodes are out of step, the 400 m testable list, editing the path, the map
// records, and the cut plane's sides, lines and camera side with the cut of a buildings row.
#include "../../tools/modelwrite.h"
#include "kernel/math/matrix.h"
#include "kernel/math/quaternion.h"
#include "kernel/util/bezier.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"
#include "render/lines/lines.h"
#include "world/items/buildings_item.h"
#include "world/items/mover_items.h"
#include "effects/packets/rpp_packets.h"
#include "models/model_resource.h"
#include "units/tie/unit_resource_tie.h"
#include "world/environment_fixture.h"
#include "world/world_ctrl_fixture.h"

#include <cmath>
#include <cstring>

namespace kelvo {
namespace {

class mover_items_test : public world_ctrl_fixture {
  protected:
    void TearDown() override {
        gfx_stacks_reset();
        world_ctrl_fixture::TearDown();
    }
    template <typename T>
    T* add(std::initializer_list<vec3_t> path = {}) {
        auto* item = static_cast<T*>(units.create_unit(&T::descriptor));
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(item));
        uint32_t i = 0;
        for (const vec3_t& p : path)
            item->set_node(i++, add_node(p));
        return item;
    }
    // A mover on a straight path along x through 0, 10 and 20, lengths 10 and 10.
    mover_item_u* straight_mover(uint32_t flags, float wait) {
        auto* mover = add<mover_item_u>({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
        for (float l : {10.0f, 10.0f})
            mover->lengths.prepend_copy(mover->lengths.count(), l);
        mover->map_flags = flags;
        mover->end_wait = wait;
        mover->speed = 5;
        return mover;
    }
    // The world's camera at at; cut planes read it as the render core's eye.
    void set_camera(const vec3_t& at) {
        world->eye = at;
        gfx_camera_stack().top_entry().inverse = placement_matrix(placement_t{at, {1, 0, 0, 0}});
        gfx_camera_changed();
    }
};

// Steps of 0.5 s at 5 m/s move a quarter of a 10 m segment each.
TEST_F(mover_items_test, motion_at_fixed_times) {
    const struct {
        uint32_t flags;
        float wait;
        uint32_t frames;
        float x;
        uint32_t bits; // waiting and backwards
        const char* what;
    } cases[] = {
        {0, 0, 4, 10, 0, "param reaches 1 without passing it"},
        {0, 0, 5, 12.5f, 0, "into the second segment"},
        {0, 0, 9, 2.5f, 0, "start over keeping the overshoot"},
        {0, 2, 9, 20, MOVER_WAITING, "wait where last placed"},
        {0, 2, 12, 20, MOVER_WAITING, "still waiting"},
        {0, 2, 13, 2.5f, 0, "the wait ends: the first segment from 0 with the full step"},
        {MOVER_BOUNCE, 0, 9, 17.5f, MOVER_BACKWARDS, "bounce"},
        {MOVER_BOUNCE, 0, 16, 0, MOVER_BACKWARDS, "back at node 0"},
        {MOVER_BOUNCE, 0, 17, 2.5f, 0, "and forward again"},
        {MOVER_BOUNCE, 2, 9, 20, MOVER_WAITING | MOVER_BACKWARDS, "bounce, then wait"},
        {MOVER_BOUNCE, 2, 13, 17.5f, MOVER_BACKWARDS, "back from the end with param 1"},
        {MOVER_BOUNCE, 2, 21, 0, MOVER_WAITING, "waits again at node 0"},
        {MOVER_BOUNCE, 2, 25, 2.5f, 0, "and forward from 0"},
    };
    for (const auto& c : cases) {
        mover_item_u* mover = straight_mover(c.flags, c.wait);
        for (uint32_t f = 0; f < c.frames; ++f)
            mover->advance(0.5f);
        EXPECT_FLOAT_EQ(mover->placement.position.x, c.x) << c.what;
        EXPECT_EQ(mover->progress & (MOVER_WAITING | MOVER_BACKWARDS), c.bits) << c.what;
    }
}

// Curved segments follow the Bezier of the node directions; "Follow dir" turns the rotation
// along the path, against it while moving back. Speed 0 keeps the mover at node 0, facing
// node 1 with "Follow dir".
TEST_F(mover_items_test, curves_rotation_and_speed_zero) {
    mover_item_u* mover = straight_mover(MOVER_CURVED | MOVER_FOLLOW_DIR | MOVER_BOUNCE, 0);
    mover->get_node(1)->position = {10, 0, 10};
    mover->rebuild(); // directions and lengths from the nodes
    EXPECT_GT(mover->lengths[0], 14.142f);
    const vec3_t d1 = mover->get_node(1)->direction;
    EXPECT_NEAR(d1.x, 1.0f, 1e-5f); // along the sum of (1, 0, 1) and (1, 0, -1)
    EXPECT_NEAR(d1.z, 0.0f, 1e-5f);
    mover->param = 0.5f;
    mover->advance(0.0f);
    vec3_t position, tangent;
    const float third = mover->lengths[0] / 3;
    const vec3_t d0 = mover->get_node(0)->direction;
    bezier_eval({0, 0, 0}, {d0.x * third, d0.y * third, d0.z * third}, {10, 0, 10},
                {d1.x * third, d1.y * third, d1.z * third}, 0.5f, &position, &tangent);
    EXPECT_FLOAT_EQ(mover->placement.position.x, position.x);
    EXPECT_FLOAT_EQ(mover->placement.position.z, position.z);
    const quat_t facing = quat_from_direction(tangent);
    EXPECT_FLOAT_EQ(mover->placement.orientation.w, facing.w);
    EXPECT_FLOAT_EQ(mover->placement.orientation.y, facing.y);
    mover->progress |= MOVER_BACKWARDS;
    mover->advance(0.0f);
    const quat_t back = quat_from_direction({-tangent.x, -tangent.y, -tangent.z});
    EXPECT_FLOAT_EQ(mover->placement.orientation.w, back.w);
    EXPECT_FLOAT_EQ(mover->placement.orientation.y, back.y);

    mover_item_u* still = straight_mover(MOVER_FOLLOW_DIR, 0);
    still->speed = 0;
    still->placement.position = {7, 7, 7};
    still->rebuild();
    for (int i = 0; i < 4; ++i)
        still->advance(0.5f);
    EXPECT_EQ(still->placement.position.x, 0.0f);
    EXPECT_EQ(still->placement.position.y, 0.0f);
    const quat_t to_node_1 = quat_from_direction({10, 0, 0});
    EXPECT_FLOAT_EQ(still->placement.orientation.w, to_node_1.w);
    EXPECT_FLOAT_EQ(still->placement.orientation.y, to_node_1.y);
    still->map_flags = 0;
    still->rebuild(); // without "Follow dir" the rotation is the identity
    EXPECT_EQ(still->placement.orientation.w, 1.0f);
}

// A node whose segments cancel (a path that turns back on itself) or are empty keeps the unit
// direction it had: a map saved after the rebuild loads again.
TEST_F(mover_items_test, nodes_whose_segments_cancel_keep_their_direction) {
    // Every node starts along z; a straight path along x turns them.
    const struct {
        mover_item_u* mover;
        float x, z;
    } cases[] = {{add<mover_item_u>({{0, 0, 0}, {10, 0, 0}, {0, 0, 0}}), 0, 1},
                 {add<mover_item_u>({{5, 5, 5}, {5, 5, 5}}), 0, 1},
                 {add<mover_item_u>({{0, 0, 50}, {10, 0, 50}}), 1, 0}};
    for (const auto& c : cases) {
        for (uint32_t i = 0; i < c.mover->node_count(); ++i)
            c.mover->get_node(i)->direction = {0, 0, 1};
        c.mover->rebuild();
        for (uint32_t i = 0; i < c.mover->node_count(); ++i) {
            const vec3_t d = c.mover->get_node(i)->direction;
            EXPECT_EQ(d.x, c.x) << i;
            EXPECT_EQ(d.z, c.z) << i;
        }
    }
}

// Loaded lengths out of step with the nodes: after the map load there is one per segment
// (extra ones dropped, missing ones measured), and a length of 0 moves without NaN, never
// leaving the path.
TEST_F(mover_items_test, lengths_out_of_step_with_the_nodes) {
    const struct {
        std::vector<float> lengths;
        std::vector<float> after;
    } cases[] = {
        {{0, 5}, {0}},
        {{10, 10, 10}, {10}},
        {{}, {10}},
    };
    for (const auto& c : cases) {
        auto* mover = add<mover_item_u>({{0, 0, 0}, {10, 0, 0}});
        for (float l : c.lengths)
            mover->lengths.prepend_copy(mover->lengths.count(), l);
        mover->after_map_load();
        ASSERT_EQ(mover->lengths.count(), c.after.size());
        for (size_t i = 0; i < c.after.size(); ++i)
            EXPECT_NEAR(mover->lengths[uint32_t(i)], c.after[i], 0.01f);
        for (uint32_t flags : {0u, uint32_t(MOVER_BOUNCE), uint32_t(MOVER_CURVED | MOVER_FOLLOW_DIR)}) {
            mover->map_flags = flags;
            for (int f = 0; f < 5; ++f) {
                mover->advance(0.5f);
                const vec3_t& p = mover->placement.position;
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(mover->param));
                EXPECT_GE(p.x, -0.01f);
                EXPECT_LE(p.x, 10.01f);
                EXPECT_TRUE(std::isfinite(mover->placement.orientation.w));
            }
        }
    }
    // Before the map load's repair, rebuild measures only the lengths that have their nodes.
    auto* longer = add<mover_item_u>({{0, 0, 0}, {10, 0, 0}});
    for (float l : {1.0f, 2.0f, 3.0f})
        longer->lengths.prepend_copy(longer->lengths.count(), l);
    longer->rebuild();
    EXPECT_NEAR(longer->lengths[0], 10.0f, 0.01f);
    EXPECT_EQ(longer->lengths[1], 2.0f);
    EXPECT_DEATH(longer->get_node(2), "Index outside array boundaries.");
    longer->active_update(); // no model object: nothing to draw

    // A mover with one node or none stands still.
    auto* lonely = add<mover_item_u>({{3, 0, 0}});
    lonely->lengths.prepend_copy(0, 4.0f);
    lonely->map_flags = MOVER_FOLLOW_DIR;
    lonely->after_map_load();
    EXPECT_EQ(lonely->lengths.count(), 0u);
    lonely->advance(1.0f);
    EXPECT_EQ(lonely->placement.position.x, 3.0f);
    EXPECT_EQ(lonely->placement.orientation.w, 1.0f);
}

// The camera within 400 m puts the mover in the testable list at its frame update (kept
// active); farther away the next test takes it out.
TEST_F(mover_items_test, testable_list_within_400_m) {
    mover_item_u* mover = straight_mover(0, 0);
    mover->after_map_load();
    set_camera({400, 0, 0});
    mover->frame_update();
    ASSERT_EQ(world->testables.count(), 1u);
    EXPECT_TRUE(mover->in_test_list);
    EXPECT_NE(mover->state & ITEM_STATE_KEEP_ACTIVE, 0u);
    mover->frame_update(); // listed once
    EXPECT_EQ(world->testables.count(), 1u);
    world->update_testables();
    EXPECT_EQ(world->testables.count(), 1u);

    set_camera({400.01f, 0, 0});
    world->update_testables();
    EXPECT_EQ(world->testables.count(), 0u);
    EXPECT_FALSE(mover->in_test_list);
    EXPECT_EQ(mover->state & ITEM_STATE_KEEP_ACTIVE, 0u);
    mover->frame_update();
    EXPECT_EQ(world->testables.count(), 0u);

    // The world's default camera position, the origin.
    set_camera({0, 0, 0});
    mover->frame_update();
    EXPECT_EQ(world->testables.count(), 1u);
    // Activation asks for a frame update.
    mover->activate(false);
    EXPECT_NE(mover->state & ITEM_STATE_UPDATE_LIST, 0u);
}

// Linking starts a path of two nodes; nodes are appended 10 m along x and removed down to two;
// settings copy appends the other's lengths.
TEST_F(mover_items_test, editing_the_path) {
    auto* mover = add<mover_item_u>();
    EXPECT_EQ(mover->map_flags, MOVER_DAY | MOVER_NIGHT);
    node_item_u* start = add_node({1, 2, 3});
    mover->link_nodes(start, nullptr);
    ASSERT_EQ(mover->node_count(), 2u);
    EXPECT_EQ(mover->lengths.count(), 1u);
    EXPECT_NE(start->node_flags & NODE_LINKED, 0u);
    EXPECT_EQ(start->forward_item.get(), mover);
    EXPECT_EQ(mover->get_node(1)->position.x, 11.0f);
    EXPECT_EQ(mover->get_node(1)->forward_item.get(), mover);
    mover->append_mover_node();
    EXPECT_EQ(mover->get_node(2)->position.x, 21.0f);
    EXPECT_EQ(mover->lengths.count(), 2u);
    const uint32_t world_nodes = world->nodes.count();
    mover->remove_mover_node();
    EXPECT_EQ(mover->node_count(), 2u);
    EXPECT_EQ(mover->lengths.count(), 1u);
    EXPECT_EQ(world->nodes.count(), world_nodes - 1);
    mover->remove_mover_node(); // two nodes stay
    EXPECT_EQ(mover->node_count(), 2u);

    auto* clone = add<mover_item_u>();
    mover->speed = 3;
    mover->end_wait = 4;
    mover->mover_index = 2;
    mover->map_flags = MOVER_BOUNCE;
    clone->copy_settings(mover);
    clone->copy_settings(add<cut_plane_item_u>());
    EXPECT_EQ(clone->lengths.count(), 1u);
    EXPECT_EQ(clone->speed, 3.0f);
    EXPECT_EQ(clone->end_wait, 4.0f);
    EXPECT_EQ(clone->mover_index, 2);
    EXPECT_EQ(clone->map_flags, MOVER_BOUNCE);
    clone->set_node(1, start); // grows with an empty place
    EXPECT_EQ(clone->node_count(), 2u);
    EXPECT_EQ(clone->get_node(0), nullptr);
    EXPECT_EQ(clone->get_node(1), start);

    // The editor's lines: one per straight segment; curved, 16 pieces and the directions.
    mover->draw_editor_lines();
    EXPECT_EQ(lines_page_count(), 1u);
    lines_done();
}

TEST_F(mover_items_test, records_round_trip) {
    mover_item_u* mover = straight_mover(MOVER_BOUNCE, 1.5f);
    mover->mover_index = 3;
    auto* plane = add<cut_plane_item_u>({{5, 0, 5}, {9, 0, 9}});
    world->number_items_and_nodes();
    const std::string mover_bytes = saved([&](file_t* f) { return mover->save(f); });
    ASSERT_EQ(mover_bytes.size(), 4 + KDOP_ITEM_RECORD_SIZE + 2 + 4 + 4 + 4 + 8 + 4 + 12);
    const std::string plane_bytes = saved([&](file_t* f) { return plane->save(f); });
    ASSERT_EQ(plane_bytes.size(), 4 + KDOP_ITEM_RECORD_SIZE + 8);
    uint32_t type = 0;
    memcpy(&type, mover_bytes.data(), 4);
    EXPECT_EQ(type, uint32_t(KDOP_ITEM_MOVER));
    memcpy(&type, plane_bytes.data(), 4);
    EXPECT_EQ(type, uint32_t(KDOP_ITEM_CUT_PLANE));

    owner_ptr_t<mover_item_u> loaded(
        static_cast<mover_item_u*>(units.create_unit(&mover_item_u::descriptor)));
    file_t* file = open_bytes(mover_bytes.substr(4));
    ASSERT_TRUE(loaded->load(file, 0));
    delete file;
    EXPECT_EQ(loaded->mover_index, 3);
    EXPECT_EQ(loaded->speed, 5.0f);
    EXPECT_EQ(loaded->end_wait, 1.5f);
    EXPECT_EQ(loaded->map_flags, MOVER_BOUNCE);
    ASSERT_EQ(loaded->node_count(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(loaded->get_node(i), mover->get_node(i));
    EXPECT_EQ(saved([&](file_t* f) { return loaded->save(f); }), mover_bytes);

    owner_ptr_t<cut_plane_item_u> loaded_plane(
        static_cast<cut_plane_item_u*>(units.create_unit(&cut_plane_item_u::descriptor)));
    file = open_bytes(plane_bytes.substr(4));
    ASSERT_TRUE(loaded_plane->load(file, 0));
    delete file;
    EXPECT_EQ(loaded_plane->get_node(0), plane->get_node(0));
    EXPECT_EQ(loaded_plane->get_node(1), plane->get_node(1));

    // Negative node indices are skipped; one outside the map, counts past the file's end and
    // records cut short fail.
    std::string skipping = mover_bytes.substr(4);
    const int32_t none = -1, far = 500;
    const uint32_t huge = 0x20000000;
    memcpy(skipping.data() + skipping.size() - 4, &none, 4);
    file = open_bytes(skipping);
    owner_ptr_t<mover_item_u> shorter(
        static_cast<mover_item_u*>(units.create_unit(&mover_item_u::descriptor)));
    EXPECT_TRUE(shorter->load(file, 0));
    delete file;
    EXPECT_EQ(shorter->node_count(), 2u);
    std::string outside = mover_bytes.substr(4), lengths_past = outside, nodes_past = outside;
    memcpy(outside.data() + outside.size() - 4, &far, 4);
    memcpy(lengths_past.data() + KDOP_ITEM_RECORD_SIZE + 10, &huge, 4);
    memcpy(nodes_past.data() + nodes_past.size() - 16, &huge, 4);
    std::string plane_outside = plane_bytes.substr(4);
    memcpy(plane_outside.data() + plane_outside.size() - 4, &far, 4);
    for (const std::string& bad :
         {outside, lengths_past, nodes_past, mover_bytes.substr(4, mover_bytes.size() - 6)}) {
        file = open_bytes(bad);
        owner_ptr_t<mover_item_u> broken(
            static_cast<mover_item_u*>(units.create_unit(&mover_item_u::descriptor)));
        EXPECT_FALSE(broken->load(file, 0));
        delete file;
    }
    for (const std::string& bad : {plane_outside, plane_bytes.substr(4, plane_bytes.size() - 6)}) {
        file = open_bytes(bad);
        owner_ptr_t<cut_plane_item_u> broken(
            static_cast<cut_plane_item_u*>(units.create_unit(&cut_plane_item_u::descriptor)));
        EXPECT_FALSE(broken->load(file, 0));
        delete file;
    }
}

// A write refused at any field after the base record fails the save of a mover, a cut plane and
// a buildings row; a load without a world names no node and fails.
TEST_F(mover_items_test, refused_writes_fail_the_save) {
    mover_item_u* mover = straight_mover(0, 0);
    auto* plane = add<cut_plane_item_u>({{5, 0, 5}, {9, 0, 9}});
    auto* row = add<buildings_item_u>({{0, 0, 0}, {9, 0, 0}});
    row->models.prepend_copy(0, 3u);
    row->variations.prepend_copy(0, 4u);
    world->number_items_and_nodes();
    const uint64_t base = 4 + KDOP_ITEM_RECORD_SIZE;
    const struct {
        kdop_item_u* item;
        std::vector<uint64_t> fields; // offsets after the base record
    } cases[] = {
        {mover, {0, 2, 6, 10, 14, 18, 22, 26, 30, 34}},
        {plane, {0, 4}},
        {row, {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52}},
    };
    for (const auto& c : cases) {
        for (uint64_t at : c.fields) {
            refusing_file_t file(base + at);
            EXPECT_FALSE(c.item->save(&file)) << c.item->display_name() << " " << at;
        }
        refusing_file_t whole(1 << 20);
        EXPECT_TRUE(c.item->save(&whole)) << c.item->display_name();
    }

    const std::string record = saved([&](file_t* f) { return row->save(f); }).substr(4);
    world.reset();
    file_t* file = open_bytes(record);
    owner_ptr_t<buildings_item_u> loaded(
        static_cast<buildings_item_u*>(units.create_unit(&buildings_item_u::descriptor)));
    EXPECT_FALSE(loaded->load(file, 0));
    delete file;
    EXPECT_EQ(loaded->get_node(0), nullptr);
}

// A wall from (0, 0) to (10, 0): the side of points inside its strip, 0 beyond its ends.
TEST_F(mover_items_test, cut_plane_sides_and_camera_side) {
    auto* plane = add<cut_plane_item_u>();
    EXPECT_EQ(plane->camera_side, -1);
    EXPECT_EQ(plane->property_dialog(false), -1);
    node_item_u* a = add_node({0, 3, 0});
    plane->link_nodes(a, nullptr);
    EXPECT_NE(a->node_flags & NODE_LINKED, 0u);
    EXPECT_EQ(a->forward_item.get(), plane);
    node_item_u* b = plane->get_node(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->position.x, 5.0f);
    EXPECT_EQ(b->position.y, 3.0f);
    EXPECT_EQ(b->position.z, 5.0f);
    EXPECT_EQ(b->forward_item.get(), plane);
    EXPECT_EQ(b->node_flags & NODE_LINKED, 0u);

    b->position = {10, 0, 0};
    plane->rebuild();
    EXPECT_FLOAT_EQ(plane->bounds.min[0], -5.0f);
    EXPECT_FLOAT_EQ(plane->bounds.max[0], 15.0f);
    const struct {
        vec3_t p;
        int32_t side;
    } cases[] = {
        {{5, 0, 0}, 1},   {{0, 9, 0}, 1},   {{10, 0, 0}, 1}, // on the line, ends included
        {{5, 0, 3}, 1},   {{5, 0, -3}, -1}, {{0, 0, -3}, -1},
        {{-0.01f, 0, -3}, 0}, {{10.01f, 0, 3}, 0}, {{50, 0, 0}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plane->side_of(c.p), c.side) << c.p.x << " " << c.p.z;

    set_camera({5, 0, 4});
    plane->activate(false);
    EXPECT_EQ(plane->cut_side(), 1);
    set_camera({5, 0, -4});
    plane->activate(false);
    EXPECT_EQ(plane->cut_side(), -1);
    set_camera({20, 0, -4});
    plane->activate(false);
    EXPECT_EQ(plane->cut_side(), 0);

    // A wall of no length cuts nothing and divides by nothing.
    b->position = {0, 5, 0};
    plane->after_map_load();
    EXPECT_EQ(plane->side_of({1, 0, 1}), 1);
    plane->draw_editor_lines();
    EXPECT_EQ(lines_page_count(), 1u);
    lines_done();
    auto* copy = add<cut_plane_item_u>();
    plane->map_flags = 0x3;
    plane->view_distance = 1;
    copy->copy_settings(plane);
    EXPECT_EQ(copy->map_flags, 0x3u);
    EXPECT_EQ(copy->view_distance, 1);
}

// A buildings row behind a cut plane (every node on the other side than the camera) has its
// segment switched off, and on again once the camera crosses.
TEST_F(mover_items_test, cut_plane_switches_a_row_segment) {
    struct builder_t : buildings_builder_t {
        void load_model(building_model_t&) override {}
        bool build(segment_t*, buildings_item_u*, bool) override { return true; }
        bool create_shapes(segment_t*, buildings_item_u*) override { return true; }
    } builder;
    buildings_set_builder(&builder);
    ASSERT_TRUE(world->reserve_segments(2));
    auto* row = add<buildings_item_u>({{2, 0, 5}, {8, 0, 5}, {3, 1, 6}, {9, 1, 6}});
    auto* plane = add<cut_plane_item_u>({{0, 0, 0}, {10, 0, 0}});
    plane->after_map_load();
    world->cut_plane_list.push_back(link_ptr_t<kdop_item_u>(plane));

    set_camera({5, 0, -1});
    plane->activate(false);
    row->activate(false);
    EXPECT_EQ(row->get_segment(), nullptr); // cut away: no segment taken
    set_camera({5, 0, 1});
    plane->activate(false);
    row->activate(false);
    segment_t* segment = row->get_segment();
    ASSERT_NE(segment, nullptr);
    EXPECT_NE(segment->flags & SEGMENT_ACTIVE, 0u);
    set_camera({5, 0, -1});
    plane->activate(false);
    row->activate(false);
    EXPECT_EQ(segment->flags & SEGMENT_ACTIVE, 0u);
    set_camera({50, 0, -1}); // outside the strip: the plane cuts nothing
    plane->activate(false);
    row->activate(false);
    EXPECT_NE(segment->flags & SEGMENT_ACTIVE, 0u);
    buildings_set_builder(nullptr);
}


// Movers with their model: the draw path with the global packets, the sound core without a
// device, the model classes, a view, and a one-box model "/model/mover.kmd" as mover table
// entry 0.
class mover_model_test : public environment_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(environment_fixture::SetUp());
        resource_unit_tie_t::install();
        model_classes_apply(0);
        model_object_classes_apply(0);
        model_write::geometry_t g;
        g.pieces = {model_write::make_box(2, 2, 4)};
        g.parts = {{"body", 1, 0, 0, 0}};
        model_write::descriptor_t d;
        d.material_count = 1;
        d.looks = {"default"};
        d.materials = {{"/material/a.mat"}};
        ASSERT_NE(effect_from(effect_text("dry", 0, "arb2", 1)), nullptr);
        write_file("/material/a.mat", "material : \"e0\" {\n}\n");
        d.variants = {"default"};
        d.parts = {{}};
        write_file("/model/mover.kmg", model_write::write_geometry(g));
        write_file("/model/mover.kmd", model_write::write_descriptor(d));
        world->resource_server =
            static_cast<resource_server_u*>(system.create_unit(&resource_server_u::descriptor));
        ASSERT_NE(world->resource_server.get(), nullptr);
        array_dyn_t<mover_model_t>& table = world->resource_server->mover_models;
        ASSERT_TRUE(table.grow_by(1));
        table[0].model = get_model_desc_resource(string("/model/mover.kmd"));
        ASSERT_NE(table[0].model.get(), nullptr);
        viewport_t viewport;
        viewport.right = 640;
        viewport.top = 480;
        viewport.z_near = 0.5f;
        viewport.z_far = 1000.0f;
        viewport.fov_deg = 60.0f;
        gfx_view_push(viewport);
        rpp_set_viewport(viewport, &context);
        rpp_set_camera(placement_t{{0, 0, 20}, {1, 0, 0, 0}}, false);
        messages.lines.clear();
    }
    void TearDown() override {
        world->items.clear();
        world->nodes.clear();
        world->resource_server.reset();
        unit_flush_deferred_destroy();
        gfx_view_pop();
        model_object_classes_apply(1);
        model_classes_apply(1);
        environment_fixture::TearDown();
        unit_resource_tie_delete();
    }
    mover_item_u* add_mover() {
        auto* mover = static_cast<mover_item_u*>(system.create_unit(&mover_item_u::descriptor));
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(mover));
        mover->set_node(0, base_ctrl_u::find_or_add_node(world->nodes, {0, 0, 0}));
        mover->set_node(1, base_ctrl_u::find_or_add_node(world->nodes, {10, 0, 0}));
        mover->lengths.prepend_copy(0, 10.0f);
        return mover;
    }
};

// Activation makes the model object (and asks for a frame update); the frame update moves it
// by the game's frame step and places the model and the looped sound; deactivation lets both
// go while the motion's state stays; a sound entry gives a positional looped sound in group 10.
TEST_F(mover_model_test, model_object_sound_and_motion) {
    mover_model_t& entry = world->resource_server->mover_models[0];
    ASSERT_TRUE(entry.sound.assign(string("/sound/mover.ogg")));
    entry.sound_distance = 2;
    mover_item_u* mover = add_mover();
    mover->speed = 5;
    mover->after_map_load();
    mover->activate(false);
    ASSERT_NE(mover->model_object.get(), nullptr);
    EXPECT_NE(mover->state & ITEM_STATE_UPDATE_LIST, 0u);
    sound_u* sound = mover->sound.get();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->flags & (SND_POSITIONAL | SND_LOOPED), SND_POSITIONAL | SND_LOOPED);
    EXPECT_NE(sound->flags & SND_REQUESTED, 0u);
    EXPECT_EQ(sound->group, MOVER_SOUND_GROUP);
    EXPECT_EQ(sound->params.min_distance, 60.0f);
    EXPECT_EQ(sound->params.max_distance, 400.0f);

    services.step = 0.5f;
    mover->frame_update();
    EXPECT_FLOAT_EQ(mover->placement.position.x, 2.5f);
    EXPECT_FLOAT_EQ(sound->params.position.x, 2.5f);
    placement_node_t* node = mover->model_object->get_placement_node();
    EXPECT_FLOAT_EQ(node->local().position.x, 2.5f);
    mover->active_update();

    // The bounds reach twice the model's sphere around the path.
    vec3_t centre;
    float radius = 0;
    ASSERT_TRUE(model_bounding_sphere(mover->model_object.get(), centre, radius));
    EXPECT_GT(radius, 2.0f);
    mover->rebuild();
    EXPECT_FLOAT_EQ(mover->bounds.max[0], 10 + 2 * radius);

    mover->deactivate();
    EXPECT_EQ(mover->model_object.get(), nullptr);
    EXPECT_EQ(mover->sound.get(), nullptr);
    mover->frame_update(); // no model: the mover stands
    EXPECT_FLOAT_EQ(mover->placement.position.x, 2.5f);
    mover->activate(false);
    mover->frame_update();
    EXPECT_FLOAT_EQ(mover->placement.position.x, 5.0f);
}

// A mover index outside the mover table: one error naming the item at the map load, and the
// mover stays without a model (nothing read outside the table).
TEST_F(mover_model_test, mover_index_outside_the_table) {
    mover_item_u* mover = add_mover();
    mover->mover_index = 4;
    mover->set_map_index(0);
    mover->after_map_load();
    EXPECT_EQ(errors(), std::vector<std::string>{"[game] Mover item 0 refers to mover entry 4, but "
                                                 "the table holds 1 entries; it stays inert."});
    mover->activate(false);
    mover->rebuild();
    EXPECT_EQ(mover->model_object.get(), nullptr);
    EXPECT_EQ(mover->mover_index, 4);
    // Changing the entry back makes the model again at the next rebuild.
    mover->mover_index = 0;
    mover->rebuild();
    EXPECT_NE(mover->model_object.get(), nullptr);
}

} // namespace
} // namespace kelvo
