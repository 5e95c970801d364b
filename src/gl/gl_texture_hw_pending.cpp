// Placeholder until the texture binding code lands: uploads into the texture bound on the
// active unit and frees through the context's texture operations.
#include "gl/gl_context.h"
#include "gl/gl_texture_hw.h"

namespace kelvo {

void gl_texture_hw_load(gl_context_t& context, c_item_t* texture) {
    context.texture_upload(texture);
}

void gl_texture_hw_free(gl_context_t& context, c_item_t* texture) {
    context.texture_free(texture);
}

} // namespace kelvo
