// The Direct3D 9 context's textures, their sampler setups and surface copies. None of them is
// carried out yet: render items get no texture setup, applying sends nothing, and no texture
// is made.
#include "dx9/context/dx9_context.h"

namespace kelvo::dx9 {

bool context_t::build_texture_setup(render_item_record_t*) {
    return true;
}

bool context_t::apply_texture_setup(render_item_record_t*) {
    return true;
}

bool context_t::texture_create(c_item_t*, DWORD, D3DFORMAT) {
    return false;
}

void context_t::texture_upload(c_item_t*) {}

void context_t::texture_reload(c_item_t* item) {
    texture_upload(item);
}

void context_t::texture_free(c_item_t*) {}

void context_t::surface_copy_rect(c_item_t*, r_surface_type_t, int32_t, int32_t,
                                  const rectangle_t<int>&) {}

} // namespace kelvo::dx9
