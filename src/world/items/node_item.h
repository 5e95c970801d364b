// Road-network nodes: the vertices of the road graph. A node is a point with a direction of
// travel and two item links, the item that leaves it in its direction (forward) and the item
// that arrives at it (backward). Roads and buildings rows run from node to node, prefabs join
// several, other items stand on one. The world container owns every node in its node array.
#pragma once

#include "kernel/math/math_types.h"
#include "units/unit_ptr.h"
#include "world/items/map_item.h"

#include <cstdint>

namespace kelvo {

class file_t;

// Node flag bits; other bits are carried and saved unchanged.
enum : uint32_t {
    NODE_LINKED = 0x1,              // an edge starts here, or an item is attached here
    NODE_SHOW_ROAD_NAME = 0x2,      // "Show road name in UI map"
    NODE_KEEP_DIRECTION = 0x4,      // linking does not smooth the direction
    NODE_CLOSED_EXIT = 0x8,         // prefab traffic does not choose curves ending here
    NODE_NO_CITY_ARROW = 0x2000000, // "Disable city arrow"
    NODE_PROPAGATE_MARK = 0x80000000,
};

inline constexpr uint8_t NODE_NO_ROAD_NAME = 255;
inline constexpr uint32_t NODE_RECORD_SIZE = 37;
// Item index of a node record that names no item.
inline constexpr uint32_t NODE_NO_ITEM = 0xFFFFFFFF;

// "node_item" (nameless).
class node_item_u : public unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    // Direction (1, 0, 0), no items, flags 0, no road name, the next serial.
    explicit node_item_u(unit_system_t* system);
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Releases both item links.
    void destroy() override;
    // A fresh node with default fields.
    unit_base_t* clone() const override;

    // The 37-byte record; item indices from the current world (-1 for none).
    virtual bool save(file_t* file);
    // Reads the record; an item index other than 0xFFFFFFFF names item index + import_offset of
    // the current world; outside the item array: "wrong item index", link unchanged. False on
    // a short read, and with an error naming the file for a position that is not finite or lies
    // beyond DATA_POSITION_LIMIT, or a direction that is not a unit direction (data_number.h):
    // the map is refused, the node keeps its fields.
    virtual bool load(file_t* file, uint32_t import_offset);
    // Position, direction, flags and road name; the item links stay.
    virtual void copy_settings(const node_item_u* other);
    // The node's property dialog (item_dialogs.h): a changed road name is given on to the
    // nodes joined to this one (base_ctrl_u::propagate_road_name). The dialog's result.
    int32_t property_dialog();

    uint32_t map_index() const;
    void set_map_index(uint32_t index);
    // The type id of the backward (first) and forward (second) item; 0 for none or a dead one.
    int32_t first_link_type() const;
    int32_t second_link_type() const;

    vec3_t position = {0.0f, 0.0f, 0.0f};
    vec3_t direction = {1.0f, 0.0f, 0.0f};
    link_ptr_t<kdop_item_u> backward_item;
    link_ptr_t<kdop_item_u> forward_item;
    // NODE_* bits (named apart from the unit flags of unit_base_t).
    uint32_t node_flags = 0;
    uint8_t road_name_index = NODE_NO_ROAD_NAME;
    uint8_t index_bytes[3] = {0, 0, 0};
    uint32_t serial;
};

// The node an item record names by index, shifted by node_base, in the current world: true
// with null for a negative index (no node), true with the node (made when its slot is empty),
// false with null when the index lies outside the node array.
bool record_node(uint32_t index, uint32_t node_base, node_item_u*& out);

// Length of the cubic Bezier curve between two nodes (control points along the directions at a
// third of the length): four fixed-point passes over a 300-segment polyline, from 3 m.
float curve_length(const vec3_t& end_direction, const vec3_t& start_direction, const vec3_t& start,
                   const vec3_t& end);

} // namespace kelvo
