// The world model's game data units: definitions read from SII files (animated models, menu
// scenes, cities, roads, drivers), mission time tables, high-score tables and the save index.
// They carry data only, beyond construction defaults, the steps after loading and the few
// table operations below. world_register_game_data_types registers all eleven classes.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/strings/strings.h"
#include "kernel/math/math_types.h"
#include "kernel/mm/c_item.h"
#include "models/model_anim.h"
#include "models/model_coll.h"
#include "models/model_desc.h"
#include "models/model_geom.h"
#include "units/tie/resource_tie.h"
#include "units/units.h"

#include <cstdint>

namespace kelvo {

class unit_bank_t;

// "animated_model_data" (named).
class animated_model_data_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit animated_model_data_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    string_heap_t name;
    resource_tie_t<model_desc_u> model;
    resource_tie_t<model_coll_u> collision;
    resource_tie_t<model_anim_u> animation;
    float trigger_distance_sq = 0.0f;
    bool one_shot = false;
};

// "menu_scene_data" (named). After loading both placements' rotations are normalised.
class menu_scene_data_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit menu_scene_data_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    bool post_load() override;

    // The menu camera t seconds after the scene started: a = 0 before camera_start_timer, 1
    // after camera_end_timer, else the fraction between them (0 when the timers are equal);
    // c = 3a^2 - 2a^3 mixes the positions linearly ((1 - c) start + c end) and the rotations
    // spherically along the direct arc.
    placement_t camera_at(float t) const;
    // Every timer and placement number is finite.
    bool numbers_finite() const;

    string_heap_t recorded_drive_data;
    array_dyn_t<string_heap_t> feasible_buses;
    float fade_in_timer = 0.0f;
    float fade_out_timer = 0.0f;
    bool use_follow_camera = false;
    placement_t camera_start_placement;
    placement_t camera_end_placement;
    float camera_start_fov = 90.0f;
    float camera_end_fov = 90.0f;
    float camera_start_timer = 0.0f;
    float camera_end_timer = 0.0f;
    uint32_t wather_idx = 0xFFFFFFFF;
    uint32_t sky_idx = 0xFFFFFFFF;
    uint32_t sun_idx = 0xFFFFFFFF;
};

// "city_data" (named). After loading a non-empty shadow_map is held as a resource item of any
// class; the reference goes with the unit.
class city_data_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit city_data_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    bool post_load() override;

    string_heap_t city_name;
    bool ui_map_up = true;
    string_heap_t shadow_map;
    c_item_ptr_t shadow_item;
};

// "road_data" (named).
class road_data_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit road_data_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    string_heap_t road_name;
    string_heap_t ui_name;
    uint32_t id = 0;
};

// "driver_data" (named). random_value is 1200 + 2700 x r / 139968 with r the first value of
// the small generator seeded with 42, the same for every new unit; not an attribute.
class driver_data_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit driver_data_u(unit_system_t* system);
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    string_heap_t driver_name;
    float game_points = 0.0f;
    float random_value = 0.0f;
    uint32_t random_state = 42;
};

// "bus_line_data" (nameless): a stop's uid in the file, its node index once a map resolved it.
class bus_line_data_u : public unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit bus_line_data_u(unit_system_t* system) : unit_base_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    uint32_t node_index = 0;
};

// "bus_line_data_table" (nameless): the stops of a route in driving order.
class bus_line_data_table_u : public unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit bus_line_data_table_u(unit_system_t* system) : unit_base_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    // A new row in the default unit system with node_index = value, appended; false when it
    // cannot be made or appended.
    bool add_stop(uint32_t value);

    array_dyn_t<owner_ptr_t<unit_base_t>> data_table;
};

// "high_score_data" (nameless).
class high_score_data_u : public unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit high_score_data_u(unit_system_t* system) : unit_base_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    string_heap_t player_name;
    string_heap_t time;
    int32_t score = 0;
};

inline constexpr uint32_t HIGH_SCORE_ROWS = 6;

// An owner array with room for HIGH_SCORE_ROWS from the start. A file may hold more rows (the
// reader bounds them by the file's text); they are read whole so that resize_to_six can keep the
// first six instead of losing the table.
class high_score_rows_t : public array_dyn_t<owner_ptr_t<unit_base_t>> {
  public:
    high_score_rows_t() { array_dyn_t::request_capacity(HIGH_SCORE_ROWS); }
};

// "high_score_data_table" (nameless): rows ordered from the highest score down.
class high_score_data_table_u : public unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit high_score_data_table_u(unit_system_t* system) : unit_base_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    // Exactly HIGH_SCORE_ROWS rows: new empty rows appended, rows beyond the sixth destroyed.
    // False when a row cannot be made.
    bool resize_to_six();
    // A score of 1 or more goes before the first row whose score is not higher (the sixth row
    // drops out) with the given name and time; its row index, or -1 when it does not enter
    // (score below 1, or no row scores lower or equal). Needs the six rows.
    int32_t insert(int32_t score, const char* player_name, const char* time);
    high_score_data_u* row(uint32_t i) const;

    high_score_rows_t data_table;
    // Set when the table stands in for a file that exists but did not load (not an attribute):
    // saving it would overwrite that file, so it is never saved until the file is set aside.
    bool load_failed = false;
    // Set when high_score_set_aside kept the damaged file beside it: the table starts anew.
    bool started_anew = false;
};

// "/home/save/" and the file name (the text after the last '/' or '\') of a mission's
// definition path.
bool high_score_path(mstring_t& out, const string& mission_path);
// The table of the file loaded and resized to six rows (the first six of a longer file); a new
// table when the file is missing or broken, marked load_failed when it is broken, empty or
// unreadable. A broken file is said once (the reader's errors and one of its own): while its
// bytes stay the same it is not read again. Null only when no table can be made. The caller
// owns the result.
high_score_data_table_u* high_score_load(const string& path);
// The damaged file of a table marked load_failed is copied beside it, as path + ".bad" or, when
// that name is taken, ".bad2" ... ".bad<HIGH_SCORE_ASIDE_NAMES>" (made new: no earlier copy is
// written over); then the table is no longer marked load_failed but started_anew, so that a
// save replaces the damaged file. True at once for a table not marked; false, logged, when no
// copy could be made (the table stays marked).
bool high_score_set_aside(high_score_data_table_u* table, const string& path);
inline constexpr uint32_t HIGH_SCORE_ASIDE_NAMES = 100;
// Writes the table to a temporary file and renames it over path only after every write
// succeeded; the old file stays intact otherwise. A table marked load_failed is not written.
// Logged on failure.
bool high_score_save(high_score_data_table_u* table, const string& path);
// The local time as the C library's ctime text without its line end.
void high_score_time_now(mstring_t& out);

// "save_meta_data" (nameless).
class save_meta_data_u : public unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit save_meta_data_u(unit_system_t* system) : unit_base_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    string_heap_t save_name;
    string_heap_t file_name;
    string_heap_t time;
    string_heap_t map_name;
};

// "save_meta_data_table" (nameless). No operation reads or writes a save index.
class save_meta_data_table_u : public unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit save_meta_data_table_u(unit_system_t* system) : unit_base_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    array_dyn_t<owner_ptr_t<unit_base_t>> meta_data_table;
};

inline constexpr const char* SAVE_INDEX_PATH = "/home/save/~index~";

// Registers the eleven classes with bank.
void world_register_game_data_types(unit_bank_t* bank);

} // namespace kelvo
