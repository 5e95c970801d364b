// GL textures: placeholder until the texture code lands. Nothing is made on the GL side.
#include "gl/gl_context.h"

namespace kelvo {

bool gl_context_t::texture_create(c_item_t*) {
    return false;
}
void gl_context_t::texture_allocate(c_item_t*) {}
void gl_context_t::texture_upload(c_item_t*) {}
void gl_context_t::texture_update(c_item_t*) {}
void gl_context_t::texture_free(c_item_t*) {}

} // namespace kelvo
