/*
 * Provides what the map item types have in common: the table of type names and tree categories,
 * the base record with bounds, flags and view distance, and the defaults of the item operations.
 * Its free functions let concrete items queue themselves for frame updates, switch their segment
 * by the cut planes and compute their bounds. link_edge_nodes() ties an edge item between two
 * nodes and settles the nodes' directions before measuring the curve. The last two functions turn
 * a unit's name into a saved token and find the unit again from it.
 */
#include "world/items/map_item.h"

#include "kernel/assert.h"
#include "kernel/math/bounds.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "units/unit_names.h"
#include "world/base_ctrl.h"
#include "world/items/node_item.h"
#include "world/items/record_fields.h"

#include "k3core/strings/strings_dyn.h"

#include <cmath>
#include <cstring>

namespace kelvo {
namespace {

// Handed out by the constructor, so serials rise in the order of construction. The record does not
// hold them; a loaded item has the serial of its new object.
uint32_t g_item_serial = 0;

// The base record: ten floats of bounds, the flags, the view distance.
static_assert(sizeof(kdop_t) + sizeof(uint32_t) + sizeof(uint8_t) == KDOP_ITEM_RECORD_SIZE);

} // namespace

const kdop_item_type_info_t* kdop_item_type_info(int32_t type_id) {
    // Indexed directly by type id, so the rows must stay in id order: row 14 is "Bus Stop". Rows
    // with a null name hold the place of ids without a type, and the lookup answers null for them.
    static const kdop_item_type_info_t table[KDOP_ITEM_TYPE_MAX + 1] = {
        {nullptr, -1},
        {"Buildings", ITEM_TREE_GEOMETRY},
        {"Road", ITEM_TREE_GEOMETRY},
        {"Prefab", ITEM_TREE_GEOMETRY},
        {"Model", ITEM_TREE_GEOMETRY},
        {"Generic Mission Point", ITEM_TREE_ACTIVE},
        {nullptr, -1},
        {"Cut plane", ITEM_TREE_CUT},
        {"Mover", ITEM_TREE_ACTIVE},
        {nullptr, -1},
        {"No weather", ITEM_TREE_ACTIVE},
        {"city", ITEM_TREE_ACTIVE},
        {nullptr, -1},
        {"Quest Point", ITEM_TREE_ACTIVE},
        {"Bus Stop", ITEM_TREE_ACTIVE},
        {"Animated Model", ITEM_TREE_ACTIVE},
        {"Mission Model", ITEM_TREE_GEOMETRY},
    };
    if (type_id < 1 || type_id > KDOP_ITEM_TYPE_MAX || !table[type_id].display_name)
        return nullptr;
    return &table[type_id];
}

const unit_attribute_t kdop_item_u::attributes[] = {
    {&kdop_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
// The null creator marks the class as abstract: concrete items pass a create function here and
// override clone().
const unit_descriptor_t kdop_item_u::descriptor = unit_describe(
    "kdop_item", "kdop_item_u", nullptr, &segment_item_u::descriptor, kdop_item_u::attributes);

const unit_attribute_t testable_item_u::attributes[] = {
    {&testable_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t testable_item_u::descriptor =
    unit_describe("testable_item", "testable_item_u", nullptr, &kdop_item_u::descriptor,
                  testable_item_u::attributes);

// Bounds start empty rather than zero, so that growing them by a first point does not also take in
// the origin.
kdop_item_u::kdop_item_u(unit_system_t* system)
    : segment_item_u(system), bounds(kdop_empty()), serial(g_item_serial++) {}

unit_base_t* kdop_item_u::clone() const {
    K_FATAL("Can not clone instance of abstract class kdop_item_u.");
}

bool kdop_item_u::save(file_t* file) {
    bool ok = write_bounds(this, file);
    ok = write_record_field(file, map_flags) && ok;
    ok = write_record_field(file, view_distance) && ok;
    return ok;
}

bool kdop_item_u::load(file_t* file, uint32_t) {
    // The whole record in one read; a record cut short is read field by field, as far as it
    // goes.
    uint8_t record[KDOP_ITEM_RECORD_SIZE];
    if (file->read(record, sizeof record)) {
        // The fields are copied out because their places in the byte buffer need not be aligned
        // for floats. The minima fill bytes 0 to 19, the maxima 20 to 39, the flags 40 to 43 and
        // the view distance byte 44, the order in which save() writes them.
        std::memcpy(bounds.min, record, sizeof bounds.min);
        std::memcpy(bounds.max, record + sizeof bounds.min, sizeof bounds.max);
        uint32_t read_flags;
        std::memcpy(&read_flags, record + 40, sizeof read_flags);
        map_flags = read_flags;
        const uint8_t distance = record[44];
        view_distance = distance > ITEM_VIEW_DISTANCE_MAX ? ITEM_VIEW_DISTANCE_MAX : distance;
        return true;
    }
    // This path starts again with the first field, so it counts on the failed read having left the
    // file position where it was.
    bool ok = read_bounds(this, file);
    uint32_t read_flags;
    if (read_record_field(file, read_flags))
        map_flags = read_flags;
    else
        ok = false;
    uint8_t distance;
    if (read_record_field(file, distance))
        view_distance = distance > ITEM_VIEW_DISTANCE_MAX ? ITEM_VIEW_DISTANCE_MAX : distance;
    else
        ok = false;
    return ok;
}

// Distances 0 and 1 share class 0; above that the class is one less, so 5 gives 4.
int32_t kdop_item_u::view_class() const {
    return view_distance == 0 ? 0 : int32_t(view_distance) - 1;
}

// Reaching one of these ai_ bodies means a vehicle was given to an item whose class does not
// override the operation, and the program stops.
void kdop_item_u::ai_advance_vehicle(traffic_vehicle_t*, float) {
    K_FATAL("Unexpected ai_advance_vehicle() method called.");
}
void kdop_item_u::ai_precache_vehicle(traffic_vehicle_t*) {
    K_FATAL("Unexpected ai_precache_vehicle() method called.");
}
void kdop_item_u::ai_fill_vehicle_offsets(traffic_vehicle_t*) {
    K_FATAL("Unexpected ai_fill_vehicle_offsets() method called.");
}
void kdop_item_u::ai_update_next_curves(traffic_vehicle_t*) {
    K_FATAL("Unexpected ai_update_next_curves() method called.");
}
void kdop_item_u::ai_change_lane(traffic_vehicle_t*, int32_t) {
    K_FATAL("Unexpected ai_change_lane() method called.");
}

uint32_t kdop_item_u::map_index() const {
    return map_index_unpack(map_index_bytes);
}

void kdop_item_u::set_map_index(uint32_t index) {
    map_index_pack(map_index_bytes, index);
}

bool read_bounds(kdop_item_u* item, file_t* file) {
    float* values[10];
    for (uint32_t i = 0; i < 5; ++i) {
        // The pointers are collected in file order, five minima and then five maxima, so one loop
        // can read them. At a failed read that value becomes 0 and the ones after it keep what
        // they had.
        values[i] = &item->bounds.min[i];
        values[5 + i] = &item->bounds.max[i];
    }
    for (float* value : values) {
        if (!read_record_field(file, *value)) {
            *value = 0.0f;
            return false;
        }
    }
    return true;
}

bool write_bounds(const kdop_item_u* item, file_t* file) {
    for (uint32_t i = 0; i < 5; ++i)
        if (!write_record_field(file, item->bounds.min[i]))
            return false;
    for (uint32_t i = 0; i < 5; ++i)
        if (!write_record_field(file, item->bounds.max[i]))
            return false;
    return true;
}

void request_frame_update(kdop_item_u* item) {
    base_ctrl_u* world = base_ctrl_current();
    if (!item || !world || (item->state & ITEM_STATE_UPDATE_LIST))
        return;
    if (!world->update_list.prepend_copy(world->update_list.count(),
                                         link_ptr_t<kdop_item_u>(item))) {
        msg_error("[game] Unable to add an item to the update list.");
        return;
    }
    // Set only after the item is in the list, so a failed insertion can be tried again. The bit
    // also keeps an item from being listed twice, so whatever takes it off the list has to clear
    // the bit.
    item->state |= ITEM_STATE_UPDATE_LIST;
}

// True means the item is cut away. The answer does not depend on the segment, which may be null;
// without a world nothing is cut.
bool switch_by_cut_planes(kdop_item_u* item, segment_t* segment) {
    base_ctrl_u* world = base_ctrl_current();
    const bool cut = world && world->cut_away_test(item);
    if (segment) {
        segment->set_active(!cut);
        if (!cut)
            segment->touch(segment->last_use);
    }
    return cut;
}

void set_bounds_around(kdop_item_u* item, const vec3_t& point, float radius) {
    // Emptied first, or the bounds would still reach back to the item's former place.
    item->bounds = kdop_empty();
    kdop_grow(item->bounds, point);
    kdop_widen(item->bounds, radius);
}

bool fit_bounds_to_segment(kdop_item_u* item, const segment_t* segment) {
    item->bounds = kdop_empty();
    bool used = false;
    // A null segment ends the loop at once and takes the same path as one without vertices: bounds
    // of 50 around the first node, or around the origin when there is none, with an error and
    // false.
    for (uint32_t part = 0; segment && part < segment->part_count; ++part) {
        const uint32_t count = segment->vertex_counts ? segment->vertex_counts[part] : 0;
        if (count == 0 || !segment->vertex_data || !segment->vertex_data[part])
            continue;
        for (uint32_t v = 0; v < count; ++v) {
            const float* p = segment->vertex_data[part][v].position;
            kdop_grow(item->bounds, {p[0], p[1], p[2]});
        }
        used = true;
    }
    if (used) {
        kdop_widen(item->bounds, 0.5f);
        return true;
    }
    node_item_u* first = item->node_count() ? item->get_node(0) : nullptr;
    kdop_grow(item->bounds, first ? first->position : vec3_t{0.0f, 0.0f, 0.0f});
    kdop_widen(item->bounds, 50.0f);
    // The item's position in the world's item array names it.
    int64_t position = -1;
    if (base_ctrl_u* world = base_ctrl_current())
        for (uint32_t i = 0; i < world->items.count() && position < 0; ++i)
            if (world->items[i].stored() == item)
                position = i;
    msg_error("Empty edge : %lld", static_cast<long long>(position));
    return false;
}

namespace {

// A live item that is neither a buildings row nor a road.
bool holds_standing_item(const link_ptr_t<kdop_item_u>& link) {
    const kdop_item_u* item = link.get();
    // Rests on the edge types having the lowest ids. An edge type with an id above KDOP_ITEM_ROAD
    // would count as a standing item here.
    return item && item->type_id() > KDOP_ITEM_ROAD;
}

void smooth_direction(node_item_u* node, const vec3_t& chord) {
    if (holds_standing_item(node->backward_item) || holds_standing_item(node->forward_item) ||
        (node->node_flags & NODE_KEEP_DIRECTION))
        return;
    // Adding the unit chord to a unit direction gives the direction halfway between them: (1, 0,
    // 0) and (0, 0, 1) become about (0.71, 0, 0.71). When the two are opposite the sum is zero and
    // the direction stays as it was.
    vec3_t d = {node->direction.x + chord.x, node->direction.y + chord.y,
                node->direction.z + chord.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length > 0.0f)
        node->direction = {d.x / length, d.y / length, d.z / length};
}

vec3_t negated(const vec3_t& v) {
    return {-v.x, -v.y, -v.z};
}

} // namespace

// Both nodes must exist. The edge always takes the forward side of start and the backward side of
// end.
float link_edge_nodes(node_item_u* start, kdop_item_u* item, node_item_u* end) {
    start->node_flags |= NODE_LINKED;
    vec3_t chord = {end->position.x - start->position.x, end->position.y - start->position.y,
                    end->position.z - start->position.z};
    const float length = std::sqrt(chord.x * chord.x + chord.y * chord.y + chord.z * chord.z);
    if (length > 0.0f)
        chord = {chord.x / length, chord.y / length, chord.z / length};
    // Has to come before the links change below, since it reads them to spare nodes that carry a
    // standing item.
    smooth_direction(start, chord);
    smooth_direction(end, chord);

    // A standing item in the slot the edge needs moves to the other side, and the direction is
    // reversed with it, so forward and backward keep their meaning. An edge in that slot is simply
    // replaced.
    if (holds_standing_item(start->forward_item)) {
        start->backward_item = start->forward_item;
        start->direction = negated(start->direction);
    } else if (start->node_flags & NODE_KEEP_DIRECTION) {
        start->backward_item = link_ptr_t<kdop_item_u>(start->forward_item.get());
    }
    start->forward_item = item;

    if (holds_standing_item(end->backward_item)) {
        end->forward_item = end->backward_item;
        end->direction = negated(end->direction);
    }
    end->backward_item = item;

    // Measured last, because the curve depends on the directions after smoothing and reversal.
    return curve_length(end->direction, start->direction, start->position, end->position);
}

bool save_unit_token(const unit_base_t* unit, token_t& out) {
    if (!unit) {
        // No unit is a valid state: it is saved as an empty token, which find_unit_by_token()
        // turns back into null.
        out = token_t{};
        return true;
    }
    string_dyn_t<> name;
    if (!unit->get_name(name))
        return false;
    const char* text = name.c_str();
    // Only the part after the first dot is kept, so "a.b" is saved as "b" and the reader has to
    // supply the prefix "a" again. A name without a dot is used whole.
    if (const char* dot = std::strchr(text, '.'))
        text = dot + 1;
    return token_from_string(string(text), out);
}

unit_t* find_unit_by_token(token_t token, const char* prefix) {
    // The destroyed bit is masked out, so a token holding nothing but that bit counts as empty
    // too.
    if ((token.value & ~TOKEN_DESTROYED_BIT) == 0)
        return nullptr;
    string_dyn_t<> text;
    if (!token_to_string(text, token))
        return nullptr;
    string_dyn_t<> name;
    if (!name.assign(prefix) || !name.append(".") || !name.append(text.c_str()))
        return nullptr;
    return unit_find_by_name(string(name.c_str()));
}

} // namespace kelvo
