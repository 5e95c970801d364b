/*
 * Loads prefab descriptor files and gives read access to the nodes, curves, traffic lights,
 * navigation records and terrain points in them. Loading reads the file, compares its version and
 * then runs one structural check over its tables. The accessors do not parse or copy: they compute
 * pointers straight into the resident file data from the offsets in its header. They test only the
 * index asked for, because they rely on the load check for offsets and counts. While no data is
 * resident, counts are 0 and pointers null.
 */
#include "world/defs/prefab_descriptor.h"

#include "kernel/math/data_number.h"
#include "kernel/mm/c_item.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "models/model_local.h"

namespace kelvo {

const unit_attribute_t prefab_desc_u::attributes[] = {
    {&prefab_desc_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t prefab_desc_u::descriptor =
    unit_describe("prefab_desc", "prefab_desc_u", &unit_create<prefab_desc_u>,
                  &resource_unit_u::descriptor, prefab_desc_u::attributes);

namespace {

// The sign is tested before the cast, so a negative index other than PREFAB_NO_CURVE is refused.
bool curve_index_valid(int32_t index, uint32_t curve_count) {
    return index == PREFAB_NO_CURVE || (index >= 0 && uint32_t(index) < curve_count);
}

// N comes from the array type, so every slot is checked, including those past a record's own
// count.
template <size_t N>
bool curve_indices_valid(const int32_t (&indices)[N], uint32_t curve_count) {
    for (int32_t index : indices)
        if (!curve_index_valid(index, curve_count))
            return false;
    return true;
}

// offset counts bytes from the start of the file, index counts whole records: with 12-byte
// records, offset 64 and index 2 give byte 88. Nothing is checked here; callers must have
// validated both.
template <typename T>
const T* table(const uint8_t* data, uint32_t offset, uint32_t index) {
    return reinterpret_cast<const T*>(data + offset) + index;
}

} // namespace

// Returns null for a well-formed file, else a phrase that load puts into its error message. The
// order matters: the header size comes first, then the extent of each table, and only then are
// records inside the tables read. A new table needs its extent test ahead of any loop over it.
const char* prefab_desc_fault(const uint8_t* data, uint64_t size) {
    if (!data || size < sizeof(prefab_desc_header_t))
        return "the header is cut short";
    const auto& h = *reinterpret_cast<const prefab_desc_header_t*>(data);
    if (h.node_count > PREFAB_NODES_MAX)
        return "it has more than 6 nodes";
    if (!model_span_inside(h.node_offset, h.node_count, sizeof(prefab_desc_node_t), 0, size))
        return "the node records lie outside the file";
    if (!model_span_inside(h.curve_offset, h.curve_count, sizeof(prefab_desc_curve_t), 0, size))
        return "the curve records lie outside the file";
    if (!model_span_inside(h.light_offset, h.light_count, sizeof(prefab_desc_light_t), 0, size))
        return "the traffic-light records lie outside the file";
    if (!model_span_inside(h.navigation_offset, h.navigation_count,
                           sizeof(prefab_desc_navigation_t), 0, size))
        return "the navigation records lie outside the file";
    for (uint32_t d = 0; d < h.node_count; ++d) {
        const auto* node = table<prefab_desc_node_t>(data, h.node_offset, d);
        if (!curve_indices_valid(node->entry_curves, h.curve_count) ||
            !curve_indices_valid(node->exit_curves, h.curve_count))
            return "a node names a curve it does not have";
        if (!data_vector_within(node->position, DATA_POSITION_LIMIT) ||
            !data_direction_unit(node->direction))
            return "a node's position or direction is not finite or out of range";
        // A node without terrain may carry any first index, since get_terrain_points and
        // get_terrain_normals return null for it before using that index.
        if (node->terrain_count == 0)
            continue;
        // Computed in 64 bits so that a large index cannot wrap round to a small offset that looks
        // valid: with 12-byte points, index 400,000,000 gives byte 4,800,000,000, beyond 32 bits.
        // The same start and count must fit both the point and the normal table.
        const uint64_t first = uint64_t(node->terrain_first) * sizeof(vec3_t);
        if (!model_span_inside(h.terrain_point_offset + first, node->terrain_count,
                               sizeof(vec3_t), 0, size) ||
            !model_span_inside(h.terrain_normal_offset + first, node->terrain_count,
                               sizeof(vec3_t), 0, size))
            return "the terrain points of a node lie outside the file";
    }
    // The length test at the end of this loop is a negated range, so a NaN length, for which both
    // comparisons are false, is rejected as well.
    for (uint32_t i = 0; i < h.curve_count; ++i) {
        const auto* curve = table<prefab_desc_curve_t>(data, h.curve_offset, i);
        // The counts are limited first because the loops below use them to index the link arrays.
        if (curve->successor_count > PREFAB_CURVE_LINKS ||
            curve->predecessor_count > PREFAB_CURVE_LINKS)
            return "a curve has more than 4 successors or predecessors";
        if (!curve_indices_valid(curve->successors, h.curve_count) ||
            !curve_indices_valid(curve->predecessors, h.curve_count))
            return "a curve names a curve it does not have";
        // The listed successors are the ones the traffic follows: none of them may be empty.
        for (uint32_t k = 0; k < curve->successor_count; ++k)
            if (curve->successors[k] == PREFAB_NO_CURVE)
                return "a curve lists fewer successors than it counts";
        // The index check above accepts PREFAB_NO_CURVE in any slot; here it is refused within the
        // counted ones. With a count of 2, slots 0 and 1 must name curves and later slots may stay
        // empty.
        for (uint32_t k = 0; k < curve->predecessor_count; ++k)
            if (curve->predecessors[k] == PREFAB_NO_CURVE)
                return "a curve lists fewer predecessors than it counts";
        // -1 is accepted beside the real groups.
        if (curve->light_group != -1 &&
            (curve->light_group < 0 || curve->light_group >= PREFAB_LIGHT_GROUPS))
            return "a curve has a light group outside 0-2";
        // The traffic drives along the curve: its ends, tangents and length reach the car
        // bodies.
        if (!data_vector_within(curve->start, DATA_POSITION_LIMIT) ||
            !data_vector_within(curve->end, DATA_POSITION_LIMIT) ||
            !data_direction_unit(curve->start_tangent) ||
            !data_direction_unit(curve->end_tangent) ||
            !(curve->length >= 0.0f && curve->length <= DATA_POSITION_LIMIT))
            return "a curve's ends, tangents or length are not finite or out of range";
    }
    for (uint32_t i = 0; i < h.light_count; ++i) {
        const auto* light = table<prefab_desc_light_t>(data, h.light_offset, i);
        // In a file with no nodes this refuses any light.
        if (light->node >= h.node_count)
            return "a traffic light stands on a node the file does not have";
        if (!data_vector_within(light->position, DATA_POSITION_LIMIT))
            return "a traffic light's position is not finite or out of range";
    }
    return nullptr;
}

const unit_descriptor_t* prefab_desc_u::get_descriptor() const {
    return &descriptor;
}

void prefab_desc_u::attach_item(c_item_t* target) {
    model_attach(this, target, holds_module);
}

void prefab_desc_u::detach_item() {
    model_detach(this, holds_module);
}

// The work runs inside model_load_once. Each rejection after the read unloads the data again
// before returning false.
bool prefab_desc_u::load() {
    return model_load_once(this, [&] {
        if (!model_read_file(this))
            return false;
        const auto* data = static_cast<const uint8_t*>(item->data);
        // The version is compared before the structure, so a file of another version is reported
        // as such and not as malformed. Data shorter than 4 bytes skips this and fails the header
        // test below.
        if (data && item->size >= 4) {
            const uint32_t found = model_read_u32(data, 0);
            if (found != PREFAB_DESC_VERSION) {
                msg_error("[model] Prefab descriptor '%s' has incorrect file version %u - "
                          "expected version %u",
                          item->name(), found, PREFAB_DESC_VERSION);
                unload();
                return false;
            }
        }
        // Missing data is passed with size 0, which yields the cut-short message.
        if (const char* fault = prefab_desc_fault(data, data ? item->size : 0)) {
            msg_error("[model] Prefab descriptor '%s' is malformed: %s.", item->name(), fault);
            unload();
            return false;
        }
        return true;
    });
}

// Null while no data is resident; the accessors below each handle that case.
const prefab_desc_header_t* prefab_desc_u::header() const {
    return reinterpret_cast<const prefab_desc_header_t*>(model_resident_data(this));
}

uint32_t prefab_desc_u::get_node_count() const {
    const prefab_desc_header_t* h = header();
    return h ? h->node_count : 0;
}

uint32_t prefab_desc_u::get_curve_count() const {
    const prefab_desc_header_t* h = header();
    return h ? h->curve_count : 0;
}

uint32_t prefab_desc_u::get_light_count() const {
    const prefab_desc_header_t* h = header();
    return h ? h->light_count : 0;
}

uint32_t prefab_desc_u::get_navigation_count() const {
    const prefab_desc_header_t* h = header();
    return h ? h->navigation_count : 0;
}

// The result points into the file data, so it must not be kept beyond an unload.
const prefab_desc_node_t* prefab_desc_u::get_node(uint32_t d) const {
    const prefab_desc_header_t* h = header();
    if (!h || d >= h->node_count)
        return nullptr;
    return table<prefab_desc_node_t>(reinterpret_cast<const uint8_t*>(h), h->node_offset, d);
}

const vec3_t* prefab_desc_u::get_node_position(uint32_t d) const {
    const prefab_desc_node_t* node = get_node(d);
    return node ? &node->position : nullptr;
}

const vec3_t* prefab_desc_u::get_node_direction(uint32_t d) const {
    const prefab_desc_node_t* node = get_node(d);
    return node ? &node->direction : nullptr;
}

// Points to the node's whole fixed-size array, in which slots may hold PREFAB_NO_CURVE; callers
// must skip those.
const int32_t* prefab_desc_u::get_entry_curves(uint32_t d) const {
    const prefab_desc_node_t* node = get_node(d);
    return node ? node->entry_curves : nullptr;
}

const int32_t* prefab_desc_u::get_exit_curves(uint32_t d) const {
    const prefab_desc_node_t* node = get_node(d);
    return node ? node->exit_curves : nullptr;
}

const prefab_desc_curve_t* prefab_desc_u::get_curve(uint32_t i) const {
    const prefab_desc_header_t* h = header();
    if (!h || i >= h->curve_count)
        return nullptr;
    return table<prefab_desc_curve_t>(reinterpret_cast<const uint8_t*>(h), h->curve_offset, i);
}

const prefab_desc_light_t* prefab_desc_u::get_light(uint32_t i) const {
    const prefab_desc_header_t* h = header();
    if (!h || i >= h->light_count)
        return nullptr;
    return table<prefab_desc_light_t>(reinterpret_cast<const uint8_t*>(h), h->light_offset, i);
}

const prefab_desc_navigation_t* prefab_desc_u::get_navigation(uint32_t i) const {
    const prefab_desc_header_t* h = header();
    if (!h || i >= h->navigation_count)
        return nullptr;
    return table<prefab_desc_navigation_t>(reinterpret_cast<const uint8_t*>(h),
                                           h->navigation_offset, i);
}

uint32_t prefab_desc_u::get_terrain_point_count(uint32_t d) const {
    const prefab_desc_node_t* node = get_node(d);
    return node ? node->terrain_count : 0;
}

// terrain_first indexes one point table shared by all nodes. get_node succeeded only with a header
// present, so header() is used without another null test.
const vec3_t* prefab_desc_u::get_terrain_points(uint32_t d) const {
    const prefab_desc_node_t* node = get_node(d);
    if (!node || node->terrain_count == 0)
        return nullptr;
    const auto* data = reinterpret_cast<const uint8_t*>(header());
    return table<vec3_t>(data, header()->terrain_point_offset, node->terrain_first);
}

// Uses the same first index and count as the points, so normal k belongs to point k.
const vec3_t* prefab_desc_u::get_terrain_normals(uint32_t d) const {
    const prefab_desc_node_t* node = get_node(d);
    if (!node || node->terrain_count == 0)
        return nullptr;
    const auto* data = reinterpret_cast<const uint8_t*>(header());
    return table<vec3_t>(data, header()->terrain_normal_offset, node->terrain_first);
}

// The static_cast relies on the lookup being made with this class's descriptor. Null when the
// lookup finds no item.
prefab_desc_u* get_prefab_desc_resource(const string& path) {
    c_item_t* item = mm_get_resource(MM_GET_LOADED, path, &prefab_desc_u::descriptor, 0);
    return item ? static_cast<prefab_desc_u*>(item->unit.get()) : nullptr;
}

} // namespace kelvo
