// Road items: the edges of the road network. A road runs from its start node to its end node
// along the cubic curve of the two nodes (node_item.h) and carries its look (lanes, widths,
// one-way), its shaders and two side blocks. It owns the signs placed on it and the stamps
// painted on it (both saved inside its record), and, while built, the side models, random
// street signs and decals made from those settings.
//
// The geometry comes from the world-rendering builders, which register themselves through
// road_set_builder; until one is registered no road is built (said once).
//
// The lane operations drive AI vehicles (traffic_vehicle.h) along the road's lanes and across
// its joins into the next road or prefab; the traffic queue hears of every move.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/collections/pointers/pointers_auto.h"
#include "kernel/math/math_types.h"
#include "units/unit_ptr.h"
#include "world/items/map_item.h"
#include "world/items/node_item.h"
#include "world/items/traffic_light.h"
#include "world/items/traffic_vehicle.h"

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
// Terrain quads beside one side of a road at most.
inline constexpr uint32_t ROAD_QUADS_MAX = 64;
// Bytes of a road record after the type id, without its signs and stamps.
inline constexpr uint32_t ROAD_RECORD_SIZE = 135;
// The lane width of the game's traffic, metres.
inline constexpr float ROAD_LANE_WIDTH = 4.5f;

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
    // 15 m steps (5 m with "Half road step"), rounded up; 0 below half a step.
    uint32_t step_count() const override;
    // A terrain edge's steps: one per quad size (16 m with the right "Sidewalk size" bit 0x400,
    // else 12 m with 0x800, else 4 m), rounded up; 0 below half a quad.
    uint32_t terrain_step_count() const override;
    // The quad count of the right (0) or left (1) side block within 0 .. ROAD_QUADS_MAX.
    uint32_t side_cells(uint32_t side) const override;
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
    // The property dialog (item_dialogs.h), and what its result asks of the item.
    int32_t property_dialog(bool flag) override;
    void copy_settings(kdop_item_u* other) override;
    void ai_advance_vehicle(traffic_vehicle_t* vehicle, float dt) override;
    void ai_precache_vehicle(traffic_vehicle_t* vehicle) override;
    void ai_fill_vehicle_offsets(traffic_vehicle_t* vehicle) override;
    void ai_update_next_curves(traffic_vehicle_t* vehicle) override;
    void ai_change_lane(traffic_vehicle_t* vehicle, int32_t lane) override;
    // The rest of ai_advance_vehicle once distance has moved on: the vehicle's place on its lane,
    // or the join past the end crossed. depth counts the joins this advance has crossed (also
    // through prefabs, prefab_item_u::advance_past_end).
    void advance_past_end(traffic_vehicle_t* vehicle, uint32_t depth);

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
    // Look valid for building: inside the table (an index outside gives one error), or -1
    // ("none") on a terrain edge; a road with look -1 builds nothing, without an error.
    bool look_usable() const;
    void place_random_signs();
    void place_side_models(const road_side_t& side, float offset_sign, uint32_t shift_flag);
};

// Registers the road with the item factory (type 2, map_file.h).
void register_road_item_classes();

} // namespace kelvo
