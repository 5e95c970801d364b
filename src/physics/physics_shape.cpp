/*
 * Holds the common part of collision shapes: the make operations check their arguments and record
 * kind, owner, sizes and local pose, and the placing functions keep a pose in world units.
 * Triangle meshes take a longer path, in which the input is checked and copied into memory the
 * shape owns before make_trimesh is called with the copies. The destructor frees those copies and
 * takes the shape off its scene's list.
 */
#include "physics/physics.h"

#include "kernel/assert.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"
#include "physics/physics_frames.h"

#include <cstring>

namespace kelvo {
physics_shape_t::~physics_shape_t() {
    // Destructors of derived classes have already run at this point, so they can still read the
    // mesh.
    mm_sys_free(mesh_vertices);
    mm_sys_free(mesh_indices);
    if (scene)
        scene->remove_shape(this);
}

void physics_shape_t::enable() {}

void physics_shape_t::disable() {}

bool physics_shape_t::is_enabled() {
    return true;
}

void* physics_shape_t::get_backend_geom() {
    return nullptr;
}

physics_actor_t* physics_shape_t::get_actor() {
    return actor;
}

void physics_shape_t::set_listener(physics_contact_listener_t* contact_listener) {
    listener = contact_listener;
}

// The index reaches the scene's material table in every contact.
void physics_shape_t::set_material(int32_t index) {
    K_ASSERT(index >= 0 && uint32_t(index) < PHYSICS_MATERIALS,
             "Bad argument: physics material index out of range.");
    material = index;
}

void physics_shape_t::set_position(const vec3_t& position) {
    // The argument is in the scene's units but world_pose holds world units, hence the conversion;
    // without a scene there is no frame and the value is kept as it is.
    world_pose.position = scene ? physics_position_to_world(scene, position) : position;
}

void physics_shape_t::set_rotation(const quat_t& rotation) {
    world_pose.orientation = rotation;
}

// Takes a pose that is already in world units, unlike set_position, and so stores it without
// conversion.
void physics_shape_t::set_pose(const placement_t& new_pose) {
    world_pose = new_pose;
}

namespace {

void shape_store(physics_shape_t* shape, int32_t kind, physics_actor_t* owner,
                 const placement_t* local, float p0, float p1, float p2, float p3) {
    shape->kind = kind;
    shape->actor = owner;
    shape->params[0] = p0;
    shape->params[1] = p1;
    shape->params[2] = p2;
    shape->params[3] = p3;
    // With a null local, local_pose keeps the value it has.
    if (local)
        shape->local_pose = *local;
}

} // namespace

// The base make operations refuse what the backend would stop the program on; a refused
// shape keeps no kind.
bool physics_shape_t::make_sphere(physics_actor_t* owner, float radius, const placement_t* local) {
    // All checks come before the store, so a refused call leaves the shape as it was.
    if (!physics_check_size(radius, "sphere radius") ||
        (local && !physics_check_pose(*local, "shape local pose")))
        return false;
    shape_store(this, PHYSICS_SHAPE_SPHERE, owner, local, radius, 0.0f, 0.0f, 0.0f);
    return true;
}

bool physics_shape_t::make_box(physics_actor_t* owner, const vec3_t& sizes,
                               const placement_t* local) {
    if (!physics_check_size(sizes.x, "box size") || !physics_check_size(sizes.y, "box size") ||
        !physics_check_size(sizes.z, "box size") ||
        (local && !physics_check_pose(*local, "shape local pose")))
        return false;
    shape_store(this, PHYSICS_SHAPE_BOX, owner, local, sizes.x, sizes.y, sizes.z, 0.0f);
    return true;
}

bool physics_shape_t::make_plane(physics_actor_t* owner, float a, float b, float c, float d,
                                 const placement_t* local) {
    if (local && !physics_check_pose(*local, "shape local pose"))
        return false;
    shape_store(this, PHYSICS_SHAPE_PLANE, owner, local, a, b, c, d);
    return true;
}

bool physics_shape_t::make_capsule(physics_actor_t* owner, float length, float radius,
                                   const placement_t* local) {
    if (!physics_check_size(length, "capsule length") ||
        !physics_check_size(radius, "capsule radius") ||
        (local && !physics_check_pose(*local, "shape local pose")))
        return false;
    // The radius goes into params[0] and the length into params[1], the reverse of the argument
    // order.
    shape_store(this, PHYSICS_SHAPE_CAPSULE, owner, local, radius, length, 0.0f, 0.0f);
    return true;
}

bool physics_shape_t::make_trimesh(physics_actor_t* owner, const float*, uint32_t, const uint32_t*,
                                   uint32_t, void*, const placement_t* local) {
    if (local && !physics_check_pose(*local, "shape local pose"))
        return false;
    // The params stay zero because a mesh has no sizes of its own; its geometry is in the arrays
    // that init_trimesh keeps.
    shape_store(this, PHYSICS_SHAPE_TRIMESH, owner, local, 0.0f, 0.0f, 0.0f, 0.0f);
    return true;
}

void physics_shape_t::debug_draw_mesh() {}

// The counts and indices come from model files: sizes that do not fit the heap's 32-bit
// request are refused instead of wrapping into a short copy, and a mesh without triangles, with
// a partial triangle or with an index past its vertices never reaches the backend.
bool physics_shape_t::init_trimesh(physics_actor_t* owner, const float* vertices,
                                   uint32_t vertex_count, const uint32_t* indices,
                                   uint32_t index_count) {
    // A vertex is three floats, 12 bytes. The product is taken in 64 bits: 357913942 vertices need
    // 4294967304 bytes, which would wrap to 8 in 32 bits.
    const uint64_t vertex_bytes = uint64_t(vertex_count) * 12;
    const uint64_t index_bytes = uint64_t(index_count) * 4;
    if (vertex_bytes > UINT32_MAX || index_bytes > UINT32_MAX) {
        msg_error("[phys] Triangle mesh too large (%u vertices, %u indices).", vertex_count,
                  index_count);
        return false;
    }
    // Three indices make a triangle, so a count of 7, for example, is refused for the one left
    // over.
    if (vertex_count == 0 || index_count == 0 || index_count % 3 != 0) {
        msg_error("[phys] Triangle mesh refused: %u vertices, %u indices.", vertex_count,
                  index_count);
        return false;
    }
    for (uint32_t i = 0; i < index_count; ++i) {
        // Valid indices run from 0 to vertex_count - 1: with 8 vertices, 7 passes and 8 is
        // refused.
        if (indices[i] >= vertex_count) {
            msg_error("[phys] Triangle mesh refused: index %u names vertex %u of %u.", i,
                      indices[i], vertex_count);
            return false;
        }
    }
    float* vertex_copy = static_cast<float*>(mm_sys_alloc(uint32_t(vertex_bytes)));
    uint32_t* index_copy = static_cast<uint32_t*>(mm_sys_alloc(uint32_t(index_bytes)));
    // One of the two requests may have succeeded, so both are given back. The shape still has its
    // earlier mesh, which has not been touched yet.
    if (!vertex_copy || !index_copy) {
        mm_sys_free(vertex_copy);
        mm_sys_free(index_copy);
        msg_error("[phys] Unable to copy triangle mesh!");
        return false;
    }
    memcpy(vertex_copy, vertices, vertex_bytes);
    memcpy(index_copy, indices, index_bytes);
    // The old arrays are freed only after the copies are filled, so the input may even be the
    // shape's own present mesh.
    mm_sys_free(mesh_vertices);
    mm_sys_free(mesh_indices);
    mesh_vertices = vertex_copy;
    mesh_vertex_count = vertex_count;
    mesh_indices = index_copy;
    mesh_index_count = index_count;
    // Passes the shape's copies, not the caller's arrays, so the caller may free its data
    // afterwards. The copies last until the next successful copy here or until the shape is
    // deleted. No local pose is given, and the answer is that of make_trimesh.
    return make_trimesh(owner, mesh_vertices, vertex_count, mesh_indices, index_count, nullptr,
                        nullptr);
}

} // namespace kelvo
