/*
 * Implements two effects: an unlit one whose features follow a flags word, and one that draws
 * video from three planes. Each effect creates its pass. The pass's init picks the render queue
 * and binds the shader inputs, many by the address of the pass's own members, so update only has
 * to rewrite those members for the proto about to be drawn. For the dry pass, init must come
 * first, because update and apply_proto_state read the flags, path choices and context it stores.
 * Update must also precede apply_proto_state, which reads the fog colour update computes. The unit
 * descriptors and attribute tables let the unit system create these classes and reach their
 * fields.
 */
#include "render/draw/r_generic_effects.h"

#include "kernel/math/math_kernel.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/formats/rfx/r_effect_man.h"
#include "render/front/r_context.h"
#include "units/reg_phase.h"

#include <cmath>

namespace kelvo {
namespace {

mat4_t identity_matrix() {
    mat4_t m;
    m.set_diagonal(1.0f);
    return m;
}

// Paths 8 and 14 are in this list but not in the fog list below: there the pass feeds a combined
// matrix yet still sets fog through the context.
constexpr uint32_t programmable_paths[] = {2, 5, 8, 10, 12, 14, 16, 18, 20, 21, 22};
constexpr uint32_t programmable_fog_paths[] = {2, 5, 10, 12, 16, 18, 20, 21, 22};

template <size_t N>
bool path_in(const uint32_t (&paths)[N], uint32_t path) {
    for (uint32_t p : paths)
        if (p == path)
            return true;
    return false;
}

// Density factor of the black fog modes 0x20, 0x40, 0x60.
float black_fog_factor(uint32_t flags) {
    // Callers test the mask for non-zero first, so the default case stands for 0x60.
    switch (flags & DRY_FOG_BLACK_MASK) {
    case 0x20:
        return 1.0f;
    case 0x40:
        return 0.75f;
    default:
        return 0.25f;
    }
}

// The fallback is static so that the returned reference stays valid after the call; a proto
// without a model packet is drawn untransformed.
const mat4_t& model_matrix(const r_proto_t* proto) {
    static const mat4_t identity = identity_matrix();
    const pp_model_u* model = proto_model_packet(proto);
    return model ? model->get_matrix() : identity;
}

// The material's aux value i (its colour 3 + i).
vec4_t material_aux(const r_proto_t* proto, uint32_t i) {
    // The four floats are copied out while the lock holds the material's data, so the result does
    // not depend on the data staying loaded.
    material_lock_t locked(proto->material.get());
    const material_t* m = locked.data();
    if (!m)
        return {};
    const float* c = m->color[MATERIAL_AUX_FIRST + i];
    return {c[0], c[1], c[2], c[3]};
}

// Any class name other than "default" gives null, so no pass is made for it. The name must not be
// null, as a string_view is built from it.
effect_pass_u* create_default_pass(const char* cls, const char* pass_type, effect_u* effect) {
    return std::string_view(cls) == "default" ? effect_create_pass_unit(pass_type, effect)
                                              : nullptr;
}

} // namespace

// Closes each attribute table. Classes without attributes of their own still need a table holding
// this one end entry.
#define GE_END(cls)                                                                                \
    { &cls::descriptor, 0, UAT_END, nullptr, "" }

const unit_attribute_t dry_u::attributes[] = {GE_END(dry_u)};
const unit_descriptor_t dry_u::descriptor =
    unit_describe("dry", "dry_u", &unit_create<dry_u>, &effect_u::descriptor, dry_u::attributes);

const unit_attribute_t dry_pass_u::attributes[] = {GE_END(dry_pass_u)};
const unit_descriptor_t dry_pass_u::descriptor =
    unit_describe("dry_pass", "dry_pass_u", &unit_create<dry_pass_u>, &effect_pass_u::descriptor,
                  dry_pass_u::attributes);

// The matrix is listed by its offset in the class; dry_pass_u::init binds the same offset, so the
// shader parameter is read straight from the packet.
const unit_attribute_t drypp_texprojection_u::attributes[] = {
    {&drypp_texprojection_u::descriptor, UNIT_ATTRIBUTE_OFFSET(drypp_texprojection_u, gen_matrix),
     UAT_FLOAT4X4, nullptr, "gen_matrix"},
    GE_END(drypp_texprojection_u),
};
const unit_descriptor_t drypp_texprojection_u::descriptor = unit_describe(
    "drypp_texprojection", "drypp_texprojection_u", &unit_create<drypp_texprojection_u>,
    &parameter_packet_u::descriptor, drypp_texprojection_u::attributes);

const unit_attribute_t drypp_texmatrix_u::attributes[] = {
    {&drypp_texmatrix_u::descriptor, UNIT_ATTRIBUTE_OFFSET(drypp_texmatrix_u, tex_matrix),
     UAT_FLOAT4X4, nullptr, "tex_matrix"},
    GE_END(drypp_texmatrix_u),
};
const unit_descriptor_t drypp_texmatrix_u::descriptor =
    unit_describe("drypp_texmatrix", "drypp_texmatrix_u", &unit_create<drypp_texmatrix_u>,
                  &parameter_packet_u::descriptor, drypp_texmatrix_u::attributes);

const unit_attribute_t yuv2rgb_u::attributes[] = {GE_END(yuv2rgb_u)};
const unit_descriptor_t yuv2rgb_u::descriptor = unit_describe(
    "yuv2rgb", "yuv2rgb_u", &unit_create<yuv2rgb_u>, &effect_u::descriptor, yuv2rgb_u::attributes);

const unit_attribute_t yuv2rgb_pass_u::attributes[] = {GE_END(yuv2rgb_pass_u)};
const unit_descriptor_t yuv2rgb_pass_u::descriptor =
    unit_describe("yuv2rgb_pass", "yuv2rgb_pass_u", &unit_create<yuv2rgb_pass_u>,
                  &effect_pass_u::descriptor, yuv2rgb_pass_u::attributes);

#undef GE_END

// Queues are flushed in index order, so the result also sets when the effect is drawn. For flags
// 0x310100 (blended, layered, layer 3) the layer is (0x310100 >> 20) & 7 = 3, giving queue 3;
// without the blend bit, 0x310000 gives 7. Layers other than 3 and 4 share queue 2 when blended
// and 6 when not. Layer bits are ignored unless DRY_LAYERED is set.
uint32_t dry_queue_index(uint32_t flags) {
    const bool blended = (flags & DRY_BLENDED) != 0;
    if (!(flags & DRY_LAYERED))
        return blended ? 1 : 0;
    const uint32_t layer = (flags >> 20) & 7;
    if (blended)
        return layer == 3 ? 3 : layer == 4 ? 4 : 2;
    return layer == 3 ? 7 : layer == 4 ? 8 : 6;
}

bool dry_path_programmable(uint32_t path) {
    return path_in(programmable_paths, path);
}

bool dry_path_programmable_fog(uint32_t path) {
    return path_in(programmable_fog_paths, path);
}

drypp_texprojection_u::drypp_texprojection_u(unit_system_t* system)
    : parameter_packet_u(system), gen_matrix(identity_matrix()) {}

// The attributes listed by this class go first, then the base class does its part, as with derived
// and base destructors.
void drypp_texprojection_u::destroy() {
    destroy_attributes(&descriptor);
    parameter_packet_u::destroy();
}

const unit_descriptor_t* drypp_texprojection_u::get_descriptor() const {
    return &descriptor;
}

drypp_texmatrix_u::drypp_texmatrix_u(unit_system_t* system)
    : parameter_packet_u(system), tex_matrix(identity_matrix()) {}

void drypp_texmatrix_u::destroy() {
    destroy_attributes(&descriptor);
    parameter_packet_u::destroy();
}

const unit_descriptor_t* drypp_texmatrix_u::get_descriptor() const {
    return &descriptor;
}

const unit_descriptor_t* dry_u::get_descriptor() const {
    return &descriptor;
}

effect_pass_u* dry_u::create_pass(const char* cls) {
    return create_default_pass(cls, "dry_pass", this);
}

const unit_descriptor_t* dry_pass_u::get_descriptor() const {
    return &descriptor;
}

// Decides once, from the owner's flags and path, which inputs are bound; update and
// apply_proto_state then follow the same choices. Without an owning effect both values are 0,
// which leaves a position-only pass with separate matrices and fog set through the context.
bool dry_pass_u::init(r_context_t* target) {
    context = target;
    effect_u* owner = effect.get();
    const uint32_t f = owner ? owner->flags : 0;
    const uint32_t path = owner ? owner->path : 0;
    effect_flags = f;
    // gfx_get_proto_queue reads this pointer to place protos, so the global queues must exist
    // before a pass is initialised.
    if (owner)
        owner->queue = gfx_get_queue(dry_queue_index(f));

    bind_attribute("v.position", R_ATTR_POSITION);
    if (f & DRY_VERTEX_COLOR)
        bind_attribute("v.color", R_ATTR_COLOR);
    // Planar and projected coordinates are generated from the parameters bound below, so the
    // vertex stream need not supply any.
    if ((f & DRY_TEXTURED) && !(f & (DRY_PLANAR_TEXGEN | DRY_PROJECTED_TEXGEN)))
        bind_attribute("v.tex_coord_0", R_ATTR_TEXCOORD0);

    // Must be set before the matrices are bound: update fills either mvp or projection by this
    // flag, and the one it fills has to be the one bound.
    combined_matrix = dry_path_programmable(path);
    if (combined_matrix)
        bind_vertex_param(effect_param_address(shader::PARAM_MATRIX4, &mvp),
                          "transform.mvp_matrix");
    else
        bind_vertex_param(effect_param_address(shader::PARAM_MATRIX4, &projection),
                          "transform.p_matrix");
    // With a combined matrix the model-view matrix is bound just for fog and projected
    // coordinates; without one it is needed for the position itself.
    if (!combined_matrix || (f & (DRY_FOG | DRY_PROJECTED_TEXGEN)))
        bind_vertex_param(effect_param_address(shader::PARAM_MATRIX4, &model_view),
                          "transform.mv_matrix");

    fixed_fog = !dry_path_programmable_fog(path);
    // Black fog is bound to this pass's fog_color because its density is scaled in update.
    // Ordinary fog needs no change and is read directly from the proto's fog packet.
    if ((f & DRY_FOG) && !fixed_fog) {
        if (f & DRY_FOG_BLACK_MASK)
            bind_fragment_param(effect_param_address(shader::PARAM_FLOAT4, &fog_color),
                                "fog_color");
        else
            bind_fragment_param(effect_param_packet(shader::PARAM_FLOAT4, R_PACKET_FOG,
                                                    UNIT_ATTRIBUTE_OFFSET(pp_fog_u, fog_data),
                                                    &pp_fog_u::descriptor),
                                "fog_color");
    }

    if (f & DRY_PLANAR_TEXGEN) {
        bind_vertex_param(effect_param_address(shader::PARAM_FLOAT4, &gen_x), "texgen_0.gen_x");
        bind_vertex_param(effect_param_address(shader::PARAM_FLOAT4, &gen_y), "texgen_0.gen_y");
    }
    // This matrix and the texture matrix below come from the proto's packets, so update does not
    // touch them. The descriptor passed along names the packet class the offset belongs to.
    if (f & DRY_PROJECTED_TEXGEN)
        bind_vertex_param(
            effect_param_packet(shader::PARAM_MATRIX4, R_PACKET_SCENE_LIGHT,
                                UNIT_ATTRIBUTE_OFFSET(drypp_texprojection_u, gen_matrix),
                                &drypp_texprojection_u::descriptor),
            "texgen_0.gen_matrix");
    if (f & DRY_TEXTURE_MATRIX)
        bind_vertex_param(effect_param_packet(shader::PARAM_MATRIX4, R_PACKET_VEHICLE_LIGHT,
                                              UNIT_ATTRIBUTE_OFFSET(drypp_texmatrix_u, tex_matrix),
                                              &drypp_texmatrix_u::descriptor),
                          "texmatrix_0");
    if (f & DRY_TEXTURED)
        bind_sampler("texture");
    return true;
}

// Rewrites the bound members for one proto. A missing camera counts as identity for the view, the
// projection and the eye placement.
void dry_pass_u::update(r_proto_t* proto) {
    static const mat4_t identity = identity_matrix();
    pp_camera_u* camera = proto_camera_packet(proto);
    const mat4_t& view = camera ? camera->matrix : identity;
    math_kernel.mat4_mul(model_view, model_matrix(proto), view); // view x model

    const mat4_t& camera_projection = camera ? camera->get_projection(context) : identity;
    // Needs the model_view computed just above, so the order of the two products matters.
    if (combined_matrix)
        math_kernel.mat4_mul(mvp, model_view, camera_projection);
    else
        projection = camera_projection;

    // The colour is black and w carries the density: a packet density of 0.02 with flag 0x40
    // becomes 0.02 x 0.75 = 0.015. Without a fog packet the density is 0.
    if (effect_flags & DRY_FOG_BLACK_MASK) {
        const pp_fog_u* fog = proto_fog_packet(proto);
        fog_color = {0.0f, 0.0f, 0.0f,
                     (fog ? fog->fog_data.w : 0.0f) * black_fog_factor(effect_flags)};
    }

    if (effect_flags & DRY_PLANAR_TEXGEN) {
        const mat4_t& placement = camera ? camera->matrix_inv : identity;
        // Elements 3 and 11 of the inverse camera matrix hold the x and z of its translation,
        // which is the eye position.
        const float eye_x = placement[3];
        const float eye_z = placement[11];
        const vec4_t aux = material_aux(proto, 0);
        const float sx = aux.x;
        const float sz = aux.y;
        // Scales x and z by the tile sizes and shifts by a whole number of tiles, which keeps
        // coordinates small near the eye without moving a repeating texture. With eye_x = 25 and
        // sx = 10, fmod gives 5 and the offset is -(25 - 5) / 10 = -2, so x = 25 maps to 2.5 - 2 =
        // 0.5. For a negative eye fmod keeps the sign: -25 gives an offset of +2.
        gen_x = {1.0f / sx, 0.0f, 0.0f, -(eye_x - std::fmod(eye_x, sx)) / sx};
        gen_y = {0.0f, 0.0f, 1.0f / sz, -(eye_z - std::fmod(eye_z, sz)) / sz};
    }
}

// Sets the state that goes through the context instead of shader parameters: the blend colour and,
// on paths without programmed fog, the fog.
void dry_pass_u::apply_proto_state(r_proto_t* proto) {
    if (effect_flags & DRY_CONSTANT_BLEND) {
        bool constant_blend = false;
        // The colour is set only if the query succeeds and also reports support; otherwise the
        // context's blend colour is left as it was.
        if (context->query(R_QUERY_CONSTANT_BLEND, &constant_blend) && constant_blend) {
            material_lock_t locked(proto->material.get());
            if (const material_t* m = locked.data()) {
                const float* tint = m->color[0];
                context->gfx_blend_color({tint[0], tint[1], tint[2], tint[3]});
            }
        }
    }
    if (!fixed_fog)
        return;
    // Fog is cleared explicitly, since context state set for an earlier proto would otherwise
    // carry over to this one.
    if (!(effect_flags & DRY_FOG)) {
        context->set_fog(nullptr);
        return;
    }
    r_fog_t fog = {};
    fog.mode = 2;
    // Black fog takes the density already scaled by update. If ordinary fog has no packet, the
    // zeroed colour and density are what gets set.
    if (effect_flags & DRY_FOG_BLACK_MASK) {
        fog.color = {fog_color.x, fog_color.y, fog_color.z, 0.0f};
        fog.density = fog_color.w;
    } else if (const pp_fog_u* packet = proto_fog_packet(proto)) {
        fog.color = {packet->fog_data.x, packet->fog_data.y, packet->fog_data.z, 0.0f};
        fog.density = packet->fog_data.w;
    }
    context->set_fog(&fog);
}

const unit_descriptor_t* yuv2rgb_u::get_descriptor() const {
    return &descriptor;
}

effect_pass_u* yuv2rgb_u::create_pass(const char* cls) {
    return create_default_pass(cls, "yuv2rgb_pass", this);
}

const unit_descriptor_t* yuv2rgb_pass_u::get_descriptor() const {
    return &descriptor;
}

// Unlike the dry pass, this one binds the same inputs on every path, always with one combined
// matrix.
bool yuv2rgb_pass_u::init(r_context_t* target) {
    context = target;
    if (effect_u* owner = effect.get())
        owner->queue = gfx_get_queue(YUV2RGB_QUEUE);
    bind_attribute("v.position", R_ATTR_POSITION);
    bind_attribute("v.tex_coord_0", R_ATTR_TEXCOORD0);
    bind_vertex_param(effect_param_address(shader::PARAM_MATRIX4, &matrix), "transform.mvp_matrix");
    bind_fragment_param(effect_param_address(shader::PARAM_FLOAT1, &opacity), "opacity");
    bind_sampler("y_plane");
    bind_sampler("u_plane");
    bind_sampler("v_plane");
    return true;
}

// Model, view and projection are multiplied in the same order as in the dry pass. The opacity is
// the first component of the material's aux value 0.
void yuv2rgb_pass_u::update(r_proto_t* proto) {
    static const mat4_t identity = identity_matrix();
    pp_camera_u* camera = proto_camera_packet(proto);
    mat4_t model_view;
    math_kernel.mat4_mul(model_view, model_matrix(proto), camera ? camera->matrix : identity);
    math_kernel.mat4_mul(matrix, model_view, camera ? camera->get_projection(context) : identity);
    opacity = material_aux(proto, 0).x;
}

bool r_generic_effects_apply(reg_phase_t& reg) {
    static const unit_descriptor_t* const classes[] = {
        &dry_u::descriptor,
        &dry_pass_u::descriptor,
        &drypp_texprojection_u::descriptor,
        &drypp_texmatrix_u::descriptor,
        &yuv2rgb_u::descriptor,
        &yuv2rgb_pass_u::descriptor,
    };
    bool ok = true;
    // The call stands before "&& ok" so that it still runs after a failure: every class is
    // processed, and one failure makes the result false.
    for (const unit_descriptor_t* d : classes)
        ok = reg.apply_unit_type(d) && ok;
    return ok;
}

void r_generic_effects_register() {
    r_effect_man_add_folder("/effect/generic");
    reg_phase_t reg(0);
    r_generic_effects_apply(reg);
}

} // namespace kelvo
