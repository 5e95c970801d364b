/*
 * Describes the game data classes to the unit system and implements their few operations.
 * Attribute tables bind file names to members by offset, descriptors join those tables to a
 * creating function and a parent class, and the registration at the end hands the descriptors to a
 * bank. The larger part handles high scores: a path is derived from a mission, the table is loaded
 * or made anew, scores are inserted and the table is saved. A file that does not load marks its
 * table load_failed, and that mark blocks saving until high_score_set_aside has copied the file. A
 * list of damaged files, shared by loading, setting aside and saving, keeps the same bytes from
 * being parsed and reported again.
 */
#include "world/game_data.h"

#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "kernel/util/random.h"
#include "models/model_resource.h"
#include "platform/plat_time.h"
#include "ufs/ufs.h"
#include "units/sii/sii.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using owner_array_t = array_dyn_t<owner_ptr_t<unit_base_t>>;

// The row arrays hold plain unit_base_t pointers, so the class of their rows is stated here and
// not by the member's type.
const unit_ptr_domain_t bus_line_rows = {&bus_line_data_u::descriptor, false};
const unit_ptr_domain_t high_score_rows = {&high_score_data_u::descriptor, false};
const unit_ptr_domain_t save_meta_rows = {&save_meta_data_u::descriptor, false};

// The member is reached by its offset alone and the macro does not compare types, so the UAT
// constant has to agree with the member's declaration.
#define ATTR(cls, member, type, domain, name)                                                      \
    { &cls::descriptor, UNIT_ATTRIBUTE_OFFSET(cls, member), type, domain, name }
// Closes an attribute list; unit_describe is given no count.
#define ATTR_END(cls)                                                                              \
    { &cls::descriptor, 0, UAT_END, nullptr, "" }

// The slope is zero at a = 0 and a = 1, so the camera starts and stops without a jerk. The ends
// and the middle stay in place; a = 0.25 gives 0.1875 - 0.03125 = 0.15625.
float ease(float a) {
    return 3.0f * a * a - 2.0f * a * a * a;
}

} // namespace

const unit_attribute_t animated_model_data_u::attributes[] = {
    ATTR(animated_model_data_u, name, UAT_STRING, nullptr, "name"),
    ATTR(animated_model_data_u, model, UAT_RESOURCE_TIE, &MODEL_DESC_TIE_DOMAIN, "model"),
    ATTR(animated_model_data_u, collision, UAT_RESOURCE_TIE, &MODEL_COLL_TIE_DOMAIN, "collision"),
    ATTR(animated_model_data_u, animation, UAT_RESOURCE_TIE, &MODEL_ANIM_TIE_DOMAIN, "animation"),
    ATTR(animated_model_data_u, trigger_distance_sq, UAT_FLOAT, nullptr, "trigger_distance_sq"),
    ATTR(animated_model_data_u, one_shot, UAT_BOOL, nullptr, "one_shot"),
    ATTR_END(animated_model_data_u),
};
const unit_descriptor_t animated_model_data_u::descriptor = unit_describe(
    "animated_model_data", "animated_model_data_u", &unit_create<animated_model_data_u>,
    &unit_t::descriptor, animated_model_data_u::attributes);

// The class's own attributes go first and the base part last, the reverse of construction. The
// other destroy methods here keep the same order.
void animated_model_data_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

// The strings are the names used in data files, so changing one, wather_idx included, cuts the
// member off from files that use it.
const unit_attribute_t menu_scene_data_u::attributes[] = {
    ATTR(menu_scene_data_u, recorded_drive_data, UAT_STRING, nullptr, "recorded_drive_data"),
    ATTR(menu_scene_data_u, feasible_buses, UAT_STRING_ARRAY, nullptr, "feasible_buses"),
    ATTR(menu_scene_data_u, fade_in_timer, UAT_FLOAT, nullptr, "fade_in_timer"),
    ATTR(menu_scene_data_u, fade_out_timer, UAT_FLOAT, nullptr, "fade_out_timer"),
    ATTR(menu_scene_data_u, use_follow_camera, UAT_BOOL, nullptr, "use_follow_camera"),
    ATTR(menu_scene_data_u, camera_start_placement, UAT_PLACEMENT, nullptr,
         "camera_start_placement"),
    ATTR(menu_scene_data_u, camera_end_placement, UAT_PLACEMENT, nullptr, "camera_end_placement"),
    ATTR(menu_scene_data_u, camera_start_fov, UAT_FLOAT, nullptr, "camera_start_fov"),
    ATTR(menu_scene_data_u, camera_end_fov, UAT_FLOAT, nullptr, "camera_end_fov"),
    ATTR(menu_scene_data_u, camera_start_timer, UAT_FLOAT, nullptr, "camera_start_timer"),
    ATTR(menu_scene_data_u, camera_end_timer, UAT_FLOAT, nullptr, "camera_end_timer"),
    ATTR(menu_scene_data_u, wather_idx, UAT_U32, nullptr, "wather_idx"),
    ATTR(menu_scene_data_u, sky_idx, UAT_U32, nullptr, "sky_idx"),
    ATTR(menu_scene_data_u, sun_idx, UAT_U32, nullptr, "sun_idx"),
    ATTR_END(menu_scene_data_u),
};
const unit_descriptor_t menu_scene_data_u::descriptor =
    unit_describe("menu_scene_data", "menu_scene_data_u", &unit_create<menu_scene_data_u>,
                  &unit_t::descriptor, menu_scene_data_u::attributes);

void menu_scene_data_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

bool menu_scene_data_u::post_load() {
    // camera_at blends these rotations with a slerp, which is defined for unit quaternions, and
    // numbers read from a file need not have unit length.
    quat_normalize(camera_start_placement.orientation);
    quat_normalize(camera_end_placement.orientation);
    return unit_t::post_load();
}

// With timers 2 and 6, t = 3 gives a = 0.25 and c = 0.15625, so the position is 84.375% start and
// 15.625% end.
placement_t menu_scene_data_u::camera_at(float t) const {
    float a;
    // The two outer tests come first, so the division sees only times within the span. Equal
    // timers reach the third test only when t is exactly that time, and it prevents 0 / 0; the
    // view then cuts from start to end just after it. With the end timer before the start timer
    // the view also cuts, at the start timer.
    if (t < camera_start_timer)
        a = 0.0f;
    else if (t > camera_end_timer)
        a = 1.0f;
    else if (camera_end_timer == camera_start_timer)
        a = 0.0f;
    else
        a = (t - camera_start_timer) / (camera_end_timer - camera_start_timer);
    const float c = ease(a);
    const vec3_t& p0 = camera_start_placement.position;
    const vec3_t& p1 = camera_end_placement.position;
    placement_t out;
    // Weighted on both ends, so that the end placement is reached exactly.
    out.position = p0 * (1.0f - c) + p1 * c;
    out.orientation =
        quat_slerp_direct(camera_end_placement.orientation, camera_start_placement.orientation, c);
    return out;
}

// Matters to camera_at: comparisons with a NaN timer are false, so the fraction, and with it the
// whole placement, can become NaN. The fields of view are not among the numbers tested.
bool menu_scene_data_u::numbers_finite() const {
    const placement_t* placements[] = {&camera_start_placement, &camera_end_placement};
    for (const placement_t* p : placements)
        for (float v : {p->position.x, p->position.y, p->position.z, p->orientation.w,
                        p->orientation.x, p->orientation.y, p->orientation.z})
            if (!std::isfinite(v))
                return false;
    for (float v : {fade_in_timer, fade_out_timer, camera_start_timer, camera_end_timer})
        if (!std::isfinite(v))
            return false;
    return true;
}

const unit_attribute_t city_data_u::attributes[] = {
    ATTR(city_data_u, city_name, UAT_STRING, nullptr, "city_name"),
    ATTR(city_data_u, ui_map_up, UAT_BOOL, nullptr, "ui_map_up"),
    ATTR(city_data_u, shadow_map, UAT_STRING, nullptr, "shadow_map"),
    ATTR_END(city_data_u),
};
const unit_descriptor_t city_data_u::descriptor =
    unit_describe("city_data", "city_data_u", &unit_create<city_data_u>, &unit_t::descriptor,
                  city_data_u::attributes);

void city_data_u::destroy() {
    // shadow_item is not in the attribute table, so destroy_attributes does not reach it and its
    // reference is dropped by hand.
    shadow_item.reset();
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

bool city_data_u::post_load() {
    // An empty name leaves shadow_item unset. The item found is not tested here; the method's
    // result comes from unit_t::post_load alone.
    if (shadow_map.length() != 0)
        shadow_item = mm_get_resource(MM_GET_NAMED, shadow_map, nullptr, 0);
    return unit_t::post_load();
}

const unit_attribute_t road_data_u::attributes[] = {
    ATTR(road_data_u, road_name, UAT_STRING, nullptr, "road_name"),
    ATTR(road_data_u, ui_name, UAT_STRING, nullptr, "ui_name"),
    ATTR(road_data_u, id, UAT_U32, nullptr, "id"),
    ATTR_END(road_data_u),
};
const unit_descriptor_t road_data_u::descriptor =
    unit_describe("road_data", "road_data_u", &unit_create<road_data_u>, &unit_t::descriptor,
                  road_data_u::attributes);

void road_data_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

// random_value and random_state have no entry, so a definition file cannot set them; the
// constructor does.
const unit_attribute_t driver_data_u::attributes[] = {
    ATTR(driver_data_u, driver_name, UAT_STRING, nullptr, "driver_name"),
    ATTR(driver_data_u, game_points, UAT_FLOAT, nullptr, "game_points"),
    ATTR_END(driver_data_u),
};
const unit_descriptor_t driver_data_u::descriptor =
    unit_describe("driver_data", "driver_data_u", &unit_create<driver_data_u>, &unit_t::descriptor,
                  driver_data_u::attributes);

// The generator is local and starts from 42 each time, so the value does not depend on how many
// drivers were made before. A draw of 0.5 would give 2550. random_state keeps the state after this
// one draw, not the seed.
driver_data_u::driver_data_u(unit_system_t* system) : unit_t(system) {
    lcg_random_t random{42};
    random_value = 1200.0f + 2700.0f * random.next_float();
    random_state = random.x;
}

void driver_data_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

const unit_attribute_t bus_line_data_u::attributes[] = {
    ATTR(bus_line_data_u, node_index, UAT_U32, nullptr, "node_index"),
    ATTR_END(bus_line_data_u),
};
// The parent descriptor follows the C++ base class: unit_base_t for the nameless rows and tables,
// unit_t for the named definitions above. This class needs no destroy of its own, as its only
// attribute is a number.
const unit_descriptor_t bus_line_data_u::descriptor =
    unit_describe("bus_line_data", "bus_line_data_u", &unit_create<bus_line_data_u>,
                  &unit_base_t::descriptor, bus_line_data_u::attributes);

const unit_attribute_t bus_line_data_table_u::attributes[] = {
    ATTR(bus_line_data_table_u, data_table, UAT_OWNER_PTR_ARRAY, &bus_line_rows, "data_table"),
    ATTR_END(bus_line_data_table_u),
};
const unit_descriptor_t bus_line_data_table_u::descriptor = unit_describe(
    "bus_line_data_table", "bus_line_data_table_u", &unit_create<bus_line_data_table_u>,
    &unit_base_t::descriptor, bus_line_data_table_u::attributes);

void bus_line_data_table_u::destroy() {
    destroy_attributes(&descriptor);
    unit_base_t::destroy();
}

bool bus_line_data_table_u::add_stop(uint32_t value) {
    auto* row = static_cast<bus_line_data_u*>(create_unit_default(&bus_line_data_u::descriptor));
    if (!row)
        return false;
    row->node_index = value;
    // Until it is stored in the array the row has no owner, so when the array cannot grow it must
    // be destroyed here or it would leak.
    if (!data_table.grow_by(1)) {
        bus_line_data_u::descriptor.destroy(row, nullptr);
        return false;
    }
    // grow_by has added an empty slot at the end, and the assignment hands the row to it: with
    // three stops before, the count is now 4 and the row goes to index 3.
    data_table[data_table.count() - 1] = row;
    return true;
}

const unit_attribute_t high_score_data_u::attributes[] = {
    ATTR(high_score_data_u, player_name, UAT_STRING, nullptr, "player_name"),
    ATTR(high_score_data_u, time, UAT_STRING, nullptr, "time"),
    ATTR(high_score_data_u, score, UAT_S32, nullptr, "score"),
    ATTR_END(high_score_data_u),
};
const unit_descriptor_t high_score_data_u::descriptor =
    unit_describe("high_score_data", "high_score_data_u", &unit_create<high_score_data_u>,
                  &unit_base_t::descriptor, high_score_data_u::attributes);

void high_score_data_u::destroy() {
    destroy_attributes(&descriptor);
    unit_base_t::destroy();
}

const unit_attribute_t high_score_data_table_u::attributes[] = {
    ATTR(high_score_data_table_u, data_table, UAT_OWNER_PTR_ARRAY, &high_score_rows, "data_table"),
    ATTR_END(high_score_data_table_u),
};
const unit_descriptor_t high_score_data_table_u::descriptor = unit_describe(
    "high_score_data_table", "high_score_data_table_u", &unit_create<high_score_data_table_u>,
    &unit_base_t::descriptor, high_score_data_table_u::attributes);

void high_score_data_table_u::destroy() {
    destroy_attributes(&descriptor);
    unit_base_t::destroy();
}

// Cuts from the end, which keeps the best scores as long as the rows are in descending order; the
// order itself is not checked. On failure the rows added so far stay, so the table may hold fewer
// than six.
bool high_score_data_table_u::resize_to_six() {
    if (data_table.count() > HIGH_SCORE_ROWS)
        data_table.resize(HIGH_SCORE_ROWS);
    while (data_table.count() < HIGH_SCORE_ROWS) {
        unit_base_t* row = create_unit_default(&high_score_data_u::descriptor);
        // The row is made before the array grows, so a failed creation leaves no empty slot
        // behind. When only the growing fails, the row is still unowned and is destroyed.
        if (!row || !data_table.grow_by(1)) {
            if (row)
                high_score_data_u::descriptor.destroy(row, nullptr);
            return false;
        }
        data_table[data_table.count() - 1] = row;
    }
    return true;
}

// The index must be below the row count. An empty slot or a unit of another class gives null, so
// callers have to test the result.
high_score_data_u* high_score_data_table_u::row(uint32_t i) const {
    unit_base_t* unit = data_table[i].get();
    return unit && unit->is_kind_of(&high_score_data_u::descriptor)
               ? static_cast<high_score_data_u*>(unit)
               : nullptr;
}

// With scores 900, 700, 700, 300, 0, 0 a new 700 passes the 900 and stops at index 1, ahead of the
// equal scores. The table becomes 900, 700 (new), 700, 700, 300, 0 and the result is 1.
int32_t high_score_data_table_u::insert(int32_t score, const char* player_name, const char* time) {
    // Unused rows have score 0, so without this test a score of 0 would be entered ahead of them.
    if (score < 1)
        return -1;
    const uint32_t rows = data_table.count();
    uint32_t at = 0;
    while (at < rows) {
        const high_score_data_u* r = row(at);
        // A slot without a usable row counts as free and takes the new score.
        if (!r || r->score <= score)
            break;
        ++at;
    }
    // Also catches a table without rows, where rows - 1 below would wrap around.
    if (at >= rows)
        return -1;
    // The last row makes room: its unit becomes the new row, the rows between shift down.
    owner_ptr_t<unit_base_t> last = std::move(data_table[rows - 1]);
    // Runs from the bottom up, so each target slot has already been emptied when a row moves into
    // it. When the new row goes last, nothing moves.
    for (uint32_t k = rows - 1; k > at; --k)
        data_table[k] = std::move(data_table[k - 1]);
    auto* fresh = static_cast<high_score_data_u*>(last.get());
    // The dropped slot may have been empty or held a unit of another class; such a unit cannot be
    // reused, so a new row is made instead.
    if (!fresh || !fresh->is_kind_of(&high_score_data_u::descriptor)) {
        last.reset();
        fresh =
            static_cast<high_score_data_u*>(create_unit_default(&high_score_data_u::descriptor));
        if (!fresh)
            return -1;
        data_table[at] = fresh;
    } else {
        data_table[at] = std::move(last);
    }
    // A reused unit still carries the dropped row's values, so all three attributes are
    // overwritten.
    fresh->player_name.assign(player_name);
    fresh->time.assign(time);
    fresh->score = score;
    return int32_t(at);
}

// "/def/missions/tour.sii" becomes "/home/save/tour.sii". The folders are dropped, so missions
// with the same file name in different folders get the same path. A path without separators is
// used whole.
bool high_score_path(mstring_t& out, const string& mission_path) {
    const char* text = mission_path.c_str();
    const char* name = text;
    for (const char* p = text; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return out.assign("/home/save/") && out.append(name);
}

namespace {

// A high-score file found damaged, by its path and bytes. It is not read again while it stays
// as it was, so that its errors are said once.
struct damaged_score_file_t {
    // An own copy, because the entry outlives the string passed by the caller.
    std::string path;
    uint64_t size;
    uint64_t digest;
};
// Filled by high_score_read and emptied per path by forget_damaged; it lasts as long as the
// process.
std::vector<damaged_score_file_t> damaged_score_files;

// The size of the file and a digest (FNV-1a) of its bytes; false when it cannot be read.
bool score_file_digest(file_t* file, uint64_t& size, uint64_t& digest) {
    size = file->get_size();
    // The standard 64-bit start value of FNV-1a; an empty file keeps it as its digest.
    digest = 14695981039346656037ull;
    uint8_t block[4096];
    for (uint64_t at = 0; at < size;) {
        // The last block may be short: 10000 bytes are read as 4096, 4096 and 1808.
        const size_t n = size_t(std::min<uint64_t>(sizeof block, size - at));
        // size and digest are then incomplete, and the caller must not compare or store them.
        if (!file->read_at(block, n, at))
            return false;
        for (size_t i = 0; i < n; ++i)
            digest = (digest ^ block[i]) * 1099511628211ull;
        at += n;
    }
    return true;
}

// Path, size and digest must all agree, so a file that was replaced or edited counts as new and is
// read again.
std::vector<damaged_score_file_t>::iterator find_damaged(const damaged_score_file_t& file) {
    return std::find_if(damaged_score_files.begin(), damaged_score_files.end(),
                        [&file](const damaged_score_file_t& known) {
                            return known.path == file.path && known.size == file.size &&
                                   known.digest == file.digest;
                        });
}

// Removes the entries for this path whatever their bytes, so that the next load reads the file
// afresh.
void forget_damaged(const string& path) {
    std::erase_if(damaged_score_files,
                  [&path](const damaged_score_file_t& known) { return known.path == path.c_str(); });
}

// The load proper: the file's single high-score table; null when it does not load. known is
// set when the file is the damaged one met before (then it is not read again).
owner_ptr_t<unit_base_t> high_score_read(const string& path, bool& known) {
    owner_ptr_t<unit_base_t> loaded;
    known = false;
    file_t* file = fs_open(path);
    if (!file)
        return loaded;
    damaged_score_file_t seen{path.c_str(), 0, 0};
    const bool digested = score_file_digest(file, seen.size, seen.digest);
    // A file whose bytes could not be read is never known, so loading it is tried, and its failure
    // reported, each time.
    known = digested && find_damaged(seen) != damaged_score_files.end();
    unit_system_t* system = get_default_unit_system();
    // The block ends the reader's life before the file it reads from is deleted below.
    if (!known && system) {
        unit_load_t reader(file, system);
        loaded = load_unit_checked(reader, &high_score_data_table_u::descriptor);
    }
    delete file;
    // A file may hold a valid unit of another class. Dropping it here is what makes the
    // static_cast in high_score_load correct.
    if (loaded.get() && !loaded->is_kind_of(&high_score_data_table_u::descriptor))
        loaded.reset();
    // Only complete digests are stored, and a known file is not added a second time.
    if (!loaded.get() && digested && !known)
        damaged_score_files.push_back(seen);
    return loaded;
}

} // namespace

high_score_data_table_u* high_score_load(const string& path) {
    bool known = false;
    // Asked separately so that a missing file, the normal case before the first save, is told
    // apart from one that does not load.
    const bool exists = fs_file_exists(path);
    owner_ptr_t<unit_base_t> loaded;
    if (exists)
        loaded = high_score_read(path, known);
    auto* table = static_cast<high_score_data_table_u*>(loaded.release());
    const bool failed = exists && !table;
    // A known damaged file is not reported again, but the table is still marked load_failed below
    // and so stays protected from saving.
    if (failed && !known)
        msg_error("[game] The high-score table '%s' did not load; a new score starts a new "
                  "table and keeps this file beside it.",
                  path.c_str());
    if (!table)
        table = static_cast<high_score_data_table_u*>(
            create_unit_default(&high_score_data_table_u::descriptor));
    if (table)
        table->load_failed = failed;
    // The table is returned even then, with as many rows as could be made.
    if (table && !table->resize_to_six())
        msg_error("[game] Failed to make the six rows of the high-score table '%s'.", path.c_str());
    return table;
}

bool high_score_set_aside(high_score_data_table_u* table, const string& path) {
    // Only a marked table has a file to keep; a null table gives false.
    if (!table || !table->load_failed)
        return table != nullptr;
    fs_device_t* files = fs_get_device(FS_DEVICE_UFS);
    auto_ptr_t<file_t> damaged(fs_open(path));
    if (!files || !damaged) {
        msg_error("[game] The damaged high-score table '%s' cannot be read to keep it.",
                  path.c_str());
        return false;
    }
    for (uint32_t n = 1; n <= HIGH_SCORE_ASIDE_NAMES; ++n) {
        string_local_t<FS_PATH_MAX> aside;
        // The names run ".bad", ".bad2", ".bad3"; there is no ".bad1". A name that cannot be
        // formatted ends the search, since later suffixes are no shorter.
        if (!(n == 1 ? aside.format("%s.bad", path.c_str())
                     : aside.format("%s.bad%u", path.c_str(), unsigned(n))))
            break;
        // Made new: a name that is taken (an earlier copy, a link) is passed by.
        auto_ptr_t<file_t> kept(files->create_new(aside));
        if (!kept)
            continue;
        // Both outcomes return from the function, so the damaged file is copied from at most once
        // and its reading never has to be restarted.
        const bool copied = fs_copy(kept.get(), damaged.get());
        // Closes the copy before it is removed by name or announced as kept.
        kept.reset();
        if (!copied) {
            // A partial copy would pass for the kept file and occupy its name.
            files->remove(aside);
            msg_error("[game] The damaged high-score table '%s' could not be kept as '%s'.",
                      path.c_str(), aside.c_str());
            return false;
        }
        msg_info("[game] The damaged high-score table '%s' is kept as '%s'.", path.c_str(),
                 aside.c_str());
        // Reached only after a complete copy; clearing load_failed any earlier would let a save
        // replace the sole copy. The damaged file itself is still at path until that save.
        forget_damaged(path);
        table->load_failed = false;
        table->started_anew = true;
        return true;
    }
    msg_error("[game] No free name beside the damaged high-score table '%s' to keep it.",
              path.c_str());
    return false;
}

bool high_score_save(high_score_data_table_u* table, const string& path) {
    // Checked before anything is touched, so a refused save leaves both the file and the list of
    // damaged files as they were.
    if (table && table->load_failed) {
        msg_error("[game] The high-score table '%s' did not load; it is not saved over.",
                  path.c_str());
        return false;
    }
    unit_base_t* units[] = {table};
    // The file is about to change, so what was remembered about its old bytes goes first, whether
    // or not the write succeeds.
    forget_damaged(path);
    if (!unit_save_file(path, UTM_OWNED, units, 1)) {
        msg_error("[game] Failed to write the high-score table '%s'.", path.c_str());
        return false;
    }
    return true;
}

// text starts zeroed, so when the local time cannot be had the result is an empty string. %e pads
// a one-digit day with a space, as ctime does, where %d would write a zero.
void high_score_time_now(mstring_t& out) {
    const time_t now = ::time(nullptr);
    struct tm local;
    char text[64] = {};
    if (plat_local_time(now, &local))
        strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
    out.assign(text);
}

const unit_attribute_t save_meta_data_u::attributes[] = {
    ATTR(save_meta_data_u, save_name, UAT_STRING, nullptr, "save_name"),
    ATTR(save_meta_data_u, file_name, UAT_STRING, nullptr, "file_name"),
    ATTR(save_meta_data_u, time, UAT_STRING, nullptr, "time"),
    ATTR(save_meta_data_u, map_name, UAT_STRING, nullptr, "map_name"),
    ATTR_END(save_meta_data_u),
};
const unit_descriptor_t save_meta_data_u::descriptor =
    unit_describe("save_meta_data", "save_meta_data_u", &unit_create<save_meta_data_u>,
                  &unit_base_t::descriptor, save_meta_data_u::attributes);

void save_meta_data_u::destroy() {
    destroy_attributes(&descriptor);
    unit_base_t::destroy();
}

// The row array is called meta_data_table here, while the other two tables use data_table.
const unit_attribute_t save_meta_data_table_u::attributes[] = {
    ATTR(save_meta_data_table_u, meta_data_table, UAT_OWNER_PTR_ARRAY, &save_meta_rows,
         "meta_data_table"),
    ATTR_END(save_meta_data_table_u),
};
const unit_descriptor_t save_meta_data_table_u::descriptor = unit_describe(
    "save_meta_data_table", "save_meta_data_table_u", &unit_create<save_meta_data_table_u>,
    &unit_base_t::descriptor, save_meta_data_table_u::attributes);

void save_meta_data_table_u::destroy() {
    destroy_attributes(&descriptor);
    unit_base_t::destroy();
}

// Row classes are listed as well as their tables, because each is a type of its own. A class added
// to this group needs an entry here besides its attribute table and descriptor.
void world_register_game_data_types(unit_bank_t* bank) {
    for (const unit_descriptor_t* d :
         {&animated_model_data_u::descriptor, &menu_scene_data_u::descriptor,
          &city_data_u::descriptor, &road_data_u::descriptor, &driver_data_u::descriptor,
          &bus_line_data_u::descriptor, &bus_line_data_table_u::descriptor,
          &high_score_data_u::descriptor, &high_score_data_table_u::descriptor,
          &save_meta_data_u::descriptor, &save_meta_data_table_u::descriptor})
        bank->register_type(d);
}

} // namespace kelvo
