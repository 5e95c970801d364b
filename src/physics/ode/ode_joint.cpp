/*
 * Builds ODE joints between two actors, or between an actor and the fixed world, and tunes them
 * afterwards. A make method first lets the base class accept the arguments, so that a refusal
 * creates nothing in ODE, then creates the joint and attaches the bodies, and sets anchors and
 * axes last. That order matters because ODE stores anchors and body-relative axes against the
 * attached bodies' current poses: the actors must already stand where the joint is meant to hold
 * them. The setters and get_anchor choose the ODE call by kind, which is read here and not
 * written.
 */
#include "kernel/math/maths.h"
#include "kernel/msg.h"
#include "physics/ode/ode_local.h"

namespace kelvo {
namespace {

// Just under the largest single-precision value, about 3.40e38, so it stays finite whether dReal
// is float or double.
constexpr dReal LINEAR_MOTOR_FORCE = 3.37e38;
constexpr dReal ANGULAR_MOTOR_TORQUE = 1.0;
// Hinge-2 axes closer to parallel than this (squared sine of their angle) are refused.
constexpr float HINGE2_PARALLEL_SIN_SQ = 1e-6f;

// ODE takes a null body as the fixed world, so a null actor, or one without a backend body, ties
// the other side to the world.
dBodyID actor_body(physics_actor_t* actor) {
    return actor ? static_cast<dBodyID>(actor->get_backend_body()) : nullptr;
}

dWorldID scene_world(physics_scene_t* scene) {
    return static_cast<dWorldID>(scene->get_backend_world());
}

void to_ode(const vec3_t& v, dVector3 out) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    // dVector3 holds four values, the last being padding; it is set so that no uninitialised
    // number is passed on.
    out[3] = 0;
}

} // namespace

ode_joint_t::~ode_joint_t() {
    release_joint();
}

void ode_joint_t::release_joint() {
    if (joint)
        dJointDestroy(joint);
    // Cleared so that the destructor, running after an earlier release_joint, does not destroy the
    // joint twice.
    joint = nullptr;
}

void ode_joint_t::attach_new(dJointID created, physics_actor_t* a1, physics_actor_t* a2) {
    joint = created;
    dJointAttach(joint, actor_body(a1), actor_body(a2));
}

// Suspension exists here for hinge and hinge-2 joints; for other kinds the call does nothing.
void ode_joint_t::set_suspension_erp(float value) {
    if (kind == PHYSICS_JOINT_HINGE)
        dJointSetHingeParam(joint, dParamSuspensionERP, value);
    else if (kind == PHYSICS_JOINT_HINGE2)
        dJointSetHinge2Param(joint, dParamSuspensionERP, value);
}

void ode_joint_t::set_suspension_cfm(float value) {
    if (kind == PHYSICS_JOINT_HINGE)
        dJointSetHingeParam(joint, dParamSuspensionCFM, value);
    else if (kind == PHYSICS_JOINT_HINGE2)
        dJointSetHinge2Param(joint, dParamSuspensionCFM, value);
}

// The high stop first: ODE keeps a low stop only while it is not above the high one.
void ode_joint_t::set_limits(int32_t axis, float high, float low) {
    // Axis 0 is the first axis and any other number means the second.
    const bool first = axis == 0;
    switch (kind) {
    case PHYSICS_JOINT_HINGE:
        // A hinge turns about a single axis, so limits for a second one are ignored.
        if (first) {
            dJointSetHingeParam(joint, dParamHiStop, high);
            dJointSetHingeParam(joint, dParamLoStop, low);
        }
        break;
    case PHYSICS_JOINT_HINGE2:
        // With the high stop at 1, a new range of 2 to 3 needs 3 written first; the low stop 2
        // would otherwise lie above the old high stop.
        dJointSetHinge2Param(joint, first ? dParamHiStop : dParamHiStop2, high);
        dJointSetHinge2Param(joint, first ? dParamLoStop : dParamLoStop2, low);
        break;
    case PHYSICS_JOINT_UNIVERSAL:
        dJointSetUniversalParam(joint, first ? dParamHiStop : dParamHiStop2, high);
        dJointSetUniversalParam(joint, first ? dParamLoStop : dParamLoStop2, low);
        break;
    default:
        break;
    }
}

void ode_joint_t::set_motor_velocities(const vec3_t& v) {
    if (kind != PHYSICS_JOINT_LINEAR_MOTOR)
        return;
    // The components are speeds along the motor's own three axes, not along world x, y and z: if
    // axis2 is (0, 0, 1), v.y = 3 drives along world z at 3.
    dJointSetLMotorParam(joint, dParamVel, v.x);
    dJointSetLMotorParam(joint, dParamVel2, v.y);
    dJointSetLMotorParam(joint, dParamVel3, v.z);
}

bool ode_joint_t::make_ball(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& anchor) {
    if (!physics_joint_t::make_ball(a1, a2, anchor))
        return false;
    attach_new(dJointCreateBall(scene_world(scene), nullptr), a1, a2);
    dJointSetBallAnchor(joint, anchor.x, anchor.y, anchor.z);
    return true;
}

bool ode_joint_t::make_hinge(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& anchor,
                             const vec3_t& axis) {
    if (!physics_joint_t::make_hinge(a1, a2, anchor, axis))
        return false;
    attach_new(dJointCreateHinge(scene_world(scene), nullptr), a1, a2);
    dJointSetHingeAnchor(joint, anchor.x, anchor.y, anchor.z);
    // ODE takes the bodies' pose at this moment as angle zero, and the stops given to set_limits
    // are measured from it.
    dJointSetHingeAxis(joint, axis.x, axis.y, axis.z);
    return true;
}

// ODE stops the program on parallel hinge-2 axes and on a hinge-2 with only one body (the
// other a fixed world or a static actor): such joints are refused here.
bool ode_joint_t::make_hinge2(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& anchor,
                              const vec3_t& axis1, const vec3_t& axis2) {
    // Tested before the base class is called, so a refused hinge-2 leaves the base untouched.
    if (!actor_body(a1) || !actor_body(a2)) {
        msg_error("[Ode] Hinge-2 joint refused: it needs two dynamic actors.");
        return false;
    }
    // The squared cross product equals both squared lengths times the squared sine of the angle,
    // so scaling the bound by the lengths makes the test depend on the angle alone. Axes (2, 0, 0)
    // and (0, 3, 0) give 36 against 0.000036 and pass; the bound lies at a sine of 0.001, about
    // 0.06 degrees.
    const float lengths_sq = vec3_dot(axis1, axis1) * vec3_dot(axis2, axis2);
    const vec3_t cross = vec3_cross(axis1, axis2);
    // Written as a negated greater-than so that a zero axis (0 > 0 is false) and NaN components
    // are refused too.
    if (!(vec3_dot(cross, cross) > HINGE2_PARALLEL_SIN_SQ * lengths_sq)) {
        msg_error("[Ode] Hinge-2 joint refused: its axes are parallel or zero.");
        return false;
    }
    if (!physics_joint_t::make_hinge2(a1, a2, anchor, axis1, axis2))
        return false;
    attach_new(dJointCreateHinge2(scene_world(scene), nullptr), a1, a2);
    dJointSetHinge2Anchor(joint, anchor.x, anchor.y, anchor.z);
    dVector3 first, second;
    to_ode(axis1, first);
    to_ode(axis2, second);
    // The first axis is then carried by the first body and the second by the second body, so the
    // order of the actors decides which one steers and which one spins.
    dJointSetHinge2Axes(joint, first, second);
    return true;
}

bool ode_joint_t::make_slider(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& reserved,
                              const vec3_t& axis) {
    // The reserved vector goes to the base class and no further: a slider has no anchor, and
    // get_anchor reports zeros for it.
    if (!physics_joint_t::make_slider(a1, a2, reserved, axis))
        return false;
    attach_new(dJointCreateSlider(scene_world(scene), nullptr), a1, a2);
    dJointSetSliderAxis(joint, axis.x, axis.y, axis.z);
    return true;
}

bool ode_joint_t::make_universal(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& anchor,
                                 const vec3_t& axis1, const vec3_t& axis2) {
    if (!physics_joint_t::make_universal(a1, a2, anchor, axis1, axis2))
        return false;
    attach_new(dJointCreateUniversal(scene_world(scene), nullptr), a1, a2);
    dJointSetUniversalAnchor(joint, anchor.x, anchor.y, anchor.z);
    // Axis 1 turns with the first body and axis 2 with the second; set_limits numbers them 0 and 1
    // in this order.
    dJointSetUniversalAxis1(joint, axis1.x, axis1.y, axis1.z);
    dJointSetUniversalAxis2(joint, axis2.x, axis2.y, axis2.z);
    return true;
}

// Three axes in world axes, unlimited force, standing still until set_motor_velocities.
bool ode_joint_t::make_linear_motor(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& axis1,
                                    const vec3_t& axis2, const vec3_t& axis3) {
    if (!physics_joint_t::make_linear_motor(a1, a2, axis1, axis2, axis3))
        return false;
    attach_new(dJointCreateLMotor(scene_world(scene), nullptr), a1, a2);
    dJointSetLMotorNumAxes(joint, 3);
    const vec3_t axes[3] = {axis1, axis2, axis3};
    for (int i = 0; i < 3; ++i)
        dJointSetLMotorAxis(joint, i, 0, axes[i].x, axes[i].y, axes[i].z);
    // ODE's motor force limit starts at 0, which leaves a motor without effect, so all three axes
    // need it set. Together with velocity 0 below, the new motor acts as a brake on relative
    // movement.
    for (int param : {dParamFMax, dParamFMax2, dParamFMax3})
        dJointSetLMotorParam(joint, param, LINEAR_MOTOR_FORCE);
    for (int param : {dParamVel, dParamVel2, dParamVel3})
        dJointSetLMotorParam(joint, param, 0);
    return true;
}

// One axis in the first body's axes, held at velocity 0 with at most torque 1. ODE's Euler mode
// needs a second axis on the second body and stops the program in its first step without one,
// so the single axis is a user-mode axis.
bool ode_joint_t::make_angular_motor(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& axis) {
    if (!physics_joint_t::make_angular_motor(a1, a2, axis))
        return false;
    attach_new(dJointCreateAMotor(scene_world(scene), nullptr), a1, a2);
    // The mode is set before the axis count because in Euler mode ODE fixes the count at three.
    dJointSetAMotorMode(joint, dAMotorUser);
    dJointSetAMotorNumAxes(joint, 1);
    dJointSetAMotorAxis(joint, 0, 1, axis.x, axis.y, axis.z);
    dJointSetAMotorParam(joint, dParamVel, 0);
    for (int param : {dParamFMax, dParamFMax2, dParamFMax3})
        dJointSetAMotorParam(joint, param, ANGULAR_MOTOR_TORQUE);
    return true;
}

// Read back from ODE in world coordinates, so the point follows the bodies as they move instead of
// staying at the anchor given to the make method.
vec3_t ode_joint_t::get_anchor() {
    dVector3 anchor;
    switch (kind) {
    case PHYSICS_JOINT_BALL:
        dJointGetBallAnchor(joint, anchor);
        break;
    case PHYSICS_JOINT_HINGE:
        dJointGetHingeAnchor(joint, anchor);
        break;
    case PHYSICS_JOINT_HINGE2:
        dJointGetHinge2Anchor(joint, anchor);
        break;
    case PHYSICS_JOINT_UNIVERSAL:
        dJointGetUniversalAnchor(joint, anchor);
        break;
    default:
        // Sliders and motors have no anchor; the caller cannot tell this result from an anchor at
        // the world origin.
        return {0.0f, 0.0f, 0.0f};
    }
    return ode_to_vec3(anchor);
}

} // namespace kelvo
