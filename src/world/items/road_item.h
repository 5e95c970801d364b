// Road items: the edges of the road network. A road runs from its start node to its end node
// along the cubic curve of the two nodes (node_item.h) and carries its look (lanes, widths,
// one-way), its shaders and two side blocks. It owns the signs placed on it and the stamps
// painted on it (both saved inside its record), and, while built, the side models, random
// street signs and decals made from those settings.
//
// The geometry comes from the world-rendering builders, which register themselves through
// road_set_builder; until one is registered no road is built (said once).
//
// The lane operations drive AI vehicles (traffic_vehicle_t) along the road's lanes and across
// its joins. What they need of prefabs (the lane curves) and of the traffic queue (leaving a
// road, entering a prefab, ending a lane change) they reach through road_traffic_hooks_t, which
// the prefab and traffic code register.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/collections/pointers/pointers_auto.h"
#include "kernel/math/math_types.h"
#include "units/unit_ptr.h"
#include "world/items/map_item.h"
#include "world/items/node_item.h"
#include "world/items/traffic_light.h"

#include <cstdint>

namespace kelvo {

class decal_mesh_t;
class sign_item_u;
class traffic_light_timer_u;
struct road_look_t;

// Road bits of kdop_item_u::map_flags.
enum : uint32_t {
    ROAD_NOISE_LEFT = 0x3,
    ROAD_NOISE_RIGHT = 0xC,
    ROAD_TRANSITION_LEFT = 0x30,
    ROAD_TRANSITION_RIGHT = 0xC0,
    ROAD_SIDEWALK_LEFT = 0x300,  // 0 = 8 m, 0x100 = 12 m, 0x200 = 2 m, 0x300 = 0 m
    ROAD_SIDEWALK_RIGHT = 0xC00, // 0 = 8 m, 0x400 = 12 m, 0x800 = 2 m, 0xC00 = 0 m
    ROAD_NO_RANDOM_SIGN = 0x2000,
    ROAD_CRACKS = 0x4000,
    ROAD_TERRAIN_EDGE = 0x10000,
    ROAD_INVERT_RIGHT_RAILING = 0x20000,
    ROAD_INVERT_LEFT_RAILING = 0x40000,
    ROAD_CITY = 0x80000,
    ROAD_SHIFT_RIGHT_MODELS = 0x100000,
    ROAD_SHIFT_LEFT_MODELS = 0x200000,
    ROAD_NO_TRAFFIC = 0x400000,
    ROAD_HALF_STEP = 0x1000000,
    ROAD_HIDDEN_IN_UI_MAP = 0x2000000,
    ROAD_NO_SPEED_SIGNS = 0x4000000,
    ROAD_NO_BOUNDARY = 0x8000000,
    ROAD_KIND = 0x90000,
};

// Masks of copy_settings from a dialog result (state bit ITEM_STATE_COPY_SETTINGS): one bit per
// setting; the side fields take twelve bits each, right side first, in road_side_t order.
enum : uint32_t {
    ROAD_COPY_LOOK = 0x1,
    ROAD_COPY_ROAD_SHADER = 0x2,
    ROAD_COPY_RIGHT_FIRST = 0x4,
    ROAD_COPY_LEFT_FIRST = 0x4000,
    ROAD_COPY_CENTER_SHADER = 0x4000000,
    ROAD_COPY_VIEW_DISTANCE = 0x8000000,
};

// The railing index that marks a tunnel.
inline constexpr int16_t ROAD_TUNNEL_RAILING = 18;
// Bytes of a road record after the type id, without its signs and stamps.
inline constexpr uint32_t ROAD_RECORD_SIZE = 135;
// The lane width of the game's traffic, metres.
inline constexpr float ROAD_LANE_WIDTH = 4.5f;
// A curve shorter than this counts as passed at once.
inline constexpr float ROAD_LENGTH_MIN = 1e-4f;
// One advance crosses at most this many joins; a vehicle still past its end then stops.
inline constexpr uint32_t ROAD_ADVANCE_STEPS_MAX = 64;

// The settings of one side of a road; lengths in centimetres.
struct road_side_t {
    int16_t railing = -1;
    int16_t railing_offset = 0;
    int16_t model = -1; // a sign model, placed along the side after a build
    int16_t model_offset = 0;
    int16_t model_distance = 40;
    int16_t terrain_shader = 0;
    int16_t quad_count = 8;
    int16_t terrain_profile = 0;
    float profile_coef = 1.0f;
    int16_t vegetation = -1;
    int16_t sidewalk = -1;
    int32_t height_offset = 0;
};
static_assert(sizeof(road_side_t) == 28);


// What the road and prefab lane operations read and write of an AI vehicle. Lengths in metres,
// the height offsets in centimetres.
struct traffic_vehicle_t {
    // The lateral offset at t: the delta counts only when its magnitude exceeds 1.
    float lane_offset_at(float t) const;
    // The height offset at t in metres, the delta likewise.
    float height_offset_at(float t) const;

    link_ptr_t<node_item_u> passed_node;
    link_ptr_t<kdop_item_u> item;
    int32_t lane = 1;
    float distance = 0.0f;
    float lane_change_end = 0.0f;
    float length = 0.0f;
    float t = 0.0f;
    vec3_t position = {0.0f, 0.0f, 0.0f};
    quat_t rotation = {1.0f, 0.0f, 0.0f, 0.0f};
    uint8_t changing_lane = 0;
    vec3_t reference_position = {0.0f, 0.0f, 0.0f};
    vec3_t tangent = {0.0f, 0.0f, -1.0f};
    vec3_t curve_start = {0.0f, 0.0f, 0.0f};
    vec3_t curve_end = {0.0f, 0.0f, 0.0f};
    vec3_t start_tangent = {0.0f, 0.0f, 0.0f};
    vec3_t end_tangent = {0.0f, 0.0f, 0.0f};
    float speed = 0.0f; // m/s
    uint8_t stopped = 0;
    int32_t light_group = -1;
    link_ptr_t<traffic_light_timer_u> light_timer;
    array_dyn_t<driveable_item_t> route;
    array_dyn_t<driveable_item_t> merging;
    uint8_t blinker_left = 0;
    uint8_t blinker_right = 0;
    uint8_t blinking = 0;
    float hold_time = 0.0f;
    float offset_delta = 0.0f;
    float offset_base = 0.0f;
    float height_base = 0.0f;
    float height_delta = 0.0f;
};

// A prefab's curve for a lane arriving at one of its nodes.
struct prefab_lane_curve_t {
    int32_t curve = -1;       // the prefab's curve index, the vehicle's lane on the prefab
    int32_t light_group = -1; // the traffic-light group of the curve
};

// What the lane operations need of the prefab items and of the traffic queue. The prefab and
// traffic code register one; without it no prefab offers a curve, so a lane that ends at a
// prefab leads nowhere, and the queue operations do nothing.
class road_traffic_hooks_t {
  public:
    virtual ~road_traffic_hooks_t() = default;
    // The prefab's curve for a vehicle on lane arriving at node; false when there is none.
    virtual bool lane_curve(kdop_item_u* prefab, node_item_u* node, int32_t lane,
                            prefab_lane_curve_t& out) {
        return false;
    }
    // Appends the curves reachable from curve of the prefab to the vehicle's route.
    virtual void plan_route(kdop_item_u* prefab, int32_t curve, traffic_vehicle_t* vehicle) {}
    // Takes the vehicle out of the queue of its current road or prefab.
    virtual void leave_item(traffic_vehicle_t* vehicle) {}
    // Links the vehicle to the prefab with curve as its lane and queues it on the curve.
    virtual void enter_prefab(int32_t curve, traffic_vehicle_t* vehicle, kdop_item_u* prefab) {}
    // Takes the vehicle off the lane-change list and clears its lane-change flags.
    virtual void end_lane_change(traffic_vehicle_t* vehicle) {}
};

// Null unregisters.
void road_set_traffic_hooks(road_traffic_hooks_t* hooks);
road_traffic_hooks_t* road_get_traffic_hooks();

class road_item_u;

// The world-rendering builders of roads. Each operation answers false when it fails.
class road_builder_t {
  public:
    virtual ~road_builder_t() = default;
    // The road's geometry (or the terrain strip's, for a terrain edge) into segment.
    virtual bool build(segment_t* segment, road_item_u* road, bool rebuild) = 0;
    // The physics shapes of a built segment.
    virtual bool create_shapes(segment_t* segment, road_item_u* road) = 0;
};

// Null unregisters. Without a builder every build fails, with one warning for the program.
void road_set_builder(road_builder_t* builder);

// "road_item" ("Road", type 2).
class road_item_u : public kdop_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit road_item_u(unit_system_t* system);
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Gives its segment back, drops both nodes and everything it owns.
    void destroy() override;
    unit_base_t* clone() const override;

    // Type id, base record, the road's record with its signs and stamps. Every write is
    // attempted even after one failed.
    bool save(file_t* file) override;
    // The fields in record order; the signs and stamps are read even when a node index does not
    // resolve. False on a short read or an unresolved node index.
    bool load(file_t* file, uint32_t node_base) override;
    kdop_item_type_t type_id() const override { return KDOP_ITEM_ROAD; }
    const char* display_name() const override { return "Road"; }
    int32_t tree_category() const override { return ITEM_TREE_GEOMETRY; }
    uint32_t node_count() const override { return 2; }
    node_item_u* get_node(uint32_t slot) override;
    void set_node(uint32_t slot, node_item_u* node) override;
    void link_nodes(node_item_u* first, node_item_u* last) override;
    segment_t* get_segment() override { return segment; }
    // length from the curve; with a segment a fresh one replaces it and is built (with the
    // decorations); without, the road is built into a temporary segment only to fit its bounds.
    void rebuild() override;
    // The hookup handlers of the signs' and side models' models.
    void frame_update() override;
    void activate(bool over_budget) override;
    bool build_segment(segment_t* target) override;
    void precache() override;
    void deactivate() override;
    // Draws the signs of the three arrays and the decals.
    void active_update() override;
    // Switched off: every sign stands again at its placement.
    void segment_switched(bool on) override;
    bool is_segment_active() override;
    void copy_settings(kdop_item_u* other) override;
    void ai_advance_vehicle(traffic_vehicle_t* vehicle, float dt) override;
    void ai_precache_vehicle(traffic_vehicle_t* vehicle) override;
    void ai_fill_vehicle_offsets(traffic_vehicle_t* vehicle) override;
    void ai_update_next_curves(traffic_vehicle_t* vehicle) override;
    void ai_change_lane(traffic_vehicle_t* vehicle, int32_t lane) override;

    // The road's entry of the world's look table; null for look -1, a look outside the table
    // or a world without definitions.
    static const road_look_t* get_road_look(const road_item_u* road);
    // The curve point and unit tangent at t = 0.5.
    void get_mid_point(vec3_t& point, vec3_t& direction) const;
    // The curve: end points and tangents scaled by length / 3; false without both nodes.
    bool curve(vec3_t& start, vec3_t& start_tangent, vec3_t& end, vec3_t& end_tangent) const;
    bool is_terrain_edge() const { return (map_flags & ROAD_TERRAIN_EDGE) != 0; }
    // Either side's railing marks a tunnel.
    bool is_tunnel() const;

    // Places the random signs, side models and saved signs of a built road (not for terrain
    // edges).
    void place_decorations();
    // Releases the physics and models of all signs, empties the side models and random signs.
    void release_decorations();

    int32_t look = 0;
    int32_t road_shader = 0;
    link_ptr_t<node_item_u> start_node;
    link_ptr_t<node_item_u> end_node;
    road_side_t right;
    road_side_t left;
    int16_t center_shader = 0;
    float length = 0.0f;
    int32_t road_index = -1;
    array_dyn_t<owner_ptr_t<sign_item_u>> signs;
    array_dyn_t<owner_ptr_t<sign_item_u>> side_models;
    array_dyn_t<owner_ptr_t<sign_item_u>> random_signs;
    array_dyn_t<owner_ptr_t<stamp_item_u>> stamps;
    segment_t* segment = nullptr;
    uint32_t changed_flag_groups = 0;
    array_dyn_t<auto_ptr_t<decal_mesh_t>> decals;

  private:
    // A segment from the pool built for this road; null (segment given back) on failure.
    segment_t* take_built_segment();
    // take_built_segment into segment, then switch_on_built; false when the build failed.
    bool build_new_segment();
    // The built segment switched on, the decorations placed, the road given to traffic.
    void switch_on_built();
    // Registers the road with the world's traffic, unless it has no look.
    void add_to_traffic();
    // Look valid for building: -1 or inside the table (an index outside gives one error).
    bool look_usable() const;
    void place_random_signs();
    void place_side_models(const road_side_t& side, float offset_sign, uint32_t shift_flag);
    // The vehicle's place at its distance, or the join past the end crossed; depth counts the
    // joins this advance has crossed.
    void advance_past_end(traffic_vehicle_t* vehicle, uint32_t depth);
};

// Registers the road with the item factory (type 2, map_file.h).
void register_road_item_classes();

} // namespace kelvo
