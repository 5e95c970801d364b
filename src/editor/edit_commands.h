// The editor's console commands and its module step.
//
// Four commands ("g_info", "g_sel_dist", "g_sel_type", "g_item_count") are registered with the
// game module at start-up; the editor's activation registers all six (those four and
// "g_bus_stop_dump", "g_find_stop") and its deactivation unregisters all six, so after the
// editor has closed none of them exists until it starts again.
//
// The commands work on the current controller: "g_sel_dist", "g_sel_type" and "g_find_stop"
// only when it is the editor, "g_info", "g_item_count" and "g_bus_stop_dump" on any world
// container; without a controller none does anything. A command that takes an argument does
// nothing unless it is given exactly one.
#pragma once

#include <cstdint>
#include <string>

namespace kelvo {

class edit_ctrl_u;
struct reg_phase_t;

// The dump file the bus stop list is written to, in the game's home folder on the host.
inline constexpr const char* BUS_STOP_DUMP_FILE = "bus_stop.dump";

// Distance classes of the items' distance types: Default and Close 0, Middle 1, Far 2.
uint32_t edit_distance_class(uint32_t distance_type);

// The selection becomes the first nodes of the items of that distance class.
void select_items_by_distance(edit_ctrl_u* editor, uint32_t distance_class);
// "mission_model" (16) or "quest_point" (13); any other name only clears the selection.
void select_items_by_type(edit_ctrl_u* editor, const char* type_name);
// "%u of %ss (%u)" for every definition index of the kind ("model", "prefab", "building",
// "anim", "mover") in the current world, zero counts included; an unknown kind or no world
// reports nothing.
void count_item_usage(const char* kind);
// The localised name of the stop with uid ("@@ui_bus_stop<uid>@@"); empty when there is no
// translation.
std::string get_bus_stop_name(uint32_t uid);
// The current world's bus stops as "bus_stop.dump" in the game's home folder: the file is
// written under a temporary name made new beside it and moved over it only when complete, so
// a link standing at the name is replaced, never written through. False, with an error, when
// it cannot be written; false, silently, without a world.
bool write_bus_stop_dump();
// The current camera to the node of the first bus stop (in map order) with that uid; a stop
// without a node is passed over.
void find_bus_stop(edit_ctrl_u* editor, uint32_t uid);

// The editor's activation (true) and deactivation (false): all six commands with queue -1
// (one registered already keeps its registration), or all six taken down.
void edit_commands_apply(bool activate);

// The editor module's step: the four start-up commands with queue 1 and the classes
// "edit_ctrl", "top_camera", "free_camera", "editor_hud_hdl", "editor_dialog_hdl", each by the
// record's action.
// Always true.
bool edit_ctrl_register(reg_phase_t& reg);

// Installs edit_ctrl_register as the game module's editor step and the dialog host of the game
// window; the program calls it once before the engine starts.
void editor_install();

} // namespace kelvo
