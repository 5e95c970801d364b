// The world definitions of a game: the tables that map items refer to by index (road looks,
// terrain profiles, railings, buildings, models, prefabs, signs, traffic lights, vegetation,
// stamps, movers, bus stops), read from the twelve files of "/def/world/", the city, road and
// animated-model units of "/def/city", "/def/road" and "/def/models", and the four building
// effects. Readers keep indices, never pointers, and check every index that comes from data
// with world_index_valid (world_tables.h).
//
// Shared rules of the definition files: each file holds one named block; counts are unsigned
// values (missing: 0) and at most WORLD_DEF_TABLE_MAX; entries come from numbered keys (name
// and entry number from 0, matched without regard to case); composite values split at '|'
// into trimmed fields, sub-lists at '-' (at ';' for terrain profiles); an entry with a wrong
// field count is skipped with an error and keeps its defaults; floats are decimal, integers C
// integers of any base, a text that is no number reads 0; resources named by path are acquired
// with their class, a missing one leaves a null tie without a message. Material tables hold
// the fallback "/system/notfound/notfound.mat" at index 0 and file entry n at n + 1.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/collections/hash/string_ptr_map.h"
#include "k3core/strings/strings.h"
#include "kernel/mm/c_item.h"
#include "models/model_anim.h"
#include "models/model_coll.h"
#include "models/model_desc.h"
#include "models/model_geom.h"
#include "render/formats/material/r_material.h"
#include "units/tie/resource_tie.h"
#include "units/unit_ptr.h"
#include "units/units.h"
#include "world/defs/prefab_descriptor.h"

#include <cstdint>

namespace kelvo {

class effect_u;
class def_object_t;

inline constexpr const char* WORLD_FALLBACK_MATERIAL = "/system/notfound/notfound.mat";
// Counts read from the files are limited to this many entries ("[game] ... count %u exceeds
// the limit %u; only %u entries are read." otherwise).
inline constexpr uint32_t WORLD_DEF_TABLE_MAX = 16384;
inline constexpr uint32_t TERRAIN_PROFILE_VALUES = 64;

using material_tie_t = resource_tie_t<material_u>;
using model_tie_t = resource_tie_t<model_desc_u>;
using collision_tie_t = resource_tie_t<model_coll_u>;

struct road_look_t {
    string_heap_t name;
    float side_width = 0.0f;
    float centre_half_width = 0.0f;
    float param_f3 = 0.0f;
    float param_f4 = 0.0f;
    int32_t param_i1 = 0;
    int32_t param_i2 = 0;
    int32_t lanes = 0;
    int32_t param_i4 = 0;
    bool flag_b = false;
    bool flag_c = false;
    bool one_way = false;
};

struct decal_look_t {
    float param_a = 0.0f, param_b = 0.0f, param_c = 0.0f, param_d = 0.0f;
    material_tie_t material;
};

struct ter_profile_t {
    string_heap_t name;
    float heights[TERRAIN_PROFILE_VALUES] = {};
    float steps[TERRAIN_PROFILE_VALUES] = {};
};

struct stamp_template_t {
    string_heap_t name;
    uint32_t width = 0;
    uint32_t height = 0;
    array_dyn_t<uint32_t> cells;
};

// A railing model: its descriptor from the definitions; the instance and the blend factors are
// made by the road builders on first use (world_render/railing) and owned by the entry.
struct railing_model_t {
    railing_model_t() = default;
    railing_model_t(railing_model_t&& other) noexcept;
    railing_model_t& operator=(railing_model_t&& other) = delete;
    railing_model_t(const railing_model_t&) = delete;
    railing_model_t& operator=(const railing_model_t&) = delete;
    ~railing_model_t() { release(); }
    // Destroys the instance and frees the factor block.
    void release();

    model_tie_t model;
    owner_ptr_t<unit_base_t> instance;
    // One system-heap block: factor_pieces pointers, entry p pointing at the blend factors of
    // piece p (one float per vertex; null for a piece no railing part names), then the factors.
    float** factors = nullptr;
    uint32_t factor_pieces = 0;
    // Set once the model was found unusable as a railing (warned once, never retried).
    bool refused = false;
};

// Fields 2 to 4: the fixed look (param, when param_given), the length along the row (value_a)
// and the depth (value_b). The members after five_parts are filled by the buildings builder
// when the model is first used: value_a, centre_length and depth measured from the model where
// the file gives none.
struct building_model_t {
    model_tie_t model;
    int32_t param = 0;
    bool param_given = false;
    float value_a = 0.0f;
    float value_b = 0.0f;
    bool six_parts = false;
    bool five_parts = false;

    // The model instance (a model template of the descriptor with the fixed look); null before
    // the first use and for a model the builder refused.
    owner_ptr_t<unit_base_t> instance;
    // The blend factor of every vertex of the pieces of the geometry's parts along the model's
    // z (0 at its start, 1 at its end): piece p's factors begin at factors[factor_first[p]]
    // (BUILDING_NO_FACTORS for a piece of no part). One factor per locator.
    array_dyn_t<float> factors;
    array_dyn_t<uint32_t> factor_first;
    array_dyn_t<float> locator_factors;
    // The length of the centre section of a model of six parts.
    float centre_length = 0.0f;
    float depth = 0.0f;
    // The builder measured the model, or refused it with a warning; it is not measured again.
    bool measured = false;
};
inline constexpr uint32_t BUILDING_NO_FACTORS = 0xFFFFFFFF;

struct building_scheme_t {
    string_heap_t name;
    array_dyn_t<uint32_t> models;
};

struct model_look_t {
    bool flag = true;
    int32_t view_class = 0;
    model_tie_t model;
};

// The prefab descriptor (".kdd", beside the model, at descriptor_path); null when it is missing
// or refused.
struct prefab_item_t {
    model_tie_t model;
    string_heap_t descriptor_path;
    resource_tie_t<prefab_desc_u> descriptor;
};

struct sign_model_t {
    int32_t kind = 0;
    bool dynamic = true;
    bool far_hookups = true;
    material_tie_t decal_material;
    float decal_size[3] = {3.0f, 3.0f, 3.0f};
    float decal_shift_across = 0.0f;
    float decal_shift_along = 0.0f;
    model_tie_t model;
    collision_tie_t collision;
};

struct tr_light_model_t {
    string_heap_t name;
    bool dynamic = true;
    model_tie_t models[3];
    collision_tie_t collisions[3];
};

struct mover_model_t {
    model_tie_t model;
    resource_tie_t<model_anim_u> animation;
    string_heap_t sound;
    float sound_distance = 1.0f;
};

// The sprite queues make the instance from the model on first use.
struct vegetation_model_t {
    model_tie_t model;
    owner_ptr_t<unit_base_t> instance;
};

struct vegetation_scheme_t {
    string_heap_t name;
    array_dyn_t<uint32_t> models;
    float param_a = 0.0f;
    float param_b = 0.0f;
    float param_c = 1000.0f;
    bool flag_a = false, flag_b = false, flag_c = false, flag_d = false;
};

struct bus_stop_data_t {
    string_heap_t name;
    model_tie_t model;
    collision_tie_t collision;
    float offset = 0.0f;
    model_tie_t current_marker;
    model_tie_t other_marker;
    float plate_radius = 0.0f;
};

// The weight blends made from pairs of materials (world_render/build/blend_material.h), held
// for the life of the definitions: the table maps the bytes of a blend key to the index of its
// material in the list + 1.
struct road_blend_cache_t {
    array_dyn_t<material_tie_t> materials;
    string_ptr_map_t table;
};

using owner_units_t = array_dyn_t<owner_ptr_t<unit_base_t>>;

// "resource_server" (nameless, no reflected attributes). Creating it loads everything; it
// cannot fail as a whole: a missing or broken file leaves its tables empty or partly filled.
class resource_server_u : public unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit resource_server_u(unit_system_t* system);
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Releases every table, tie and owned unit.
    void destroy() override;
    // A new server in the same unit system that reads every definition file again. The units
    // of the directories carry names this server still holds, so the copy takes copies of this
    // server's units instead of reading them again. Null when a unit cannot be copied.
    unit_base_t* clone() const override;

    // Every definition file and directory, in the fixed order, each step announced.
    void load_all();

    owner_units_t cities;
    owner_units_t roads;
    owner_units_t animated_models;
    effect_u* building_day_effect = nullptr;
    effect_u* building_night_effect = nullptr;
    effect_u* building_add_env_day_effect = nullptr;
    effect_u* building_add_env_night_effect = nullptr;
    array_dyn_t<uint32_t> random_signs;
    array_dyn_t<material_tie_t> road_materials;
    array_dyn_t<material_tie_t> road_materials2;
    array_dyn_t<material_tie_t> sidewalk_materials;
    array_dyn_t<material_tie_t> acc_materials;
    material_tie_t road_cracks;
    array_dyn_t<road_look_t> road_looks;
    array_dyn_t<decal_look_t> decal_looks;
    c_item_ptr_t road_transitions[3];
    array_dyn_t<material_tie_t> terrain_materials;
    array_dyn_t<ter_profile_t> terrain_profiles;
    array_dyn_t<stamp_template_t> stamps;
    array_dyn_t<railing_model_t> railing_models;
    array_dyn_t<building_model_t> building_models;
    array_dyn_t<building_scheme_t> building_schemes;
    array_dyn_t<model_look_t> model_looks;
    array_dyn_t<prefab_item_t> prefabs;
    array_dyn_t<sign_model_t> sign_models;
    array_dyn_t<tr_light_model_t> tr_light_models;
    array_dyn_t<mover_model_t> mover_models;
    array_dyn_t<vegetation_model_t> vegetation_models;
    array_dyn_t<vegetation_scheme_t> vegetation_schemes;
    array_dyn_t<bus_stop_data_t> bus_stops;
    road_blend_cache_t road_blends;

    // The twelve loaders (world_defs.cpp), each reading its file under its path.
    void load_roads(const char* path);
    void load_terrains(const char* path);
    void load_railings(const char* path);
    void load_buildings(const char* path);
    void load_models(const char* path);
    void load_prefabs(const char* path);
    void load_signs(const char* path);
    void load_tr_lights(const char* path);
    void load_vegetation(const char* path);
    void load_stamps(const char* path);
    void load_movers(const char* path);
    void load_bus_stops(const char* path);

  private:
    // The copy's construction: load_all with the units copied from source.
    resource_server_u(unit_system_t* system, const resource_server_u& source);
    // The units of directory, or copies of from's while a copy is made.
    void load_units(owner_units_t& out, const owner_units_t& from, const unit_descriptor_t* wanted,
                    const char* directory);

    const resource_server_u* copy_source = nullptr;
    bool copy_failed = false;
};

// Reads the stamp file at path (virtual file system) into stamp's size and cells: byte 0 the
// width, byte 1 the height, then width x height cell bytes in file order; a byte that cannot be
// read counts as 0. A file that cannot be opened leaves stamp as it is.
void read_stamp_file(const char* path, stamp_template_t& stamp);

// The first material of the unit named "flare.lamp": the first material tie of its look (the
// model instance of the lamp flare hookup, or the unit itself when it is a model template).
// Null, with an error, when the unit is missing or lists no material: the lamp-flare queue then
// draws nothing.
material_u* flare_lamp_material();

} // namespace kelvo
