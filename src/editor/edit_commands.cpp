#include "editor/edit_commands.h"

#include "editor/dialog/editor_ui_host.h"
#include "editor/dialog/item_dialog_service.h"
#include "editor/edit_ctrl.h"
#include "editor/editor_hud.h"
#include "kernel/cmd/cmd.h"
#include "kernel/msg.h"
#include "management/game_editor.h"
#include "management/game_proc.h"
#include "ufs/ufs.h"
#include "ui/markup/localize.h"
#include "units/reg_phase.h"
#include "world/items/buildings_item.h"
#include "world/items/bus_stop_item.h"
#include "world/items/model_items.h"
#include "world/items/mover_items.h"
#include "world/items/prefab_item.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// The first node of item, or null for an item without nodes.
node_item_u* first_node(kdop_item_u* item) {
    return item && item->node_count() > 0 ? item->get_node(0) : nullptr;
}

// The definition index item uses for kind, or -1 when the item is not of that kind.
using usage_index_t = int64_t (*)(kdop_item_u* item);

int64_t model_usage(kdop_item_u* item) {
    const kdop_item_type_t type = item->type_id();
    model_item_u* model = live_as<model_item_u>(item);
    if (!model || (type != KDOP_ITEM_MODEL && type != KDOP_ITEM_MISSION_MODEL))
        return -1;
    return model->model_index;
}
int64_t prefab_usage(kdop_item_u* item) {
    prefab_item_u* prefab = live_as<prefab_item_u>(item);
    return prefab && item->type_id() == KDOP_ITEM_PREFAB ? prefab->prefab : -1;
}
int64_t building_usage(kdop_item_u* item) {
    buildings_item_u* row = live_as<buildings_item_u>(item);
    return row && item->type_id() == KDOP_ITEM_BUILDINGS ? row->scheme : -1;
}
int64_t anim_usage(kdop_item_u* item) {
    return item->type_id() == KDOP_ITEM_ANIMATED_MODEL ? 0 : -1;
}
int64_t mover_usage(kdop_item_u* item) {
    mover_item_u* mover = live_as<mover_item_u>(item);
    return mover && item->type_id() == KDOP_ITEM_MOVER ? mover->mover_index : -1;
}

struct usage_kind_t {
    const char* name;
    usage_index_t index_of;
    // The number of definition indices of the kind in the world's definitions.
    uint32_t (*definitions)(const resource_server_u* server);
};

const usage_kind_t usage_kinds[] = {
    {"model", &model_usage,
     [](const resource_server_u* s) { return s ? s->model_looks.count() : 0u; }},
    {"prefab", &prefab_usage,
     [](const resource_server_u* s) { return s ? s->prefabs.count() : 0u; }},
    {"building", &building_usage,
     [](const resource_server_u* s) { return s ? s->building_schemes.count() : 0u; }},
    // The animated models are counted as one, under index 0.
    {"anim", &anim_usage, [](const resource_server_u*) { return 1u; }},
    {"mover", &mover_usage,
     [](const resource_server_u* s) { return s ? s->mover_models.count() : 0u; }},
};

// The dump's text: the header, an empty line and one line per bus stop of the map.
std::string bus_stop_dump_text(base_ctrl_u* world) {
    std::string text = "#Count   edgeindex UID    Name\n\n";
    uint32_t count = 0;
    for (uint32_t i = 0; i < world->items.count(); ++i) {
        bus_stop_item_u* stop = live_as<bus_stop_item_u>(world->items[i].get());
        if (!stop)
            continue;
        char head[64];
        std::snprintf(head, sizeof head, "#%05u   %5u    %5u    '", count++, i, stop->uid);
        // The name is data: appended as it is, never read as a format.
        text += head;
        text += get_bus_stop_name(stop->uid);
        text += "'\n";
    }
    return text;
}

// A command argument that is all a number (C notation: decimal, 0x hexadecimal, 0 octal) in
// the 32-bit range. Anything else is refused with an error naming the command.
bool number_argument(const cmd_call_t* call, uint32_t& out) {
    const char* text = call->args[1].c_str();
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text, &end, 0);
    if (end == text || *end != 0 || errno == ERANGE || n < 0 || n > (long long)UINT32_MAX) {
        msg_error("[editor] %s: '%s' is no number.", call->args[0].c_str(), text);
        return false;
    }
    out = uint32_t(n);
    return true;
}

// The one argument of a command that takes one, or null when not exactly one is given.
const char* single_argument(const cmd_call_t* call) {
    return call->args.count() == 2 ? call->args[1].c_str() : nullptr;
}

int32_t edit_cmd_info(cmd_call_t*) {
    if (base_ctrl_u* world = base_ctrl_current()) {
        msg_info("Item count : %u", world->items.count());
        msg_info("Node count : %u", world->nodes.count());
    }
    return CMD_DONE;
}

int32_t edit_cmd_sel_dist(cmd_call_t* call) {
    const char* arg = single_argument(call);
    edit_ctrl_u* editor = edit_ctrl_current();
    if (!arg || !editor)
        return CMD_DONE;
    msg_info("%s", arg);
    uint32_t distance_class = 0;
    if (std::strcmp(arg, "far") == 0)
        distance_class = 2;
    else if (std::strcmp(arg, "middle") == 0)
        distance_class = 1;
    else if (std::strcmp(arg, "close") == 0)
        distance_class = 0;
    else if (!number_argument(call, distance_class))
        return CMD_DONE;
    select_items_by_distance(editor, distance_class);
    return CMD_DONE;
}

int32_t edit_cmd_sel_type(cmd_call_t* call) {
    const char* arg = single_argument(call);
    edit_ctrl_u* editor = edit_ctrl_current();
    if (arg && editor)
        select_items_by_type(editor, arg);
    return CMD_DONE;
}

int32_t edit_cmd_item_count(cmd_call_t* call) {
    const char* arg = single_argument(call);
    if (arg && base_ctrl_current())
        count_item_usage(arg);
    return CMD_DONE;
}

int32_t edit_cmd_bus_stop_dump(cmd_call_t*) {
    if (base_ctrl_current())
        write_bus_stop_dump();
    return CMD_DONE;
}

int32_t edit_cmd_find_stop(cmd_call_t* call) {
    edit_ctrl_u* editor = edit_ctrl_current();
    uint32_t uid = 0;
    if (single_argument(call) && editor && number_argument(call, uid))
        find_bus_stop(editor, uid);
    return CMD_DONE;
}

// Every editor command, registered and unregistered from this one table. The first
// EDIT_STARTUP_COMMANDS also exist from the program's start.
console_command_t edit_commands[] = {
    {"g_info", &edit_cmd_info},
    {"g_sel_dist", &edit_cmd_sel_dist},
    {"g_sel_type", &edit_cmd_sel_type},
    {"g_item_count", &edit_cmd_item_count},
    {"g_bus_stop_dump", &edit_cmd_bus_stop_dump},
    {"g_find_stop", &edit_cmd_find_stop},
};
constexpr uint32_t EDIT_STARTUP_COMMANDS = 4;

} // namespace

std::string get_bus_stop_name(uint32_t uid) {
    char token[32], marked[40];
    std::snprintf(token, sizeof token, "ui_bus_stop%u", uid);
    std::snprintf(marked, sizeof marked, "@@%s@@", token);
    // The translation answers a missing token with the token itself.
    const char* name = localize(marked);
    if (!name || std::strcmp(name, token) == 0 || std::strcmp(name, marked) == 0)
        return "";
    return name;
}

uint32_t edit_distance_class(uint32_t distance_type) {
    return distance_type <= 1 ? 0 : distance_type - 1;
}

void select_items_by_distance(edit_ctrl_u* editor, uint32_t distance_class) {
    if (!editor)
        return;
    editor->clear_selection();
    for (owner_ptr_t<kdop_item_u>& slot : editor->items) {
        kdop_item_u* item = slot.get();
        if (item && edit_distance_class(item->view_distance) == distance_class)
            editor->select_node(first_node(item));
    }
}

void select_items_by_type(edit_ctrl_u* editor, const char* type_name) {
    if (!editor)
        return;
    editor->clear_selection();
    kdop_item_type_t type = KDOP_ITEM_NONE;
    if (type_name && std::strcmp(type_name, "mission_model") == 0)
        type = KDOP_ITEM_MISSION_MODEL;
    else if (type_name && std::strcmp(type_name, "quest_point") == 0)
        type = KDOP_ITEM_QUEST_POINT;
    else
        return;
    for (owner_ptr_t<kdop_item_u>& slot : editor->items) {
        kdop_item_u* item = slot.get();
        if (item && item->type_id() == type)
            editor->select_node(first_node(item));
    }
}

void count_item_usage(const char* kind) {
    base_ctrl_u* world = base_ctrl_current();
    if (!world || !kind)
        return;
    for (const usage_kind_t& usage : usage_kinds) {
        if (std::strcmp(kind, usage.name) != 0)
            continue;
        // One walk over the items; an index outside the table counts nowhere.
        std::vector<uint32_t> counts(usage.definitions(world->resource_server.get()), 0);
        for (owner_ptr_t<kdop_item_u>& slot : world->items) {
            kdop_item_u* item = slot.get();
            const int64_t index = item ? usage.index_of(item) : -1;
            if (index >= 0 && uint64_t(index) < counts.size())
                ++counts[size_t(index)];
        }
        for (uint32_t i = 0; i < counts.size(); ++i)
            msg_info("%u of %ss (%u)", counts[i], kind, i);
        return;
    }
}

bool write_bus_stop_dump() {
    base_ctrl_u* world = base_ctrl_current();
    if (!world)
        return false;
    game_proc_t* game = game_proc_get();
    fs_device_t* host = fs_get_device(FS_DEVICE_HOST);
    char path[GAME_HOME_PATH_SIZE + 32];
    const bool named = game && game->home_path[0] &&
                       std::snprintf(path, sizeof path, "%s/%s", game->home_path,
                                     BUS_STOP_DUMP_FILE) < int(sizeof path);
    // A replacement made new beside the dump: whatever stands at the dump's name (a link
    // planted there) is replaced by the rename, never written through.
    file_t* file = named && host ? fs_create_replacement(string(path), host) : nullptr;
    if (!file) {
        msg_error("Failed to create bus_stop.dump file");
        return false;
    }
    const std::string text = bus_stop_dump_text(world);
    const bool written = file->write(text.data(), text.size());
    if (!fs_commit_replacement(file, string(path), written)) {
        // The commit's own clean-up works on virtual paths; the temporary file here has a
        // native one.
        std::string temp = std::string(path) + ".tmp";
        host->remove(string(temp.c_str()));
        msg_error("Failed to create bus_stop.dump file");
        return false;
    }
    msg_info("Bus stop dump %s created.", path);
    return true;
}

void find_bus_stop(edit_ctrl_u* editor, uint32_t uid) {
    if (!editor)
        return;
    for (owner_ptr_t<kdop_item_u>& slot : editor->items) {
        bus_stop_item_u* stop = live_as<bus_stop_item_u>(slot.get());
        node_item_u* node = stop && stop->uid == uid ? stop->node.get() : nullptr;
        if (!node)
            continue;
        // Without a camera the walk goes on, and nothing moves.
        if (editor->current_camera()) {
            editor->move_camera_to(node->position);
            return;
        }
    }
}

void edit_commands_apply(bool activate) {
    for (console_command_t& command : edit_commands) {
        if (activate)
            cmd_register(&command, CMD_NOW);
        else
            cmd_unregister(&command);
    }
}

bool edit_ctrl_register(reg_phase_t& reg) {
    for (uint32_t i = 0; i < EDIT_STARTUP_COMMANDS; ++i)
        reg.apply_command(&edit_commands[i], GAME_QUEUE_ID);
    reg.apply_unit_type(&edit_ctrl_u::descriptor);
    reg.apply_unit_type(&top_camera_u::descriptor);
    reg.apply_unit_type(&free_camera_u::descriptor);
    reg.apply_unit_type(&editor_hud_hdl_u::descriptor);
    reg.apply_unit_type(&editor_dialog_hdl_u::descriptor);
    return true;
}

void editor_install() {
    game_set_editor_step(&edit_ctrl_register);
    editor_ui_host_install();
    item_dialogs_register(&editor_item_dialogs());
}

} // namespace kelvo
