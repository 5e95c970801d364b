// The vehicle on the map: `vehicle_u` owns a private clone of its definition, its model
// instances, its physics bodies and its drivetrain state; `vehicle_4wheel_u` builds the chassis
// and four wheel bodies on a physics scene and drives them. Axes: x sideways, y up, -z forward.
//
// One physics step (`update`) runs from the chassis body's step listener inside the scene's
// fixed-step loop: wheel orientation, surface grip, air drag, rolling resistance and the wheel
// forces, spin angles, smoothed acceleration, holding, the lights' step, the blinker hold times.
// The wheels never rotate physically; their spin is simulated.
//
// The tyre and drivetrain forces are vehicle_tyres.h's; the visual model and its packets are
// vehicle_visual.cpp's, the lights and projectors vehicle_lights.cpp's. The player's collision
// handling is reached through `vehicle_parts_t`, which the player actor registers.
//
// The visual model: the body and one wheel instance per wheel position of the definition, each
// with its own seven-slot packet list; all of them share the vehicle's paint (slot 5) and scene
// light (slot 3) packets. The body's light flares read the light flags word and its particle
// hookups the effect flags word through their addresses. A wheel model that cannot be
// instantiated leaves a null entry, so that entries stay one per position.
//
// The physics objects, model instances, packets and projectors belong to the vehicle and are
// released with it; the scene must outlive it.
#pragma once

#include "effects/packets/scene_light.h"
#include "effects/projected/projected_texture.h"
#include "k3core/collections/arrays.h"
#include "k3core/collections/pointers/pointers_auto.h"
#include "kernel/math/math_types.h"
#include "kernel/mm/c_item.h"
#include "physics/physics.h"
#include "units/unit_ptr.h"
#include "units/units.h"
#include "vehicle/vehicle_data.h"

#include <cstdint>

namespace kelvo {

class kdop_item_u;
class model_object_u;
struct r_context_t;
class vehicle_u;

inline constexpr uint32_t VEHICLE_WHEELS = 4;
// Collision groups and materials of the vehicle's shapes.
inline constexpr int32_t VEHICLE_CHASSIS_GROUP = 1;
inline constexpr int32_t VEHICLE_WHEEL_GROUP = 2;
inline constexpr int32_t VEHICLE_CHASSIS_MATERIAL = 1;
inline constexpr int32_t VEHICLE_WHEEL_MATERIAL = 0;
// The chassis body: mass (kg), box of the inertia (m), centre of mass in the body's axes.
inline constexpr float VEHICLE_CHASSIS_MASS = 1200.0f;
inline constexpr vec3_t VEHICLE_CHASSIS_INERTIA_BOX = {4.0f, 2.0f, 8.0f};
inline constexpr vec3_t VEHICLE_CENTRE_OF_MASS = {0.0f, 1.0f, 0.0f};
// The surface group a vehicle starts on (no special grip).
inline constexpr int32_t VEHICLE_START_SURFACE = 9;
// place_on_ground looks this far down (metres).
inline constexpr float VEHICLE_GROUND_RAY = 20.0f;
// A blinker is taken as signalled this long after it was switched off (seconds).
inline constexpr float VEHICLE_BLINKER_HOLD = 2.0f;

// What the vehicle needs of the player actor: its collision handling. The default does nothing;
// the actor registers one implementation.
class vehicle_parts_t {
  public:
    virtual ~vehicle_parts_t() = default;
    // A contact of the chassis with other, reported to the player actor's collision handling
    // with the impact speed (m/s).
    virtual void report_collision(unit_base_t* actor, vehicle_u* vehicle, physics_shape_t* other,
                                  const vec3_t& position, const vec3_t& normal,
                                  float impact_speed) {}
};

// Null restores the default.
void vehicle_set_parts(vehicle_parts_t* parts);
vehicle_parts_t* vehicle_get_parts();

// Bits of the light flags word the body's light flares compare with their active flag.
enum : uint32_t {
    VEHICLE_LIGHT_ON = 0x01,
    VEHICLE_LIGHT_BRAKE = 0x02,
    VEHICLE_LIGHT_LEFT_BLINKER = 0x04,
    VEHICLE_LIGHT_RIGHT_BLINKER = 0x08,
    VEHICLE_LIGHT_REVERSE = 0x10,
};

// The commands of switch_lights; any other value cycles the headlights.
enum : int32_t {
    VEHICLE_SWITCH_LEFT_BLINKER = 1,
    VEHICLE_SWITCH_RIGHT_BLINKER = 2,
    VEHICLE_SWITCH_HAZARD = 3,
    VEHICLE_SWITCH_HEADLIGHTS = 4,
};

// A beam's spot light: the vehicle light packet's block from ambient to attenuation
// (constant, linear, quadratic); the cut-off in degrees.
struct vehicle_light_record_t {
    vec4_t ambient = {0.0f, 0.0f, 0.0f, 0.0f};
    vec4_t diffuse = {0.0f, 0.0f, 0.0f, 0.0f};
    vec4_t specular = {0.0f, 0.0f, 0.0f, 0.0f};
    vec4_t position = {0.0f, 0.0f, 0.0f, 1.0f};
    vec3_t spot_direction = {0.0f, 0.0f, 0.0f};
    float spot_exponent = 12.0f;
    float spot_cutoff = 80.0f;
    vec3_t attenuation = {1.0f, 0.0f, 0.0f};
};
// The low and the high beam.
vehicle_light_record_t vehicle_low_beam_record();
vehicle_light_record_t vehicle_high_beam_record();

// The light flags word of one step without the lights-on bit (0x02 brake above 0.1, 0x10 in
// reverse, the blinker bits during the first half of the blink period), and the blink phase
// advanced by dt modulo the 1 s period.
uint32_t vehicle_step_light_flags(float& blink_phase, float dt, bool left_blinker,
                                  bool right_blinker, float brake, int32_t gear);

// Shows or hides the geometry's part called name; nothing when the instance lacks it.
void vehicle_set_part_shown(model_object_u* object, const char* name, bool shown);
// The rotation at which wheel i (0, 1 front; 2, 3 rear) is drawn, from its body's rotation:
// spun about x by 20 i + spin degrees, turned half round about y for the left wheels 0 and 2,
// steered about y by 30 steering_factor degrees and, for a front wheel of a vehicle damaged
// beyond 0.5, leaned about -z by up to 15 degrees.
quat_t vehicle_wheel_visual_rotation(const quat_t& body, uint32_t i, float spin_deg,
                                     float steering_factor, float damage);

// "vehicle" (named).
class vehicle_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit vehicle_u(unit_system_t* system);
    // Deletes the physics objects still held.
    ~vehicle_u() override;
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // The parts' objects, the definition, the physics objects, then the attributes.
    void destroy() override;
    // The attributes copied (owned units cloned); a four-wheel copy also builds its physics.
    unit_base_t* clone() const override;
    // vehicle_placement = get_pose ().
    bool pre_save() override;
    // With a live vehicle_data: load on the world's physics scene, then set_pose at the saved
    // placement; false otherwise.
    bool post_load() override;

    // Replaces vehicle_data with a clone of definition, keeps the scene, loads the visual model
    // and resets the per-wheel state. False when the definition is dead or cannot be cloned.
    virtual bool load(physics_scene_t* physics_scene, base_vehicle_data_u* definition);
    // One physics step (see the header note). Nothing while the chassis is disabled.
    virtual void update();
    // Steps of update that the replay shares, for a vehicle with a chassis. Each wheel body
    // takes the chassis's rotation after the last step, awake and without angular velocity.
    void align_wheels();
    // Each wheel's spin angle turned by its simulated angular velocity over dt, modulo 360.
    void advance_spin_angles(float dt);
    // The chassis's interpolated pose in world units; the stored placement without a chassis.
    virtual placement_t get_pose();
    virtual void set_pose(const placement_t& placement) {}
    virtual void set_position(const vec3_t& position) {}

    // The pose moved along its own axes to the chassis box's minimum / maximum z.
    vec3_t get_front_point();
    vec3_t get_rear_point();
    // Activates the map items around the vehicle and moves it onto the ground hit by a ray of
    // VEHICLE_GROUND_RAY straight down, then holds it; unmoved when the ray hits nothing.
    void place_on_ground();
    // The pose with placement's rotation and the front point distance metres ahead of it.
    void place_ahead_of(const placement_t& placement, float distance);
    // The chassis's up axis within 70 degrees of the world's.
    bool is_upright();
    // Zero velocities of the chassis and the wheels; with the throttle below 0.1 also zero
    // accumulated forces.
    void hold_still();

    // The definition's front pair (wheels 0, 1) and last rear pair (2, 3), model space; a
    // position the definition lacks is the origin.
    vec3_t wheel_offset(uint32_t wheel) const;
    driveable_vehicle_data_u* driveable_data() const;
    chasis_data_u* chasis() const;

    // Drivetrain and tyres (vehicle_tyres.h). The ratio of gear g: none (0) in neutral and for
    // a gear the transmission lacks, ratios[0] in reverse (-1), ratios[g] forward.
    float gear_ratio(int32_t g) const;
    // The engine speed the current road speed gives in gear g; 0 in neutral.
    float rpm_at_gear(int32_t g) const;
    // Selects reverse (-1), neutral (0) or a forward gear the transmission has, carrying the
    // engine speed over; any other gear changes nothing.
    void set_gear(int32_t g);
    // The steering input and the front wheels' factors: the inner wheel of the turn steers
    // 1.1 times as far (wheel 0 for s > 0).
    void set_steering(float s);
    // The maximum tyre forces at the static quarter weight; first gear when there is one.
    void init_drivetrain();
    // The four tyre forces of one step, after air drag and rolling resistance. Nothing without
    // the engine, brakes, transmission and wheel definitions.
    void apply_wheel_forces();

    // Visual model (vehicle_visual.cpp).
    // Once: the body instance of the definition's model with its look and variant, its parts,
    // hookups and packets, then the wheel instances; "Wrong vehicle model!" when the body
    // cannot be had (the vehicle goes on without one).
    void load_visual_model();
    // The paint packet's colour from the bytes of colour, lowest first; it is used only while
    // the body wears the look "default".
    void set_paint_colour(uint32_t colour);
    // The texture "/vehicle/driveable/share/number/<text>.tobj" on the material of the body's
    // part "number"; an empty text gives the material its own texture back.
    void set_number_plate(const char* text);
    // The pose at which wheel i (0..3) is drawn: its body's interpolated pose with
    // vehicle_wheel_visual_rotation.
    placement_t wheel_visual_pose(uint32_t i);
    // Places and queues the body and every wheel instance (see vehicle_visual.cpp).
    void update_visuals(r_context_t* context);
    // The body instance when it is a live model object.
    model_object_u* body() const;

    // Lights (vehicle_lights.cpp).
    // VEHICLE_SWITCH_LEFT_BLINKER / RIGHT_BLINKER toggle one blinker (the other goes off),
    // VEHICLE_SWITCH_HAZARD both; any other command cycles off, low beam, high beam.
    void switch_lights(int32_t command);
    // The headlights off -> low beam -> high beam -> off, the vehicle light packet untouched.
    void cycle_headlights();
    // The selected beam record into the global vehicle light packet while the lights are on;
    // its colours zero while they are off.
    void apply_beam_light();
    // The shadow, low-beam and high-beam projectors from the chassis box (replacing any).
    void create_projectors();
    // The ground item probe, the light flags and the scene light of one physics step.
    void update_lights(float dt);
    // The light flags of one physics step; the vehicle light packet follows the vehicle while
    // the lights are on.
    void update_light_flags(float dt);
    // Draws the shadow projector.
    void update_shadow_projector(r_context_t* context);
    // Draws the selected beam's projector while the lights are on.
    void update_beam_projector(r_context_t* context);
    // Collects the map items inside the projector box (placement, half sizes) as targets and
    // queues and flushes the projection under the world camera's viewport.
    void render_projector(projected_texture_u* texture, r_context_t* context,
                          const placement_t& placement, const vec3_t& half_sizes);

    // Attributes.
    owner_ptr_t<unit_base_t> vehicle_data;
    owner_ptr_t<unit_base_t> model_instance;
    array_dyn_t<owner_ptr_t<unit_base_t>> fwheel_model_instance;
    array_dyn_t<owner_ptr_t<unit_base_t>> rwheel_model_instance;
    placement_t vehicle_placement;
    float damage = 0.0f;
    bool use_truck_light = true;

    // Physics (world units unless marked).
    physics_scene_t* scene = nullptr;
    auto_ptr_t<physics_actor_dynamic_t> chassis;
    array_dyn_t<physics_shape_t*> chassis_shapes; // owned
    auto_ptr_t<physics_actor_dynamic_t> wheel_bodies[VEHICLE_WHEELS];
    auto_ptr_t<physics_shape_t> wheel_shapes[VEHICLE_WHEELS];
    auto_ptr_t<physics_joint_t> wheel_joints[VEHICLE_WHEELS];
    aabox_t chassis_box = {{3.4028235e38f, 3.4028235e38f, 3.4028235e38f},
                           {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}};
    vec3_t rear_point_offset = {0.0f, 0.0f, 0.0f};
    uint32_t contact_count = 0;
    int32_t ground_group = VEHICLE_START_SURFACE;
    bool all_wheels_touched = false;
    float lateral_grip = 1.0f;
    float rear_lateral_grip = 1.0f;
    float mass = VEHICLE_CHASSIS_MASS;
    vec3_t smoothed_acceleration = {0.0f, 0.0f, 1.0f};
    vec3_t previous_velocity = {0.0f, 0.0f, 1.0f};
    vec3_t velocity_direction = {0.0f, 0.0f, 0.0f};
    float speed = 0.0f;        // m/s
    float acceleration = 0.0f; // m/s^2

    // Controls and drivetrain.
    float steering = 0.0f;
    float throttle = 0.0f;
    float clutch = 0.0f;
    float brake = 0.0f;
    int32_t gear = 0;
    float steering_factor[2] = {0.0f, 0.0f};
    float engine_rpm = 0.0f;
    float torque_share = 0.5f;

    // Per wheel: 0 and 1 the front wheels, 2 and 3 the rear ones.
    bool wheel_touched[VEHICLE_WHEELS] = {};
    float wheel_angular_velocity[VEHICLE_WHEELS] = {}; // rad/s, simulated
    float wheel_spin_angle[VEHICLE_WHEELS] = {};       // degrees
    float slip_ratio[VEHICLE_WHEELS] = {};
    bool driven[VEHICLE_WHEELS] = {};
    float max_lateral_force[VEHICLE_WHEELS] = {};      // kN
    float max_longitudinal_force[VEHICLE_WHEELS] = {}; // kN

    // Lights and blinkers.
    bool left_blinker = false;
    bool right_blinker = false;
    bool lights_on = false;
    bool low_beam = true;
    float blink_phase = 0.0f; // seconds within the 1 s period
    float left_blinker_hold = 0.0f;
    float right_blinker_hold = 0.0f;
    uint32_t light_flags = 0;
    uint32_t effect_flags = 0;
    owner_ptr_t<projected_texture_u> shadow_projector;
    owner_ptr_t<projected_texture_u> low_beam_projector;
    owner_ptr_t<projected_texture_u> high_beam_projector;
    vehicle_light_record_t low_beam_record = vehicle_low_beam_record();
    vehicle_light_record_t high_beam_record = vehicle_high_beam_record();
    // The map item the ground probe last found under the vehicle.
    link_ptr_t<kdop_item_u> ground_item;

    // Visual packets: owned, also held by the model instances' packet lists.
    owner_ptr_t<pp_scene_light_u> scene_light;
    owner_ptr_t<ombpp_paint_u> paint;
    // The number plate texture and the texture the plate's material had before it.
    c_item_ptr_t number_plate;
    c_item_ptr_t number_plate_original;
    bool number_plate_set = false;

  protected:
    // Deletes the joints, the wheel shapes and bodies, the chassis shapes and the chassis.
    void release_physics();
    // The copy's own scene light and paint packets (clones of this vehicle's) bound into the
    // copy's instances, and the copy's hookups bound to the copy's flag words.
    void clone_visual_packets(vehicle_u* copy) const;
    // Gives the plate material its own texture back and drops the plate texture.
    void reset_number_plate();
    // The hookup class map of the body: the addresses of the two flag words.
    void bind_hookups(model_object_u* object, bool create);

  private:
    class step_listener_t : public physics_actor_listener_t {
      public:
        void on_step(physics_actor_t* actor) override { owner->update(); }
        vehicle_u* owner = nullptr;
    };

  protected:
    step_listener_t step_listener;
};

// "vehicle_4wheel" (named): the vehicle on the physics scene.
class vehicle_4wheel_u : public vehicle_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit vehicle_4wheel_u(unit_system_t* system);
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    unit_base_t* clone() const override;

    // build_physics: the load, then the chassis (shapes of the definition's collision in group
    // 1, material 1; mass 1200 kg spread as a 4 x 2 x 8 m box; centre of mass (0, 1, 0)), four
    // wheel spheres in group 2, material 0, hinged to the chassis with its suspension values,
    // the chassis box and the projectors. False when the load fails or the scene makes no
    // chassis. Without a scene nothing is built.
    bool load(physics_scene_t* physics_scene, base_vehicle_data_u* definition) override;
    // The chassis to the placement; each wheel to its offset turned by the placement.
    void set_pose(const placement_t& placement) override;
    // The chassis to position; each wheel to its offset turned by the chassis's step rotation.
    void set_position(const vec3_t& position) override;

  private:
    class wheel_contact_t : public physics_contact_listener_t {
      public:
        void on_contact(physics_shape_t* shape, physics_shape_t* other, const vec3_t& position,
                        const vec3_t& normal) override;
        vehicle_u* owner = nullptr;
    };
    class chassis_contact_t : public physics_contact_listener_t {
      public:
        void on_contact(physics_shape_t* shape, physics_shape_t* other, const vec3_t& position,
                        const vec3_t& normal) override;
        vehicle_u* owner = nullptr;
    };
    wheel_contact_t wheel_contact;
    chassis_contact_t chassis_contact;
};

// The box of one shape in its own frame: sphere, box and capsule (along z, without its caps);
// empty for other kinds. Triangle meshes and planes are reported as unsupported, an
// uninitialised shape as such.
aabox_t compute_shape_box_origin(const physics_shape_t* shape);
// The union of the shapes' own boxes turned and moved by their local poses (empty for none).
aabox_t compute_shapes_box(const array_t<physics_shape_t*>& shapes);
// The product of the three edges of the shape's own box.
float compute_shape_volume(const physics_shape_t* shape);

} // namespace kelvo
