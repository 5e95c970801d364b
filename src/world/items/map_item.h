// The map item base: the abstract item that the world container owns, keeps in its item trees,
// drives each frame and saves as a record of the map file.
//
// Items are segment items (the world-rendering base of everything that may own a geometry
// segment) but carry no name entry. The concrete classes (buildings, roads, prefabs, models,
// mission and quest points, movers, cut planes, areas, bus stops) override the operations
// below; road-network nodes (node_item.h) are plain units that the items link.
#pragma once

#include "kernel/math/bounds.h"
#include "kernel/math/math_types.h"
#include "segment/segment.h"
#include "units/unit_ptr.h"
#include "units/unit_token.h"

#include <cstdint>

namespace kelvo {

class file_t;
class node_item_u;
struct traffic_vehicle_t;


// A 24-bit map index as the items keep it: three bytes, lowest first.
inline uint32_t map_index_unpack(const uint8_t (&bytes)[3]) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16;
}
inline void map_index_pack(uint8_t (&bytes)[3], uint32_t index) {
    bytes[0] = uint8_t(index);
    bytes[1] = uint8_t(index >> 8);
    bytes[2] = uint8_t(index >> 16);
}

// The type id written before every item record of a map file.
enum kdop_item_type_t : int32_t {
    KDOP_ITEM_NONE = 0,
    KDOP_ITEM_BUILDINGS = 1,
    KDOP_ITEM_ROAD = 2,
    KDOP_ITEM_PREFAB = 3,
    KDOP_ITEM_MODEL = 4,
    KDOP_ITEM_MISSION_POINT = 5,
    KDOP_ITEM_CUT_PLANE = 7,
    KDOP_ITEM_MOVER = 8,
    KDOP_ITEM_NO_WEATHER = 10,
    KDOP_ITEM_CITY = 11,
    KDOP_ITEM_QUEST_POINT = 13,
    KDOP_ITEM_BUS_STOP = 14,
    KDOP_ITEM_ANIMATED_MODEL = 15,
    KDOP_ITEM_MISSION_MODEL = 16,
};
inline constexpr int32_t KDOP_ITEM_TYPE_MAX = 16;

// What the type table says of an item type: its display name and the item tree that holds it.
struct kdop_item_type_info_t {
    const char* display_name;
    int32_t tree_category;
};
// The entry of a type id; null for 0, 6, 9, 12 and anything outside 1..16.
const kdop_item_type_info_t* kdop_item_type_info(int32_t type_id);

// Item tree categories.
enum : int32_t {
    ITEM_TREE_GEOMETRY = 0, // buildings, roads, prefabs, model and mission model items
    ITEM_TREE_ACTIVE = 1,   // items that join the active list while in view
    ITEM_TREE_CUT = 2,      // cut planes
    ITEM_TREE_COUNT = 3,
};

// Bits of kdop_item_u::state (run time only).
enum : uint32_t {
    ITEM_STATE_ACTIVE = 0x02,
    ITEM_STATE_KEEP_ACTIVE = 0x04,
    ITEM_STATE_DEACTIVATE = 0x08,
    ITEM_STATE_UPDATE_LIST = 0x10,
    // Its data was refused when it was built (one error said why): the item stays inert, with
    // no segment and no further build, until the editor rebuilds it.
    ITEM_STATE_REFUSED = 0x20,
    ITEM_STATE_STOP_BUILT = 0x40,
    ITEM_STATE_COPY_SETTINGS = 0x80000000,
};

// Values of view_distance ("Distance type": "Default", "Close", "Middle", "Far").
inline constexpr uint8_t ITEM_VIEW_DISTANCE_MAX = 3;
// The 24-bit map index that stands for no item or node.
inline constexpr uint32_t MAP_INDEX_NONE = 0xFFFFFF;
// The node base of a record read outside a map (the editor's templates): it names no node.
inline constexpr uint32_t ITEM_NO_NODE_BASE = 0xFFFFFFFF;
// Bytes of the base record every item record begins with.
inline constexpr uint32_t KDOP_ITEM_RECORD_SIZE = 45;

// "kdop_item" (abstract, nameless).
class kdop_item_u : public segment_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    // Empty bounds, every field 0, the next serial.
    explicit kdop_item_u(unit_system_t* system);
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Fatal: "Can not clone instance of abstract class kdop_item_u."
    unit_base_t* clone() const override;
    // Items have no name entry.
    bool is_unnamed_type() const override { return unit_base_t::is_unnamed_type(); }
    bool is_nameless() const override { return unit_base_t::is_nameless(); }
    bool get_name(mstring_t& out) const override { return unit_base_t::get_name(out); }
    token_t get_token() const override { return unit_base_t::get_token(); }

    // The base record: bounds (minima, then maxima), flags, view_distance. Each of the three
    // parts is attempted even after one failed; true only when all succeeded.
    virtual bool save(file_t* file);
    // Reads the base record; a view_distance above 3 is stored as 3; flags and view_distance
    // keep their values when their read fails. node_base offsets the node indices of derived
    // records.
    virtual bool load(file_t* file, uint32_t node_base);
    virtual kdop_item_type_t type_id() const { return KDOP_ITEM_NONE; }
    virtual const char* display_name() const = 0;
    virtual int32_t tree_category() const { return -1; }
    // view_distance - 1, 0 for the default.
    virtual int32_t view_class() const;
    uint32_t node_count() const override = 0;
    virtual node_item_u* get_node(uint32_t slot) = 0;
    virtual void set_node(uint32_t slot, node_item_u* node) {}
    virtual void link_nodes(node_item_u* first, node_item_u* last) = 0;
    segment_t* get_segment() override { return nullptr; }
    virtual void draw_preview() {}
    virtual void cycle_variant(bool forward) {}
    virtual int32_t property_dialog(bool flag) { return 0; }
    virtual void rotate(float dx, float dy, float dz, node_item_u* node) {}
    virtual void rebuild() {}
    virtual void draw_editor_lines() {}
    virtual void set_selected(bool selected, node_item_u* node) {}
    virtual void frame_update() {}
    virtual void activate(bool over_budget) {}
    virtual bool build_segment(segment_t* segment) { return false; }
    virtual void precache() {}
    void deactivate() override {}
    void active_update() override {}
    virtual void segment_switched(bool on) {}
    // Cut planes: the side the camera was on at the last activation (+1 or -1; 0 cuts nothing)
    // and the side of a point (+1, -1, or 0 outside the plane's strip). Other items answer 0.
    virtual int32_t cut_side() const { return 0; }
    virtual int32_t side_of(const vec3_t& point) const { return 0; }
    virtual bool is_segment_active() { return true; }
    virtual float light_factor(const vec3_t& point) { return 1.0f; }
    // Does nothing unless other has the same type_id.
    virtual void copy_settings(kdop_item_u* other) {}
    virtual void after_map_load() {}
    virtual bool is_mission_item() const { return false; }
    // Traffic operations of items with lanes; fatal on every other class.
    virtual void ai_advance_vehicle(traffic_vehicle_t* vehicle, float dt);
    virtual void ai_precache_vehicle(traffic_vehicle_t* vehicle);
    virtual void ai_fill_vehicle_offsets(traffic_vehicle_t* vehicle);
    virtual void ai_update_next_curves(traffic_vehicle_t* vehicle);
    virtual void ai_change_lane(traffic_vehicle_t* vehicle, int32_t lane);

    // The segment item's switch reaches segment_switched.
    void set_segment_active(bool on) final { segment_switched(on); }
    uint32_t item_flags() const override { return map_flags; }

    // The 24-bit map index.
    uint32_t map_index() const;
    void set_map_index(uint32_t index);

    kdop_t bounds;
    // The persistent item flags, whose bits belong to the item class (named apart from the
    // unit flags of unit_base_t, which the unit pointers set).
    uint32_t map_flags = 0;
    uint8_t view_distance = 0;
    uint8_t map_index_bytes[3] = {0, 0, 0};
    uint32_t state = 0;
    uint32_t serial;
};

// The base of items that the world tests every frame (movers): an item that answers false
// leaves the world's testable list.
class testable_item_u : public kdop_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit testable_item_u(unit_system_t* system) : kdop_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    virtual bool test() = 0;

    bool in_test_list = false;
};

// One step of a vehicle's route: a road and its lane, or a prefab and its curve.
struct driveable_item_t {
    link_ptr_t<kdop_item_u> item;
    int32_t lane = 0;
};

// The ten floats of the bounds, minima first; each stops at the first failure (a failed read
// stores 0 in the float it was reading).
bool read_bounds(kdop_item_u* item, file_t* file);
bool write_bounds(const kdop_item_u* item, file_t* file);

// Appends the item to the current world's update list once per frame (state bit 0x10).
void request_frame_update(kdop_item_u* item);
// The current world's cut test for the item (false without a world). The item's segment, when
// it has one, is switched off when a cut plane hides the item, else switched on and moved to the
// front of the LRU list; its stamp stays, since only precache keeps its physics.
bool switch_by_cut_planes(kdop_item_u* item, segment_t* segment);
// Bounds around point widened by radius on all five axes.
void set_bounds_around(kdop_item_u* item, const vec3_t& point, float radius);
// Bounds of every vertex of the segment widened by 0.5; true when a vertex was used. Without
// vertices: the first node's position widened by 50, "Empty edge : %u" and false.
bool fit_bounds_to_segment(kdop_item_u* item, const segment_t* segment);

// Attaches an edge item (road, buildings row) to its start and end node and returns the length
// of its curve (node_item.h).
float link_edge_nodes(node_item_u* start, kdop_item_u* item, node_item_u* end);

// The token of a definition unit's name after its first '.' (0 for null); false when that text
// is no valid token.
bool save_unit_token(const unit_base_t* unit, token_t& out);
// The unit named prefix + "." + the token's text; null for token 0 (bit 63 ignored).
unit_t* find_unit_by_token(token_t token, const char* prefix);

} // namespace kelvo
