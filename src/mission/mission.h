// Mission definitions: one `mission_u` per ".sii" unit of "/def/route", kept by the world
// controller that loaded it (one game, the menu or one run of the editor), each with the virtual
// path of its file. A definition names its stops through a separate time-table file, read right
// after the unit (post_load): a `bus_line_data_table_u` whose rows hold bus-stop uids until
// resolve_bus_stops turns them into anchor-node indexes of the loaded map.
//
// Every per-stop array is indexed by the stop's place in the time table and may be shorter than
// it; read them through the *_at accessors, which answer a neutral value for a missing entry.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/strings/strings.h"
#include "kernel/math/math_types.h"
#include "units/units.h"
#include "world/game_data.h"

#include <cstdint>

namespace kelvo {

class base_ctrl_u;
class unit_bank_t;

// A stop that is not on the map.
inline constexpr uint32_t MISSION_STOP_NOT_ON_MAP = 0xFFFFFFFF;

// "mission" (named).
class mission_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit mission_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Releases the time table, the quest point and the vehicle, then the attributes.
    void destroy() override;
    // Loads the time table; always true.
    bool post_load() override;

    // Nothing when time_table_name is empty. Otherwise the file's `bus_line_data_table_u`
    // replaces the time table (none when the file holds no such unit); a file that cannot be
    // opened logs "Time table def not found. [%s]" and leaves no time table.
    void load_time_table();
    // Turns the time table's stop uids into the indexes of the stops' anchor nodes in world's
    // node array: the first bus stop of the map (in map order) with that uid whose node 0 is in
    // the array. A uid without one logs "Bus stop with uid %u is not part of the map." and
    // becomes MISSION_STOP_NOT_ON_MAP. Nothing without a time table or a world.
    void resolve_bus_stops(base_ctrl_u* world);
    // The first quest point of world's map (in map order) that refers to this mission becomes
    // its quest point; without one the link stays as it was.
    void link_quest_point(base_ctrl_u* world);

    // The number of stops of the time table (0 without one).
    uint32_t stop_count() const;
    // The node index (or uid, before resolve_bus_stops) of stop i; MISSION_STOP_NOT_ON_MAP for
    // a stop beyond the table or a broken row.
    uint32_t stop_node(uint32_t i) const;
    // Per-stop values; an entry beyond its array reads as 0 passengers, 0 seconds, or the row
    // given as current (the sun and sky stay as they are).
    float entering_passengers_at(uint32_t i) const;
    float max_leaving_passengers_at(uint32_t i) const;
    float driving_time_at(uint32_t i) const;
    float bus_stop_time_at(uint32_t i) const;
    uint32_t sun_row_at(uint32_t i, uint32_t current) const;
    uint32_t sky_row_at(uint32_t i, uint32_t current) const;

    string_heap_t controller_type;
    string_heap_t short_desc;
    string_heap_t long_desc;
    string_heap_t map_name;
    float time_limit = 0.0f;
    float bonus_time_limit = 0.0f;
    array_dyn_t<uint32_t> sun_idx;
    array_dyn_t<uint32_t> sky_idx;
    uint32_t tier = 0;
    uint32_t rank = 0;
    float overlay_offset_x = 0.0f;
    float overlay_offset_y = 0.0f;
    link_ptr_t<unit_base_t> vehicle_data;
    string_heap_t bus_number;
    string_heap_t time_table_name;
    array_dyn_t<placement_t> bus_stop_cameras;
    array_dyn_t<float> entering_passengers;
    array_dyn_t<float> max_leaving_passengers;
    array_dyn_t<float> driving_times;
    array_dyn_t<float> bus_stop_times;
    array_dyn_t<string_heap_t> icons;
    array_dyn_t<string_heap_t> passengers;

    owner_ptr_t<bus_line_data_table_u> time_table;
    link_ptr_t<unit_base_t> quest_point;
    // The virtual path of the definition's file, set by whoever loads it.
    string_heap_t file_name;
};

// Appends to out the missions of the ".sii" files of directory (units of other classes are
// dropped), each told the file it came from. False when the folder cannot be listed.
bool mission_load_directory(array_dyn_t<owner_ptr_t<unit_base_t>>& out, const char* directory);

// Registers "mission" with bank.
void mission_register_types(unit_bank_t* bank);

} // namespace kelvo
