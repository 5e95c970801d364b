// The operations of the immediate path and of the fixed-function pipeline, which the Direct3D 9
// context does not carry: each is a fatal assertion naming itself.
#include "dx9/context/dx9_context.h"

#include "kernel/assert.h"

namespace kelvo::dx9 {
namespace {

// Stops the program with a fatal assertion when a caller uses one of these per-call operations on
// this context. Render states, shaders and textures reach the device through render items instead:
// build_pipeline_setup gathers them and apply_pipeline_setup sends them. The message tells which
// group the refused call belongs to.
constexpr const char* OBSOLETE =
    "This function is not implemented as it is a part of obsolete API!";
constexpr const char* FIXED_FUNCTION = "This function requires fixed function pipeline!";

} // namespace

// Setting a render state directly here would leave current_state naming a setup the device no
// longer matches, and apply_pipeline_setup would then skip sending it again.
void context_t::gfx_blend_func(blend_mode_t, blend_mode_t) {
    K_FATAL(OBSOLETE);
}

void context_t::gfx_blend_color(const vec4_t&) {
    K_FATAL(OBSOLETE);
}

// The alpha test comes from the state block, where a reference of 0.5 becomes 127.5 and is sent as
// 127.
void context_t::gfx_alpha_func(cmp_mode_t, float) {
    K_FATAL(OBSOLETE);
}

void context_t::gfx_polygon_mode(polygon_mode_t) {
    K_FATAL(OBSOLETE);
}

void context_t::gfx_cull_mode(cull_mode_t) {
    K_FATAL(OBSOLETE);
}

void context_t::gfx_front_face(front_face_t) {
    K_FATAL(OBSOLETE);
}

void context_t::gfx_color_mask(bool, bool, bool, bool) {
    K_FATAL(OBSOLETE);
}

void context_t::gfx_depth_func(cmp_mode_t) {
    K_FATAL(OBSOLETE);
}

void context_t::gfx_depth_mask(bool) {
    K_FATAL(OBSOLETE);
}

void context_t::gfx_depth_range(float, float) {
    K_FATAL(OBSOLETE);
}

// Offsets are not adjustable per call: with depth_test on, the block's polygon_offset flag gives a
// bias of -5/16777216 and a slope of -1, otherwise both are 0.
void context_t::gfx_depth_offset(float, float) {
    K_FATAL(OBSOLETE);
}

void context_t::gfx_enable(enable_t) {
    K_FATAL(OBSOLETE);
}

void context_t::gfx_disable(enable_t) {
    K_FATAL(OBSOLETE);
}

void context_t::gfx_texture_object(uint32_t, c_item_t*) {
    K_FATAL(OBSOLETE);
}

void context_t::gfx_sampler_object(c_item_t*, c_item_t*, uint32_t) {
    K_FATAL(OBSOLETE);
}

void context_t::gfx_vertex_shader(c_item_t*) {
    K_FATAL(OBSOLETE);
}

void context_t::gfx_fragment_shader(c_item_t*) {
    K_FATAL(OBSOLETE);
}

// No return statement follows, so this body depends on K_FATAL not coming back.
c_item_t* context_t::gfx_program_create(c_item_t*, c_item_t*) {
    K_FATAL(OBSOLETE);
}

void context_t::gfx_program_use(c_item_t*) {
    K_FATAL(OBSOLETE);
}

void context_t::gfx_uniform(c_item_t*, shader::param_type_t, uint32_t, const void*) {
    K_FATAL(OBSOLETE);
}

void context_t::gfx_draw(r_proto_t*) {
    K_FATAL(OBSOLETE);
}

void context_t::gfx_light(uint32_t, const r_light_t*) {
    K_FATAL(FIXED_FUNCTION);
}

void context_t::gfx_material(const r_material_t*) {
    K_FATAL(FIXED_FUNCTION);
}

void context_t::gfx_color_material(material_prop_t) {
    K_FATAL(FIXED_FUNCTION);
}

void context_t::gfx_light_model_color(light_model_color_control_t) {
    K_FATAL(FIXED_FUNCTION);
}

void context_t::gfx_light_model_local_viewer(bool) {
    K_FATAL(FIXED_FUNCTION);
}

void context_t::gfx_texgen(uint32_t, texgen_coord_t, texgen_mode_t) {
    K_FATAL(FIXED_FUNCTION);
}

void context_t::gfx_texgen_plane(uint32_t, texgen_coord_t, texgen_plane_t, const vec4_t&) {
    K_FATAL(FIXED_FUNCTION);
}

void context_t::gfx_texture_matrix(uint32_t, const mat4_t&) {
    K_FATAL(FIXED_FUNCTION);
}

// Direct3D 9 ignores its transform states while a vertex shader is bound, so a matrix loaded that
// way would not affect such a pass.
void context_t::gfx_matrix_load(matrix_mode_t, const mat4_t&) {
    K_FATAL(FIXED_FUNCTION);
}

void context_t::gfx_matrix_identity(matrix_mode_t) {
    K_FATAL(FIXED_FUNCTION);
}

} // namespace kelvo::dx9
