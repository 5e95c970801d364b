// Prefab items: a ready-made piece of road network (a junction, a crossing, a square) placed as a
// whole. The shape comes from an entry of the world's prefab table: a model for the geometry and
// a prefab descriptor (world/defs/prefab_descriptor.h) with the nodes, the AI curves, the traffic
// lights and the navigation entries. The item joins two to six road-network nodes, places the
// descriptor's content in the world, makes the traffic lights and answers the traffic's
// questions about its curves.
//
// Node slot i holds descriptor node (i + origin) mod n; descriptor node d sits at slot
// (d - origin + n) mod n. The rotation R turns about Z by z_rotation degrees first, then about
// Y by y_rotation degrees: R = q(Y) q(Z).
//
// The geometry, terrain and physics of a prefab are built by the world-rendering builders, which
// register prefab_builder_t; until they do, a prefab builds nothing.
//
// Traffic: a vehicle on a prefab has the index of the curve it follows as its lane
// (traffic_vehicle.h). At the end of a curve it takes a successor chosen at random, or leaves
// into the road at the curve's exit.
#pragma once

#include "k3core/collections/arrays.h"
#include "units/unit_ptr.h"
#include "world/defs/prefab_descriptor.h"
#include "world/items/map_item.h"
#include "world/items/node_item.h"
#include "world/items/traffic_light.h"
#include "world/items/traffic_vehicle.h"

#include <cstdint>

namespace kelvo {

class base_ctrl_u;
class prefab_item_u;
class road_item_u;

// Prefab bits of kdop_item_u::map_flags.
enum : uint32_t {
    PREFAB_NO_BOUNDARY = 0x10000,
    PREFAB_HIDDEN_IN_UI_MAP = 0x20000,
    PREFAB_STATE_BORDER = 0x40000,
    PREFAB_TRAFFIC_LIGHTS = 0x80000,
};

// Route planning looks this far ahead (squared metres) and this many curves deep.
inline constexpr float PREFAB_ROUTE_REACH_SQ = 22500.0f;
inline constexpr uint32_t PREFAB_ROUTE_DEPTH_MAX = 32;
// The steps a planned route holds: each step is checked against the route, and a descriptor
// with thousands of curves would otherwise give routes of thousands of steps.
inline constexpr uint32_t PREFAB_ROUTE_STEPS_MAX = 128;
// Seconds a vehicle halts when it leaves a curve with PREFAB_CURVE_HOLD.
inline constexpr float PREFAB_HOLD_SECONDS = 3.0f;
inline constexpr uint32_t PREFAB_RECORD_LEAST = 61;
// The editor draws each AI curve as 16 segments raised by 1 m, the first in this colour and each
// further one smaller by the step.
inline constexpr uint32_t PREFAB_LINE_SEGMENTS = 16;
inline constexpr float PREFAB_LINE_RAISE = 1.0f;
inline constexpr uint32_t PREFAB_LINE_COLOR = 0xFF40FF40;
inline constexpr uint32_t PREFAB_LINE_COLOR_STEP = 0xA00;
inline constexpr uint32_t PREFAB_RECORD_PER_NODE = 16;

// The prefab geometry builder's operations (world rendering). Each answers its success.
struct prefab_builder_t {
    // Parts, geometry and terrain of the prefab into the segment.
    bool (*build_prefab)(segment_t* segment, prefab_item_u* prefab);
    // The physics shapes of the prefab's model and of the segment.
    bool (*create_prefab_model_shapes)(segment_t* segment, prefab_item_u* prefab);
    bool (*create_prefab_shapes)(segment_t* segment, prefab_item_u* prefab);
    // The prefab built into the world's shared temporary segment only to fit its bounds.
    bool (*fit_bounds)(prefab_item_u* prefab);
};
// Null (the default) builds nothing.
void prefab_set_builder(const prefab_builder_t* builder);
const prefab_builder_t* prefab_get_builder();

// "prefab_item" ("Prefab", type 3).
class prefab_item_u : public kdop_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    // Per-node settings at their defaults: vegetation -1, profile coefficient 1.
    explicit prefab_item_u(unit_system_t* system);
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Takes the segment out of the pool, drops the node links and the traffic lights.
    void destroy() override;
    unit_base_t* clone() const override;

    // The record: type 3, base record, prefab, look, the n slot node indices, light models,
    // origin, rotations, then n per-node settings (n = the descriptor's node count).
    bool save(file_t* file) override;
    // A prefab entry outside the table, or one without a usable descriptor, leaves the record's
    // length unknown: "[game] Prefab %u refers to prefab entry %u, which has no usable
    // descriptor; the map cannot be read past it." and false. A negative node index leaves its
    // slot as it is; any other that does not resolve fails the load.
    bool load(file_t* file, uint32_t node_base) override;
    kdop_item_type_t type_id() const override { return KDOP_ITEM_PREFAB; }
    const char* display_name() const override { return "Prefab"; }
    int32_t tree_category() const override { return ITEM_TREE_GEOMETRY; }
    // The descriptor's node count (0 without a descriptor).
    uint32_t node_count() const override;
    node_item_u* get_node(uint32_t slot) override;
    void set_node(uint32_t slot, node_item_u* node) override;
    // The prefab is attached at first (slot 0); the other slots find or make their nodes where
    // the descriptor places them. last is not used.
    void link_nodes(node_item_u* first, node_item_u* last) override;
    segment_t* get_segment() override { return segment; }
    // prefab = (prefab +/- 1) mod table size; origin = 0.
    void cycle_variant(bool forward) override;
    // y_rotation += round(dx), z_rotation += round(dz); slot 0 stays, every node is re-placed.
    void rotate(float dx, float dy, float dz, node_item_u* node) override;
    void rebuild() override;
    // Every AI curve as PREFAB_LINE_SEGMENTS lines.
    void draw_editor_lines() override;
    void frame_update() override;
    void activate(bool over_budget) override;
    bool build_segment(segment_t* target) override;
    void precache() override;
    void deactivate() override;
    void active_update() override;
    // Switched off: every traffic light goes back to its placement and sleeps, upright again.
    void segment_switched(bool on) override;
    // The property dialog (item_dialogs.h), and what its result asks of the item.
    int32_t property_dialog(bool flag) override;
    void copy_settings(kdop_item_u* other) override;
    // Prefab curves carry no lateral offsets.
    void ai_fill_vehicle_offsets(traffic_vehicle_t*) override {}
    // The vehicle's curve in world space with its blinkers; no traffic light. A lane that is no
    // curve of the prefab stops the vehicle.
    void ai_precache_vehicle(traffic_vehicle_t* vehicle) override;
    void ai_advance_vehicle(traffic_vehicle_t* vehicle, float dt) override;
    // route from plan_route; merging = the other curves that lead into the curve's first
    // successor.
    void ai_update_next_curves(traffic_vehicle_t* vehicle) override;
    // The rest of ai_advance_vehicle once distance has moved on: the vehicle's place on its
    // curve, or the step past its end into the next curve (a hold of PREFAB_HOLD_SECONDS after
    // a curve with PREFAB_CURVE_HOLD) or the exit road; without either the vehicle stops. depth
    // counts the joins this advance has crossed (also through roads).
    void advance_past_end(traffic_vehicle_t* vehicle, uint32_t depth);

    // The descriptor of the prefab table entry; null when the index lies outside the table or
    // the entry has none.
    prefab_desc_u* get_desc() const;
    // Curve record of the descriptor; null without a descriptor or for a curve it does not have.
    const prefab_desc_curve_t* get_curve(int32_t curve) const;
    // R x (direction of the descriptor node at the node's slot); (-1, 0, 0) for a node that is
    // not the prefab's.
    vec3_t get_node_direction(const node_item_u* node);
    // R from the two angles; position = slot 0's position - R x position of descriptor node
    // origin.
    void update_placement();
    quat_t rotation() const;
    // The slot of descriptor node d, and the descriptor node of slot i.
    uint32_t slot_of(uint32_t d) const;
    uint32_t desc_node_of(uint32_t slot) const;

    // Traffic. The entry curve of the vehicle's road lane at the node (1 to 8 in magnitude);
    // -1 when there is none or the node is not the prefab's.
    int32_t lane_curve(const node_item_u* node, int32_t lane);
    // The road and lane a vehicle leaving the prefab at the end of curve enters; false when the
    // curve leaves into no live road with a segment, or against a one-way road.
    bool exit_road(int32_t curve, road_item_u*& road, int32_t& lane);
    // The next curve after curve, chosen at random among its successors (the engine's crt_rand)
    // with closed exits and curves kept from the random choice passed over; -1 without
    // successors.
    int32_t choose_next_curve(int32_t curve);
    // Appends to the vehicle's route the curves it will follow after curve, depth first, up to
    // 150 m from its reference_position; a curve without successors adds its exit road while
    // the vehicle is on a prefab. The walk stops at a curve already in the route,
    // PREFAB_ROUTE_DEPTH_MAX curves deep and at PREFAB_ROUTE_STEPS_MAX steps (one error for the
    // prefab).
    void plan_route(traffic_vehicle_t* vehicle, int32_t curve);
    // The world position of a point / direction of prefab space.
    vec3_t to_world(const vec3_t& point) const;
    vec3_t turn(const vec3_t& direction) const;
    // One light per descriptor light whose node has one to three entry curves; only with
    // PREFAB_TRAFFIC_LIGHTS.
    void create_traffic_lights();
    void release_traffic_lights();

    int32_t prefab = 0;
    int32_t look = 0;
    link_ptr_t<node_item_u> nodes[PREFAB_NODES_MAX];
    int16_t node_vegetation[PREFAB_NODES_MAX];
    int16_t node_terrain_shader[PREFAB_NODES_MAX];
    float node_profile_coef[PREFAB_NODES_MAX];
    uint32_t node_terrain[PREFAB_NODES_MAX];
    uint16_t light_models = 0;
    int16_t origin = 0;
    int16_t y_rotation = 0;
    int16_t z_rotation = 0;
    segment_t* segment = nullptr;
    placement_t placement;
    array_dyn_t<owner_ptr_t<tr_light_item_u>> traffic_lights;

  private:
    // The item on the other side of one of the prefab's nodes.
    kdop_item_u* far_side(const node_item_u* node) const;
    // The descriptor's node count (at most 6) with the origin reduced into it; false without a
    // descriptor or nodes.
    bool layout(prefab_desc_u*& desc, uint32_t& n, uint32_t& o) const;
    void plan_from(const vec3_t& reference, bool on_prefab, array_t<driveable_item_t>& route,
                   int32_t curve, uint32_t depth);
    // The route of a vehicle on this prefab was cut at PREFAB_ROUTE_STEPS_MAX (said once).
    bool route_cut = false;
    bool build_into(segment_t* target);
    // A segment from the world's pool with the prefab built into it; false (the segment given
    // back) when there is none or the build fails.
    bool take_and_build(base_ctrl_u* world);
    // A built segment switched on with the prefab's traffic lights and its curves handed to the
    // traffic; false when no segment could be built.
    bool build_new_segment();
};

// Registers the prefab with the item factory (type 3, map_file.h).
void register_prefab_item_classes();

} // namespace kelvo
