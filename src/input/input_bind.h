// Input bindings: which impulse and which console command each trigger carries.
//
// A binding lives in its trigger record (input/input.h): impulse, command copy, privileged
// flag and id (the binding slot: 0 for the console and entries without id, 1 and 2 for the
// first and alternative key column of the option pages).
//
// Binding sets are `.def` trees with two top-level objects, both required:
//   def commands { def grave { command:"ui t console:system_02" privileged:1 } }
//   def impulses { def w { impulse:"forward" id:"2" } }
// Child objects are named by trigger names; "command" empty or missing means no command. An
// impulse entry without "impulse" is ignored; one with an empty "impulse" (`impulse:""`) means
// no impulse, so that a set layered over another can take a binding of the lower set away.
// Sets are applied in layers (system, user, modal): each trigger ends with the binding of the
// last set that mentions it, or none.
// The user's set is the file "/home/controls.def".
#pragma once

#include "input/input.h"

namespace kelvo {

class def_t;

inline constexpr const char INP_BINDINGS_PATH[] = "/home/controls.def";

// Sets the impulse (null: none) and the id; returns the trigger.
inp_trigger_t* inp_trigger_bind_impulse(inp_trigger_t* trigger, inp_impulse_t* impulse, int32_t id);
// Replaces the command copy (null or "": none), the privileged flag and the id.
void inp_trigger_bind_command(inp_trigger_t* trigger, const char* command, bool privileged,
                              int32_t id);
// The first trigger after `after` (from trigger 0 when null) bound to the impulse; null when
// none.
inp_trigger_t* inp_find_trigger_by_impulse(const inp_impulse_t* impulse,
                                           const inp_trigger_t* after);
// The same over command texts, compared without regard to case.
inp_trigger_t* inp_find_trigger_by_command(const char* command, const inp_trigger_t* after);

// Clears the tree and writes every binding into it; with a base set (the set the tree will be
// layered over), every trigger the base binds to an impulse that has none now is written with an
// empty impulse, so that the tree keeps it unbound. False when an object cannot be made; the
// tree is then empty.
bool inp_write_bindings(def_t* tree, const def_t* base = nullptr);
// Makes the bindings equal to the layered sets (each may be null). Bindings that are right
// already are left alone; a changed binding of a held trigger is suppressed until release. A
// user or modal set with an unknown trigger or impulse name is skipped whole (one warning per
// bad entry). A system set with one, or without its two objects, answers false and changes
// nothing; the user and modal sets need their two objects too or are skipped.
bool inp_apply_bindings(const def_t* system, const def_t* user, const def_t* modal);

// Writes the tree as `.def` text to path through a temporary file: a failed write keeps the
// previous file. False, with an error, on failure.
bool inp_save_bindings(const def_t& tree, const char* path);

} // namespace kelvo
