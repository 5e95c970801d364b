// Crashed cars: a contact turns a driving car into a free body that rolls on four wheel bodies,
// scores a crash with the player's bus, and later tries to drive back into its lane.
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "physics/physics_frames.h"
#include "traffic/traffic.h"
#include "world/base_ctrl.h"

#include <cmath>

namespace kelvo {
namespace {

constexpr float CRASH_PUSH_MAX = 10.0f;
constexpr float CRASH_TIME = 3.0f;
// A crashed car that has not driven back into its lane this long after its crash is removed:
// crashed cars that touch each other or the bus restart each other's timer at every contact.
constexpr float CRASH_CLEAR_TIME = 30.0f;
constexpr float CRASH_DAMPING = 0.99f;
constexpr float WHEEL_MASS = 10.0f;
constexpr float WHEEL_DROP = 0.1f;
constexpr float WHEEL_ERP = 0.9f;
constexpr float WHEEL_CFM = 0.002f;
// Sideways and rolling drag of a crashed car's wheel: 400 x 0.15 per unit of local speed.
constexpr float WHEEL_DRAG = 60.0f;
constexpr float WHEEL_DRAG_SIDE_MAX = 0.5f;
constexpr float WHEEL_DRAG_ROLL_MAX = 0.25f;
// Recovery: within 8 m of the lane point, not within 8 m of the curve's end, heading within 40
// degrees of the lane's.
constexpr float RECOVER_DIST_SQ = 64.0f;
constexpr float RECOVER_COS = 0.7660444f;
constexpr float RECOVER_TARGET_SPEED = 10.0f;
// Relative speeds of a crash with the bus (m/s): below low is low, above high is high.
constexpr float CRASH_LOW = 8.9408f;
constexpr float CRASH_HIGH = 26.8224f;

float clampf(float v, float low, float high) {
    return v < low ? low : v > high ? high : v;
}

vec3_t body_velocity(physics_actor_t* actor) {
    return actor->get_linear_velocity() * actor->scene->scale;
}

} // namespace

void traffic_contact_listener_t::on_contact(physics_shape_t* shape, physics_shape_t* other,
                                            const vec3_t&, const vec3_t&) {
    traffic->on_contact(shape, other);
}

void traffic_wheel_listener_t::on_step(physics_actor_t* actor) {
    traffic->on_wheel_step(actor);
}

traffic_car_t* traffic_u::car_of_shape(const physics_shape_t* shape) {
    if (!shape || !shape->user)
        return nullptr;
    for (traffic_car_t& c : vehicles)
        if (&c == shape->user)
            return &c;
    return nullptr;
}

void traffic_u::bind_body_shapes(traffic_car_t* c, int32_t group) {
    for (physics_shape_t* shape : c->shapes) {
        shape->group = group;
        shape->user = c;
        shape->set_listener(&contact_callback);
    }
}

void traffic_u::on_contact(physics_shape_t* a, physics_shape_t* b) {
    traffic_car_t* c = nullptr;
    if (b->group == TRAFFIC_GROUP_CAR)
        c = car_of_shape(b);
    if (!c && a->group == TRAFFIC_GROUP_CAR)
        c = car_of_shape(a);
    physics_shape_t* bus_shape = a->group == TRAFFIC_GROUP_BUS   ? a
                                 : b->group == TRAFFIC_GROUP_BUS ? b
                                                                 : nullptr;
    if (bus_shape && c && c->state == 0 && host && host->mission_running()) {
        physics_actor_t* bus_body = bus_shape->actor;
        const vec3_t bus_velocity =
            bus_body && bus_body->scene ? body_velocity(bus_body) : vec3_t{0.0f, 0.0f, 0.0f};
        const float v = vec3_length(c->tangent * c->speed - bus_velocity);
        if (v < CRASH_LOW)
            host->score_event(TRAFFIC_SCORE_VEHICLE_CRASH, "@@ui_vehicle_crash_low@@", -50);
        else if (v > CRASH_HIGH)
            host->score_event(TRAFFIC_SCORE_VEHICLE_CRASH, "@@ui_vehicle_crash_high@@", -200);
        else
            host->score_event(TRAFFIC_SCORE_VEHICLE_CRASH, "@@ui_vehicle_crash_medium@@", -100);
    }
    for (physics_shape_t* shape : {a, b})
        if (shape->group == TRAFFIC_GROUP_CRASHED)
            if (traffic_car_t* crashed = car_of_shape(shape))
                crashed->crash_timer = CRASH_TIME;
    if (c)
        crash_vehicle(c);
}

void traffic_u::crash_vehicle(traffic_car_t* c) {
    c->state = 1;
    c->crash_age = 0.0f;
    for (physics_shape_t* shape : c->shapes)
        shape->group = TRAFFIC_GROUP_CRASHED;
    c->build_wheels = 1;
    if (physics_actor_dynamic_t* body = c->body.get(); body && body->scene)
        set_linear_velocity_world(body, c->tangent * std::fmin(c->speed, CRASH_PUSH_MAX));
    add_special_motion(c->index);
    c->blinker_left = 1;
    c->blinker_right = 1;
    c->speed = 0.0f;
}

namespace {

// Four wheel bodies on hinge-2 joints under the body. The joint's second axis is the body's
// side axis: hinge-2 axes must not be parallel, and the wheels' spin is free either way.
void build_crash_wheels(traffic_car_t* c, physics_actor_listener_t* listener) {
    physics_actor_dynamic_t* body = c->body.get();
    physics_scene_t* scene = body->scene;
    const placement_t pose = get_step_pose_world(body);
    const vec3_t velocity = body_velocity(body);
    const vec3_t up = {0.0f, 1.0f, 0.0f};
    const vec3_t side = quat_rotate_vec3({1.0f, 0.0f, 0.0f}, pose.orientation);
    for (uint32_t i = 0; i < TRAFFIC_CRASH_WHEELS; ++i) {
        c->wheel_bodies[i].reset(scene->create_dynamic_actor());
        physics_actor_dynamic_t* wheel = c->wheel_bodies[i].get();
        if (!wheel)
            continue;
        wheel->set_mass_sphere(WHEEL_MASS, c->wheel_radius * scene->inv_scale);
        wheel->set_listener(listener);
        c->wheel_shapes[i].reset(scene->create_shape());
        if (physics_shape_t* shape = c->wheel_shapes[i].get()) {
            shape->group = TRAFFIC_GROUP_WHEEL;
            make_sphere_world(nullptr, shape, wheel, c->wheel_radius);
        }
        const vec3_t local = c->wheel_locators[i] - vec3_t{0.0f, WHEEL_DROP, 0.0f};
        const vec3_t at = pose.position + quat_rotate_vec3(local, pose.orientation);
        set_pose_world(wheel, {at, pose.orientation});
        wheel->set_sleeping(false);
        set_linear_velocity_world(wheel, velocity);
        c->wheel_joints[i].reset(scene->create_joint());
        if (physics_joint_t* joint = c->wheel_joints[i].get()) {
            init_hinge2_world(joint, body, wheel, at, up, side);
            joint->set_suspension_cfm(WHEEL_CFM);
            joint->set_suspension_erp(WHEEL_ERP);
        }
    }
}

void drop_crash_wheels(traffic_car_t* c) {
    for (auto_ptr_t<physics_joint_t>& joint : c->wheel_joints)
        joint.reset();
    for (auto_ptr_t<physics_shape_t>& shape : c->wheel_shapes)
        shape.reset();
    for (auto_ptr_t<physics_actor_dynamic_t>& wheel : c->wheel_bodies)
        wheel.reset();
}

} // namespace

void traffic_u::update_crashed(traffic_car_t* c) {
    physics_actor_dynamic_t* body = c->body.get();
    if (body && body->scene) {
        if (c->build_wheels) {
            c->build_wheels = 0;
            build_crash_wheels(c, &wheel_callback);
        }
        const vec3_t velocity = body_velocity(body) * CRASH_DAMPING;
        set_linear_velocity_world(body, velocity);
        const quat_t rotation = body->step_pose.orientation;
        for (auto_ptr_t<physics_actor_dynamic_t>& held : c->wheel_bodies) {
            if (physics_actor_dynamic_t* wheel = held.get()) {
                set_linear_velocity_world(wheel, velocity);
                wheel->set_rotation(rotation);
            }
        }
        if (base_ctrl_u* world = base_ctrl_current())
            world->activate_items_near(body_position(c), -c->box_size, c->box_size);
    }
    c->crash_timer -= step_length;
    c->crash_age += step_length;
    if (c->crash_timer < 0.0f)
        recover_vehicle(c);
    if (c->state == 1 && c->crash_age > CRASH_CLEAR_TIME)
        c->stopped = 1;
}

void traffic_u::on_wheel_step(physics_actor_t* actor) {
    if (!actor || actor->is_static() || !actor->scene)
        return;
    const vec3_t v = get_local_linear_velocity(actor);
    const float rate = float(actor->scene->step_rate);
    const vec3_t force = {-clampf(v.x, -WHEEL_DRAG_SIDE_MAX, WHEEL_DRAG_SIDE_MAX) * WHEEL_DRAG, 0.0f,
                          -clampf(v.z, -WHEEL_DRAG_ROLL_MAX, WHEEL_DRAG_ROLL_MAX) * WHEEL_DRAG};
    static_cast<physics_actor_dynamic_t*>(actor)->add_rel_force(force * rate);
}

void traffic_u::recover_vehicle(traffic_car_t* c) {
    physics_actor_dynamic_t* body = c->body.get();
    kdop_item_u* item = c->item.get();
    // Without a body or an item there is no lane to return to: the car stays crashed.
    if (!body || !body->scene || !item)
        return;
    const placement_t pose = get_step_pose_world(body);
    const vec3_t forward = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, pose.orientation);
    if (vec3_distance_sq(pose.position, c->curve_end) < RECOVER_DIST_SQ ||
        !(vec3_dot(forward, c->tangent) >= RECOVER_COS) ||
        !(vec3_distance_sq(pose.position, c->position) <= RECOVER_DIST_SQ))
        return;

    remove_special_motion(c->index);
    // The end point of the lane curve, then a joining curve from the body to it.
    c->t = 1.0f;
    c->distance = c->length;
    item->ai_advance_vehicle(c, 0.0f);
    c->t = 0.0f;
    c->distance = 0.0f;
    c->offset_base = c->offset_delta = c->height_base = c->height_delta = 0.0f;
    c->curve_start = pose.position;
    c->curve_end = c->position;
    const float length = vec3_length(c->curve_end - c->curve_start);
    c->start_tangent = forward * (length / 3.0f);
    c->end_tangent = c->tangent * (length / 3.0f);
    c->length = length;
    c->state = 0;
    c->speed = 0.0f;
    c->blinker_left = 0;
    c->blinker_right = 0;
    c->target_speed = RECOVER_TARGET_SPEED;
    item->ai_advance_vehicle(c, 0.0f);
    drop_crash_wheels(c);
    bind_body_shapes(c, TRAFFIC_GROUP_CAR);
}

} // namespace kelvo
