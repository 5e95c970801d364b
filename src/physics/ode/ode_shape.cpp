#include "kernel/math/maths.h"
#include "kernel/msg.h"
#include "physics/ode/ode_local.h"
#include "physics/physics_draw.h"
#include "physics/physics_frames.h"

namespace kelvo {
namespace {

// A centred shape is one plain geom; an offset counts when its square reaches this fraction
// of the shape's squared size, or the shape is turned at all.
constexpr float OFFSET_SIGNIFICANT = 0.0001f;

ode_scene_t* shape_scene(physics_shape_t* shape) {
    return static_cast<ode_scene_t*>(shape->scene);
}

} // namespace

ode_shape_t::~ode_shape_t() {
    release_geoms();
}

void ode_shape_t::release_geoms() {
    if (mesh_data)
        dGeomTriMeshDataDestroy(mesh_data);
    if (geom)
        dGeomDestroy(geom);
    if (inner_geom)
        dGeomDestroy(inner_geom);
    mesh_data = nullptr;
    geom = nullptr;
    inner_geom = nullptr;
}

void ode_shape_t::enable() {
    if (geom)
        dGeomEnable(geom);
}

void ode_shape_t::disable() {
    if (geom)
        dGeomDisable(geom);
}

bool ode_shape_t::is_enabled() {
    return !geom || dGeomIsEnabled(geom);
}

// ODE planes are not placeable: moving one would stop the program inside the library.
void ode_shape_t::set_position(const vec3_t& position) {
    if (kind == PHYSICS_SHAPE_PLANE) {
        msg_error("[Ode] A plane can not be moved.");
        return;
    }
    if (!physics_check_vector(position, "shape position"))
        return;
    physics_shape_t::set_position(position);
    if (geom)
        dGeomSetPosition(geom, position.x, position.y, position.z);
}

void ode_shape_t::set_rotation(const quat_t& rotation) {
    if (kind == PHYSICS_SHAPE_PLANE) {
        msg_error("[Ode] A plane can not be moved.");
        return;
    }
    if (!physics_check_rotation(rotation, "shape rotation"))
        return;
    physics_shape_t::set_rotation(rotation);
    if (geom) {
        dQuaternion q;
        ode_from_quat(rotation, q);
        dGeomSetQuaternion(geom, q);
    }
}

void ode_shape_t::set_pose(const placement_t& new_pose) {
    if (kind == PHYSICS_SHAPE_PLANE) {
        msg_error("[Ode] A plane can not be moved.");
        return;
    }
    if (!physics_check_pose(new_pose, "shape pose"))
        return;
    world_pose = new_pose;
    set_position(physics_position_from_world(scene, new_pose.position));
    set_rotation(new_pose.orientation);
}

template <class Create>
void ode_shape_t::build(float size_sq, Create create) {
    ode_scene_t* owner_scene = shape_scene(this);
    auto* body_actor = actor && !actor->is_static() ? static_cast<ode_actor_t*>(actor) : nullptr;
    // A dynamic actor whose first shape is offset gets its centre of mass at that shape.
    const vec3_t local_position = local_pose.position;
    if (body_actor && local_given && body_actor->mass_offset.x == 0.0f &&
        body_actor->mass_offset.y == 0.0f && body_actor->mass_offset.z == 0.0f &&
        owner_scene->count_shapes_of(body_actor) < 2)
        body_actor->set_mass_offset(local_position);

    const vec3_t offset = local_position - (actor ? actor->mass_offset : vec3_t{0, 0, 0});
    const quat_t rotation = local_pose.orientation;
    dSpaceID space = actor ? owner_scene->actor_space : owner_scene->static_space;
    if (vec3_dot(offset, offset) < size_sq * OFFSET_SIGNIFICANT && rotation.w == 1.0f) {
        geom = create(space);
    } else {
        // The transform keeps its cleanup flag at 0 (ODE's default): this shape destroys the
        // inner geom itself. ODE 0.16 marks transform geoms deprecated in favour of geom
        // offsets, which cannot hold a geom without a body (fixed and static-actor shapes).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        geom = dCreateGeomTransform(space);
        inner_geom = create(nullptr);
        dGeomTransformSetGeom(geom, inner_geom);
#pragma GCC diagnostic pop
        dQuaternion q;
        ode_from_quat(rotation, q);
        dGeomSetQuaternion(inner_geom, q);
        dGeomSetPosition(inner_geom, offset.x, offset.y, offset.z);
        dGeomSetData(inner_geom, this);
    }
    dGeomSetData(geom, this);
    if (body_actor)
        dGeomSetBody(geom, body_actor->body);
    else if (actor)
        set_pose(get_step_pose_world(actor));
}

bool ode_shape_t::make_sphere(physics_actor_t* owner, float radius, const placement_t* local) {
    if (!physics_shape_t::make_sphere(owner, radius, local))
        return false;
    local_given = local != nullptr;
    build(radius * radius, [radius](dSpaceID space) { return dCreateSphere(space, radius); });
    return true;
}

bool ode_shape_t::make_box(physics_actor_t* owner, const vec3_t& sizes, const placement_t* local) {
    if (!physics_shape_t::make_box(owner, sizes, local))
        return false;
    local_given = local != nullptr;
    build(vec3_dot(sizes, sizes),
          [sizes](dSpaceID space) { return dCreateBox(space, sizes.x, sizes.y, sizes.z); });
    return true;
}

bool ode_shape_t::make_capsule(physics_actor_t* owner, float length, float radius,
                               const placement_t* local) {
    if (!physics_shape_t::make_capsule(owner, length, radius, local))
        return false;
    local_given = local != nullptr;
    build(length * length,
          [length, radius](dSpaceID space) { return dCreateCapsule(space, radius, length); });
    return true;
}

// A plane is fixed in the world: an actor is refused, and a local pose moves the equation
// itself (normal turned, distance shifted) because ODE cannot place a plane.
bool ode_shape_t::make_plane(physics_actor_t* owner, float a, float b, float c, float d,
                             const placement_t* local) {
    if (owner) {
        msg_error("[Ode] A plane can not belong to an actor.");
        return false;
    }
    vec3_t normal = {a, b, c};
    if (local) {
        if (!physics_check_pose(*local, "shape local pose"))
            return false;
        normal = quat_rotate_vec3(normal, local->orientation);
        d += vec3_dot(normal, local->position);
    }
    physics_shape_t::make_plane(nullptr, normal.x, normal.y, normal.z, d, nullptr);
    geom = dCreatePlane(shape_scene(this)->static_space, normal.x, normal.y, normal.z, d);
    dGeomSetData(geom, this);
    return true;
}

// ODE reads the arrays in place for as long as the mesh exists: they must outlive the shape
// (init_trimesh hands in the shape's own copies).
bool ode_shape_t::make_trimesh(physics_actor_t* owner, const float* vertices, uint32_t vertex_count,
                               const uint32_t* indices, uint32_t index_count, void* reserved,
                               const placement_t* local) {
    if (!physics_shape_t::make_trimesh(owner, vertices, vertex_count, indices, index_count,
                                       reserved, local))
        return false;
    local_given = local != nullptr;
    mesh_vertex_view = vertices;
    mesh_vertex_view_count = vertex_count;
    mesh_index_view = indices;
    mesh_index_view_count = index_count;
    mesh_data = dGeomTriMeshDataCreate();
    dGeomTriMeshDataBuildSingle(mesh_data, vertices, 3 * sizeof(float), int(vertex_count), indices,
                                int(index_count), 3 * sizeof(uint32_t));
    dTriMeshDataID data = mesh_data;
    build(1.0f, [data](dSpaceID space) {
        return dCreateTriMesh(space, data, nullptr, ode_trimesh_array_callback, nullptr);
    });
    return true;
}

void ode_shape_t::debug_draw_mesh() {
    const physics_draw_table_t* draw = physics_get_draw_table();
    if (draw && mesh_vertex_view)
        physics_draw_mesh(draw, mesh_vertex_view, mesh_vertex_view_count, mesh_index_view,
                          mesh_index_view_count, scene->scale);
}

} // namespace kelvo
