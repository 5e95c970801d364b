// What the render core reads of a texture item without knowing its class.
#pragma once

#include <cstdint>

namespace kelvo {

class c_item_t;

// The texture's width and height, read with its data locked; false (sizes untouched) when the
// item holds no texture.
bool gfx_texture_size(c_item_t* texture, uint32_t& width, uint32_t& height);

} // namespace kelvo
