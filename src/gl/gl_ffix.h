// The ".fgl" fixed-function combiner language: parsed into texture-environment stages and
// compiled into a display list.
#pragma once

#include "kernel/mm/c_item.h"

namespace kelvo {

struct gl_context_t;

// Parses the item's source and compiles its stages into a display list; marks the item loaded
// with the list name. False, logged, when the source does not parse.
bool ffix_hw_load(gl_context_t& context, c_item_t* item);

} // namespace kelvo
