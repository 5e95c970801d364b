// The AI traffic: `traffic_u` ("traffic") owns a fixed pool of 60 car records, the AI car models
// (`traffic_model_u`, one per model folder of "/vehicle/ai" and "/vehicle/driveable"), the car
// colours of "/def/car_colors.def" and the model pool that fixes each record's model and colour
// choices for the whole game.
//
// The traffic queue keeps the order of the cars along every lane of the built road network: road
// items sharing a chain id form a road chain with one queue per lane (-4..4, 0 unused), every
// built prefab has one queue per AI curve. A queue is a doubly linked list of record numbers
// through the cars' `ahead` and `behind` fields, the head furthest along. The world tells the
// traffic through four hooks which items are built; the items' lane operations move the cars from
// queue to queue through the traffic_queue_hooks_t the traffic registers.
//
// Every car on an item stands in exactly one queue, which it remembers; between a leave and the
// following enter, and while free, it stands in none. A chain or prefab record that goes takes
// its cars out of their queues and marks them for removal (the world's `stopped` flag is the
// car's removal mark).
//
// Per fixed step a driving car looks for its nearest obstacle (the player's bus, cars in special
// motion, the next curves, a red light, a car with right of way, a stop) and sets its target
// speed through a small fuzzy controller; it may overtake or drift to an outer lane.
//
// The controller that owns the traffic sets its `host` (the bus, the mission, the lane-position
// routine), forwards the four world hooks, calls `update` once per frame after the player's
// actor and before the physics step, and `render` from its passes. The update runs fixed steps
// of 1/30 s: spawning far from the viewpoint, the queue walk, removal, and the checks against
// the bus; between steps cars are drawn at poses interpolated between their last two steps.
// A car that touches anything becomes a crashed physics body on four wheel bodies until it can
// drive back into its lane; one that cannot within 30 s of its crash is removed. The traffic's bodies live in the controller's physics scene: the
// traffic must be destroyed before that scene.
#pragma once

#include "effects/decals/decal.h"
#include "effects/family/omb_effect.h"
#include "effects/packets/scene_light.h"
#include "k3core/collections/arrays.h"
#include "k3core/strings/strings.h"
#include "kernel/math/math_types.h"
#include "kernel/util/random.h"
#include "models/model_coll.h"
#include "models/model_desc.h"
#include "models/model_geom.h"
#include "models/model_object.h"
#include "physics/physics.h"
#include "sound/sound.h"
#include "units/tie/resource_tie.h"
#include "units/unit_ptr.h"
#include "units/units.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/items/traffic_vehicle.h"
#include "world/light_timer.h"

#include <cstdint>

namespace kelvo {

class model_coll_u;
class model_desc_u;
struct buffer_ref_t;
struct r_data_span_t;
struct r_proto_t;

// The number of car records.
inline constexpr uint32_t TRAFFIC_VEHICLES = 60;
// Lane queues of a chain: lanes -4..4 at lane + 4 (lane 0 unused).
inline constexpr uint32_t TRAFFIC_LANE_SLOTS = 9;
inline constexpr int32_t TRAFFIC_LANE_MAX = 4;
// Wheel locators of a car model: two front, four rear.
inline constexpr uint32_t TRAFFIC_WHEELS = 6;
// Wheel bodies of a crashed car.
inline constexpr uint32_t TRAFFIC_CRASH_WHEELS = 4;
// Quads of the decal blocks: shadows (also the size of the shared index buffer) and headlights.
inline constexpr uint32_t TRAFFIC_SHADOW_QUADS = 68;
inline constexpr uint32_t TRAFFIC_LIGHT_QUADS = 60;
// Collision groups: the player's bus, a driving car, a crashed car, a crashed car's wheel.
inline constexpr int32_t TRAFFIC_GROUP_BUS = 1;
inline constexpr int32_t TRAFFIC_GROUP_CAR = 3;
inline constexpr int32_t TRAFFIC_GROUP_CRASHED = 4;
inline constexpr int32_t TRAFFIC_GROUP_WHEEL = 5;
// The scoring events the traffic raises (kinds of the mission controller's score_event).
enum traffic_score_t : uint32_t {
    TRAFFIC_SCORE_USE_BLINKERS = 7,
    TRAFFIC_SCORE_GREAT_BLINKERS_ROAD = 9,
    TRAFFIC_SCORE_VEHICLE_CRASH = 16,
};

// "traffic_model": one AI car model, read from its folder's "!desc.sii".
class traffic_model_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit traffic_model_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Releases the descriptors and the collision, then the attributes.
    void destroy() override;

    string_heap_t wheel_f; // folder of the front wheel model, cut to 4 characters when read
    string_heap_t wheel_r;
    float speed = 0.0f; // base speed, m/s
    uint32_t speed_class = 1;
    uint32_t allowed_count = UINT32_MAX; // pool entries: a number, 0 none, -1 a share of the rest
    bool attachable = false;             // takes no part in the pool
    resource_tie_t<model_desc_u> low_model_desc;

    // Filled by the loader: the folder's descriptor and collision, the two wheel descriptors.
    resource_tie_t<model_desc_u> model_desc;
    resource_tie_t<model_coll_u> collision;
    resource_tie_t<model_desc_u> wheel_f_desc;
    resource_tie_t<model_desc_u> wheel_r_desc;
};

// One entry of the model pool: the model and the colours a car of that record may take.
struct model_pool_object_t {
    uint32_t model = 0;
    array_dyn_t<uint32_t> colours;
};

// One car record: what the world's lane operations read and write (traffic_vehicle_t), and the
// traffic's own state. The base's `stopped` is the removal mark.
struct traffic_car_t : traffic_vehicle_t {
    uint32_t index = 0;
    int32_t ahead = -1;
    int32_t behind = -1;
    // The pose after the step before: the base's reference_position and this rotation.
    quat_t prev_rotation = {1.0f, 0.0f, 0.0f, 0.0f};
    vec3_t draw_position = {0.0f, 0.0f, 0.0f};
    quat_t draw_rotation = {1.0f, 0.0f, 0.0f, 0.0f};
    float wheel_angle = 0.0f;
    float wheel_radius = 1.0f;
    float base_speed = 0.0f;
    float speed_offset = 0.0f;
    float target_speed = 0.0f;
    uint32_t model = 0;
    owner_ptr_t<model_object_u> body_instance;
    owner_ptr_t<model_object_u> low_instance;
    owner_ptr_t<model_object_u> wheel_instances[TRAFFIC_WHEELS];
    owner_ptr_t<ombpp_paint_u> paint_packet;
    owner_ptr_t<pp_scene_light_u> light_packet;
    vec3_t box_size = {0.0f, 0.0f, 0.0f};
    vec3_t wheel_locators[TRAFFIC_WHEELS] = {};
    uint32_t state = 0; // 0 driving, 1 crashed
    uint8_t advanced = 0;
    float length_sq = 0.0f;
    uint8_t has_obstacle = 0;
    float obstacle_dist_sq = 0.0f;
    float obstacle_speed = 0.0f;
    float safe_dist_sq = 0.0f;
    float prev_ratio = 0.0f;
    array_dyn_t<physics_shape_t*> shapes; // owned
    auto_ptr_t<physics_actor_dynamic_t> body;
    uint32_t wheel_count = 0;
    uint32_t lights = 0;
    float brake_timer = 0.0f;
    float lane_change_timer = 0.0f;
    uint32_t detail = 0;
    uint8_t route_known = 0;
    owner_ptr_t<sound_u> engine_sound;
    owner_ptr_t<sound_u> horn_sound;
    float instance_delay = 0.0f;
    float player_dist_sq = 3.4028235e38f;
    // Crashed: seconds left before recovery is tried, seconds since the crash; the wheel bodies
    // are built at the next step while build_wheels is set. Joints go first, then shapes, then
    // bodies.
    float crash_timer = 0.0f;
    float crash_age = 0.0f;
    uint8_t build_wheels = 0;
    auto_ptr_t<physics_joint_t> wheel_joints[TRAFFIC_CRASH_WHEELS];
    auto_ptr_t<physics_shape_t> wheel_shapes[TRAFFIC_CRASH_WHEELS];
    auto_ptr_t<physics_actor_dynamic_t> wheel_bodies[TRAFFIC_CRASH_WHEELS];
    // The body was queued for drawing in the last render.
    uint8_t visible = 0;

    // The queue the car stands in: a lane of a chain or a curve of a prefab record (neither
    // while it stands in none).
    void* queue_owner = nullptr;
    bool queue_on_prefab = false;
    int32_t queue_slot = 0;

    // Drops every link and owned object and sets the empty values (index kept).
    void reset();
    // speed += 10 m/s x step towards target_speed; a lower target is taken at once and lights
    // the brake lights for 1 s.
    void follow_target_speed(float step);
};

// What the traffic knows of the player's bus, set by the bus check every frame.
struct traffic_bus_t {
    bool present = false; // the controller has an alive actor
    bool on_road = false; // the bus's vehicle is on a road item
    bool blink_left = false;
    bool blink_right = false;
    float speed = 0.0f;
    vec3_t position = {0.0f, 0.0f, 0.0f};
    quat_t rotation = {1.0f, 0.0f, 0.0f, 0.0f};
    // The vehicle's front and rear points and the road or prefab item under it (null for none).
    vec3_t front = {0.0f, 0.0f, 0.0f};
    vec3_t rear = {0.0f, 0.0f, 0.0f};
    kdop_item_u* item = nullptr;
};

// What the traffic needs of the controller that runs a game: the player's bus, the mission and
// the lane-position routine. The game controller fills it; the defaults answer "no bus, no
// mission", which is what the menus' traffic sees.
class traffic_host_t {
  public:
    virtual ~traffic_host_t() = default;
    // The player's bus of this frame into bus (present, on_road and the rest); false while the
    // controller has no alive actor.
    virtual bool read_bus(traffic_bus_t& bus) { return false; }
    // A mission controller exists and its mission is not over.
    virtual bool mission_running() { return false; }
    // The signed lane position of placement on item (0 off roads); road_direction receives the
    // road tangent the routine found. May set the actor's wrong-way flag.
    virtual float bus_lane_position(const placement_t& placement, kdop_item_u* item,
                                    vec3_t& road_direction) {
        return 0.0f;
    }
    // The signed lane position of a point of the bus (its front or rear end) on item; unlike
    // bus_lane_position it leaves the wrong-way monitor and flag alone.
    virtual float end_lane_position(const placement_t& placement, kdop_item_u* item) {
        vec3_t unused;
        return bus_lane_position(placement, item, unused);
    }
    // The actor's wrong-way flag as the last lane-position call left it.
    virtual bool bus_wrong_way() { return false; }
    // The running mission controller's score_event.
    virtual void score_event(uint32_t kind, const char* text, int32_t value) {}
    // game_actor_u::update_warning_level with a signed time.
    virtual void update_warning_level(float signed_dt) {}
};

// A fuzzy set (a, b, c, d), a <= b <= c <= d: membership 1 on [b, c], ramps to 0 at a and d.
struct fuzzy_set_t {
    float a, b, c, d;
    float membership(float x) const;
};

// The speed controller: five sets of the distance ratio, five of its change, five outputs.
struct traffic_controller_params_t {
    fuzzy_set_t ratio[5];
    fuzzy_set_t change[5];
    float output[5];
};

class traffic_u;

// The physics listeners the traffic owns: contacts of car shapes, steps of crashed cars' wheels.
class traffic_contact_listener_t : public physics_contact_listener_t {
  public:
    explicit traffic_contact_listener_t(traffic_u* owner) : traffic(owner) {}
    void on_contact(physics_shape_t* shape, physics_shape_t* other, const vec3_t& position,
                    const vec3_t& normal) override;
    traffic_u* traffic;
};
class traffic_wheel_listener_t : public physics_actor_listener_t {
  public:
    explicit traffic_wheel_listener_t(traffic_u* owner) : traffic(owner) {}
    void on_step(physics_actor_t* actor) override;
    traffic_u* traffic;
};

// One decal block drawn from client memory: its quads' vertices, the shared index buffer and
// the counts of the current frame.
struct traffic_decal_block_t {
    decal_vertex_t* vertices = nullptr;
    const uint16_t* indices = nullptr;
    uint32_t quads = 0; // capacity
    uint32_t vertex_count = 0;
    uint32_t index_count = 0;
    r_proto_t* proto = nullptr; // one reference held
};

// "traffic" (no reflected attributes).
class traffic_u : public unit_t, public traffic_queue_hooks_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    struct curve_t {
        int32_t head = -1;
        int32_t tail = -1;
    };
    // Road items of one chain id, ordered from the road's last item to its first.
    struct road_chain_t {
        uint32_t chain_id = 0;
        array_dyn_t<link_ptr_t<road_item_u>> items;
        int32_t lane_heads[TRAFFIC_LANE_SLOTS];
        int32_t lane_tails[TRAFFIC_LANE_SLOTS];
        float lane_span = 0.0f;
        uint32_t car_count = 0;
        // Two of its items do not connect along the road: said once, never spawned on.
        bool malformed = false;
    };
    struct prefab_item_t {
        link_ptr_t<prefab_item_u> prefab;
        array_dyn_t<curve_t> curves;
        uint32_t car_count = 0;
    };

    explicit traffic_u(unit_system_t* system);
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Frees every record, drops the chains, prefab records, pool and models.
    void destroy() override;

    // Set-up at game or menu start: colours, records, model storage, pool, controller sets.
    void init();
    // Reads "/def/car_colors.def" into colours; a color_count above 1,024 is an error and only
    // the first 1,024 are read.
    void load_colours();
    // The models of "/vehicle/ai" then "/vehicle/driveable"; false when a root cannot be listed.
    bool load_model_storage();
    // The model of folder X of root, appended when every file of it loads and its speed, wheel
    // locators and front wheel radius are finite and within what the traffic can take.
    void load_model(const char* root, const char* folder);
    void create_model_pool();
    void init_controller_params();

    // A free record with a pool entry made active and set up; -1 when there is none.
    int32_t alloc_vehicle();
    // The model instances of an active car (body, low-detail look, wheels) with its hookups,
    // paint and scene-light packets; the frame update runs it once the car's instance delay
    // has passed. Nothing for a car that has them or has no model.
    void create_vehicle_instances(traffic_car_t* car);
    // Destroys the car's sounds, takes it out of its queue and special motion, resets it and
    // gives it back to the free list. Nothing for a record that is not active.
    void free_vehicle(uint32_t n);

    // World hooks.
    void add_road_item(road_item_u* road);
    bool remove_road_item(road_item_u* road);
    void add_prefab_item(prefab_item_u* prefab);
    bool remove_prefab_item(prefab_item_u* prefab);

    // Item-to-item moves of the lane operations.
    bool enter_road(kdop_item_u* road, traffic_vehicle_t* vehicle, int32_t lane) override;
    void enter_prefab(kdop_item_u* prefab, traffic_vehicle_t* vehicle, int32_t curve) override;
    void leave_item(traffic_vehicle_t* vehicle) override;
    void end_lane_change(traffic_vehicle_t* vehicle) override;

    // Puts the car into a road lane at t; false (the car in no queue) without a chain or for a
    // lane outside -4..4 or 0.
    bool insert_in_lane(traffic_car_t* car, road_item_u* road, int32_t lane, float t);
    // Takes the car out of the queue it stands in; nothing when it stands in none.
    void dequeue(traffic_car_t* car);
    void change_lane(traffic_car_t* car, int32_t lane);
    bool may_change_lane(traffic_car_t* car, int32_t lane);
    // Advances every driving car by its item over step, front cars first.
    void advance_queues(float step);
    // Whether b lies further along the road than a (forward: in the road's own direction). Two
    // items the road does not join are an error (said once for chain) and answer false.
    bool road_edge_cmp(road_item_u* a, road_item_u* b, bool forward, road_chain_t* chain = nullptr);

    road_chain_t* find_chain(uint32_t chain_id);
    // The chain of the road; null for none.
    road_chain_t* chain_of(road_item_u* road);
    prefab_item_t* find_prefab(const kdop_item_u* prefab);
    // Queue ends; -1 for an empty queue or a lane / curve that has none.
    int32_t lane_head(const road_chain_t* chain, int32_t lane) const;
    int32_t lane_tail(const road_chain_t* chain, int32_t lane) const;
    int32_t curve_head(const prefab_item_t* record, int32_t curve) const;
    int32_t curve_tail(const prefab_item_t* record, int32_t curve) const;
    // The tail of the queue of a next curve (a road lane or a prefab curve); -1 for none.
    int32_t queue_tail_of(const driveable_item_t& entry);

    // Driving logic.
    void drive_vehicle(traffic_car_t* car);
    void try_overtake(traffic_car_t* car);
    void lane_shift(traffic_car_t* car);
    float fuzzy_accel(float ratio, float change) const;
    float ahead_dist_sq(const vec3_t& point, const traffic_car_t* car) const;
    void set_obstacle(traffic_car_t* car, float d2, float other_length_sq, float other_speed);
    void bus_obstacle(traffic_car_t* car, const vec3_t& point, float lane_value);
    void speed_from_obstacle(traffic_car_t* car);
    // Lanes per direction of the look of the chain's first item (1 without a look or items).
    int32_t chain_lane_count(road_chain_t* chain) const;
    // The speed the car wants without an obstacle: base speed + offset, at most max_speed and
    // never below 0.
    float wished_speed(const traffic_car_t* car, float offset) const;
    // The speed class of the car's model (1 without one).
    uint32_t speed_class_of(const traffic_car_t* car) const;

    traffic_car_t* car(int32_t n) { return &vehicles[n]; }
    bool is_active(uint32_t n) const;
    // Uniform float [0, 1) from the top 23 bits of a draw; index below n.
    float random_float();
    uint32_t random_below(uint32_t n) { return random.next_below(n); }

    uint8_t frozen = 0;
    float max_speed = 15.0f;
    float step_length = 1.0f / 30.0f;
    array_dyn_t<auto_ptr_t<road_chain_t>> chains;
    array_dyn_t<auto_ptr_t<prefab_item_t>> prefab_records;
    array_dyn_t<owner_ptr_t<traffic_model_u>> models;
    array_dyn_t<auto_ptr_t<model_pool_object_t>> pool;
    traffic_car_t vehicles[TRAFFIC_VEHICLES];
    uint32_t free_slots[TRAFFIC_VEHICLES];
    uint32_t free_count = 0;
    uint32_t active_slots[TRAFFIC_VEHICLES];
    uint32_t active_count = 0;
    array_dyn_t<uint32_t> special_motion;
    traffic_controller_params_t controller_params;
    // The lane points ahead_dist_sq looks from along the rest of a car's curve, kept while
    // drive_vehicle works on that car (car -1: none) and made afresh once a lane change may
    // have moved its curve.
    struct ahead_points_t {
        static constexpr uint32_t COUNT = 4;
        int32_t car = -1;
        bool ready = false;
        vec3_t at[COUNT];
        vec3_t heading[COUNT];
    };
    mutable ahead_points_t ahead_points;
    float bus_lane = -10.0f;
    float accumulator = 0.0f;
    float blink_clock = 0.0f;
    uint32_t route_cursor = 0;
    uint32_t pool_model_count = 0;
    array_dyn_t<vec4_t> colours;
    mt19937_t random;
    vec3_t bus_front = {0.0f, 0.0f, 0.0f};
    vec3_t bus_rear = {0.0f, 0.0f, 0.0f};
    float bus_front_lane = -10.0f;
    float bus_rear_lane = -10.0f;
    traffic_bus_t bus;
    // The controller's side; null: no bus and no mission.
    traffic_host_t* host = nullptr;
    // Bus checks: integer lane at the last step and at the last blinker-bonus check, the item
    // the bus was on, the blinker bonus's reload and timer.
    int32_t bus_prev_lane = 0;
    int32_t bus_bonus_lane = 0;
    link_ptr_t<kdop_item_u> bus_prev_item;
    float bonus_reload = 20.0f;
    float bonus_timer = 20.0f;
    traffic_contact_listener_t contact_callback{this};
    traffic_wheel_listener_t wheel_callback{this};
    // Decal buffers: the two vertex blocks, the index buffer both share, the protos' packets.
    decal_vertex_t shadow_vertices[TRAFFIC_SHADOW_QUADS * 4];
    decal_vertex_t light_vertices[TRAFFIC_LIGHT_QUADS * 4];
    uint16_t index_buffer[TRAFFIC_SHADOW_QUADS * 6];
    traffic_decal_block_t shadow_decals;
    traffic_decal_block_t light_decals;
    r_packet_list_t decal_packets;
    owner_ptr_t<ombpp_model_u> decal_model_packet;

    // ---- frame update and fixed step ----
    // The frame update: model instances, bus checks, fixed steps of step_length while more
    // than one step is accumulated, blinker clock, interpolated poses, the warning ray. dt is
    // the game timer's frame time. Nothing while frozen.
    void update(float dt);
    void step();
    // The viewpoint: the current controller's camera position, the origin without one.
    vec3_t viewpoint() const;
    void try_spawn();
    road_chain_t* pick_spawn_chain(const vec3_t& view);
    int32_t random_lane(road_chain_t* chain);
    road_item_u* random_road_item(road_chain_t* chain);
    void place_vehicle(traffic_car_t* car, road_item_u* road, float t);
    // The spawn point on road's lane: t of the largest gap; false when it is below 60 m.
    bool find_spawn_gap(road_chain_t* chain, road_item_u* road, int32_t lane, float& t);
    void remove_flagged();
    void classify_distances();
    void update_lights(traffic_car_t* car);
    void spin_wheels(traffic_car_t* car);
    // The car's scene light: tunnel light in tunnels, else the sun light.
    void update_scene_light(traffic_car_t* car, float dt);

    // ---- crashes ----
    void on_contact(physics_shape_t* a, physics_shape_t* b);
    void on_wheel_step(physics_actor_t* wheel);
    void crash_vehicle(traffic_car_t* car);
    void update_crashed(traffic_car_t* car);
    void recover_vehicle(traffic_car_t* car);
    // The car's shapes: contact listener, record as user pointer, collision group.
    void bind_body_shapes(traffic_car_t* car, int32_t group);
    // The car whose shape this is (its user pointer), or null.
    traffic_car_t* car_of_shape(const physics_shape_t* shape);
    // The body's world position: the step pose, or the interpolated one.
    vec3_t body_position(traffic_car_t* car, bool interpolated = false);

    // ---- the player's bus ----
    void check_bus(float dt);
    void check_blinker_bonus(float dt, int32_t k, road_item_u* road, int32_t opposite);
    void update_warning(float dt);

    // ---- drawing ----
    // The decal blocks, the index buffer and the two client-memory protos.
    void build_decals();
    // Queues the active cars by distance class, their wheels and the two decal protos; the
    // reflection pass draws only the nearest class, with the low-detail look.
    void render(bool reflection_pass);
    // The car's shadow quad and, with headlights, its light quad at pose.
    void add_decals(traffic_car_t* car, const placement_t& pose);
    // The protos' buffer callbacks: a block's vertices with its vertex count, the index buffer
    // with the block's index count.
    static r_data_span_t decal_vertices(const buffer_ref_t& ref);
    static r_data_span_t decal_indices(const buffer_ref_t& ref);

    // The car record of a vehicle the lane operations pass; null for one that is not ours.
    traffic_car_t* own(traffic_vehicle_t* vehicle);

  private:
    // One queue: its owner (a chain or a prefab record), the lane or curve, its ends and the
    // owner's car count.
    struct queue_ref_t {
        void* owner;
        bool on_prefab;
        int32_t slot;
        int32_t* head;
        int32_t* tail;
        uint32_t* count;
    };
    bool lane_queue(road_chain_t* chain, int32_t lane, queue_ref_t& out);
    bool curve_queue(prefab_item_t* record, int32_t curve, queue_ref_t& out);
    bool queue_of(const traffic_car_t* car, queue_ref_t& out);
    // Links n ahead of / behind c, or as the only car of an empty queue; n joins the queue.
    void join(queue_ref_t& q, traffic_car_t* n);
    void link_alone(queue_ref_t& q, traffic_car_t* n);
    void link_ahead(queue_ref_t& q, traffic_car_t* n, traffic_car_t* c);
    void link_behind(queue_ref_t& q, traffic_car_t* n, traffic_car_t* c);
    // Every car of a chain or prefab record that goes: out of its queue, marked for removal.
    void drop_queue_owner(const void* owner);
    void report_malformed(road_item_u* a, road_item_u* b, road_chain_t* chain);
    // The walk of one queue from its head.
    void advance_queue(int32_t at, float step);
    void remove_special_motion(uint32_t n);
    void add_special_motion(uint32_t n);
    void set_up_vehicle(traffic_car_t* car);
    void create_vehicle_sounds(traffic_car_t* car);
    void create_vehicle_body(traffic_car_t* car);
    // n entries of model m, splitting the colours into n consecutive runs.
    void add_pool_entries(uint32_t m, uint32_t n);
};

// The number of lanes per direction of a road's look (1 without a look).
int32_t traffic_road_lanes(const road_item_u* road);
// Lane span of a road: length x 0.45 for one lane per direction, 1.2 for two, n otherwise.
float traffic_lane_span(const road_item_u* road);
// The next item of the same road after road (the road item beyond its end node), or null.
road_item_u* traffic_next_road(road_item_u* road);

// Registers "traffic" and "traffic_model".
void traffic_register_types(unit_bank_t* bank);

} // namespace kelvo
