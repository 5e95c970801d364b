/*
 * Computes the forces of the four tyres for one physics step, together with wheel spin, engine
 * speed, gears and steering. apply_wheel_forces gathers the shared values in a tyre_step_t, then
 * takes each wheel in turn: sideways force, lengthwise force, the common limit on both, and the
 * push on the wheel body. The lengthwise part also integrates the wheel's spin and moves
 * engine_rpm, which all driven wheels share, so the wheel order matters. init_drivetrain supplies
 * the first force limits and selects first gear. Forward is -z, and the force limits are kept in
 * kN while forces are in N.
 */
#include "vehicle/vehicle_tyres.h"

#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "physics/physics_frames.h"
#include "vehicle/vehicle.h"

#include <cmath>

namespace kelvo {
namespace {

constexpr float GRAVITY = 9.81f;
constexpr float DEGREES_PER_RADIAN = 57.29577791868205f;
// 60 / (2 pi): a shaft turning at 10 rad/s makes about 95.5 rpm.
constexpr float RPM_PER_RAD_S = 9.5493f;
// The engine's speed and torque curve.
constexpr float IDLE_RPM = 300.0f;
constexpr float PEAK_RPM = 2500.0f;
// The part of the full torque available at or below IDLE_RPM; engine_torque climbs from it to the
// full value at PEAK_RPM.
constexpr float LOW_TORQUE_SHARE = 0.33f;
// Wheel spin limits (rad/s) and the spin below which a wheel rolls freely.
constexpr float MAX_WHEEL_SPIN = 150.0f;
constexpr float FREE_ROLL_SPIN = 10.0f;
// Engine speed caps (rpm) and approach rates (rpm/s).
constexpr float REVERSE_RPM_CAP = 3000.0f;
// How far a wheel in second gear or higher may run ahead of the current engine speed.
constexpr float UPSHIFT_RPM_MARGIN = 100.0f;
// In gear the engine follows the wheels slowly, by 20 rpm in a step of 1/30 s; in neutral it
// follows the throttle ten times faster.
constexpr float GEAR_RPM_RATE = 600.0f;
constexpr float NEUTRAL_RPM_RATE = 6000.0f;
constexpr float NEUTRAL_RPM_PER_THROTTLE = 5000.0f;

float clampf(float v, float lo, float hi) {
    return std::fmin(std::fmax(v, lo), hi);
}

// v turned by degrees about the up axis (positive turns -z towards -x, to the left).
vec3_t turn_about_up(const vec3_t& v, float degrees) {
    return quat_rotate_vec3(v,
                            quat_from_axis_angle(degrees / DEGREES_PER_RADIAN, {0.0f, 1.0f, 0.0f}));
}

// What one step of the four wheels shares.
struct tyre_step_t {
    vehicle_u* v;
    const float* lateral;      // coefficients a0..a6
    const float* longitudinal; // coefficients a0..a6
    engine_data_u* engine;
    brakes_data_u* brakes;
    transmission_data_u* transmission;
    quat_t chassis_rotation;
    float dt;
    float rate; // steps per second
    float fz;   // wheel load, N
    // The same load in kN, the unit in which the tyre coefficients take it.
    float fz_kn;
    float radius;
};

// A wheel body's velocity (world units) in the chassis axes turned by -delta: the steered
// wheel's own axes.
vec3_t wheel_velocity(const tyre_step_t& t, uint32_t i, float delta) {
    physics_actor_dynamic_t* wheel = t.v->wheel_bodies[i].get();
    // The scene scale turns the physics velocity into world units, the same units as the wheel
    // radius that divides it later.
    const vec3_t world = wheel->get_linear_velocity() * t.v->scene->scale;
    return turn_about_up(quat_rotate_vec3_inverse(world, t.chassis_rotation), -delta);
}

// Three cases: almost standing, a small slip angle, and the tyre curve. Only the last one
// refreshes max_lateral_force; the other two leave the earlier limit in place.
vec3_t lateral_force(const tyre_step_t& t, uint32_t i, float delta) {
    vehicle_u* v = t.v;
    const vec3_t vel = wheel_velocity(t, i, delta);
    const float speed_sq = vec3_dot(vel, vel);
    const float quarter = v->mass * 0.25f;
    // Below one unit per second the direction of travel is too unsteady for a slip angle. The
    // force is the one that stops a quarter of the mass within one step: 3000 kg at 0.1 sideways
    // with dt 1/30 gives 9000 N.
    if (speed_sq < 1.0f)
        return turn_about_up({-quarter * vel.x / t.dt, -quarter * vel.y / t.dt, 0.0f}, delta);
    const vec3_t d = vel * (1.0f / std::sqrt(speed_sq));
    // The angle to the forward axis times the sideways part of the direction, in "degrees".
    const float alpha = std::acos(clampf(-d.z, -1.0f, 1.0f)) * d.x * DEGREES_PER_RADIAN;
    // Because alpha is an angle times its sine, it grows slowly: travel 5 degrees off the axis
    // gives about 0.44, and 0.8 is reached near 6.8 degrees. Below that, the sideways speed is
    // cancelled directly, by at most 0.5 units per second in a step before grip. An alpha of
    // exactly zero goes on to the curve, which yields no force.
    if (alpha != 0.0f && std::fabs(alpha) < 0.8f) {
        const float c = clampf(vel.x, -0.5f, 0.5f);
        return turn_about_up({-c * quarter * t.rate * v->lateral_grip, 0.0f, 0.0f}, delta);
    }
    const float c = pacejka_c(t.lateral);
    const float dd = pacejka_d(t.lateral, t.fz_kn);
    v->max_lateral_force[i] = pacejka_max_force(dd, v->mass);
    const float e = pacejka_e(t.lateral, t.fz_kn);
    const float b = pacejka_b(t.lateral, t.fz_kn, c, dd);
    // The curve value acts as a friction factor on the load, and the minus sign makes the force
    // oppose the slide.
    float f = -magic_formula(alpha, b, c, dd, e) * t.fz * v->lateral_grip;
    // Rear wheels get double the curve force; apply_wheel_forces scales their sideways force by
    // rear_lateral_grip as well.
    if (i >= 2)
        f *= 2.0f;
    return turn_about_up({f, 0.0f, 0.0f}, delta);
}

// Advances one wheel's spin by a step and returns its lengthwise force in chassis axes. The slip
// is taken twice: from the old spin for the road's torque on the wheel, and from the new spin for
// the force on the vehicle.
vec3_t longitudinal_wheel_step(const tyre_step_t& t, uint32_t i, float delta) {
    vehicle_u* v = t.v;
    float& omega = v->wheel_angular_velocity[i];
    omega = clampf(omega, -MAX_WHEEL_SPIN, MAX_WHEEL_SPIN);
    const vec3_t vel = wheel_velocity(t, i, delta);
    // The spin of a wheel that rolls without slipping: 10 units per second forward on a radius of
    // 0.5 gives 20 rad/s.
    const float omega0 = -vel.z / t.radius;
    // An undriven wheel simply takes the ground's spin. It returns before its force limit is
    // refreshed, so it keeps the one init_drivetrain set.
    if (!v->driven[i]) {
        omega = omega0;
        v->slip_ratio[i] = 0.0f;
        return {0.0f, 0.0f, 0.0f};
    }
    // The slip ratio divides by the rolling spin, so a wheel that hardly moves has to be kept out
    // of it. A spin of 22 against a rolling spin of 20 is a slip of 0.1, passed to the curve as 10
    // percent.
    const bool rolling = std::fabs(omega0) > 0.0001f;
    float s = rolling ? clampf((omega - omega0) / std::fabs(omega0), -1.0f, 1.0f) : 0.0f;
    if (std::fabs(omega) < FREE_ROLL_SPIN) {
        s = 0.0f;
        omega = omega0;
    }
    const float c = pacejka_c(t.longitudinal);
    const float dd = pacejka_d(t.longitudinal, t.fz_kn);
    v->max_longitudinal_force[i] = pacejka_max_force(dd, v->mass);
    const float e = pacejka_e(t.longitudinal, t.fz_kn);
    const float b = pacejka_b(t.longitudinal, t.fz_kn, c, dd);
    const float road_torque =
        v->wheel_touched[i] ? -magic_formula(100.0f * s, b, c, dd, e) * t.fz * t.radius : 0.0f;

    // The wheel may spin no faster than the engine's speed cap allows; a gear without a ratio
    // (neutral) has no cap.
    const float ratio = v->gear_ratio(v->gear);
    const float diff = t.transmission->differential_ratio;
    const float limit = t.transmission->rpm_limit;
    // First gear may rev up to the transmission's limit, higher gears only 100 rpm beyond the
    // engine. At 1500 rpm in a gear of ratio 4 with a differential of 5, the cap of 1600 rpm
    // allows about 8.4 rad/s at the wheel.
    float rpm_cap = v->gear >= 2   ? v->engine_rpm + UPSHIFT_RPM_MARGIN
                    : v->gear == 1 ? limit
                                   : REVERSE_RPM_CAP;
    rpm_cap = std::fmin(rpm_cap, limit);
    const bool capped = ratio * diff != 0.0f;
    const float omega_max = capped ? rpm_cap / RPM_PER_RAD_S / ratio / diff : 0.0f;
    if (capped && std::fabs(omega) > std::fabs(omega_max))
        omega = omega_max;
    // Runs once for each driven wheel, so two of them can move the engine speed by two rate steps
    // in one physics step, and the second wheel's cap already sees the first one's result.
    if (v->gear != 0)
        v->engine_rpm = approach_engine_rpm(v->engine_rpm, ratio * omega * diff * RPM_PER_RAD_S,
                                            GEAR_RPM_RATE, t.dt);

    const float torque = t.engine->torque;
    // Each driven wheel receives half of the geared torque, and a clutch of 1 cuts it off. An
    // engine torque of 1000 with ratio 4 and differential 5 gives 10000 at the wheel.
    const float drive = v->throttle > 0.0f
                            ? engine_torque(torque, v->engine_rpm, v->throttle, v->damage) *
                                  (1.0f - v->clutch) * ratio * diff * 0.5f
                            : 0.0f;
    // A vehicle damaged beyond 0.99 brakes fully, whatever its pedal says.
    const float pedal = v->damage > 0.99f ? 1.0f : v->brake;
    float brake = 0.0f;
    // A pedal of 0.1 or less does nothing. The balance is the share of the front wheels, 0 and 1;
    // the rear ones get the rest.
    if (pedal > 0.1f)
        brake = pedal * t.brakes->torque * (i <= 1 ? t.brakes->balance : 1.0f - t.brakes->balance);
    // Engine braking opposes the spin whatever the gear's direction: the ratio's size.
    if (v->throttle < 0.05f && v->gear != 0 && v->speed * 3.6f > 20.0f)
        brake +=
            0.15f * engine_torque(torque, v->engine_rpm, 1.0f, v->damage) * std::fabs(ratio) * diff;

    const float inertia = 40.0f * t.radius * t.radius;
    omega += (drive + road_torque) / inertia * t.dt;
    // The drive torque may have pushed the spin past the cap again, so it is applied a second time
    // before braking.
    if (capped && std::fabs(omega) > std::fabs(omega_max))
        omega = omega_max;
    // Braking moves the spin towards zero and stops there; without the bound, a strong brake would
    // start the wheel turning the other way.
    if (omega > 0.0f)
        omega = std::fmax(omega - brake / inertia * t.dt, 0.0f);
    else
        omega = std::fmin(omega + brake / inertia * t.dt, 0.0f);

    if (rolling)
        s = clampf((omega - omega0) / std::fabs(omega0), -1.0f, 1.0f);
    else
        s = v->throttle > 0.0f ? -1.0f : 0.0f;
    v->slip_ratio[i] = s;
    // The stored limit is in kN, the force in N.
    const float cap = 1000.0f * v->max_longitudinal_force[i];
    float f = magic_formula(100.0f * s, b, c, dd, e) * t.fz;
    f = std::fmax(std::fmin(f, cap), -cap);

    // In neutral the throttle alone sets the target: half throttle aims at 2500 rpm, and a target
    // below idle gives idle.
    if (v->gear == 0)
        v->engine_rpm = approach_engine_rpm(v->engine_rpm, NEUTRAL_RPM_PER_THROTTLE * v->throttle,
                                            NEUTRAL_RPM_RATE, t.dt);
    // A positive f pushes forward, which is -z. The turn by delta brings it back from the steered
    // wheel's axes to those of the chassis.
    return turn_about_up({0.0f, 0.0f, -f}, delta);
}

} // namespace

// The Pacejka curve: d scales the height, b the steepness near zero, c and e the shape. It is odd
// in x, so the force changes sign with the slip, and a b of 0 gives no force at all.
float magic_formula(float x, float b, float c, float d, float e) {
    const float bx = b * x;
    return d * std::sin(c * std::atan(bx - e * (bx - std::atan(bx))));
}

float pacejka_c(const float* a) {
    return a[4];
}

float pacejka_d(const float* a, float fz_kn) {
    return a[0] * fz_kn + a[1];
}

float pacejka_e(const float* a, float fz_kn) {
    return a[5] * fz_kn + a[6];
}

// The sine peaks at 1 when the load equals a[3]. A product c * d of zero, or a quotient that is
// not finite, such as with a[3] and the load both zero, gives 0 and so a tyre without force.
float pacejka_b(const float* a, float fz_kn, float c, float d) {
    const float cd = c * d;
    if (cd == 0.0f)
        return 0.0f;
    const float b = a[2] * std::sin(2.0f * std::atan(fz_kn / a[3])) / cd;
    return std::isfinite(b) ? b : 0.0f;
}

// In kN, for a quarter of the weight: a d of 1 on 12000 kg gives 29.43.
float pacejka_max_force(float d, float mass) {
    return d * mass * GRAVITY * 0.25f * 0.001f;
}

// For a full torque of 1000, the curve gives 330 up to 300 rpm, 665 at 1400 and 1000 from 2500 on,
// before throttle and damage scale it.
float engine_torque(float torque, float rpm, float throttle, float damage) {
    const float low = LOW_TORQUE_SHARE * torque;
    float t;
    if (rpm <= IDLE_RPM)
        t = low;
    else if (rpm > PEAK_RPM)
        t = torque;
    else
        t = low + (torque - low) * (1.0f - (PEAK_RPM - rpm) / (PEAK_RPM - IDLE_RPM));
    return t * throttle * (1.0f - damage);
}

// A target below idle jumps straight to idle, without the rate. Otherwise the speed moves by at
// most rate * dt and never passes the target.
float approach_engine_rpm(float rpm, float target, float rate, float dt) {
    if (target < IDLE_RPM)
        return IDLE_RPM;
    const float step = rate * dt;
    if (rpm < target)
        return std::fmin(rpm + step, target);
    return std::fmax(rpm - step, target);
}

// The limit is 70 degrees up to a speed of 3.6 and shrinks to 30 at 4.6. With a lock of 45 a
// factor of 1 steers 45 degrees when slow and 30 when faster; a factor of 1.1 reaches 33 there.
float wheel_steering_angle(float factor, float speed, float lock) {
    const float limit = 30.0f + 40.0f * (1.0f - std::fmin(std::fmax(speed - 3.6f, 0.0f), 1.0f));
    return factor * std::fmin(limit, lock);
}

// Scales both forces by the same amount, which keeps their direction, when together they exceed
// the ellipse of the two limits. Each force exactly at its limit sums to 2, so both shrink to
// about 0.71. The floor of 0.001 kN avoids dividing by a zero limit.
void friction_ellipse(float& lateral, float& longitudinal, float lateral_max_kn,
                      float longitudinal_max_kn) {
    const float u = lateral / std::fmax(lateral_max_kn, 0.001f) / 1000.0f;
    const float w = longitudinal / std::fmax(longitudinal_max_kn, 0.001f) / 1000.0f;
    const float sum = u * u + w * w;
    if (sum > 1.0f) {
        const float scale = 1.0f / std::sqrt(sum);
        lateral *= scale;
        longitudinal *= scale;
    }
}

// ratios[0] is reverse and ratios[g] is forward gear g, so neutral needs its own answer, 0.
// Numbers beyond the table give 0 as well.
float vehicle_u::gear_ratio(int32_t g) const {
    driveable_vehicle_data_u* data = driveable_data();
    auto* t = data ? vehicle_unit_as<transmission_data_u>(data->transmission_data) : nullptr;
    if (!t || g == 0 || g < -1)
        return 0.0f;
    const uint32_t index = g == -1 ? 0u : uint32_t(g);
    return index < t->ratios.count() ? t->ratios[index] : 0.0f;
}

float vehicle_u::rpm_at_gear(int32_t g) const {
    // Neutral and a gear without a ratio carry nothing over.
    const float current = gear_ratio(gear);
    if (current == 0.0f)
        return 0.0f;
    // The wheels keep their speed through a change, so the engine speed scales with the ratios:
    // 2000 rpm at ratio 4 becomes 1000 at ratio 2.
    return gear_ratio(g) * engine_rpm / current;
}

void vehicle_u::set_gear(int32_t g) {
    driveable_vehicle_data_u* data = driveable_data();
    auto* t = data ? vehicle_unit_as<transmission_data_u>(data->transmission_data) : nullptr;
    if (!t || g < -1 || g >= int32_t(t->ratios.count()))
        return;
    // Must come before gear is changed, because rpm_at_gear reads the ratio of the current gear.
    // Leaving or entering neutral sets the engine speed to 0.
    engine_rpm = rpm_at_gear(g);
    gear = g;
}

void vehicle_u::set_steering(float s) {
    steering = s;
    // One front wheel is steered 10 percent further than the other: an s of 0.5 gives 0.55 and
    // 0.5, an s of -0.5 gives -0.5 and -0.55.
    steering_factor[0] = s > 0.0f ? 1.1f * s : s;
    steering_factor[1] = s > 0.0f ? s : 1.1f * s;
}

void vehicle_u::init_drivetrain() {
    driveable_vehicle_data_u* data = driveable_data();
    auto* wheels = data ? vehicle_unit_as<wheel_data_u>(data->wheel_data) : nullptr;
    auto* lateral = wheels ? vehicle_unit_as<pacejka_data_u>(wheels->pacejka_lateral) : nullptr;
    auto* longitudinal =
        wheels ? vehicle_unit_as<pacejka_data_u>(wheels->pacejka_longitudinal) : nullptr;
    // The load at rest from the vehicle's mass alone; apply_wheel_forces adds the wheel mass to
    // its own load.
    const float static_kn = mass * GRAVITY * 0.25f * 0.001f;
    for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i) {
        if (longitudinal)
            max_longitudinal_force[i] =
                pacejka_max_force(pacejka_d(longitudinal->a.data(), static_kn), mass);
        if (lateral)
            max_lateral_force[i] = pacejka_max_force(pacejka_d(lateral->a.data(), static_kn), mass);
    }
    auto* t = data ? vehicle_unit_as<transmission_data_u>(data->transmission_data) : nullptr;
    // Index 0 is reverse, so first gear exists only with at least two ratios.
    if (t && t->ratios.count() > 1) {
        const float old = gear_ratio(gear);
        engine_rpm = old != 0.0f ? engine_rpm / old * t->ratios[1] : 0.0f;
        gear = 1;
    }
}

void vehicle_u::apply_wheel_forces() {
    driveable_vehicle_data_u* data = driveable_data();
    if (!data)
        return;
    auto* wheels = vehicle_unit_as<wheel_data_u>(data->wheel_data);
    auto* lateral = wheels ? vehicle_unit_as<pacejka_data_u>(wheels->pacejka_lateral) : nullptr;
    auto* longitudinal =
        wheels ? vehicle_unit_as<pacejka_data_u>(wheels->pacejka_longitudinal) : nullptr;
    tyre_step_t t;
    t.v = this;
    t.engine = vehicle_unit_as<engine_data_u>(data->engine_data);
    t.brakes = vehicle_unit_as<brakes_data_u>(data->brakes_data);
    t.transmission = vehicle_unit_as<transmission_data_u>(data->transmission_data);
    // All parts are needed, so one missing unit means no tyre forces in this step. The negated
    // comparison also turns away a radius that is not a number.
    if (!lateral || !longitudinal || !t.engine || !t.brakes || !t.transmission ||
        !(data->wheel_radius > 0.0f))
        return;
    // The wheels exist only with the chassis.
    for (const auto& wheel : wheel_bodies)
        if (!wheel)
            return;
    t.lateral = lateral->a.data();
    t.longitudinal = longitudinal->a.data();
    t.chassis_rotation = chassis->step_pose.orientation;
    t.dt = scene->step_length;
    t.rate = float(scene->step_rate);
    t.radius = data->wheel_radius;
    // Every wheel carries the static quarter load while a rear wheel is on the ground.
    t.fz =
        wheel_touched[2] || wheel_touched[3] ? (mass * 0.25f + data->wheel_mass) * GRAVITY : 0.0f;
    t.fz_kn = t.fz * 0.001f;

    for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i) {
        const float delta = i < 2 ? wheel_steering_angle(steering_factor[i], speed, data->steering_lock)
                                  : 0.0f;
        vec3_t lat = {0.0f, 0.0f, 0.0f};
        if (wheel_touched[i])
            lat = lateral_force(t, i, delta);
        // Called for a wheel in the air too, since it also advances the spin and the engine speed.
        vec3_t lon = longitudinal_wheel_step(t, i, delta);
        if (i >= 2)
            lat.x *= rear_lateral_grip;
        // Has to follow both force calls, which may refresh the limits used here.
        friction_ellipse(lat.x, lon.z, max_lateral_force[i], max_longitudinal_force[i]);
        add_rel_force_world(wheel_bodies[i].get(), lat + lon);
    }
}

} // namespace kelvo
