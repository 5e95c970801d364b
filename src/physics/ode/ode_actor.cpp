/*
 * Drives one ODE rigid body on behalf of a dynamic actor. attach creates the body in the scene's
 * world and has to run before the other operations, which hand body straight to ODE; release_body
 * ends it. ODE places a body by its centre of mass and the actor is placed by its origin, so the
 * pose setters go through place_body, which adds the rotated mass_offset. Velocities, forces and
 * torques pass a finite test first, masses and the offset pass the physics_check functions, and a
 * refused value leaves the body as it was.
 */
#include "kernel/math/maths.h"
#include "kernel/msg.h"
#include "physics/ode/ode_local.h"

#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>

namespace kelvo {
namespace {

// Shares of the velocity kept per apply_damping call, whatever the step length: after 60 calls
// about 55% of the linear speed is left (0.99^60) and about 5% of the angular speed (0.95^60).
constexpr float DAMPING_LINEAR = 0.99f;
constexpr float DAMPING_ANGULAR = 0.95f;

// Callers already named in a refusal: each is named once.
constexpr uint32_t REPORTED_MAX = 64;
const void* reported[REPORTED_MAX];
uint32_t reported_count = 0;

// True when a refusal from this address should be logged. Once all 64 entries are taken a new
// address is not stored, so it gets true on each call and its messages repeat instead of going
// silent.
bool first_report(const void* caller) {
    for (uint32_t i = 0; i < reported_count; ++i)
        if (reported[i] == caller)
            return false;
    if (reported_count < REPORTED_MAX)
        reported[reported_count++] = caller;
    return true;
}

// Nothing non-finite reaches ODE, which stops the program on it or spreads it through the
// world: the value is dropped, and the first refusal from each caller names the function that
// handed it in (the programs export their symbols for the crash log), else its address.
bool finite_for_ode(const vec3_t& v, const char* what, const void* caller) {
    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
        return true;
    // The value is refused either way; the table limits just the message. The key is a return
    // address, so two call sites inside one function count as two callers.
    if (!first_report(caller))
        return false;
    Dl_info info = {};
    char* demangled = nullptr;
    // dladdr can find the loaded object and still have no symbol for the address, hence the second
    // test on dli_sname.
    if (dladdr(caller, &info) && info.dli_sname) {
        int status = 0;
        // The result is a malloc buffer that must be freed here, or null when the name is not a
        // mangled C++ one; then the raw symbol name is printed.
        demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        msg_error("[Ode] Refused %s: not finite, from %s.", what,
                  demangled ? demangled : info.dli_sname);
    } else {
        msg_error("[Ode] Refused %s: not finite, from %p.", what, caller);
    }
    free(demangled);
    return false;
}

} // namespace

// In the operations themselves: the return address is their caller's.
#define ODE_FINITE(value, what) finite_for_ode(value, what, __builtin_return_address(0))

ode_actor_t::~ode_actor_t() {
    release_body();
}

void ode_actor_t::release_body() {
    if (body)
        dBodyDestroy(body);
    // Cleared so that a second call does nothing: the destructor still runs after an earlier
    // release_body.
    body = nullptr;
}

// A new body takes the world's sleeping defaults and starts asleep.
void ode_actor_t::attach(physics_scene_t* owner) {
    physics_actor_t::attach(owner);
    body = dBodyCreate(static_cast<dWorldID>(owner->get_backend_world()));
    dBodySetData(body, this);
    // This copies the world's auto-disable flag too, so it has to come before set_auto_sleep, or
    // it would overwrite that choice. ODE creates bodies enabled, which is why sleeping is set
    // explicitly at the end.
    dBodySetAutoDisableDefaults(body);
    set_auto_sleep(true);
    set_sleeping(true);
}

// Also true when ODE itself disabled the body after it had been idle, not just after
// set_sleeping(true).
bool ode_actor_t::is_sleeping() {
    return !dBodyIsEnabled(body);
}

bool ode_actor_t::get_gravity_mode() {
    return dBodyGetGravityMode(body) != 0;
}

float ode_actor_t::get_mass() {
    dMass mass;
    dBodyGetMass(body, &mass);
    return float(mass.mass);
}

void ode_actor_t::apply_damping() {
    set_linear_velocity(get_linear_velocity() * DAMPING_LINEAR);
    set_angular_velocity(get_angular_velocity() * DAMPING_ANGULAR);
}

// The body sits at the centre of mass: the actor origin plus the rotated mass offset.
void ode_actor_t::place_body(const vec3_t& origin, const quat_t& rotation) {
    // With origin (0, 5, 0) and offset (0, 1, 0), an unrotated body goes to (0, 6, 0); after a
    // half turn about z it goes to (0, 4, 0). The rotation itself is not written here: callers
    // that change it also set the quaternion.
    const vec3_t centre = origin + quat_rotate_vec3(mass_offset, rotation);
    dBodySetPosition(body, centre.x, centre.y, centre.z);
}

void ode_actor_t::set_position(const vec3_t& position) {
    if (!copy_position(position))
        return;
    place_body(position, step_pose.orientation);
}

// The body turns about the actor origin, not about its centre of mass.
void ode_actor_t::set_rotation(const quat_t& rotation) {
    const quat_t old_rotation = ode_to_quat(dBodyGetQuaternion(body));
    // Undoes place_body with the rotation the body still has, so it must be read before anything
    // is moved. A body at (0, 6, 0) with offset (0, 1, 0) and no rotation gives origin (0, 5, 0),
    // and the new centre is then measured from there.
    const vec3_t origin =
        ode_to_vec3(dBodyGetPosition(body)) - quat_rotate_vec3(mass_offset, old_rotation);
    if (!copy_rotation(rotation))
        return;
    place_body(origin, pose.orientation);
    dQuaternion q;
    ode_from_quat(pose.orientation, q);
    dBodySetQuaternion(body, q);
}

void ode_actor_t::set_pose(const placement_t& new_pose) {
    if (!copy_pose(new_pose))
        return;
    // Both parts are replaced, so unlike set_rotation there is no need to recover the old origin
    // from the body.
    place_body(pose.position, pose.orientation);
    dQuaternion q;
    ode_from_quat(pose.orientation, q);
    dBodySetQuaternion(body, q);
}

vec3_t ode_actor_t::get_linear_velocity() {
    return ode_to_vec3(dBodyGetLinearVel(body));
}

vec3_t ode_actor_t::get_angular_velocity() {
    return ode_to_vec3(dBodyGetAngularVel(body));
}

// Enabling also restarts ODE's idle counters, so a woken body gets a full idle period before it
// can fall asleep again.
void ode_actor_t::set_sleeping(bool sleeping) {
    if (sleeping)
        dBodyDisable(body);
    else
        dBodyEnable(body);
}

void ode_actor_t::set_gravity_mode(bool on) {
    dBodySetGravityMode(body, on);
}

// Only the total changes: the inertia keeps the distribution of the old mass.
void ode_actor_t::set_mass(float mass) {
    if (!physics_check_positive(mass, "mass"))
        return;
    dMass record;
    // The record is read back first because dBodySetMass replaces mass and inertia together. Going
    // from mass 2 to 4, a force accelerates the body half as much, while a torque turns it as
    // before.
    dBodyGetMass(body, &record);
    record.mass = mass;
    dBodySetMass(body, &record);
}

void ode_actor_t::set_mass_offset(const vec3_t& offset) {
    if (!physics_check_vector(offset, "mass offset"))
        return;
    mass_offset = offset;
    // The actor origin stays put and the body moves to the new centre of mass; without this the
    // body would keep standing at the old one.
    place_body(step_pose.position, step_pose.orientation);
}

void ode_actor_t::set_auto_sleep(bool on) {
    dBodySetAutoDisableFlag(body, on);
}

bool ode_actor_t::get_auto_sleep() {
    return dBodyGetAutoDisableFlag(body) != 0;
}

// ODE spreads the total over the solid's volume: a solid without volume has no valid mass.
void ode_actor_t::set_mass_box(float mass, const vec3_t& sizes) {
    if (!physics_check_positive(mass, "mass") ||
        !physics_check_positive(sizes.x, "mass box size") ||
        !physics_check_positive(sizes.y, "mass box size") ||
        !physics_check_positive(sizes.z, "mass box size"))
        return;
    dMass record;
    dMassSetZero(&record);
    // Sizes are full side lengths. Unlike set_mass this replaces the inertia as well: mass 12 with
    // sides 1, 2, 3 gives 12/12 * (2*2 + 3*3) = 13 about x, 10 about y and 5 about z.
    dMassSetBoxTotal(&record, mass, sizes.x, sizes.y, sizes.z);
    dBodySetMass(body, &record);
}

void ode_actor_t::set_mass_sphere(float mass, float radius) {
    if (!physics_check_positive(mass, "mass") || !physics_check_positive(radius, "mass radius"))
        return;
    dMass record;
    dMassSetZero(&record);
    // A solid sphere: mass 5 and radius 1 give an inertia of 0.4 * 5 * 1 = 2 about any axis.
    dMassSetSphereTotal(&record, mass, radius);
    dBodySetMass(body, &record);
}

void ode_actor_t::set_mass_capsule(float mass, float length, float radius) {
    if (!physics_check_positive(mass, "mass") || !physics_check_size(length, "mass length") ||
        !physics_check_positive(radius, "mass radius"))
        return;
    dMass record;
    dMassSetZero(&record);
    // Direction 3 is the body's local z axis. ODE takes the radius before the length, the reverse
    // of this method's order, and the length is that of the cylinder without its caps.
    dMassSetCapsuleTotal(&record, mass, 3, radius, length);
    dBodySetMass(body, &record);
}

void ode_actor_t::set_linear_velocity(const vec3_t& v) {
    if (!ODE_FINITE(v, "linear velocity"))
        return;
    // ODE does not wake a disabled body for a new velocity or force; call set_sleeping(false) for
    // it to take effect.
    dBodySetLinearVel(body, v.x, v.y, v.z);
}

void ode_actor_t::set_angular_velocity(const vec3_t& v) {
    if (!ODE_FINITE(v, "angular velocity"))
        return;
    dBodySetAngularVel(body, v.x, v.y, v.z);
}

void ode_actor_t::add_force(const vec3_t& f) {
    if (!ODE_FINITE(f, "force"))
        return;
    // Adds to the body's accumulator, which ODE applies in the next step and then clears, so a
    // lasting force must be added again for each step.
    dBodyAddForce(body, f.x, f.y, f.z);
}

void ode_actor_t::add_rel_force(const vec3_t& f) {
    if (!ODE_FINITE(f, "force"))
        return;
    dBodyAddRelForce(body, f.x, f.y, f.z);
}

void ode_actor_t::add_force_at_pos(const vec3_t& f, const vec3_t& p) {
    // Both vectors must pass before anything is added; when the force fails, the position is not
    // tested.
    if (!(ODE_FINITE(f, "force") && ODE_FINITE(p, "force position")))
        return;
    dBodyAddForceAtPos(body, f.x, f.y, f.z, p.x, p.y, p.z);
}

// Points in the actor's axes are taken from its origin; the body's are from the centre of mass.
void ode_actor_t::add_force_at_rel_pos(const vec3_t& f, const vec3_t& p) {
    if (!(ODE_FINITE(f, "force") && ODE_FINITE(p, "force position")))
        return;
    const vec3_t at = p + mass_offset;
    dBodyAddForceAtRelPos(body, f.x, f.y, f.z, at.x, at.y, at.z);
}

void ode_actor_t::add_rel_force_at_pos(const vec3_t& f, const vec3_t& p) {
    if (!(ODE_FINITE(f, "force") && ODE_FINITE(p, "force position")))
        return;
    // The two arguments use different frames: the force is in the body's axes, the point in world
    // coordinates.
    dBodyAddRelForceAtPos(body, f.x, f.y, f.z, p.x, p.y, p.z);
}

void ode_actor_t::add_rel_force_at_rel_pos(const vec3_t& f, const vec3_t& p) {
    if (!(ODE_FINITE(f, "force") && ODE_FINITE(p, "force position")))
        return;
    const vec3_t at = p + mass_offset;
    dBodyAddRelForceAtRelPos(body, f.x, f.y, f.z, at.x, at.y, at.z);
}

void ode_actor_t::set_force(const vec3_t& f) {
    if (!ODE_FINITE(f, "force"))
        return;
    // Replaces what was accumulated so far: after adding (1, 0, 0) twice, setting (0, 3, 0) leaves
    // just (0, 3, 0).
    dBodySetForce(body, f.x, f.y, f.z);
}

vec3_t ode_actor_t::get_force() {
    return ode_to_vec3(dBodyGetForce(body));
}

void ode_actor_t::add_torque(const vec3_t& t) {
    if (!ODE_FINITE(t, "torque"))
        return;
    dBodyAddTorque(body, t.x, t.y, t.z);
}

void ode_actor_t::add_rel_torque(const vec3_t& t) {
    if (!ODE_FINITE(t, "torque"))
        return;
    dBodyAddRelTorque(body, t.x, t.y, t.z);
}

void ode_actor_t::set_torque(const vec3_t& t) {
    if (!ODE_FINITE(t, "torque"))
        return;
    dBodySetTorque(body, t.x, t.y, t.z);
}

vec3_t ode_actor_t::get_torque() {
    return ode_to_vec3(dBodyGetTorque(body));
}

// The position is the body's own, the centre of mass and not the actor origin; put_body_position
// takes the same kind of point and adds no offset.
void ode_actor_t::get_body_pose(vec3_t& position, quat_t& rotation) {
    position = ode_to_vec3(dBodyGetPosition(body));
    rotation = ode_to_quat(dBodyGetQuaternion(body));
}

void ode_actor_t::put_body_position(const vec3_t& position) {
    dBodySetPosition(body, position.x, position.y, position.z);
}

} // namespace kelvo
