/*
 * Loads mission definitions from a directory and ties the stops they name to nodes of the loaded
 * map. Loading a unit also reads its separate time table, whose rows first carry bus-stop uids.
 * resolve_bus_stops later overwrites those uids in place with node-array indexes, so stop_node
 * answers a uid before that step and an index after it. link_quest_point searches the same map
 * items for the marker that refers back to the mission. The per-stop accessors share one bounds
 * check, so an array shorter than the time table is harmless to read.
 */
#include "mission/mission.h"

#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "units/sii/sii.h"
#include "units/unit_system.h"
#include "vehicle/vehicle_data.h"
#include "world/base_ctrl.h"
#include "world/game_data.h"
#include "world/items/bus_stop_item.h"
#include "world/items/mission_items.h"
#include "world/unit_directory.h"

#include <cmath>
#include <utility>

namespace kelvo {
namespace {

const unit_ptr_domain_t vehicle_link = {&driveable_vehicle_data_u::descriptor, false};

// The attribute takes its name from the member through #member, so renaming a member also renames
// the attribute.
#define ATTR(member, type, domain)                                                                 \
    { &mission_u::descriptor, UNIT_ATTRIBUTE_OFFSET(mission_u, member), type, domain, #member }

template <typename T>
T entry_or(const array_dyn_t<T>& values, uint32_t i, T missing) {
    return i < values.count() ? values[i] : missing;
}

// Rows are held as generic units, so the class is checked before the cast. An index past the end,
// an empty place and a row of another class all give null.
bus_line_data_u* stop_row(const bus_line_data_table_u* table, uint32_t i) {
    if (!table || i >= table->data_table.count())
        return nullptr;
    unit_base_t* row = table->data_table[i].get();
    return row && row->is_kind_of(&bus_line_data_u::descriptor) ? static_cast<bus_line_data_u*>(row)
                                                                : nullptr;
}

// Callback that mission_load_directory hands to load_unit_directory; a unit of another class is
// left untouched.
void mission_kept(unit_base_t* unit, const string& path) {
    if (!unit->is_kind_of(&mission_u::descriptor))
        return;
    auto* mission = static_cast<mission_u*>(unit);
    mission->file_name.assign(path);
    // The map preview draws the mission's marker at these.
    const std::pair<float*, const char*> offsets[] = {
        {&mission->overlay_offset_x, "overlay_offset_x"},
        {&mission->overlay_offset_y, "overlay_offset_y"},
    };
    for (const auto& [value, field] : offsets) {
        // An infinity or a NaN would spread into every sum made with it, so it becomes 0; finite
        // offsets of whatever size are kept.
        if (std::isfinite(*value))
            continue;
        msg_error("[mission] %s: the %s is not a finite number; 0 is used.", path.c_str(), field);
        *value = 0.0f;
    }
}

} // namespace

// time_table, quest_point and file_name have no row here, so destroy has to clear them itself.
const unit_attribute_t mission_u::attributes[] = {
    ATTR(controller_type, UAT_STRING, nullptr),
    ATTR(short_desc, UAT_STRING, nullptr),
    ATTR(long_desc, UAT_STRING, nullptr),
    ATTR(map_name, UAT_STRING, nullptr),
    ATTR(time_limit, UAT_FLOAT, nullptr),
    ATTR(bonus_time_limit, UAT_FLOAT, nullptr),
    ATTR(sun_idx, UAT_U32_ARRAY, nullptr),
    ATTR(sky_idx, UAT_U32_ARRAY, nullptr),
    ATTR(tier, UAT_U32, nullptr),
    ATTR(rank, UAT_U32, nullptr),
    ATTR(overlay_offset_x, UAT_FLOAT, nullptr),
    ATTR(overlay_offset_y, UAT_FLOAT, nullptr),
    ATTR(vehicle_data, UAT_LINK_PTR, &vehicle_link),
    ATTR(bus_number, UAT_STRING, nullptr),
    ATTR(time_table_name, UAT_STRING, nullptr),
    ATTR(bus_stop_cameras, UAT_PLACEMENT_ARRAY, nullptr),
    ATTR(entering_passengers, UAT_FLOAT_ARRAY, nullptr),
    ATTR(max_leaving_passengers, UAT_FLOAT_ARRAY, nullptr),
    ATTR(driving_times, UAT_FLOAT_ARRAY, nullptr),
    ATTR(bus_stop_times, UAT_FLOAT_ARRAY, nullptr),
    ATTR(icons, UAT_STRING_ARRAY, nullptr),
    ATTR(passengers, UAT_STRING_ARRAY, nullptr),
    {&mission_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t mission_u::descriptor = unit_describe(
    "mission", "mission_u", &unit_create<mission_u>, &unit_t::descriptor, mission_u::attributes);

// Members without an attribute row are cleared by hand first, then those in the table, and the
// base class comes last.
void mission_u::destroy() {
    time_table.reset();
    quest_point.reset();
    file_name.assign("");
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

// A time table that fails to load does not reject the mission; it stays, with a stop_count of 0.
bool mission_u::post_load() {
    load_time_table();
    unit_t::post_load();
    return true;
}

void mission_u::load_time_table() {
    // This returns before time_table is touched, so a table already held survives an empty name.
    if (time_table_name.length() == 0)
        return;
    // A missing file is this mission's one error, not the file system's as well.
    file_t* file = fs_file_exists(time_table_name) ? fs_open(time_table_name) : nullptr;
    if (!file) {
        msg_error("Time table def not found. [%s]", time_table_name.c_str());
        time_table.reset();
        return;
    }
    // Stays empty when there is no unit system, the load fails or no root has the right class; the
    // move at the end then clears the old time table as well.
    owner_ptr_t<bus_line_data_table_u> found;
    if (unit_system_t* system = get_default_unit_system()) {
        unit_load_t reader(file, system);
        if (reader.load())
            for (owner_ptr_t<unit_base_t>& root : reader.roots) {
                unit_base_t* unit = root.get();
                if (unit && unit->is_kind_of(&bus_line_data_table_u::descriptor)) {
                    // release takes the unit out of the reader's roots, so it outlives the reader.
                    // The first matching root wins.
                    found = static_cast<bus_line_data_table_u*>(root.release());
                    break;
                }
            }
    }
    // The reader was given this file, so the file is deleted after the reader's block has ended.
    delete file;
    time_table = std::move(found);
}

// Run this once per loaded time table: the uid is replaced in place, so a second run would look up
// node indexes as if they were uids.
void mission_u::resolve_bus_stops(base_ctrl_u* world) {
    bus_line_data_table_u* table = time_table.get();
    if (!table || !world)
        return;
    world->number_items_and_nodes();
    // Collecting the bus stops once spares a pass over the whole map for each row. A stop for
    // which the array cannot grow is left out.
    array_dyn_t<bus_stop_item_u*> stops;
    for (const owner_ptr_t<kdop_item_u>& held : world->items) {
        kdop_item_u* item = held.get();
        if (item && item->type_id() == KDOP_ITEM_BUS_STOP &&
            item->is_kind_of(&bus_stop_item_u::descriptor) && stops.grow_by(1))
            stops[stops.count() - 1] = static_cast<bus_stop_item_u*>(item);
    }
    for (uint32_t i = 0; i < table->data_table.count(); ++i) {
        bus_line_data_u* row = stop_row(table, i);
        if (!row)
            continue;
        const uint32_t uid = row->node_index;
        // -1 means no usable stop yet. A stop with the right uid but an unusable node does not end
        // the search, so a later one with the same uid can still match.
        int32_t found = -1;
        for (bus_stop_item_u* stop : stops) {
            if (stop->uid != uid)
                continue;
            // A node's index counts only when the array holds that node there: a node outside
            // the array keeps whatever index it had.
            node_item_u* anchor = stop->get_node(0);
            const int32_t index = world->node_index(anchor);
            if (anchor && index >= 0 && uint32_t(index) < world->nodes.count() &&
                world->nodes[uint32_t(index)].get() == anchor) {
                found = index;
                break;
            }
        }
        if (found < 0)
            msg_error("Bus stop with uid %u is not part of the map.", uid);
        // The marker is the largest 32-bit value, so a later check against the node count rejects
        // the stop without a special case.
        row->node_index = found < 0 ? MISSION_STOP_NOT_ON_MAP : uint32_t(found);
    }
}

void mission_u::link_quest_point(base_ctrl_u* world) {
    if (!world)
        return;
    for (const owner_ptr_t<kdop_item_u>& held : world->items) {
        kdop_item_u* item = held.get();
        if (!item || item->type_id() != KDOP_ITEM_QUEST_POINT ||
            !item->is_kind_of(&quest_point_item_u::descriptor))
            continue;
        // The link is compared with this very object, not by name, so another instance of the same
        // definition does not match.
        if (static_cast<quest_point_item_u*>(item)->mission.get() == this) {
            quest_point = item;
            return;
        }
    }
}

uint32_t mission_u::stop_count() const {
    const bus_line_data_table_u* table = time_table.get();
    return table ? table->data_table.count() : 0;
}

uint32_t mission_u::stop_node(uint32_t i) const {
    const bus_line_data_u* row = stop_row(time_table.get(), i);
    return row ? row->node_index : MISSION_STOP_NOT_ON_MAP;
}

float mission_u::entering_passengers_at(uint32_t i) const {
    return entry_or(entering_passengers, i, 0.0f);
}

float mission_u::max_leaving_passengers_at(uint32_t i) const {
    return entry_or(max_leaving_passengers, i, 0.0f);
}

float mission_u::driving_time_at(uint32_t i) const {
    return entry_or(driving_times, i, 0.0f);
}

float mission_u::bus_stop_time_at(uint32_t i) const {
    return entry_or(bus_stop_times, i, 0.0f);
}

// With sun_idx {3, 5}, stop 1 gives 5, while stop 2 gives back current, so the sun stays as it is.
uint32_t mission_u::sun_row_at(uint32_t i, uint32_t current) const {
    return entry_or(sun_idx, i, current);
}

uint32_t mission_u::sky_row_at(uint32_t i, uint32_t current) const {
    return entry_or(sky_idx, i, current);
}

bool mission_load_directory(array_dyn_t<owner_ptr_t<unit_base_t>>& out, const char* directory) {
    return load_unit_directory(out, &mission_u::descriptor, directory, &mission_kept);
}

void mission_register_types(unit_bank_t* bank) {
    bank->register_type(&mission_u::descriptor);
}

} // namespace kelvo
