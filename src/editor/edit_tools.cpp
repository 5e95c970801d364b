// The editor's one-job tools: importing a map at the cursor, deleting, exporting and turning
// the selection, the camera bookmarks and the stamps on the terrain cells of roads.
#include "editor/dialog/editor_helpers.h"
#include "editor/edit_ctrl.h"
#include "editor/edit_map_io.h"
#include "kernel/math/bounds.h"
#include "kernel/math/data_number.h"
#include "kernel/msg.h"
#include "management/game_proc.h"
#include "platform/plat_dialog.h"
#include "ufs/ufs.h"
#include "units/unit_system.h"
#include "world/items/model_items.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/items/traffic_light.h"
#include "world/map_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace kelvo {
namespace {

// The box a stamp cell is searched in around the cursor: any height.
constexpr vec3_t STAMP_PICK_HALF = {1.0f, 1000.0f, 1.0f};
// The box of the selection starts inverted from these.
constexpr vec3_t TURN_BOX_START = {10000000.0f, 100000000.0f, 10000000.0f};
// A bookmark line: name; (ignored); x; y; z.
constexpr uint32_t BOOKMARK_FIELDS = 5;
constexpr const char* BOOKMARK_AXES[3] = {"x", "y", "z"};

// "/map/<name>" for a plain file name a map dialog handed back; false (with an error) for any
// other name.
bool map_folder_path(const char* name, string_local_t<FS_PATH_MAX>& path, const char* refused) {
    if (plat_file_name_plain(name) && path.format("/map/%s", name))
        return true;
    msg_error("[editor] '%s' is no file name of the map folder; %s.", name, refused);
    return false;
}

// Turns a point a quarter turn about the centre c in the x-z plane.
vec3_t turn_point(const vec3_t& p, const vec3_t& c) {
    return {c.x - (p.z - c.z), p.y, c.z + (p.x - c.x)};
}

void turn_node(node_item_u* node, const vec3_t& c) {
    node->position = turn_point(node->position, c);
    const vec3_t d = node->direction;
    node->direction = {-d.z, d.y, d.x};
}

// The cursor inside the quad by the even-odd rule in the x-z plane: the edges from the fourth
// corner to the first and then in order; an edge flips the flag when the cursor's z lies
// between its ends' z (one end exclusive) and the edge's x at that z is less than the
// cursor's x.
bool quad_contains(const vec3_t corners[4], const vec3_t& p) {
    bool inside = false;
    for (uint32_t i = 0, prev = 3; i < 4; prev = i++) {
        const vec3_t& a = corners[prev];
        const vec3_t& b = corners[i];
        if ((a.z > p.z) == (b.z > p.z))
            continue;
        const float x = a.x + (b.x - a.x) * (p.z - a.z) / (b.z - a.z);
        if (x < p.x)
            inside = !inside;
    }
    return inside;
}

// A coordinate field of a bookmark line: a whole decimal number, finite and within the
// positions data may give. Otherwise an error names the file, the bookmark and the field.
bool bookmark_number(const char* text, const char* path, const char* name, const char* axis,
                     float& out) {
    while (*text == ' ' || *text == '\t')
        ++text;
    char* end = nullptr;
    errno = 0;
    const double value = *text ? std::strtod(text, &end) : 0.0;
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    if (!end || *end || errno == ERANGE || !std::isfinite(value) ||
        std::fabs(value) > double(DATA_POSITION_LIMIT)) {
        msg_error("[editor] %s: the %s '%s' of bookmark '%s' is not a finite number within "
                  "[%g, %g]; the line is no bookmark.",
                  path, axis, text, name, -double(DATA_POSITION_LIMIT),
                  double(DATA_POSITION_LIMIT));
        return false;
    }
    out = float(value);
    return true;
}

// Splits a line at ";" into exactly five fields (copied into buffer); false for any other
// count.
bool bookmark_fields(const char* line, std::vector<char>& buffer, const char* fields[5]) {
    buffer.assign(line, line + std::strlen(line) + 1);
    uint32_t n = 0;
    fields[n++] = buffer.data();
    for (char& c : buffer) {
        if (c != ';')
            continue;
        if (n == BOOKMARK_FIELDS)
            return false;
        c = 0;
        fields[n++] = &c + 1;
    }
    return n == BOOKMARK_FIELDS;
}

} // namespace

fs_device_t* editor_mount_base() {
    if (fs_device_t* host = fs_get_device(FS_DEVICE_HOST);
        host && !host->stat(string(EDITOR_BASE_FOLDER), nullptr))
        host->make_folder(string(EDITOR_BASE_FOLDER));
    fs_device_t* base = ufs_mount(false, string(EDITOR_BASE_FOLDER), FS_TYPE_HOST_DIR, string(""),
                                  EDITOR_BASE_PRIORITY);
    if (!base) {
        msg_error("Failed to mount the base in read-write mode - the map IS NOT saved.");
        return nullptr;
    }
    if (!base->stat(string("/map"), nullptr))
        base->make_folder(string("/map"));
    return base;
}

void editor_unmount_base(fs_device_t* base) {
    if (uberfs_device_t* ufs = ufs_get_device())
        ufs->unmount(base);
    delete base;
}

bool editor_read_map_into(edit_ctrl_u* editor, file_t* file, const vec3_t& offset) {
    const uint32_t item_base = editor->items.count();
    const uint32_t node_base = editor->nodes.count();
    const vec3_t start = editor->map_vector;
    const bool loaded = load_map(editor, file, offset);
    editor->map_vector = start;
    if (!loaded) {
        // What was read so far only names itself (its indices are shifted past the map's own),
        // so the map is as it was once the appended items and nodes are gone.
        editor->items.resize(item_base);
        editor->nodes.resize(node_base);
    }
    return loaded;
}

void edit_ctrl_u::import_map_at_cursor() {
    char chosen[EDITOR_FILE_NAME_MAX + 1] = {};
    if (!editor_file_dialog(chosen, true, EDITOR_MAP_DIALOG_FOLDER, "mbd", ""))
        return;
    cursor.y = 0.0f;
    string_local_t<FS_PATH_MAX> path;
    if (!map_folder_path(chosen, path, "nothing is imported"))
        return;
    auto_ptr_t<file_t> file(fs_open(path));
    if (!file)
        return;
    take_snapshot(EDIT_SNAPSHOT_MAP);
    const vec3_t offset = cursor;
    if (!editor_read_map_into(this, file.get(), offset))
        return;
    msg_info("map %s was imported with <%g %g %g> offset", chosen, double(offset.x),
             double(offset.y), double(offset.z));
}

void edit_ctrl_u::delete_selection() {
    if (selection.count() == 0)
        return;
    take_snapshot(EDIT_SNAPSHOT_ITEMS_DELETED);
    // The items that begin at selected nodes, each once, in selection order.
    std::vector<link_ptr_t<kdop_item_u>> doomed;
    std::unordered_set<kdop_item_u*> seen;
    for (selection_item_t& entry : selection) {
        node_item_u* node = entry.node.get();
        kdop_item_u* item =
            node && (node->node_flags & NODE_LINKED) ? node->forward_item.get() : nullptr;
        if (item && seen.insert(item).second)
            doomed.emplace_back(item);
    }
    clear_selection();
    for (link_ptr_t<kdop_item_u>& link : doomed)
        if (kdop_item_u* item = link.get())
            delete_item_and_free_nodes(item);
    build_item_trees();
    map_modified = true;
}

void edit_ctrl_u::export_selection_to_file() {
    if (selection.count() == 0)
        return;
    char chosen[EDITOR_FILE_NAME_MAX + 1] = {};
    if (!editor_file_dialog(chosen, false, EDITOR_MAP_DIALOG_FOLDER, "mbd", ""))
        return;
    string_local_t<FS_PATH_MAX> path;
    if (!map_folder_path(chosen, path, "the selection is not exported"))
        return;
    fs_device_t* base = editor_mount_base();
    if (!base)
        return;
    // Through a replacement file on the base folder's own device: a failed export keeps the
    // file that stood there.
    file_t* file = fs_create_replacement(path, base);
    const bool written = file && export_selection(file);
    const bool saved = file && fs_commit_replacement(file, path, written);
    editor_unmount_base(base);
    if (!saved) {
        if (written || !file)
            msg_error("IO error during map save - map is NOT saved.");
        return;
    }
    // The game reads the exported map from the base folder, even when the export made it.
    if (game_proc_t* g = game_proc_get())
        g->mount_base_folder();
}

bool edit_ctrl_u::rotate_selection_90() {
    std::vector<node_item_u*> selected;
    for (selection_item_t& entry : selection)
        if (node_item_u* node = entry.node.get())
            selected.push_back(node);
    if (selected.size() < 2)
        return false;
    take_snapshot(EDIT_SNAPSHOT_TURNED);

    vec3_t low = TURN_BOX_START;
    vec3_t high = {-low.x, -low.y, -low.z};
    for (const node_item_u* node : selected) {
        const vec3_t& p = node->position;
        low = {std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z)};
        high = {std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z)};
    }
    const vec3_t c = {(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};

    // Every node turns once: a prefab's nodes turn with it, also those of a node two prefabs
    // share, and a selected node already turned with its prefab is done.
    std::unordered_set<node_item_u*> done;
    std::unordered_set<kdop_item_u*> prefabs_done;
    std::vector<kdop_item_u*> turned_prefabs;
    for (node_item_u* node : selected) {
        if (done.count(node))
            continue;
        bool on_prefab = false;
        for (kdop_item_u* item : {node->forward_item.get(), node->backward_item.get()}) {
            auto* prefab = live_as<prefab_item_u>(item);
            if (!prefab || item->type_id() != KDOP_ITEM_PREFAB)
                continue;
            on_prefab = true;
            if (!prefabs_done.insert(prefab).second)
                continue;
            prefab->y_rotation = int16_t(int32_t(prefab->y_rotation) - 90);
            turned_prefabs.push_back(prefab);
            for (uint32_t slot = 0; slot < prefab->node_count(); ++slot) {
                node_item_u* member = prefab->get_node(slot);
                if (member && done.insert(member).second)
                    turn_node(member, c);
            }
        }
        if (on_prefab)
            continue;
        kdop_item_u* ahead = node->forward_item.get();
        if (auto* model = live_as<model_item_u>(ahead); model && ahead->type_id() == KDOP_ITEM_MODEL)
            model->rotation.y -= 90.0f;
        turn_node(node, c);
        done.insert(node);
    }

    // The forward items of the selected nodes and the turned prefabs are built again, each once.
    std::unordered_set<kdop_item_u*> rebuilt;
    std::vector<link_ptr_t<kdop_item_u>> rebuild_list;
    for (node_item_u* node : selected)
        if (kdop_item_u* item = node->forward_item.get(); item && rebuilt.insert(item).second)
            rebuild_list.emplace_back(item);
    for (kdop_item_u* prefab : turned_prefabs)
        if (rebuilt.insert(prefab).second)
            rebuild_list.emplace_back(prefab);
    for (link_ptr_t<kdop_item_u>& link : rebuild_list)
        if (kdop_item_u* item = link.get())
            item->rebuild();
    build_item_trees();
    map_modified = true;
    return true;
}

void edit_ctrl_u::jump_to_next_bookmark() {
    if (!bookmark_path.length())
        return;
    auto_ptr_t<file_t> file(fs_file_exists(string(bookmark_path.c_str()))
                                ? fs_open(string(bookmark_path.c_str()))
                                : nullptr);
    if (!file)
        return;
    auto_ptr_t<fs_lines_t> lines(fs_read_lines(file.get()));
    if (!lines)
        return;
    const uint32_t n = lines->count();
    // A counter the file no longer reaches (it shrank) starts again at the first line.
    if (bookmark >= n)
        bookmark = 0;
    std::vector<char> buffer;
    for (uint32_t i = 0; i < n; ++i) {
        const char* fields[BOOKMARK_FIELDS] = {};
        vec3_t at = {0.0f, 0.0f, 0.0f};
        float* axes[3] = {&at.x, &at.y, &at.z};
        bool mark = bookmark_fields((*lines)[i].c_str(), buffer, fields);
        for (uint32_t a = 0; mark && a < 3; ++a)
            mark = bookmark_number(fields[2 + a], bookmark_path.c_str(), fields[0],
                                   BOOKMARK_AXES[a], *axes[a]);
        if (mark) {
            move_camera_to(at);
            show_status(fields[0]);
        }
        if (i == bookmark) {
            bookmark = (bookmark + 1) % n;
            return;
        }
    }
}

void edit_ctrl_u::pick_stamp_cell() {
    hover_road.reset();
    stamp_cell_shown = false;
    const kdop_t box = kdop_box(cursor, STAMP_PICK_HALF);
    for (auto_ptr_t<segment_t>& held : segments) {
        segment_t* segment = held.get();
        auto* road = segment ? live_as<road_item_u>(segment->item.get()) : nullptr;
        if (!road || !kdop_overlap(box, road->bounds))
            continue;
        const bool terrain = road->is_terrain_edge();
        const uint32_t steps = terrain ? road->terrain_step_count() : road->step_count();
        for (uint32_t side = 0; side < (terrain ? 1u : 2u); ++side) {
            const uint32_t cells = road->side_cells(side);
            bool past_grid = false;
            for (uint32_t j = 0; j < steps && cells && !past_grid; ++j) {
                for (uint32_t k = 0; k < cells; ++k) {
                    const int32_t across = side == 0 ? int32_t(k + 1) : -int32_t(k + 1);
                    vec3_t corners[4];
                    if (!stamp_item_u::cell_corners(road, segment, int32_t(j), across, corners)) {
                        // The first cell of a line past the segment's vertices: so are the
                        // lines after it.
                        past_grid = k == 0;
                        break;
                    }
                    if (!quad_contains(corners, cursor))
                        continue;
                    hover_road = road;
                    stamp_cell_along = int32_t(j);
                    stamp_cell_across = across;
                    for (uint32_t i = 0; i < 4; ++i)
                        stamp_cell[i] = corners[i];
                    stamp_cell_shown = true;
                    return;
                }
            }
        }
    }
}

void edit_ctrl_u::toggle_stamp(bool remove) {
    auto* road = live_as<road_item_u>(hover_road.get());
    if (!road)
        return;
    for (uint32_t i = 0; i < road->stamps.count(); ++i) {
        const stamp_item_u* stamp = road->stamps[i].get();
        if (!stamp || stamp->cell_along != stamp_cell_along ||
            stamp->cell_across != stamp_cell_across)
            continue;
        if (!remove)
            return;
        take_snapshot(EDIT_SNAPSHOT_MAP);
        road->stamps.remove(i);
        road->rebuild();
        return;
    }
    unit_system_t* system = get_unit_system(system_index());
    if (!system)
        return;
    owner_ptr_t<stamp_item_u> stamp(
        static_cast<stamp_item_u*>(system->create_unit(&stamp_item_u::descriptor)));
    if (!stamp.get())
        return;
    stamp->template_index = int32_t(stamp_template);
    stamp->material = int32_t(stamp_material);
    stamp->cell_along = stamp_cell_along;
    stamp->cell_across = stamp_cell_across;
    take_snapshot(EDIT_SNAPSHOT_MAP);
    if (!road->stamps.prepend_move(road->stamps.count(), std::move(stamp)))
        return;
    road->rebuild();
}

void edit_ctrl_u::draw_stamp_outlines() {
    auto* road = live_as<road_item_u>(hover_road.get());
    if (!road)
        return;
    const bool terrain = road->is_terrain_edge();
    for (const owner_ptr_t<stamp_item_u>& held : road->stamps) {
        const stamp_item_u* stamp = held.get();
        if (!stamp || (terrain && (stamp->cell_along < 0 || stamp->cell_across < 0)))
            continue;
        stamp->draw_outline(road);
    }
}

} // namespace kelvo
