// The player's driving controls on the demo bus: the steering follower's timings, the pedals'
// roles by gear, the clutch rates, the brake ramp and the intensive-braking event, the
// automatic gearbox and its standstill reverse, the joystick configuration and reading, the
// force-feedback calls, the doors blocking the controls, and a drive over the real physics
// scene with scripted impulses.
#include "input/fake_input_device.h"
#include "input/input_local.h"
#include "vehicle/vehicle_controls.h"
#include "vehicle_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

void controls_hold(uint32_t impulse, bool down) {
    inp_get_impulse(impulse)->value = down ? 1.0f : 0.0f;
}
void controls_press(uint32_t impulse) {
    inp_get_impulse(impulse)->fired = 1;
}

// The actor's side, recording what the controls ask of it.
struct recording_host_t : vehicle_controls_host_t {
    uint32_t door_state() override { return door; }
    uint32_t passenger_count() override { return passengers; }
    void score_event(uint32_t kind) override { calls.push_back("event " + std::to_string(kind)); }
    void play_passenger_scream() override { calls.push_back("scream"); }
    void shake_camera(uint32_t kind) override { calls.push_back("shake " + std::to_string(kind)); }
    void toggle_door() override { calls.push_back("door"); }
    void toggle_camera() override { calls.push_back("camera"); }
    void toggle_wipers() override { calls.push_back("wipers"); }
    void switch_lights(uint32_t which) override {
        calls.push_back("lights " + std::to_string(which));
    }
    void debug_teleport() override { calls.push_back("teleport"); }

    uint32_t door = 0;
    uint32_t passengers = 0;
    std::vector<std::string> calls;
};

// A device that also records the coefficients of the effects it is given.
struct feedback_device_t : fake_input_device_t {
    feedback_device_t() : fake_input_device_t("fake", 2) {}
    bool set_effect(uint32_t joystick, int32_t slot, const inp_feedback_params_t& p) override {
        std::string line = "set " + std::to_string(joystick) + " " + std::to_string(slot);
        for (int32_t v : p.values)
            line += " " + std::to_string(v);
        calls.push_back(line);
        return true;
    }
};

// Steering timings of the keyboard at 100 frames a second: seconds until the follower reaches
// or passes goal from start towards target.
float controls_seconds_to(float start, float target, float goal) {
    float s = start;
    int frames = 0;
    const float side = goal > start ? 1.0f : -1.0f;
    while ((goal - s) * side > 1e-6f && frames < 100000) {
        s = vehicle_controls_t::steer_towards(s, target, 0.01f, 0.22f);
        ++frames;
    }
    return float(frames) * 0.01f;
}

TEST(vehicle_steer_towards, follows_its_target_at_the_three_rates) {
    struct row_t {
        float current, target, expected;
    } const rows[] = {
        {0.0f, 1.0f, 0.1f},                        // towards the target at g
        {0.5f, 0.0f, 0.2f},                        // back to centre at 3g
        {-0.5f, 0.0f, -0.2f},  {0.2f, 0.0f, 0.0f}, // never past centre
        {-0.3f, 1.0f, 0.2f},                       // from the other side at 5g
        {-0.45f, 1.0f, 0.05f},                     // crossing centre
        {0.8f, 0.5f, 0.5f},  // beyond a smaller target of the same side: at once
        {0.45f, 0.5f, 0.5f}, // never past the target
        {0.3f, -1.0f, -0.2f},
    };
    for (const row_t& r : rows)
        EXPECT_NEAR(vehicle_controls_t::steer_towards(r.current, r.target, 1.0f, 0.1f), r.expected,
                    1e-6f)
            << r.current << " -> " << r.target;

    // The keyboard's rate: 4.5 s to full lock, 1.5 s back, 0.9 s from full lock through the
    // other side to centre.
    EXPECT_NEAR(controls_seconds_to(0.0f, 1.0f, 1.0f), 4.55f, 0.011f);
    EXPECT_NEAR(controls_seconds_to(1.0f, 0.0f, 0.0f), 1.52f, 0.011f);
    EXPECT_NEAR(controls_seconds_to(1.0f, -1.0f, 0.0f), 0.91f, 0.011f);
    EXPECT_NEAR(controls_seconds_to(1.0f, -1.0f, -1.0f), 0.91f + 4.55f, 0.02f);
}

class vehicle_controls_test : public demo_bus_fixture {
  protected:
    bool reference_drivetrain() const override { return true; }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(demo_bus_fixture::SetUp());
        inp_init();
        v = make_vehicle(bus);
        ASSERT_NE(v, nullptr);
        controls.load_input_config();
    }
    void TearDown() override {
        controls.stop_force_feedback();
        for (cvar_t* c : registered)
            cvar_unregister(c);
        inp_shutdown();
        hw_device_unregister(&device);
        demo_bus_fixture::TearDown();
    }

    transmission_data_u* transmission() {
        return vehicle_unit_as<transmission_data_u>(v->driveable_data()->transmission_data);
    }
    void set_ratios(const std::vector<float>& ratios) {
        transmission_data_u* t = transmission();
        ASSERT_TRUE(t->ratios.resize(uint32_t(ratios.size())));
        for (uint32_t i = 0; i < ratios.size(); ++i)
            t->ratios[i] = ratios[i];
    }
    // One frame as the actor runs it: read and apply, the gearbox, the shift guard.
    void frame(float dt) {
        controls.read_controls(v, &host, dt);
        controls.update_gearbox(v);
        controls.advance_shift_timer(dt);
    }
    // A game cvar of the joystick configuration.
    void set_cvar(const char* name, const char* value) {
        for (cvar_t& c : cvars)
            if (!strcmp(c.name, name)) {
                ASSERT_TRUE(c.set(value));
                return;
            }
        FAIL() << name;
    }
    void register_cvars() {
        for (cvar_t& c : cvars) {
            cvar_register(&c, false);
            registered.push_back(&c);
        }
    }
    void start_fake_device() {
        ASSERT_TRUE(hw_device_register(&device));
        ASSERT_TRUE(i_device.set("fake"));
        ASSERT_TRUE(inp_init_devices(nullptr));
        device.take_calls();
    }

    vehicle_4wheel_u* v = nullptr;
    vehicle_controls_t controls;
    recording_host_t host;
    feedback_device_t device;
    cvar_t cvars[11] = {
        {"g_joy_axis_ff", "0", CVAR_INT, 0},
        {"g_joy_axis_throttle", "7", CVAR_INT, 0},
        {"g_joy_axis_throttle_dz", "0.0", CVAR_FLOAT, 0},
        {"g_joy_axis_brake", "7", CVAR_INT, 0},
        {"g_joy_axis_brake_dz", "0.0", CVAR_FLOAT, 0},
        {"g_joy_axis_steer", "7", CVAR_INT, 0},
        {"g_joy_axis_steer_dz", "0.0", CVAR_FLOAT, 0},
        {"g_joy_axis_combine", "0", CVAR_INT, 0},
        {"g_steering_func_param", "0.1", CVAR_FLOAT, 0},
        {"g_joy_ff_gain", "1.0", CVAR_FLOAT, 0},
        {"g_mouse_control", "0", CVAR_INT, 0},
    };
    std::vector<cvar_t*> registered;
};

TEST_F(vehicle_controls_test, keyboard_configuration_without_a_joystick) {
    EXPECT_EQ(controls.input_mode, VEHICLE_INPUT_KEYBOARD);
    EXPECT_FLOAT_EQ(controls.steering_rate, 0.22f);
    EXPECT_EQ(controls.throttle_axis, -1);
    EXPECT_EQ(controls.brake_axis, -1);
    EXPECT_FALSE(controls.force_feedback);

    // Holding "left" and "right" together steers nowhere; "left" alone steers left.
    controls_hold(VEHICLE_IMPULSE_LEFT, true);
    controls_hold(VEHICLE_IMPULSE_RIGHT, true);
    frame(0.1f);
    EXPECT_FLOAT_EQ(controls.steering_input, 0.0f);
    controls_hold(VEHICLE_IMPULSE_RIGHT, false);
    frame(0.1f);
    EXPECT_FLOAT_EQ(controls.steering_input, 1.0f);
    EXPECT_FLOAT_EQ(v->steering, 0.022f);
    EXPECT_FLOAT_EQ(v->steering_factor[0], 1.1f * 0.022f);
    EXPECT_FLOAT_EQ(v->steering_factor[1], 0.022f);
}

// The forward pedal drives and the backward one brakes in a forward gear; in reverse they swap.
TEST_F(vehicle_controls_test, pedal_roles_by_gear) {
    struct row_t {
        int32_t gear;
        bool forward, backward;
        float throttle;
        bool braking;
    } const rows[] = {
        {1, true, false, 1.0f, false}, {1, false, true, 0.0f, true},
        {-1, true, false, 0.0f, true}, {-1, false, true, 1.0f, false},
        {0, true, false, 1.0f, false}, {2, true, true, 1.0f, true},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.gear);
        v->gear = r.gear;
        v->speed = 10.0f;
        controls.brake_pedal = 0.0f;
        controls_hold(VEHICLE_IMPULSE_FORWARD, r.forward);
        controls_hold(VEHICLE_IMPULSE_BACKWARD, r.backward);
        controls.read_controls(v, &host, 0.01f);
        EXPECT_FLOAT_EQ(v->throttle, r.throttle);
        EXPECT_EQ(v->brake > 0.0f, r.braking);
        EXPECT_EQ(v->gear, r.gear);
    }
}

TEST_F(vehicle_controls_test, clutch_closes_and_opens_at_its_rates) {
    struct row_t {
        float clutch, kmh;
        bool drive;
        float dt, expected;
    } const rows[] = {
        {1.0f, 5.0f, true, 0.1f, 0.95f},  // closing slowly below 10 km/h
        {1.0f, 10.0f, true, 0.1f, 0.6f},  // and fast from 10 km/h on
        {0.1f, 20.0f, true, 0.1f, 0.0f},  // not below 0
        {0.0f, 5.0f, false, 0.1f, 0.5f},  // opening while not driving below 10 km/h
        {0.9f, 5.0f, false, 0.1f, 1.0f},  // closing, then opening to at most 1
        {0.5f, 20.0f, false, 0.1f, 0.1f}, // no opening at speed
        {0.0f, 9.9f, true, 0.1f, 0.0f},   // driving keeps it closed
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.kmh);
        v->gear = 1;
        v->speed = r.kmh / 3.6f;
        controls.clutch = r.clutch;
        controls.throttle_input = r.drive ? 1.0f : 0.0f;
        controls.brake_input = 0.0f;
        controls.apply_controls(v, &host, r.dt);
        EXPECT_NEAR(controls.clutch, r.expected, 1e-5f);
        EXPECT_FLOAT_EQ(v->clutch, controls.clutch);
    }
}

// The keyboard brake goes down at 3.33 per second at first, slower as it grows, reaches 1 and
// falls at 2 per second after release.
TEST_F(vehicle_controls_test, keyboard_brake_ramps_up_and_falls) {
    v->gear = 1;
    v->speed = 3.0f;
    controls_hold(VEHICLE_IMPULSE_BACKWARD, true);
    controls.read_controls(v, &host, 0.01f);
    EXPECT_NEAR(controls.brake_pedal, 0.01f / 0.3f, 1e-6f);
    EXPECT_FLOAT_EQ(v->brake, controls.brake_pedal);
    const float first = controls.brake_pedal;
    controls.read_controls(v, &host, 0.01f);
    EXPECT_NEAR(controls.brake_pedal - first, 0.01f / ((first + 0.1f) * 3.0f), 1e-6f);
    // The rate is capped at 10 per second: from 0 with a long step it is 1/0.3, never more.
    controls.brake_pedal = 0.0f;
    controls.read_controls(v, &host, 0.25f);
    EXPECT_NEAR(controls.brake_pedal, 0.25f / 0.3f, 1e-5f);
    for (int i = 0; i < 200; ++i)
        controls.read_controls(v, &host, 0.01f);
    EXPECT_FLOAT_EQ(controls.brake_pedal, 1.0f);
    controls_hold(VEHICLE_IMPULSE_BACKWARD, false);
    controls.read_controls(v, &host, 0.1f);
    EXPECT_NEAR(controls.brake_pedal, 0.8f, 1e-6f);
    for (int i = 0; i < 10; ++i)
        controls.read_controls(v, &host, 0.1f);
    EXPECT_FLOAT_EQ(controls.brake_pedal, 0.0f);
    EXPECT_FLOAT_EQ(v->brake, 0.0f);
}

// Hard braking with passengers aboard above 5 km/h raises event 12 with a scream and a shake
// after 0.1 s, then rests for 5 s; short hard brakings add up.
TEST_F(vehicle_controls_test, intensive_braking_event) {
    v->gear = 1;
    v->speed = 20.0f / 3.6f;
    host.passengers = 1;
    controls.brake_pedal = 1.0f;
    controls_hold(VEHICLE_IMPULSE_BACKWARD, true);
    controls.read_controls(v, &host, 0.05f);
    controls.read_controls(v, &host, 0.05f);
    EXPECT_TRUE(host.calls.empty());
    controls.read_controls(v, &host, 0.05f);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"event 12", "scream", "shake 2"}));
    EXPECT_FLOAT_EQ(controls.hard_brake_timer, -5.0f + 0.05f);
    // While the hard braking goes on the rest runs at twice the pace: the next event comes
    // 2.5 s and another 0.15 s later.
    host.calls.clear();
    int frames = 0;
    while (host.calls.empty() && frames < 1000) {
        controls.read_controls(v, &host, 0.05f);
        ++frames;
    }
    EXPECT_NEAR(float(frames) * 0.05f, 2.65f, 0.06f);
    // Released, it rests the full 5 s.
    controls_hold(VEHICLE_IMPULSE_BACKWARD, false);
    controls.read_controls(v, &host, 1.0f);
    EXPECT_FLOAT_EQ(controls.hard_brake_timer, -5.0f + 0.05f + 1.0f);

    // Two short brakings of 0.06 s add up; none without passengers or at walking pace.
    struct row_t {
        uint32_t passengers;
        float kmh;
        size_t calls;
    } const rows[] = {{1, 20.0f, 3}, {0, 20.0f, 0}, {1, 5.0f, 0}};
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.passengers);
        host.calls.clear();
        host.passengers = r.passengers;
        v->speed = r.kmh / 3.6f;
        controls.hard_brake_timer = 0.0f;
        for (int i = 0; i < 2; ++i) {
            controls.brake_pedal = 1.0f;
            controls_hold(VEHICLE_IMPULSE_BACKWARD, true);
            controls.read_controls(v, &host, 0.06f);
            controls_hold(VEHICLE_IMPULSE_BACKWARD, false);
            controls.read_controls(v, &host, 0.3f); // released: the pedal falls below 0.9
        }
        EXPECT_EQ(host.calls.size(), r.calls);
    }
}

// The automatic gearbox shifts from above 2990 rpm or below 2200 rpm to the gear whose rpm is
// strictly closer to 2750, possibly skipping gears, carrying the rpm over. It shifts up only
// while the bus gains more than 0.25 m/s^2 along its motion.
TEST_F(vehicle_controls_test, gearbox_picks_the_gear_closest_to_2750) {
    struct row_t {
        std::vector<float> ratios;
        int32_t gear;
        float rpm;
        int32_t shift_direction;
        float shift_timer;
        int32_t expected;
        float gaining = 1.0f;
    } const rows[] = {
        {{-4, 4, 3, 2.9f, 2.8f, 2}, 2, 3000, 0, 0, 4},  // skips gear 3
        {{-4, 4, 3, 2.9f, 2.8f, 2}, 2, 3000, 0, 0, 2, 0.25f}, // barely gaining speed
        {{-4, 4, 3, 2.9f, 2.8f, 2}, 2, 3000, 0, 0, 2, -1.0f}, // slowing down
        {{-4, 4, 3, 2.9f, 2.8f, 2}, 4, 2100, 0, 0, 1, -1.0f}, // slowing down: down as ever
        {{-4, 3, 2.5f}, 1, 3000, 0, 0, 1},              // 2500 is not strictly closer
        {{-4, 4, 3, 2.9f, 2.8f, 2}, 2, 2990, 0, 0, 2},  // not above 2990
        {{-4, 4, 3, 2.9f, 2.8f, 2}, 5, 3500, 0, 0, 5},  // top gear
        {{-4, 4, 3, 2.9f, 2.8f, 2}, 4, 2100, 0, 0, 1},  // down through every gear
        {{-4, 4, 3, 2.9f, 2.8f, 2}, 4, 2200, 0, 0, 4},  // not below 2200
        {{-4, 4, 3, 2.9f, 2.8f, 2}, 2, 3000, -1, 1, 2}, // the other way within the guard
        {{-4, 4, 3, 2.9f, 2.8f, 2}, 2, 3000, 1, 1, 4},  // the same way within the guard
        {{-4, 4, 3, 2.9f, 2.8f, 2}, 4, 2100, 1, 0.01f, 4},
        {{-4, 4, 3, 2.9f, 2.8f, 2}, 4, 2100, -1, 1, 1},
        {{-4, 4, 3}, -1, 3500, 0, 0, -1}, // no automatic shift in reverse
        {{-4, 4, 3}, 0, 3500, 0, 0, 0},   // nor in neutral
        {{-4, 4, 3}, 1, -1000, 0, 0, 1},  // rolling back in first: stays in gear
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(testing::Message() << r.gear << " at " << r.rpm);
        set_ratios(r.ratios);
        v->gear = r.gear;
        v->engine_rpm = r.rpm;
        v->speed = 20.0f;
        v->velocity_direction = {0.6f, 0.0f, -0.8f};
        // An upward part (a bump) counts for nothing.
        v->smoothed_acceleration = v->velocity_direction * r.gaining + vec3_t{0.0f, 3.0f, 0.0f};
        controls.shift_direction = r.shift_direction;
        controls.shift_timer = r.shift_timer;
        controls.clutch = 0.0f;
        controls.update_gearbox(v);
        EXPECT_EQ(v->gear, r.expected);
        if (r.expected != r.gear) {
            const float from = r.ratios[size_t(r.gear)], to = r.ratios[size_t(r.expected)];
            EXPECT_FLOAT_EQ(v->engine_rpm, r.rpm * to / from);
            EXPECT_FLOAT_EQ(controls.clutch, 1.0f);
            EXPECT_FLOAT_EQ(controls.shift_timer, 2.0f);
            EXPECT_EQ(controls.shift_direction, r.expected > r.gear ? 1 : -1);
        } else {
            EXPECT_FLOAT_EQ(v->engine_rpm, r.rpm);
            EXPECT_FLOAT_EQ(controls.clutch, 0.0f);
        }
    }
}

// After an upshift a downshift waits 2 s; the guard ends by itself.
TEST_F(vehicle_controls_test, gearbox_refuses_the_opposite_shift_for_2_seconds) {
    set_ratios({-4, 4, 3, 2.9f, 2.8f, 2});
    v->gear = 2;
    v->engine_rpm = 3000.0f;
    v->speed = 20.0f;
    v->velocity_direction = {0.0f, 0.0f, -1.0f};
    v->smoothed_acceleration = {0.0f, 0.0f, -1.0f};
    controls.update_gearbox(v);
    ASSERT_EQ(v->gear, 4);
    v->engine_rpm = 2100.0f;
    int frames = 0;
    while (v->gear == 4 && frames < 100) {
        controls.advance_shift_timer(0.1f);
        controls.update_gearbox(v);
        ++frames;
    }
    EXPECT_EQ(frames, 20);
    EXPECT_EQ(v->gear, 1);
    EXPECT_EQ(controls.shift_direction, -1);
}

// Stopped in first with "backward" still held nothing happens; released and pressed again it
// selects reverse; in reverse "forward" released and pressed selects first.
TEST_F(vehicle_controls_test, standstill_reverse_needs_a_fresh_press) {
    v->gear = 1;
    v->speed = 0.0f;
    v->engine_rpm = 900.0f;
    controls_hold(VEHICLE_IMPULSE_BACKWARD, true);
    frame(0.1f);
    frame(0.1f);
    EXPECT_EQ(v->gear, 1);
    EXPECT_FALSE(controls.reverse_armed);
    controls_hold(VEHICLE_IMPULSE_BACKWARD, false);
    frame(0.1f);
    EXPECT_TRUE(controls.reverse_armed);
    // Moving at 1 km/h disarms.
    v->speed = 1.0f / 3.6f;
    frame(0.1f);
    EXPECT_FALSE(controls.reverse_armed);
    v->speed = 0.0f;
    frame(0.1f);
    controls_hold(VEHICLE_IMPULSE_BACKWARD, true);
    frame(0.1f);
    EXPECT_EQ(v->gear, -1);
    EXPECT_FLOAT_EQ(v->engine_rpm, 900.0f / 4.5f * -4.2f);
    EXPECT_FALSE(controls.reverse_armed);
    // In reverse "backward" drives.
    frame(0.1f);
    EXPECT_FLOAT_EQ(v->throttle, 1.0f);

    // Moving in reverse "forward" brakes; stopped, released and pressed again it selects first.
    controls_hold(VEHICLE_IMPULSE_BACKWARD, false);
    controls_hold(VEHICLE_IMPULSE_FORWARD, true);
    v->speed = 2.0f;
    frame(0.1f);
    EXPECT_EQ(v->gear, -1);
    EXPECT_GT(v->brake, 0.0f);
    EXPECT_FLOAT_EQ(v->throttle, 0.0f);
    v->speed = 0.0f;
    frame(0.1f);
    EXPECT_EQ(v->gear, -1);
    controls_hold(VEHICLE_IMPULSE_FORWARD, false);
    frame(0.1f);
    EXPECT_TRUE(controls.reverse_armed);
    controls_hold(VEHICLE_IMPULSE_FORWARD, true);
    frame(0.1f);
    EXPECT_EQ(v->gear, 1);

    // Reverse only with a first gear to return to.
    set_ratios({-4});
    v->gear = -1;
    controls.reverse_armed = true;
    frame(0.1f);
    EXPECT_EQ(v->gear, -1);
    EXPECT_TRUE(controls.reverse_armed);
}

// Manual gears stay within [-1, ratios - 1]; presses while the doors are open are used up and
// ignored, as are the pedals, the steering and the accessories; the door still toggles.
TEST_F(vehicle_controls_test, actions_and_open_doors) {
    v->gear = 4;
    controls_press(VEHICLE_IMPULSE_GEAR_UP);
    frame(0.1f);
    EXPECT_EQ(v->gear, 4);
    controls_press(VEHICLE_IMPULSE_GEAR_DOWN);
    frame(0.1f);
    EXPECT_EQ(v->gear, 3);
    v->gear = -1;
    controls_press(VEHICLE_IMPULSE_GEAR_DOWN);
    frame(0.1f);
    EXPECT_EQ(v->gear, -1);

    for (uint32_t id :
         {VEHICLE_IMPULSE_WIPERS, VEHICLE_IMPULSE_LEFT_BLINKER, VEHICLE_IMPULSE_RIGHT_BLINKER,
          VEHICLE_IMPULSE_HAZARD, VEHICLE_IMPULSE_LIGHT, VEHICLE_IMPULSE_CAMERA_TOGGLE,
          VEHICLE_IMPULSE_DOOR, VEHICLE_IMPULSE_TELEPORT})
        controls_press(id);
    frame(0.1f);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"wipers", "lights 1", "lights 2", "lights 3",
                                                    "lights 4", "camera", "door", "teleport"}));

    host.calls.clear();
    host.door = 2;
    v->gear = 1;
    v->speed = 0.0f;
    controls.steering = 0.5f;
    controls_hold(VEHICLE_IMPULSE_FORWARD, true);
    controls_hold(VEHICLE_IMPULSE_LEFT, true);
    for (uint32_t id :
         {VEHICLE_IMPULSE_GEAR_UP, VEHICLE_IMPULSE_WIPERS, VEHICLE_IMPULSE_LEFT_BLINKER,
          VEHICLE_IMPULSE_LIGHT, VEHICLE_IMPULSE_CAMERA_TOGGLE, VEHICLE_IMPULSE_DOOR})
        controls_press(id);
    frame(0.1f);
    EXPECT_EQ(host.calls, std::vector<std::string>{"door"});
    EXPECT_EQ(v->gear, 1);
    EXPECT_FLOAT_EQ(v->throttle, 0.0f);
    EXPECT_LT(controls.steering, 0.5f); // returning to centre
    host.door = 0;
    controls_hold(VEHICLE_IMPULSE_FORWARD, false);
    frame(0.1f);
    EXPECT_EQ(v->gear, 1);
    EXPECT_EQ(host.calls, std::vector<std::string>{"door"});
}

// Joystick axes from the cvars: separate pedals read -1 as 1 and +1 as 0; one combined axis has
// the throttle on its negative half; a positive steering axis steers right; axis 7 and axis
// numbers the device cannot have give nothing.
TEST_F(vehicle_controls_test, joystick_axes) {
    register_cvars();
    start_fake_device();
    ASSERT_TRUE(i_joystick1.set("1"));
    device.take_calls();
    set_cvar("g_joy_axis_throttle", "2");
    set_cvar("g_joy_axis_throttle_dz", "0.25");
    set_cvar("g_joy_axis_brake", "3");
    set_cvar("g_joy_axis_steer", "0");
    controls.load_input_config();
    EXPECT_EQ(controls.input_mode, VEHICLE_INPUT_JOYSTICK);
    EXPECT_EQ(controls.joystick_trigger, inp_get_trigger(324));
    EXPECT_FLOAT_EQ(controls.steering_exponent, 1.5f);
    EXPECT_EQ(device.take_calls(),
              (std::vector<std::string>{"dead_zone 1 0.25 2 remember", "dead_zone 1 0 3 remember",
                                        "dead_zone 1 0 0 remember"}));
    float* axes = inp_get_trigger(324)->axes;

    struct row_t {
        float throttle_axis, brake_axis, steer_axis;
        float throttle, brake, steering;
    } const separate[] = {
        {-1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f},
        {1.0f, -1.0f, 0.25f, 0.0f, 1.0f, -0.125f},
        {0.0f, 0.0f, -1.0f, 0.5f, 0.5f, 1.0f},
    };
    for (const row_t& r : separate) {
        axes[2] = r.throttle_axis;
        axes[3] = r.brake_axis;
        axes[0] = r.steer_axis;
        controls.read_controls(v, &host, 0.01f);
        EXPECT_FLOAT_EQ(controls.throttle_input, r.throttle);
        EXPECT_FLOAT_EQ(controls.brake_input, r.brake);
        EXPECT_NEAR(controls.steering_input, r.steering, 1e-6f);
    }
    // The brake axis sets the pedal directly.
    EXPECT_FLOAT_EQ(controls.brake_pedal, 0.5f);

    set_cvar("g_joy_axis_combine", "1");
    set_cvar("g_joy_axis_steer", "7");
    controls.load_input_config();
    EXPECT_EQ(controls.brake_axis, 2);
    const row_t combined[] = {
        {-0.4f, 0.0f, 1.0f, 0.4f, 0.0f, 0.0f},
        {0.6f, 0.0f, 1.0f, 0.0f, 0.6f, 0.0f},
    };
    for (const row_t& r : combined) {
        axes[2] = r.throttle_axis;
        axes[0] = r.steer_axis;
        controls.read_controls(v, &host, 0.01f);
        EXPECT_FLOAT_EQ(controls.throttle_input, r.throttle);
        EXPECT_FLOAT_EQ(controls.brake_input, r.brake);
        EXPECT_FLOAT_EQ(controls.steering_input, 0.0f);
    }

    // A configuration file's axis numbers beyond the device's seven slots are no axis.
    set_cvar("g_joy_axis_combine", "0");
    set_cvar("g_joy_axis_throttle", "40");
    set_cvar("g_joy_axis_brake", "-3");
    set_cvar("g_joy_axis_steer", "9");
    device.take_calls();
    controls.load_input_config();
    EXPECT_EQ(controls.throttle_axis, -1);
    EXPECT_EQ(controls.brake_axis, -1);
    EXPECT_EQ(controls.steer_axis, VEHICLE_NO_STEER_AXIS);
    EXPECT_EQ(device.take_calls(), std::vector<std::string>{});
    controls.read_controls(v, &host, 0.01f);
    EXPECT_FLOAT_EQ(controls.throttle_input, 0.0f);
    EXPECT_FLOAT_EQ(controls.steering_input, 0.0f);

    // "g_mouse_control" 1 without a joystick: pedals from the keys, no steering target.
    ASSERT_TRUE(i_joystick1.set("-1"));
    set_cvar("g_mouse_control", "1");
    controls.load_input_config();
    EXPECT_EQ(controls.input_mode, VEHICLE_INPUT_MOUSE);
    controls.steering_input = 0.3f;
    controls_hold(VEHICLE_IMPULSE_LEFT, true);
    controls.read_controls(v, &host, 0.01f);
    EXPECT_FLOAT_EQ(controls.steering_input, 0.3f);
}

// The wheel's effects: friction and spring started, buzz and crash prepared, the spring
// stiffened with speed every 2 s, all released on the next configuration. Nothing reaches a
// device without force feedback configured.
TEST_F(vehicle_controls_test, force_feedback_calls) {
    register_cvars();
    start_fake_device();
    ASSERT_TRUE(i_joystick1.set("0"));
    set_cvar("g_joy_ff_gain", "0.5");
    device.take_calls();
    controls.load_input_config();
    EXPECT_EQ(device.take_calls(), std::vector<std::string>{});
    EXPECT_EQ(controls.ff_spring, -1);

    set_cvar("g_joy_axis_ff", "1");
    controls.load_input_config();
    EXPECT_TRUE(controls.force_feedback);
    EXPECT_EQ(device.take_calls(),
              (std::vector<std::string>{
                  "create 0 73", "set 0 7 3000 3000 0 0 0 8000 8000 10000 10000 0", "start 0 7 1",
                  "create 0 65", "set 0 7 3000 3000 200000 2500 0 70000 0 0 0 0", "create 0 67",
                  "set 0 7 15000 15000 200000 11000 0 70000 0 0 0 0", "create 0 70",
                  "set 0 7 1000 1000 0 0 0 2000 2000 10000 10000 0", "start 0 7 1"}));

    struct row_t {
        float kmh;
        const char* set;
    } const rows[] = {
        {0.0f, "set 0 7 1000 1000 0 0 0 2500 2500 10000 10000 0"},
        {25.0f, "set 0 7 1000 1000 0 0 0 6250 6250 10000 10000 0"},
        {90.0f, "set 0 7 1000 1000 0 0 0 10000 10000 10000 10000 0"},
    };
    for (const row_t& r : rows) {
        v->speed = r.kmh / 3.6f;
        controls.update_force_feedback(v, 1.0f);
        controls.update_force_feedback(v, 1.0f);
        EXPECT_EQ(device.take_calls(), std::vector<std::string>{}) << r.kmh;
        controls.update_force_feedback(v, 0.01f);
        EXPECT_EQ(device.take_calls(), std::vector<std::string>{r.set});
        EXPECT_FLOAT_EQ(controls.ff_timer, 0.0f);
    }

    set_cvar("g_joy_axis_ff", "0");
    controls.load_input_config();
    EXPECT_EQ(device.take_calls(), (std::vector<std::string>{"release 0 7", "release 0 7",
                                                             "release 0 7", "release 0 7"}));
    EXPECT_EQ(controls.ff_crash, -1);
    controls.update_force_feedback(v, 3.0f);
    EXPECT_EQ(device.take_calls(), std::vector<std::string>{});
}

// A joystick the device does not have: no effect is made and none is addressed later.
TEST_F(vehicle_controls_test, force_feedback_without_a_device_addresses_nothing) {
    register_cvars();
    start_fake_device();
    ASSERT_TRUE(i_joystick1.set("5"));
    set_cvar("g_joy_axis_ff", "1");
    controls.load_input_config();
    EXPECT_TRUE(controls.force_feedback);
    EXPECT_EQ(controls.ff_friction, -1);
    EXPECT_EQ(controls.ff_spring, -1);
    controls.update_force_feedback(v, 3.0f);
    controls.load_input_config();
    EXPECT_EQ(device.take_calls(), std::vector<std::string>{});
}

// The demo bus on a flat road driven through the controls alone: "forward" held pulls away,
// shifts up and passes 40 km/h; "backward" stops it; released and pressed again it engages
// reverse and the bus backs up.
TEST_F(vehicle_controls_test, scripted_drive_over_the_physics_scene) {
    add_ground(0.0f, 20.0f, 200.0f);
    v->set_pose({{0.0f, 0.3f, 190.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
    run(2.0f);
    physics_scene_t* scene = world->physics_scene.get();
    const float dt = scene->step_length;
    auto drive = [&](float seconds) {
        const int frames = int(std::lround(seconds / dt));
        for (int i = 0; i < frames; ++i) {
            frame(dt);
            scene->advance(dt * 1.001f);
        }
    };
    controls_hold(VEHICLE_IMPULSE_FORWARD, true);
    int32_t top_gear = v->gear;
    float fastest = 0.0f;
    for (int i = 0; i < 40 && (top_gear < 2 || fastest <= 40.0f); ++i) {
        drive(0.25f);
        top_gear = std::max(top_gear, v->gear);
        fastest = std::max(fastest, v->speed * 3.6f);
    }
    EXPECT_GT(top_gear, 1);
    EXPECT_GT(fastest, 40.0f);
    EXPECT_TRUE(v->is_upright());

    controls_hold(VEHICLE_IMPULSE_FORWARD, false);
    controls_hold(VEHICLE_IMPULSE_BACKWARD, true);
    drive(15.0f);
    EXPECT_LT(v->speed * 3.6f, 1.0f);
    EXPECT_EQ(v->gear, 1);
    controls_hold(VEHICLE_IMPULSE_BACKWARD, false);
    drive(0.5f);
    controls_hold(VEHICLE_IMPULSE_BACKWARD, true);
    const float z = v->get_pose().position.z;
    drive(4.0f);
    EXPECT_EQ(v->gear, -1);
    EXPECT_GT(v->get_pose().position.z, z + 2.0f);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}


// The demo bus driven through the controls on a flat road and up a 16% grade (from a run-up
// of 30 km/h): a city bus's figures, and the gearbox never shifts back within 10 s of a shift.
class demo_bus_drive_test : public vehicle_controls_test {
  protected:
    bool reference_drivetrain() const override { return false; }
    struct shift_t {
        float t;
        int32_t from, to;
    };
    // The bus standing (or rolling at kmh along the slope) on a long road of the grade.
    void start(float grade, float kmh, float z = 0.0f) {
        vehicles.clear();
        ground.reset();
        unit_flush_deferred_destroy();
        v = make_vehicle(bus);
        add_ground(0.0f, 60.0f, 1500.0f, grade);
        v->set_pose({{0.0f, 0.3f - grade * z, z}, {1.0f, 0.0f, 0.0f, 0.0f}});
        controls = vehicle_controls_t();
        controls.load_input_config();
        run(2.0f);
        const float along = kmh / 3.6f / std::sqrt(1.0f + grade * grade);
        const vec3_t velocity = {0.0f, grade * along, -along};
        v->chassis->set_linear_velocity(velocity);
        for (auto& wheel : v->wheel_bodies)
            wheel->set_linear_velocity(velocity);
        shifts.clear();
        t = 0.0f;
    }
    void step() {
        physics_scene_t* scene = world->physics_scene.get();
        const int32_t g = v->gear;
        frame(scene->step_length);
        scene->advance(scene->step_length * 1.001f);
        t += scene->step_length;
        if (v->gear != g)
            shifts.push_back({t, g, v->gear});
    }
    float kmh() const { return v->speed * 3.6f; }
    // Shifts the other way within 10 s of the shift before.
    int shifts_back() const {
        int n = 0;
        for (size_t i = 1; i < shifts.size(); ++i)
            if ((shifts[i].to - shifts[i].from) * (shifts[i - 1].to - shifts[i - 1].from) < 0 &&
                shifts[i].t - shifts[i - 1].t < 10.0f)
                ++n;
        return n;
    }

    std::vector<shift_t> shifts;
    float t = 0.0f;
};

TEST_F(demo_bus_drive_test, pulls_away_climbs_and_holds_its_gears) {
    // The flat: 0-50 km/h in 10-15 s, up through the gears, then a minute at its top speed.
    start(0.0f, 0.0f, 1400.0f);
    controls_hold(VEHICLE_IMPULSE_FORWARD, true);
    float to_50 = -1.0f;
    while (t < 75.0f) {
        step();
        if (to_50 < 0.0f && kmh() >= 50.0f)
            to_50 = t;
    }
    EXPECT_GE(to_50, 10.0f);
    EXPECT_LE(to_50, 15.0f);
    EXPECT_GE(shifts.size(), 3u);
    EXPECT_EQ(shifts_back(), 0);

    // The 16% grade: a steady 15-20 km/h.
    start(0.16f, 30.0f, 1400.0f);
    float slowest = 1e9f, fastest = 0.0f;
    while (t < 60.0f) {
        step();
        if (t > 30.0f) {
            slowest = std::min(slowest, kmh());
            fastest = std::max(fastest, kmh());
        }
    }
    EXPECT_GE(slowest, 15.0f);
    EXPECT_LE(fastest, 20.0f);
    EXPECT_EQ(shifts_back(), 0);
    EXPECT_TRUE(v->is_upright());
    controls_hold(VEHICLE_IMPULSE_FORWARD, false);
}

// At full lock and walking pace the bus runs round a steady circle of a 12 m city bus's size:
// the outer front wheel's path is 20-24 m across both ways (kerb to kerb), and the bus neither
// spins out nor slides away (the wheel bodies keep the chassis's rotation and no spin of their
// own). Left and right alike.
TEST_F(demo_bus_drive_test, full_lock_at_walking_pace_turns_a_city_bus_circle) {
    struct side_t {
        uint32_t key, outer_wheel;
    } const sides[] = {{VEHICLE_IMPULSE_LEFT, 1}, {VEHICLE_IMPULSE_RIGHT, 0}};
    for (const side_t& side : sides) {
        SCOPED_TRACE(side.key);
        start(0.0f, 0.0f);
        controls_hold(side.key, true);
        float min_x = 1e9f, max_x = -1e9f, min_z = 1e9f, max_z = -1e9f, fastest = 0.0f;
        while (t < 40.0f) {
            controls_hold(VEHICLE_IMPULSE_FORWARD, kmh() < 6.0f);
            step();
            if (t < 15.0f)
                continue;
            const vec3_t p = get_step_pose_world(v->wheel_bodies[side.outer_wheel].get()).position;
            min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
            min_z = std::min(min_z, p.z), max_z = std::max(max_z, p.z);
            fastest = std::max(fastest, kmh());
        }
        controls_hold(side.key, false);
        controls_hold(VEHICLE_IMPULSE_FORWARD, false);
        EXPECT_TRUE(v->is_upright());
        EXPECT_LT(fastest, 8.0f);
        for (float across : {max_x - min_x, max_z - min_z}) {
            EXPECT_GE(across, 20.0f);
            EXPECT_LE(across, 24.0f);
        }
    }
}

// Reverse tops out at walking pace: 5-10 km/h.
TEST_F(demo_bus_drive_test, reverses_at_walking_pace) {
    start(0.0f, 0.0f);
    controls_hold(VEHICLE_IMPULSE_BACKWARD, true);
    for (int i = 0; i < 15; ++i)
        step();
    controls_hold(VEHICLE_IMPULSE_BACKWARD, false);
    for (int i = 0; i < 15; ++i)
        step();
    controls_hold(VEHICLE_IMPULSE_BACKWARD, true);
    float fastest = 0.0f;
    while (t < 30.0f) {
        step();
        fastest = std::max(fastest, kmh());
    }
    controls_hold(VEHICLE_IMPULSE_BACKWARD, false);
    EXPECT_EQ(v->gear, -1);
    EXPECT_GE(fastest, 5.0f);
    EXPECT_LE(fastest, 10.0f);
}

} // namespace
} // namespace kelvo
