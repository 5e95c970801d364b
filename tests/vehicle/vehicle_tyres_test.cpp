// The tyre model and drivetrain: the formulas as tables, the gearbox and steering operations,
// and the demo bus driven by direct inputs on a flat 400 x 40 m ground of the real physics
// scene, in fixed steps.
#include "vehicle/vehicle_tyres.h"
#include "vehicle_fixture.h"

#include <ode/ode.h>

#include <cstring>
#include <functional>

namespace kelvo {
namespace {

TEST(vehicle_tyres_formula, magic_formula_and_coefficients) {
    struct case_t {
        float x, b, c, d, e, expected;
    };
    const case_t cases[] = {
        {0.0f, 0.5f, 1.3f, 1.0f, 0.0f, 0.0f},           // no slip, no force
        {1.0f, 1.0f, 1.0f, 2.0f, 0.0f, 1.4142136f},     // D sin(atan 1)
        {1.0f, 1.0f, 1.0f, 2.0f, 1.0f, 1.2353357f},     // E = 1 leaves atan(atan(B x))
        {4.0f, 0.5f, 1.3f, 1.0f, -0.5f, 0.99944872f},   // near the peak
        {-4.0f, 0.5f, 1.3f, 1.0f, -0.5f, -0.99944872f}, // odd in x
    };
    for (const case_t& c : cases)
        EXPECT_NEAR(magic_formula(c.x, c.b, c.c, c.d, c.e), c.expected, 1e-5f) << c.x;

    const float a[7] = {-0.02f, 1.05f, 0.2f, 3.0f, 1.65f, -0.01f, 0.01f};
    EXPECT_FLOAT_EQ(pacejka_c(a), 1.65f);
    EXPECT_FLOAT_EQ(pacejka_d(a, 2.0f), 1.01f);
    EXPECT_FLOAT_EQ(pacejka_e(a, 2.0f), -0.01f);
    // a2 sin(2 atan(3 / 3)) / (C D) = 0.2 / 2.
    EXPECT_FLOAT_EQ(pacejka_b(a, 3.0f, 1.0f, 2.0f), 0.1f);
    // The maximum force uses the static quarter weight: 1200 kg x 9.81 / 4, in kN.
    EXPECT_FLOAT_EQ(pacejka_max_force(2.0f, 1200.0f), 5.886f);

    // Degenerate sets give a stiffness of 0, hence no force, instead of NaN.
    const float flat[7] = {0.0f, 1.0f, 0.2f, 0.0f, 1.65f, 0.0f, 0.0f};
    EXPECT_EQ(pacejka_b(a, 3.0f, 0.0f, 1.0f), 0.0f);     // C = 0
    EXPECT_EQ(pacejka_b(a, 3.0f, 1.65f, 0.0f), 0.0f);    // D = 0
    EXPECT_EQ(pacejka_b(flat, 0.0f, 1.65f, 1.0f), 0.0f); // a3 = 0 at no load
    EXPECT_EQ(magic_formula(50.0f, pacejka_b(flat, 0.0f, 1.65f, 1.0f), 1.65f, 1.0f, 0.0f), 0.0f);
}

TEST(vehicle_tyres_formula, engine_rpm_steering_and_ellipse) {
    struct torque_t {
        float rpm, throttle, damage, expected;
    };
    const torque_t torques[] = {
        {0.0f, 1.0f, 0.0f, 297.0f},    {300.0f, 1.0f, 0.0f, 297.0f},  {1400.0f, 1.0f, 0.0f, 598.5f},
        {2500.0f, 1.0f, 0.0f, 900.0f}, {3000.0f, 1.0f, 0.0f, 900.0f}, {3000.0f, 0.5f, 0.5f, 225.0f},
        {1400.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const torque_t& t : torques)
        EXPECT_NEAR(engine_torque(900.0f, t.rpm, t.throttle, t.damage), t.expected, 1e-3f) << t.rpm;

    struct approach_t {
        float rpm, target, expected;
    };
    const approach_t approaches[] = {
        {1000.0f, 299.0f, 300.0f}, // below idle: idle at once
        {0.0f, 300.0f, 20.0f},       {1000.0f, 2000.0f, 1020.0f},
        {1000.0f, 1010.0f, 1010.0f}, {1000.0f, 500.0f, 980.0f},
    };
    for (const approach_t& a : approaches)
        EXPECT_FLOAT_EQ(approach_engine_rpm(a.rpm, a.target, 600.0f, 1.0f / 30.0f), a.expected)
            << a.rpm << " -> " << a.target;

    // {speed, lock, angle}: a lock below the speed's limit caps the angle, at every speed.
    const float speeds[][3] = {{2.0f, 70.0f, 70.0f},  {3.6f, 70.0f, 70.0f},  {4.1f, 70.0f, 50.0f},
                               {4.6f, 70.0f, 30.0f},  {10.0f, 70.0f, 30.0f}, {2.0f, 38.0f, 38.0f},
                               {4.1f, 38.0f, 38.0f},  {4.3f, 38.0f, 38.0f},  {10.0f, 38.0f, 30.0f},
                               {10.0f, 20.0f, 20.0f}};
    for (const auto& s : speeds) {
        EXPECT_NEAR(wheel_steering_angle(1.0f, s[0], s[1]), s[2], 1e-4f) << s[0] << " " << s[1];
        EXPECT_NEAR(wheel_steering_angle(-1.1f, s[0], s[1]), -1.1f * s[2], 1e-4f) << s[0];
    }

    struct ellipse_t {
        float lat, lon, lat_max, lon_max, lat_out, lon_out;
    };
    const ellipse_t ellipses[] = {
        {1000.0f, -2000.0f, 3.0f, 4.0f, 1000.0f, -2000.0f},     // inside: unchanged
        {3000.0f, 4000.0f, 3.0f, 4.0f, 2121.3203f, 2828.4271f}, // u = w = 1: / sqrt 2
        {0.0f, -8000.0f, 3.0f, 4.0f, 0.0f, -4000.0f},
        {2.0f, 0.0f, 0.0f, 4.0f, 1.0f, 0.0f}, // a maximum of 0 counts as 0.001 kN
    };
    for (const ellipse_t& e : ellipses) {
        float lat = e.lat, lon = e.lon;
        friction_ellipse(lat, lon, e.lat_max, e.lon_max);
        EXPECT_NEAR(lat, e.lat_out, 1e-2f) << e.lat;
        EXPECT_NEAR(lon, e.lon_out, 1e-2f) << e.lat;
    }
}

class vehicle_tyres_test : public demo_bus_fixture {
  protected:
    bool reference_drivetrain() const override { return true; }
    // A flat road 40 m wide (x) and 400 m long (z) at height 0.
    void add_road() { add_ground(0.0f, 20.0f, 200.0f); }

    // The bus held 50 m up in a scene without gravity: no ground, no load.
    vehicle_4wheel_u* floating_bus() {
        vehicle_4wheel_u* v = make_vehicle(bus);
        v->set_pose({{0.0f, 50.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
        world->physics_scene->set_gravity({0.0f, 0.0f, 0.0f});
        return v;
    }

    // The bus settled on the road at (x, z), facing -z.
    vehicle_4wheel_u* bus_on_road(float x, float z) {
        vehicle_4wheel_u* v = make_vehicle(bus);
        v->set_pose({{x, 0.3f, z}, {1.0f, 0.0f, 0.0f, 0.0f}});
        run(2.0f);
        return v;
    }

    // Steps the scene for seconds, calling control before each step.
    void drive(float seconds, const std::function<void()>& control) {
        physics_scene_t* scene = world->physics_scene.get();
        const int steps = int(std::lround(seconds / scene->step_length));
        for (int i = 0; i < steps; ++i) {
            control();
            scene->advance(scene->step_length * 1.001f);
            const placement_t pose = vehicles.back()->get_pose();
            heading += heading_change(pose);
            travelled += vec3_length(pose.position - last_position);
            last_position = pose.position;
        }
    }
    // The change of the heading (radians, left positive) since the last call.
    float heading_change(const placement_t& pose) {
        const vec3_t f = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, pose.orientation);
        const float yaw = std::atan2(-f.x, -f.z);
        float change = yaw - last_yaw;
        if (change > 3.14159265f)
            change -= 6.2831853f;
        if (change < -3.14159265f)
            change += 6.2831853f;
        last_yaw = yaw;
        return change;
    }
    void start_tracking(vehicle_u* v) {
        const placement_t pose = v->get_pose();
        heading = 0.0f;
        travelled = 0.0f;
        heading_change(pose);
        last_position = pose.position;
    }
    // Shifts up near 2,900 rpm, as a gearbox would.
    static void shift_up(vehicle_u* v) {
        if (v->engine_rpm > 2900.0f && v->gear >= 1)
            v->set_gear(v->gear + 1);
    }
    // Full throttle up to speed (m/s), then holds it with a light pedal.
    static void hold_speed(vehicle_u* v, float target) {
        v->brake = 0.0f;
        v->throttle = v->speed < target ? (v->speed < target - 1.0f ? 1.0f : 0.4f) : 0.0f;
    }
    float heading = 0.0f, last_yaw = 0.0f, travelled = 0.0f;
    vec3_t last_position = {0.0f, 0.0f, 0.0f};
};

TEST_F(vehicle_tyres_test, load_sets_first_gear_and_the_maximum_forces) {
    vehicle_4wheel_u* v = make_vehicle(bus);
    EXPECT_EQ(v->gear, 1);
    EXPECT_EQ(v->engine_rpm, 0.0f);
    // Peak factor at the static quarter weight (2.943 kN): 1.05 - 0.02 x 2.943.
    const float d = 1.05f - 0.02f * 2.943f;
    for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i) {
        EXPECT_NEAR(v->max_longitudinal_force[i], d * 2.943f, 1e-3f);
        EXPECT_NEAR(v->max_lateral_force[i], d * 2.943f, 1e-3f);
    }
    // Rear-wheel drive on the demo bus.
    EXPECT_EQ(std::vector<bool>(v->driven, v->driven + 4),
              (std::vector<bool>{false, false, true, true}));
}

TEST_F(vehicle_tyres_test, gears_carry_the_engine_speed_over) {
    vehicle_4wheel_u* v = make_vehicle(bus);
    // Ratios: reverse -4.2, then 4.5, 2.6, 1.6, 1.0.
    EXPECT_EQ(v->gear_ratio(0), 0.0f);
    EXPECT_EQ(v->gear_ratio(-1), -4.2f);
    EXPECT_EQ(v->gear_ratio(2), 2.6f);
    EXPECT_EQ(v->gear_ratio(5), 0.0f);  // no such gear
    EXPECT_EQ(v->gear_ratio(-2), 0.0f); // nor below reverse
    v->engine_rpm = 1800.0f;
    v->set_gear(2);
    EXPECT_EQ(v->gear, 2);
    EXPECT_FLOAT_EQ(v->engine_rpm, 1040.0f); // 1800 x 2.6 / 4.5
    for (int32_t refused : {5, 6, -2, -100}) {
        v->set_gear(refused);
        EXPECT_EQ(v->gear, 2) << refused;
        EXPECT_FLOAT_EQ(v->engine_rpm, 1040.0f) << refused;
    }
    v->set_gear(4);
    EXPECT_FLOAT_EQ(v->engine_rpm, 400.0f);
    v->set_gear(-1); // signed: reverse is accepted
    EXPECT_EQ(v->gear, -1);
    EXPECT_FLOAT_EQ(v->engine_rpm, -1680.0f);
    v->set_gear(0);
    EXPECT_EQ(v->engine_rpm, 0.0f);
    EXPECT_EQ(v->rpm_at_gear(1), 0.0f); // nothing to carry out of neutral
    v->set_gear(1);
    EXPECT_EQ(v->engine_rpm, 0.0f);

    v->set_steering(1.0f);
    EXPECT_FLOAT_EQ(v->steering_factor[0], 1.1f);
    EXPECT_FLOAT_EQ(v->steering_factor[1], 1.0f);
    v->set_steering(-0.5f);
    EXPECT_FLOAT_EQ(v->steering_factor[0], -0.5f);
    EXPECT_FLOAT_EQ(v->steering_factor[1], -0.55f);
    EXPECT_EQ(v->steering, -0.5f);
}

TEST_F(vehicle_tyres_test, wheel_spin_in_the_air_follows_the_gear_cap) {
    vehicle_4wheel_u* v = floating_bus();
    // The cap: rpm_limit (3600) in first, 3000 in reverse, over ratio x differential (4.1).
    // A wheel spinning slower than 10 rad/s rolls freely (here: stands), so each starts above.
    struct case_t {
        int32_t gear;
        float throttle, start, after, brake, damage;
    };
    const case_t cases[] = {
        {1, 1.0f, 12.0f, 3600.0f / 9.5493f / 4.5f / 4.1f},
        {-1, 1.0f, -12.0f, 3000.0f / 9.5493f / -4.2f / 4.1f},
        {0, 0.0f, 100.0f, 100.0f},          // no cap in neutral, nor any torque
        {1, 0.0f, 10.0f, 10.0f},            // a spin of 10 rad/s is kept
        {1, 0.0f, 9.9f, 0.0f},              // below it the wheel rolls freely
        {1, 0.0f, 15.0f, 15.0f, 0.1f},      // the brake must pass 0.1
        {1, 0.0f, 15.0f, 0.0f, 0.2f},       // braked down, then rolling freely
        {1, 1.0f, 15.0f, 0.0f, 0.0f, 1.0f}, // a wreck brakes fully, with no torque
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.gear);
        v->set_gear(c.gear);
        v->throttle = c.throttle;
        v->brake = c.brake;
        v->damage = c.damage;
        v->wheel_angular_velocity[2] = c.start;
        for (int i = 0; i < 60; ++i)
            v->update();
        EXPECT_NEAR(v->wheel_angular_velocity[2], c.after, 1e-3f) << c.start;
    }

    // From second gear up a wheel may spin only 100 rpm past the engine: at 1000 rpm in
    // second, 1100 / 9.5493 / 2.6 / 4.1.
    v->damage = 0.0f;
    v->brake = 0.0f;
    v->throttle = 1.0f;
    v->set_gear(2);
    v->engine_rpm = 1000.0f;
    v->wheel_angular_velocity[2] = 15.0f;
    v->update();
    EXPECT_NEAR(v->wheel_angular_velocity[2], 1100.0f / 9.5493f / 2.6f / 4.1f, 1e-3f);

    // Into neutral the engine speed drops to 0; the next step idles it at 300 rpm, or with the
    // throttle open moves it towards 5000 x throttle by 6000 x dt once per driven wheel.
    v->set_gear(0);
    EXPECT_EQ(v->engine_rpm, 0.0f);
    v->throttle = 0.05f;
    v->update();
    EXPECT_EQ(v->engine_rpm, 300.0f);
    v->throttle = 1.0f;
    v->update();
    EXPECT_FLOAT_EQ(v->engine_rpm, 700.0f);
    v->set_gear(1);

    // Driven front wheels brake with the front share (0.6 of 6000 N m), the rear ones with the
    // rest; inertia 40 x 0.5^2, one step of 1/30 s.
    v->driven[0] = v->driven[1] = true;
    v->driven[2] = v->driven[3] = false;
    v->throttle = 0.0f;
    v->brake = 0.4f;
    v->wheel_angular_velocity[1] = 15.0f;
    v->update();
    EXPECT_NEAR(v->wheel_angular_velocity[1], 15.0f - 0.4f * 3600.0f / 10.0f / 30.0f, 1e-3f);
    v->driven[0] = v->driven[1] = false;
    v->driven[2] = v->driven[3] = true;
    v->wheel_angular_velocity[2] = 15.0f;
    v->update();
    EXPECT_NEAR(v->wheel_angular_velocity[2], 15.0f - 0.4f * 2400.0f / 10.0f / 30.0f, 1e-3f);
}

TEST_F(vehicle_tyres_test, sideways_slip_forces_per_axle) {
    vehicle_4wheel_u* v = floating_bus();
    // Load (300 + 60) x 9.81 N a wheel. The tyres' lateral maximum is 2.917 kN from the load
    // (peak factor at the static quarter weight), 2.882 kN once the formula ran at this load.
    // Grip 0.8, rear grip 0.6.
    struct case_t {
        vec3_t velocity;
        float front, rear;
    };
    const case_t cases[] = {
        // Below 1 m/s: the force that stops a quarter of the mass in a step, 300 x 0.5 x 30 =
        // 4500 N, past the front tyres' ellipse; the rear grip brings the rear ones inside.
        {{0.5f, 0.0f, 0.0f}, -2916.93f, -4500.0f * 0.6f},
        // Low slip ("degrees" 0.009): 0.1 m/s sideways x 300 x 30 x 0.8.
        {{0.1f, 0.0f, -8.0f}, -720.0f, -720.0f * 0.6f},
        // Slip "degrees" 3.404 on the formula; the rear force, doubled, meets the ellipse.
        {{2.0f, 0.0f, -8.0f}, -2753.707f, -2882.28f},
        {{-2.0f, 0.0f, -8.0f}, 2753.707f, 2882.28f},
        // No slip takes the formula too, and gives no force.
        {{0.0f, 0.0f, -8.0f}, 0.0f, 0.0f},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.velocity.x);
        for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i) {
            set_linear_velocity_world(v->wheel_bodies[i].get(), c.velocity);
            v->wheel_bodies[i]->set_force({0.0f, 0.0f, 0.0f});
            v->wheel_touched[i] = true;
        }
        v->lateral_grip = 0.8f;
        v->rear_lateral_grip = 0.6f;
        v->apply_wheel_forces();
        for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i) {
            const vec3_t f = v->wheel_bodies[i]->get_force();
            EXPECT_NEAR(f.x, i < 2 ? c.front : c.rear, 0.5f) << i;
            EXPECT_NEAR(f.z, 0.0f, 1e-3f) << i;
        }
    }

    // The load needs one rear wheel on the ground: with only wheel 2 down the front wheels keep
    // their force; with both rear wheels up the formula gives nothing, and every maximum it
    // reaches becomes a1 at no load (1.05 x 2.943 kN).
    struct touch_t {
        bool rear2;
        float front, max;
    };
    for (const touch_t& t : {touch_t{true, -2753.707f, 2.882f}, touch_t{false, 0.0f, 3.090f}}) {
        SCOPED_TRACE(t.rear2);
        for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i) {
            set_linear_velocity_world(v->wheel_bodies[i].get(), {2.0f, 0.0f, -8.0f});
            v->wheel_bodies[i]->set_force({0.0f, 0.0f, 0.0f});
        }
        v->wheel_touched[0] = v->wheel_touched[1] = true;
        v->wheel_touched[2] = t.rear2;
        v->wheel_touched[3] = false;
        v->apply_wheel_forces();
        EXPECT_NEAR(v->wheel_bodies[0]->get_force().x, t.front, 0.5f);
        EXPECT_NEAR(v->max_lateral_force[1], t.max, 1e-3f);
        EXPECT_EQ(v->wheel_bodies[3]->get_force().x, 0.0f);
    }
}

TEST_F(vehicle_tyres_test, full_throttle_accelerates_straight) {
    add_road();
    vehicle_4wheel_u* v = bus_on_road(0.0f, 190.0f);
    start_tracking(v);
    float at_10s = 0.0f;
    v->throttle = 1.0f;
    drive(10.0f, [&] { shift_up(v); });
    at_10s = v->speed * 3.6f;
    drive(5.0f, [&] { shift_up(v); });
    const placement_t pose = v->get_pose();
    EXPECT_GT(at_10s, 40.0f);
    EXPECT_GT(v->speed * 3.6f, at_10s);
    EXPECT_GT(v->gear, 1);
    EXPECT_LT(std::fabs(pose.position.x), 0.5f);
    EXPECT_LT(pose.position.z, 0.0f);
    EXPECT_TRUE(v->is_upright());
    EXPECT_EQ(errors(), std::vector<std::string>{});
    // The wheels turn with the ground: the free front pair at the ground speed over the radius,
    // the driven rear pair a little faster (the slip that drives the bus).
    const float rolling = v->speed / bus->wheel_radius;
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_NEAR(v->wheel_angular_velocity[i], rolling, 0.02f * rolling) << i;
    for (uint32_t i = 2; i < 4; ++i) {
        EXPECT_GT(v->wheel_angular_velocity[i], 0.98f * rolling) << i;
        EXPECT_LT(v->wheel_angular_velocity[i], 1.2f * rolling) << i;
    }

    // Coasting slows it down.
    v->throttle = 0.0f;
    const float before = v->speed;
    drive(2.0f, [] {});
    EXPECT_LT(v->speed, before - 0.5f);
}

TEST_F(vehicle_tyres_test, full_brake_stops_and_holds) {
    add_road();
    vehicle_4wheel_u* v = bus_on_road(0.0f, 190.0f);
    v->throttle = 1.0f;
    drive(12.0f, [&] {
        shift_up(v);
        hold_speed(v, 50.0f / 3.6f);
    });
    ASSERT_NEAR(v->speed * 3.6f, 50.0f, 3.0f);
    v->throttle = 0.0f;
    v->brake = 1.0f;
    const vec3_t start = v->get_pose().position;
    float furthest = -1.0f;
    bool reversed = false;
    drive(8.0f, [&] {
        const float along = start.z - v->get_pose().position.z;
        reversed = reversed || along < furthest - 0.01f;
        furthest = std::fmax(furthest, along);
    });
    EXPECT_GT(furthest, 15.0f);
    EXPECT_LT(furthest, 45.0f);
    EXPECT_FALSE(reversed);
    const vec3_t stopped = v->get_pose().position;
    drive(2.0f, [] {});
    EXPECT_LT(vec3_length(v->get_pose().position - stopped), 0.02f);
    EXPECT_LT(v->speed, 0.05f);
}

TEST_F(vehicle_tyres_test, full_lock_turns_both_ways_alike) {
    add_road();
    float turned[2], radius[2];
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const float lock = side == 0 ? 1.0f : -1.0f;
        // Starts on the side away from the turn, so the circle stays on the road.
        vehicle_4wheel_u* v = bus_on_road(15.0f * lock, 190.0f);
        drive(8.0f, [&] { hold_speed(v, 20.0f / 3.6f); });
        ASSERT_NEAR(v->speed * 3.6f, 20.0f, 3.0f);
        v->set_steering(lock);
        start_tracking(v);
        drive(6.0f, [&] { hold_speed(v, 20.0f / 3.6f); });
        turned[side] = heading;
        radius[side] = travelled / std::fabs(heading);
        EXPECT_TRUE(v->is_upright());
        vehicles.clear();
        unit_flush_deferred_destroy();
    }
    EXPECT_GT(turned[0], 3.14159265f / 2.0f); // left is positive
    EXPECT_LT(turned[1], -3.14159265f / 2.0f);
    EXPECT_NEAR(turned[0], -turned[1], 0.05f * turned[0]);
    for (float r : radius) {
        EXPECT_GT(r, 6.0f);
        EXPECT_LT(r, 25.0f);
    }
}

TEST_F(vehicle_tyres_test, reverse_moves_backwards) {
    add_road();
    vehicle_4wheel_u* v = bus_on_road(0.0f, 0.0f);
    v->set_gear(-1);
    v->throttle = 0.5f;
    const float z = v->get_pose().position.z;
    drive(4.0f, [] {});
    EXPECT_GT(v->get_pose().position.z, z + 2.0f);
    EXPECT_LT(std::fabs(v->get_pose().position.x), 0.5f);
    // Past 20 km/h, engine braking slows the coasting bus in reverse too.
    drive(6.0f, [] {});
    ASSERT_GT(v->speed * 3.6f, 20.0f);
    v->throttle = 0.0f;
    const float before = v->speed;
    drive(1.0f, [] {});
    EXPECT_LT(v->speed, before - 0.5f);
}

TEST_F(vehicle_tyres_test, drops_and_degenerate_tyres_stay_finite) {
    add_road();
    // A drop from 2 m with the throttle open.
    vehicle_4wheel_u* v = make_vehicle(bus);
    v->set_pose({{0.0f, 2.0f, 100.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
    v->throttle = 1.0f;
    drive(4.0f, [&] { ASSERT_TRUE(finite(v->get_pose())); });
    EXPECT_TRUE(v->is_upright());
    EXPECT_LT(v->get_pose().position.z, 100.0f);
    vehicles.clear();
    unit_flush_deferred_destroy();

    // A wheel radius of 0 (a broken model) leaves the drivetrain inert.
    {
        vehicle_4wheel_u* w = make_vehicle(bus);
        w->set_pose({{0.0f, 2.0f, 100.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
        w->driveable_data()->wheel_radius = 0.0f;
        w->throttle = 1.0f;
        drive(2.0f, [&] { ASSERT_TRUE(finite(w->get_pose())); });
        EXPECT_EQ(w->wheel_angular_velocity[2], 0.0f);
        EXPECT_EQ(w->engine_rpm, 0.0f);
        vehicles.clear();
        unit_flush_deferred_destroy();
    }

    // Without one of its component definitions, or a wheel definition without its lateral set,
    // the bus's drivetrain stays inert.
    auto* tyres = vehicle_unit_as<wheel_data_u>(bus->wheel_data);
    ASSERT_NE(tyres, nullptr);
    for (int missing = 0; missing < 5; ++missing) {
        SCOPED_TRACE(missing);
        owner_ptr_t<unit_base_t> kept;
        if (missing == 4)
            kept = std::move(tyres->pacejka_lateral);
        vehicle_4wheel_u* w = bus_on_road(0.0f, 100.0f);
        driveable_vehicle_data_u* own = w->driveable_data();
        link_ptr_t<unit_base_t>* links[] = {&own->engine_data, &own->brakes_data,
                                            &own->transmission_data, &own->wheel_data};
        if (missing < 4)
            links[missing]->reset();
        w->throttle = 1.0f;
        const float spin = w->wheel_angular_velocity[2];
        drive(1.0f, [] {});
        EXPECT_EQ(w->wheel_angular_velocity[2], spin);
        EXPECT_LT(w->speed, 0.05f);
        if (missing == 4)
            tyres->pacejka_lateral = std::move(kept);
        vehicles.clear();
        unit_flush_deferred_destroy();
    }

    // Tyre sets whose stiffness divides by zero: C = 0 sideways, D = 0 lengthways (with a
    // curvature above 0, an infinite B x gives inf - inf); neutral gear with the throttle open.
    auto* wheels = vehicle_unit_as<wheel_data_u>(bus->wheel_data);
    ASSERT_NE(wheels, nullptr);
    auto* lateral = vehicle_unit_as<pacejka_data_u>(wheels->pacejka_lateral);
    auto* longitudinal = vehicle_unit_as<pacejka_data_u>(wheels->pacejka_longitudinal);
    lateral->a[4] = 0.0f;
    lateral->a[6] = 0.5f;
    longitudinal->a[0] = longitudinal->a[1] = 0.0f;
    longitudinal->a[6] = 0.5f;
    for (int32_t gear : {0, 1}) {
        SCOPED_TRACE(gear);
        // Sliding sideways on the road, so that the formula paths run.
        vehicle_4wheel_u* w = bus_on_road(0.0f, 100.0f);
        for (physics_actor_dynamic_t* body :
             {w->chassis.get(), w->wheel_bodies[0].get(), w->wheel_bodies[1].get(),
              w->wheel_bodies[2].get(), w->wheel_bodies[3].get()})
            set_linear_velocity_world(body, {4.0f, 0.0f, -8.0f});
        w->set_gear(gear);
        w->throttle = 1.0f;
        w->set_steering(0.5f);
        drive(3.0f, [&] {
            ASSERT_TRUE(finite(w->get_pose()));
            for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i)
                ASSERT_TRUE(std::isfinite(w->wheel_angular_velocity[i]));
            ASSERT_TRUE(std::isfinite(w->engine_rpm));
        });
        vehicles.clear();
        unit_flush_deferred_destroy();
    }
}

TEST_F(vehicle_tyres_test, identical_runs_give_identical_poses) {
    placement_t poses[2];
    for (int run = 0; run < 2; ++run) {
        // Each run on a fresh world; the solver orders its constraints with the physics
        // library's own generator, seeded alike.
        if (run == 1) {
            TearDown();
            ASSERT_NO_FATAL_FAILURE(SetUp());
        }
        dRandSetSeed(1);
        add_road();
        vehicle_4wheel_u* v = bus_on_road(0.0f, 150.0f);
        v->throttle = 1.0f;
        drive(3.0f, [&] { v->set_steering(0.3f); });
        v->brake = 1.0f;
        drive(2.0f, [] {});
        poses[run] = v->get_pose();
    }
    EXPECT_EQ(std::memcmp(&poses[0], &poses[1], sizeof(placement_t)), 0);
    EXPECT_GT(150.0f - poses[0].position.z, 5.0f);
}

} // namespace
} // namespace kelvo
