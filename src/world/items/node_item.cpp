/*
 * Keeps the vertices of the road graph and moves them to and from fixed 37-byte map records. Links
 * to items travel as array indices: saving turns a live link into its index in the current world,
 * and loading turns an index plus the import offset back into a link, so the item array must
 * already have its slots when nodes are read. The free functions at the end resolve the nodes
 * named by item records and measure the curve between two nodes.
 */
#include "world/items/node_item.h"

#include "kernel/math/data_number.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "units/unit_system.h"
#include "world/base_ctrl.h"
#include "world/items/record_fields.h"

#include <cmath>
#include <cstring>

namespace kelvo {
namespace {

// Grows by one with each constructed node, clones included, so serials follow the order of
// creation until 32 bits wrap.
uint32_t g_node_serial = 0;

// Position, direction, two item indices, flags, road name.
static_assert(2 * sizeof(vec3_t) + 3 * sizeof(uint32_t) + sizeof(uint8_t) == NODE_RECORD_SIZE);

uint32_t item_record_index(const link_ptr_t<kdop_item_u>& link) {
    base_ctrl_u* world = base_ctrl_current();
    kdop_item_u* item = link.get();
    // Without a current world there is no array to index, so even a live link is written as no
    // item.
    if (!item || !world)
        return NODE_NO_ITEM;
    return uint32_t(world->item_index(item));
}

void resolve_item(link_ptr_t<kdop_item_u>& link, uint32_t index, uint32_t import_offset) {
    if (index == NODE_NO_ITEM)
        return;
    base_ctrl_u* world = base_ctrl_current();
    // Added in 64 bits so that a large index cannot wrap to a valid slot: 0xFFFFFFFE + 4 stays
    // 4294967298 and is refused, where 32 bits would give slot 2.
    const uint64_t at = uint64_t(index) + import_offset;
    if (!world || at >= world->items.count()) {
        // The caller is not told: load still succeeds and the node just lacks this link.
        msg_error("wrong item index");
        return;
    }
    link = world->items[uint32_t(at)].get();
}

vec3_t lerp(const vec3_t& a, const vec3_t& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// The curve point by repeated interpolation: a curve whose four points coincide stays exactly
// on that point, so its length is exactly 0.
vec3_t curve_point(const vec3_t& c0, const vec3_t& c1, const vec3_t& c2, const vec3_t& c3,
                   float t) {
    const vec3_t a = lerp(c0, c1, t), b = lerp(c1, c2, t), c = lerp(c2, c3, t);
    return lerp(lerp(a, b, t), lerp(b, c, t), t);
}

float distance(const vec3_t& a, const vec3_t& b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

const unit_attribute_t node_item_u::attributes[] = {
    {&node_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t node_item_u::descriptor =
    unit_describe("node_item", "node_item_u", &unit_create<node_item_u>, &unit_base_t::descriptor,
                  node_item_u::attributes);

node_item_u::node_item_u(unit_system_t* system) : unit_base_t(system), serial(g_node_serial++) {}

void node_item_u::destroy() {
    backward_item.reset();
    forward_item.reset();
    unit_base_t::destroy();
}

unit_base_t* node_item_u::clone() const {
    unit_system_t* system = get_unit_system(system_index());
    return system ? system->create_unit(&descriptor) : nullptr;
}

bool node_item_u::save(file_t* file) {
    bool ok = write_record_field(file, position) && write_record_field(file, direction);
    // The order must match the offsets load cuts from its record: 24 backward, 28 forward, 32
    // flags, 36 road name.
    ok = ok && write_record_field(file, item_record_index(backward_item)) &&
         write_record_field(file, item_record_index(forward_item));
    return ok && write_record_field(file, node_flags) && write_record_field(file, road_name_index);
}

bool node_item_u::load(file_t* file, uint32_t import_offset) {
    // The whole record in one read: position, direction, backward and forward item, flags,
    // road name.
    uint8_t record[NODE_RECORD_SIZE];
    if (!file->read(record, sizeof record))
        return false;
    vec3_t read_position, read_direction;
    uint32_t backward, forward, read_flags;
    std::memcpy(&read_position, record, 12);
    std::memcpy(&read_direction, record + 12, 12);
    std::memcpy(&backward, record + 24, 4);
    std::memcpy(&forward, record + 28, 4);
    std::memcpy(&read_flags, record + 32, 4);
    const uint8_t name = record[36];
    // A node the roads, the traffic and the physics cannot place is refused with the map.
    const char* path = file->name.c_str();
    if (!data_vector_ok(read_position, DATA_POSITION_LIMIT, path, "node position") ||
        !data_direction_ok(read_direction, path, "node direction"))
        return false;
    // Fields are assigned after both checks, so a refused record leaves the node as it was.
    position = read_position;
    direction = read_direction;
    resolve_item(backward_item, backward, import_offset);
    resolve_item(forward_item, forward, import_offset);
    node_flags = read_flags;
    road_name_index = name;
    return true;
}

void node_item_u::copy_settings(const node_item_u* other) {
    if (!other)
        return;
    position = other->position;
    direction = other->direction;
    node_flags = other->node_flags;
    road_name_index = other->road_name_index;
}

uint32_t node_item_u::map_index() const {
    return map_index_unpack(index_bytes);
}

void node_item_u::set_map_index(uint32_t index) {
    map_index_pack(index_bytes, index);
}

int32_t node_item_u::first_link_type() const {
    const kdop_item_u* item = backward_item.get();
    return item ? item->type_id() : 0;
}

int32_t node_item_u::second_link_type() const {
    const kdop_item_u* item = forward_item.get();
    return item ? item->type_id() : 0;
}

bool record_node(uint32_t index, uint32_t node_base, node_item_u*& out) {
    out = nullptr;
    if (int32_t(index) < 0)
        return true;
    base_ctrl_u* world = base_ctrl_current();
    const uint64_t at = uint64_t(index) + node_base;
    // The range test comes before the cast: index 10 with base 0xFFFFFFFB gives 0x100000005, which
    // would otherwise narrow to node 5.
    out = world && at <= UINT32_MAX ? world->ensure_node_existence(uint32_t(at)) : nullptr;
    return out != nullptr;
}

float curve_length(const vec3_t& end_direction, const vec3_t& start_direction, const vec3_t& start,
                   const vec3_t& end) {
    constexpr uint32_t SEGMENTS = 300;
    // The control points depend on the length being sought, so each pass feeds its result to the
    // next. For nodes 30 m apart on a straight line along their directions, the first pass sets
    // the control points 1 m out and measures 30, and the later ones set them 10 m out and stay at
    // 30.
    float length = 3.0f;
    for (uint32_t pass = 0; pass < 4; ++pass) {
        const float third = length / 3.0f;
        const vec3_t c1 = {start.x + start_direction.x * third, start.y + start_direction.y * third,
                           start.z + start_direction.z * third};
        const vec3_t c2 = {end.x - end_direction.x * third, end.y - end_direction.y * third,
                           end.z - end_direction.z * third};
        float sum = 0.0f;
        vec3_t previous = start;
        // Covers 299 chords; the last one runs to the end point itself, free of rounding at t = 1.
        for (uint32_t i = 1; i < SEGMENTS; ++i) {
            const vec3_t p = curve_point(start, c1, c2, end, float(i) / float(SEGMENTS));
            sum += distance(previous, p);
            previous = p;
        }
        length = sum + distance(previous, end);
    }
    return length;
}

} // namespace kelvo
