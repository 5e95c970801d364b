// Road items: the record with its signs and stamps, the build life cycle through a stand-in
// builder, the decorations, and the lane operations along roads and across road joins.
#include "../../fuzz/world_fuzz.h"
#include "effects/decals/decal.h"
#include "effects/packets/rpp_packets.h"
#include "kernel/math/quaternion.h"
#include "support/byte_mutations.h"
#include "world/items/mover_items.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/items/sign_item.h"
#include "world/lane_vehicle.h"
#include "world/map_file.h"
#include "world/world_ctrl_fixture.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace kelvo {
namespace {

// A controller that counts the roads given to and taken from traffic.
class road_ctrl_u : public test_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&road_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit road_ctrl_u(unit_system_t* system) : test_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void traffic_add_road(kdop_item_u*) override { ++added; }
    void traffic_remove_road(kdop_item_u*) override { ++removed; }
    uint32_t added = 0, removed = 0;
};
inline const unit_descriptor_t road_ctrl_u::descriptor =
    unit_describe("road_ctrl", "road_ctrl_u", &unit_create<road_ctrl_u>, &test_ctrl_u::descriptor,
                  road_ctrl_u::attributes);

// Builds every road into an empty segment unless told to fail.
class fake_road_builder_t : public road_builder_t {
  public:
    bool build(segment_t*, road_item_u*, bool) override {
        ++builds;
        return succeed;
    }
    bool create_shapes(segment_t*, road_item_u*) override {
        ++shape_builds;
        return shapes_succeed;
    }
    bool succeed = true, shapes_succeed = true;
    uint32_t builds = 0, shape_builds = 0;
};

// Records the lane changes the roads end.
class road_test_queue_t : public traffic_queue_hooks_t {
  public:
    void end_lane_change(traffic_vehicle_t*) override { calls += "end_change "; }
    std::string calls;
};

// A file in memory that refuses one write, the one numbered refused (from 1), and takes the
// others at their places.
class road_write_refusal_t : public kelvo_fuzz::bytes_file_t {
  public:
    explicit road_write_refusal_t(uint32_t which) : refused(which) {}
    fs_request_t* write_request(const void* buffer, size_t n, uint64_t offset) override {
        if (++writes == refused)
            return nullptr;
        if (bytes.size() < offset)
            bytes.resize(offset);
        return bytes_file_t::write_request(buffer, n, offset);
    }
    uint32_t refused, writes = 0;
};

class road_item_test : public world_ctrl_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_ctrl_fixture::SetUp());
        world.reset();
        world = static_cast<test_ctrl_u*>(units.create_unit(&road_ctrl_u::descriptor));
        ASSERT_NE(world.get(), nullptr);
        world->resource_server =
            static_cast<resource_server_u*>(units.create_unit(&resource_server_u::descriptor));
        ASSERT_NE(world->resource_server.get(), nullptr);
        // 0: two-way, 1 lane each way; 1-3: one-way with 3, 2 and 1 lanes.
        const struct {
            float side, centre;
            int32_t lanes;
            bool one_way;
        } looks[] = {{7, 1.5f, 1, false}, {13.5f, 2, 3, true}, {9, 2, 2, true}, {4.5f, 2, 1, true}};
        for (const auto& l : looks) {
            auto& table = world->resource_server->road_looks;
            ASSERT_TRUE(table.grow_by(1));
            table[table.count() - 1].side_width = l.side;
            table[table.count() - 1].centre_half_width = l.centre;
            table[table.count() - 1].lanes = l.lanes;
            table[table.count() - 1].one_way = l.one_way;
        }
        ASSERT_TRUE(world->resource_server->sign_models.grow_by(2));
        ASSERT_TRUE(world->reserve_segments(16));
        road_set_builder(&builder);
        traffic_set_queue_hooks(&hooks);
    }
    void TearDown() override {
        loaded.reset();
        road_set_builder(nullptr);
        traffic_set_queue_hooks(nullptr);
        world_ctrl_fixture::TearDown();
    }
    road_ctrl_u* ctrl() { return static_cast<road_ctrl_u*>(world.get()); }

    road_item_u* add_road(node_item_u* a, node_item_u* b, int32_t look = 0) {
        auto* road = static_cast<road_item_u*>(create_new_item(KDOP_ITEM_ROAD));
        EXPECT_NE(road, nullptr);
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(road));
        road->look = look;
        road->link_nodes(a, b);
        world->number_items_and_nodes();
        return road;
    }
    // A straight road of 100 m along +x from x0.
    road_item_u* straight(float x0, int32_t look = 0) {
        node_item_u* a = add_node({x0, 0, 0});
        node_item_u* b = add_node({x0 + 100, 0, 0});
        return add_road(a, b, look);
    }
    // count stamps of distinct records appended to the road.
    void add_stamps(road_item_u* road, int32_t count) {
        for (int32_t k = 0; k < count; ++k) {
            owner_ptr_t<stamp_item_u> stamp(
                static_cast<stamp_item_u*>(units.create_unit(&stamp_item_u::descriptor)));
            stamp->set_record({uint32_t(k + 1), uint32_t(k * 3), -k, 7 + k});
            road->stamps.prepend_move(road->stamps.count(), stamp);
        }
    }
    std::string record(road_item_u* road) {
        return saved([&](file_t* file) { return road->save(file); });
    }
    road_item_u* load_road(const std::string& bytes, bool expect = true) {
        auto* road = static_cast<road_item_u*>(create_new_item(KDOP_ITEM_ROAD));
        loaded = road;
        file_t* file = open_bytes(bytes.substr(4));
        EXPECT_EQ(file && road->load(file, 0), expect);
        delete file;
        return road;
    }

    fake_road_builder_t builder;
    road_test_queue_t hooks;
    owner_ptr_t<road_item_u> loaded;
};

TEST_F(road_item_test, new_road_defaults) {
    owner_ptr_t<kdop_item_u> item(create_new_item(KDOP_ITEM_ROAD));
    auto* road = static_cast<road_item_u*>(item.get());
    ASSERT_NE(road, nullptr);
    EXPECT_STREQ(road->display_name(), "Road");
    EXPECT_EQ(road->look, 0);
    EXPECT_EQ(road->road_index, -1);
    EXPECT_EQ(road->length, 0.0f);
    for (const road_side_t* side : {&road->right, &road->left}) {
        EXPECT_EQ(side->railing, -1);
        EXPECT_EQ(side->model, -1);
        EXPECT_EQ(side->vegetation, -1);
        EXPECT_EQ(side->sidewalk, -1);
        EXPECT_EQ(side->model_distance, 40);
        EXPECT_EQ(side->quad_count, 8);
        EXPECT_EQ(side->profile_coef, 1.0f);
    }
}

// 135 + 96 N + 16 M bytes after the type word, read back and written again unchanged, with the
// sign boards' links and the stamps.
TEST_F(road_item_test, record_round_trip_with_signs_and_stamps) {
    owner_ptr_t<road_data_u> main_road(
        static_cast<road_data_u*>(units.create_unit(&road_data_u::descriptor)));
    owner_ptr_t<city_data_u> town(
        static_cast<city_data_u*>(units.create_unit(&city_data_u::descriptor)));
    ASSERT_TRUE(unit_set_name(true, "road.main", main_road.get()));
    ASSERT_TRUE(unit_set_name(true, "city.town", town.get()));
    for (uint32_t sign_count : {0u, 1u, 3u}) {
        SCOPED_TRACE(sign_count);
        road_item_u* road = straight(float(sign_count) * 1000);
        road->look = 2;
        road->road_shader = 5;
        road->right.railing = 3;
        road->left.profile_coef = 0.25f;
        road->left.height_offset = -70;
        road->center_shader = 9;
        road->road_index = 4;
        road->map_flags = ROAD_CITY | ROAD_NO_TRAFFIC;
        for (uint32_t i = 0; i < sign_count; ++i) {
            auto* sign = static_cast<sign_item_u*>(units.create_unit(&sign_item_u::descriptor));
            sign->model = 1;
            sign->side_offset = -2.5f;
            sign->flags = 0x1000201 + i;
            sign->position_coef = 0.25f * float(i);
            sign->yaw = 90;
            sign->board_roads[i] = main_road.get();
            sign->board_texts_2[2 - i] = town.get();
            road->signs.prepend_move(road->signs.count(), owner_ptr_t<sign_item_u>(sign));
        }
        add_stamps(road, 2);
        const std::string bytes = record(road);
        ASSERT_EQ(bytes.size(), 4 + 135 + 96 * sign_count + 16 * 2);
        int32_t look;
        memcpy(&look, bytes.data() + 4 + 45, 4);
        EXPECT_EQ(look, 2);

        road_item_u* back = load_road(bytes);
        EXPECT_EQ(back->get_node(0), road->get_node(0));
        EXPECT_EQ(back->get_node(1), road->get_node(1));
        EXPECT_EQ(back->left.height_offset, -70);
        EXPECT_FLOAT_EQ(back->length, road->length);
        ASSERT_EQ(back->signs.count(), sign_count);
        for (uint32_t i = 0; i < sign_count; ++i) {
            EXPECT_EQ(back->signs[i]->board_roads[i].get(), main_road.get());
            EXPECT_EQ(back->signs[i]->board_texts_2[2 - i].get(), town.get());
            EXPECT_EQ(back->signs[i]->board_texts_1[i].get(), nullptr);
        }
        EXPECT_EQ(back->stamps.count(), 2u);
        EXPECT_EQ(record(back), bytes);
        // A second load into the same road (an editor's template) replaces its signs and
        // stamps.
        file_t* again = open_bytes(bytes.substr(4));
        ASSERT_TRUE(again && back->load(again, 0));
        delete again;
        EXPECT_EQ(record(back), bytes);
    }
}

// A node index past the nodes fails the load after the signs and stamps were read; a record cut
// short fails; a negative index leaves its slot alone; a board naming no unit loads empty.
TEST_F(road_item_test, load_failures) {
    road_item_u* road = straight(0);
    auto* sign = static_cast<sign_item_u*>(units.create_unit(&sign_item_u::descriptor));
    road->signs.prepend_move(0, owner_ptr_t<sign_item_u>(sign));
    add_stamps(road, 1);
    std::string bytes = record(road);

    std::string far_node = bytes;
    const int32_t far = 50;
    memcpy(far_node.data() + 4 + 57, &far, 4);
    messages.lines.clear();
    road_item_u* back = load_road(far_node, false);
    EXPECT_EQ(errors(),
              std::vector<std::string>{
                  "[game] Attempt to index node out of bounds (ensure_node_existence())."});
    EXPECT_EQ(back->signs.count(), 1u);
    EXPECT_EQ(back->stamps.count(), 1u);
    EXPECT_EQ(back->get_node(0), road->get_node(0));

    std::string no_node = bytes;
    const int32_t none = -1;
    memcpy(no_node.data() + 4 + 53, &none, 4);
    back = load_road(no_node);
    EXPECT_EQ(back->get_node(0), nullptr);
    EXPECT_EQ(back->get_node(1), road->get_node(1));

    for (size_t cut :
         {size_t(30), size_t(100), size_t(4 + 135), size_t(4 + 131 + 60), bytes.size() - 1})
        load_road(bytes.substr(0, cut), false);

    // Any one write refused fails the save.
    road_write_refusal_t whole(0);
    EXPECT_TRUE(road->save(&whole));
    EXPECT_EQ(whole.bytes, bytes);
    for (uint32_t k = 1; k <= whole.writes; ++k) {
        road_write_refusal_t file(k);
        EXPECT_FALSE(road->save(&file)) << k;
    }

    // A huge sign count ends at the end of the file.
    std::string many = bytes;
    const uint32_t huge = 0xFFFFFFF0;
    memcpy(many.data() + 4 + 127, &huge, 4);
    back = load_road(many, false);
    EXPECT_LE(back->signs.count(), 2u);
}

// Activation builds through the builder into a pooled segment, switches it on, decorates and
// registers the road with traffic; deactivation undoes it. Without a builder, over budget or
// with a failed build, nothing is held; a failed build is not tried again until a rebuild.
TEST_F(road_item_test, segment_life_cycle) {
    road_item_u* road = straight(0);
    road_set_builder(nullptr);
    messages.lines.clear();
    road->activate(false);
    road->activate(false);
    EXPECT_EQ(road->get_segment(), nullptr);
    EXPECT_EQ(world->segments.count(), 0u);
    EXPECT_EQ(messages.texts(MSG_WARNING).size(), 1u);

    road_set_builder(&builder);
    road->activate(true);
    EXPECT_EQ(builder.builds, 0u);
    builder.succeed = false;
    road->activate(false);
    EXPECT_EQ(road->get_segment(), nullptr);
    EXPECT_EQ(world->segments.count(), 0u);
    // A road the builder refused is not tried again until it is rebuilt.
    builder.succeed = true;
    road->activate(false);
    road->precache();
    EXPECT_EQ(road->get_segment(), nullptr);
    EXPECT_EQ(builder.builds, 1u);
    road->rebuild();

    road->activate(false);
    ASSERT_NE(road->get_segment(), nullptr);
    EXPECT_TRUE(road->is_segment_active());
    EXPECT_EQ(ctrl()->added, 1u);
    EXPECT_NE(road->state & ITEM_STATE_UPDATE_LIST, 0u);

    // With every node behind a listed cut plane the segment is switched off; in front, on.
    owner_ptr_t<kdop_item_u> wall(create_new_item(KDOP_ITEM_CUT_PLANE));
    auto* plane = static_cast<cut_plane_item_u*>(wall.get());
    plane->set_node(0, add_node({-10, 0, 50}));
    plane->set_node(1, add_node({110, 0, 50}));
    plane->compute_lines();
    const int32_t side = plane->side_of({0, 0, 0});
    ASSERT_NE(side, 0);
    plane->camera_side = -side;
    world->cut_plane_list.push_back(link_ptr_t<kdop_item_u>(plane));
    road->activate(false);
    EXPECT_FALSE(road->is_segment_active());
    plane->camera_side = side;
    road->activate(false);
    EXPECT_TRUE(road->is_segment_active());
    world->cut_plane_list.clear();

    road->precache();
    EXPECT_EQ(builder.shape_builds, 1u);
    EXPECT_NE(road->get_segment()->flags & SEGMENT_SHAPES, 0u);
    road->precache();
    EXPECT_EQ(builder.shape_builds, 1u);

    // Giving the segment back deactivates the road through the segment's destructor.
    world->return_segment(road->get_segment());
    EXPECT_EQ(road->get_segment(), nullptr);
    EXPECT_EQ(ctrl()->removed, 1u);

    // A terrain edge never joins traffic.
    road->map_flags |= ROAD_TERRAIN_EDGE;
    road->precache();
    EXPECT_NE(road->get_segment(), nullptr);
    EXPECT_EQ(ctrl()->added, 1u);
    // Built by the precache itself, with its shapes.
    EXPECT_EQ(builder.shape_builds, 2u);

    // Deactivation frees the decals; a destroyed road gives its segment back.
    road->map_flags = 0;
    ASSERT_TRUE(road->decals.grow_by(1));
    road->deactivate();
    EXPECT_EQ(road->decals.count(), 0u);
    EXPECT_EQ(road->get_segment(), nullptr);
    road->activate(false);
    ASSERT_EQ(world->segments.count(), 2u);
    world->items.remove(0);
    EXPECT_EQ(world->segments.count(), 1u);
}

// The decals' ground is gathered from the neighbours too: a neighbouring road without a segment
// is built into a temporary one for it, a prefab without one is passed by.
TEST_F(road_item_test, decoration_ground_from_neighbours) {
    road_item_u* road = straight(0);
    road_item_u* before = add_road(add_node({-100, 0, 0}), road->start_node.get());
    auto* prefab = static_cast<prefab_item_u*>(units.create_unit(&prefab_item_u::descriptor));
    world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(prefab));
    road->end_node->forward_item = prefab;
    ASSERT_EQ(road->start_node->backward_item.get(), before);
    road->right.model = 0;
    road->right.model_distance = 4000;
    auto* saved_sign = static_cast<sign_item_u*>(units.create_unit(&sign_item_u::descriptor));
    saved_sign->position_coef = 0.5f;
    saved_sign->side_offset = -3;
    road->signs.prepend_move(0, owner_ptr_t<sign_item_u>(saved_sign));
    road->activate(false);
    EXPECT_EQ(builder.builds, 2u);
    EXPECT_EQ(road->side_models.count(), 3u);
    // The saved sign stands at its place on the left.
    EXPECT_NEAR(saved_sign->placement.position.x, 50, 0.01f);
    EXPECT_NEAR(saved_sign->placement.position.z, -3, 0.01f);
    road->frame_update();
    EXPECT_EQ(before->get_segment(), nullptr);
    // A left model with no offset stands at the right side's height.
    world->return_segment(road->get_segment());
    road->right.model = -1;
    road->left.model = 1;
    road->left.model_distance = 4000;
    road->left.height_offset = 40;
    road->right.height_offset = -20;
    road->activate(false);
    ASSERT_EQ(road->side_models.count(), 3u);
    EXPECT_FLOAT_EQ(road->side_models[0]->height, -0.2f);
}

// The road's segment switched off (the game's switch, through the segment) stands every sign
// of the road where it was placed again; switched on, the signs are left as they are.
TEST_F(road_item_test, signs_stand_again_when_the_segment_switches_off) {
    road_item_u* road = straight(0);
    road->right.model = 0;
    road->right.model_distance = 4000;
    auto* saved = static_cast<sign_item_u*>(units.create_unit(&sign_item_u::descriptor));
    saved->position_coef = 0.5f;
    road->signs.prepend_move(0, owner_ptr_t<sign_item_u>(saved));
    road->activate(false);
    ASSERT_NE(road->get_segment(), nullptr);
    ASSERT_EQ(road->side_models.count(), 3u);
    const std::vector<sign_item_u*> knocked = {saved, road->side_models[1].get()};
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "switched on" : "switched off");
        road->get_segment()->set_active(!on);
        for (sign_item_u* sign : knocked)
            sign->moved = true;
        road->get_segment()->set_active(on);
        for (sign_item_u* sign : knocked)
            EXPECT_EQ(sign->moved, on);
    }
}

// A road without look ("none") builds nothing and stays out of traffic, which is no error; a
// look past the table keeps the road unbuilt with one error however often it is activated;
// both save back their index.
TEST_F(road_item_test, missing_or_foreign_look) {
    road_item_u* road = straight(0, -1);
    messages.lines.clear();
    for (int frame = 0; frame < 3; ++frame)
        road->activate(false);
    EXPECT_EQ(road->get_segment(), nullptr);
    EXPECT_EQ(ctrl()->added, 0u);
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(load_road(record(road))->look, -1);

    road_item_u* foreign = straight(500, 40);
    messages.lines.clear();
    for (int frame = 0; frame < 3; ++frame) {
        foreign->activate(false);
        foreign->precache();
    }
    EXPECT_EQ(foreign->get_segment(), nullptr);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("Road 1"), std::string::npos);
    EXPECT_EQ(load_road(record(foreign))->look, 40);

    // The lane operations treat the missing look as zero widths and one lane each way.
    traffic_vehicle_t v = vehicle_on(road, 1, 0, 0);
    EXPECT_FLOAT_EQ(v.offset_base, ROAD_LANE_WIDTH / 2);
}

// Random street signs: 3 to 5 on a city road, the same ones every time; none with an empty
// list, a 0 m sidewalk, a refusing sidewalk, a tunnel or the "no random sign" flag.
TEST_F(road_item_test, random_signs) {
    road_item_u* road = straight(0);
    road->map_flags = ROAD_CITY;
    // An empty list places none.
    road->activate(false);
    EXPECT_EQ(road->random_signs.count(), 0u);
    world->return_segment(road->get_segment());

    auto& list = world->resource_server->random_signs;
    list.prepend_copy(0, 0u);
    list.prepend_copy(1, 1u);
    road->activate(false);
    const uint32_t count = road->random_signs.count();
    EXPECT_GE(count, 3u);
    EXPECT_LE(count, 5u);
    std::vector<float> first;
    for (const auto& sign : road->random_signs) {
        first.push_back(sign->position_coef);
        first.push_back(sign->side_offset);
        first.push_back(float(sign->model));
        EXPECT_GE(std::fabs(sign->side_offset), 1.5f + 7 + 1.8f);
        EXPECT_LE(std::fabs(sign->side_offset), 1.5f + 7 + 1.8f + 2);
    }
    world->return_segment(road->get_segment());
    EXPECT_EQ(road->random_signs.count(), 0u);
    road->activate(false);
    std::vector<float> second;
    for (const auto& sign : road->random_signs) {
        second.push_back(sign->position_coef);
        second.push_back(sign->side_offset);
        second.push_back(float(sign->model));
    }
    EXPECT_EQ(first, second);
    world->return_segment(road->get_segment());

    const struct {
        uint32_t flags;
        int16_t railing, sidewalk;
    } refused[] = {{ROAD_CITY | ROAD_SIDEWALK_LEFT, -1, -1},
                   {ROAD_CITY | ROAD_SIDEWALK_RIGHT, -1, -1},
                   {ROAD_CITY | ROAD_NO_RANDOM_SIGN, -1, -1},
                   {ROAD_CITY, ROAD_TUNNEL_RAILING, -1},
                   {ROAD_CITY, -1, 7},
                   {ROAD_CITY, -1, 10},
                   {0, -1, -1}};
    for (const auto& r : refused) {
        road->map_flags = r.flags;
        road->left.railing = r.railing;
        road->right.sidewalk = r.sidewalk;
        road->activate(false);
        EXPECT_EQ(road->random_signs.count(), 0u) << r.flags << " " << r.railing;
        world->return_segment(road->get_segment());
    }
}

// Side models at L/2, L/2 - D, ... above 0 and L/2 + D, ... below L, a half spacing earlier
// with the shift flag; a spacing below 10 cm counts as 1 m.
TEST_F(road_item_test, side_models_along_the_road) {
    road_item_u* road = straight(0);
    const float l = road->length;
    ASSERT_NEAR(l, 100.0f, 0.01f);
    road->right.model = 1;
    road->right.model_distance = 3000;
    road->right.model_offset = 250;
    road->left.model = 0;
    road->left.model_distance = 3000;
    road->left.model_offset = 100;
    road->left.height_offset = 40;
    road->map_flags = ROAD_SHIFT_LEFT_MODELS;
    road->activate(false);
    std::vector<float> right_at, left_at;
    for (const auto& sign : road->side_models) {
        if (sign->side_offset > 0) {
            right_at.push_back(sign->position_coef * l);
            EXPECT_FLOAT_EQ(sign->side_offset, 2.5f);
            EXPECT_EQ(sign->height, 0.0f);
        } else {
            left_at.push_back(sign->position_coef * l);
            EXPECT_FLOAT_EQ(sign->side_offset, -1.0f);
            EXPECT_FLOAT_EQ(sign->height, 0.4f);
        }
    }
    const std::vector<float> want_right = {50, 20, 80}, want_left = {35, 5, 65, 95};
    ASSERT_EQ(right_at.size(), want_right.size());
    ASSERT_EQ(left_at.size(), want_left.size());
    for (size_t i = 0; i < want_right.size(); ++i)
        EXPECT_NEAR(right_at[i], want_right[i] * l / 100, 0.001f);
    for (size_t i = 0; i < want_left.size(); ++i)
        EXPECT_NEAR(left_at[i], want_left[i] * l / 100, 0.001f);
    world->return_segment(road->get_segment());
    EXPECT_EQ(road->side_models.count(), 0u);

    // A left side alone is decorated too.
    road->right.model = -1;
    road->activate(false);
    EXPECT_EQ(road->side_models.count(), 4u);
    world->return_segment(road->get_segment());

    road->right.model = 1;
    road->left.model = -1;
    road->right.model_distance = 0;
    road->activate(false);
    EXPECT_EQ(road->side_models.count(), 99u);
    world->return_segment(road->get_segment());

    // A length from data cannot make the runs long.
    road->length = 1e7f;
    road->right.model_distance = 10;
    road->activate(false);
    EXPECT_EQ(road->side_models.count(), 2 * 2048u);
}

// A rebuild measures the curve again and builds a fresh segment into the old one's pool slot,
// decorated and back in traffic; without a segment it only fits the bounds.
TEST_F(road_item_test, rebuild) {
    road_item_u* road = straight(0);
    const float measured = road->length;
    road->length = 3;
    road->rebuild();
    EXPECT_FLOAT_EQ(road->length, measured);
    EXPECT_EQ(road->get_segment(), nullptr);
    EXPECT_EQ(builder.builds, 1u);

    road->right.model = 0;
    road->right.model_distance = 4000;
    road->activate(false);
    segment_t* old = road->get_segment();
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(world->segments.count(), 1u);
    road->rebuild();
    ASSERT_NE(road->get_segment(), nullptr);
    EXPECT_EQ(world->segments.count(), 1u);
    EXPECT_EQ(world->segments[0].get(), road->get_segment());
    EXPECT_TRUE(road->is_segment_active());
    EXPECT_EQ(road->side_models.count(), 3u);
    EXPECT_EQ(ctrl()->added, 2u);
    EXPECT_EQ(ctrl()->removed, 1u);

    builder.succeed = false;
    road->rebuild();
    EXPECT_EQ(road->get_segment(), nullptr);
    EXPECT_EQ(world->segments.count(), 0u);
    EXPECT_EQ(road->side_models.count(), 0u);
}

// Lane offsets from the look: one-way counts centred (odd counts half a lane further left),
// two-way lanes w/2 beyond the centre strip on both sides.
TEST_F(road_item_test, lane_offsets) {
    const float w = ROAD_LANE_WIDTH;
    const struct {
        int32_t look, lane;
        float offset;
    } cases[] = {
        {1, 1, 2 - 1.5f * w}, {1, 2, 2 - 0.5f * w},  {1, 3, 2 + 0.5f * w},
        {2, 1, 2 - w / 2},    {2, 2, 2 + w / 2},     {3, 1, 2 - w / 2},
        {0, 1, 1.5f + w / 2}, {0, -1, 1.5f + w / 2}, {0, 0, 1.5f - w / 2},
    };
    road_item_u* road = straight(0);
    for (const auto& c : cases) {
        road->look = c.look;
        traffic_vehicle_t v = vehicle_on(road, c.lane, 0, 0);
        EXPECT_FLOAT_EQ(v.offset_base, c.offset) << c.look << " lane " << c.lane;
        EXPECT_EQ(v.offset_delta, 0.0f);
    }

    // After a road of another look the offset runs from its centre to this road's.
    road_item_u* next = add_road(road->end_node.get(), add_node({200, 0, 0}), 0);
    road->look = 3;
    road->right.height_offset = 30;
    next->right.height_offset = 80;
    traffic_vehicle_t v = vehicle_on(next, 1, 0, 0);
    EXPECT_FLOAT_EQ(v.offset_base, 2 + w / 2);
    EXPECT_FLOAT_EQ(v.offset_delta, -0.5f);
    EXPECT_EQ(v.height_base, 30.0f);
    EXPECT_EQ(v.height_delta, 50.0f);
    v = vehicle_on(next, -1, 0, 0);
    EXPECT_FLOAT_EQ(v.offset_base, 1.5f + w / 2);
    EXPECT_FLOAT_EQ(v.offset_delta, 0.5f);
}

// A vehicle crosses road -> road carrying the distance left over and stops where its lane leads
// nowhere (joins with prefabs: traffic_lanes_test.cpp).
TEST_F(road_item_test, advance_across_joins) {
    road_item_u* first = straight(0);
    road_item_u* second = add_road(first->end_node.get(), add_node({200, 0, 0}));
    traffic_vehicle_t v = vehicle_on(first, 1, 50, 10);
    first->ai_advance_vehicle(&v, 1);
    EXPECT_NEAR(v.position.x, 60, 0.05f);
    EXPECT_NEAR(v.position.z, 1.5f + ROAD_LANE_WIDTH / 2, 0.01f);
    EXPECT_EQ(v.item.get(), first);

    v.distance = first->length - 5;
    first->ai_advance_vehicle(&v, 1);
    EXPECT_EQ(v.item.get(), second);
    EXPECT_EQ(v.passed_node.get(), first->end_node.get());
    EXPECT_NEAR(v.distance, 5, 0.01f);
    EXPECT_NEAR(v.position.x, 105, 0.05f);
    EXPECT_FALSE(v.stopped);

    v.distance = second->length;
    second->ai_advance_vehicle(&v, 1);
    EXPECT_TRUE(v.stopped);

    // Backwards off the first road's start: nothing there either.
    traffic_vehicle_t back = vehicle_on(first, -1, 99, 10);
    first->ai_advance_vehicle(&back, 1);
    EXPECT_TRUE(back.stopped);
    EXPECT_EQ(back.passed_node.get(), first->start_node.get());

    // An item of the road type that is no road item leads nowhere.
    auto* stranger = static_cast<test_item_u*>(units.create_unit(&test_item_u::descriptor));
    world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(stranger));
    first->start_node->backward_item = stranger;
    traffic_vehicle_t lost = vehicle_on(first, 0, 99, 10);
    first->ai_advance_vehicle(&lost, 1);
    EXPECT_TRUE(lost.stopped);
    // Nor does an item of the prefab type that is no prefab item.
    stranger->type = KDOP_ITEM_PREFAB;
    stranger->map_flags = PREFAB_TRAFFIC_LIGHTS;
    traffic_vehicle_t odd = vehicle_on(first, 0, 99, 10);
    EXPECT_EQ(odd.light_group, -1);
    first->ai_advance_vehicle(&odd, 1);
    EXPECT_TRUE(odd.stopped);
    first->ai_update_next_curves(&odd);
    EXPECT_EQ(odd.route.count(), 0u);
    // No prefab at the end of the lane: no route.
    traffic_vehicle_t r = vehicle_on(second, 1, 0, 0);
    second->ai_update_next_curves(&r);
    EXPECT_EQ(r.route.count(), 0u);
}

// Lengths of 0 are passed at once; a ring of such roads stops the vehicle after a bounded
// number of joins.
TEST_F(road_item_test, zero_lengths_are_bounded) {
    node_item_u* a = add_node({0, 0, 0});
    node_item_u* b = add_node({100, 0, 0});
    road_item_u* there = add_road(a, b);
    road_item_u* back = add_road(b, a);
    ASSERT_EQ(b->forward_item.get(), back);
    ASSERT_EQ(a->forward_item.get(), there);
    there->length = 0;
    back->length = 0;
    traffic_vehicle_t v = vehicle_on(there, 1, 0, 10);
    there->ai_advance_vehicle(&v, 0.1f);
    EXPECT_TRUE(v.stopped);
    EXPECT_TRUE(std::isfinite(v.position.x));

    // A lane change on a road of length 0 ends where it starts and is passed at once.
    back->length = 0;
    traffic_vehicle_t c = vehicle_on(back, 1, 0, 0);
    back->ai_change_lane(&c, 2);
    EXPECT_EQ(c.length, 0.0f);
    c.speed = 5;
    hooks.calls.clear();
    back->ai_advance_vehicle(&c, 0.1f);
    EXPECT_EQ(hooks.calls.substr(hooks.calls.size() - 11), "end_change ");
}

// A lane change ends 50 m or one second ahead, at most at the road's end, on the new lane; the
// transition curve starts where the vehicle is.
TEST_F(road_item_test, lane_change_curve) {
    road_item_u* road = straight(0, 2);
    const float w = ROAD_LANE_WIDTH;
    const struct {
        float distance, speed, end;
    } cases[] = {{10, 5, 60}, {10, 70, 80}, {80, 5, road->length}};
    for (const auto& c : cases) {
        traffic_vehicle_t v = vehicle_on(road, 1, c.distance, c.speed);
        road->ai_advance_vehicle(&v, 0);
        const vec3_t from = v.position;
        road->ai_change_lane(&v, 2);
        EXPECT_NEAR(v.lane_change_end, c.end, 0.001f);
        EXPECT_EQ(v.lane, 1);
        EXPECT_TRUE(v.changing_lane);
        EXPECT_EQ(v.distance, 0.0f);
        EXPECT_EQ(v.curve_start.x, from.x);
        EXPECT_NEAR(v.curve_end.x, c.end, 0.05f);
        EXPECT_NEAR(v.curve_end.z, 2 + w / 2, 0.01f);
        const float dx = v.curve_end.x - from.x, dz = v.curve_end.z - from.z;
        EXPECT_NEAR(v.length, std::sqrt(dx * dx + dz * dz), 0.001f);
    }
}

// A dialog result copies only the settings its mask names and the flag groups wholly touched;
// a plain copy takes everything, the signs and the stamps.
TEST_F(road_item_test, copy_settings) {
    road_item_u* to = straight(0);
    road_item_u* from = straight(500, 3);
    from->road_shader = 4;
    from->right.sidewalk = 2;
    from->left.quad_count = 12;
    from->center_shader = 6;
    from->map_flags = ROAD_SIDEWALK_LEFT | ROAD_NOISE_RIGHT | ROAD_CITY;
    from->signs.prepend_move(0, owner_ptr_t<sign_item_u>(static_cast<sign_item_u*>(
                                    units.create_unit(&sign_item_u::descriptor))));
    from->signs[0]->model = 1;
    add_stamps(from, 2);

    from->state = ITEM_STATE_COPY_SETTINGS | ROAD_COPY_LOOK | (0x400 * ROAD_COPY_RIGHT_FIRST) |
                  (0x40 * ROAD_COPY_LEFT_FIRST);
    from->changed_flag_groups = ROAD_SIDEWALK_LEFT | 0x4;
    to->copy_settings(from);
    EXPECT_EQ(to->look, 3);
    EXPECT_EQ(to->road_shader, 0);
    EXPECT_EQ(to->right.sidewalk, 2);
    EXPECT_EQ(to->left.quad_count, 12);
    EXPECT_EQ(to->center_shader, 0);
    EXPECT_EQ(to->map_flags, uint32_t(ROAD_SIDEWALK_LEFT));
    EXPECT_EQ(to->signs.count(), 0u);

    to->copy_settings(nullptr);
    to->copy_settings(to);
    from->state = 0;
    to->copy_settings(from);
    EXPECT_EQ(to->road_shader, 4);
    EXPECT_EQ(to->map_flags, from->map_flags);
    ASSERT_EQ(to->signs.count(), 1u);
    EXPECT_NE(to->signs[0].get(), from->signs[0].get());
    EXPECT_EQ(to->signs[0]->model, 1u);
    EXPECT_EQ(to->stamps.count(), 2u);
}

} // namespace
} // namespace kelvo

namespace kelvo {
namespace {

// Decals beyond 300 m from the camera are skipped, between 200 and 300 m they fade to black,
// nearer ones keep their colours.
TEST_F(road_item_test, decals_fade_with_distance) {
    world->eye = {10, 0, 0};
    road_item_u* road = straight(0);
    const struct {
        float z;
        uint32_t color;
    } cases[] = {{100, 0x11223344},
                 {200, 0x11223344},
                 {250, 0xFF8C8C8C},
                 {299, 0xFF030303},
                 {301, 0x11223344}};
    for (const auto& c : cases) {
        auto_ptr_t<decal_mesh_t> decal(new decal_mesh_t());
        ASSERT_TRUE(decal->vertices.grow_by(2));
        decal->vertices[0].position = {10, 0, c.z};
        decal->set_color(0x11223344);
        ASSERT_TRUE(road->decals.prepend_move(road->decals.count(), decal));
    }
    road->active_update();
    for (uint32_t i = 0; i < road->decals.count(); ++i)
        EXPECT_EQ(road->decals[i]->vertices[1].color, cases[i].color) << cases[i].z;
}

} // namespace
} // namespace kelvo

namespace kelvo {
namespace {

// Damaged copies of a city road's record load or fail; what loads is built, decorated, driven
// along and saved again, in bounded work whatever its numbers (extreme words planted as well).
TEST_F(road_item_test, damaged_records_drive_cleanly) {
    road_item_u* road = straight(0);
    road_item_u* next = add_road(road->end_node.get(), add_node({200, 0, 0}));
    road->map_flags = ROAD_CITY;
    road->right.model = 1;
    road->right.model_distance = 2500;
    road->left.model = 0;
    auto* sign = static_cast<sign_item_u*>(units.create_unit(&sign_item_u::descriptor));
    road->signs.prepend_move(0, owner_ptr_t<sign_item_u>(sign));
    add_stamps(road, 1);
    // A random sign model past the table.
    auto& list = world->resource_server->random_signs;
    list.prepend_copy(0, 1u);
    list.prepend_copy(1, 9u);
    const std::string bytes = record(road);
    std::mt19937 random(72);
    const uint32_t extremes[] = {0xFFFFFFFF, 0x7F800000, 0x7FC00000, 0xFF800000,
                                 0x80000000, 0x00000001, 0x501502F9};
    uint32_t loaded_count = 0;
    for (int i = 0; i < 1500; ++i) {
        const std::string damaged = mutate_bytes(random, bytes, 1, [&](std::string& s, size_t at) {
            at &= ~size_t(3);
            if (at + 4 <= s.size())
                memcpy(s.data() + at, &extremes[random() % 7], 4);
        });
        auto* back = static_cast<road_item_u*>(create_new_item(KDOP_ITEM_ROAD));
        loaded = back;
        file_t* file = open_bytes(damaged.substr(damaged.size() < 4 ? damaged.size() : 4));
        ASSERT_NE(file, nullptr);
        const bool ok = back->load(file, 0);
        delete file;
        if (!ok)
            continue;
        ++loaded_count;
        back->activate(false);
        back->active_update();
        for (int32_t lane : {1, -1}) {
            traffic_vehicle_t v = vehicle_on(back, lane, 0, 30);
            back->ai_update_next_curves(&v);
            back->ai_advance_vehicle(&v, 2.5f);
            back->ai_change_lane(&v, lane * 2);
            back->ai_advance_vehicle(&v, 1e6f);
        }
        sign_item_u* picked = back->signs.count() ? back->signs[0].get() : nullptr;
        if (picked)
            sign_item_u::place_on_road(back, {50, 0, 3}, picked);
        EXPECT_FALSE(record(back).empty()) << i;
        if (segment_t* held = back->get_segment())
            world->return_segment(held);
        loaded.reset();
    }
    // Enough of them load to reach the build and the lanes.
    EXPECT_GT(loaded_count, 300u);
    (void)next;
}

} // namespace
} // namespace kelvo

namespace kelvo {
namespace {

// The deltas count only when their magnitude exceeds 1; heights are given in centimetres.
TEST_F(road_item_test, offsets_along_the_curve) {
    const struct {
        float base, delta, at, want;
    } cases[] = {{2, 1, 1, 2}, {2, -1, 1, 2}, {2, 1.5f, 0.5f, 2.75f}, {2, -3, 1, -1}};
    for (const auto& c : cases) {
        traffic_vehicle_t v;
        v.offset_base = c.base;
        v.offset_delta = c.delta;
        v.height_base = c.base * 100;
        v.height_delta = c.delta * 100;
        EXPECT_FLOAT_EQ(v.lane_offset_at(c.at), c.want) << c.delta;
        EXPECT_FLOAT_EQ(v.height_offset_at(c.at), c.base + c.delta * c.at) << c.delta;
    }
}

} // namespace
} // namespace kelvo
