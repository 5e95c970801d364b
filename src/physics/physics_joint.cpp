/*
 * Holds the common part of joints, which is checking the arguments of a make operation and
 * recording the joint's kind, and the clean-up that unlinks joints and controllers from their
 * scene. A make operation tests first and writes last, so a refusal returns false and leaves the
 * kind as it was. No constraint is built here and the actors are not stored.
 */
#include "physics/physics.h"

#include "kernel/msg.h"

#include <initializer_list>

namespace kelvo {

// The scene clears this link when it is destroyed first, so a joint may be deleted before or after
// its scene.
physics_joint_t::~physics_joint_t() {
    if (scene)
        scene->remove_joint(this);
}

// Sets the link only; create_joint has already put the joint in the scene's list, where the
// destructor's remove_joint looks for it.
void physics_joint_t::set_scene(physics_scene_t* owner) {
    scene = owner;
}

namespace {

// The backend stops the program on a joint between an actor and itself and on axes it cannot
// normalise; anchors and axes must be finite.
bool joint_actors_allowed(physics_actor_t* a1, physics_actor_t* a2) {
    // Two null actors pass, as does one null actor: only the same real actor on both sides is
    // refused.
    if (a1 && a1 == a2) {
        msg_error("[phys] Refused joint: an actor can not be joined to itself.");
        return false;
    }
    return true;
}

bool joint_axes_allowed(std::initializer_list<vec3_t> axes) {
    // Stops at the first axis that fails, so one call reports at most one bad axis.
    for (const vec3_t& axis : axes)
        if (!physics_check_direction(axis, "joint axis"))
            return false;
    return true;
}

} // namespace

bool physics_joint_t::make_ball(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& anchor) {
    if (!joint_actors_allowed(a1, a2) || !physics_check_vector(anchor, "joint anchor"))
        return false;
    kind = PHYSICS_JOINT_BALL;
    return true;
}

bool physics_joint_t::make_hinge(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& anchor,
                                 const vec3_t& axis) {
    if (!joint_actors_allowed(a1, a2) || !physics_check_vector(anchor, "joint anchor") ||
        !joint_axes_allowed({axis}))
        return false;
    kind = PHYSICS_JOINT_HINGE;
    return true;
}

bool physics_joint_t::make_hinge2(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& anchor,
                                  const vec3_t& axis1, const vec3_t& axis2) {
    if (!joint_actors_allowed(a1, a2) || !physics_check_vector(anchor, "joint anchor") ||
        !joint_axes_allowed({axis1, axis2}))
        return false;
    kind = PHYSICS_JOINT_HINGE2;
    return true;
}

// The anchor is accepted for the sake of the signature but neither checked nor used here.
bool physics_joint_t::make_slider(physics_actor_t* a1, physics_actor_t* a2, const vec3_t&,
                                  const vec3_t& axis) {
    if (!joint_actors_allowed(a1, a2) || !joint_axes_allowed({axis}))
        return false;
    kind = PHYSICS_JOINT_SLIDER;
    return true;
}

bool physics_joint_t::make_universal(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& anchor,
                                     const vec3_t& axis1, const vec3_t& axis2) {
    if (!joint_actors_allowed(a1, a2) || !physics_check_vector(anchor, "joint anchor") ||
        !joint_axes_allowed({axis1, axis2}))
        return false;
    kind = PHYSICS_JOINT_UNIVERSAL;
    return true;
}

bool physics_joint_t::make_linear_motor(physics_actor_t* a1, physics_actor_t* a2,
                                        const vec3_t& axis1, const vec3_t& axis2,
                                        const vec3_t& axis3) {
    if (!joint_actors_allowed(a1, a2) || !joint_axes_allowed({axis1, axis2, axis3}))
        return false;
    kind = PHYSICS_JOINT_LINEAR_MOTOR;
    return true;
}

bool physics_joint_t::make_angular_motor(physics_actor_t* a1, physics_actor_t* a2,
                                         const vec3_t& axis) {
    if (!joint_actors_allowed(a1, a2) || !joint_axes_allowed({axis}))
        return false;
    kind = PHYSICS_JOINT_ANGULAR_MOTOR;
    return true;
}

// The base keeps no anchor, so it answers zero whatever was passed to the make operation.
vec3_t physics_joint_t::get_anchor() {
    return {0.0f, 0.0f, 0.0f};
}

physics_controller_t::~physics_controller_t() {
    // The scene may point to a newer controller by now, since create_controller overwrites the
    // pointer; only the current one may clear it.
    if (scene && scene->controller == this)
        scene->controller = nullptr;
}

} // namespace kelvo
