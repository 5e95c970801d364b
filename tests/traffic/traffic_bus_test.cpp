// The checks against the player's bus: its integer lane with hysteresis, the penalty for a
// lane change without blinker and the blinker bonus, and the warning ray ahead of it.
#include "traffic/traffic_physics_fixture.h"

#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"

namespace kelvo {
namespace {

class traffic_bus_test : public traffic_physics_fixture {
  protected:
    // The test graph with two lanes each way on every road; the bus on west[1] heading east.
    void bus_on_graph() {
        lay_out_graph();
        for (road_look_t& look : world->resource_server->road_looks)
            look.param_i4 = look.lanes;
        host.bus_present = true;
        host.bus.item = west[1];
        host.bus.on_road = true;
        host.bus.position = {-160, 0, 4};
        host.bus.front = {-154, 0, 4};
        host.bus.rear = {-166, 0, 4};
        host.bus.rotation = quat_from_euler_deg(vec3_to_euler_deg({1, 0, 0}));
    }
};

// A sequence of frames: the lane value the game controller reports, the bus's blinkers and
// state, the integer lane kept and the events raised by that frame.
TEST_F(traffic_bus_test, lane_hysteresis_and_blinker_events) {
    ASSERT_NO_FATAL_FAILURE(bus_on_graph());
    const uint32_t USE = TRAFFIC_SCORE_USE_BLINKERS, BONUS = TRAFFIC_SCORE_GREAT_BLINKERS_ROAD;
    struct {
        float lane;
        bool left, right;
        float bonus_timer; // set before the frame
        bool wrong_way;
        float yaw; // of the bus from the road, degrees
        int32_t k;
        std::vector<uint32_t> events;
    } table[] = {
        {1.0f, false, false, 20, false, 0, 1, {}},  // first frame: a new item, no event
        {1.6f, false, false, 20, false, 0, 1, {}},  // within 1 + 0.65
        {1.65f, false, false, 20, false, 0, 1, {}}, // the bound itself
        {1.7f, false, false, 20, false, 0, 2, {USE}},
        {1.35f, false, false, 20, false, 0, 2, {}}, // 2 - 0.65
        {1.3f, true, false, 0.1f, false, 0, 1, {BONUS}}, // the timer reaches 0 this frame
        {2.5f, false, true, 20, false, 0, 3, {}},     // halves away from zero; right blinker
        {1.0f, false, false, 20, true, 0, 1, {}},     // wrong way
        {2.0f, false, false, 20, false, 30, 2, {}},   // not aligned with the road
        {-1.0f, true, false, 20, false, 180, -1, {}}, // inward with the left blinker
        {-0.2f, false, false, 20, false, 180, 0, {}}, // lane 0 scores nothing
        {4.0f, false, false, 0, false, 0, 4, {}},     // beyond the opposite lanes + 1
        {0.0f, false, false, 20, false, 0, 0, {}},
        {-2.6f, false, false, 20, false, 180, -3, {USE}},
    };
    int row_index = 0;
    for (const auto& row : table) {
        host.lane = row.lane;
        host.bus.blink_left = row.left;
        host.bus.blink_right = row.right;
        host.wrong_way = row.wrong_way;
        host.events.clear();
        host.bus.rotation = quat_from_euler_deg(vec3_to_euler_deg({1, 0, 0}));
        quat_mul_assign(host.bus.rotation, quat_from_axis_angle(row.yaw * 0.017453292f, {0, 1, 0}));
        traffic->bonus_timer = row.bonus_timer;
        traffic->check_bus(0.1f);
        EXPECT_EQ(traffic->bus_prev_lane, row.k) << row_index;
        std::vector<uint32_t> kinds;
        for (const auto& e : host.events)
            kinds.push_back(e.kind);
        EXPECT_EQ(kinds, row.events) << row_index;
        ++row_index;
    }
    EXPECT_FLOAT_EQ(traffic->bus_front.x, -154.0f);
    EXPECT_FLOAT_EQ(traffic->bus_front_lane, 1.0f);

    // On a junction of more than two nodes the bonus is ready at once.
    host.bus.item = junction;
    traffic->bonus_timer = 20.0f;
    traffic->check_bus(0.1f);
    EXPECT_FLOAT_EQ(traffic->bonus_timer, 0.0f);
    // Without a running mission the checks rest; without a bus its lanes are -10.
    host.running = false;
    host.lane = 3.0f;
    traffic->check_bus(0.1f);
    EXPECT_FLOAT_EQ(traffic->bus_lane, -2.6f);
    host.bus_present = false;
    traffic->check_bus(0.1f);
    EXPECT_FALSE(traffic->bus.present);
    EXPECT_FLOAT_EQ(traffic->bus_lane, -10.0f);
    EXPECT_FLOAT_EQ(traffic->bus_front_lane, -10.0f);
    EXPECT_FLOAT_EQ(traffic->bus_rear_lane, -10.0f);
}

// The warning ray: 20 m ahead of the bus's front; a car in the bus's lane raises the warning,
// a car in another lane, a car beyond the ray and no car lower it.
TEST_F(traffic_bus_test, warning_ray) {
    ASSERT_NO_FATAL_FAILURE(bus_on_graph());
    struct {
        float ahead;    // of the car's centre from the bus's front, m
        float bus_lane; // the car drives in lane 1
        bool bus_on_road;
        float change;
    } table[] = {
        {10, 1.2f, true, 0.1f},  {10, 1.7f, true, -0.1f}, {10, 1.7f, false, 0.1f},
        {25, 1.0f, true, -0.1f}, {-10, 1.0f, true, -0.1f},
    };
    traffic_car_t* c = spawn(west[1], 1, 0.5f);
    ASSERT_NE(c, nullptr);
    ASSERT_NO_FATAL_FAILURE(give_body(c));
    traffic->check_bus(0.0f);
    for (const auto& row : table) {
        traffic->bus_front = c->position - vec3_t{row.ahead, 0, 0};
        traffic->bus_lane = row.bus_lane;
        traffic->bus.on_road = row.bus_on_road;
        host.warning = 0.0f;
        traffic->update_warning(0.1f);
        EXPECT_FLOAT_EQ(host.warning, row.change) << row.ahead << " " << row.bus_lane;
    }
    // A hit on a shape that is no car record counts as none.
    fixed_box({1, 3, 3}, c->position - vec3_t{5, -1, 0}, TRAFFIC_GROUP_CAR);
    traffic->bus_front = c->position - vec3_t{10, 0, 0};
    traffic->bus_lane = 1.0f;
    host.warning = 0.0f;
    traffic->update_warning(0.1f);
    EXPECT_FLOAT_EQ(host.warning, -0.1f);
}

} // namespace
} // namespace kelvo
