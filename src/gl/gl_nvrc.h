// The ".nvrc" register-combiner and texture-shader language: parsed into an upload record and
// compiled into a display list.
#pragma once

#include "kernel/mm/c_item.h"

namespace kelvo {

struct gl_context_t;

// Parses the item's source (its type becomes 10 when it has a texture-shader section) and
// compiles it into a display list; marks the item loaded with the list name. False, logged,
// when the source does not parse.
bool nvrc_hw_load(gl_context_t& context, c_item_t* item);

} // namespace kelvo
