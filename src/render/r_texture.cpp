#include "render/r_texture.h"

namespace kelvo {

// Texture objects are not loaded yet: no item holds a texture.
bool gfx_texture_size(c_item_t*, uint32_t&, uint32_t&) {
    return false;
}

} // namespace kelvo
