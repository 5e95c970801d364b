// The tyre model and drivetrain of a four-wheel vehicle: a simplified magic formula turns each
// wheel's side slip into a cornering force and its spin slip into a traction force; the
// longitudinal step also simulates the wheel's spin, the engine speed, the gearbox, the brakes
// and engine braking. The vehicle's step calls `vehicle_u::apply_wheel_forces` once per fixed
// physics step; `vehicle_u::init_drivetrain` runs inside its load.
//
// Units: newtons, N m, rad/s, engine speed in rpm; axes of the chassis (x sideways, y up, -z
// forward). A tyre coefficient set is a0..a6 (the definitions refuse shorter sets).
//
// Degenerate data gives neutral values, never NaN: a stiffness factor B whose divisor C x D is
// 0 or whose load term is undefined (a3 = 0 at zero load) is 0, and a gear with no ratio
// (neutral, or a gear the transmission lacks) sets no speed cap.
#pragma once

namespace kelvo {

// D sin(C atan(B x - E (B x - atan(B x)))).
float magic_formula(float x, float b, float c, float d, float e);
// The shape, peak, curvature and stiffness factors of a coefficient set a0..a6 at load fz_kn.
float pacejka_c(const float* a);
float pacejka_d(const float* a, float fz_kn);
float pacejka_e(const float* a, float fz_kn);
float pacejka_b(const float* a, float fz_kn, float c, float d);
// The maximum force (kN) a peak factor d allows a wheel of a vehicle of mass kg: the static
// quarter weight times d.
float pacejka_max_force(float d, float mass);

// The engine's torque (N m) of peak torque at rpm: a third of the peak up to 300 rpm, rising
// linearly to the peak at 2500 rpm; scaled by throttle and by 1 - damage.
float engine_torque(float torque, float rpm, float throttle, float damage);
// rpm moved towards target by rate x dt, stopping there; a target below 300 gives 300 at once.
float approach_engine_rpm(float rpm, float target, float rate, float dt);
// The steering angle (degrees) of a front wheel with steering factor at speed (m/s): the
// factor times the smaller of lock and the speed's limit, 70 degrees up to 3.6 m/s falling
// linearly to 30 degrees at 4.6 m/s.
float wheel_steering_angle(float factor, float speed, float lock);
// Scales a wheel's lateral and longitudinal force (N) back onto the ellipse of its maximum
// forces (kN; below 0.001 counts as 0.001) when their sum lies outside it.
void friction_ellipse(float& lateral, float& longitudinal, float lateral_max_kn,
                      float longitudinal_max_kn);

} // namespace kelvo
