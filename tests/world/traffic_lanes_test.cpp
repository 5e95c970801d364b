// Vehicles driven across the joins of real roads and prefabs: road -> T junction -> road, the
// prefab's curve ends (next curve, exit road, dead end), its blinkers and holds, and the routes
// both plan ahead.
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/lane_vehicle.h"
#include "world/prefab_fixture.h"

#include <cmath>
#include <string>

namespace kelvo {
namespace {

// Builds every road into an empty segment.
class lanes_road_builder_t : public road_builder_t {
  public:
    bool build(segment_t*, road_item_u*, bool) override { return true; }
    bool create_shapes(segment_t*, road_item_u*) override { return true; }
};

bool lanes_build_prefab(segment_t*, prefab_item_u*) {
    return true;
}
const prefab_builder_t lanes_prefab_builder = {&lanes_build_prefab, &lanes_build_prefab,
                                               &lanes_build_prefab, nullptr};

// Records the queue calls; enter_road refuses the lanes the test names.
class lanes_queue_t : public traffic_queue_hooks_t {
  public:
    void leave_item(traffic_vehicle_t* vehicle) override {
        calls += "leave ";
        vehicle->item.reset();
        vehicle->lane = -1;
    }
    bool enter_road(kdop_item_u* road, traffic_vehicle_t*, int32_t lane) override {
        calls += "road" + std::to_string(lane) + " ";
        entered = road;
        return lane != refused_lane;
    }
    void enter_prefab(kdop_item_u* prefab, traffic_vehicle_t*, int32_t curve) override {
        calls += "curve" + std::to_string(curve) + " ";
        entered = prefab;
    }
    std::string calls;
    kdop_item_u* entered = nullptr;
    int32_t refused_lane = 99;
};

class traffic_lanes_test : public prefab_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(prefab_fixture::SetUp());
        ASSERT_TRUE(world->reserve_segments(8));
        road_set_builder(&road_builder);
        prefab_set_builder(&lanes_prefab_builder);
        traffic_set_queue_hooks(&queue);
    }
    void TearDown() override {
        traffic_set_queue_hooks(nullptr);
        prefab_set_builder(nullptr);
        road_set_builder(nullptr);
        prefab_fixture::TearDown();
    }

    // The junction of p (T junction layout: node 0 west at x = -10, node 1 east at x = 10,
    // node 2 south) at the origin, built, between road west (x -110 -> -10) and road east
    // (x 10 -> 110); the south node has no road. Look 0 is two-way, look 1 one-way.
    void lay_out(const model_write::prefab_t& p) {
        ASSERT_NO_FATAL_FAILURE(load_prefabs({p}));
        auto& looks = world->resource_server->road_looks;
        ASSERT_TRUE(looks.grow_by(2));
        looks[0].centre_half_width = 1.5f;
        looks[0].lanes = 1;
        looks[1].centre_half_width = 1.5f;
        looks[1].lanes = 2;
        looks[1].one_way = true;
        west = add_road({-110, 0, 0}, {-10, 0, 0});
        east = add_road({10, 0, 0}, {110, 0, 0});
        prefab = add_item_of<prefab_item_u>();
        prefab->link_nodes(west->end_node.get(), nullptr);
        prefab->activate(false);
        ASSERT_NE(prefab->get_segment(), nullptr);
        ASSERT_EQ(prefab->get_node(1), east->start_node.get());
        world->number_items_and_nodes();
    }
    road_item_u* add_road(const vec3_t& from, const vec3_t& to) {
        auto* road = add_item_of<road_item_u>();
        road->link_nodes(add_node(from), add_node(to));
        road->activate(false);
        EXPECT_NE(road->get_segment(), nullptr);
        return road;
    }

    lanes_road_builder_t road_builder;
    lanes_queue_t queue;
    road_item_u* west = nullptr;
    road_item_u* east = nullptr;
    prefab_item_u* prefab = nullptr;
};

// Lane 1 of the west road takes curve 0 across the junction and leaves into lane 1 of the east
// road, the time left over carried through both joins; lane -1 of the east road comes back the
// same way into lane -1 of the west road.
TEST_F(traffic_lanes_test, road_junction_road) {
    ASSERT_NO_FATAL_FAILURE(lay_out(t_junction()));
    traffic_vehicle_t v = vehicle_on(west, 1, 95, 10);
    west->ai_advance_vehicle(&v, 1);
    EXPECT_EQ(v.item.get(), prefab);
    EXPECT_EQ(v.lane, 0);
    EXPECT_NEAR(v.distance, 5, 1e-3f);
    EXPECT_NEAR(v.position.x, -5, 1e-3f);
    EXPECT_NEAR(v.position.z, 0, 1e-3f); // prefab curves carry no lane offset
    EXPECT_EQ(queue.calls, "leave curve0 ");
    EXPECT_EQ(v.passed_node.get(), west->end_node.get());

    queue.calls.clear();
    prefab->ai_advance_vehicle(&v, 2);
    EXPECT_EQ(queue.calls, "leave road1 ");
    EXPECT_EQ(v.item.get(), east);
    EXPECT_EQ(v.lane, 1);
    EXPECT_NEAR(v.distance, 5, 1e-3f);
    EXPECT_NEAR(v.position.x, 15, 1e-3f);
    EXPECT_NEAR(v.position.z, 1.5f + ROAD_LANE_WIDTH / 2, 1e-3f);
    EXPECT_FALSE(v.stopped);

    // Back from the far end of the east road in one advance: road, curve 2, road.
    queue.calls.clear();
    traffic_vehicle_t back = vehicle_on(east, -1, 90, 10);
    east->ai_advance_vehicle(&back, 4);
    EXPECT_EQ(queue.calls, "leave curve2 leave road-1 ");
    EXPECT_EQ(back.item.get(), west);
    EXPECT_EQ(back.lane, -1);
    EXPECT_NEAR(back.distance, 10, 1e-3f);
    EXPECT_NEAR(back.position.x, -20, 1e-3f);
    EXPECT_NEAR(back.position.z, -(1.5f + ROAD_LANE_WIDTH / 2), 1e-3f);

    // Without a registered queue the vehicle moves all the same.
    traffic_set_queue_hooks(nullptr);
    traffic_vehicle_t alone = vehicle_on(west, 1, 95, 10);
    west->ai_advance_vehicle(&alone, 3);
    EXPECT_EQ(alone.item.get(), east);
    EXPECT_EQ(alone.lane, 1);
    EXPECT_NEAR(alone.distance, 5, 1e-3f);
}

// A road lane without an entry curve, a prefab without a segment, a curve's end without a next
// curve and without an exit road, an exit against a one-way road and an exit the queue refuses
// all stop the vehicle.
TEST_F(traffic_lanes_test, ends_that_lead_nowhere_stop) {
    ASSERT_NO_FATAL_FAILURE(lay_out(t_junction()));
    traffic_vehicle_t no_curve = vehicle_on(west, 3, 99, 10);
    west->ai_advance_vehicle(&no_curve, 1);
    EXPECT_TRUE(no_curve.stopped);
    EXPECT_EQ(no_curve.item.get(), west);
    EXPECT_EQ(queue.calls, "");

    // Lane 2 at the west node is curve 1, to the south node, which has no road.
    traffic_vehicle_t south = vehicle_on(west, 2, 99, 10);
    west->ai_advance_vehicle(&south, 1);
    EXPECT_EQ(south.item.get(), prefab);
    EXPECT_EQ(south.lane, 1);
    EXPECT_FALSE(south.stopped);
    prefab->ai_advance_vehicle(&south, 10);
    EXPECT_TRUE(south.stopped);
    EXPECT_EQ(south.item.get(), prefab);

    // Curve 2 leaves into the west road, which runs away from the junction: lane -1.
    west->look = 1;
    traffic_vehicle_t one_way = vehicle_on(prefab, 2, 19, 10);
    queue.calls.clear();
    prefab->ai_advance_vehicle(&one_way, 1);
    EXPECT_TRUE(one_way.stopped);
    EXPECT_EQ(queue.calls, "");

    west->look = 0;
    queue.refused_lane = -1;
    traffic_vehicle_t refused = vehicle_on(prefab, 2, 19, 10);
    prefab->ai_advance_vehicle(&refused, 1);
    EXPECT_TRUE(refused.stopped);
    EXPECT_EQ(queue.calls, "leave road-1 ");
    EXPECT_EQ(queue.entered, west);

    world->return_segment(prefab->get_segment());
    prefab->deactivate();
    ASSERT_EQ(prefab->get_segment(), nullptr);
    traffic_vehicle_t unbuilt = vehicle_on(west, 1, 99, 10);
    west->ai_advance_vehicle(&unbuilt, 1);
    EXPECT_TRUE(unbuilt.stopped);
    EXPECT_EQ(unbuilt.item.get(), west);
}

// The curve's flags set the blinkers on precache; leaving a curve with the hold flag holds the
// vehicle 3 s. The curve is taken in world space through the prefab's placement.
TEST_F(traffic_lanes_test, blinkers_holds_and_placement) {
    model_write::prefab_t p = t_junction();
    p.curves[0].flags = PREFAB_CURVE_HOLD;
    p.curves[1].flags = PREFAB_CURVE_BLINK_RIGHT;
    p.curves[3].flags = PREFAB_CURVE_BLINK_LEFT;
    p.curves[4].flags = PREFAB_CURVE_BLINK_LEFT | PREFAB_CURVE_BLINK_RIGHT;
    ASSERT_NO_FATAL_FAILURE(lay_out(p));
    const struct {
        int32_t curve;
        uint8_t blinking, left, right;
    } cases[] = {{0, 0, 0, 0}, {1, 1, 0, 1}, {3, 1, 1, 0}, {4, 1, 1, 1}};
    for (const auto& c : cases) {
        traffic_vehicle_t v;
        v.lane = c.curve;
        v.blinking = v.blinker_left = v.blinker_right = 1;
        v.light_group = 2;
        prefab->ai_precache_vehicle(&v);
        EXPECT_EQ(v.blinking, c.blinking) << c.curve;
        EXPECT_EQ(v.blinker_left, c.left) << c.curve;
        EXPECT_EQ(v.blinker_right, c.right) << c.curve;
        EXPECT_EQ(v.light_group, -1);
        EXPECT_FALSE(v.stopped);
    }
    traffic_vehicle_t held = vehicle_on(prefab, 0, 0, 10);
    prefab->ai_advance_vehicle(&held, 1);
    EXPECT_EQ(held.hold_time, 0.0f);
    prefab->ai_advance_vehicle(&held, 1.5f);
    EXPECT_EQ(held.hold_time, PREFAB_HOLD_SECONDS);
    EXPECT_EQ(held.item.get(), east);
    traffic_vehicle_t plain = vehicle_on(prefab, 2, 19, 10);
    prefab->ai_advance_vehicle(&plain, 1);
    EXPECT_EQ(plain.hold_time, 0.0f);

    // Turned by 90 degrees about Y around the west node, curve 0 runs along the turned axis.
    prefab->y_rotation = 90;
    prefab->update_placement();
    traffic_vehicle_t turned = vehicle_on(prefab, 0, 0, 0);
    const vec3_t far = prefab->to_world({10, 0, 0});
    EXPECT_NEAR(turned.curve_end.x, far.x, 1e-3f);
    EXPECT_NEAR(turned.curve_end.z, far.z, 1e-3f);
    EXPECT_NEAR(turned.start_tangent.x * turned.start_tangent.x +
                    turned.start_tangent.z * turned.start_tangent.z,
                (20.0f / 3) * (20.0f / 3), 1e-2f);
    EXPECT_NEAR(turned.start_tangent.x, (far.x - turned.curve_start.x) / 3, 1e-3f);

    // A lane that is no curve of the prefab stops the vehicle.
    traffic_vehicle_t lost;
    lost.lane = 6;
    prefab->ai_precache_vehicle(&lost);
    EXPECT_TRUE(lost.stopped);
}

// A curve with successors goes on into the chosen one within the same prefab. Curves and roads
// of length 0 that lead into each other, inside the prefab or in a ring of roads through it,
// stop the vehicle after a bounded number of steps.
TEST_F(traffic_lanes_test, next_curves_and_zero_lengths) {
    model_write::prefab_t p = t_junction();
    p.curves[1].successors = {4};
    p.curves[4].successors = {1};
    p.curves.push_back(p.curves[0]);
    p.curves.push_back(p.curves[0]);
    p.curves[6].length = 0;
    p.curves[6].successors = {7};
    p.curves[7].length = 0;
    p.curves[7].successors = {6};
    p.curves[0].length = 0;
    ASSERT_NO_FATAL_FAILURE(lay_out(p));
    traffic_vehicle_t v = vehicle_on(prefab, 1, 0, 2);
    const float first = v.length;
    prefab->ai_advance_vehicle(&v, (first + 3) / 2);
    EXPECT_EQ(v.lane, 4);
    EXPECT_EQ(v.item.get(), prefab);
    EXPECT_NEAR(v.distance, 3, 1e-3f);
    EXPECT_EQ(queue.calls, "leave curve4 ");

    traffic_vehicle_t ring = vehicle_on(prefab, 6, 0, 10);
    prefab->ai_advance_vehicle(&ring, 0.1f);
    EXPECT_TRUE(ring.stopped);
    EXPECT_TRUE(std::isfinite(ring.position.x));

    road_item_u* loop = add_road({110, 0, 0}, {-110, 0, 0});
    ASSERT_EQ(loop->end_node.get(), west->start_node.get());
    west->length = east->length = loop->length = 0;
    traffic_vehicle_t round = vehicle_on(west, 1, 0, 10);
    queue.calls.clear();
    west->ai_advance_vehicle(&round, 0.1f);
    EXPECT_TRUE(round.stopped);
    // 64 joins, 16 rounds of four, each round leaving west into the prefab and the prefab into
    // east.
    size_t leaves = 0;
    for (size_t at = queue.calls.find("leave "); at != std::string::npos;
         at = queue.calls.find("leave ", at + 1))
        ++leaves;
    EXPECT_EQ(leaves, 2 * TRAFFIC_ADVANCE_STEPS_MAX / 4);
    EXPECT_EQ(queue.calls.substr(0, 25), "leave curve0 leave road1 ");
}

// On the prefab: route = the reachable curves and the exit road; merging = the other curves
// leading into the first successor. From the road: the entry curve first, no exit road.
TEST_F(traffic_lanes_test, routes_and_merging_curves) {
    model_write::prefab_t p = t_junction();
    p.curves[0].successors = {3};
    p.curves[1].successors = {3, 2};
    p.curves[4].successors = {3};
    ASSERT_NO_FATAL_FAILURE(lay_out(p));
    traffic_vehicle_t v = vehicle_on(prefab, 1, 0, 0);
    v.reference_position = {0, 0, 0};
    v.merging.prepend_copy(0, driveable_item_t{});
    prefab->ai_update_next_curves(&v);
    // Curve 3 ends south (no road); curve 2 ends west, into lane -1 of the west road.
    ASSERT_EQ(v.route.count(), 3u);
    EXPECT_EQ(v.route[0].item.get(), prefab);
    EXPECT_EQ(v.route[0].lane, 3);
    EXPECT_EQ(v.route[1].lane, 2);
    EXPECT_EQ(v.route[2].item.get(), west);
    EXPECT_EQ(v.route[2].lane, -1);
    ASSERT_EQ(v.merging.count(), 2u);
    EXPECT_EQ(v.merging[0].item.get(), prefab);
    EXPECT_EQ(v.merging[0].lane, 0);
    EXPECT_EQ(v.merging[1].lane, 4);

    // A curve without successors merges with nothing.
    traffic_vehicle_t last = vehicle_on(prefab, 3, 0, 0);
    prefab->ai_update_next_curves(&last);
    EXPECT_EQ(last.route.count(), 0u);
    EXPECT_EQ(last.merging.count(), 0u);

    traffic_vehicle_t r = vehicle_on(west, 2, 0, 0);
    r.reference_position = {0, 0, 0};
    west->ai_update_next_curves(&r);
    ASSERT_EQ(r.route.count(), 3u);
    EXPECT_EQ(r.route[0].item.get(), prefab);
    EXPECT_EQ(r.route[0].lane, 1);
    EXPECT_EQ(r.route[1].lane, 3);
    EXPECT_EQ(r.route[2].lane, 2);
    EXPECT_EQ(r.merging.count(), 0u);
    // Lane 1 takes curve 0, which leads on to curve 3.
    traffic_vehicle_t through = vehicle_on(west, 1, 0, 0);
    west->ai_update_next_curves(&through);
    ASSERT_EQ(through.route.count(), 2u);
    EXPECT_EQ(through.route[0].lane, 0);
    EXPECT_EQ(through.route[1].lane, 3);
    // Lane -1 of the east road arrives at the east node: curve 2 first.
    traffic_vehicle_t back = vehicle_on(east, -1, 0, 0);
    back.reference_position = {0, 0, 0};
    east->ai_update_next_curves(&back);
    ASSERT_EQ(back.route.count(), 1u);
    EXPECT_EQ(back.route[0].lane, 2);
    // Lane 3 has no entry curve at the west node: no route.
    traffic_vehicle_t none = vehicle_on(west, 3, 0, 0);
    west->ai_update_next_curves(&none);
    EXPECT_EQ(none.route.count(), 0u);
}

// A lane ending at a prefab with traffic lights takes the light group of its entry curve and the
// timer of the prefab's node count (three nodes: the 6-phase timer, four: the 4-phase one; other
// counts no group, the timer link kept); without an entry curve nothing changes; a prefab
// without lights clears both.
TEST_F(traffic_lanes_test, traffic_light_assignment) {
    ASSERT_TRUE(world->init());
    model_write::prefab_t cross = crossing();
    cross.curves[0].light_group = 2;
    model_write::prefab_t five = crossing();
    model_write::prefab_node_t extra;
    extra.position = {20, 0, 20};
    extra.direction = {-1, 0, 0};
    five.nodes.push_back(extra);
    ASSERT_NO_FATAL_FAILURE(load_prefabs({t_junction(), cross, five}));
    traffic_light_timer_u* const timer_4 = world->light_timer_4.get();
    traffic_light_timer_u* const timer_6 = world->light_timer_6.get();
    ASSERT_NE(timer_4, nullptr);
    ASSERT_NE(timer_6, nullptr);
    const struct {
        int32_t entry;
        uint32_t flags;
        int32_t lane, group;
        traffic_light_timer_u* timer;
    } cases[] = {
        {0, PREFAB_TRAFFIC_LIGHTS, 2, 0, timer_6}, {1, PREFAB_TRAFFIC_LIGHTS, 1, 2, timer_4},
        {2, PREFAB_TRAFFIC_LIGHTS, 1, -1, timer_4}, {0, PREFAB_TRAFFIC_LIGHTS, 3, 5, timer_4},
        {0, 0, 1, -1, nullptr},
    };
    float x = 0;
    for (const auto& c : cases) {
        x += 1000;
        node_item_u* end = add_node({x - 10, 0, 0});
        auto* road = add_item_of<road_item_u>();
        road->link_nodes(add_node({x - 110, 0, 0}), end);
        auto* junction = add_item_of<prefab_item_u>();
        junction->prefab = c.entry;
        junction->map_flags = c.flags;
        junction->link_nodes(end, nullptr);
        traffic_vehicle_t v;
        v.lane = c.lane;
        v.light_group = 5;
        v.light_timer = timer_4;
        road->ai_precache_vehicle(&v);
        EXPECT_EQ(v.light_group, c.group) << c.entry << " lane " << c.lane;
        EXPECT_EQ(v.light_timer.get(), c.timer) << c.entry << " lane " << c.lane;
    }
}

} // namespace
} // namespace kelvo
