// The ODE classes behind the physics interface; only src/physics/ode includes this.
#pragma once

#include "kernel/assert.h"
#include "physics/physics.h"

#include <ode/ode.h>

namespace kelvo {

static_assert(sizeof(dTriIndex) == sizeof(uint32_t), "Triangle meshes hand ODE 32-bit indices.");

// Up to this many contacts per geom pair.
inline constexpr int ODE_MAX_CONTACTS = 10;

inline vec3_t ode_to_vec3(const dReal* v) {
    return {float(v[0]), float(v[1]), float(v[2])};
}
inline quat_t ode_to_quat(const dReal* q) {
    return {float(q[0]), float(q[1]), float(q[2]), float(q[3])};
}
inline void ode_from_quat(const quat_t& q, dQuaternion out) {
    out[0] = q.w;
    out[1] = q.x;
    out[2] = q.y;
    out[3] = q.z;
}

class ode_server_t : public physics_server_t {
  public:
    ~ode_server_t() override;
    physics_scene_t* new_scene() override;
};

class ode_scene_t : public physics_scene_t {
  public:
    ode_scene_t();
    ~ode_scene_t() override;
    void* get_backend_world() override { return world; }
    void* get_static_space() override { return static_space; }
    void* get_actor_space() override { return actor_space; }
    uint32_t collect_triangles(physics_shape_t* shape, array_t<physics_triangle_t>& out) override;
    bool ray_closest(int32_t group, const vec3_t& origin, const vec3_t& direction, float length,
                     physics_ray_collision_t& out) override;
    void ray_all(int32_t group, const vec3_t& origin, const vec3_t& direction, float length,
                 array_t<physics_ray_collision_t>& out) override;
    void set_gravity(const vec3_t& gravity) override;
    vec3_t get_gravity() override;
    physics_actor_dynamic_t* new_dynamic_actor() override;
    physics_shape_t* new_shape() override;
    physics_joint_t* new_joint() override;
    physics_controller_t* new_controller() override;
    void step(float dt) override;

    dWorldID world = nullptr;
    dSpaceID actor_space = nullptr;
    dSpaceID static_space = nullptr;
    dJointGroupID contact_group = nullptr;
    dGeomID ray = nullptr;
    physics_ray_collision_t* ray_closest_out = nullptr;
    array_t<physics_ray_collision_t>* ray_all_out = nullptr;
    array_t<physics_triangle_t>* triangles_out = nullptr;

  private:
    void release_leftovers();
    // Takes out of the collisions every shape the simulation carried out of the hash space's
    // reach.
    void leave_out_runaways();
};

class ode_actor_t : public physics_actor_dynamic_t {
  public:
    ~ode_actor_t() override;
    void* get_backend_body() override { return body; }
    bool is_sleeping() override;
    bool get_gravity_mode() override;
    float get_mass() override;
    void attach(physics_scene_t* owner) override;
    void apply_damping() override;
    void set_position(const vec3_t& position) override;
    void set_rotation(const quat_t& rotation) override;
    void set_pose(const placement_t& new_pose) override;
    vec3_t get_linear_velocity() override;
    vec3_t get_angular_velocity() override;

    void set_sleeping(bool sleeping) override;
    void set_gravity_mode(bool on) override;
    void set_mass(float mass) override;
    void set_mass_offset(const vec3_t& offset) override;
    void set_auto_sleep(bool on) override;
    bool get_auto_sleep() override;
    void set_mass_box(float mass, const vec3_t& sizes) override;
    void set_mass_sphere(float mass, float radius) override;
    void set_mass_capsule(float mass, float length, float radius) override;
    void set_linear_velocity(const vec3_t& velocity) override;
    void set_angular_velocity(const vec3_t& velocity) override;
    void add_force(const vec3_t& force) override;
    void add_rel_force(const vec3_t& force) override;
    void add_force_at_pos(const vec3_t& force, const vec3_t& position) override;
    void add_force_at_rel_pos(const vec3_t& force, const vec3_t& position) override;
    void add_rel_force_at_pos(const vec3_t& force, const vec3_t& position) override;
    void add_rel_force_at_rel_pos(const vec3_t& force, const vec3_t& position) override;
    void set_force(const vec3_t& force) override;
    vec3_t get_force() override;
    void add_torque(const vec3_t& torque) override;
    void add_rel_torque(const vec3_t& torque) override;
    void set_torque(const vec3_t& torque) override;
    vec3_t get_torque() override;

    // Destroys the body of an actor left behind by its scene.
    void release_body();

    dBodyID body = nullptr;

  protected:
    void get_body_pose(vec3_t& position, quat_t& rotation) override;
    void put_body_position(const vec3_t& position) override;

  private:
    void place_body(const vec3_t& origin, const quat_t& rotation);
};

class ode_shape_t : public physics_shape_t {
  public:
    ~ode_shape_t() override;
    void enable() override;
    void disable() override;
    bool is_enabled() override;
    void* get_backend_geom() override { return geom; }
    void set_position(const vec3_t& position) override;
    void set_rotation(const quat_t& rotation) override;
    void set_pose(const placement_t& new_pose) override;
    bool make_sphere(physics_actor_t* owner, float radius, const placement_t* local) override;
    bool make_box(physics_actor_t* owner, const vec3_t& sizes, const placement_t* local) override;
    bool make_plane(physics_actor_t* owner, float a, float b, float c, float d,
                    const placement_t* local) override;
    bool make_capsule(physics_actor_t* owner, float length, float radius,
                      const placement_t* local) override;
    bool make_trimesh(physics_actor_t* owner, const float* vertices, uint32_t vertex_count,
                      const uint32_t* indices, uint32_t index_count, void* reserved,
                      const placement_t* local) override;
    void debug_draw_mesh() override;

    // Destroys the geoms of a shape left behind by its scene.
    void release_geoms();

    dGeomID geom = nullptr;       // the geom in a space: the shape's own or a transform
    dGeomID inner_geom = nullptr; // the shape's own geom inside a transform, else null
    dTriMeshDataID mesh_data = nullptr;
    // The arrays the mesh was built from (they outlive the shape, see make_trimesh).
    const float* mesh_vertex_view = nullptr;
    uint32_t mesh_vertex_view_count = 0;
    const uint32_t* mesh_index_view = nullptr;
    uint32_t mesh_index_view_count = 0;

  private:
    bool local_given = false; // the make operation had a local pose
    // Steps 2-8 of every make operation once the base has stored the parameters: the centre
    // of mass, plain or transform geom, space, user data and placement. create makes the
    // shape's own geom in the given space.
    template <class Create>
    void build(float size_sq, Create create);
};

class ode_joint_t : public physics_joint_t {
  public:
    ~ode_joint_t() override;
    void* get_backend_joint() override { return joint; }
    void set_suspension_erp(float value) override;
    void set_suspension_cfm(float value) override;
    void set_limits(int32_t axis, float high, float low) override;
    void set_motor_velocities(const vec3_t& velocities) override;
    bool make_ball(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& anchor) override;
    bool make_hinge(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& anchor,
                    const vec3_t& axis) override;
    bool make_hinge2(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& anchor,
                     const vec3_t& axis1, const vec3_t& axis2) override;
    bool make_slider(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& reserved,
                     const vec3_t& axis) override;
    bool make_universal(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& anchor,
                        const vec3_t& axis1, const vec3_t& axis2) override;
    bool make_linear_motor(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& axis1,
                           const vec3_t& axis2, const vec3_t& axis3) override;
    bool make_angular_motor(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& axis) override;
    vec3_t get_anchor() override;

    // Destroys the joint of a joint left behind by its scene.
    void release_joint();

    dJointID joint = nullptr;

  private:
    // Creates the ODE joint from its factory and attaches the two bodies (null actor: world).
    void attach_new(dJointID created, physics_actor_t* a1, physics_actor_t* a2);
};

// The character controller on ODE: a capsule body standing upright (its local z turned a
// quarter about x), with a contact listener on its shape that remembers the most upward ground
// normal; update runs after every step while it is its scene's controller.
class ode_controller_t : public physics_controller_t {
  public:
    // Destroys the shape and the actor it owns.
    ~ode_controller_t() override;
    void set_group(int32_t group) override;
    void set_position(const vec3_t& position) override;
    const placement_t& get_pose() override;
    physics_actor_t* get_actor() override { return actor; }
    void update() override;
    physics_shape_t* get_shape() override { return shape; }
    void activate() override;
    void deactivate() override;
    bool init(float mass, float length, float radius) override;
    void set_move(const vec3_t& value) override;

    // The normal of a step without ground contact.
    static constexpr vec3_t NO_GROUND = {0.0f, -0.1f, 0.0f};

    vec3_t move = {0.0f, 0.0f, 0.0f};
    physics_actor_dynamic_t* actor = nullptr; // owned
    physics_shape_t* shape = nullptr;         // owned
    vec3_t ground_normal = {0.0f, 1.0f, 0.0f};
    bool moving = false;
    bool was_moving = false;
    float ground_timer = 0.0f; // seconds the last ground contact is still trusted

  private:
    // Forwards the shape's contacts to the controller.
    struct contact_adapter_t : physics_contact_listener_t {
        void on_contact(physics_shape_t* shape, physics_shape_t* other, const vec3_t& position,
                        const vec3_t& normal) override;
        ode_controller_t* owner = nullptr;
    };
    contact_adapter_t adapter;
};

// Collision groups are written by the callers directly; they index the scene's tables.
inline void ode_check_group(int32_t group) {
    K_ASSERT(group >= 0 && uint32_t(group) < PHYSICS_GROUPS,
             "Bad argument: physics collision group out of range.");
}

// Materials may be written directly too (set_material checks only its own argument); they index
// the scene's material table.
inline void ode_check_material(int32_t material) {
    K_ASSERT(material >= 0 && uint32_t(material) < PHYSICS_MATERIALS,
             "Bad argument: physics material index out of range.");
}

// The surface of every contact between two shapes: friction and restitution are the products
// of their materials' values; every other parameter is 0. The materials must be in range.
dSurfaceParameters ode_contact_surface(const physics_scene_t& scene, const physics_shape_t& s1,
                                       const physics_shape_t& s2);

// The library stays open from the server's creation until the server and all its scenes are
// gone; each holder releases once.
void ode_library_hold();
void ode_library_release();

// The triangle-array callback of every triangle-mesh geom: feeds collect_triangles.
void ode_trimesh_array_callback(dGeomID mesh, dGeomID other, const int* triangles, int count);

} // namespace kelvo
