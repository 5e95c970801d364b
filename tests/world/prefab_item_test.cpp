// Prefab items: the record, the node slots with origin and rotation, the variant cycle, and the
// traffic questions (entry and exit curves, the random next curve, route planning).
#include "kernel/math/quaternion.h"
#include "kernel/util/random.h"
#include "render/lines/lines.h"
#include "world/items/mover_items.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/map_file.h"
#include "world/prefab_fixture.h"

#include <cmath>

namespace kelvo {
namespace {

// A world that counts the prefabs it is told to add to and remove from its traffic.
class traffic_counting_ctrl_u : public test_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&traffic_counting_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit traffic_counting_ctrl_u(unit_system_t* system) : test_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void traffic_add_prefab(kdop_item_u*) override { ++added; }
    void traffic_remove_prefab(kdop_item_u*) override { ++removed; }
    int added = 0, removed = 0;
};
inline const unit_descriptor_t traffic_counting_ctrl_u::descriptor =
    unit_describe("traffic_counting_ctrl", "traffic_counting_ctrl_u",
                  &unit_create<traffic_counting_ctrl_u>, &test_ctrl_u::descriptor,
                  traffic_counting_ctrl_u::attributes);

class prefab_item_test : public prefab_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(prefab_fixture::SetUp());
        world.reset();
        counting = static_cast<traffic_counting_ctrl_u*>(
            units.create_unit(&traffic_counting_ctrl_u::descriptor));
        world = counting;
        ASSERT_NE(counting, nullptr);
    }
    void TearDown() override {
        road_set_builder(nullptr);
        prefab_set_builder(nullptr);
        prefab_fixture::TearDown();
    }
    prefab_item_u* add_prefab(int32_t entry) {
        auto* item = static_cast<prefab_item_u*>(units.create_unit(&prefab_item_u::descriptor));
        item->prefab = entry;
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(item));
        return item;
    }

    traffic_counting_ctrl_u* counting = nullptr;
};

// Builds every road into an empty segment.
class prefab_test_road_builder_t : public road_builder_t {
  public:
    bool build(segment_t*, road_item_u*, bool) override { return true; }
    bool create_shapes(segment_t*, road_item_u*) override { return true; }
};

// An item of the road type with a segment that is no road item.
class exit_road_u : public test_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&exit_road_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit exit_road_u(unit_system_t* system) : test_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    segment_t* get_segment() override { return &own; }
    segment_t own{false};
};
inline const unit_descriptor_t exit_road_u::descriptor =
    unit_describe("exit_road", "exit_road_u", &unit_create<exit_road_u>, &test_item_u::descriptor,
                  exit_road_u::attributes);

void expect_near(const vec3_t& got, const vec3_t& want) {
    EXPECT_NEAR(got.x, want.x, 1e-4f);
    EXPECT_NEAR(got.y, want.y, 1e-4f);
    EXPECT_NEAR(got.z, want.z, 1e-4f);
}

TEST_F(prefab_item_test, t_junction_record_is_109_bytes_and_round_trips_byte_exact) {
    load_prefabs({t_junction()});
    prefab_item_u* prefab = add_prefab(0);
    prefab->y_rotation = 30;
    prefab->z_rotation = -5;
    prefab->origin = 2;
    prefab->look = 7;
    prefab->light_models = 0x0321;
    prefab->map_flags = PREFAB_TRAFFIC_LIGHTS | PREFAB_STATE_BORDER;
    prefab->node_vegetation[1] = 4;
    prefab->node_terrain_shader[2] = 3;
    prefab->node_profile_coef[0] = 0.25f;
    prefab->node_terrain[2] = 0x0506;
    prefab->link_nodes(add_node({100, 0, 100}), nullptr);
    world->number_items_and_nodes();
    const std::string bytes = saved([&](file_t* f) { return prefab->save(f); });
    ASSERT_EQ(bytes.size(), 4u + 109u);
    uint32_t type = 0, slot2 = 0;
    memcpy(&type, bytes.data(), 4);
    memcpy(&slot2, bytes.data() + 4 + 53 + 8, 4);
    EXPECT_EQ(type, uint32_t(KDOP_ITEM_PREFAB));
    EXPECT_EQ(slot2, uint32_t(world->node_index(prefab->get_node(2))));

    // Loaded into the same world behind its own nodes, and saved again.
    file_t* file = open_bytes(bytes.substr(4));
    auto* copy = static_cast<prefab_item_u*>(units.create_unit(&prefab_item_u::descriptor));
    owner_ptr_t<kdop_item_u> held(copy);
    EXPECT_TRUE(copy->load(file, 0));
    delete file;
    EXPECT_EQ(copy->get_node(1), prefab->get_node(1));
    EXPECT_EQ(copy->node_terrain[2], 0x0506u);
    EXPECT_EQ(saved([&](file_t* f) { return copy->save(f); }), bytes);
}

TEST_F(prefab_item_test, record_faults_fail_the_load) {
    load_prefabs({t_junction()});
    prefab_item_u* prefab = add_prefab(0);
    prefab->link_nodes(add_node({0, 0, 0}), nullptr);
    world->number_items_and_nodes();
    const std::string bytes = saved([&](file_t* f) { return prefab->save(f); }).substr(4);
    struct {
        const char* name;
        std::string record;
        const char* error;
    } cases[] = {
        {"cut_in_settings", bytes.substr(0, 100), nullptr},
        {"cut_in_nodes", bytes.substr(0, 60), nullptr},
        {"node_outside", [&] {
             std::string b = bytes;
             const uint32_t far = 1000;
             memcpy(b.data() + 53 + 4, &far, 4);
             return b;
         }(),
         "[game] Attempt to index node out of bounds (ensure_node_existence())."},
        {"entry_outside_table", [&] {
             std::string b = bytes;
             const int32_t entry = 5;
             memcpy(b.data() + 45, &entry, 4);
             return b;
         }(),
         "[game] Prefab 0 refers to prefab entry 5, which has no usable descriptor; the map "
         "cannot be read past it."},
        {"entry_negative", [&] {
             std::string b = bytes;
             const int32_t entry = -1;
             memcpy(b.data() + 45, &entry, 4);
             return b;
         }(),
         "[game] Prefab 0 refers to prefab entry -1, which has no usable descriptor; the map "
         "cannot be read past it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.lines.clear();
        file_t* file = open_bytes(c.record);
        owner_ptr_t<kdop_item_u> copy(
            static_cast<kdop_item_u*>(units.create_unit(&prefab_item_u::descriptor)));
        EXPECT_FALSE(copy->load(file, 0));
        delete file;
        if (c.error) {
            EXPECT_EQ(errors(), std::vector<std::string>{c.error});
        }
    }
    // A negative node index leaves its slot as it is.
    std::string free_slot = bytes;
    const int32_t none = -1;
    memcpy(free_slot.data() + 53 + 4, &none, 4);
    file_t* file = open_bytes(free_slot);
    owner_ptr_t<kdop_item_u> copy(
        static_cast<kdop_item_u*>(units.create_unit(&prefab_item_u::descriptor)));
    EXPECT_TRUE(copy->load(file, 0));
    delete file;
    EXPECT_EQ(copy->get_node(1), nullptr);
    EXPECT_NE(copy->get_node(2), nullptr);
}

TEST_F(prefab_item_test, four_node_prefab_with_origin_1_places_its_nodes_turned_by_r) {
    load_prefabs({crossing()});
    prefab_item_u* prefab = add_prefab(0);
    prefab->origin = 1;
    prefab->y_rotation = 90;
    node_item_u* at = add_node({50, 2, 50});
    // A road already leaves the node that descriptor node 3 lands on.
    const quat_t r = quat_from_axis_angle(std::numbers::pi_v<float> / 2, {0, 1, 0});
    const vec3_t offset = {50 - quat_rotate_vec3({0, 0, 10}, r).x, 2,
                           50 - quat_rotate_vec3({0, 0, 10}, r).z};
    const vec3_t node3_at = {quat_rotate_vec3({0, 0, -10}, r).x + offset.x, 2,
                             quat_rotate_vec3({0, 0, -10}, r).z + offset.z};
    node_item_u* taken = add_node(node3_at);
    test_item_u* road = add_item(KDOP_ITEM_ROAD);
    taken->forward_item = road;

    prefab->link_nodes(at, nullptr);
    EXPECT_EQ(prefab->get_node(0), at);
    EXPECT_EQ(at->forward_item.get(), prefab);
    EXPECT_NE(at->node_flags & NODE_LINKED, 0u);
    // Slot 0 holds descriptor node 1 (south, direction (0, 0, -1)) turned by R.
    expect_near(at->direction, quat_rotate_vec3({0, 0, -1}, r));
    // Descriptor node 0 (west, (-10, 0, 0)) lands in slot 3.
    node_item_u* slot3 = prefab->get_node(3);
    ASSERT_NE(slot3, nullptr);
    expect_near(slot3->position, {quat_rotate_vec3({-10, 0, 0}, r).x + offset.x, 2,
                                  quat_rotate_vec3({-10, 0, 0}, r).z + offset.z});
    EXPECT_EQ(slot3->forward_item.get(), prefab);
    expect_near(slot3->direction, quat_rotate_vec3({1, 0, 0}, r));
    // The node a road leaves keeps the road and takes the prefab as its backward item, its
    // direction the negated descriptor direction.
    EXPECT_EQ(prefab->get_node(2), taken);
    EXPECT_EQ(taken->forward_item.get(), road);
    EXPECT_EQ(taken->backward_item.get(), prefab);
    expect_near(taken->direction, quat_rotate_vec3({0, 0, -1}, r));
    expect_near(prefab->get_node_direction(taken), quat_rotate_vec3({0, 0, 1}, r));
    expect_near(prefab->get_node_direction(add_node({-500, 0, 0})), {-1, 0, 0});

    // The placement puts descriptor node 1 on slot 0.
    prefab->update_placement();
    expect_near(prefab->to_world({0, 0, 10}), at->position);

    // Moved nodes go back where the descriptor places them relative to slot 0 on a rotation by
    // nothing; turning by 90 degrees about y turns every node about slot 0.
    const vec3_t slot1_at = prefab->get_node(1)->position;
    prefab->get_node(1)->position = {0, 0, 0};
    prefab->get_node(1)->direction = {0, 1, 0};
    prefab->rotate(0, 0, 0, nullptr);
    expect_near(prefab->get_node(1)->position, slot1_at);
    expect_near(prefab->get_node(1)->direction, quat_rotate_vec3({-1, 0, 0}, r));
    prefab->rotate(89.6f, 0, 0, nullptr);
    EXPECT_EQ(prefab->y_rotation, 180);
    expect_near(at->position, {50, 2, 50});
    expect_near(prefab->get_node(2)->position, {50, 2, 70});
}

TEST_F(prefab_item_test, rotation_turns_about_z_first_then_y) {
    load_prefabs({crossing()});
    prefab_item_u* prefab = add_prefab(0);
    prefab->y_rotation = 90;
    prefab->z_rotation = 90;
    // (1, 0, 0) about z by 90: (0, 1, 0); about y then: unchanged. The other order would give
    // (0, 0, -1).
    prefab->update_placement();
    expect_near(prefab->turn({1, 0, 0}), {0, 1, 0});
    expect_near(prefab->turn({0, 0, 1}), {1, 0, 0});
}

TEST_F(prefab_item_test, editor_lines_draw_every_curve) {
    load_prefabs({t_junction()});
    prefab_item_u* prefab = add_prefab(0);
    prefab->link_nodes(add_node({0, 0, 0}), nullptr);
    prefab->update_placement();
    EXPECT_EQ(lines_page_count(), 0u);
    // 6 curves of 16 segments: 192 vertices, one page; 22 prefabs' worth pass a page.
    prefab->draw_editor_lines();
    EXPECT_EQ(lines_page_count(), 1u);
    for (int k = 0; k < 21; ++k)
        prefab->draw_editor_lines();
    EXPECT_EQ(lines_page_count(), 2u);
    lines_done();
}

TEST_F(prefab_item_test, copy_settings_takes_every_setting_but_the_nodes) {
    load_prefabs({t_junction(), crossing()});
    prefab_item_u* from = add_prefab(1);
    from->look = 3;
    from->light_models = 0x4321;
    from->origin = 2;
    from->y_rotation = -90;
    from->z_rotation = 7;
    from->map_flags = PREFAB_STATE_BORDER;
    from->view_distance = 2;
    from->node_vegetation[5] = 9;
    from->node_terrain_shader[4] = 8;
    from->node_profile_coef[3] = 0.75f;
    from->node_terrain[0] = 0x0304;
    from->link_nodes(add_node({0, 0, 0}), nullptr);
    prefab_item_u* to = add_prefab(0);
    to->copy_settings(from);
    EXPECT_EQ(to->prefab, 1);
    EXPECT_EQ(to->look, 3);
    EXPECT_EQ(to->light_models, 0x4321);
    EXPECT_EQ(to->origin, 2);
    EXPECT_EQ(to->y_rotation, -90);
    EXPECT_EQ(to->z_rotation, 7);
    EXPECT_EQ(to->map_flags, PREFAB_STATE_BORDER);
    EXPECT_EQ(to->view_distance, 2);
    EXPECT_EQ(to->node_vegetation[5], 9);
    EXPECT_EQ(to->node_terrain_shader[4], 8);
    EXPECT_EQ(to->node_profile_coef[3], 0.75f);
    EXPECT_EQ(to->node_terrain[0], 0x0304u);
    EXPECT_EQ(to->get_node(0), nullptr);
    // Another item type gives nothing.
    test_item_u* other = add_item(KDOP_ITEM_ROAD);
    other->map_flags = 1;
    to->copy_settings(other);
    EXPECT_EQ(to->map_flags, PREFAB_STATE_BORDER);
}

TEST_F(prefab_item_test, cycle_variant_wraps_and_resets_the_origin) {
    load_prefabs({t_junction(), crossing(), t_junction()});
    prefab_item_u* prefab = add_prefab(2);
    prefab->origin = 2;
    prefab->cycle_variant(true);
    EXPECT_EQ(prefab->prefab, 0);
    EXPECT_EQ(prefab->origin, 0);
    prefab->cycle_variant(false);
    EXPECT_EQ(prefab->prefab, 2);
    prefab->prefab = -7;
    prefab->cycle_variant(true);
    EXPECT_EQ(prefab->prefab, 0);
}

TEST_F(prefab_item_test, lane_curves_and_exit_roads) {
    load_prefabs({t_junction()});
    prefab_item_u* prefab = add_prefab(0);
    prefab->origin = 1;
    node_item_u* east = add_node({0, 0, 0});
    prefab->link_nodes(east, nullptr);
    // Slot 0 is descriptor node 1 (east), slot 1 node 2 (south), slot 2 node 0 (west).
    EXPECT_EQ(prefab->lane_curve(east, 1), 2);
    EXPECT_EQ(prefab->lane_curve(east, -2), 3);
    EXPECT_EQ(prefab->lane_curve(east, 3), -1);
    EXPECT_EQ(prefab->lane_curve(east, 9), -1);
    EXPECT_EQ(prefab->lane_curve(add_node({77, 0, 0}), 1), -1);

    // Curve 2 (east to west) leaves at the west node into its first exit lane.
    auto& looks = world->resource_server->road_looks;
    ASSERT_TRUE(looks.grow_by(2));
    looks[1].one_way = true;
    ASSERT_TRUE(world->reserve_segments(4));
    prefab_test_road_builder_t builder;
    road_set_builder(&builder);
    node_item_u* west = prefab->get_node(2);
    road_item_u* out = nullptr;
    int32_t lane = 0;
    EXPECT_FALSE(prefab->exit_road(2, out, lane)); // no road there yet
    auto* road = add_item_of<road_item_u>();
    road->link_nodes(west, add_node({-100, 0, 0}));
    EXPECT_FALSE(prefab->exit_road(2, out, lane)); // not built
    road->activate(false);
    ASSERT_NE(road->get_segment(), nullptr);
    ASSERT_TRUE(prefab->exit_road(2, out, lane));
    EXPECT_EQ(out, road);
    EXPECT_EQ(lane, 1);
    // Curve 4 ends there too, in exit lane 2; a road ending at the node is entered backwards.
    road->link_nodes(add_node({-100, 0, 0}), west);
    ASSERT_TRUE(prefab->exit_road(4, out, lane));
    EXPECT_EQ(out, road);
    EXPECT_EQ(lane, -2);
    // Not against a one-way road.
    road->look = 1;
    EXPECT_FALSE(prefab->exit_road(4, out, lane));
    road->link_nodes(west, add_node({-100, 0, 0}));
    EXPECT_TRUE(prefab->exit_road(2, out, lane));
    // A route ending in curve 2 leaves into that road, but only for a vehicle on the prefab.
    prefab->update_placement();
    traffic_vehicle_t vehicle;
    vehicle.reference_position = prefab->get_node(0)->position;
    prefab->plan_route(&vehicle, 2);
    EXPECT_EQ(vehicle.route.count(), 0u);
    vehicle.item = prefab;
    prefab->plan_route(&vehicle, 2);
    ASSERT_EQ(vehicle.route.count(), 1u);
    EXPECT_EQ(vehicle.route[0].item.get(), road);
    EXPECT_EQ(vehicle.route[0].lane, 1);
    world->return_segment(road->get_segment());
    road->deactivate();
    EXPECT_FALSE(prefab->exit_road(2, out, lane));
    EXPECT_FALSE(prefab->exit_road(77, out, lane));
    // An item of the road type that is no road item is no exit.
    node_item_u* south = prefab->get_node(1);
    auto* stranger = static_cast<exit_road_u*>(units.create_unit(&exit_road_u::descriptor));
    world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(stranger));
    south->backward_item = stranger;
    EXPECT_FALSE(prefab->exit_road(1, out, lane));
}

// The seed after which the first crt_rand() answers at least 16384 (a random index of 1 among
// two successors).
uint32_t seed_for_second_of_two() {
    for (uint32_t seed = 1;; ++seed) {
        crt_srand(seed);
        if (crt_rand() >= 16384) {
            crt_srand(seed);
            return seed;
        }
    }
}

TEST_F(prefab_item_test, a_refused_successor_passes_the_choice_to_the_next) {
    // Curve 0 has successors [4, 7]; curve 4 leads to node 1, curve 7 to node 2.
    model_write::prefab_t p = t_junction();
    while (p.curves.size() < 8)
        p.curves.push_back(p.curves[5]);
    p.curves[0].successors = {4, 7};
    p.curves[4].end_nodes = 1u << 2;
    p.curves[7].end_nodes = 1u << 3;
    model_write::prefab_t kept = p;
    kept.curves[7].flags = PREFAB_CURVE_NOT_RANDOM;
    // Curve 4 leads towards a node the prefab does not have.
    model_write::prefab_t nowhere = p;
    nowhere.curves[4].end_nodes = 1u << 4;
    load_prefabs({p, kept, nowhere});
    prefab_item_u* lost = add_prefab(2);
    lost->link_nodes(add_node({0, 0, 5000}), nullptr);
    crt_srand(1); // the first draw is 41: random index 0, curve 4, which is passed over
    EXPECT_EQ(lost->choose_next_curve(0), 7);
    for (int32_t entry : {0, 1}) {
        SCOPED_TRACE(entry);
        prefab_item_u* prefab = add_prefab(entry);
        prefab->link_nodes(add_node({0, 0, 1000.0f * float(entry)}), nullptr);
        seed_for_second_of_two();
        EXPECT_EQ(prefab->choose_next_curve(0), entry == 0 ? 7 : 4);
        if (entry == 1)
            continue;
        // A closed exit at node 2 refuses curve 7, whatever the random index.
        prefab->get_node(2)->node_flags |= NODE_CLOSED_EXIT;
        seed_for_second_of_two();
        EXPECT_EQ(prefab->choose_next_curve(0), 4);
        for (int k = 0; k < 50; ++k)
            EXPECT_EQ(prefab->choose_next_curve(0), 4);
        // With every exit closed the successor reached after four tries is taken.
        prefab->get_node(1)->node_flags |= NODE_CLOSED_EXIT;
        seed_for_second_of_two();
        EXPECT_EQ(prefab->choose_next_curve(0), 7);
        EXPECT_EQ(prefab->choose_next_curve(1), -1);
    }
}

TEST_F(prefab_item_test, route_planning_ends_on_circles_and_at_depth_32) {
    // A circle of three curves inside 150 m, and a chain of 40 curves.
    model_write::prefab_t circle = t_junction();
    circle.curves[0].successors = {1};
    circle.curves[1].successors = {2};
    circle.curves[2].successors = {0};
    model_write::prefab_t chain = t_junction();
    chain.curves.resize(40, chain.curves[0]);
    for (uint32_t i = 0; i + 1 < 40; ++i)
        chain.curves[i].successors = {int32_t(i + 1)};
    load_prefabs({circle, chain});

    prefab_item_u* round = add_prefab(0);
    round->link_nodes(add_node({0, 0, 0}), nullptr);
    round->update_placement();
    traffic_vehicle_t vehicle;
    vehicle.item = round;
    array_dyn_t<driveable_item_t>& route = vehicle.route;
    round->plan_route(&vehicle, 0);
    ASSERT_EQ(route.count(), 3u);
    EXPECT_EQ(route[0].lane, 1);
    EXPECT_EQ(route[1].lane, 2);
    EXPECT_EQ(route[2].lane, 0);
    EXPECT_EQ(route[2].item.get(), round);

    prefab_item_u* line = add_prefab(1);
    line->link_nodes(add_node({500, 0, 0}), nullptr);
    line->update_placement();
    route.clear();
    vehicle.reference_position = {500, 0, 0};
    line->plan_route(&vehicle, 0);
    EXPECT_EQ(route.count(), PREFAB_ROUTE_DEPTH_MAX);
    // Nothing beyond 150 m.
    route.clear();
    vehicle.reference_position = {500, 0, 200};
    line->plan_route(&vehicle, 0);
    EXPECT_EQ(route.count(), 0u);
}

// A descriptor of 2,000 curves, each leading into the next four: every curve is reachable, and
// a route would list them all. Routes stop at PREFAB_ROUTE_STEPS_MAX with one error.
TEST_F(prefab_item_test, route_planning_ends_at_its_step_limit_with_one_error) {
    model_write::prefab_t fan = t_junction();
    constexpr int32_t CURVES = 2000;
    fan.curves.resize(CURVES, fan.curves[0]);
    for (int32_t i = 0; i < CURVES; ++i) {
        fan.curves[i].successors.clear();
        for (int32_t k = 4 * i + 1; k <= 4 * i + 4 && k < CURVES; ++k)
            fan.curves[i].successors.push_back(k);
    }
    load_prefabs({fan});
    prefab_item_u* prefab = add_prefab(0);
    prefab->link_nodes(add_node({0, 0, 0}), nullptr);
    prefab->update_placement();
    traffic_vehicle_t vehicle;
    vehicle.item = prefab;
    messages.lines.clear();
    for (int plan = 0; plan < 2; ++plan) {
        vehicle.route.clear();
        prefab->plan_route(&vehicle, 0);
        EXPECT_EQ(vehicle.route.count(), PREFAB_ROUTE_STEPS_MAX);
    }
    EXPECT_EQ(errors(), std::vector<std::string>{"[game] Prefab 0: a route through its curves "
                                                 "passes 128 steps; it is cut there."});
}

// A builder whose answers the test sets, counting its calls.
struct fake_builder_t {
    static inline bool builds = true, shapes = true;
    static inline int built = 0;
    static bool build(segment_t*, prefab_item_u*) { return ++built, builds; }
    static bool make_shapes(segment_t*, prefab_item_u*) { return shapes; }
};
const prefab_builder_t fake_prefab_builder = {&fake_builder_t::build, &fake_builder_t::make_shapes,
                                              &fake_builder_t::make_shapes, nullptr};

TEST_F(prefab_item_test, segment_life_cycle_through_the_builder) {
    load_prefabs({t_junction()});
    ASSERT_TRUE(world->reserve_segments(4));
    prefab_item_u* prefab = add_prefab(0);
    prefab->link_nodes(add_node({0, 0, 0}), nullptr);
    // Without a builder nothing is built and the pool keeps its segment.
    prefab->activate(false);
    EXPECT_EQ(prefab->get_segment(), nullptr);
    prefab->precache();
    EXPECT_EQ(prefab->get_segment(), nullptr);

    // A build the builder refuses is not tried again (its error was said once) until the prefab
    // is rebuilt.
    prefab_set_builder(&fake_prefab_builder);
    fake_builder_t::builds = false;
    fake_builder_t::built = 0;
    for (int frame = 0; frame < 3; ++frame) {
        prefab->activate(false);
        prefab->precache();
    }
    EXPECT_EQ(fake_builder_t::built, 1);
    EXPECT_EQ(prefab->get_segment(), nullptr);
    EXPECT_EQ(world->segments.count(), 0u);
    prefab->rebuild();
    fake_builder_t::builds = true;
    fake_builder_t::built = 0;
    prefab->activate(true); // over budget: no build
    EXPECT_EQ(fake_builder_t::built, 0);
    prefab->activate(false);
    segment_t* built = prefab->get_segment();
    ASSERT_NE(built, nullptr);
    EXPECT_NE(built->flags & SEGMENT_ACTIVE, 0u);
    // Every node behind a listed cut plane: the segment is switched off; in front, on again.
    owner_ptr_t<kdop_item_u> wall(create_new_item(KDOP_ITEM_CUT_PLANE));
    auto* plane = static_cast<cut_plane_item_u*>(wall.get());
    plane->set_node(0, add_node({-1000, 0, 500}));
    plane->set_node(1, add_node({1000, 0, 500}));
    plane->compute_lines();
    const int32_t side = plane->side_of(prefab->get_node(0)->position);
    ASSERT_NE(side, 0);
    plane->camera_side = -side;
    world->cut_plane_list.push_back(link_ptr_t<kdop_item_u>(plane));
    prefab->activate(false);
    EXPECT_EQ(built->flags & SEGMENT_ACTIVE, 0u);
    plane->camera_side = side;
    prefab->activate(false);
    EXPECT_NE(built->flags & SEGMENT_ACTIVE, 0u);
    world->cut_plane_list.clear();
    // A failed shape build leaves the physics bit clear; a good one sets it.
    fake_builder_t::shapes = false;
    prefab->precache();
    EXPECT_EQ(built->flags & SEGMENT_SHAPES, 0u);
    fake_builder_t::shapes = true;
    prefab->precache();
    EXPECT_NE(built->flags & SEGMENT_SHAPES, 0u);
    EXPECT_EQ(fake_builder_t::built, 1);
    EXPECT_EQ(counting->added, 1);
    prefab->deactivate();
    EXPECT_EQ(prefab->get_segment(), nullptr);
    EXPECT_EQ(counting->removed, 1);

    // With traffic lights: one per light record (their model table is empty here, so they stay
    // dark); a rebuild makes them again in a fresh segment; destroying the prefab gives its
    // segment back to the pool.
    prefab->map_flags |= PREFAB_TRAFFIC_LIGHTS;
    prefab->activate(false);
    EXPECT_EQ(prefab->traffic_lights.count(), 3u);
    prefab->release_traffic_lights();
    const uint32_t pooled = world->segments.count();
    segment_t* before = prefab->get_segment();
    prefab->rebuild();
    EXPECT_NE(prefab->get_segment(), before);
    EXPECT_EQ(world->segments.count(), pooled);
    EXPECT_EQ(prefab->traffic_lights.count(), 3u);
    world->items.remove(world->items.count() - 1);
    unit_flush_deferred_destroy();
    EXPECT_EQ(world->segments.count(), pooled - 1);
    prefab_set_builder(nullptr);
}

// Precaching a prefab without a segment (the bus placed beside a junction) switches it on as
// activation does: the segment active with its shapes, the traffic lights made, the prefab
// handed to the traffic; a later activation finds it on and changes nothing.
TEST_F(prefab_item_test, precache_switches_the_prefab_on_as_activation_does) {
    load_prefabs({t_junction()});
    ASSERT_TRUE(world->reserve_segments(4));
    prefab_set_builder(&fake_prefab_builder);
    fake_builder_t::builds = true;
    fake_builder_t::shapes = true;
    fake_builder_t::built = 0;
    prefab_item_u* prefab = add_prefab(0);
    prefab->map_flags |= PREFAB_TRAFFIC_LIGHTS;
    prefab->link_nodes(add_node({0, 0, 0}), nullptr);
    prefab->precache();
    segment_t* built = prefab->get_segment();
    ASSERT_NE(built, nullptr);
    EXPECT_NE(built->flags & SEGMENT_ACTIVE, 0u);
    EXPECT_NE(built->flags & SEGMENT_SHAPES, 0u);
    EXPECT_EQ(prefab->traffic_lights.count(), 3u);
    EXPECT_EQ(counting->added, 1);
    prefab->activate(false);
    EXPECT_EQ(prefab->get_segment(), built);
    EXPECT_EQ(fake_builder_t::built, 1);
    EXPECT_EQ(counting->added, 1);
    prefab_set_builder(nullptr);
}

// A full pool takes back the least recently used segment: the prefab that held it lets go of it
// (deactivated, unregistered from traffic).
// A prefab without a segment behind a listed cut plane builds none; in front of it, one.
TEST_F(prefab_item_test, a_prefab_behind_a_cut_plane_builds_nothing) {
    load_prefabs({t_junction()});
    ASSERT_TRUE(world->reserve_segments(4));
    prefab_item_u* prefab = add_prefab(0);
    prefab->link_nodes(add_node({0, 0, 0}), nullptr);
    prefab_set_builder(&fake_prefab_builder);
    fake_builder_t::builds = true;
    fake_builder_t::built = 0;
    owner_ptr_t<kdop_item_u> wall(create_new_item(KDOP_ITEM_CUT_PLANE));
    auto* plane = static_cast<cut_plane_item_u*>(wall.get());
    plane->set_node(0, add_node({-1000, 0, 500}));
    plane->set_node(1, add_node({1000, 0, 500}));
    plane->compute_lines();
    const int32_t side = plane->side_of(prefab->get_node(0)->position);
    ASSERT_NE(side, 0);
    plane->camera_side = -side;
    world->cut_plane_list.push_back(link_ptr_t<kdop_item_u>(plane));
    prefab->activate(false);
    EXPECT_EQ(prefab->get_segment(), nullptr);
    EXPECT_EQ(fake_builder_t::built, 0);
    plane->camera_side = side;
    prefab->activate(false);
    EXPECT_NE(prefab->get_segment(), nullptr);
    EXPECT_EQ(fake_builder_t::built, 1);
    world->cut_plane_list.clear();
}

TEST_F(prefab_item_test, a_segment_the_pool_takes_back_leaves_its_prefab) {
    load_prefabs({t_junction()});
    ASSERT_TRUE(world->reserve_segments(2));
    prefab_set_builder(&fake_prefab_builder);
    fake_builder_t::builds = true;
    prefab_item_u* first = add_prefab(0);
    first->link_nodes(add_node({500, 0, 0}), nullptr);
    prefab_item_u* second = add_prefab(0);
    second->link_nodes(add_node({900, 0, 0}), nullptr);
    first->activate(false);
    ASSERT_NE(first->get_segment(), nullptr);
    world->take_segment()->touch(segment_clock_advance()); // a newer one fills the pool
    second->activate(false);
    EXPECT_NE(second->get_segment(), nullptr);
    EXPECT_EQ(first->get_segment(), nullptr);
    EXPECT_EQ(counting->removed, 1);
    // A rebuild replaces the segment without leaving traffic.
    second->rebuild();
    EXPECT_NE(second->get_segment(), nullptr);
    EXPECT_EQ(counting->removed, 1);
}

} // namespace
} // namespace kelvo
