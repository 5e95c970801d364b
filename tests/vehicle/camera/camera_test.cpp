// The cameras: the behind camera's heading follower, blend and shakes, and the placements of the
// front, driver, mirror, door and debug cameras, on the demo bus placed by hand.
#include "../vehicle_fixture.h"
#include "kernel/math/matrix.h"
#include "vehicle/camera/camera.h"

namespace kelvo {
namespace {

constexpr float CAMERA_PI = 3.14159265f;

quat_t heading_quat(float degrees) {
    return quat_from_euler_deg({degrees, 0.0f, 0.0f});
}

bool quat_near(const quat_t& a, const quat_t& b, float eps = 1e-4f) {
    // q and -q are the same rotation.
    const float d = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    return std::fabs(std::fabs(d) - 1.0f) <= eps;
}

class camera_test : public demo_bus_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(demo_bus_fixture::SetUp());
        vehicle = make_vehicle(bus);
        // Nothing moves the bus but the test.
        world->physics_scene->set_gravity({0.0f, 0.0f, 0.0f});
    }
    void TearDown() override {
        cameras.clear();
        camera_set_stop_source(nullptr);
        demo_bus_fixture::TearDown();
    }

    template <typename T>
    T* make_camera() {
        auto* c = static_cast<T*>(units.create_unit(&T::descriptor));
        cameras.emplace_back(c);
        if constexpr (std::is_base_of_v<actor_camera_u, T>)
            c->target = vehicle;
        return c;
    }
    // The behind camera of the test: close 5 m behind and 3 m up looking forward, far 10 m
    // behind and 5 m up.
    actor_behind_camera_u* behind_camera(float interpolation_speed, float speed_range) {
        auto* c = make_camera<actor_behind_camera_u>();
        c->position_close = {0.0f, 3.0f, 5.0f};
        c->direction_close = {0.0f, 0.0f, -2.0f};
        c->position_far = {0.0f, 5.0f, 10.0f};
        c->direction_far = {0.0f, -1.0f, -1.0f};
        c->interpolation_speed = interpolation_speed;
        c->speed_range = speed_range;
        EXPECT_TRUE(c->post_load());
        return c;
    }
    void place(const vec3_t& position, const quat_t& rotation) {
        vehicle->set_pose({position, rotation});
    }

    vehicle_4wheel_u* vehicle = nullptr;
    std::vector<owner_ptr_t<base_camera_u>> cameras;
};

TEST(camera_tables, heading_follower) {
    struct case_t {
        float heading, target, dt, expected;
    };
    const case_t cases[] = {
        // 90 degrees behind: 0.6 x 90 x 4.5 = 243 degrees per second.
        {0.0f, 90.0f, 0.001f, 0.243f},
        {90.0f, 0.0f, 0.001f, 90.0f - 0.243f},
        // Up to 20 degrees the turn is linear: 0.6 x 10 per second.
        {0.0f, 10.0f, 0.1f, 0.6f},
        // The shorter way round, across 0.
        {350.0f, 10.0f, 0.1f, 351.2f},
        {10.0f, 350.0f, 0.1f, 8.8f},
        // A difference of at most 0.1 degrees is left alone.
        {45.0f, 45.05f, 1.0f, 45.0f},
        // Headings wrap into [0, 360).
        {0.0f, 300.0f, 1.0f, 360.0f - 60.0f * 3.0f * 0.6f},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.heading << " -> " << c.target);
        EXPECT_NEAR(camera_follow_heading(c.heading, c.target, c.dt), c.expected, 1e-3f);
    }
}

TEST(camera_tables, shakes) {
    struct case_t {
        int32_t kind;
        float tau;
        bool running;
        vec3_t move, axis;
        float angle;
    };
    const float brake_a = 1.0f - (0.2f - 0.06f) / 0.34f;
    const case_t cases[] = {
        {CAMERA_SHAKE_CONTACT, 0.25f, true, {0, 0.08f, 0}, {0, 0, 1}, 0.013962635f},
        {CAMERA_SHAKE_CONTACT, 0.5f, false, {}, {}, 0},
        {CAMERA_SHAKE_BRAKING,
         0.2f,
         true,
         {0, -0.1f * brake_a, -0.2f * brake_a},
         {1, 0, 0},
         0.034906585f * brake_a},
        // Full strength for the first 0.06 s.
        {CAMERA_SHAKE_BRAKING,
         0.04f,
         true,
         {0, -0.1f * std::sin(0.1f * CAMERA_PI), -0.2f * std::sin(0.1f * CAMERA_PI)},
         {1, 0, 0},
         0.034906585f * std::sin(0.1f * CAMERA_PI)},
        {CAMERA_SHAKE_BRAKING, 0.4f, false, {}, {}, 0},
        // Rising over 0.1 s, then falling to 0 at 1 s: half strength at 0.05 s.
        {CAMERA_SHAKE_CRASH, 0.05f, true, {0.015f, 0, 0}, {0, 0, 1}, 0.012217305f * 0.5f},
        {CAMERA_SHAKE_CRASH, 1.0f, false, {}, {}, 0},
        {4, 0.1f, false, {}, {}, 0},
        {CAMERA_SHAKE_NONE, 0.1f, false, {}, {}, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " at " << c.tau);
        vec3_t move = {9, 9, 9}, axis = {9, 9, 9};
        float angle = 9.0f;
        ASSERT_EQ(camera_shake_at(c.kind, c.tau, move, axis, angle), c.running);
        if (!c.running)
            continue;
        EXPECT_TRUE(vec3_near(move, c.move, 1e-5f));
        EXPECT_TRUE(vec3_near(axis, c.axis));
        EXPECT_NEAR(angle, c.angle, 1e-6f);
    }
}

TEST_F(camera_test, behind_camera_trails_the_bus_at_its_close_placement) {
    actor_behind_camera_u* c = behind_camera(0.0f, 50.0f);
    // The directions are normalised when loaded.
    EXPECT_TRUE(vec3_near(c->direction_close, {0.0f, 0.0f, -1.0f}));
    place({10.0f, 0.0f, 20.0f}, heading_quat(90.0f));
    c->activate();
    EXPECT_NEAR(c->rig_angles.x, 90.0f, 1e-3f);
    EXPECT_TRUE(vec3_near(c->position, {10.0f, 0.0f, 20.0f}));

    // Without interpolation the camera stays close at any speed; the rear axle (z 3.5, y
    // ignored) adds no height on a level bus.
    vehicle->speed = 100.0f;
    c->update(0.1f);
    EXPECT_FLOAT_EQ(c->blend, 0.0f);
    const vec3_t expected =
        vec3_t{10.0f, 0.0f, 20.0f} + quat_rotate_vec3({0.0f, 3.0f, 5.0f}, heading_quat(90.0f));
    EXPECT_TRUE(vec3_near(c->position, expected));
    EXPECT_TRUE(quat_near(c->orientation, heading_quat(90.0f)));

    // Pitching the bus nose down by 10 degrees lifts the rear axle by 3.5 sin 10 degrees and
    // leaves the rig level.
    place({10.0f, 0.0f, 20.0f}, quat_from_euler_deg({90.0f, -10.0f, 0.0f}));
    c->update(0.1f);
    const float lift = 3.5f * std::sin(10.0f * CAMERA_PI / 180.0f);
    const vec3_t raised = vec3_t{10.0f, 0.0f, 20.0f} +
                          quat_rotate_vec3({0.0f, 3.0f + lift, 5.0f}, heading_quat(90.0f));
    EXPECT_TRUE(vec3_near(c->position, raised, 1e-3f));
    EXPECT_NEAR(c->rig_angles.y, 0.0f, 1e-6f);
}

TEST_F(camera_test, behind_camera_lags_a_sudden_turn_and_blends_with_speed) {
    actor_behind_camera_u* c = behind_camera(0.5f, 36.0f);
    place({0.0f, 0.0f, 0.0f}, heading_quat(0.0f));
    c->activate();
    // The bus turns 90 degrees at once: the rig follows at 243 degrees per second first.
    place({0.0f, 0.0f, 0.0f}, heading_quat(90.0f));
    vehicle->speed = 5.0f; // 18 km/h: half of the speed range
    c->update(0.01f);
    EXPECT_NEAR(c->rig_angles.x, 2.43f, 1e-3f);
    // The blend moves 0.5 per second towards 0.5, and never past it.
    EXPECT_NEAR(c->blend, 0.005f, 1e-6f);
    for (int i = 0; i < 1500; ++i)
        c->update(0.01f);
    EXPECT_NEAR(c->rig_angles.x, 90.0f, 0.15f);
    EXPECT_FLOAT_EQ(c->blend, 0.5f);
    // At blend 0.5 the position is halfway (smoothstep 0.5) and the orientation the slerp.
    const vec3_t local = {0.0f, 4.0f, 7.5f};
    EXPECT_TRUE(
        vec3_near(c->position, quat_rotate_vec3(local, heading_quat(c->rig_angles.x)), 1e-3f));
    // Looking forward (close) and 45 degrees down (far): 22.5 degrees down.
    EXPECT_TRUE(quat_near(c->orientation, quat_from_euler_deg({c->rig_angles.x, -22.5f, 0.0f})));
}

TEST_F(camera_test, behind_camera_shakes_by_strength) {
    actor_behind_camera_u* c = behind_camera(0.0f, 50.0f);
    place({0.0f, 0.0f, 0.0f}, heading_quat(0.0f));
    c->activate();
    c->shake(CAMERA_SHAKE_CRASH);
    c->update(0.3f);
    // A weaker shake during a crash is ignored.
    c->shake(CAMERA_SHAKE_CONTACT);
    EXPECT_EQ(c->shake_kind, CAMERA_SHAKE_CRASH);
    EXPECT_FLOAT_EQ(c->shake_time, 0.3f);
    // The shake moves the camera in its own frame.
    vec3_t move, axis;
    float angle;
    ASSERT_TRUE(camera_shake_at(CAMERA_SHAKE_CRASH, 0.3f, move, axis, angle));
    EXPECT_TRUE(vec3_near(c->position, vec3_t{0.0f, 3.0f, 5.0f} + move));
    // The crash ends at 1 s; the frame it ends leaves the camera unshaken.
    c->update(0.7f);
    EXPECT_EQ(c->shake_kind, CAMERA_SHAKE_NONE);
    EXPECT_TRUE(vec3_near(c->position, {0.0f, 3.0f, 5.0f}));
    // A stronger shake replaces a running one with a fresh timer.
    c->shake(CAMERA_SHAKE_CONTACT);
    c->update(0.2f);
    EXPECT_EQ(c->shake_kind, CAMERA_SHAKE_CONTACT);
    c->shake(CAMERA_SHAKE_CRASH);
    EXPECT_EQ(c->shake_kind, CAMERA_SHAKE_CRASH);
    EXPECT_FLOAT_EQ(c->shake_time, 0.0f);
    // Each kind ends at its own time.
    for (const auto& [kind, end] :
         {std::pair{CAMERA_SHAKE_CONTACT, 0.5f}, std::pair{CAMERA_SHAKE_BRAKING, 0.4f}}) {
        c->shake_kind = CAMERA_SHAKE_NONE;
        c->shake(kind);
        c->update(end - 0.01f);
        EXPECT_EQ(c->shake_kind, kind);
        c->update(0.01f);
        EXPECT_EQ(c->shake_kind, CAMERA_SHAKE_NONE) << kind;
    }
}

TEST_F(camera_test, vehicle_cameras_follow_the_pose) {
    const vec3_t p = {5.0f, 1.0f, -3.0f};
    const quat_t r = heading_quat(30.0f);
    place(p, r);

    auto* front = make_camera<actor_front_camera_u>();
    front->update(0.1f);
    const placement_t& c = bus->camera_front_placement;
    EXPECT_TRUE(vec3_near(front->position, p + quat_rotate_vec3(c.position, r)));

    auto* driver = make_camera<actor_driver_camera_u>();
    driver->driver_pos = {-0.7f, 1.6f, -5.2f};
    driver->left_angle = 60.0f;
    driver->right_angle = 40.0f;
    driver->activate();
    driver->update(0.1f);
    // Looking straight, whatever the angles.
    EXPECT_TRUE(quat_near(driver->orientation, r));
    EXPECT_TRUE(vec3_near(driver->position, p + quat_rotate_vec3(driver->driver_pos, r)));
    driver->look = 1.0f;
    driver->update(0.1f);
    EXPECT_TRUE(quat_near(driver->orientation, heading_quat(90.0f)));
    driver->look = -0.5f;
    driver->update(0.1f);
    EXPECT_TRUE(quat_near(driver->orientation, heading_quat(10.0f)));

    // The mirror of a bus rolled by 10 degrees shows a level picture, looking back and down.
    auto* mirror = make_camera<mirror_camera_u>();
    mirror->offset = {1.2f, 1.0f, -4.0f};
    place(p, quat_from_euler_deg({30.0f, 0.0f, 10.0f}));
    mirror->update(0.1f);
    EXPECT_NEAR(quat_rotate_vec3({1.0f, 0.0f, 0.0f}, mirror->orientation).y, 0.0f, 1e-5f);
    const vec3_t looks = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, mirror->orientation);
    EXPECT_LT(looks.y, 0.0f);
    EXPECT_GT(vec3_dot(looks, quat_rotate_vec3({0.0f, 0.0f, 1.0f}, r)), 0.9f);

    // Without a live target nothing moves.
    vehicles.clear();
    unit_flush_deferred_destroy();
    const vec3_t before = front->position;
    front->update(0.1f);
    driver->update(0.1f);
    EXPECT_TRUE(vec3_near(front->position, before));
}

TEST_F(camera_test, door_and_debug_cameras) {
    auto* door = make_camera<door_camera_u>();
    owner_ptr_t<unit_base_t> mission(units.create_unit(&sound_data_u::descriptor));
    door->mission = mission.get();
    door->update(0.1f);
    EXPECT_TRUE(vec3_near(door->position, {0.0f, 0.0f, 0.0f}));
    camera_set_stop_source([](unit_base_t*, placement_t& out) {
        out = {{1.0f, 2.0f, 3.0f}, heading_quat(45.0f)};
        return true;
    });
    door->update(0.1f);
    EXPECT_TRUE(vec3_near(door->position, {1.0f, 2.0f, 3.0f}));
    mission.reset();
    door->position = {};
    door->update(0.1f);
    EXPECT_TRUE(vec3_near(door->position, {0.0f, 0.0f, 0.0f}));

    auto* debug = make_camera<debug_camera_u>();
    debug->fly_position = {1.0f, -2.5f, 100.25f};
    debug->fly_angles = {90.0f, 0.0f, 0.0f};
    messages.lines.clear();
    debug->activate();
    EXPECT_TRUE(quat_near(debug->orientation, heading_quat(90.0f)));
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_EQ(messages.lines[0].text,
              "[cam] pos: (  1.0,  -2.5,  100.2), rot: ( 0.7071;  0.0000,  0.7071,  0.0000)");
}

TEST_F(camera_test, cameras_load_from_definition_files) {
    // The demo bus links the demo behind camera, loaded with the world's definitions.
    auto* demo = static_cast<actor_behind_camera_u*>(bus->camera_behind.get());
    ASSERT_NE(demo, nullptr);
    ASSERT_TRUE(demo->is_kind_of(&actor_behind_camera_u::descriptor));
    EXPECT_TRUE(vec3_near(demo->close_placement.position, {0.0f, 3.2f, 13.0f}));
    EXPECT_FLOAT_EQ(demo->speed_range, 60.0f);

    write_file("/def/camera/test.sii",
               "SiiNunit\n{\n"
               "actor_behind_camera : camera.test.behind {\n"
               " position_close: (0, 3, 8)\n direction_close: (0, 0, 0)\n"
               " direction_far: (0, -1, -1)\n interpolation_speed: 0.5\n}\n}\n");
    owner_ptr_t<unit_base_t> held = read_unit("/def/camera/test.sii", &base_camera_u::descriptor);
    auto* behind = static_cast<actor_behind_camera_u*>(held.get());
    ASSERT_NE(behind, nullptr);
    ASSERT_TRUE(behind->is_kind_of(&actor_behind_camera_u::descriptor));
    EXPECT_TRUE(vec3_near(behind->close_placement.position, {0.0f, 3.0f, 8.0f}));
    // A zero direction stays as it is; the far one is normalised.
    EXPECT_TRUE(vec3_near(behind->direction_close, {0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(vec3_near(behind->direction_far, {0.0f, -0.70710678f, -0.70710678f}));
    EXPECT_TRUE(quat_near(behind->far_placement.orientation, quat_from_euler_deg({0, -45, 0})));
    EXPECT_FLOAT_EQ(behind->speed_range, 1.0f);
}

} // namespace
} // namespace kelvo
