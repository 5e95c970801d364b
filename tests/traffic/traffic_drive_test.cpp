// The driving logic: the fuzzy controller, the speed follower, the obstacles a car sees and the
// lane choices it makes.
#include "traffic/traffic_fixture.h"

#include "kernel/math/quaternion.h"
#include "sound/sound.h"

#include <cmath>

namespace kelvo {
namespace {

class traffic_drive_test : public traffic_fixture {
  protected:
    // Three roads of 100 m with one lane per direction (chain 11), x 0 -> 300 at z = 500.
    void lay_out_single_lane() {
        ASSERT_NO_FATAL_FAILURE(lay_out_looks());
        for (int32_t i = 0; i < 3; ++i) {
            lane_roads[i] =
                add_road({100.0f * float(i), 0, 500}, {100.0f * float(i + 1), 0, 500}, 11, 1);
            traffic->add_road_item(lane_roads[i]);
        }
        fill_pool(TRAFFIC_VEHICLES);
    }
    // A driving car with a known route, base speed and no speed offset.
    traffic_car_t* driver(road_item_u* road, int32_t lane, float t, float base_speed) {
        traffic_car_t* c = spawn(road, lane, t);
        c->base_speed = base_speed;
        c->speed_offset = 0.0f;
        c->speed = base_speed;
        c->target_speed = base_speed;
        c->route_known = 1;
        return c;
    }
    // One fixed step of one car: decision, speed, move.
    void step(traffic_car_t* c) {
        const float h = traffic->step_length;
        traffic->drive_vehicle(c);
        c->follow_target_speed(h);
        c->item->ai_advance_vehicle(c, h);
    }
    // A light timer of four phases for the car, in phase 0: group 0 goes, the others wait.
    owner_ptr_t<traffic_light_timer_u> light_timer_for(traffic_car_t* c) {
        owner_ptr_t<traffic_light_timer_u> timer(static_cast<traffic_light_timer_u*>(
            units.create_unit(&traffic_light_timer_u::descriptor)));
        timer->init(4, 9.0f, 2.0f);
        c->light_timer = timer.get();
        return timer;
    }
    static float dist_sq(const vec3_t& a, const vec3_t& b) {
        return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
    }

    road_item_u* lane_roads[3] = {};
};

TEST_F(traffic_drive_test, fuzzy_controller_table) {
    const struct {
        float ratio, change, accel;
    } cases[] = {
        {1.0f, 0.0f, -130.0f},                 // R1 and D2 only
        {0.75f, 0.0f, -130.0f},                // R0 0.5 and R1 0.5, both class 1
        {0.2f, -1.0f, -500.0f},                // R0 and D0: class 0
        {2.5f, 0.0f, 0.0f},                    // R2 and D2: class 2
        {1.75f, 0.0f, -130.0f * 0.5f / 0.75f}, // R1 0.5 (class 1), R2 0.25 (class 2)
        {6.0f, 1.0f, 500.0f},                  // R4 and D4: class 4
        {3.0f, 0.5f, 130.0f},                  // R3 and D3: class 3
        {4.0f, -0.25f, 130.0f},                // R4 0.5 with D1 0.5 and D2 0.5: class 3 both
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(traffic->fuzzy_accel(c.ratio, c.change), c.accel, 1e-3f)
            << c.ratio << " " << c.change;
    }
    EXPECT_FLOAT_EQ(traffic->fuzzy_accel(std::nanf(""), 0.0f), 0.0f); // no set holds it
    // Memberships at the set edges.
    const fuzzy_set_t r1 = traffic->controller_params.ratio[1];
    EXPECT_FLOAT_EQ(r1.membership(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(r1.membership(0.75f), 0.5f);
    EXPECT_FLOAT_EQ(r1.membership(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(r1.membership(2.0f), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(r1.membership(2.6f), 0.0f);
}

TEST_F(traffic_drive_test, follow_target_speed_table) {
    const struct {
        float speed, target, after, brake;
    } cases[] = {
        {11.9f, 12.0f, 12.0f, 0.0f},             // capped at the target
        {5.0f, 12.0f, 5.0f + 1.0f / 3.0f, 0.0f}, // 10 m/s per second
        {12.0f, 11.5f, 11.5f, 1.0f},             // at once, with the brake lights
        {7.0f, 7.0f, 7.0f, 0.0f},
    };
    for (const auto& c : cases) {
        traffic_car_t car;
        car.speed = c.speed;
        car.target_speed = c.target;
        car.follow_target_speed(1.0f / 30.0f);
        EXPECT_NEAR(car.speed, c.after, 1e-5f) << c.speed << " -> " << c.target;
        EXPECT_FLOAT_EQ(car.brake_timer, c.brake);
    }
}

// A car closing on a stopped car in its lane slows down, comes to rest short of the safe
// distance and never runs into it over 30 s of steps; without an obstacle it keeps its speed.
TEST_F(traffic_drive_test, follower_stops_behind_a_stopped_car) {
    ASSERT_NO_FATAL_FAILURE(lay_out_single_lane());
    traffic_car_t* leader = driver(lane_roads[1], 1, 0.5f, 0.0f);
    traffic_car_t* follower = driver(lane_roads[0], 1, 0.1f, 12.0f);
    ASSERT_EQ(follower->ahead, int32_t(leader->index));
    float closest = 1e30f;
    for (int i = 0; i < 900; ++i) {
        step(follower);
        const float d2 = dist_sq(follower->position, leader->position);
        closest = std::fmin(closest, d2);
        ASSERT_TRUE(follower->item.get() == lane_roads[0] || follower->item.get() == lane_roads[1]);
        if (follower->item.get() == lane_roads[1]) {
            ASSERT_LT(follower->distance, leader->distance) << "step " << i;
        }
    }
    EXPECT_FLOAT_EQ(follower->speed, 0.0f);
    EXPECT_TRUE(follower->has_obstacle);
    EXPECT_GE(closest, follower->safe_dist_sq);
    EXPECT_FLOAT_EQ(follower->safe_dist_sq, leader->length_sq + follower->length_sq);
    EXPECT_LT(closest, follower->safe_dist_sq + 25.0f + 10.0f);

    // Alone it drives at its base speed.
    traffic_car_t* alone = driver(lane_roads[0], -1, 0.2f, 11.0f);
    alone->speed = 3.0f;
    traffic->drive_vehicle(alone);
    EXPECT_FALSE(alone->has_obstacle);
    EXPECT_FLOAT_EQ(alone->target_speed, 11.0f);
    alone->base_speed = 40.0f;
    traffic->drive_vehicle(alone);
    EXPECT_FLOAT_EQ(alone->target_speed, 15.0f);
}

// A stop holds the car for 3 s: 90 steps with an obstacle at distance 0.
TEST_F(traffic_drive_test, stop_holds_three_seconds) {
    ASSERT_NO_FATAL_FAILURE(lay_out_single_lane());
    traffic_car_t* c = driver(lane_roads[0], 1, 0.1f, 10.0f);
    c->hold_time = 3.0f;
    int held = 0;
    for (int i = 0; i < 200; ++i) {
        step(c);
        if (c->has_obstacle)
            ++held;
        if (i == 1) {
            EXPECT_FLOAT_EQ(c->speed, 0.0f);
        }
    }
    EXPECT_NEAR(held, 90, 1);
    EXPECT_GT(c->speed, 0.0f);
}

// The bus 40 m ahead one lane over is no obstacle while it does not signal; with both
// blinkers it is one, at the bus's safe distance (x 1.1 while the route is unknown). With one
// blinker its point one lane aside counts when that lane is the car's; behind the car the bus
// is never an obstacle.
TEST_F(traffic_drive_test, bus_as_obstacle) {
    ASSERT_NO_FATAL_FAILURE(lay_out_single_lane());
    traffic_car_t* c = driver(lane_roads[0], 1, 0.1f, 10.0f);
    c->route_known = 0;
    traffic_bus_t& bus = traffic->bus;
    bus.present = true;
    bus.on_road = true;
    bus.speed = 2.0f;
    bus.rotation = quat_from_axis_angle(-1.5707963f, {0, 1, 0}); // facing +x, as the car
    bus.position = {c->position.x + 40.0f, c->position.y, c->position.z - 4.5f};
    traffic->bus_front = {bus.position.x + 6.0f, bus.position.y, bus.position.z};
    traffic->bus_rear = {bus.position.x - 6.0f, bus.position.y, bus.position.z};
    traffic->bus_lane = traffic->bus_front_lane = traffic->bus_rear_lane = 2.0f;
    const struct {
        bool left, right, obstacle;
    } cases[] = {
        {false, false, false},
        {true, true, true},
        {false, true, false}, // its point stands in lane 3
        {true, false, true},  // lane 1: the car's
    };
    for (const auto& k : cases) {
        bus.blink_left = k.left;
        bus.blink_right = k.right;
        traffic->drive_vehicle(c);
        EXPECT_EQ(bool(c->has_obstacle), k.obstacle) << k.left << k.right;
        if (!k.obstacle)
            continue;
        EXPECT_LE(c->obstacle_dist_sq, dist_sq(c->position, traffic->bus_rear));
        EXPECT_FLOAT_EQ(c->obstacle_speed, 2.0f);
        EXPECT_FLOAT_EQ(c->safe_dist_sq, 81.0f * 1.1f);
    }
    bus.blink_left = bus.blink_right = true;
    bus.position = {c->position.x - 40.0f, c->position.y, c->position.z};
    traffic->bus_front = traffic->bus_rear = bus.position;
    traffic->drive_vehicle(c);
    EXPECT_FALSE(c->has_obstacle);
    // Its middle counts on its own.
    bus.position = {c->position.x + 30.0f, c->position.y, c->position.z};
    traffic->drive_vehicle(c);
    EXPECT_TRUE(c->has_obstacle);
}

// Red light, cars in special motion, the last car of a next curve and a car with right of way
// on a merging curve each make an obstacle.
// Round a bend the bus standing in the car's lane lies outside the cone of the car's heading:
// the car sees it along its curve, and still not what stands beside or behind its path.
TEST_F(traffic_drive_test, bus_round_the_bend) {
    ASSERT_NO_FATAL_FAILURE(lay_out_looks());
    // A right turn of radius 30: east, then south.
    node_item_u* a = add_node({0, 0, 0});
    node_item_u* b = add_node({30, 0, 30});
    auto* road = add_item_of<road_item_u>();
    road->road_index = 12;
    road->look = 1;
    a->direction = {1, 0, 0};
    b->direction = {0, 0, 1};
    road->link_nodes(a, b);
    a->direction = {1, 0, 0};
    b->direction = {0, 0, 1};
    road->activate(false);
    traffic->add_road_item(road);
    fill_pool(TRAFFIC_VEHICLES);
    traffic_car_t* probe = spawn(road, 1, 0.85f);
    const vec3_t round_the_bend = probe->position;
    traffic->free_vehicle(probe->index);
    traffic_car_t* c = driver(road, 1, 0.05f, 10.0f);
    const float off_heading = std::acos((round_the_bend.x - c->position.x) /
                                        std::sqrt(dist_sq(round_the_bend, c->position))) *
                              57.29578f;
    ASSERT_GT(off_heading, 32.0f) << "outside the cone of the car's heading";

    traffic_bus_t& bus = traffic->bus;
    bus.present = true;
    bus.on_road = true;
    bus.speed = 0.0f;
    traffic->bus_lane = traffic->bus_front_lane = traffic->bus_rear_lane = 1.0f;
    const struct {
        vec3_t at;
        bool seen;
    } cases[] = {
        {round_the_bend, true},
        {{c->position.x + 10.0f, 0, c->position.z - 15.0f}, false}, // beside the path
        {{c->position.x - 10.0f, 0, c->position.z + 2.0f}, false},  // behind the car
    };
    for (const auto& k : cases) {
        traffic->bus_front = traffic->bus_rear = bus.position = k.at;
        traffic->drive_vehicle(c);
        EXPECT_EQ(c->has_obstacle != 0, k.seen) << k.at.x << " " << k.at.z;
        if (k.seen) {
            EXPECT_NEAR(c->obstacle_dist_sq, dist_sq(c->position, k.at), 1e-2f);
            EXPECT_FLOAT_EQ(c->obstacle_speed, 0.0f);
        }
    }

    // A curve that turns at its end: the bus 16 m on from the lane's end, straight ahead of the
    // end's heading, lies off the heading of every lane point before it.
    node_item_u* d = add_node({0, 0, 100});
    node_item_u* e = add_node({40, 0, 110});
    auto* corner = add_item_of<road_item_u>();
    corner->road_index = 13;
    corner->look = 1;
    corner->link_nodes(d, e);
    d->direction = {1, 0, 0};
    e->direction = {0, 0, 1};
    corner->activate(false);
    traffic->add_road_item(corner);
    probe = spawn(corner, 1, 1.0f);
    const vec3_t round_the_corner = {probe->position.x, 0, probe->position.z + 16.0f};
    traffic->free_vehicle(probe->index);
    traffic_car_t* turning = driver(corner, 1, 0.2f, 10.0f);
    traffic->bus_front = traffic->bus_rear = bus.position = round_the_corner;
    traffic->drive_vehicle(turning);
    EXPECT_TRUE(turning->has_obstacle);
}

// The horn: a car held at a red light with the bus within 15 m ahead sounds it now and then
// (one draw in a hundred), placed at the car; at a green light or with the bus further off never.
TEST_F(traffic_drive_test, horn_at_the_bus) {
    ASSERT_NO_FATAL_FAILURE(lay_out_single_lane());
    traffic_car_t* c = driver(lane_roads[1], 1, 0.5f, 10.0f);
    owner_ptr_t<traffic_light_timer_u> timer = light_timer_for(c);
    c->horn_sound = snd_create_sound("/sound/ai/aihorn0.ogg", SND_POSITIONAL, 0);
    sound_u* horn = c->horn_sound.get();
    ASSERT_NE(horn, nullptr);
    traffic->bus.present = true;
    traffic->bus.on_road = true;
    const struct {
        int32_t light_group;
        float distance;
        bool sounds;
    } cases[] = {{1, 14.9f, true}, {0, 14.9f, false}, {1, 15.1f, false}};
    for (const auto& k : cases) {
        c->light_group = k.light_group;
        const vec3_t bus = {c->position.x + k.distance, c->position.y, c->position.z};
        horn->params.position = {0, 0, 0};
        int sounded = 0;
        for (int i = 0; i < 2000; ++i) {
            horn->flags &= ~SND_REQUESTED;
            c->has_obstacle = 0;
            traffic->bus_obstacle(c, bus, 1.0f);
            EXPECT_TRUE(c->has_obstacle);
            sounded += (horn->flags & SND_REQUESTED) != 0;
        }
        if (k.sounds) {
            EXPECT_GT(sounded, 5) << k.light_group << " " << k.distance;
            EXPECT_LT(sounded, 60) << k.light_group << " " << k.distance;
            EXPECT_LT(dist_sq(horn->params.position, c->position), 1e-6f);
        } else {
            EXPECT_EQ(sounded, 0) << k.light_group << " " << k.distance;
        }
    }
    // A horn already playing is left alone.
    c->light_group = 1;
    horn->flags |= SND_REQUESTED;
    horn->params.position = {0, 0, 0};
    for (int i = 0; i < 2000; ++i) {
        c->has_obstacle = 0;
        traffic->bus_obstacle(c, {c->position.x + 10.0f, c->position.y, c->position.z}, 1.0f);
    }
    EXPECT_LT(dist_sq(horn->params.position, {0, 0, 0}), 1e-6f);
    traffic->bus.present = false;
}

// A car overtakes the car ahead only while it is within 2 x 35 x its own length squared of it
// (37.4 m for 20 m^2).
TEST_F(traffic_drive_test, overtake_only_when_close) {
    ASSERT_NO_FATAL_FAILURE(lay_out_graph());
    for (const float gap : {36.0f, 39.0f}) {
        int changed = 0;
        for (int i = 0; i < 30; ++i) {
            traffic_car_t* ahead = driver(west[1], 1, 0.1f + gap / 100.0f, 10.0f);
            traffic_car_t* c = driver(west[1], 1, 0.1f, 10.0f);
            ASSERT_EQ(c->ahead, int32_t(ahead->index));
            c->draw_position = c->position;
            ahead->draw_position = ahead->position;
            traffic->try_overtake(c);
            changed += c->lane != 1;
            traffic->free_vehicle(c->index);
            traffic->free_vehicle(ahead->index);
        }
        if (gap < 37.4f) {
            EXPECT_GT(changed, 3) << gap;
        } else {
            EXPECT_EQ(changed, 0) << gap;
        }
    }
}

TEST_F(traffic_drive_test, obstacle_sources) {
    ASSERT_NO_FATAL_FAILURE(lay_out_graph());
    // Red light: the distance to the curve's end, safe distance at least 81.
    traffic_car_t* c = driver(west[2], 1, 0.5f, 10.0f);
    owner_ptr_t<traffic_light_timer_u> timer = light_timer_for(c);
    c->light_group = 1;
    c->route.clear();
    traffic->drive_vehicle(c);
    EXPECT_TRUE(c->has_obstacle);
    EXPECT_NEAR(c->obstacle_dist_sq, 50.0f * 50.0f, 1.0f);
    EXPECT_FLOAT_EQ(c->safe_dist_sq, 81.0f);
    c->light_group = 0;
    traffic->drive_vehicle(c);
    EXPECT_FALSE(c->has_obstacle);

    // A crashed car 20 m ahead: 2.25 x the summed squared lengths.
    traffic_car_t* crashed = driver(west[2], 2, 0.7f, 0.0f);
    crashed->state = 1;
    crashed->draw_position = crashed->position;
    traffic->special_motion.prepend_copy(0, crashed->index);
    traffic->drive_vehicle(c);
    EXPECT_TRUE(c->has_obstacle);
    EXPECT_FLOAT_EQ(c->safe_dist_sq, 2.25f * 40.0f);
    crashed->changing_lane = 1;
    crashed->speed = 4.0f;
    crashed->state = 0;
    traffic->drive_vehicle(c);
    EXPECT_FLOAT_EQ(c->safe_dist_sq, 0.25f * 40.0f);
    EXPECT_FLOAT_EQ(c->obstacle_speed, 4.0f);
    traffic->special_motion.clear();

    // The last car of the next curve (the junction's curve 0).
    traffic_car_t* across = traffic->car(traffic->alloc_vehicle());
    traffic->enter_prefab(junction, across, 0);
    place(across, junction, 0.5f);
    across->length_sq = 7.0f;
    across->speed = 3.0f;
    driveable_item_t next;
    next.item = junction;
    next.lane = 0;
    c->route.prepend_copy(0, next);
    traffic->drive_vehicle(c);
    EXPECT_TRUE(c->has_obstacle);
    EXPECT_NEAR(c->obstacle_dist_sq, dist_sq(c->position, across->position), 1e-2f);
    EXPECT_FLOAT_EQ(c->safe_dist_sq, 27.0f);
    EXPECT_FLOAT_EQ(c->obstacle_speed, 3.0f);
    c->route.clear();

    // Right of way: a car on a merging curve closer to its end than this car is to its own.
    driveable_item_t merge;
    merge.item = junction;
    merge.lane = 0;
    c->merging.prepend_copy(0, merge);
    traffic->drive_vehicle(c);
    EXPECT_TRUE(c->has_obstacle);
    EXPECT_FLOAT_EQ(c->obstacle_dist_sq, 0.0f);
    EXPECT_FLOAT_EQ(c->safe_dist_sq, 900.0f);
    place(c, west[2], 0.99f); // now this car is closer to its end
    traffic->drive_vehicle(c);
    EXPECT_FALSE(c->has_obstacle);
}

// Drifts and overtakes go one lane outward or inward within the road's lanes; a car of speed
// class 2 stays one lane short of the outermost.
TEST_F(traffic_drive_test, lane_choices) {
    ASSERT_NO_FATAL_FAILURE(lay_out_graph());
    traffic_car_t* c = driver(west[1], 1, 0.1f, 10.0f);
    traffic->lane_shift(c);
    EXPECT_EQ(c->lane, 2);
    EXPECT_TRUE(c->changing_lane);
    c->lane_change_timer = 0.0f;
    c->changing_lane = 0;
    traffic->lane_shift(c); // already outermost
    EXPECT_EQ(c->lane, 2);

    // Overtaking moves out from lane 1 and in from lane 2, by a draw.
    int outward = 0, inward = 0;
    for (int i = 0; i < 40; ++i) {
        traffic_car_t* o = driver(west[2], 1, 0.1f, 10.0f);
        traffic->try_overtake(o);
        outward += o->lane == 2;
        traffic_car_t* p = driver(west[2], -2, 0.1f, 10.0f);
        traffic->try_overtake(p);
        inward += p->lane == -1;
        EXPECT_NE(o->lane, 0);
        EXPECT_NE(p->lane, -3);
        traffic->free_vehicle(o->index);
        traffic->free_vehicle(p->index);
    }
    EXPECT_GT(outward, 5);
    EXPECT_LT(outward, 35);
    EXPECT_GT(inward, 5);
    EXPECT_LT(inward, 35);

    // A car closing on the bus in its lane tries to overtake it.
    traffic_bus_t& bus = traffic->bus;
    bus.present = true;
    bus.on_road = true;
    int passed = 0;
    for (int i = 0; i < 20; ++i) {
        traffic_car_t* o = driver(west[2], 1, 0.1f, 10.0f);
        traffic->bus_front = traffic->bus_rear =
            bus.position = {o->position.x + 40.0f, o->position.y, o->position.z};
        traffic->bus_lane = traffic->bus_front_lane = traffic->bus_rear_lane = 1.0f;
        traffic->drive_vehicle(o);
        passed += o->lane == 2;
        traffic->free_vehicle(o->index);
    }
    EXPECT_GT(passed, 0);
    EXPECT_LT(passed, 20);
    bus.present = false;

    // A model of speed class 2 keeps its cars one lane short of the outermost.
    traffic_car_t* slow = driver(west[0], -1, 0.1f, 10.0f);
    owner_ptr_t<traffic_model_u> model(
        static_cast<traffic_model_u*>(units.create_unit(&traffic_model_u::descriptor)));
    model->speed_class = 2;
    traffic->models.prepend_move(0, model);
    traffic->lane_shift(slow);
    EXPECT_EQ(slow->lane, -1);
    traffic->models[0]->speed_class = 1;
    traffic->lane_shift(slow);
    EXPECT_EQ(slow->lane, -2);
}

} // namespace
} // namespace kelvo
