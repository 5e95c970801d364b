// The player's driving controls (see vehicle_controls.h).
#include "vehicle/vehicle_controls.h"

#include "kernel/cvar/cvar.h"
#include "kernel/math/vector.h"
#include "vehicle/vehicle.h"

#include <algorithm>
#include <cmath>

namespace kelvo {
namespace {

// The keyboard steering speed: 4.5 s from centre to full lock.
constexpr float STEERING_RATE = 0.22f;
// The clutch closes slowly below this speed (km/h) and opens when the driver lets go.
constexpr float CLUTCH_SLOW_KMH = 10.0f;

// A missing variable leaves out untouched, so the caller's preset value stands; load_input_config
// relies on this for its defaults.
bool read_cvar_int(const char* name, int32_t& out) {
    const cvar_t* cvar = cvar_find(name);
    if (cvar)
        out = cvar->get_int();
    return cvar != nullptr;
}

float read_cvar_float(const char* name, float fallback) {
    const cvar_t* cvar = cvar_find(name);
    return cvar ? cvar_get_float(cvar) : fallback;
}

// An axis number from the configuration: 0-6, anything else is no axis.
bool valid_axis(int32_t axis) {
    return axis >= 0 && axis < int32_t(INP_JOY_AXES);
}

float clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}

float sign_of(float x) {
    return x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f;
}

// Gears index the ratios, so 5 ratios make 4 the highest gear. A vehicle without transmission data
// gives 0.
uint32_t ratio_count(const vehicle_u* vehicle) {
    driveable_vehicle_data_u* data = vehicle->driveable_data();
    auto* t = data ? vehicle_unit_as<transmission_data_u>(data->transmission_data) : nullptr;
    return t ? t->ratios.count() : 0u;
}

// A condition effect (friction, spring): both coefficients and both saturations alike.
inp_feedback_params_t condition_params(int32_t direction, int32_t coefficient, int32_t saturation) {
    // Values not set below stay 0.
    inp_feedback_params_t p = {};
    p.values[FF_DIRECTION_X] = direction;
    p.values[FF_DIRECTION_Y] = direction;
    p.values[FF_NEGATIVE_COEFFICIENT] = coefficient;
    p.values[FF_POSITIVE_COEFFICIENT] = coefficient;
    p.values[FF_POSITIVE_SATURATION] = saturation;
    p.values[FF_NEGATIVE_SATURATION] = saturation;
    return p;
}

// A periodic effect (square, triangle) of phase 0.
inp_feedback_params_t periodic_params(int32_t direction, int32_t duration_us, int32_t magnitude,
                                      int32_t period_us) {
    inp_feedback_params_t p = {};
    p.values[FF_DIRECTION_X] = direction;
    p.values[FF_DIRECTION_Y] = direction;
    p.values[FF_DURATION] = duration_us;
    p.values[FF_MAGNITUDE] = magnitude;
    p.values[FF_PERIOD] = period_us;
    return p;
}

// A manual shift; gears outside [-1, ratios - 1] are never set.
void shift_by(vehicle_u* vehicle, int32_t step) {
    const int32_t n = vehicle->gear + step;
    // The cast keeps the comparison signed: against an unsigned count, gear -1 would turn into a
    // huge number and be refused. With 5 ratios the allowed gears are -1 to 4.
    if (n >= -1 && n < int32_t(ratio_count(vehicle)))
        vehicle->set_gear(n);
}

} // namespace

// Turns the configured joystick number into the trigger number the input calls expect. It depends
// on the current value of joystick, so effects must be released before that value changes.
uint32_t vehicle_controls_t::feedback_joystick() const {
    return uint32_t(joystick + int32_t(INP_TRIGGER_JOYSTICK));
}

// Rebuilds the input setup from the configuration and may be called again later. The mode starts
// as keyboard, the mouse setting can replace it, and a configured joystick overrides both because
// it is checked last. Axis, pedal and force feedback setup is done for a joystick alone.
void vehicle_controls_t::load_input_config() {
    // Comes before joystick is read again, as the old effects have to be released under the old
    // joystick number.
    stop_force_feedback();
    steering_rate = STEERING_RATE;
    input_mode = VEHICLE_INPUT_KEYBOARD;
    int32_t value = 0;
    if (read_cvar_int("g_mouse_control", value) && value == 1)
        input_mode = VEHICLE_INPUT_MOUSE;
    if (read_cvar_int("i_joystick1", joystick)) {
        int32_t ff = 0;
        force_feedback = read_cvar_int("g_joy_axis_ff", ff) && ff == 1;
        if (joystick != -1)
            input_mode = VEHICLE_INPUT_JOYSTICK;
    }
    if (input_mode != VEHICLE_INPUT_JOYSTICK)
        return;
    // Only a joystick the input core numbers has a record of its own.
    joystick_trigger = joystick >= 0 && joystick < int32_t(INP_JOYSTICKS)
                           ? inp_get_trigger(feedback_joystick())
                           : nullptr;

    const uint32_t trigger = feedback_joystick();
    // Three outcomes: a missing variable keeps the axis as it was, a number out of range becomes
    // -1, and a valid one also gets its dead zone set.
    auto configure = [&](const char* axis_name, const char* dead_zone_name, int32_t& axis) {
        int32_t a = VEHICLE_NO_STEER_AXIS;
        if (!read_cvar_int(axis_name, a))
            return;
        axis = valid_axis(a) ? a : -1;
        if (axis != -1)
            inp_set_joystick_deadzone(trigger, read_cvar_float(dead_zone_name, 0.0f), axis);
    };
    configure("g_joy_axis_throttle", "g_joy_axis_throttle_dz", throttle_axis);
    configure("g_joy_axis_brake", "g_joy_axis_brake_dz", brake_axis);
    configure("g_joy_axis_steer", "g_joy_axis_steer_dz", steer_axis);
    // The pedals mark a missing axis with -1, and apply_controls tests brake_axis for it; steering
    // uses its own marker.
    if (steer_axis == -1)
        steer_axis = VEHICLE_NO_STEER_AXIS;

    int32_t combine = 0;
    read_cvar_int("g_joy_axis_combine", combine);
    if (combine == 1) {
        // One axis for both pedals: its negative half is the throttle, its positive the brake.
        brake_axis = throttle_axis;
        // At -0.6 the throttle reads 0.6 and the brake -0.6, which read_joystick clamps to 0, so
        // one axis cannot press both pedals.
        throttle_offset = 0.0f;
        throttle_scale = -1.0f;
        brake_offset = 0.0f;
        brake_scale = 1.0f;
    } else {
        // A pedal at -1 reads 1, at +1 reads 0.
        throttle_offset = 0.5f;
        throttle_scale = -0.5f;
        brake_offset = 0.5f;
        brake_scale = -0.5f;
    }
    // The parameter 0 gives exponent 1, a linear response. The default 0.1 gives 1.5, so half
    // deflection steers about 0.35 and small movements near the centre are softened.
    steering_exponent = read_cvar_float("g_steering_func_param", 0.1f) * 5.0f + 1.0f;
    start_force_feedback();
}

// An effect that cannot be created keeps the id -1 and is skipped from then on. Friction and
// spring are started here and run on; the two periodic effects are just prepared.
void vehicle_controls_t::start_force_feedback() {
    if (!force_feedback)
        return;
    const uint32_t j = feedback_joystick();
    // The gain scales the periodic effects alone: at 0.5 the crash magnitude is 11000 and the buzz
    // magnitude 2500, while friction and spring keep their coefficients.
    const float gain = read_cvar_float("g_joy_ff_gain", 1.0f);

    ff_friction = inp_create_force_feedback(j, VEHICLE_FF_FRICTION);
    if (ff_friction != -1) {
        inp_set_force_feedback(j, ff_friction, condition_params(3000, 8000, 10000));
        inp_start_force_feedback(j, ff_friction, 1, false);
    }
    ff_buzz = inp_create_force_feedback(j, VEHICLE_FF_SQUARE);
    if (ff_buzz != -1)
        inp_set_force_feedback(j, ff_buzz,
                               periodic_params(3000, 200000, int32_t(gain * 5000.0f), 70000));
    // Started by the collision handling.
    ff_crash = inp_create_force_feedback(j, VEHICLE_FF_TRIANGLE);
    if (ff_crash != -1)
        inp_set_force_feedback(j, ff_crash,
                               periodic_params(15000, 200000, int32_t(gain * 22000.0f), 70000));
    ff_spring = inp_create_force_feedback(j, VEHICLE_FF_SPRING);
    // Kept as a member because update_force_feedback changes the two coefficients and sends the
    // rest again as set here.
    ff_spring_params = condition_params(1000, 2000, 10000);
    if (ff_spring != -1) {
        inp_set_force_feedback(j, ff_spring, ff_spring_params);
        inp_start_force_feedback(j, ff_spring, 1, false);
    }
}

// Resetting each id to -1 makes a second call harmless. Clearing force_feedback also means that
// start_force_feedback does nothing until the configuration is read again.
void vehicle_controls_t::stop_force_feedback() {
    const uint32_t j = feedback_joystick();
    for (int32_t* effect : {&ff_friction, &ff_buzz, &ff_spring, &ff_crash}) {
        if (*effect != -1)
            inp_release_force_feedback(j, *effect);
        *effect = -1;
    }
    force_feedback = false;
}

void vehicle_controls_t::start_crash_feedback() {
    if (force_feedback && ff_crash != -1)
        inp_start_force_feedback(feedback_joystick(), ff_crash, 1, false);
}

// Sends a new spring strength a little over every 2 s rather than on each call. Without a vehicle
// the speed is 0, which the clamp raises to the weakest setting.
void vehicle_controls_t::update_force_feedback(vehicle_u* vehicle, float dt) {
    if (!force_feedback)
        return;
    ff_timer += dt;
    if (ff_timer <= 2.0f)
        return;
    // The centring force stiffens with speed, from 2500 at 10 km/h to 10000 at 40 km/h.
    const float kmh = vehicle ? vehicle->speed * 3.6f : 0.0f;
    // At 20 km/h this gives 5000.
    const int32_t c = int32_t(std::clamp(kmh, 10.0f, 40.0f) * 250.0f);
    ff_spring_params.values[FF_NEGATIVE_COEFFICIENT] = c;
    ff_spring_params.values[FF_POSITIVE_COEFFICIENT] = c;
    if (ff_spring != -1)
        inp_set_force_feedback(feedback_joystick(), ff_spring, ff_spring_params);
    ff_timer = 0.0f;
}

// An axis that is not valid leaves its pedal at the value read_controls has just set, which is 0.
void vehicle_controls_t::read_joystick() {
    if (joystick == -1 || !joystick_trigger)
        return;
    const float* v = joystick_trigger->axes;
    if (valid_axis(throttle_axis))
        throttle_input = clamp01(v[throttle_axis] * throttle_scale + throttle_offset);
    if (valid_axis(brake_axis))
        brake_input = clamp01(v[brake_axis] * brake_scale + brake_offset);
    // A positive axis steers right (negative steering); without a steering axis the joystick
    // gives no steering, also none left over from an earlier configuration.
    steering_input = 0.0f;
    if (valid_axis(steer_axis)) {
        const float x = v[steer_axis];
        // The power is taken of the absolute value, since a negative base with a fractional
        // exponent gives NaN; the sign is put back in front.
        steering_input = -sign_of(x) * std::pow(std::fabs(x), steering_exponent);
    }
}

// Gathers the input of one frame and then hands it to apply_controls. The pedals start from 0 on
// each call, and a pressed forward or backward key replaces what the joystick gave with full
// pedal.
void vehicle_controls_t::read_controls(vehicle_u* vehicle, vehicle_controls_host_t* host,
                                       float dt) {
    // A default host stands in for a missing one, so the code below needs no null tests.
    vehicle_controls_host_t no_host;
    if (!host)
        host = &no_host;
    throttle_input = 0.0f;
    brake_input = 0.0f;
    if (input_mode == VEHICLE_INPUT_KEYBOARD) {
        // Left and right held together cancel out to 0.
        steering_input = 0.0f;
        if (inp_get_impulse_value(VEHICLE_IMPULSE_LEFT) != 0.0f)
            steering_input += 1.0f;
        if (inp_get_impulse_value(VEHICLE_IMPULSE_RIGHT) != 0.0f)
            steering_input -= 1.0f;
    } else if (input_mode == VEHICLE_INPUT_JOYSTICK) {
        read_joystick();
    }
    if (inp_get_impulse_value(VEHICLE_IMPULSE_FORWARD) != 0.0f)
        throttle_input = 1.0f;
    if (inp_get_impulse_value(VEHICLE_IMPULSE_BACKWARD) != 0.0f)
        brake_input = 1.0f;

    // Presses while the doors are open are used up, so that none waits for them to close.
    const bool gear_up = inp_impulse_fired(VEHICLE_IMPULSE_GEAR_UP);
    const bool gear_down = inp_impulse_fired(VEHICLE_IMPULSE_GEAR_DOWN);
    const bool wipers = inp_impulse_fired(VEHICLE_IMPULSE_WIPERS);
    const bool left_blinker = inp_impulse_fired(VEHICLE_IMPULSE_LEFT_BLINKER);
    const bool right_blinker = inp_impulse_fired(VEHICLE_IMPULSE_RIGHT_BLINKER);
    const bool hazard = inp_impulse_fired(VEHICLE_IMPULSE_HAZARD);
    const bool headlights = inp_impulse_fired(VEHICLE_IMPULSE_LIGHT);
    const bool camera = inp_impulse_fired(VEHICLE_IMPULSE_CAMERA_TOGGLE);
    if (host->door_state() == 0) {
        if (vehicle && gear_up)
            shift_by(vehicle, 1);
        if (vehicle && gear_down)
            shift_by(vehicle, -1);
        if (wipers)
            host->toggle_wipers();
        if (left_blinker)
            host->switch_lights(1);
        if (right_blinker)
            host->switch_lights(2);
        if (hazard)
            host->switch_lights(3);
        if (headlights)
            host->switch_lights(VEHICLE_SWITCH_HEADLIGHTS);
        if (camera)
            host->toggle_camera();
    }
    // Handled whatever the door state, or an open door could not be closed again from here.
    if (inp_impulse_fired(VEHICLE_IMPULSE_DOOR))
        host->toggle_door();
    if (inp_impulse_fired(VEHICLE_IMPULSE_TELEPORT))
        host->debug_teleport();
    apply_controls(vehicle, host, dt);
}

// Turns the raw inputs into throttle, brake, clutch and steering of the vehicle. With a door open
// the inputs are cleared but the rest still runs, so that the wheel recentres and the pedals are
// released.
void vehicle_controls_t::apply_controls(vehicle_u* vehicle, vehicle_controls_host_t* host,
                                        float dt) {
    vehicle_controls_host_t no_host;
    if (!host)
        host = &no_host;
    if (host->door_state() != 0) {
        steering_input = 0.0f;
        throttle_input = 0.0f;
        brake_input = 0.0f;
    }
    if (!vehicle)
        return;
    vehicle->throttle = 0.0f;
    vehicle->brake = 0.0f;
    bool drove = false;
    float request = 0.0f;
    const bool reverse = vehicle->gear == -1;
    // In reverse the pedals swap roles: the backward pedal drives, the forward one brakes.
    if (throttle_input > 0.0f) {
        if (!reverse) {
            vehicle->throttle = throttle_input;
            drove = true;
        } else {
            request = throttle_input;
        }
    }
    if (brake_input != 0.0f) {
        if (!reverse) {
            request = brake_input;
        } else {
            vehicle->throttle = brake_input;
            drove = true;
        }
    }

    const float kmh = vehicle->speed * 3.6f;
    // A clutch of 1 is fully open. It takes 2 s to close below 10 km/h and a quarter of a second
    // above.
    if (clutch > 0.0f)
        clutch = std::max(clutch - (kmh < CLUTCH_SLOW_KMH ? 0.5f : 4.0f) * dt, 0.0f);
    // This runs after the closing step, so letting go at low speed opens the clutch by a net 4.5
    // per second.
    if (!drove && kmh < CLUTCH_SLOW_KMH)
        clutch = std::min(clutch + 5.0f * dt, 1.0f);
    vehicle->clutch = clutch;

    steering = steer_towards(steering, steering_input, dt, steering_rate);
    vehicle->set_steering(steering);

    // With a brake axis configured the request counts at once, also when it came from the key.
    if (brake_axis != -1) {
        brake_pedal = request;
    } else if (request > 0.0f) {
        // The keyboard pedal goes down fast at first and slower as it grows.
        const float rate = std::min(1.0f / ((brake_pedal + 0.1f) * 3.0f), 10.0f);
        brake_pedal = std::min(brake_pedal + rate * dt, 1.0f);
    } else {
        brake_pedal = std::max(brake_pedal - 2.0f * dt, 0.0f);
    }

    // Short hard brakings add up: the timer is not reset when the conditions stop holding.
    if (host->passenger_count() >= 1 && brake_pedal > 0.9f && kmh > 5.0f) {
        hard_brake_timer += dt;
        if (hard_brake_timer > 0.1f) {
            // Starts a pause before the next event: the timer climbs back to 0 below, and twice as
            // fast while hard braking goes on, as both additions then run.
            hard_brake_timer = -5.0f;
            host->score_event(VEHICLE_HARD_BRAKE_EVENT);
            host->play_passenger_scream();
            host->shake_camera(VEHICLE_HARD_BRAKE_SHAKE);
        }
    }
    // Stopping at 0 keeps the recovery from counting towards the next event.
    if (hard_brake_timer < 0.0f)
        hard_brake_timer = std::min(hard_brake_timer + dt, 0.0f);
    vehicle->brake = brake_pedal;
}

// Returns the next steering value on the way from current to target, without passing the target.
// Letting go recentres three times as fast as steering out: at a rate of 0.22, full lock returns
// in about 1.5 s.
float vehicle_controls_t::steer_towards(float current, float target, float dt, float rate) {
    const float g = rate * dt;
    if (target == 0.0f)
        return sign_of(current) * std::max(std::fabs(current) - 3.0f * g, 0.0f);
    const float s = sign_of(target);
    // Multiplying by the sign makes the target's side positive, so one formula serves left and
    // right. A value already beyond the target on that side drops to it at once.
    const float m = std::min(s * current + g, std::fabs(target));
    // With current -0.5, target 1 and a step of 0.022, m is -0.478, so the step below goes on to
    // -0.39.
    if (m >= 0.0f)
        return s * m;
    // Still on the other side: counter-steering moves five times as fast.
    return s * std::min(m + 4.0f * g, std::fabs(target));
}

// First handles the change between gear 1 and reverse near standstill, then the automatic shifts
// by engine speed. It tests the raw pedal inputs, so these must have been read before.
void vehicle_controls_t::update_gearbox(vehicle_u* vehicle) {
    if (!vehicle)
        return;
    const float kmh = vehicle->speed * 3.6f;
    if (kmh >= 1.0f) {
        // Braking to a stop with the pedal held does not run on into reverse: the pedal has to be
        // let go below 1 km/h and pressed again, and arming and changing take separate calls.
        reverse_armed = false;
    } else if (!reverse_armed) {
        // Armed once the pedal that would change direction has been let go.
        if ((vehicle->gear == 1 && brake_input < 0.1f) ||
            (vehicle->gear == -1 && throttle_input < 0.1f))
            reverse_armed = true;
    } else if (vehicle->gear == 1 && brake_input > 0.1f) {
        vehicle->set_gear(-1);
        reverse_armed = false;
    } else if (vehicle->gear == -1 && throttle_input > 0.1f && ratio_count(vehicle) > 1) {
        vehicle->set_gear(1);
        reverse_armed = false;
    }

    // Reverse and gear 0 are left alone by the automatic shifting.
    if (vehicle->gear < 1)
        return;
    const float r = vehicle->engine_rpm;
    // Without ratios this is -1, so the upshift loop does not run.
    const int32_t top = int32_t(ratio_count(vehicle)) - 1;
    float best = std::fabs(r - VEHICLE_SHIFT_TARGET_RPM);
    int32_t g = vehicle->gear;
    int32_t direction = 0;
    // The part of the acceleration along the direction of travel; a vehicle that is slowing down
    // gets a negative value.
    const float gaining = vec3_dot(vehicle->smoothed_acceleration, vehicle->velocity_direction);
    if (r > VEHICLE_UPSHIFT_RPM && gaining > VEHICLE_UPSHIFT_MIN_ACCELERATION) {
        // The gear whose rpm is strictly closer to the target, possibly skipping gears.
        while (g < top) {
            const float d = std::fabs(vehicle->rpm_at_gear(g + 1) - VEHICLE_SHIFT_TARGET_RPM);
            // The search ends at the first gear that is no closer to the target; the negated test
            // also ends it when the rpm is NaN.
            if (!(d < best))
                break;
            ++g;
            best = d;
        }
        direction = 1;
    } else if (r < VEHICLE_DOWNSHIFT_RPM) {
        // Stops at gear 1, so a downshift cannot reach gear 0 or reverse.
        while (g > 1) {
            const float d = std::fabs(vehicle->rpm_at_gear(g - 1) - VEHICLE_SHIFT_TARGET_RPM);
            if (!(d < best))
                break;
            --g;
            best = d;
        }
        direction = -1;
    }
    // A direction may be set although no better gear was found; then nothing is shifted and the
    // guard is not restarted.
    if (g == vehicle->gear)
        return;
    // A shift the other way waits for the guard of the last one.
    if (shift_direction == -direction && shift_timer != 0.0f)
        return;
    vehicle->set_gear(g);
    shift_direction = direction;
    // Opens the clutch for the shift; apply_controls closes it again over the following frames.
    clutch = 1.0f;
    shift_timer = VEHICLE_SHIFT_GUARD;
}

// Has to be called with the elapsed time, or the guard set by a shift would not run out and shifts
// the other way would stay blocked.
void vehicle_controls_t::advance_shift_timer(float dt) {
    if (shift_timer <= 0.0f)
        return;
    shift_timer -= dt;
    if (shift_timer <= 0.0f) {
        // Set to exactly 0, because update_gearbox compares the timer with 0 to see whether the
        // guard still holds.
        shift_timer = 0.0f;
        shift_direction = 0;
    }
}

} // namespace kelvo
