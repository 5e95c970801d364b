// The editor's files: its settings "/home/edit.ini" and the maps it opens, saves, starts anew,
// previews and leaves, with the save prompt they share and the bus stops' uids.
#include "editor/dialog/editor_helpers.h"
#include "editor/edit_ctrl.h"
#include "editor/edit_map_io.h"
#include "editor/editor_hud.h"
#include "kernel/cmd/cmd.h"
#include "kernel/msg.h"
#include "management/game_proc.h"
#include "management/ghud.h"
#include "mission/mission.h"
#include "platform/plat_dialog.h"
#include "ufs/ufs.h"
#include "ui/core/ui_view.h"
#include "world/items/bus_stop_item.h"
#include "world/items/record_fields.h"
#include "world/map_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace kelvo {
namespace {

// A template's node references name no node of the map: added to any stored index this base
// lies beyond every node array, so such a reference fails the template's load.
// The largest height, camera coordinate or zoom a file may give.
constexpr float SETTINGS_HEIGHT_LIMIT = 100000.0f;
constexpr float CAMERA_COORDINATE_LIMIT = 10000000.0f;
// The longest file name taken from the map's own path.
constexpr uint32_t MAP_FILE_NAME_MAX = 127;

bool item_type_has_template(uint32_t type) {
    return type == KDOP_ITEM_BUILDINGS || type == KDOP_ITEM_MODEL ||
           type == KDOP_ITEM_MISSION_MODEL || type == KDOP_ITEM_PREFAB || type == KDOP_ITEM_ROAD;
}

// A height of the settings file: finite and within the limit, or refused (the value stays).
void read_height(file_t* file, float& out, const char* field) {
    float value = 0.0f;
    if (!read_record_field(file, value))
        return;
    if (!std::isfinite(value) || std::fabs(value) > SETTINGS_HEIGHT_LIMIT) {
        msg_error("[editor] %s: the %s is out of range; it is not changed.",
                  EDITOR_SETTINGS_PATH, field);
        return;
    }
    out = value;
}

void read_flag(file_t* file, bool& out) {
    uint32_t value = 0;
    if (read_record_field(file, value))
        out = value != 0;
}

} // namespace

void edit_ctrl_u::map_base_name(const char* path, mstring_t& out) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    const char* dot = std::strrchr(name, '.');
    const size_t length = dot ? size_t(dot - name) : std::strlen(name);
    out.assign_range(string(name), 0, 0, uint32_t(length));
}

void edit_ctrl_u::show_status(const char* text) {
    if (editor_hud_hdl_u* hud = hud_handler())
        hud->set_status_text(text);
}

// The derived flags and the map check before a save writes the map: short edges, inconsistent
// items and stray nodes are repaired before the no-traffic nodes are marked.
void edit_ctrl_u::prepare_map_for_save() {
    assign_road_chains();
    mark_city_areas();
    check_map();
    mark_no_traffic_nodes();
}

void edit_ctrl_u::save_prompt() {
    if (map_modified && editor_ask_yes_no("Do you want to save current map ?"))
        save_map_file(nullptr, false);
}

// ---- The settings file ----

void edit_ctrl_u::read_settings(file_t* file) {
    uint32_t version = 0;
    if (!read_record_field(file, version) || version != EDITOR_SETTINGS_VERSION)
        return;
    bool complete = true;
    // The templates in the file's order, which is template_items' own: buildings, model,
    // mission model, prefab, road.
    for (owner_ptr_t<kdop_item_u>& held : template_items) {
        uint32_t stored_type = 0;
        kdop_item_u* item = held.get();
        // A template that does not load leaves the rest of the file unread.
        if (!item || !read_record_field(file, stored_type) || !item->load(file, ITEM_NO_NODE_BASE)) {
            complete = false;
            break;
        }
    }
    uint32_t mode = edit_mode();
    uint32_t type = item_type();
    if (complete) {
        read_record_field(file, mode);
        read_record_field(file, type);
        read_record_field(file, stamp_template);
        read_record_field(file, stamp_material);
        read_height(file, new_node_height, "new-node height");
        read_height(file, second_height, "second height");
        read_record_field(file, sun_row);
        read_record_field(file, sky_row);
        read_flag(file, background_visible);
        read_record_field(file, background_color);
        read_flag(file, mini_map);
    }
    // A mode or item type the editor does not have starts it in mode 0 placing roads.
    if (mode > EDIT_MODE_BUS_LINE_ADD)
        mode = EDIT_MODE_NONE;
    if (!item_type_has_template(type))
        type = KDOP_ITEM_ROAD;
    set_mode(mode);
    tool_state = 0;
    set_item_type(type);
}

void edit_ctrl_u::load_settings() {
    auto_ptr_t<file_t> file(fs_file_exists(string(EDITOR_SETTINGS_PATH))
                                ? fs_open(string(EDITOR_SETTINGS_PATH))
                                : nullptr);
    if (file)
        read_settings(file.get());
    if (ghud_t* state = hud_state.get())
        if (ui::window_u* window = state->window())
            if (ui::view_u* panel = window->find_view(EDITOR_MAP_PANEL, false))
                panel->set_visible(mini_map);
}

bool edit_ctrl_u::write_settings(file_t* file) {
    // The templates' item and node references are written as none.
    index_mode = EDIT_INDEX_NONE;
    bool ok = write_record_field(file, EDITOR_SETTINGS_VERSION);
    for (owner_ptr_t<kdop_item_u>& held : template_items)
        ok = held.get() && held->save(file) && ok;
    ok = write_record_field(file, edit_mode()) && ok;
    ok = write_record_field(file, item_type()) && ok;
    ok = write_record_field(file, stamp_template) && ok;
    ok = write_record_field(file, stamp_material) && ok;
    ok = write_record_field(file, new_node_height) && ok;
    ok = write_record_field(file, second_height) && ok;
    ok = write_record_field(file, sun_row) && ok;
    ok = write_record_field(file, sky_row) && ok;
    ok = write_record_field(file, uint32_t(background_visible ? 1 : 0)) && ok;
    ok = write_record_field(file, background_color) && ok;
    ok = write_record_field(file, uint32_t(mini_map ? 1 : 0)) && ok;
    index_mode = EDIT_INDEX_SEARCH;
    return ok;
}

void edit_ctrl_u::save_settings() {
    const string path(EDITOR_SETTINGS_PATH);
    file_t* file = fs_create_replacement(path);
    if (!file)
        return;
    const bool written = write_settings(file);
    if (!fs_commit_replacement(file, path, written))
        msg_error("[editor] Unable to write %s; the previous settings are kept.",
                  EDITOR_SETTINGS_PATH);
}

// ---- Maps ----

void edit_ctrl_u::open_map(const char* path) {
    save_prompt();
    if (path) {
        string_local_t<FS_PATH_MAX> cut;
        cut.assign_range(string(path), 0, 0, FS_PATH_MAX - 1);
        load_map_file(cut.c_str());
        return;
    }
    char chosen[EDITOR_FILE_NAME_MAX + 1] = {};
    if (!editor_file_dialog(chosen, true, EDITOR_MAP_DIALOG_FOLDER, "mbd", ""))
        return;
    string_local_t<FS_PATH_MAX> formed;
    formed.format("/map/%s", chosen);
    load_map_file(formed.c_str());
}

void edit_ctrl_u::load_map_file(const char* path) {
    const char* at = path ? path : "";
    clear_selection();
    clear_map();
    reset_undo();
    auto_ptr_t<file_t> file(fs_open(string(at)));
    if (!file || !load_map(this, file.get(), {0.0f, 0.0f, 0.0f})) {
        // What a failed load appended goes: the map stays empty.
        clear_map();
        map_name.assign("");
        msg_error("Error loading map %s", at);
        return;
    }
    map_name.assign(at);

    // The editor's trailer: the top camera's position and zoom, each checked.
    char magic[MAP_EDITOR_MAGIC_SIZE];
    vec3_t position = {0.0f, 0.0f, 0.0f};
    float zoom = 0.0f;
    if (file->read(magic, sizeof magic) &&
        std::memcmp(magic, MAP_EDITOR_MAGIC, MAP_EDITOR_MAGIC_SIZE) == 0 &&
        read_record_field(file.get(), position) && read_record_field(file.get(), zoom)) {
        const bool in_range =
            std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z) &&
            std::fabs(position.x) <= CAMERA_COORDINATE_LIMIT &&
            std::fabs(position.z) <= CAMERA_COORDINATE_LIMIT && zoom >= 0.0f && zoom <= 1.0f;
        if (!in_range) {
            msg_error("[editor] %s: the camera position or zoom of the editor's trailer is out "
                      "of range; the camera stays.",
                      at);
        } else if (top_camera_u* top_view = top_camera.get()) {
            top_view->zoom = zoom;
            top_view->set_ground_position(position);
            build_start_marker();
        }
    }

    for (const owner_ptr_t<unit_base_t>& held : missions)
        if (mission_u* mission = live_as<mission_u>(held.get()))
            mission->link_quest_point(this);
    file.reset();
    fix_bus_stop_uids();
}

bool edit_ctrl_u::write_map(file_t* file) {
    uint8_t trailer[MAP_EDITOR_TRAILER_SIZE];
    std::memcpy(trailer, MAP_EDITOR_MAGIC, MAP_EDITOR_MAGIC_SIZE);
    top_camera_u* top_view = top_camera.get();
    const vec3_t position = top_view ? top_view->get_position() : vec3_t{0.0f, 0.0f, 0.0f};
    const float zoom = top_view ? top_view->get_zoom() : 0.0f;
    std::memcpy(trailer + MAP_EDITOR_MAGIC_SIZE, &position, sizeof position);
    std::memcpy(trailer + MAP_EDITOR_MAGIC_SIZE + sizeof position, &zoom, sizeof zoom);
    static_assert(MAP_EDITOR_MAGIC_SIZE + sizeof(vec3_t) + sizeof(float) ==
                  MAP_EDITOR_TRAILER_SIZE);
    // The body names items and nodes by their stored map indices.
    index_mode = EDIT_INDEX_STORED;
    const bool written = save_map(this, file, trailer, sizeof trailer);
    index_mode = EDIT_INDEX_SEARCH;
    return written;
}

bool edit_ctrl_u::save_map_file(const char* name, bool build) {
    if (nodes.count() == 0) {
        msg_info("Saving empty map is not allowed!");
        return false;
    }
    check_road_lanes();
    fix_bus_stop_uids();
    show_status("Saving ....");

    char chosen[EDITOR_FILE_NAME_MAX + 1] = {};
    string_local_t<MAP_FILE_NAME_MAX + 1> own_name;
    const char* file_name = name;
    if (!file_name && map_name.length()) {
        const char* slash = std::strrchr(map_name.c_str(), '/');
        own_name.assign_range(string(slash ? slash + 1 : map_name.c_str()), 0, 0,
                              MAP_FILE_NAME_MAX);
        file_name = own_name.c_str();
    } else if (!file_name) {
        if (!editor_file_dialog(chosen, false, EDITOR_MAP_DIALOG_FOLDER, "mbd", ""))
            return false;
        file_name = chosen;
    }
    prepare_map_for_save();

    // Only a plain file name that fits the path lands in the map folder.
    string_local_t<FS_PATH_MAX> path;
    if (!plat_file_name_plain(file_name) || !path.format("/map/%s", file_name)) {
        msg_error("[editor] '%s' is no file name of the map folder; the map is not saved.",
                  file_name);
        show_status("Save Failed !");
        return false;
    }
    // A first save of a fresh installation makes the base folder itself.
    fs_device_t* base = editor_mount_base();
    if (!base)
        return false;
    backup_map(path);

    // Body and trailer go into one new file that replaces the map only when all of it was
    // written; the temporary file is made on the base folder's own device.
    file_t* file = fs_create_replacement(path, base);
    const bool written = file && write_map(file);
    const bool saved = file && fs_commit_replacement(file, path, written);
    editor_unmount_base(base);
    if (!saved) {
        show_status("Save Failed !");
        return false;
    }
    // From now on the game reads the saved map from the base folder, even when that folder
    // was made by this save.
    if (game_proc_t* g = game_proc_get())
        g->mount_base_folder();
    map_name.assign(path);
    map_modified = false;
    show_status("Saved .");
    if (build)
        build_map();
    return true;
}

void edit_ctrl_u::new_map() {
    save_prompt();
    clear_selection();
    clear_map();
    reset_undo();
    icon_buffer.empty();
    label_buffer.empty();
    tool_state = 0;
    map_name.assign("");
    move_camera_to({0.0f, 0.0f, 0.0f});
    map_vector = {0.0f, 0.0f, 0.0f};
}

void edit_ctrl_u::preview_map() {
    if (!map_name.length())
        return;
    save_prompt();
    string_dyn_t<> base;
    map_base_name(map_name.c_str(), base);
    if (!base.length())
        return;
    string_dyn_t<> line;
    line.format("preview %s", base.c_str());
    cmd_post(line.c_str(), CMD_NOW);
}

void edit_ctrl_u::quit_editor() {
    save_prompt();
    cmd_post("quit", CMD_NOW);
}

// ---- Bus stop uids ----

void edit_ctrl_u::fix_bus_stop_uids() {
    // Every uid the stops hold, and the stop that first took each one in array order: sized by
    // the stops, never by the largest uid.
    uint32_t largest = 0;
    std::unordered_set<uint32_t> present;
    for (const owner_ptr_t<kdop_item_u>& held : items)
        if (auto* stop = live_as<bus_stop_item_u>(held.get()); stop && stop->uid != BUS_STOP_NO_UID) {
            present.insert(stop->uid);
            largest = std::max(largest, stop->uid);
        }
    std::unordered_map<uint32_t, bus_stop_item_u*> taken;
    uint32_t next = largest + 1;
    // The next uid no stop holds; never the new-stop mark.
    auto next_free = [&]() {
        while (next == BUS_STOP_NO_UID || present.count(next))
            ++next;
        const uint32_t uid = next++;
        present.insert(uid);
        return uid;
    };
    for (uint32_t i = 0; i < items.count(); ++i) {
        auto* stop = live_as<bus_stop_item_u>(items[i].get());
        if (!stop)
            continue;
        if (stop->uid == BUS_STOP_NO_UID) {
            stop->uid = next_free();
            msg_info("Assigning next free stop uid to the newly created bus stop item: %u",
                     stop->uid);
        } else if (auto found = taken.find(stop->uid); found != taken.end()) {
            bus_stop_item_u* holder = found->second;
            const uint32_t stored = holder->is_alive() ? holder->map_index() : MAP_INDEX_NONE;
            msg_error("Bus stop %zu shares the same UID with %d! Will try to fix it.", size_t(i),
                      stored == MAP_INDEX_NONE ? -1 : int32_t(stored));
            stop->uid = next_free();
            msg_info("Assigning next free stop uid %u", stop->uid);
        } else {
            taken.emplace(stop->uid, stop);
        }
    }
}

} // namespace kelvo
