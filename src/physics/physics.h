// The physics interface: the server, its scenes and the actors, shapes, joints and character
// controller inside a scene. Game code talks only to these classes; a backend (src/physics/ode)
// derives from them and builds the collision geometry and the rigid bodies.
//
// Units and frames: every virtual operation takes and returns physics units of its scene. A
// scene simulates in its own frame, an origin (world position) and a uniform scale (world units
// per physics unit); the world-unit operations that convert are in physics_frames.h. Rotations
// are quaternions (w, x, y, z) and never change between the frames. A pose is a placement_t.
//
// Ownership: the server lists its scenes, a scene its actors, shapes and joints, but nobody owns
// through those lists. Whoever creates an object deletes it (usually through auto_ptr_t); the
// destructor unlinks it from its scene. A scene must outlive its objects and the server its
// scenes: leftovers are reported with an error and stay allocated.
//
// Stepping: the scene advances in fixed steps (30 a second by default) with a single-precision
// accumulator; between steps every actor shows a pose interpolated between its last two step
// poses. Game code reads `get_pose` for drawing and `get_step_pose` for logic.
//
// Failures: the backend factories may fail; the scene's create operations log the error and
// answer null. Indices outside their tables (materials, collision groups) are caller errors
// and stop the program. Values the backend library would stop the program on (zero or
// non-finite rotations and directions, non-positive masses, negative sizes, an actor joined to
// itself, a bad triangle mesh) are refused with an error and change nothing.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/collections/lists/lists_dyn.h"
#include "kernel/math/math_types.h"

#include <cstdint>

namespace kelvo {

class physics_server_t;
class physics_scene_t;
class physics_actor_t;
class physics_actor_dynamic_t;
class physics_shape_t;
class physics_joint_t;
class physics_controller_t;

inline constexpr uint32_t PHYSICS_MATERIALS = 32;
inline constexpr uint32_t PHYSICS_GROUPS = 32;
// A body whose |y| reaches this after a step is put back where it was after the step before.
inline constexpr float PHYSICS_FALL_LIMIT = 50000.0f;
// The distance of a ray record before anything was hit.
inline constexpr float PHYSICS_RAY_FAR = 3.37e38f;

// Position (0, 0, 0), no rotation: where every pose starts.
inline constexpr placement_t PHYSICS_POSE_IDENTITY = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}};

// The farthest a position may lie from the origin on any axis, and the largest size of a
// shape. The backend's hash spaces index bounds in cells of 1/8 m as 32-bit integers (2^31 / 8
// is about 2.7e8 m) and stop the program on a bound beyond: a body or shape placed beyond these
// limits is refused before it gets there, with room for the shapes' extents.
inline constexpr float PHYSICS_POSITION_LIMIT = 1.0e7f;
inline constexpr float PHYSICS_SIZE_LIMIT = 1.0e6f;

// Checks of values on their way to the backend: each answers whether the value may pass and
// logs "[phys] Refused <what>: <reason>." when it may not.
bool physics_check_vector(const vec3_t& value, const char* what); // finite, within POSITION_LIMIT
bool physics_check_direction(const vec3_t& value, const char* what); // finite, not zero
bool physics_check_rotation(const quat_t& value, const char* what);  // finite, not zero
bool physics_check_pose(const placement_t& value, const char* what); // both of the above
bool physics_check_positive(float value, const char* what);          // finite, above 0
bool physics_check_size(float value, const char* what); // finite, 0 to PHYSICS_SIZE_LIMIT

// Debug-draw modes of a scene: which objects its debug_draw draws.
enum : int32_t {
    PHYSICS_DRAW_MARKED = 0, // only objects whose own mode is PHYSICS_DRAW_ALWAYS
    PHYSICS_DRAW_ALL = 1,    // every object whose own mode is not PHYSICS_DRAW_NEVER
    PHYSICS_DRAW_NONE = 2,   // nothing
};
// Debug-draw modes of an object.
enum : int32_t {
    PHYSICS_DRAW_IF_FORCED = 0, // only when the scene draws all
    PHYSICS_DRAW_ALWAYS = 1,
    PHYSICS_DRAW_NEVER = 2,
};

enum physics_shape_kind_t : int32_t {
    PHYSICS_SHAPE_NONE = 0, // not made yet
    PHYSICS_SHAPE_SPHERE = 1,
    PHYSICS_SHAPE_BOX = 2,
    PHYSICS_SHAPE_PLANE = 3,
    PHYSICS_SHAPE_CAPSULE = 4,
    PHYSICS_SHAPE_TRIMESH = 5,
};

enum physics_joint_kind_t : int32_t {
    PHYSICS_JOINT_NONE = 0,
    PHYSICS_JOINT_BALL = 1,
    PHYSICS_JOINT_SLIDER = 2,
    PHYSICS_JOINT_HINGE = 3,
    PHYSICS_JOINT_HINGE2 = 4,
    PHYSICS_JOINT_UNIVERSAL = 5,
    PHYSICS_JOINT_LINEAR_MOTOR = 6,
    PHYSICS_JOINT_ANGULAR_MOTOR = 7,
};

// Contact friction between two shapes is the product of their materials' frictions, the
// restitution the product of their bounces.
struct physics_material_t {
    float bounce;
    float friction;
};

// One ray hit; `shape` is null when nothing was hit.
struct physics_ray_collision_t {
    vec3_t position;
    vec3_t normal;
    float distance;
    physics_shape_t* shape;
};

// Three vertices in physics units.
struct physics_triangle_t {
    vec3_t vertex[3];
};

class physics_actor_listener_t {
  public:
    virtual ~physics_actor_listener_t() = default;
    // After every physics step of the listened actor.
    virtual void on_step(physics_actor_t* actor) = 0;
};

class physics_contact_listener_t {
  public:
    virtual ~physics_contact_listener_t() = default;
    // For every contact point of shape with other; normal points from other towards shape
    // (physics units).
    virtual void on_contact(physics_shape_t* shape, physics_shape_t* other, const vec3_t& position,
                            const vec3_t& normal) = 0;
};

// The one live server. Its constructor registers "phys_info"; its destructor unregisters it.
class physics_server_t {
  public:
    physics_server_t();
    physics_server_t(const physics_server_t&) = delete;
    physics_server_t& operator=(const physics_server_t&) = delete;

    // Logs "[phys] Remove all scenes first." when scenes remain.
    virtual ~physics_server_t();
    // Advances every scene in creation order (physics_scene_t::advance).
    virtual void advance(float dt);
    virtual void* get_backend();
    // Draw every scene inside an identity model matrix.
    virtual void debug_draw();
    virtual void debug_draw_near(const vec3_t& point, float radius);
    // Backend factory: an uninitialised scene, or null.
    virtual physics_scene_t* new_scene() = 0;

    // A new initialised scene appended to `scenes`; null, without a message, when the backend
    // has none.
    physics_scene_t* create_scene(float scale);
    // Called by the scene's destructor.
    void remove_scene(physics_scene_t* scene);

    list_dyn_t<physics_scene_t*> scenes;
};

// The live server, or null.
physics_server_t* physics_get_server();

class physics_scene_t {
  public:
    physics_scene_t();
    physics_scene_t(const physics_scene_t&) = delete;
    physics_scene_t& operator=(const physics_scene_t&) = delete;

    // Reports objects left behind, then unlinks from the server.
    virtual ~physics_scene_t();
    virtual void init(physics_server_t* owner, float frame_scale);
    virtual void* get_backend_world() = 0;
    virtual void* get_static_space() = 0;
    virtual void* get_actor_space() = 0;
    // A rate of 0 is refused.
    virtual void set_step_rate(uint32_t hz);
    // Leaves `step_rate` as it was; a length that is not finite and above 0 is refused.
    virtual void set_step_length(float seconds);
    virtual void debug_draw();
    // Shapes and actors strictly closer than radius to point (world units), and every joint.
    virtual void debug_draw_near(const vec3_t& point, float radius);
    // params.x is the bounce, params.y the friction; index below PHYSICS_MATERIALS.
    virtual void set_material(uint32_t index, const vec3_t& params);
    // Appends every triangle of the fixed triangle meshes that touches shape; returns the
    // array's count.
    virtual uint32_t collect_triangles(physics_shape_t* shape, array_t<physics_triangle_t>& out);
    // The nearest hit of a ray of the given length (direction need not be unit, but not zero:
    // such a ray is refused and hits nothing) against the shapes that `collide`[group] lets
    // through; true when something was hit.
    virtual bool ray_closest(int32_t group, const vec3_t& origin, const vec3_t& direction,
                             float length, physics_ray_collision_t& out) = 0;
    // Appends every hit, nearest first; hits that find no room are skipped.
    virtual void ray_all(int32_t group, const vec3_t& origin, const vec3_t& direction, float length,
                         array_t<physics_ray_collision_t>& out) = 0;
    virtual void set_gravity(const vec3_t& gravity) = 0;
    virtual vec3_t get_gravity() = 0;
    // Backend factories; null on failure.
    virtual physics_actor_dynamic_t* new_dynamic_actor() = 0;
    virtual physics_shape_t* new_shape() = 0;
    virtual physics_joint_t* new_joint() = 0;
    virtual physics_controller_t* new_controller() = 0;
    // One simulation step of dt seconds.
    virtual void step(float dt);

    // Created objects are listed and attached; failures log an error and give null.
    physics_actor_dynamic_t* create_dynamic_actor();
    physics_actor_t* create_static_actor();
    physics_shape_t* create_shape();
    physics_joint_t* create_joint();
    // The backend's character controller, bound to this scene and made its `controller` (a
    // controller it had before stays with its owner, no longer stepped); null with an error
    // when the backend has none. The caller owns it and runs its init.
    physics_controller_t* create_controller();
    // Called by the destructors.
    void remove_actor(physics_actor_t* actor);
    void remove_shape(physics_shape_t* shape);
    void remove_joint(physics_joint_t* joint);
    uint32_t count_shapes_of(const physics_actor_t* actor);
    // Re-expresses every shape without actor and every actor's three poses in the frame of
    // the new origin, keeping their world positions (physics_frames.cpp).
    void move_origin(const vec3_t& new_origin);

    // Fixed-step advance: steps while more than one step length is accumulated, then
    // interpolates every actor. Nothing accumulates while `pause_count` is above 0, and a dt
    // that is not finite is ignored with an error.
    void advance(float dt);
    // The scene's lines of "phys_info".
    void print_info();

    // Frame: world position of the physics zero and world units per physics unit.
    vec3_t origin = {0.0f, 0.0f, 0.0f};
    float scale = 1.0f;
    float inv_scale = 1.0f;
    list_dyn_t<physics_actor_t*> actors;
    list_dyn_t<physics_shape_t*> shapes;
    list_dyn_t<physics_joint_t*> joints;
    physics_server_t* server = nullptr;
    physics_material_t materials[PHYSICS_MATERIALS] = {};
    // [a][b] non-zero: shapes of groups a and b collide (the rays of group a see group b).
    uint8_t collide[PHYSICS_GROUPS][PHYSICS_GROUPS];
    // [a][b] non-zero: contacts are reported to listeners but push nothing apart.
    uint8_t no_response[PHYSICS_GROUPS][PHYSICS_GROUPS] = {};
    int32_t draw_mode = PHYSICS_DRAW_MARKED;
    // Row of `collide` the ray query in progress uses.
    int32_t query_group = 0;
    // Stepped after every physics step when set.
    physics_controller_t* controller = nullptr;
    float accumulator = 0.0f; // seconds received, not simulated yet
    uint32_t step_rate = 30;
    float step_length = 1.0f / 30.0f;
    int32_t pause_count = 0;
};

// A static actor is this class alone; rigid bodies are physics_actor_dynamic_t.
class physics_actor_t {
  public:
    physics_actor_t() = default;
    physics_actor_t(const physics_actor_t&) = delete;
    physics_actor_t& operator=(const physics_actor_t&) = delete;

    virtual ~physics_actor_t();
    virtual bool is_static();
    virtual void* get_backend_body();
    virtual void post_step();
    virtual void interpolate(float alpha);
    virtual void swept_test();
    virtual bool is_sleeping();
    virtual bool get_gravity_mode();
    virtual float get_mass();
    // force: the scene's draw mode (see PHYSICS_DRAW_MARKED).
    virtual void debug_draw(int32_t force);
    virtual void attach(physics_scene_t* owner);
    virtual void set_listener(physics_actor_listener_t* actor_listener);
    virtual void apply_damping();
    // Each sets all three poses; a static actor also moves its shapes.
    virtual void set_position(const vec3_t& position);
    virtual void set_rotation(const quat_t& rotation);
    virtual void set_pose(const placement_t& new_pose);
    // The interpolated pose.
    virtual const placement_t& get_pose();
    virtual quat_t get_rotation();
    virtual const placement_t& get_step_pose();
    virtual quat_t get_step_rotation();
    virtual vec3_t get_linear_velocity();
    virtual vec3_t get_angular_velocity();

    // The base copy of set_position, set_rotation and set_pose: all three poses, rotations
    // normalised; nothing else moves. A refused value changes nothing and answers false.
    bool copy_position(const vec3_t& position);
    bool copy_rotation(const quat_t& rotation);
    bool copy_pose(const placement_t& new_pose);

    physics_actor_listener_t* listener = nullptr;
    placement_t previous_pose = PHYSICS_POSE_IDENTITY; // after the step before the last
    placement_t step_pose = PHYSICS_POSE_IDENTITY;     // after the last step
    placement_t pose = PHYSICS_POSE_IDENTITY;          // interpolated, shown between steps
    placement_t world_pose_cache = PHYSICS_POSE_IDENTITY;
    placement_t world_step_pose_cache = PHYSICS_POSE_IDENTITY;
    physics_scene_t* scene = nullptr;
    int32_t draw_mode = PHYSICS_DRAW_IF_FORCED;
    bool swept = false; // cast a ray along each step's motion to stop tunnelling
    int32_t swept_group = 0;
    vec3_t mass_offset = {0.0f, 0.0f, 0.0f}; // centre of mass in the actor's axes
    bool damped = false;
};

// A rigid body. The interface implements the step bookkeeping (post_step, interpolate,
// swept_test); everything else is the backend's.
class physics_actor_dynamic_t : public physics_actor_t {
  public:
    bool is_static() override;
    void post_step() override;
    void interpolate(float alpha) override;
    void swept_test() override;

    virtual void set_sleeping(bool sleeping) = 0;
    virtual void set_gravity_mode(bool on) = 0;
    // Masses and the solids' sizes must be finite and above 0 (a capsule's length may be 0);
    // other values are refused. Replaces the total mass without rescaling the inertia.
    virtual void set_mass(float mass) = 0;
    virtual void set_mass_offset(const vec3_t& offset) = 0;
    virtual void set_auto_sleep(bool on) = 0;
    virtual bool get_auto_sleep() = 0;
    // Solids of total mass m: box of full side lengths, sphere, capsule along local z.
    virtual void set_mass_box(float mass, const vec3_t& sizes) = 0;
    virtual void set_mass_sphere(float mass, float radius) = 0;
    virtual void set_mass_capsule(float mass, float length, float radius) = 0;
    virtual void set_linear_velocity(const vec3_t& velocity) = 0;
    virtual void set_angular_velocity(const vec3_t& velocity) = 0;
    virtual void add_force(const vec3_t& force) = 0;
    virtual void add_rel_force(const vec3_t& force) = 0;
    virtual void add_force_at_pos(const vec3_t& force, const vec3_t& position) = 0;
    virtual void add_force_at_rel_pos(const vec3_t& force, const vec3_t& position) = 0;
    virtual void add_rel_force_at_pos(const vec3_t& force, const vec3_t& position) = 0;
    virtual void add_rel_force_at_rel_pos(const vec3_t& force, const vec3_t& position) = 0;
    virtual void set_force(const vec3_t& force) = 0;
    virtual vec3_t get_force() = 0;
    virtual void add_torque(const vec3_t& torque) = 0;
    virtual void add_rel_torque(const vec3_t& torque) = 0;
    virtual void set_torque(const vec3_t& torque) = 0;
    virtual vec3_t get_torque() = 0;

  protected:
    // The body's centre-of-mass position and its rotation, physics units.
    virtual void get_body_pose(vec3_t& position, quat_t& rotation) = 0;
    virtual void put_body_position(const vec3_t& position) = 0;
};

class physics_shape_t {
  public:
    physics_shape_t() = default;
    physics_shape_t(const physics_shape_t&) = delete;
    physics_shape_t& operator=(const physics_shape_t&) = delete;

    // Frees the mesh copies and unlinks from the scene.
    virtual ~physics_shape_t();
    virtual void enable();
    virtual void disable();
    virtual bool is_enabled();
    virtual void* get_backend_geom();
    virtual physics_actor_t* get_actor();
    virtual void debug_draw(int32_t force);
    virtual void set_listener(physics_contact_listener_t* contact_listener);
    virtual void set_material(int32_t index);
    // Physics units; the position is kept in `world_pose` in world units.
    virtual void set_position(const vec3_t& position);
    virtual void set_rotation(const quat_t& rotation);
    // World units.
    virtual void set_pose(const placement_t& new_pose);
    // The make operations give the shape its kind once; a null local pose is the identity,
    // a null actor fixes the shape in the world. The capsule's axis is its local z.
    virtual bool make_sphere(physics_actor_t* owner, float radius, const placement_t* local);
    virtual bool make_box(physics_actor_t* owner, const vec3_t& sizes, const placement_t* local);
    virtual bool make_plane(physics_actor_t* owner, float a, float b, float c, float d,
                            const placement_t* local);
    virtual bool make_capsule(physics_actor_t* owner, float length, float radius,
                              const placement_t* local);
    // Vertices of 3 floats, indices 3 a triangle; the arrays must outlive the shape. Sizes and
    // radii below 0 and local poses that fail physics_check_pose are refused.
    virtual bool make_trimesh(physics_actor_t* owner, const float* vertices, uint32_t vertex_count,
                              const uint32_t* indices, uint32_t index_count, void* reserved,
                              const placement_t* local);
    virtual void debug_draw_mesh();

    // Copies the arrays into the shape and makes the mesh from the copies; false when the
    // mesh has no vertices, no triangles, a partial triangle or an index past its vertices, or
    // when the copies cannot be had.
    bool init_trimesh(physics_actor_t* owner, const float* vertices, uint32_t vertex_count,
                      const uint32_t* indices, uint32_t index_count);
    // World position and rotation, cached into `world_pose` (physics_frames.cpp).
    vec3_t world_position();
    quat_t world_rotation();

    physics_contact_listener_t* listener = nullptr;
    physics_scene_t* scene = nullptr;
    // Sphere: radius; box: sizes; plane: a, b, c, d of a x + b y + c z = d; capsule: radius,
    // length.
    float params[4] = {};
    physics_actor_t* actor = nullptr;
    int32_t kind = PHYSICS_SHAPE_NONE;
    placement_t local_pose = PHYSICS_POSE_IDENTITY;
    int32_t draw_mode = PHYSICS_DRAW_IF_FORCED;
    placement_t world_pose = PHYSICS_POSE_IDENTITY; // world units
    int32_t material = 0;
    int32_t group = 0;              // collision group, below PHYSICS_GROUPS
    float* mesh_vertices = nullptr; // owned copies made by init_trimesh
    uint32_t mesh_vertex_count = 0;
    uint32_t* mesh_indices = nullptr;
    uint32_t mesh_index_count = 0;
    float surface = 0.0f; // carried for the callers
    void* user = nullptr; // the owner's record, carried for the listeners
};

class physics_joint_t {
  public:
    physics_joint_t() = default;
    physics_joint_t(const physics_joint_t&) = delete;
    physics_joint_t& operator=(const physics_joint_t&) = delete;

    virtual ~physics_joint_t();
    virtual void* get_backend_joint() = 0;
    virtual void debug_draw(int32_t force);
    virtual void set_scene(physics_scene_t* owner);
    virtual void set_suspension_erp(float value) = 0;
    virtual void set_suspension_cfm(float value) = 0;
    virtual void set_limits(int32_t axis, float high, float low) = 0;
    virtual void set_motor_velocities(const vec3_t& velocities) = 0;
    // A null actor is the fixed world. Each records the kind; the backend makes the joint and
    // answers false when it refuses. An actor joined to itself, a zero or non-finite axis and a
    // non-finite anchor are refused.
    virtual bool make_ball(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& anchor);
    virtual bool make_hinge(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& anchor,
                            const vec3_t& axis);
    virtual bool make_hinge2(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& anchor,
                             const vec3_t& axis1, const vec3_t& axis2);
    virtual bool make_slider(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& reserved,
                             const vec3_t& axis);
    virtual bool make_universal(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& anchor,
                                const vec3_t& axis1, const vec3_t& axis2);
    virtual bool make_linear_motor(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& axis1,
                                   const vec3_t& axis2, const vec3_t& axis3);
    virtual bool make_angular_motor(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& axis);
    // Physics units; (0, 0, 0) for kinds without an anchor.
    virtual vec3_t get_anchor();

    physics_scene_t* scene = nullptr;
    int32_t kind = PHYSICS_JOINT_NONE;
    int32_t draw_mode = PHYSICS_DRAW_IF_FORCED;
};

// The character controller: an upright capsule moved over the world. The owner sets a wished
// velocity; after every physics step (while it is the scene's `controller`) the controller
// damps the body, turns it upright again, and pushes it along the ground it last touched.
class physics_controller_t {
  public:
    physics_controller_t() = default;
    physics_controller_t(const physics_controller_t&) = delete;
    physics_controller_t& operator=(const physics_controller_t&) = delete;

    // Clears its scene's `controller` when that is this one.
    virtual ~physics_controller_t();
    virtual void set_group(int32_t group) = 0;
    virtual void set_position(const vec3_t& position) = 0;
    virtual const placement_t& get_pose() = 0;
    virtual physics_actor_t* get_actor() = 0;
    virtual void update() = 0;
    virtual physics_shape_t* get_shape() = 0;
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    // Mass, capsule length and radius in world units; false when the body or its shape cannot
    // be made.
    virtual bool init(float mass, float length, float radius) = 0;
    // The wished velocity, world units per second.
    virtual void set_move(const vec3_t& move) = 0;

    physics_scene_t* scene = nullptr;
};

} // namespace kelvo
