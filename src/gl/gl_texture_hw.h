// The hardware copy of a texture item (kind 4), made and freed by the GL context's hw_load and
// hw_free.
#pragma once

#include "kernel/mm/c_item.h"

namespace kelvo {

struct gl_context_t;

// Sends the texture object's images into its GL texture.
void gl_texture_hw_load(gl_context_t& context, c_item_t* texture);
// Deletes the GL texture.
void gl_texture_hw_free(gl_context_t& context, c_item_t* texture);

} // namespace kelvo
