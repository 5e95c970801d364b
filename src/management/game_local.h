// What only the game shell's own files share.
#pragma once

#include "management/game_proc.h"

#include <cstdint>

namespace kelvo {

class actor_services_t;
class unit_bank_t;
struct reg_phase_t;
struct unit_descriptor_t;

// What the player's actor needs of the game (its HUD, the game controller, the viewport);
// the game process registers it while it exists.
actor_services_t* game_actor_services();

// The game module's set-up of the unit core, run first by its load. When a default unit
// system exists that this module did not create, it is used as it is; otherwise a bank with
// the common unit types and a unit system on it are made and become the default ("[unit]
// Stealing the default unit system." when the default index named a system that no longer
// exists). Every call while the module's
// own system exists counts one user. Always true.
bool game_units_acquire();
// Drops one user; the last one deletes the unit system and the bank made by the acquire.
// Nothing happens without users.
void game_units_release();
// Registers with bank the types of the common unit system that exist (the module's table of
// set-up steps, game_module.cpp, lists all eleven and which of them still wait).
void game_register_common_unit_types(unit_bank_t* bank);
// The resource class whose unreferenced items the module guard's stop stage 2 destroys: the
// class of the game's own ".btr" loader, which sets it when it registers. Null (the start
// value): the stage destroys nothing.
void game_set_flushed_resource_class(const unit_descriptor_t* cls);

// One unit type of the game: its type name, its class (null while the class does not exist),
// for a missing class what it waits for, and the module step that registers it when that is
// not the game's registration.
struct game_unit_type_t {
    const char* name;
    const unit_descriptor_t* type;
    const char* waits_for;
    const char* registered_by = nullptr;
};
// The game's unit types in registration order.
const game_unit_type_t* game_unit_type_list(uint32_t& count);
// Registers or unregisters (by reg's unit-type action) with the default unit system's bank every
// game unit type that exists and that no other step registers. True.
bool game_apply_unit_types(reg_phase_t& reg);

// The game's registration, each kind by its action in reg (register, unregister or skip), in
// this order: the common cvars "g_fps" and "g_texture_usage_stats", the game's cvars, the
// console commands (all on command queue 1), the unit types, then the editor's step when one is
// installed. True.
bool game_register(reg_phase_t& reg);
// game_register with every kind registered (phase 0) or unregistered (phase 1).
bool game_init(int32_t phase);

// The game's home folder: the user's documents folder with '\' turned into '/' and one
// trailing '/' removed, then "/Ombila". False when the documents folder cannot be found or
// made, or the path does not fit (out is then empty).
bool ufs_home_folder_path(char (&out)[GAME_HOME_PATH_SIZE]);
// The temporary folder with the same separator changes (at most 324 characters).
bool ufs_temp_folder_path(char (&out)[GAME_TEMP_PATH_SIZE]);

// Reads "/symlinks.txt" when it exists and links the first word of each line to the second.
// False only when the file exists but cannot be opened or read.
bool ufs_read_symlinks();

// The fatal stop without a video mode: the localised text of "@@sys_no_graphics@@" logged as an
// error under the caption (so it reaches the log and standard error) and shown in a message
// box, then the fatal assertion with the token.
[[noreturn]] void game_stop_no_graphics(const char* caption);

} // namespace kelvo
