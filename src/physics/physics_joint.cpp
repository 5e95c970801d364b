#include "physics/physics.h"

namespace kelvo {

physics_joint_t::~physics_joint_t() {
    if (scene)
        scene->remove_joint(this);
}

void physics_joint_t::set_scene(physics_scene_t* owner) {
    scene = owner;
}

bool physics_joint_t::make_ball(physics_actor_t*, physics_actor_t*, const vec3_t&) {
    kind = PHYSICS_JOINT_BALL;
    return true;
}

bool physics_joint_t::make_hinge(physics_actor_t*, physics_actor_t*, const vec3_t&, const vec3_t&) {
    kind = PHYSICS_JOINT_HINGE;
    return true;
}

bool physics_joint_t::make_hinge2(physics_actor_t*, physics_actor_t*, const vec3_t&, const vec3_t&,
                                  const vec3_t&) {
    kind = PHYSICS_JOINT_HINGE2;
    return true;
}

bool physics_joint_t::make_slider(physics_actor_t*, physics_actor_t*, const vec3_t&,
                                  const vec3_t&) {
    kind = PHYSICS_JOINT_SLIDER;
    return true;
}

bool physics_joint_t::make_universal(physics_actor_t*, physics_actor_t*, const vec3_t&,
                                     const vec3_t&, const vec3_t&) {
    kind = PHYSICS_JOINT_UNIVERSAL;
    return true;
}

bool physics_joint_t::make_linear_motor(physics_actor_t*, physics_actor_t*, const vec3_t&,
                                        const vec3_t&, const vec3_t&) {
    kind = PHYSICS_JOINT_LINEAR_MOTOR;
    return true;
}

bool physics_joint_t::make_angular_motor(physics_actor_t*, physics_actor_t*, const vec3_t&) {
    kind = PHYSICS_JOINT_ANGULAR_MOTOR;
    return true;
}

vec3_t physics_joint_t::get_anchor() {
    return {0.0f, 0.0f, 0.0f};
}

physics_controller_t::~physics_controller_t() {
    if (scene && scene->controller == this)
        scene->controller = nullptr;
}

} // namespace kelvo
