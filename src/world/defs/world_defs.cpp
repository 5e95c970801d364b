// The twelve world definition files.
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "models/model_anim.h"
#include "models/model_coll.h"
#include "models/model_desc.h"
#include "models/model_resource.h"
#include "render/formats/material/r_material.h"
#include "ufs/ufs.h"
#include "units/def/def_fields.h"
#include "units/def/def_unit.h"
#include "world/defs/resource_server.h"

#include <algorithm>
#include <cinttypes>
#include <functional>

namespace kelvo {
namespace {

using fields_t = std::vector<std::string>;

// The ranges of the number fields. Lengths (widths, offsets, sizes, radii, distances) reach at
// most DEF_LENGTH_MAX metres: an item places its models at most that far from its node, well
// within the positions the physics's hash space and the renderer take (a stop model placed
// 1e20 m behind its node stops the physics).
constexpr float DEF_LENGTH_MAX = 1000.0f;
// Lanes per direction; the traffic and the lane monitor count with them.
constexpr float DEF_LANES_MAX = 64.0f;

// Each range gives a field's name, its lowest and its highest value. The loaders pass it to the
// fault collector together with the field's text; a refused value leaves the target as it was, so
// the entry keeps its default.
constexpr def_range_t SIDE_WIDTH = {"side_width", 0.0f, DEF_LENGTH_MAX};
constexpr def_range_t CENTRE_HALF_WIDTH = {"centre_half_width", 0.0f, DEF_LENGTH_MAX};
constexpr def_range_t INNER_U = {"param_f3", -DEF_LENGTH_MAX, DEF_LENGTH_MAX};
constexpr def_range_t OUTER_U = {"param_f4", -DEF_LENGTH_MAX, DEF_LENGTH_MAX};
// The bounds are floats like those of the lengths, although the two lane fields are read through
// faults.integer into whole numbers.
constexpr def_range_t LANES = {"lanes", 0.0f, DEF_LANES_MAX};
constexpr def_range_t OPPOSITE_LANES = {"param_i4", 0.0f, DEF_LANES_MAX};
// The order matters: load_roads walks this array and an array of pointers to the decal's fields
// with the same k, so entry k must describe field k.
constexpr def_range_t DECAL_PARAMS[4] = {{"param_a", -DEF_LENGTH_MAX, DEF_LENGTH_MAX},
                                         {"param_b", -DEF_LENGTH_MAX, DEF_LENGTH_MAX},
                                         {"param_c", -DEF_LENGTH_MAX, DEF_LENGTH_MAX},
                                         {"param_d", -DEF_LENGTH_MAX, DEF_LENGTH_MAX}};
// Heights may go below zero, steps may not.
constexpr def_range_t PROFILE_HEIGHT = {"height", -DEF_LENGTH_MAX, DEF_LENGTH_MAX};
constexpr def_range_t PROFILE_STEP = {"step", 0.0f, DEF_LENGTH_MAX};
constexpr def_range_t BUILDING_LENGTH = {"value_a", 0.0f, DEF_LENGTH_MAX};
constexpr def_range_t BUILDING_DEPTH = {"value_b", 0.0f, DEF_LENGTH_MAX};
constexpr def_range_t DECAL_SIZE = {"decal_size", 0.0f, DEF_LENGTH_MAX};
constexpr def_range_t DECAL_SHIFT_ACROSS = {"decal_shift_across", -DEF_LENGTH_MAX,
                                            DEF_LENGTH_MAX};
constexpr def_range_t DECAL_SHIFT_ALONG = {"decal_shift_along", -DEF_LENGTH_MAX, DEF_LENGTH_MAX};
constexpr def_range_t SOUND_DISTANCE = {"sound_distance", 0.0f, DEF_LENGTH_MAX};
// The band of distances from the road in which vegetation grows, and the scatter cell size it
// divides by.
constexpr def_range_t VEGETATION_MIN_DISTANCE = {"param_a", 0.0f, DEF_LENGTH_MAX};
constexpr def_range_t VEGETATION_MAX_DISTANCE = {"param_b", 0.0f, DEF_LENGTH_MAX};
// The lowest value is 0.1 and not 0 because the cell size is a divisor. With the band at its
// widest, 1000 m, the smallest cell still gives no more than 10000 cells across it.
constexpr def_range_t VEGETATION_CELL = {"param_c", 0.1f, DEF_LENGTH_MAX};
constexpr def_range_t STOP_OFFSET = {"offset", -DEF_LENGTH_MAX, DEF_LENGTH_MAX};
constexpr def_range_t PLATE_RADIUS = {"plate_radius", 0.0f, DEF_LENGTH_MAX};

// Reads the file as a definition tree through the resource manager and hands its block to
// read. The item goes as soon as it is let go, so that a new server reads the file again.
void with_block(const char* path, const char* block_name, const char* read_error,
                const char* block_error, const std::function<void(const def_object_t*)>& read) {
    // MM_GET_KEEP_REF leaves a reference with this function, and drop_reference at the end gives
    // it back. A null item holds no reference, so the early return has nothing to drop.
    c_item_t* item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string(path),
                                     &def_u::descriptor, C_ITEM_DESTROY_AT_ONCE);
    if (!item) {
        msg_error(read_error, path);
        return;
    }
    {
        // The inner scope ends the guard's access before the reference is dropped. The item is
        // asked for with C_ITEM_DESTROY_AT_ONCE, so dropping the reference first could destroy the
        // data while the guard still holds it.
        c_item_guard_t access(item);
        const def_t* root = static_cast<const def_t*>(access.data);
        // The block is found inside the loaded tree and is for use during the callback only. A
        // callback must not store the pointer, since the tree can go as soon as this function
        // ends.
        const def_object_t* block = root ? root->find(block_name) : nullptr;
        // Data that is null counts as a failed read, the same as a null item. In each error case
        // read is not called, so the server's tables keep what they held before. Both message
        // formats take the path as their one argument.
        if (!root)
            msg_error(read_error, path);
        else if (!block)
            msg_error(block_error, path);
        else
            read(block);
    }
    // This is reached whether or not the block was found. A callback that returns early leaves
    // only the callback, so the reference is still given back.
    item->drop_reference();
}

// A count key, limited to WORLD_DEF_TABLE_MAX.
uint32_t read_count(const def_object_t* block, const char* key, const char* path) {
    // Callers use the result both as the table size and as the loop bound, so the limit applied
    // here covers both. Entries numbered from the limit upwards are never looked up.
    const uint32_t count = block->get_unsigned(key);
    if (count > WORLD_DEF_TABLE_MAX) {
        msg_error("[game] '%s' in file '%s' is %u, more than the limit %u; only %u entries are "
                  "read.",
                  key, path, count, WORLD_DEF_TABLE_MAX, WORLD_DEF_TABLE_MAX);
        return WORLD_DEF_TABLE_MAX;
    }
    return count;
}

// Resizes a table to n entries with their defaults: dropped entries are released, kept
// entries are reset. False (logged) when the room cannot be had; the table is then empty.
template <class T>
bool reset_table(array_dyn_t<T>& table, uint32_t n, const char* path) {
    // Clearing before resizing matters on a reload: loaders skip bad lines without touching their
    // entry, and without the clear such an entry would still show the values of the earlier file.
    table.clear();
    if (!table.resize(n)) {
        msg_error("[game] Out of memory for %u entries of file '%s'.", n, path);
        return false;
    }
    return true;
}

// Returns null for an empty path and for a resource the manager does not give, so callers can pass
// an optional field straight in. No reference is kept by flag here, so there is none to drop,
// unlike in with_block.
material_u* get_material(const std::string& path) {
    if (path.empty())
        return nullptr;
    c_item_t* item =
        mm_get_resource(MM_GET_NAMED, string(path.c_str()), &material_u::descriptor, 0);
    // The cast relies on the request above having named the material_u descriptor; the two types
    // must be changed together.
    return item ? static_cast<material_u*>(item->unit.get()) : nullptr;
}

// An empty path means no model and gives null without asking the resource manager. get_collision
// below follows the same rule.
model_desc_u* get_model(const std::string& path) {
    return path.empty() ? nullptr : get_model_desc_resource(string(path.c_str()));
}

model_coll_u* get_collision(const std::string& path) {
    return path.empty() ? nullptr : get_model_coll_resource(string(path.c_str()));
}

// A material table: the fallback at 0, then n entries from the file.
bool reset_materials(array_dyn_t<material_tie_t>& table, uint32_t n, const char* path) {
    // The extra entry is the fallback's, so entry n of the file lands at index n + 1. With a count
    // of 3 the table has 4 entries: material0 is at index 1 and material2 at index 3.
    if (!reset_table(table, n + 1, path))
        return false;
    // Only index 0 gets the fallback. The file's entries stay at their defaults until the caller
    // fills them, and a skipped line leaves its entry that way.
    table[0] = get_material(WORLD_FALLBACK_MATERIAL);
    return true;
}

// Loaders reuse one vector for all lines of a table and check the field count before indexing, so
// they rely on out holding the fields of the latest line alone.
bool split(const char* value, char separator, fields_t& out) {
    return def_split(value, separator, out);
}

// Indices of a '-' list; each index not below limit is replaced by 0 after report(index).
template <class F>
void read_index_list(const std::string& text, uint32_t limit, array_dyn_t<uint32_t>& out,
                     F report) {
    fields_t items;
    split(text.c_str(), '-', items);
    for (const std::string& s : items) {
        // A negative number turns into a very large unsigned one, so the single comparison below
        // catches it too.
        uint32_t index = uint32_t(def_int(s));
        // With a limit of 4 the text "0-2-9" gives 0, 2, 0, and 9 is reported. With a limit of 0
        // each index is reported and stored as 0, which is why the callers empty the list
        // afterwards when there are no models.
        if (index >= limit) {
            report(index);
            index = 0;
        }
        // When there is no room the list ends here and keeps the indices read so far. Entries are
        // appended and out is not cleared, so the caller has to pass a list that starts empty, as
        // a freshly reset table entry does.
        if (!out.grow_by(1))
            return;
        out[out.count() - 1] = index;
    }
}

// A ';' list of up to TERRAIN_PROFILE_VALUES floats; missing and refused values repeat the one
// before (zeros for an empty list). Values beyond the limit are ignored with one warning.
void read_profile_list(const char* text, float (&out)[TERRAIN_PROFILE_VALUES], const char* key,
                       uint32_t n, const char* path, const def_range_t& range,
                       def_table_faults_t& faults) {
    fields_t values;
    split(text, ';', values);
    if (values.size() > TERRAIN_PROFILE_VALUES)
        msg_warning("[game] Terrain profile '%s%u' defined in file '%s' has %zu values; only "
                    "the first %u are used.",
                    key, n, path, values.size(), TERRAIN_PROFILE_VALUES);
    // This carries the latest accepted value forward. For heights, "5;2000;7" starts 5, 5, 7: 2000
    // is above the limit of 1000, so last stays at 5. After the final value the last one fills the
    // rest of the array.
    float last = 0.0f;
    // The loop runs over the whole array and not over the text, so each element of out is written
    // however short the list is, and surplus values are not parsed.
    for (uint32_t k = 0; k < TERRAIN_PROFILE_VALUES; ++k) {
        if (k < values.size())
            faults.real(values[k], key, n, range, last);
        out[k] = last;
    }
}

} // namespace

// Fills the road tables from one block: materials, sidewalks, the single acc material, road looks,
// decals and the crack material. Each table is reset on its own, so lack of room for one does not
// stop the others from being read.
void resource_server_u::load_roads(const char* path) {
    with_block(
        path, "roads", "[game] Failed to read the road definition file '%s'.",
        "[game] Road definition file '%s' misses the 'roads' block.",
        [&](const def_object_t* block) {
            fields_t f;
            const uint32_t materials = read_count(block, "material_count", path);
            // The two tables run in parallel: index n + 1 in both comes from the same line. Lines
            // are read only when both have their room, so the loop can write to either without a
            // further check.
            if (reset_materials(road_materials, materials, path) &&
                reset_materials(road_materials2, materials, path)) {
                def_table_faults_t faults(path, "material");
                for (uint32_t n = 0; n < materials; ++n) {
                    // The size test comes after the split and guards f[0] and f[1] below. A
                    // skipped line keeps its place in both tables, so the numbers of later
                    // materials do not shift.
                    if (!split(def_numbered(block, "material", n), '|', f) || f.size() != 2) {
                        faults.error("[game] Road material 'material%u' defined in file '%s' does "
                                     "not have 2 attribute fields; skipping.",
                                     n, path);
                        continue;
                    }
                    // An empty field gives a null material in its own table only; the other half
                    // of the pair is still set.
                    road_materials[n + 1] = get_material(f[0]);
                    road_materials2[n + 1] = get_material(f[1]);
                }
            }
            const uint32_t sidewalks = read_count(block, "sidewalk_material_count", path);
            // These lines hold one path each, so there is nothing to split or count. As with the
            // road materials, sidewalk0 lands at index 1, behind the fallback.
            if (reset_materials(sidewalk_materials, sidewalks, path))
                for (uint32_t n = 0; n < sidewalks; ++n)
                    sidewalk_materials[n + 1] =
                        get_material(def_trim(def_numbered(block, "sidewalk", n)));
            // This table has exactly one entry and no fallback, so index 0 is the file's own
            // material. It uses reset_table and not reset_materials for that reason.
            if (reset_table(acc_materials, 1, path))
                acc_materials[0] = get_material(def_trim(block->get_string("acc_material0")));
            const uint32_t looks = read_count(block, "road_look_count", path);
            // Road looks have no fallback entry either: road_look_data0 is index 0. A line that is
            // skipped leaves a look with default values at its index.
            if (reset_table(road_looks, looks, path)) {
                def_table_faults_t faults(path, "road_look_data");
                for (uint32_t n = 0; n < looks; ++n) {
                    if (!split(def_numbered(block, "road_look_data", n), '|', f) ||
                        f.size() != 12) {
                        faults.error("[game] Road look 'road_look_data%u' defined in file '%s' "
                                     "does not have 12 attribute fields; skipping.",
                                     n, path);
                        continue;
                    }
                    road_look_t& look = road_looks[n];
                    // The field order below is the file format. Numbers with a range go through
                    // faults, which leaves the look's default in place when it refuses one, so one
                    // bad number does not cost the whole look.
                    faults.real(f[0], n, SIDE_WIDTH, look.side_width);
                    faults.real(f[1], n, CENTRE_HALF_WIDTH, look.centre_half_width);
                    faults.real(f[2], n, INNER_U, look.param_f3);
                    faults.real(f[3], n, OUTER_U, look.param_f4);
                    look.flag_b = def_bool(f[4], true);
                    // This number and the next are stored as read, with no range check, unlike the
                    // lane counts further down.
                    look.param_i1 = def_int(f[5]);
                    look.param_i2 = def_int(f[6]);
                    look.flag_c = def_bool(f[7], true);
                    // Both lane counts are checked against 0 to 64, each on its own.
                    faults.integer(f[8], n, LANES, look.lanes);
                    faults.integer(f[9], n, OPPOSITE_LANES, look.param_i4);
                    look.one_way = def_bool(f[10], true);
                    look.name.assign(f[11].c_str());
                }
            }
            const uint32_t decals = read_count(block, "decal_count", path);
            if (reset_table(decal_looks, decals, path)) {
                def_table_faults_t faults(path, "decal");
                for (uint32_t n = 0; n < decals; ++n) {
                    if (!split(def_numbered(block, "decal", n), '|', f) || f.size() != 5) {
                        faults.error("[game] Road decal 'decal%u' defined in file '%s' does not "
                                     "have 5 attribute fields; skipping.",
                                     n, path);
                        continue;
                    }
                    decal_look_t& decal = decal_looks[n];
                    // The pointers let one loop read four separate fields. Their order must match
                    // DECAL_PARAMS, or a value would be checked under another field's name and
                    // range.
                    float* params[4] = {&decal.param_a, &decal.param_b, &decal.param_c,
                                         &decal.param_d};
                    for (uint32_t k = 0; k < 4; ++k)
                        faults.real(f[k], n, DECAL_PARAMS[k], *params[k]);
                    decal.material = get_material(f[4]);
                }
            }
            // The crack material depends on none of the tables, so it is set even when one of them
            // could not be given its room.
            road_cracks = get_material(def_trim(block->get_string("road_cracks")));
        });
}

// Reads the terrain materials, shifted by one for the fallback, and then the profiles. Lack of
// room for the materials does not keep the profiles from being read.
void resource_server_u::load_terrains(const char* path) {
    with_block(path, "terrains", "[game] Failed to read the terrain definition file '%s'.",
               "[game] Terrain definition file '%s' misses the 'terrains' block.",
               [&](const def_object_t* block) {
                   const uint32_t materials = read_count(block, "material_count", path);
                   if (reset_materials(terrain_materials, materials, path))
                       for (uint32_t n = 0; n < materials; ++n)
                           terrain_materials[n + 1] =
                               get_material(def_numbered(block, "material", n));
                   const uint32_t profiles = read_count(block, "profile_count", path);
                   // This leaves the callback only; with_block still ends its access and drops the
                   // item afterwards.
                   if (!reset_table(terrain_profiles, profiles, path))
                       return;
                   def_table_faults_t faults(path, "profile");
                   for (uint32_t n = 0; n < profiles; ++n) {
                       ter_profile_t& profile = terrain_profiles[n];
                       profile.name.assign(def_numbered(block, "profile_name", n));
                       // Heights and steps are separate lists under separate keys and may differ
                       // in length. Each is filled up to TERRAIN_PROFILE_VALUES by itself, so the
                       // two arrays can be walked with one index.
                       read_profile_list(def_numbered(block, "profile_height", n), profile.heights,
                                         "profile_height", n, path, PROFILE_HEIGHT, faults);
                       read_profile_list(def_numbered(block, "profile_step", n), profile.steps,
                                         "profile_step", n, path, PROFILE_STEP, faults);
                   }
               });
}

// Reads one model path per entry. A blank value gives a null model and is not reported, so users
// of the table have to allow for entries without a model.
void resource_server_u::load_railings(const char* path) {
    with_block(path, "railings", "[game] Failed to read the railing definition file '%s'.",
               "[game] Railing definition file '%s' misses the 'railings' block.",
               [&](const def_object_t* block) {
                   const uint32_t count = read_count(block, "model_count", path);
                   if (!reset_table(railing_models, count, path))
                       return;
                   for (uint32_t n = 0; n < count; ++n)
                       railing_models[n].model =
                           get_model(def_trim(def_numbered(block, "model", n)));
               });
}

// Reads the building models before the schemes, because schemes name models by index and are
// checked against the finished model table. Swapping the two parts would check them against the
// old table.
void resource_server_u::load_buildings(const char* path) {
    with_block(
        path, "buildings", "[game] Failed to read the building definition file '%s'.",
        "[game] Building definition file '%s' misses the 'buildings' block.",
        [&](const def_object_t* block) {
            fields_t f;
            const uint32_t count = read_count(block, "model_count", path);
            if (reset_table(building_models, count, path)) {
                def_table_faults_t faults(path, "model");
                for (uint32_t n = 0; n < count; ++n) {
                    const char* value = def_numbered(block, "model", n);
                    // A blank value is a number left free on purpose: no message is given, and the
                    // default entry stays so that the indices used by the schemes keep their
                    // meaning.
                    if (def_trim(value).empty())
                        continue;
                    // Fields after the model path are optional, up to 4 in all. A path followed by
                    // "|3|12" sets param to 3 and value_a to 12, and leaves value_b at its
                    // default.
                    if (!split(value, '|', f) || f.size() > 4) {
                        faults.error("[game] Building model 'model%u' defined in file '%s' does "
                                     "have too many attribute fields; skipping.",
                                     n, path);
                        continue;
                    }
                    building_model_t& model = building_models[n];
                    model.model = get_model(f[0]);
                    if (f.size() > 1) {
                        model.param = def_int(f[1]);
                        // Records that the file gave param, so that a written 0 can be told from a
                        // missing field.
                        model.param_given = true;
                    }
                    if (f.size() > 2)
                        faults.real(f[2], n, BUILDING_LENGTH, model.value_a);
                    if (f.size() > 3)
                        faults.real(f[3], n, BUILDING_DEPTH, model.value_b);
                    // Without a model there are no parts to count, and both flags keep their
                    // defaults. With one, at most one flag is true, and a count other than 5 or 6
                    // makes both false.
                    if (model_desc_u* desc = model.model.get()) {
                        const uint32_t parts = desc->get_part_count();
                        model.six_parts = parts == 6;
                        model.five_parts = parts == 5;
                    }
                }
            }
            const uint32_t schemes = read_count(block, "scheme_count", path);
            if (!reset_table(building_schemes, schemes, path))
                return;
            // The limit comes from the table and not from the count in the file: after a failed
            // reset the table is empty, and the count would let through indices to entries that do
            // not exist.
            const uint32_t models = building_models.count();
            def_table_faults_t faults(path, "scheme");
            for (uint32_t n = 0; n < schemes; ++n) {
                if (!split(def_numbered(block, "scheme", n), '|', f) || f.size() != 2) {
                    faults.error("[game] Building scheme 'scheme%u' defined in file '%s' does not "
                                 "have 2 attribute fields; skipping.",
                                 n, path);
                    continue;
                }
                building_scheme_t& scheme = building_schemes[n];
                scheme.name.assign(f[0].c_str());
                // A bad index does not drop the scheme. With 3 models, "0-2-5" becomes 0, 2, 0
                // after one report about 5. Repeated indices are kept, so a model can stand in a
                // scheme more than once.
                read_index_list(f[1], models, scheme.models, [&](uint32_t index) {
                    faults.error("[game] Building scheme 'scheme%u' defined in file '%s' refers to "
                                 "invalid building model %u.",
                                 n, path, index);
                });
                // With no building model at all, index 0 is as invalid as the others.
                if (models == 0)
                    scheme.models.clear();
            }
        });
}

// Reads each entry as a flag, a model path and an optional view class. Blank values are passed
// over in silence, while a wrong number of fields is reported; both leave the default entry at its
// index.
void resource_server_u::load_models(const char* path) {
    with_block(path, "models", "[game] Failed to read the model definition file '%s'.",
               "[game] Model definition file '%s' misses the 'models' block.",
               [&](const def_object_t* block) {
                   fields_t f;
                   const uint32_t count = read_count(block, "model_count", path);
                   if (!reset_table(model_looks, count, path))
                       return;
                   def_table_faults_t faults(path, "model");
                   for (uint32_t n = 0; n < count; ++n) {
                       const char* value = def_numbered(block, "model", n);
                       if (def_trim(value).empty())
                           continue;
                       if (!split(value, '|', f) || (f.size() != 2 && f.size() != 3)) {
                           faults.error("[game] Model 'model%u' defined in file '%s' does not "
                                        "have 2 nor 3 attribute fields; skipping.",
                                        n, path);
                           continue;
                       }
                       model_look_t& look = model_looks[n];
                       look.flag = def_bool(f[0]);
                       look.model = get_model(f[1]);
                       // The view class picks one of the three view volumes.
                       if (f.size() == 3)
                           look.view_class = def_int(f[2]);
                       // The test stands after the optional read, so it covers the entry's value
                       // whether it came from the file or not. A class of 3 is reported with its
                       // value and then becomes 0; the flag and model are kept.
                       if (look.view_class < 0 || look.view_class > 2) {
                           faults.error("[game] Model 'model%u' defined in file '%s' has "
                                        "invalid view class %d; using 0.",
                                        n, path, look.view_class);
                           look.view_class = 0;
                       }
                   }
               });
}

// Each prefab line holds just a model path; the path of the descriptor is derived from it and not
// written in the file.
void resource_server_u::load_prefabs(const char* path) {
    with_block(path, "prefabs", "[game] Failed to read the prefab definition file '%s'.",
               "[game] Prefab definition file '%s' misses the 'prefabs' block.",
               [&](const def_object_t* block) {
                   const uint32_t count = read_count(block, "prefab_count", path);
                   if (!reset_table(prefabs, count, path))
                       return;
                   for (uint32_t n = 0; n < count; ++n) {
                       const std::string model = def_trim(def_numbered(block, "prefab", n));
                       if (model.empty())
                           continue;
                       prefabs[n].model = get_model(model);
                       // The descriptor lies beside the model under the same name with the
                       // extension .kdd. The path is stored first because the request below reads
                       // it back from the entry.
                       prefabs[n].descriptor_path.assign(
                           def_replace_extension(model, ".kdd").c_str());
                       prefabs[n].descriptor =
                           get_prefab_desc_resource(string(prefabs[n].descriptor_path.c_str()));
                   }
               });
}

// Reads the sign models and then the list of random signs. The list is read even when the sign
// table could not be given its room.
void resource_server_u::load_signs(const char* path) {
    with_block(
        path, "signs", "[game] Failed to read the sign definition file '%s'.",
        "[game] Sign definition file '%s' misses the 'signs' block.",
        [&](const def_object_t* block) {
            fields_t f, parts;
            const uint32_t count = read_count(block, "sign_count", path);
            if (reset_table(sign_models, count, path)) {
                def_table_faults_t faults(path, "sign");
                for (uint32_t n = 0; n < count; ++n) {
                    if (!split(def_numbered(block, "sign", n), '|', f) || f.size() != 8) {
                        faults.error("[game] Sign 'sign%u' defined in file '%s' does not have 8 "
                                     "attribute fields; skipping.",
                                     n, path);
                        continue;
                    }
                    sign_model_t& sign = sign_models[n];
                    sign.kind = def_int(f[0]);
                    sign.dynamic = def_bool(f[1]);
                    sign.far_hookups = def_bool(f[2]);
                    // The field is a bare name, put between a fixed folder and extension: "abc"
                    // becomes "/material/decal/abc.mat". An empty field or "-" means no decal
                    // material.
                    if (!f[3].empty() && f[3] != "-")
                        sign.decal_material = get_material("/material/decal/" + f[3] + ".mat");
                    // The lone "-" has to be tested before the split, because the same character
                    // separates the sizes. It leaves decal_size at its defaults, whereas a split
                    // would yield texts that read as 0.
                    if (!f[4].empty() && f[4] != "-") {
                        split(f[4].c_str(), '-', parts);
                        // Missing values read 0, as a text that is no number does.
                        parts.resize(3);
                        // A text such as "2-1" gives the sizes 2, 1 and 0, as resizing to 3 adds
                        // an empty text. Resizing also cuts off anything after the third value.
                        for (size_t k = 0; k < 3; ++k)
                            faults.real(parts[k], n, DECAL_SIZE, sign.decal_size[k]);
                    }
                    if (!f[5].empty() && f[5] != "-") {
                        split(f[5].c_str(), '-', parts);
                        // Brings the list to exactly two texts, so both can be indexed below
                        // however many the file gave.
                        parts.resize(2);
                        faults.real(parts[0], n, DECAL_SHIFT_ACROSS, sign.decal_shift_across);
                        faults.real(parts[1], n, DECAL_SHIFT_ALONG, sign.decal_shift_along);
                    }
                    sign.model = get_model(f[6]);
                    // Only the exact word "nocollide" turns collision off; other text, even an
                    // empty field, asks for it. The collision file is the model's path with the
                    // extension .kmc.
                    if (f[7] != "nocollide")
                        sign.collision = get_collision(def_replace_extension(f[6], ".kmc"));
                }
            }
            // This list grows one index at a time and is not sized by a count key, so it must be
            // emptied here or a reload would append to the earlier list.
            random_signs.clear();
            split(block->get_string("random_signs"), '-', parts);
            for (const std::string& s : parts) {
                if (!random_signs.grow_by(1))
                    break;
                random_signs[random_signs.count() - 1] = uint32_t(def_int(s));
            }
        });
}

// Each line has two levels: three fields split at '|', the last of which is split again at '-'
// into three model paths. A model path here therefore cannot contain a '-' itself.
void resource_server_u::load_tr_lights(const char* path) {
    with_block(
        path, "tr_lights", "[game] Failed to read the traffic light definition file '%s'.",
        "[game] Traffic light definition file '%s' misses the 'tr_lights' block.",
        [&](const def_object_t* block) {
            fields_t f, models;
            const uint32_t count = read_count(block, "tr_light_count", path);
            if (!reset_table(tr_light_models, count, path))
                return;
            def_table_faults_t faults(path, "tr_light");
            for (uint32_t n = 0; n < count; ++n) {
                if (!split(def_numbered(block, "tr_light", n), '|', f) || f.size() != 3) {
                    faults.error("[game] Traffic light 'tr_light%u' defined in file '%s' does not "
                                 "have 3 attribute fields; skipping.",
                                 n, path);
                    continue;
                }
                // The paths go into a second vector because f[0] and f[1] are still needed. The
                // test comes before the entry is touched, so a line with a wrong number of models
                // leaves it entirely at its defaults.
                if (!split(f[2].c_str(), '-', models) || models.size() != 3) {
                    faults.error("[game] Traffic light 'tr_light%u' defined in file '%s' does not "
                                 "have 3 models; skipping.",
                                 n, path);
                    continue;
                }
                tr_light_model_t& light = tr_light_models[n];
                light.name.assign(f[0].c_str());
                light.dynamic = def_bool(f[1]);
                // Model k and collision k belong together: the collision path is the model's own
                // with the extension .kmc.
                for (uint32_t k = 0; k < 3; ++k) {
                    light.models[k] = get_model(models[k]);
                    light.collisions[k] = get_collision(def_replace_extension(models[k], ".kmc"));
                }
            }
        });
}

// Reads the models first and the schemes second, as load_buildings does, since the schemes'
// indices are checked against the number of models loaded here.
void resource_server_u::load_vegetation(const char* path) {
    with_block(path, "vegetation", "[game] Failed to read the vegetation definition file '%s'.",
               "[game] Vegetation definition file '%s' misses the 'vegetation' block.",
               [&](const def_object_t* block) {
                   fields_t f;
                   const uint32_t count = read_count(block, "model_count", path);
                   if (reset_table(vegetation_models, count, path))
                       for (uint32_t n = 0; n < count; ++n)
                           vegetation_models[n].model =
                               get_model(def_trim(def_numbered(block, "model", n)));
                   const uint32_t schemes = read_count(block, "scheme_count", path);
                   if (!reset_table(vegetation_schemes, schemes, path))
                       return;
                   // Taken from the table itself, so it is 0 when the models had no room; each
                   // scheme then ends up with an empty model list.
                   const uint32_t models = vegetation_models.count();
                   def_table_faults_t faults(path, "scheme");
                   for (uint32_t n = 0; n < schemes; ++n) {
                       if (!split(def_numbered(block, "scheme", n), '|', f) || f.size() != 9) {
                           faults.error(
                               "[game] Vegetation scheme 'scheme%u' defined in file '%s' does not "
                               "have 9 attribute fields, skipping.",
                               n, path);
                           continue;
                       }
                       vegetation_scheme_t& scheme = vegetation_schemes[n];
                       scheme.name.assign(f[0].c_str());
                       // The limit in the message is the number of models, so the highest valid
                       // index is one less: with 5 models, 4 is accepted and 5 is reported and
                       // replaced by 0.
                       read_index_list(f[1], models, scheme.models, [&](uint32_t index) {
                           faults.error(
                               "[game] Vegetation scheme 'scheme%u' defined in file '%s' has index "
                               "of vegetation model %u exceeding the current limit %u.",
                               n, path, index, models);
                       });
                       // With no vegetation model at all, index 0 is as invalid as the others.
                       if (models == 0)
                           scheme.models.clear();
                       // The three numbers are checked one by one, and a refused one keeps the
                       // scheme's default while the other two are still taken.
                       faults.real(f[2], n, VEGETATION_MIN_DISTANCE, scheme.param_a);
                       faults.real(f[3], n, VEGETATION_MAX_DISTANCE, scheme.param_b);
                       faults.real(f[4], n, VEGETATION_CELL, scheme.param_c);
                       scheme.flag_a = def_bool(f[5]);
                       scheme.flag_b = def_bool(f[6]);
                       scheme.flag_c = def_bool(f[7]);
                       scheme.flag_d = def_bool(f[8]);
                   }
               });
}

// Byte 0 width, byte 1 height, then width x height cell bytes; a byte that cannot be read
// counts as 0.
void read_stamp_file(const char* path, stamp_template_t& stamp) {
    // A file that cannot be opened leaves the stamp's size and cells as they were, without a
    // message from this function.
    file_t* file = fs_open(string(path));
    if (!file)
        return;
    // Each call moves on by one byte, so the width has to be read before the height, and both
    // before the cells.
    auto next = [file]() -> uint32_t {
        uint8_t byte = 0;
        return file->read(&byte, 1) ? byte : 0;
    };
    stamp.width = next();
    stamp.height = next();
    // Both sides come from single bytes, so the product is at most 255 x 255 = 65025 and cannot
    // overflow.
    const uint32_t cells = stamp.width * stamp.height;
    if (stamp.cells.resize(cells)) {
        const uint64_t size = file->get_size();
        // The buffer starts as zeros, which supplies the cells a short file lacks. It holds at
        // least one byte, so it is not empty even for a stamp without cells.
        std::vector<uint8_t> bytes(cells ? cells : 1, 0);
        // The two size bytes are taken off the file size. The test keeps a file shorter than that
        // from wrapping round to a huge unsigned number.
        const uint64_t available = size > 2 ? size - 2 : 0;
        // A 4 x 4 stamp needs 16 cells; if the file has 10 bytes, 8 are available, so 8 are read
        // and the last 8 cells stay 0. Bytes beyond the last cell are ignored.
        const uint32_t read = uint32_t(available < cells ? available : cells);
        // A failed read may have filled part of the buffer, so all of it is set back to 0 and the
        // stamp gets no half-read cells.
        if (read != 0 && !file->read(bytes.data(), read))
            std::fill(bytes.begin(), bytes.end(), 0);
        for (uint32_t k = 0; k < cells; ++k)
            stamp.cells[k] = bytes[k];
    }
    // The opened file belongs to this function, and the early return above happens only when there
    // is none to delete.
    delete file;
}

void resource_server_u::load_stamps(const char* path) {
    with_block(path, "stamps", "[game] Failed to read the stamp definition file '%s'.",
               "[game] Stamps definition file '%s' misses the 'stamps' block.",
               [&](const def_object_t* block) {
                   fields_t f;
                   const uint32_t count = read_count(block, "stamp_count", path);
                   if (!reset_table(stamps, count, path))
                       return;
                   def_table_faults_t faults(path, "stamp");
                   for (uint32_t n = 0; n < count; ++n) {
                       if (!split(def_numbered(block, "stamp", n), '|', f) || f.size() != 2) {
                           faults.error("[game] Stamp 'stamp%u' defined in file '%s' does not have "
                                        "2 attribute fields; skipping.",
                                        n, path);
                           continue;
                       }
                       // The name is set before the stamp's own file is read, so a stamp whose
                       // file cannot be opened still has its name.
                       stamps[n].name.assign(f[0].c_str());
                       read_stamp_file(f[1].c_str(), stamps[n]);
                   }
               });
}

// Reads each mover as a model, an animation, a sound and a sound distance. All four fields must be
// present, but the last three may be empty or "-" to leave the entry's default.
void resource_server_u::load_movers(const char* path) {
    with_block(path, "movers", "[game] Failed to read the mover definition file '%s'.",
               "[game] Mover definition file '%s' misses the 'movers' block.",
               [&](const def_object_t* block) {
                   fields_t f;
                   const uint32_t count = read_count(block, "mover_count", path);
                   if (!reset_table(mover_models, count, path))
                       return;
                   def_table_faults_t faults(path, "mover");
                   auto none = [](const std::string& s) { return s.empty() || s == "-"; };
                   for (uint32_t n = 0; n < count; ++n) {
                       const char* value = def_numbered(block, "mover", n);
                       if (def_trim(value).empty())
                           continue;
                       if (!split(value, '|', f) || f.size() != 4) {
                           faults.error("[game] Mover 'mover%u' defined in file '%s' does not have "
                                        "4 attribute fields; skipping.",
                                        n, path);
                           continue;
                       }
                       mover_model_t& mover = mover_models[n];
                       mover.model = get_model(f[0]);
                       if (!none(f[1]))
                           mover.animation = get_model_anim_resource(string(f[1].c_str()));
                       if (!none(f[2]))
                           mover.sound.assign(f[2].c_str());
                       // Without this test an empty field or "-" would read as 0, like other text
                       // that is no number, and replace the default distance.
                       if (!none(f[3]))
                           faults.real(f[3], n, SOUND_DISTANCE, mover.sound_distance);
                   }
               });
}

// Reads each stop as a name, a model, a collision, an offset, two marker models and a plate
// radius. Unlike the movers, a blank value is not passed over but reported as having the wrong
// number of fields.
void resource_server_u::load_bus_stops(const char* path) {
    with_block(path, "bus_stops", "[game] Failed to read the bus stop definition file '%s'.",
               "[game] Bus stop definition file '%s' misses the 'bus_stops' block.",
               [&](const def_object_t* block) {
                   fields_t f;
                   const uint32_t count = read_count(block, "model_count", path);
                   if (!reset_table(bus_stops, count, path))
                       return;
                   def_table_faults_t faults(path, "model");
                   for (uint32_t n = 0; n < count; ++n) {
                       if (!split(def_numbered(block, "model", n), '|', f) || f.size() != 7) {
                           faults.error("[game] Bus stop 'model%u' defined in file '%s' does not "
                                        "have %u attribute fields, skipping.",
                                        n, path, 7u);
                           continue;
                       }
                       bus_stop_data_t& stop = bus_stops[n];
                       stop.name.assign(f[0].c_str());
                       stop.model = get_model(f[1]);
                       // The collision has a path of its own in the file and is not derived from
                       // the model's, as it is for signs and traffic lights. An empty path gives
                       // none.
                       stop.collision = get_collision(f[2]);
                       // An empty field keeps the default offset; passed on, it would read as 0.
                       // The plate radius below is treated the same way, but "-" has no special
                       // meaning in this table.
                       if (!f[3].empty())
                           faults.real(f[3], n, STOP_OFFSET, stop.offset);
                       stop.current_marker = get_model(f[4]);
                       stop.other_marker = get_model(f[5]);
                       if (!f[6].empty())
                           faults.real(f[6], n, PLATE_RADIUS, stop.plate_radius);
                   }
               });
}

} // namespace kelvo
