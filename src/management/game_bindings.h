// The game's impulses and binding sets.
//
// The input core turns triggers into impulses and console commands by binding sets (`.def`
// trees, input/input_bind.h). The game names its impulses with fixed numbers, which its code
// uses, and holds four sets from start-up to shut-down:
// - the drive set (driving, the menus and a map preview) and the editor's top-camera and
//   free-camera sets, built into the program and never changed;
// - the user set, empty until "/home/controls.def" is read into it at start-up; the keyboard and
//   joystick option pages change it, and it is written back at shut-down.
// While driving and in the menus the drive set is the system set and the user set is layered
// over it; the editor applies one of its own sets alone.
#pragma once

#include "input/input.h"

#include <cstddef>
#include <cstdint>

namespace kelvo {

class def_t;

// The impulses the game's code refers to by number. Impulse 49 + n is "edit_" n (n = 1 ... 31).
enum game_impulse_t : uint32_t {
    GAME_IMPULSE_EDIT_1 = 50,
    GAME_IMPULSE_EDIT_31 = 80,
    GAME_IMPULSE_FORWARD = 100,
    GAME_IMPULSE_BACKWARD = 101,
    GAME_IMPULSE_LEFT = 102,
    GAME_IMPULSE_RIGHT = 103,
    GAME_IMPULSE_UP = 104,
    GAME_IMPULSE_DOWN = 105,
    GAME_IMPULSE_CANCEL = 107,
    GAME_IMPULSE_MLEFT = 110,
    GAME_IMPULSE_MRIGHT = 111,
    GAME_IMPULSE_MLOOKUP = 112,
    GAME_IMPULSE_MLOOKDOWN = 113,
    GAME_IMPULSE_MLEFTBUT = 114,
    GAME_IMPULSE_MRIGHTBUT = 115,
    GAME_IMPULSE_MWHEELUP = 116,
    GAME_IMPULSE_MWHEELDOWN = 117,
    GAME_IMPULSE_BACKSPACE = 124,
    GAME_IMPULSE_HANDBRAKE = 125,
    GAME_IMPULSE_DOOR = 126,
    GAME_IMPULSE_EBRAKE = 127,
    GAME_IMPULSE_CAMERA_TOGGLE = 140,
    GAME_IMPULSE_MIRROR_LEFT = 145,
    GAME_IMPULSE_MIRROR_RIGHT = 146,
    GAME_IMPULSE_HELP = 147,
    GAME_IMPULSE_LIGHT = 152,
    GAME_IMPULSE_LBLINKER = 153,
    GAME_IMPULSE_RBLINKER = 154,
    GAME_IMPULSE_INGAME_HUD = 159,
    GAME_IMPULSE_WORLD_MAP = 160,
    GAME_IMPULSE_HUD_MIRROR = 162,
    GAME_IMPULSE_HORN = 163,
    GAME_IMPULSE_4WAYFLASHER = 164,
    GAME_IMPULSE_WIPERS = 166,
    GAME_IMPULSE_CAMERA_ROTATE = 167,
};

// Every impulse name of the game, ended by a null name: what the input devices are
// initialised with.
extern const inp_impulse_name_t game_impulse_names[];

enum game_binding_set_t : uint32_t {
    GAME_BINDINGS_DRIVE = 0,
    GAME_BINDINGS_EDITOR_TOP = 1,
    GAME_BINDINGS_EDITOR_FREE = 2,
    GAME_BINDINGS_USER = 3,
    GAME_BINDINGS_COUNT = 4,
};

// The largest "/home/controls.def" that is read, in bytes: every trigger bound twice takes a
// small part of it.
inline constexpr uint32_t CONTROLS_DEF_SIZE_MAX = 1u << 20;

// The set, or null outside install_game_bindings ... release_game_bindings.
def_t* game_binding_set(game_binding_set_t which);

// Parses the three built-in sets, makes the user set an empty tree and reads the user's file
// into it (read_game_bindings). Sets held from an earlier call are released first, unsaved.
void install_game_bindings();
// Reads "/home/controls.def" into the user set when it is a file: a missing file is normal and
// logs nothing; a file that cannot be read logs "[inp] Can not read game bindings '%s'".
void read_game_bindings();
// Empties the user set and parses the file into it. False, with its error and the user set
// empty, when the file cannot be opened, is empty, is larger than CONTROLS_DEF_SIZE_MAX, cannot
// be read whole or does not parse (a parse that logs an error counts as failed).
bool load_controls_def();
// Writes the user set to "/home/controls.def" through a temporary file (the old file is kept
// when the write fails); a set that writes nothing leaves no file. False on failure. The option
// pages call it with the player's bindings, which replace a file that could not be read.
bool save_controls_def();
// Frees the built-in sets, saves the user set ("[inp] Cannot save '%s'" when that fails) and
// frees it. A file that held something but could not be read is left as it is, unless
// save_controls_def ran since. Nothing when no sets are held.
void release_game_bindings();

// Makes the input bindings those of the drive set with the user set over it (no modal set).
// False when the drive set is not held or the input core refuses it.
bool apply_game_bindings();

// The keys that open the doors, for the reminder text: with two triggers bound to the door
// impulse (in trigger order, the first two) "<label> @@ui_or_word@@ <label>", with one its
// label, with none "@@ui_na@@". Labels are the triggers' descriptions. Cut to size - 1
// characters.
void door_key_text(char* out, size_t size);

} // namespace kelvo
