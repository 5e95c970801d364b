/*
 * Builds a four-wheeled vehicle in the physics scene: a chassis actor with collision shapes, and
 * sphere-shaped wheel actors tied to it by two-axis hinge joints. Loading runs the base class
 * first, then makes the chassis, the wheels and the joints in that order, because each step reads
 * poses set by the one before. During contacts two listeners write back through an owner pointer:
 * one marks which wheels touch, the other passes on how hard the chassis was hit. The box helpers
 * measure shapes in physics units, and loading scales the result.
 */
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "models/model_coll_shapes.h"
#include "physics/physics_frames.h"
#include "vehicle/vehicle.h"
#include "world/base_ctrl.h"

#include <cmath>

namespace kelvo {
namespace {

constexpr float BOX_EMPTY = 3.4028235e38f;
// Inverted on purpose, so that the first point added replaces both bounds on each axis.
constexpr aabox_t EMPTY_BOX = {{BOX_EMPTY, BOX_EMPTY, BOX_EMPTY},
                               {-BOX_EMPTY, -BOX_EMPTY, -BOX_EMPTY}};

// One inverted axis makes the whole box empty; a flat box with min equal to max, such as a single
// point, does not count as empty.
bool box_is_empty(const aabox_t& box) {
    return box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z;
}

void box_add_point(aabox_t& box, const vec3_t& p) {
    box.min = {std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z)};
    box.max = {std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z)};
}

} // namespace

// The box is in the shape's own frame: local_pose is ignored here and applied by
// compute_shapes_box. Kinds without a usable extent give EMPTY_BOX, so callers test box_is_empty
// before they use the bounds.
aabox_t compute_shape_box_origin(const physics_shape_t* shape) {
    const float* p = shape->params;
    switch (shape->kind) {
    case PHYSICS_SHAPE_SPHERE:
        return {{-p[0], -p[0], -p[0]}, {p[0], p[0], p[0]}};
    case PHYSICS_SHAPE_BOX:
        // The parameters are full edge lengths, hence the halves: 2, 1, 4 gives x from -1 to 1, y
        // from -0.5 to 0.5 and z from -2 to 2.
        return {{-p[0] * 0.5f, -p[1] * 0.5f, -p[2] * 0.5f},
                {p[0] * 0.5f, p[1] * 0.5f, p[2] * 0.5f}};
    case PHYSICS_SHAPE_CAPSULE:
        // The caps are left out: half the length along z.
        return {{-p[0], -p[0], -p[1] * 0.5f}, {p[0], p[0], p[1] * 0.5f}};
    case PHYSICS_SHAPE_NONE:
        msg_error("compute_shapes_box(): Uninitialized physics shape found.");
        return EMPTY_BOX;
    case PHYSICS_SHAPE_PLANE:
        msg_error("compute_shapes_box(): Unsupported physics shape type (plane).");
        return EMPTY_BOX;
    case PHYSICS_SHAPE_TRIMESH:
        msg_error("compute_shapes_box(): Unsupported physics shape type (trimesh).");
        return EMPTY_BOX;
    default:
        return EMPTY_BOX;
    }
}

aabox_t compute_shapes_box(const array_t<physics_shape_t*>& shapes) {
    aabox_t out = EMPTY_BOX;
    for (const physics_shape_t* shape : shapes) {
        const aabox_t own = compute_shape_box_origin(shape);
        // Without this skip, corners at about 3.4e38 would stretch the union over the whole float
        // range.
        if (box_is_empty(own))
            continue;
        // The eight corners turned by the local rotation, boxed again and moved.
        for (uint32_t c = 0; c < 8; ++c) {
            // Bits 0, 1 and 2 of c choose max or min on x, y and z: c = 5 takes max x, min y, max
            // z.
            const vec3_t corner = {(c & 1) ? own.max.x : own.min.x, (c & 2) ? own.max.y : own.min.y,
                                   (c & 4) ? own.max.z : own.min.z};
            box_add_point(out, quat_rotate_vec3(corner, shape->local_pose.orientation) +
                                   shape->local_pose.position);
        }
    }
    return out;
}

float compute_shape_volume(const physics_shape_t* shape) {
    const aabox_t box = compute_shape_box_origin(shape);
    // An empty box has negative extents that overflow, and their product would be minus infinity.
    if (box_is_empty(box))
        return 0.0f;
    return (box.max.x - box.min.x) * (box.max.y - box.min.y) * (box.max.z - box.min.z);
}

const unit_attribute_t vehicle_4wheel_u::attributes[] = {
    {&vehicle_4wheel_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t vehicle_4wheel_u::descriptor =
    unit_describe("vehicle_4wheel", "vehicle_4wheel_u", &unit_create<vehicle_4wheel_u>,
                  &vehicle_u::descriptor, vehicle_4wheel_u::attributes);

// The listeners are handed shapes, not the vehicle, so they need the owner to reach its state; it
// is set before load can register them.
vehicle_4wheel_u::vehicle_4wheel_u(unit_system_t* system) : vehicle_u(system) {
    wheel_contact.owner = this;
    chassis_contact.owner = this;
}

// The copy gets bodies of its own by loading the same definition into the same scene. Without a
// chassis here, load is not run for the copy.
unit_base_t* vehicle_4wheel_u::clone() const {
    auto* copy = static_cast<vehicle_4wheel_u*>(vehicle_u::clone());
    if (!copy)
        return nullptr;
    auto* definition = vehicle_unit_as<base_vehicle_data_u>(vehicle_data);
    if (chassis && definition)
        copy->load(chassis->scene, definition);
    return copy;
}

bool vehicle_4wheel_u::load(physics_scene_t* physics_scene, base_vehicle_data_u* definition) {
    if (!vehicle_u::load(physics_scene, definition))
        return false;
    if (!scene)
        return true;
    auto* data = vehicle_unit_as<base_vehicle_data_u>(vehicle_data);
    driveable_vehicle_data_u* driveable = driveable_data();

    torque_share = 0.5f;
    engine_data_u* engine =
        driveable ? vehicle_unit_as<engine_data_u>(driveable->engine_data) : nullptr;
    // Missing engine data leaves this false, so wheels 2 and 3 are driven; a front engine drives 0
    // and 1 instead.
    const bool front = engine && engine->front_wheel_engine;
    for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i)
        driven[i] = front ? i < 2 : i >= 2;

    release_physics();
    chassis.reset(scene->create_dynamic_actor());
    if (!chassis)
        return false;
    physics_actor_dynamic_t* body = chassis.get();
    set_position_world(body, {0.0f, 0.0f, 0.0f});
    body->set_mass_offset(VEHICLE_CENTRE_OF_MASS);
    body->set_auto_sleep(false);
    body->set_sleeping(false);
    if (model_coll_u* collision = data->collision.get())
        physics_shapes_from_collision(scene, body, chassis_shapes, collision);
    for (physics_shape_t* shape : chassis_shapes) {
        shape->group = VEHICLE_CHASSIS_GROUP;
        shape->set_material(VEHICLE_CHASSIS_MATERIAL);
        shape->set_listener(&chassis_contact);
    }
    body->set_mass_box(VEHICLE_CHASSIS_MASS, VEHICLE_CHASSIS_INERTIA_BOX * scene->inv_scale);
    body->set_listener(&step_listener);

    chasis_data_u* chassis_data = chasis();
    const float uplift = chassis_data ? chassis_data->uplift : 0.0f;
    const float radius = data->wheel_radius * scene->inv_scale;
    const vec3_t origin = get_step_pose_world(body).position;
    for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i) {
        wheel_bodies[i].reset(scene->create_dynamic_actor());
        physics_actor_dynamic_t* wheel = wheel_bodies[i].get();
        if (!wheel)
            continue;
        wheel->set_mass_sphere(data->wheel_mass, radius);
        wheel->set_auto_sleep(false);
        wheel->set_sleeping(false);
        wheel_shapes[i].reset(scene->create_shape());
        if (physics_shape_t* shape = wheel_shapes[i].get()) {
            // The group is how the wheel listener tells the wheel from what it touches.
            shape->group = VEHICLE_WHEEL_GROUP;
            shape->make_sphere(wheel, radius, nullptr);
            shape->set_listener(&wheel_contact);
            shape->set_material(VEHICLE_WHEEL_MATERIAL);
        }
        // The wheels must stand in place before the joints are made, since each joint is anchored
        // at its wheel's current position.
        set_position_world(wheel, origin + wheel_offset(i) + vec3_t{0.0f, uplift, 0.0f});
    }

    // The second axis is the chassis's x axis: two parallel axes make no hinge. The wheels
    // never turn about it (their spin is simulated), so only the joint's validity depends on
    // it.
    const quat_t turn = get_step_pose_world(body).orientation;
    const vec3_t up = {0.0f, 1.0f, 0.0f};
    const vec3_t side = quat_rotate_vec3({1.0f, 0.0f, 0.0f}, turn);
    for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i) {
        physics_actor_dynamic_t* wheel = wheel_bodies[i].get();
        if (!wheel)
            continue;
        wheel_joints[i].reset(scene->create_joint());
        physics_joint_t* joint = wheel_joints[i].get();
        if (!joint)
            continue;
        init_hinge2_world(joint, body, wheel, get_step_pose_world(wheel).position, up, side);
        joint->set_suspension_cfm(chassis_data ? chassis_data->cfm : 0.0f);
        joint->set_suspension_erp(chassis_data ? chassis_data->erp : 0.0f);
    }

    chassis_box = compute_shapes_box(chassis_shapes);
    // An empty box holds markers, not lengths, and a scale above 1 would push them to infinity.
    if (!box_is_empty(chassis_box))
        chassis_box = {chassis_box.min * scene->scale, chassis_box.max * scene->scale};
    rear_point_offset = {0.0f, 0.0f, chassis_box.max.z};
    create_projectors();
    apply_beam_light();
    return true;
}

// Chassis and wheels are separate bodies, so they are moved together; moving the chassis alone
// would pull the joints apart. The wheel offsets turn with the vehicle.
void vehicle_4wheel_u::set_pose(const placement_t& placement) {
    if (!chassis)
        return;
    set_pose_world(chassis.get(), placement);
    for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i)
        if (physics_actor_dynamic_t* wheel = wheel_bodies[i].get())
            set_pose_world(wheel, {placement.position +
                                       quat_rotate_vec3(wheel_offset(i), placement.orientation),
                                   placement.orientation});
}

void vehicle_4wheel_u::set_position(const vec3_t& position) {
    if (!chassis)
        return;
    const quat_t turn = chassis->step_pose.orientation;
    set_position_world(chassis.get(), position);
    for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i)
        if (physics_actor_dynamic_t* wheel = wheel_bodies[i].get())
            set_position_world(wheel, position + quat_rotate_vec3(wheel_offset(i), turn));
}

void vehicle_4wheel_u::wheel_contact_t::on_contact(physics_shape_t* shape, physics_shape_t* other,
                                                   const vec3_t& position, const vec3_t& normal) {
    // The wheel may be either shape of the pair.
    physics_shape_t* wheel = shape->group == VEHICLE_WHEEL_GROUP ? shape : other;
    // With several contacts the last one reported decides the ground group.
    owner->ground_group = (wheel == shape ? other : shape)->group;
    for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i) {
        if (owner->wheel_shapes[i].get() == wheel) {
            owner->wheel_touched[i] = true;
            // Counts reports, not wheels: two contacts on one wheel add 2, while its flag is
            // simply true.
            ++owner->contact_count;
        }
    }
}

void vehicle_4wheel_u::chassis_contact_t::on_contact(physics_shape_t* shape, physics_shape_t* other,
                                                     const vec3_t& position, const vec3_t& normal) {
    base_ctrl_u* world = base_ctrl_current();
    unit_base_t* actor = world ? world->get_actor() : nullptr;
    if (!actor || !actor->is_alive())
        return;
    // A shape without an actor counts as standing still.
    const vec3_t zero = {0.0f, 0.0f, 0.0f};
    physics_actor_t* a = shape->get_actor();
    physics_actor_t* b = other->get_actor();
    const vec3_t va = a ? a->get_linear_velocity() : zero;
    const vec3_t vb = b ? b->get_linear_velocity() : zero;
    // The full relative speed counts, sliding included, not just the part along the normal: 10
    // against -5 on one axis is 15, times the scene scale.
    const float impact = vec3_length(vb - va) * shape->scene->scale;
    vehicle_get_parts()->report_collision(actor, owner, other, position, normal, impact);
}

} // namespace kelvo
