// The traffic's frame update and fixed step: the step clock, distance classes and removal, the
// choice of the spawn chain and gap, and a seeded run of spawning over the test graph.
#include "traffic/traffic_fixture.h"

#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "traffic/traffic_local.h"

#include <algorithm>
#include <cmath>

namespace kelvo {
namespace {

class traffic_step_test : public traffic_fixture {
  protected:
    // A road of the look from (x, 0, z) 100 m east, given to the traffic with a full pool.
    road_item_u* chain_road(float x, float z, int32_t chain, int32_t look = 2) {
        road_item_u* road = add_road({x, 0, z}, {x + 100.0f, 0, z}, chain, look);
        world->number_items_and_nodes();
        traffic->add_road_item(road);
        return road;
    }
    // An active car at position, in no queue.
    traffic_car_t* loose_car(const vec3_t& position, uint32_t state = 0) {
        const int32_t n = traffic->alloc_vehicle();
        EXPECT_GE(n, 0);
        traffic_car_t* c = traffic->car(n);
        c->position = position;
        c->state = state;
        return c;
    }
};

// Steps run while strictly more than one step length is accumulated; a frozen traffic does
// nothing; cars are drawn between their last two step poses.
TEST_F(traffic_step_test, fixed_steps_and_interpolation) {
    ASSERT_NO_FATAL_FAILURE(lay_out_looks());
    road_item_u* road = chain_road(0, 0, 1, 1);
    fill_pool(TRAFFIC_VEHICLES);
    world->eye = {50, 0, 0}; // no start node lies in the spawn band
    traffic_car_t* c = spawn(road, 1, 0.2f);
    ASSERT_NE(c, nullptr);
    c->speed = c->target_speed = c->base_speed = 6.0f;
    c->speed_offset = 0.0f;
    c->brake_timer = 100.0f; // counted down by one step length per step
    auto steps = [&] { return int(std::lround((100.0f - c->brake_timer) * 30.0f)); };

    const float h = 1.0f / 30.0f;
    struct {
        bool frozen;
        float dt;
        int steps; // in total
    } table[] = {
        {true, 1.0f, 0}, {false, h, 0}, {false, h, 1}, {false, 0.5f * h, 2}, {false, 3.0f * h, 5},
    };
    float clock = 0.0f;
    for (const auto& row : table) {
        traffic->frozen = row.frozen;
        traffic->update(row.dt);
        if (!row.frozen)
            clock += row.dt;
        EXPECT_EQ(steps(), row.steps) << row.dt;
    }
    EXPECT_NEAR(traffic->accumulator, 0.5f * h, 1e-5f);
    EXPECT_NEAR(traffic->blink_clock, clock, 1e-5f);
    EXPECT_GT(c->position.x, c->reference_position.x);
    const vec3_t middle = vec3_lerp(c->position, c->reference_position, 0.5f);
    EXPECT_NEAR(c->draw_position.x, middle.x, 1e-3f);
    EXPECT_NEAR(c->draw_position.z, middle.z, 1e-3f);
    // Three quarters into the next step the car is drawn three quarters of the way from its
    // previous step pose to its last one, not back towards the previous one.
    traffic->update(0.25f * h);
    const vec3_t from = c->reference_position, to = c->position;
    EXPECT_NEAR(c->draw_position.x, from.x + 0.75f * (to.x - from.x), 1e-3f);
    EXPECT_NEAR(c->draw_position.z, from.z + 0.75f * (to.z - from.z), 1e-3f);
}

// Lights per step: brake lights while the brake timer runs (counted down by the step), the
// blinkers lit in the first half of each blinker second (0.5 included), dark in the second.
TEST_F(traffic_step_test, lights) {
    ASSERT_NO_FATAL_FAILURE(lay_out_looks());
    fill_pool(TRAFFIC_VEHICLES);
    // Without cars or chains a step does nothing.
    traffic->step();
    EXPECT_EQ(traffic->active_count, 0u);
    EXPECT_EQ(traffic->route_cursor, 0u);
    const int32_t n = traffic->alloc_vehicle();
    ASSERT_GE(n, 0);
    traffic_car_t* c = traffic->car(n);
    struct {
        float brake_timer, clock;
        uint8_t left, right;
        uint32_t lights;
    } table[] = {
        {0.5f, 0.2f, 1, 0, 2 | 4}, {0.0f, 0.5f, 1, 1, 4 | 8}, {0.0f, 0.51f, 1, 1, 0},
        {0.01f, 0.9f, 0, 1, 2},    {0.0f, 0.0f, 0, 1, 8},
    };
    for (const auto& row : table) {
        c->brake_timer = row.brake_timer;
        traffic->blink_clock = row.clock;
        c->blinker_left = row.left;
        c->blinker_right = row.right;
        c->lights = 0xF;
        traffic->update_lights(c);
        EXPECT_EQ(c->lights, row.lights) << row.brake_timer << " " << row.clock;
        if (row.brake_timer > 0.0f) {
            EXPECT_FLOAT_EQ(c->brake_timer, row.brake_timer - traffic->step_length);
        }
    }
}

// Distance classes by the bounds, and removal: driving cars beyond 750 m, crashed ones beyond
// 200 m; a car marked before the step goes before the walk, its follower becomes the head.
TEST_F(traffic_step_test, distance_classes_and_removal) {
    ASSERT_NO_FATAL_FAILURE(lay_out_looks());
    fill_pool(TRAFFIC_VEHICLES);
    world->eye = {0, 0, 0};
    struct {
        float d;
        uint32_t state;
        uint32_t detail;
        bool removed;
    } table[] = {
        {10, 0, 3, false},  {50, 0, 3, false},  {51, 0, 2, false},  {150, 0, 2, false},
        {151, 0, 1, false}, {250, 0, 1, false}, {251, 0, 0, false}, {750, 0, 0, false},
        {751, 0, 0, true},  {200, 1, 1, false}, {201, 1, 1, true},
    };
    std::vector<traffic_car_t*> cars;
    for (const auto& row : table)
        cars.push_back(loose_car({0, 0, row.d}, row.state));
    traffic->classify_distances();
    for (size_t i = 0; i < cars.size(); ++i) {
        EXPECT_EQ(cars[i]->detail, table[i].detail) << table[i].d;
        EXPECT_EQ(cars[i]->stopped != 0, table[i].removed) << table[i].d;
        EXPECT_FLOAT_EQ(cars[i]->player_dist_sq, table[i].d * table[i].d);
    }
    traffic->remove_flagged();
    EXPECT_EQ(traffic->active_count, 9u);
    while (traffic->active_count)
        traffic->free_vehicle(traffic->active_slots[0]);

    // In a lane: the head marked before the step is gone after it, the follower drove on.
    road_item_u* road = chain_road(-20, 5, 1, 1);
    traffic_car_t* head = spawn(road, 1, 0.7f);
    traffic_car_t* follower = spawn(road, 1, 0.3f);
    ASSERT_EQ(follower->ahead, int32_t(head->index));
    const uint32_t head_index = head->index;
    head->stopped = 1;
    const float before = follower->distance;
    follower->speed = 5.0f;
    traffic->step();
    EXPECT_FALSE(traffic->is_active(head_index));
    EXPECT_EQ(follower->ahead, -1);
    EXPECT_EQ(lane(road, 1), (std::vector<int32_t>{int32_t(follower->index)}));
    EXPECT_GT(follower->distance, before);
    ASSERT_NO_FATAL_FAILURE(expect_consistent({}, 0));
}

// The spawn chain: a start node 200 to 500 m from the viewpoint (both included), a density of
// at most 0.04, the lowest density first and the earlier chain on a tie; malformed chains never.
TEST_F(traffic_step_test, spawn_chain_choice) {
    ASSERT_NO_FATAL_FAILURE(lay_out_looks());
    // Three lanes per direction: a 100 m road has a lane span of 300, 12 cars make 0.04.
    chain_road(-199, 0, 1);
    chain_road(0, 200, 2);
    chain_road(0, -500, 3);
    chain_road(501, 0, 4);
    ASSERT_EQ(traffic->chains.count(), 4u);
    auto* near = traffic->find_chain(2);
    auto* far = traffic->find_chain(3);
    ASSERT_FLOAT_EQ(near->lane_span, 300.0f);
    struct {
        uint32_t near_cars, far_cars;
        bool near_malformed;
        int32_t chosen; // chain id, 0 for none
    } table[] = {
        {0, 0, false, 2}, {12, 0, false, 3}, {0, 12, false, 2}, {12, 12, false, 2},
        {13, 12, false, 3}, {13, 13, false, 0}, {0, 0, true, 3},
    };
    const vec3_t view = {0, 0, 0};
    for (const auto& row : table) {
        near->car_count = row.near_cars;
        far->car_count = row.far_cars;
        near->malformed = row.near_malformed;
        const traffic_u::road_chain_t* chosen = traffic->pick_spawn_chain(view);
        EXPECT_EQ(chosen ? int32_t(chosen->chain_id) : 0, row.chosen)
            << row.near_cars << " " << row.far_cars;
    }
    near->car_count = far->car_count = 0;
    near->malformed = false;
}

// The gap search on a 150 m item: an empty item takes the middle; otherwise the largest of the
// gaps ahead of the first car, between cars and behind the last, when it is at least 60 m.
TEST_F(traffic_step_test, spawn_gap_search) {
    ASSERT_NO_FATAL_FAILURE(lay_out_looks());
    road_item_u* road = add_road({0, 0, 0}, {150, 0, 0}, 1, 1);
    road_item_u* before = add_road({-100, 0, 0}, {0, 0, 0}, 1, 1);
    world->number_items_and_nodes();
    traffic->add_road_item(road);
    traffic->add_road_item(before);
    fill_pool(TRAFFIC_VEHICLES);
    auto* chain = traffic->chain_of(road);
    struct {
        std::vector<float> cars; // t on the item, head first
        bool found;
        float t;
    } table[] = {
        {{}, true, 0.5f},          {{0.3f}, true, 0.65f},   {{0.9f, 0.2f}, true, 0.55f},
        {{0.8f}, true, 0.4f},      {{0.5f}, true, 0.75f}, // on a tie the gap ahead stays
        {{0.7f, 0.4f, 0.1f}, false, 0},
    };
    for (const auto& row : table) {
        // Handed out tail first, so that record 0 stands behind; a car on the item before
        // stands in the same lane and is passed over.
        for (size_t i = row.cars.size(); i-- > 0;)
            spawn(road, 1, row.cars[i]);
        spawn(before, 1, 0.5f);
        float t = -1.0f;
        EXPECT_EQ(traffic->find_spawn_gap(chain, road, 1, t), row.found) << row.cars.size();
        if (row.found) {
            EXPECT_NEAR(t, row.t, 1e-5f) << row.cars.size();
        }
        while (traffic->active_count)
            traffic->free_vehicle(traffic->active_slots[0]);
    }
}

// A seeded run over the test graph with the viewpoint beside its first chain: no car that
// stays after its step was spawned closer than 250 m, spawns only go into chains of density
// 0.04 or less, and the queues stay consistent with finite poses.
TEST_F(traffic_step_test, seeded_spawning) {
    ASSERT_NO_FATAL_FAILURE(lay_out_graph());
    world->eye = {-400, 0, 0};
    uint32_t spawned = 0;
    for (int step = 0; step < 900; ++step) {
        std::map<const traffic_u::road_chain_t*, uint32_t> before;
        for (const auto& chain : traffic->chains)
            before[chain.get()] = chain->car_count;
        for (uint32_t i = 0; i < traffic->active_count; ++i)
            traffic->car(int32_t(traffic->active_slots[i]))->instance_delay = -1.0f;
        traffic->step();
        std::map<const traffic_u::road_chain_t*, uint32_t> newcomers;
        for (uint32_t i = 0; i < traffic->active_count; ++i) {
            traffic_car_t* c = traffic->car(int32_t(traffic->active_slots[i]));
            ASSERT_TRUE(std::isfinite(c->position.x) && std::isfinite(c->position.y) &&
                        std::isfinite(c->position.z) && std::isfinite(c->rotation.w))
                << "step " << step;
            if (c->instance_delay < 0.0f)
                continue;
            ++spawned;
            EXPECT_GE(vec3_distance_sq(c->position, world->eye), 250.0f * 250.0f)
                << "step " << step;
            ++newcomers[traffic->chain_of(traffic_as_road(c->item.get()))];
        }
        for (const auto& [chain, n] : newcomers) {
            ASSERT_NE(chain, nullptr);
            EXPECT_LE(float(before[chain] + n - 1) / chain->lane_span, 0.04f) << "step " << step;
        }
        ASSERT_NO_FATAL_FAILURE(expect_consistent({}, step));
    }
    EXPECT_GT(spawned, 5u);
}

// A model slower than its random offset, or with a negative speed from its file, wants to stand
// still: it never drives backwards along its lane, also not when it changes lanes.
TEST_F(traffic_step_test, slow_models_never_reverse) {
    ASSERT_NO_FATAL_FAILURE(lay_out_looks());
    road_item_u* road = chain_road(0, 0, 1, 0);
    fill_pool(TRAFFIC_VEHICLES);
    world->eye = {50, 0, 0};
    struct {
        float base, offset, target;
    } table[] = {{2, -4, 0}, {2, 3, 5}, {-20, 0, 0}, {20, 0, 15}};
    for (const auto& row : table) {
        traffic_car_t* c = spawn(road, 1, 0.2f);
        ASSERT_NE(c, nullptr);
        c->base_speed = row.base;
        c->speed_offset = row.offset;
        c->speed = 1.0f;
        traffic->drive_vehicle(c);
        EXPECT_FLOAT_EQ(c->target_speed, row.target) << row.base << " " << row.offset;
        c->follow_target_speed(traffic->step_length);
        EXPECT_GE(c->speed, 0.0f);
        traffic->change_lane(c, 2);
        EXPECT_EQ(c->changing_lane, 1);
        EXPECT_FLOAT_EQ(c->target_speed, std::fmax(std::fmin(row.base + 10, 15.0f), 0.0f));
        traffic->free_vehicle(c->index);
    }
}

// Ten simulated minutes on a 1.5 km road of two lanes each way, with the viewpoint and the bus
// travelling along it: the pool fills up, cars overtake, drift, queue behind the bus and go at
// the dead ends or beyond 750 m; the queues stay consistent and no pose is ever NaN.
TEST_F(traffic_step_test, soak_ten_minutes) {
    ASSERT_NO_FATAL_FAILURE(lay_out_looks());
    std::vector<road_item_u*> roads;
    for (int i = 0; i < 15; ++i)
        roads.push_back(add_road({100.0f * float(i), 0, 0}, {100.0f * float(i + 1), 0, 0}, 1));
    world->number_items_and_nodes();
    for (road_item_u* road : roads)
        traffic->add_road_item(road);
    fill_pool(TRAFFIC_VEHICLES);
    traffic_test_host_t host;
    host.bus_present = true;
    host.bus.on_road = true;
    host.bus.speed = 1.5f;
    host.bus.rotation = quat_from_euler_deg(vec3_to_euler_deg({1, 0, 0}));
    host.lane = host.end_lane = 1.0f;
    traffic->host = &host;

    const float dt = 0.05f;
    uint32_t most = 0;
    for (int frame = 0; frame < int(600.0f / dt); ++frame) {
        const float x = 300.0f + 1.5f * dt * float(frame);
        world->eye = {x, 0, 0};
        host.bus.position = {x, 0, 3.75f};
        host.bus.front = {x + 6, 0, 3.75f};
        host.bus.rear = {x - 6, 0, 3.75f};
        host.bus.item = roads[std::min<size_t>(size_t(x / 100.0f), roads.size() - 1)];
        traffic->update(dt);
        most = std::max(most, traffic->active_count);
        ASSERT_EQ(traffic_first_unfinite_car(traffic.get()), -1) << "frame " << frame;
        if (frame % 60 == 0) {
            ASSERT_NO_FATAL_FAILURE(expect_consistent({}, frame));
        }
    }
    ASSERT_NO_FATAL_FAILURE(expect_consistent({}, -1));
    EXPECT_GE(most, 50u);
    traffic->host = nullptr;
}

} // namespace
} // namespace kelvo
