// The bus line of mode 14 and the mission definition files it is read from and written to.
//
// A definition is an SII file of "/def/mission/" holding one `bus_line_data_table` whose rows
// name the stops by their uids, in driving order. While mode 14 is on, the editor keeps the line
// as the map indices of the stops' nodes; entering the mode reads a definition, leaving it writes
// one. Both mount the base folder read-write as a map save does.
#include "editor/dialog/editor_helpers.h"
#include "editor/edit_ctrl.h"
#include "editor/edit_map_io.h"
#include "kernel/msg.h"
#include "platform/plat_dialog.h"
#include "ufs/ufs.h"
#include "units/sii/sii.h"
#include "units/unit_system.h"
#include "world/game_data.h"
#include "world/items/bus_stop_item.h"

#include <unordered_map>

namespace kelvo {
namespace {

constexpr const char* MISSION_DIALOG_FOLDER = "base\\def\\mission\\";
constexpr const char* MISSION_EXTENSION = "sii";
constexpr const char* MISSION_FOLDER = "/def/mission/";

// The bus stop that begins at node (its forward item), or null.
bus_stop_item_u* stop_at(node_item_u* node) {
    if (!node || !node->is_alive())
        return nullptr;
    kdop_item_u* item = node->forward_item.get();
    if (!item || item->type_id() != KDOP_ITEM_BUS_STOP)
        return nullptr;
    return live_as<bus_stop_item_u>(item);
}

// Runs the open or save dialog of the mission folder and mounts the base folder read-write
// above everything else, with "/def/mission/" + the chosen name in path. Null on cancel, for a
// name that is no plain file name (with its error) and when the base cannot be mounted (with
// the mount message); otherwise the caller hands the device to editor_unmount_base.
fs_device_t* choose_and_mount(bool open, const char* proposed, string_local_t<FS_PATH_MAX>& path) {
    char chosen[EDITOR_FILE_NAME_MAX + 1] = {};
    if (!editor_file_dialog(chosen, open, MISSION_DIALOG_FOLDER, MISSION_EXTENSION, proposed))
        return nullptr;
    if (!plat_file_name_plain(chosen) || !path.format("%s%s", MISSION_FOLDER, chosen)) {
        msg_error("[editor] '%s' is no file name of the mission folder; it is not used.", chosen);
        return nullptr;
    }
    return editor_mount_base();
}

// The table of an open definition (its first unit, which must be a table); null when the file
// holds no table.
owner_ptr_t<bus_line_data_table_u> read_table(file_t* file) {
    unit_system_t* system = get_default_unit_system();
    if (!system)
        return {};
    unit_load_t reader(file, system);
    owner_ptr_t<unit_base_t> root = load_unit_checked(reader, &bus_line_data_table_u::descriptor);
    // The loader also lets a name proxy through; only a real table is taken.
    if (!root.get() || !root->is_kind_of(&bus_line_data_table_u::descriptor))
        return {};
    return owner_ptr_t<bus_line_data_table_u>(static_cast<bus_line_data_table_u*>(root.release()));
}

} // namespace

void edit_ctrl_u::edit_bus_line() {
    node_item_u* node = hover_node.get();
    if (!stop_at(node))
        return;
    const int32_t index = node_index(node);
    if (index < 0)
        return;
    // A stop already on the line becomes its last stop; another is appended.
    for (uint32_t i = 0; i < bus_line.count(); ++i) {
        if (bus_line[i] == uint32_t(index)) {
            bus_line.resize(i + 1);
            return;
        }
    }
    bus_line.prepend_copy(bus_line.count(), uint32_t(index));
}

void edit_ctrl_u::load_mission_definition() {
    mission_definition_name.assign("");
    string_local_t<FS_PATH_MAX> path;
    fs_device_t* base = choose_and_mount(true, "", path);
    if (!base)
        return;
    auto_ptr_t<file_t> file(fs_file_exists(path) ? fs_open(path) : nullptr);
    if (!file) {
        editor_unmount_base(base);
        return;
    }
    owner_ptr_t<bus_line_data_table_u> table = read_table(file.get());
    file.reset();
    editor_unmount_base(base);
    mission_definition_name.assign(path);
    if (!table.get())
        return;

    // The stops by uid (the first of the map's order for a uid given twice), each with the
    // index of its node; a stop whose node is not in the map cannot be on the line.
    std::unordered_map<const node_item_u*, uint32_t> node_positions;
    for (uint32_t i = 0; i < nodes.count(); ++i)
        node_positions.emplace(nodes[i].get(), i);
    std::unordered_map<uint32_t, uint32_t> stops;
    for (const owner_ptr_t<kdop_item_u>& held : items) {
        bus_stop_item_u* stop = live_as<bus_stop_item_u>(held.get());
        if (!stop || stop->uid == BUS_STOP_NO_UID)
            continue;
        const auto at = node_positions.find(stop->get_node(0));
        if (at != node_positions.end())
            stops.emplace(stop->uid, at->second);
    }
    for (const owner_ptr_t<unit_base_t>& held : table->data_table) {
        unit_base_t* row = held.get();
        if (!row || !row->is_kind_of(&bus_line_data_u::descriptor))
            continue;
        const auto found = stops.find(static_cast<bus_line_data_u*>(row)->node_index);
        if (found == stops.end()) {
            msg_error("Unknown bus stop id !");
            continue;
        }
        bus_line.prepend_copy(bus_line.count(), found->second);
    }
}

void edit_ctrl_u::save_mission_definition() {
    const char* stored = mission_definition_name.c_str();
    const char* proposed = stored;
    for (const char* p = stored; *p; ++p)
        if (*p == '/' || *p == '\\')
            proposed = p + 1;
    string_local_t<FS_PATH_MAX> path;
    fs_device_t* base = choose_and_mount(false, proposed, path);
    if (!base)
        return;
    if (fs_file_exists(path) &&
        !editor_ask_yes_no("This mission already exists.\nDo you want to replace the existing "
                           "mission ?")) {
        editor_unmount_base(base);
        return;
    }

    // The rows name stops by uid: a stop placed since the map was loaded has none yet, and a
    // pasted one may share another's, so the stops get unique uids first. A uid given here is
    // part of the map, which then needs saving.
    array_dyn_t<uint32_t> uids_before;
    for (const owner_ptr_t<kdop_item_u>& held : items)
        if (bus_stop_item_u* stop = live_as<bus_stop_item_u>(held.get()))
            uids_before.prepend_copy(uids_before.count(), stop->uid);
    fix_bus_stop_uids();
    uint32_t checked = 0;
    for (const owner_ptr_t<kdop_item_u>& held : items)
        if (bus_stop_item_u* stop = live_as<bus_stop_item_u>(held.get()))
            if (checked < uids_before.count() && uids_before[checked++] != stop->uid)
                map_modified = true;

    owner_ptr_t<bus_line_data_table_u> table(static_cast<bus_line_data_table_u*>(
        create_unit_default(&bus_line_data_table_u::descriptor)));
    bool built = table.get() != nullptr;
    // Entries whose node went or no longer begins a stop (deleted or undone meanwhile) are
    // left out.
    for (uint32_t i = 0; built && i < bus_line.count(); ++i) {
        const uint32_t index = bus_line[i];
        bus_stop_item_u* stop = index < nodes.count() ? stop_at(nodes[index].get()) : nullptr;
        if (stop)
            built = table->add_stop(stop->uid);
    }

    // The text goes into a new file on the base folder's own device that replaces the old
    // definition only when all of it was written.
    bool written = false;
    file_t* file = built ? fs_create_replacement(path, base) : nullptr;
    if (file) {
        unit_save_t saver(file, UTM_OWNED);
        saver.add(table.get());
        written = saver.write();
        saver.clear();
    }
    const bool saved = file && fs_commit_replacement(file, path, written);
    editor_unmount_base(base);
    table.reset();
    if (!saved)
        msg_error("[editor] Unable to write %s; the previous mission definition is kept.",
                  path.c_str());
}

} // namespace kelvo
