// Crashed cars in a real physics scene: a car driving into a fixed box becomes a free body on
// four wheel bodies and later drives back into its lane; recovery limits; a crash with the bus
// scores by relative speed.
#include "traffic/traffic_physics_fixture.h"

#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"

#include <algorithm>
#include <cmath>

namespace kelvo {
namespace {

class traffic_crash_test : public traffic_physics_fixture {
  protected:
    // A 200 m road along x with one lane each way; the viewpoint beside it, out of the band.
    road_item_u* straight_road() {
        lay_out_looks();
        road_item_u* road = add_road({-100, 0, 0}, {100, 0, 0}, 1, 1);
        world->number_items_and_nodes();
        traffic->add_road_item(road);
        fill_pool(TRAFFIC_VEHICLES);
        world->eye = {0, 0, 30};
        return road;
    }
    bool in_special_motion(const traffic_car_t* c) const {
        return std::find(traffic->special_motion.begin(), traffic->special_motion.end(),
                         c->index) != traffic->special_motion.end();
    }
};

// Driving into a fixed box: crashed at the contact, wheel bodies on hinge-2 joints at the next
// step, and back to driving on a joining curve once it has rested for 3 s near its lane.
TEST_F(traffic_crash_test, crash_wheels_and_recovery) {
    road_item_u* road = straight_road();
    ground();
    traffic_car_t* c = spawn(road, 1, 0.25f); // x = -50, heading +x
    ASSERT_NE(c, nullptr);
    c->speed = c->target_speed = c->base_speed = 10.0f;
    c->speed_offset = 0.0f;
    ASSERT_NO_FATAL_FAILURE(give_body(c));
    physics_shape_t* obstacle = fixed_box({1, 3, 8}, {-38, 1.5f, 0});
    messages.lines.clear();

    const float dt = 0.04f;
    int frame = 0;
    for (; frame < 100 && c->state == 0; ++frame) {
        traffic->update(dt);
        scene->advance(dt);
    }
    ASSERT_EQ(c->state, 1u) << "no crash";
    EXPECT_GT(c->position.x, -45.0f);
    EXPECT_TRUE(in_special_motion(c));
    EXPECT_EQ(c->shapes[0]->group, TRAFFIC_GROUP_CRASHED);
    EXPECT_EQ(c->blinker_left, 1);
    EXPECT_EQ(c->blinker_right, 1);
    EXPECT_FLOAT_EQ(c->speed, 0.0f);
    EXPECT_EQ(c->wheel_bodies[0].get(), nullptr); // built by the next step

    traffic->step();
    for (uint32_t i = 0; i < TRAFFIC_CRASH_WHEELS; ++i) {
        ASSERT_NE(c->wheel_bodies[i].get(), nullptr) << i;
        ASSERT_NE(c->wheel_shapes[i].get(), nullptr) << i;
        EXPECT_EQ(c->wheel_shapes[i]->group, TRAFFIC_GROUP_WHEEL);
        EXPECT_EQ(c->wheel_shapes[i]->listener, nullptr);
        ASSERT_NE(c->wheel_joints[i].get(), nullptr) << i;
        EXPECT_EQ(c->wheel_joints[i]->kind, PHYSICS_JOINT_HINGE2) << i;
        EXPECT_EQ(c->wheel_bodies[i]->listener, &traffic->wheel_callback);
        auto* joint = static_cast<dJointID>(c->wheel_joints[i]->get_backend_joint());
        EXPECT_NEAR(dJointGetHinge2Param(joint, dParamSuspensionERP), 0.9, 1e-6);
        EXPECT_NEAR(dJointGetHinge2Param(joint, dParamSuspensionCFM), 0.002, 1e-6);
    }
    EXPECT_EQ(errors(), std::vector<std::string>{});

    // Pressed against the box it stays crashed; once the box is gone it rests on its wheels
    // and drives on 3 s after its last contact.
    for (int i = 0; i < 150; ++i, ++frame) {
        traffic->update(dt);
        scene->advance(dt);
    }
    EXPECT_EQ(c->state, 1u);
    fixed.erase(std::find_if(fixed.begin(), fixed.end(),
                             [&](const auto& held) { return held.get() == obstacle; }));
    for (; frame < 400 && c->state == 1; ++frame) {
        traffic->update(dt);
        scene->advance(dt);
        for (const placement_t& p : {c->body->step_pose, c->wheel_bodies[0].get()
                                                              ? c->wheel_bodies[0]->step_pose
                                                              : c->body->step_pose})
            ASSERT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.y) &&
                        std::isfinite(p.orientation.w));
    }
    ASSERT_EQ(c->state, 0u) << "no recovery";
    EXPECT_FALSE(in_special_motion(c));
    EXPECT_EQ(c->wheel_bodies[0].get(), nullptr);
    EXPECT_EQ(c->wheel_joints[0].get(), nullptr);
    EXPECT_EQ(c->shapes[0]->group, TRAFFIC_GROUP_CAR);
    EXPECT_EQ(c->blinker_left, 0);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// A crashed car held against something restarts its timer at every contact and never drives
// back: it is removed once it has been crashed for 30 s, however near the viewpoint.
TEST_F(traffic_crash_test, pressed_crash_clears) {
    road_item_u* road = straight_road();
    ground();
    traffic_car_t* c = spawn(road, 1, 0.25f);
    ASSERT_NE(c, nullptr);
    const uint32_t n = c->index;
    c->speed = c->target_speed = c->base_speed = 10.0f;
    c->speed_offset = 0.0f;
    ASSERT_NO_FATAL_FAILURE(give_body(c));
    fixed_box({1, 3, 8}, {-38, 1.5f, 0});
    const float dt = 0.04f;
    float crashed = 0.0f;
    for (int frame = 0; frame < 2000 && traffic->is_active(n); ++frame) {
        traffic->update(dt);
        scene->advance(dt);
        if (c->state == 1)
            crashed += dt;
    }
    EXPECT_FALSE(traffic->is_active(n));
    EXPECT_GT(crashed, 29.9f);
    EXPECT_LT(crashed, 30.2f);
    EXPECT_EQ(traffic->special_motion.count(), 0u);
}

// A crashed car is where its body is: its distance class and removal go by the body, and a
// driving car sees it there, not at its lane point. Its wheel bodies turn with the body.
TEST_F(traffic_crash_test, crashed_car_at_its_body) {
    road_item_u* road = straight_road();
    world->eye = {0, 0, 0};
    struct {
        float body_x; // the lane point stays at x = 0
        bool removed;
    } table[] = {{190, false}, {210, true}};
    for (const auto& row : table) {
        traffic_car_t* c = spawn(road, 1, 0.5f);
        ASSERT_NE(c, nullptr);
        ASSERT_NO_FATAL_FAILURE(give_body(c));
        traffic->crash_vehicle(c);
        set_pose_world(c->body.get(), {{row.body_x, 0.0f, c->position.z}, c->rotation});
        traffic->classify_distances();
        EXPECT_NEAR(std::sqrt(c->player_dist_sq), std::hypot(row.body_x, c->position.z), 0.01f);
        EXPECT_EQ(c->stopped != 0, row.removed) << row.body_x;
        traffic->free_vehicle(c->index);
    }

    // Thrown 30 m down the lane ahead of a follower whose own lane point it left behind.
    traffic_car_t* crashed = spawn(road, 1, 0.2f); // x = -60
    ASSERT_NO_FATAL_FAILURE(give_body(crashed));
    traffic_car_t* follower = spawn(road, 1, 0.3f); // x = -40, nearer the road's end
    follower->route_known = 1;
    traffic->crash_vehicle(crashed);
    const vec3_t thrown = {follower->position.x + 30.0f, 0.0f, follower->position.z};
    set_pose_world(crashed->body.get(), {thrown, crashed->rotation});
    traffic->drive_vehicle(follower);
    EXPECT_TRUE(follower->has_obstacle);
    EXPECT_NEAR(follower->obstacle_dist_sq, vec3_distance_sq(follower->position, thrown), 0.1f);

    // The wheels take the body's rotation at every step.
    traffic->update_crashed(crashed); // builds them
    const quat_t turned = quat_from_axis_angle(0.8f, {0, 1, 0});
    set_pose_world(crashed->body.get(), {thrown, turned});
    traffic->update_crashed(crashed);
    for (uint32_t i = 0; i < TRAFFIC_CRASH_WHEELS; ++i) {
        ASSERT_NE(crashed->wheel_bodies[i].get(), nullptr);
        const quat_t q = get_pose_world(crashed->wheel_bodies[i].get()).orientation;
        EXPECT_NEAR(std::fabs(q.w * turned.w + q.x * turned.x + q.y * turned.y + q.z * turned.z),
                    1.0f, 1e-4f)
            << i;
    }
}

// A driving car's body follows the car every frame, its velocity with it: gravity does not pile
// up speed in the body between the frames.
TEST_F(traffic_crash_test, driving_body_follows_the_car) {
    road_item_u* road = straight_road();
    traffic_car_t* c = spawn(road, 1, 0.1f);
    ASSERT_NE(c, nullptr);
    c->speed = c->target_speed = c->base_speed = 5.0f;
    c->speed_offset = 0.0f;
    ASSERT_NO_FATAL_FAILURE(give_body(c));
    for (int frame = 0; frame < 150; ++frame) {
        traffic->update(0.04f);
        scene->advance(0.04f);
    }
    ASSERT_EQ(c->state, 0u);
    const vec3_t v = c->body->get_linear_velocity();
    EXPECT_LT(std::fabs(v.y), 1.0f);
    EXPECT_NEAR(v.x, c->speed * c->tangent.x, 0.1f);
    EXPECT_LT(vec3_distance_sq(c->body->step_pose.position, c->draw_position), 1.0f);
}

// Recovery needs the body 8 m or more from the curve's end, within 8 m of the lane point and
// heading within 40 degrees of it; the joining curve runs from the body to the lane's end.
TEST_F(traffic_crash_test, recovery_limits) {
    road_item_u* road = straight_road();
    // Recovery is tried once the timer is below 0, not at 0.
    {
        traffic_car_t* c = spawn(road, 1, 0.5f);
        ASSERT_NE(c, nullptr);
        ASSERT_NO_FATAL_FAILURE(give_body(c));
        traffic->crash_vehicle(c);
        c->crash_timer = traffic->step_length;
        traffic->update_crashed(c);
        EXPECT_EQ(c->state, 1u);
        traffic->update_crashed(c);
        EXPECT_EQ(c->state, 0u);
        traffic->free_vehicle(c->index);
    }
    struct {
        float t;      // on the road
        vec3_t shift; // of the body from the car
        float yaw;    // degrees
        bool recovers;
    } table[] = {
        {0.5f, {0, 0, 0}, 0, true},   {0.5f, {0, 0, 7.9f}, 0, true}, {0.5f, {0, 0, 8.1f}, 0, false},
        {0.5f, {0, 0, 0}, 39, true},  {0.5f, {0, 0, 0}, -41, false}, {0.97f, {0, 0, 0}, 0, false},
        {0.5f, {3, 0, 4}, 20, true},
    };
    for (const auto& row : table) {
        traffic_car_t* c = spawn(road, 1, row.t);
        ASSERT_NE(c, nullptr);
        ASSERT_NO_FATAL_FAILURE(give_body(c));
        traffic->crash_vehicle(c);
        c->crash_timer = 3.0f;
        traffic->update_crashed(c); // builds the wheels
        quat_t turn = c->rotation;
        quat_mul_assign(turn, quat_from_axis_angle(row.yaw * 0.017453292f, {0, 1, 0}));
        const vec3_t at = c->position + row.shift;
        set_pose_world(c->body.get(), {at, turn});
        const vec3_t lane_end = {100.0f, c->position.y, c->position.z};
        traffic->recover_vehicle(c);
        EXPECT_EQ(c->state, row.recovers ? 0u : 1u) << row.t << " " << row.yaw;
        if (row.recovers) {
            EXPECT_NEAR(c->curve_start.x, at.x, 1e-3f);
            EXPECT_NEAR(c->curve_end.x, lane_end.x, 1e-2f);
            EXPECT_NEAR(c->length, vec3_length(c->curve_end - c->curve_start), 1e-3f);
            EXPECT_NEAR(c->position.x, at.x, 1e-3f); // the joining curve starts at the body
            EXPECT_NEAR(c->position.z, at.z, 1e-3f);
            EXPECT_FLOAT_EQ(c->target_speed, 10.0f);
            EXPECT_EQ(c->wheel_bodies[3].get(), nullptr);
        }
        traffic->free_vehicle(c->index);
    }
}

// Wheel spin per step: a driving car by its speed, a crashed one by its body's speed along its
// forward axis (below 0.1 m/s none); the angle stays in 0..360.
TEST_F(traffic_crash_test, wheel_spin) {
    straight_road();
    const int32_t n = traffic->alloc_vehicle();
    ASSERT_GE(n, 0);
    traffic_car_t* c = traffic->car(n);
    ASSERT_NO_FATAL_FAILURE(give_body(c));
    const float h = traffic->step_length;
    const float per_mps = h / 0.35f * 57.29577791868205f; // degrees per m/s and step
    struct {
        uint32_t state;
        float speed;    // driving
        float velocity; // of the body along -z, crashed
        float start, angle;
    } table[] = {
        {0, 6.0f, 0, 10, 10 + 6.0f * per_mps},
        {1, 6.0f, 0.1f, 10, 10 + 0.1f * per_mps},
        {1, 0.0f, 0.09f, 10, 10},
        {1, 0.0f, -3.0f, 1, 361 - 3.0f * per_mps},
        {0, 15.0f, 0, 359, std::fmod(359 + 15.0f * per_mps, 360.0f)},
    };
    for (const auto& row : table) {
        c->state = row.state;
        c->speed = row.speed;
        c->wheel_angle = row.start;
        set_linear_velocity_world(c->body.get(), {0, 0, -row.velocity});
        traffic->spin_wheels(c);
        EXPECT_NEAR(c->wheel_angle, row.angle, 1e-3f) << row.speed << " " << row.velocity;
    }
    // A wheel model without a radius does not turn, rather than take an infinite angle.
    c->state = 0;
    c->speed = 5.0f;
    c->wheel_radius = 0.0f;
    c->wheel_angle = 10.0f;
    traffic->spin_wheels(c);
    EXPECT_FLOAT_EQ(c->wheel_angle, 10.0f);
}

// A contact with the bus scores one vehicle_crash by the relative speed (the bounds belong to
// the medium penalty), only while a mission runs; a crashed car's contacts restart its timer.
TEST_F(traffic_crash_test, bus_crash_scores_once) {
    straight_road();
    struct {
        float car_speed, bus_speed; // along x
        bool running;
        std::vector<traffic_test_host_t::event_t> events;
    } table[] = {
        {0, 5, true, {{TRAFFIC_SCORE_VEHICLE_CRASH, "@@ui_vehicle_crash_low@@", -50}}},
        {0, 8.9408f, true, {{TRAFFIC_SCORE_VEHICLE_CRASH, "@@ui_vehicle_crash_medium@@", -100}}},
        {0, -26.8224f, true, {{TRAFFIC_SCORE_VEHICLE_CRASH, "@@ui_vehicle_crash_medium@@", -100}}},
        {10, -20, true, {{TRAFFIC_SCORE_VEHICLE_CRASH, "@@ui_vehicle_crash_high@@", -200}}},
        {0, 30, false, {}},
    };
    for (const auto& row : table) {
        const int32_t n = traffic->alloc_vehicle();
        ASSERT_GE(n, 0);
        traffic_car_t* c = traffic->car(n);
        c->position = {0, 5, 0};
        c->tangent = {1, 0, 0};
        c->rotation = quat_from_euler_deg(vec3_to_euler_deg(c->tangent));
        c->speed = row.car_speed;
        ASSERT_NO_FATAL_FAILURE(give_body(c));
        // The bus overlaps the car's front: they touch at the first step.
        moving_box({2.5f, 3, 12}, {2.5f, 5.5f, 0}, {row.bus_speed, 0, 0}, TRAFFIC_GROUP_BUS);
        host.running = row.running;
        host.events.clear();
        scene->advance(0.04f);
        EXPECT_EQ(c->state, 1u) << row.bus_speed;
        EXPECT_EQ(host.events, row.events) << row.bus_speed;
        // A later contact of the crashed car restarts its timer and scores nothing.
        c->crash_timer = 0.0f;
        traffic->on_contact(c->shapes[0], bodies.back().shape.get());
        EXPECT_FLOAT_EQ(c->crash_timer, 3.0f);
        EXPECT_EQ(host.events.size(), row.events.size());
        drop_moving();
        traffic->free_vehicle(uint32_t(n));
    }
}

} // namespace
} // namespace kelvo
