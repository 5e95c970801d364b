// The effect manager: knows every ".rfx" file of the registered effect folders under a short
// name (the file name without folder and last extension, also reachable with ".fx" appended,
// or an alias from the folder's "/effect_alias.txt"), creates an effect from its file the first
// time the name is asked for, and builds or drops the passes of every created effect when the
// render path is set or cleared. Messages under "[r_effect]" and "[r_effect_man]", all errors.
#pragma once

#include <cstdint>

namespace kelvo {

class effect_u;
class r_context_t;

// Empty folders, records and names; the next lookup scans (render module start).
void r_effect_man_init();
// Frees the folders, the records with their effects and the names (render module stop).
void r_effect_man_free();
// Appends an effect folder; the next lookup scans again.
void r_effect_man_add_folder(const char* folder);

// The effect of name, created from its file on first use (with its passes when a path is
// active); null, logged, when the name is unknown or the effect cannot be made.
effect_u* r_effect_man_get_effect(const char* name);
// Records context and path, then builds the passes of every created effect in record order.
void r_effect_man_activate(r_context_t* context, uint32_t path);
// Releases the passes of every created effect, then forgets the path and the context.
void r_effect_man_deactivate();

} // namespace kelvo
