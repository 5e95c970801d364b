// The player's driving controls: the configuration from the "g_joy_*" cvars, the reading of
// keyboard and joystick into a throttle, a brake and a steering target each frame, the pedals'
// roles by gear, the clutch, the steering-wheel follower, the keyboard brake ramp, the
// intensive-braking event, the automatic gearbox with its standstill reverse, the manual gear
// and accessory actions and the wheel's force-feedback effects.
//
// `vehicle_controls_t` is the controls' state, a member of the player's actor, which calls its
// steps from its update and answers what the controls need of it through a
// `vehicle_controls_host_t`. Everything here writes the driven vehicle's driver inputs
// (throttle, brake, clutch, steering with its front-wheel factors, gear and engine rpm).
//
// Impulses are read from the input core: the pedals and steering keys as values each frame,
// the actions as fired events (each press once). Force-feedback effects address the joystick's
// trigger (323 + the joystick number) through the input core; an effect it cannot create keeps
// the handle -1 and is never addressed.
#pragma once

#include "input/input.h"

#include <cstdint>

namespace kelvo {

class vehicle_u;

// Impulses the controls read.
enum vehicle_impulse_t : uint32_t {
    VEHICLE_IMPULSE_TELEPORT = 91, // unnamed: no binding by name reaches it
    VEHICLE_IMPULSE_FORWARD = 100,
    VEHICLE_IMPULSE_BACKWARD = 101,
    VEHICLE_IMPULSE_LEFT = 102,
    VEHICLE_IMPULSE_RIGHT = 103,
    VEHICLE_IMPULSE_DOOR = 126,
    VEHICLE_IMPULSE_CAMERA_TOGGLE = 140,
    VEHICLE_IMPULSE_GEAR_UP = 150,   // unnamed
    VEHICLE_IMPULSE_GEAR_DOWN = 151, // unnamed
    VEHICLE_IMPULSE_LIGHT = 152,
    VEHICLE_IMPULSE_LEFT_BLINKER = 153,
    VEHICLE_IMPULSE_RIGHT_BLINKER = 154,
    VEHICLE_IMPULSE_HAZARD = 164,
    VEHICLE_IMPULSE_WIPERS = 166,
};

// Input modes.
enum vehicle_input_mode_t : uint32_t {
    VEHICLE_INPUT_KEYBOARD = 0,
    VEHICLE_INPUT_MOUSE = 1, // keys for the pedals, no steering target
    VEHICLE_INPUT_JOYSTICK = 2,
};

// The "no axis" value of the steering axis (the axis cvars' 7).
inline constexpr int32_t VEHICLE_NO_STEER_AXIS = 7;

// Force-feedback effect kinds of the input core.
inline constexpr uint32_t VEHICLE_FF_SQUARE = 65, VEHICLE_FF_TRIANGLE = 67, VEHICLE_FF_SPRING = 70,
                          VEHICLE_FF_FRICTION = 73;

// The scoring event of an intensive braking and the camera shake that goes with it.
inline constexpr uint32_t VEHICLE_HARD_BRAKE_EVENT = 12;
inline constexpr uint32_t VEHICLE_HARD_BRAKE_SHAKE = 2;

// The gearbox's target engine speed and its shift thresholds (rpm).
inline constexpr float VEHICLE_SHIFT_TARGET_RPM = 2750.0f;
inline constexpr float VEHICLE_UPSHIFT_RPM = 2990.0f;
inline constexpr float VEHICLE_DOWNSHIFT_RPM = 2200.0f;
// An upshift needs the vehicle to gain at least this much speed (m/s^2, smoothed): a higher
// gear pulls less, so a vehicle that barely gains speed would slow down after it and shift back.
inline constexpr float VEHICLE_UPSHIFT_MIN_ACCELERATION = 0.25f;
// After a shift, a shift the other way waits this long (seconds).
inline constexpr float VEHICLE_SHIFT_GUARD = 2.0f;

// What the controls need of the actor that owns them. The defaults do nothing.
class vehicle_controls_host_t {
  public:
    virtual ~vehicle_controls_host_t() = default;
    // The door state: 0 closed, 1 opening, 2 open, 3 closing. While it is not 0 the pedals
    // and steering give nothing and every action but the door and the teleport is ignored.
    virtual uint32_t door_state() { return 0; }
    // Passengers on board, rounded to the nearest whole one.
    virtual uint32_t passenger_count() { return 0; }
    // A scoring event (empty text, value 0) to the running mission; nothing without one.
    virtual void score_event(uint32_t kind) {}
    // A random passenger scream at the vehicle's position.
    virtual void play_passenger_scream() {}
    // Shakes the active camera; nothing without one.
    virtual void shake_camera(uint32_t kind) {}
    // The actions of the impulses.
    virtual void toggle_door() {}
    virtual void toggle_camera() {}
    virtual void toggle_wipers() {}
    // 1 left blinker, 2 right blinker, 3 hazard lights.
    virtual void switch_lights(uint32_t which) {}
    virtual void debug_teleport() {}
};

// The ten values of a force-feedback effect: direction x, direction y, duration (µs, 0 =
// endless), magnitude, offset, period or negative coefficient, phase or positive coefficient,
// positive saturation, negative saturation, dead band.
enum vehicle_ff_value_t : uint32_t {
    FF_DIRECTION_X = 0,
    FF_DIRECTION_Y = 1,
    FF_DURATION = 2,
    FF_MAGNITUDE = 3,
    FF_OFFSET = 4,
    FF_PERIOD = 5,
    FF_NEGATIVE_COEFFICIENT = 5,
    FF_PHASE = 6,
    FF_POSITIVE_COEFFICIENT = 6,
    FF_POSITIVE_SATURATION = 7,
    FF_NEGATIVE_SATURATION = 8,
    FF_DEAD_BAND = 9,
};

struct vehicle_controls_t {
    // Configuration and force feedback from the cvars: stops the force feedback, reads the
    // mode, joystick, axes with their dead zones, pedal scales and steering exponent, then
    // starts the force feedback. Missing cvars keep the defaults. Axis numbers outside 0-6 mean
    // no axis, joystick numbers outside 0-9 no joystick trigger.
    void load_input_config();
    // Releases the four effects and turns the force feedback off.
    void stop_force_feedback();

    // One frame of reading and applying the controls (the actor runs it while its input is
    // enabled): the pedals and steering target, the fired actions, then the vehicle's inputs.
    void read_controls(vehicle_u* vehicle, vehicle_controls_host_t* host, float dt);
    // The inputs of this frame's pedal and steering values on the vehicle (the last part of
    // read_controls).
    void apply_controls(vehicle_u* vehicle, vehicle_controls_host_t* host, float dt);
    // The standstill direction change and the automatic shifts of forward gears.
    void update_gearbox(vehicle_u* vehicle);
    // Counts the shift guard down; at its end a shift either way is allowed again.
    void advance_shift_timer(float dt);
    // Plays the crash effect once (the collision handling).
    void start_crash_feedback();
    // Refreshes the wheel's centring spring from the speed every 2 s.
    void update_force_feedback(vehicle_u* vehicle, float dt);

    // The steering-wheel follower: moves current towards target by rate x dt, three times as
    // fast back to centre and five times as fast while still on the other side. A wheel beyond
    // a smaller target of the same side jumps to it.
    static float steer_towards(float current, float target, float dt, float rate);

    // Configuration.
    uint32_t input_mode = VEHICLE_INPUT_KEYBOARD;
    int32_t joystick = -1;
    inp_trigger_t* joystick_trigger = nullptr; // the input core's record (non-owning)
    bool force_feedback = false;
    int32_t brake_axis = -1, throttle_axis = -1, steer_axis = -1;
    float brake_offset = 0.0f, throttle_offset = 0.0f;
    float brake_scale = 0.0f, throttle_scale = 0.0f;
    float steering_exponent = 0.0f;
    float steering_rate = 0.0f;

    // This frame's reading.
    float throttle_input = 0.0f, brake_input = 0.0f, steering_input = 0.0f;

    // Driving state that outlives a frame.
    float steering = 0.0f;
    float clutch = 0.0f;
    bool reverse_armed = false;
    float brake_pedal = 0.0f;
    float hard_brake_timer = 0.0f;
    float shift_timer = 0.0f;
    int32_t shift_direction = 0;

    // Force feedback.
    int32_t ff_friction = -1, ff_spring = -1, ff_crash = -1, ff_buzz = -1;
    inp_feedback_params_t ff_spring_params = {};
    float ff_timer = 0.0f;

  private:
    void read_joystick();
    void start_force_feedback();
    uint32_t feedback_joystick() const;
};

} // namespace kelvo
