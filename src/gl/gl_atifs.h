// The ".atifs" ATI fragment shader language: parsed into constants and instructions and built
// into an ATI fragment shader.
#pragma once

#include "kernel/mm/c_item.h"

namespace kelvo {

struct gl_context_t;

// Parses the item's source and builds the fragment shader; marks the item loaded with its name.
bool atifs_hw_load(gl_context_t& context, c_item_t* item);
// Unbinds the shader when it is the context's current one, deletes it, marks the item freed.
void atifs_hw_free(gl_context_t& context, c_item_t* item);
// Binds the shader, loading it first when needed; it becomes the context's current one.
bool atifs_bind(gl_context_t& context, c_item_t* item);

} // namespace kelvo
