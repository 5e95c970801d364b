// The Direct3D 9 context's binding of shaders, vertex declarations, streams and uniforms, and
// its drawing. None of them is carried out yet: the pipeline setups get no declaration or
// uniform entries, applying them sends nothing here and the drawing operations do nothing.
#include "dx9/context/dx9_context.h"

namespace kelvo::dx9 {

bool context_t::build_vertex_declaration(render_item_record_t*) {
    return true;
}

void context_t::build_uniform_setup(render_item_record_t*, uniform_setup_t&) {}

bool context_t::apply_shader_setup(shader_setup_t*) {
    return true;
}

bool context_t::apply_streams(render_item_record_t*) {
    return true;
}

bool context_t::apply_uniforms(render_item_record_t*) {
    return true;
}

void context_t::gfx_draw_render_item(render_item_t*) {}

void context_t::draw_render_items(r_queue_t*) {}

} // namespace kelvo::dx9
