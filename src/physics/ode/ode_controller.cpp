#include "kernel/math/vector.h"
#include "physics/ode/ode_local.h"
#include "physics/physics_frames.h"

#include <cmath>

namespace kelvo {
namespace {

// Per step, horizontal and upward speeds keep this share; falling is not slowed.
constexpr float DAMPING = 0.8f;
// Seconds a ground contact is trusted after it was reported.
constexpr float GROUND_TRUST = 0.5f;
// Squared speeds (world units per second) below which the body counts as standing.
constexpr float STAND_SPEED_SQ = 0.0625f;
// Squared wished speeds below this are no wish.
constexpr float MOVE_SPEED_SQ = 0.001f;
// Ground normals at least this upright are ground to stand on.
constexpr float STAND_NORMAL_Y = 0.8f;
// A wish closer than this to the ground normal (1 - |cos|) pushes nowhere.
constexpr float ALONG_NORMAL = 0.2f;

// A quarter turn about x: the capsule's axis (local z) stands vertical.
const quat_t UPRIGHT = {std::sqrt(0.5f), std::sqrt(0.5f), 0.0f, 0.0f};

vec3_t cross(const vec3_t& a, const vec3_t& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

vec3_t normalised(const vec3_t& v) {
    const float length = std::sqrt(vec3_dot(v, v));
    return length > 0.0f ? v * (1.0f / length) : v;
}

// The actor's linear velocity in world units.
vec3_t world_velocity(physics_actor_t* actor) {
    return actor->get_linear_velocity() * actor->scene->scale;
}

void wake(physics_actor_dynamic_t* actor) {
    if (actor->is_sleeping())
        actor->set_sleeping(false);
}

} // namespace

void ode_controller_t::contact_adapter_t::on_contact(physics_shape_t*, physics_shape_t*,
                                                     const vec3_t&, const vec3_t& normal) {
    vec3_t n = normal;
    if (vec3_dot(n, n) > 0.00001f)
        n = normalised(n);
    if (n.y > owner->ground_normal.y)
        owner->ground_normal = n;
    owner->ground_timer = GROUND_TRUST;
}

ode_controller_t::~ode_controller_t() {
    delete shape;
    delete actor;
}

void ode_controller_t::set_group(int32_t group) {
    if (shape)
        shape->group = group;
    if (actor)
        actor->swept_group = group;
}

void ode_controller_t::set_position(const vec3_t& position) {
    set_position_world(actor, position);
}

const placement_t& ode_controller_t::get_pose() {
    return get_pose_world(actor);
}

void ode_controller_t::activate() {
    actor->set_sleeping(false);
    shape->enable();
    wake(actor);
    actor->set_angular_velocity({0.0f, 0.0f, 0.0f});
    set_linear_velocity_world(actor, {0.0f, 0.0f, 0.0f});
}

void ode_controller_t::deactivate() {
    wake(actor);
    actor->set_angular_velocity({0.0f, 0.0f, 0.0f});
    set_linear_velocity_world(actor, {0.0f, 0.0f, 0.0f});
    actor->set_sleeping(true);
    shape->disable();
}

bool ode_controller_t::init(float mass, float length, float radius) {
    // The shape goes first: it is attached to the actor.
    delete shape;
    shape = nullptr;
    delete actor;
    actor = scene->create_dynamic_actor();
    if (!actor)
        return false;
    const float inv = scene->inv_scale;
    actor->set_mass_capsule(mass, length * inv, radius * inv);
    actor->set_rotation(UPRIGHT);
    actor->swept = true;
    actor->set_auto_sleep(false);
    actor->set_sleeping(false);
    shape = scene->create_shape();
    if (!shape)
        return false;
    shape->make_capsule(actor, length * inv, radius * inv, nullptr);
    adapter.owner = this;
    shape->set_listener(&adapter);
    shape->set_material(0);
    return true;
}

void ode_controller_t::set_move(const vec3_t& value) {
    move = value;
    was_moving = moving;
    moving = vec3_dot(value, value) >= MOVE_SPEED_SQ;
}

void ode_controller_t::update() {
    vec3_t v = world_velocity(actor);
    const vec3_t last = ground_normal;
    ground_normal = NO_GROUND;

    set_linear_velocity_world(actor,
                              {v.x * DAMPING, v.y > 0.0f ? v.y * DAMPING : v.y, v.z * DAMPING});
    wake(actor);
    actor->set_angular_velocity({0.0f, 0.0f, 0.0f});
    actor->set_rotation(UPRIGHT);

    if (!(ground_timer > 0.0f))
        return;
    ground_timer -= scene->step_length;
    v = world_velocity(actor);

    if (!moving) {
        if (last.y < STAND_NORMAL_Y || vec3_dot(v, v) >= STAND_SPEED_SQ)
            return;
        set_linear_velocity_world(actor, {0.0f, 0.0f, 0.0f});
        if (!was_moving) {
            // Pinned against sliding: back to where the step before left it, at today's height.
            placement_t pinned = physics_pose_to_world(actor->previous_pose, scene);
            pinned.position.y = get_step_pose_world(actor).position.y;
            set_pose_world(actor, pinned);
        }
        return;
    }

    const bool no_ground = last.x == NO_GROUND.x && last.y == NO_GROUND.y && last.z == NO_GROUND.z;
    const vec3_t n = no_ground ? vec3_t{0.0f, 1.0f, 0.0f} : last;
    const vec3_t d = normalised(move);
    const float t = 1.0f - std::fabs(vec3_dot(d, n));
    if (t < ALONG_NORMAL) {
        if (ground_timer >= 0.0f && vec3_dot(v, v) < STAND_SPEED_SQ)
            set_linear_velocity_world(actor, {0.0f, 0.0f, 0.0f});
        return;
    }
    const vec3_t side = normalised(cross(d, n));
    const vec3_t g = normalised(cross(n, side));
    const vec3_t target = g * std::sqrt(vec3_dot(move, move));
    const vec3_t along = g * vec3_dot(v, g);
    set_force_world(actor, (target - along) * float(scene->step_rate) * actor->get_mass());
}

} // namespace kelvo
