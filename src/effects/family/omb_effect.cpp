/*
 * Feeds the effect passes of one effect family with transforms, lights, fog and generated texture
 * coordinates, on both programmable and fixed-function render paths. While a pass is set up, its
 * bind methods tie parameter names either to addresses inside the shared uniform block or to
 * fields of packets carried by the proto. For a proto, the prepare methods then work out the
 * block's values from its packets and material, and the state method hands the fixed-function
 * share to the context. The state method reads the block, so the prepare methods must have run for
 * the same proto first. The rest describes the packet types to the unit system and registers them
 * together with the flat-shading variable.
 */
#include "effects/family/omb_effect.h"

#include "effects/family/omb_effect_classes.h"
#include "kernel/assert.h"
#include "kernel/cvar/cvar.h"
#include "kernel/math/math_kernel.h"
#include "kernel/math/matrix.h"
#include "kernel/math/quaternion.h"
#include "kernel/msg.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/formats/rfx/r_effect_man.h"
#include "render/front/r_context.h"
#include "units/reg_phase.h"
#include "units/unit_system.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace kelvo {

// Passes bind the addresses of these fields, not their values, so one block serves them all and
// holds the values of the proto prepared last. Preparing another proto overwrites them.
omb_uniform_block_t omb_block;

namespace {

// The parsed copy of the variable below, kept as a float so that the lighting code needs no text
// parsing. It starts at the same 0.4 as the variable's default text.
float flat_factor = 0.4f;

// A change of the text reaches flat_factor through the callback, which is the one place that
// writes it after start-up.
cvar_t fx_flat_factor_cvar("fx_flat_factor", "0.4", CVAR_FLOAT, 0, &fx_flat_factor_changed);

mat4_t identity_matrix() {
    mat4_t m;
    m.set_diagonal(1.0f);
    return m;
}

// Returns a reference to one matrix built on first use, so it can stand in for a camera or model
// packet that a proto lacks.
const mat4_t& identity() {
    static const mat4_t m = identity_matrix();
    return m;
}

// Finds the packet in a slot and returns it as P, or null when the proto, its packet list or the
// packet is absent or the packet is of another kind. Callers choose their own fallback for null.
template <typename P>
P* packet_as(const r_proto_t* proto, uint32_t slot) {
    if (!proto || !proto->packets)
        return nullptr;
    parameter_packet_u* packet = r_packet_in_slot(*proto->packets, slot);
    // The kind test comes before the cast because a slot can hold any packet type. It also accepts
    // derived types, so asking for pp_model_u finds an ombpp_model_u, whose descriptor names
    // pp_model_u as its base.
    return packet && packet->is_kind_of(&P::descriptor) ? static_cast<P*>(packet) : nullptr;
}

vec4_t mul(const vec4_t& a, const vec4_t& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}

vec4_t mul(const vec4_t& a, const float* b) {
    return {a.x * b[0], a.y * b[1], a.z * b[2], a.w * b[3]};
}

// The lit colours of one light for a proto: the light's colours times the material's factors,
// the specular's w the shininess; painted and flattened by the effect's flags.
void light_colors(const r_proto_t* proto, uint32_t flags, const vec4_t& ambient,
                  const vec4_t& diffuse, const vec4_t& specular, vec4_t& out_ambient,
                  vec4_t& out_diffuse, vec4_t& out_specular) {
    // The unscaled light colours are the result when the material gives no data; the specular's w
    // is then the light's own and not a shininess.
    out_ambient = ambient;
    out_diffuse = diffuse;
    out_specular = specular;
    {
        // The inner block ends the lock as soon as the factors are read, before the paint packet
        // is looked up. The proto itself must not be null here, although the packet lookups would
        // accept that.
        material_lock_t locked(proto->material.get());
        if (const material_t* m = locked.data()) {
            out_ambient = mul(out_ambient, m->ambient);
            out_diffuse = mul(out_diffuse, m->diffuse);
            out_specular = mul(out_specular, m->specular);
            // Set after the multiplication, which has also scaled w, so that w ends up as the
            // plain shininess.
            out_specular.w = m->shininess;
        }
    }
    // Paint tints ambient and diffuse but leaves specular alone, so highlights keep the colour of
    // light and material. A packet with use_color off changes nothing.
    if (flags & OMB_PAINT) {
        const ombpp_paint_u* paint = render_item_paint_packet(proto);
        if (paint && paint->use_color) {
            out_ambient = mul(out_ambient, paint->color);
            out_diffuse = mul(out_diffuse, paint->color);
        }
    }
    // Flat shading folds part of the diffuse light into the ambient term, which does not depend on
    // the surface's direction. With ambient 0.2, diffuse 0.5 and a factor of 0.4 the new ambient
    // is 0.2 + 0.5 * 0.4 = 0.4. This follows the paint step, so the folded diffuse is already
    // tinted.
    if (flags & OMB_FLAT) {
        const float f = flat_factor;
        out_ambient = {out_ambient.x + out_diffuse.x * f, out_ambient.y + out_diffuse.y * f,
                       out_ambient.z + out_diffuse.z * f, out_ambient.w + out_diffuse.w * f};
        out_diffuse = {};
        // Clears w as well, so the shininess of a flat surface is 0.
        out_specular = {};
    }
}

// Whether a light with these colours adds anything to a surface.
bool adds_light(const vec4_t& ambient, const vec4_t& diffuse, const vec4_t& specular) {
    // Looks at x, y and z alone: w carries the shininess in the specular colour and would make a
    // black light count as lit.
    for (const vec4_t* c : {&ambient, &diffuse, &specular})
        if (c->x != 0.0f || c->y != 0.0f || c->z != 0.0f)
            return true;
    return false;
}

// The texture-generation scale of a material; one not above 0.00001 is logged and repaired
// to 1 in the material.
float texgen_scale(const char* material_name, float& scale, const char* axis) {
    // Written as a negated comparison so that a NaN is caught along with zero and negative values;
    // the caller divides by the result.
    if (!(scale > 0.00001f)) {
        msg_error("Texgen %s scale must be positive - fix the source of material '%s'.", axis,
                  material_name);
        // The reference points into the material's own data, so the repair lasts and the next call
        // finds 1 and logs nothing.
        scale = 1.0f;
    }
    return scale;
}

} // namespace

// Closes an attribute list. The lists carry no length, so the UAT_END entry is what marks where
// one stops.
#define OMB_END(cls)                                                                               \
    { &cls::descriptor, 0, UAT_END, nullptr, "" }
// Ties an attribute name to a member's type and offset; the type given must match the member's
// real layout, because access goes through the offset alone.
#define OMB_ATTR(cls, member, type, name)                                                          \
    { &cls::descriptor, UNIT_ATTRIBUTE_OFFSET(cls, member), type, nullptr, name }

const unit_attribute_t ombpp_model_u::attributes[] = {
    OMB_ATTR(ombpp_model_u, matrix, UAT_FLOAT4X4, "matrix"),
    OMB_END(ombpp_model_u),
};
// Naming pp_model_u as the base is what lets lookups for the general model packet accept this one.
const unit_descriptor_t ombpp_model_u::descriptor =
    unit_describe("ombpp_model", "ombpp_model_u", &unit_create<ombpp_model_u>,
                  &pp_model_u::descriptor, ombpp_model_u::attributes);

const unit_attribute_t ombpp_scene_light_u::attributes[] = {
    OMB_ATTR(ombpp_scene_light_u, ambient, UAT_FLOAT4, "ambient"),
    OMB_ATTR(ombpp_scene_light_u, diffuse, UAT_FLOAT4, "diffuse"),
    OMB_ATTR(ombpp_scene_light_u, specular, UAT_FLOAT4, "specular"),
    OMB_ATTR(ombpp_scene_light_u, es_direction, UAT_FLOAT4, "es_direction"),
    OMB_ATTR(ombpp_scene_light_u, environment, UAT_FLOAT4, "environment"),
    OMB_END(ombpp_scene_light_u),
};
const unit_descriptor_t ombpp_scene_light_u::descriptor =
    unit_describe("ombpp_scene_light", "ombpp_scene_light_u", &unit_create<ombpp_scene_light_u>,
                  &parameter_packet_u::descriptor, ombpp_scene_light_u::attributes);

const unit_attribute_t ombpp_truck_light_u::attributes[] = {
    OMB_ATTR(ombpp_truck_light_u, ambient, UAT_FLOAT4, "ambient"),
    OMB_ATTR(ombpp_truck_light_u, diffuse, UAT_FLOAT4, "diffuse"),
    OMB_ATTR(ombpp_truck_light_u, specular, UAT_FLOAT4, "specular"),
    OMB_ATTR(ombpp_truck_light_u, position, UAT_FLOAT4, "position"),
    OMB_ATTR(ombpp_truck_light_u, spot_direction, UAT_FLOAT3, "spot_direction"),
    OMB_ATTR(ombpp_truck_light_u, spot_exponent, UAT_FLOAT, "spot_exponent"),
    OMB_ATTR(ombpp_truck_light_u, attenuation, UAT_FLOAT3, "attenuation"),
    OMB_END(ombpp_truck_light_u),
};
const unit_descriptor_t ombpp_truck_light_u::descriptor =
    unit_describe("ombpp_truck_light", "ombpp_truck_light_u", &unit_create<ombpp_truck_light_u>,
                  &parameter_packet_u::descriptor, ombpp_truck_light_u::attributes);

const unit_attribute_t ombpp_paint_u::attributes[] = {
    OMB_ATTR(ombpp_paint_u, color, UAT_FLOAT4, "color"),
    OMB_ATTR(ombpp_paint_u, use_color, UAT_BOOL, "use_color"),
    OMB_END(ombpp_paint_u),
};
const unit_descriptor_t ombpp_paint_u::descriptor =
    unit_describe("ombpp_paint", "ombpp_paint_u", &unit_create<ombpp_paint_u>,
                  &parameter_packet_u::descriptor, ombpp_paint_u::attributes);

const unit_attribute_t ombpp_texcoordinate_u::attributes[] = {
    OMB_ATTR(ombpp_texcoordinate_u, matrix_0, UAT_FLOAT4X4, "matrix_0"),
    OMB_ATTR(ombpp_texcoordinate_u, matrix_1, UAT_FLOAT4X4, "matrix_1"),
    OMB_ATTR(ombpp_texcoordinate_u, matrix_2, UAT_FLOAT4X4, "matrix_2"),
    OMB_ATTR(ombpp_texcoordinate_u, gen_matrix, UAT_FLOAT4X4, "gen_matrix"),
    OMB_END(ombpp_texcoordinate_u),
};
const unit_descriptor_t ombpp_texcoordinate_u::descriptor = unit_describe(
    "ombpp_texcoordinate", "ombpp_texcoordinate_u", &unit_create<ombpp_texcoordinate_u>,
    &parameter_packet_u::descriptor, ombpp_texcoordinate_u::attributes);

// Adds no attributes of its own, so the list is just the terminator; the type still gets its own
// name and descriptor on top of drypp_texprojection_u.
const unit_attribute_t ombpp_texprojection_u::attributes[] = {OMB_END(ombpp_texprojection_u)};
const unit_descriptor_t ombpp_texprojection_u::descriptor = unit_describe(
    "ombpp_texprojection", "ombpp_texprojection_u", &unit_create<ombpp_texprojection_u>,
    &drypp_texprojection_u::descriptor, ombpp_texprojection_u::attributes);

const unit_attribute_t omb_effect_u::attributes[] = {OMB_END(omb_effect_u)};
// The null in place of a creation function goes with the class being abstract: it can serve as a
// base in kind tests but cannot be created by name. The pass descriptor below does the same.
const unit_descriptor_t omb_effect_u::descriptor = unit_describe(
    "omb_effect", "omb_effect_u", nullptr, &effect_u::descriptor, omb_effect_u::attributes);

const unit_attribute_t omb_effect_pass_u::attributes[] = {OMB_END(omb_effect_pass_u)};
const unit_descriptor_t omb_effect_pass_u::descriptor =
    unit_describe("omb_effect_pass", "omb_effect_pass_u", nullptr, &effect_pass_u::descriptor,
                  omb_effect_pass_u::attributes);

#undef OMB_ATTR
#undef OMB_END

// Stops with a fatal error, since a concrete effect has to supply its own clone.
unit_base_t* omb_effect_u::clone() const {
    K_FATAL("Can not clone instance of abstract class omb_effect_u.");
}

unit_base_t* omb_effect_pass_u::clone() const {
    K_FATAL("Can not clone instance of abstract class omb_effect_pass_u.");
}

// Picks the queue number from the flags. OMB_QUEUE_5 overrides everything else; unlayered effects
// get 0 or 1, and layered ones get 2 to 4 with the second-queue flag and 6 to 8 without it.
uint32_t omb_effect_queue_index(uint32_t flags) {
    if (flags & OMB_QUEUE_5)
        return 5;
    const bool second = (flags & OMB_SECOND_QUEUE) != 0;
    if (!(flags & OMB_LAYERED))
        return second ? 1 : 0;
    // Bits 20 to 22 hold the layer, 0 to 7, of which 3 and 4 have queues of their own and the rest
    // share one. Flags with layer 4 and OMB_SECOND_QUEUE give queue 4; the same layer without that
    // flag gives 8.
    const uint32_t layer = (flags >> 20) & 7;
    if (second)
        return layer == 3 ? 3 : layer == 4 ? 4 : 2;
    return layer == 3 ? 7 : layer == 4 ? 8 : 6;
}

ombpp_model_u::ombpp_model_u(unit_system_t* system)
    : pp_model_u(system), matrix(identity_matrix()) {}

// Handles the attributes this class adds, then lets the base deal with its own. The other packet
// types follow the same order.
void ombpp_model_u::destroy() {
    destroy_attributes(&descriptor);
    pp_model_u::destroy();
}

const unit_descriptor_t* ombpp_model_u::get_descriptor() const {
    return &descriptor;
}

// Builds the model matrix from a rotation and a position. The translation sits in elements 3, 7
// and 11, the last column of a matrix stored row by row, so a position of (5, 6, 7) puts 5, 6 and
// 7 there.
void ombpp_model_u::set_from_placement(const placement_t& placement) {
    matrix = quat_to_mat4(placement.orientation);
    matrix[3] = placement.position.x;
    matrix[7] = placement.position.y;
    matrix[11] = placement.position.z;
}

void ombpp_scene_light_u::destroy() {
    destroy_attributes(&descriptor);
    parameter_packet_u::destroy();
}

const unit_descriptor_t* ombpp_scene_light_u::get_descriptor() const {
    return &descriptor;
}

void ombpp_truck_light_u::destroy() {
    destroy_attributes(&descriptor);
    parameter_packet_u::destroy();
}

const unit_descriptor_t* ombpp_truck_light_u::get_descriptor() const {
    return &descriptor;
}

void ombpp_paint_u::destroy() {
    destroy_attributes(&descriptor);
    parameter_packet_u::destroy();
}

const unit_descriptor_t* ombpp_paint_u::get_descriptor() const {
    return &descriptor;
}

// Starts with identity matrices so that texture coordinates pass through unchanged until someone
// sets a matrix.
ombpp_texcoordinate_u::ombpp_texcoordinate_u(unit_system_t* system)
    : parameter_packet_u(system), matrix_0(identity_matrix()), matrix_1(identity_matrix()),
      matrix_2(identity_matrix()), gen_matrix(identity_matrix()) {}

void ombpp_texcoordinate_u::destroy() {
    destroy_attributes(&descriptor);
    parameter_packet_u::destroy();
}

const unit_descriptor_t* ombpp_texcoordinate_u::get_descriptor() const {
    return &descriptor;
}

void ombpp_texprojection_u::destroy() {
    destroy_attributes(&descriptor);
    drypp_texprojection_u::destroy();
}

const unit_descriptor_t* ombpp_texprojection_u::get_descriptor() const {
    return &descriptor;
}

ombpp_scene_light_u* render_item_scene_light_packet(const r_proto_t* proto) {
    return packet_as<ombpp_scene_light_u>(proto, R_PACKET_SCENE_LIGHT);
}

ombpp_truck_light_u* render_item_truck_light_packet(const r_proto_t* proto) {
    return packet_as<ombpp_truck_light_u>(proto, R_PACKET_VEHICLE_LIGHT);
}

ombpp_paint_u* render_item_paint_packet(const r_proto_t* proto) {
    return packet_as<ombpp_paint_u>(proto, R_PACKET_PAINT);
}

float omb_flat_factor() {
    return flat_factor;
}

// Parses the text by hand into a clean number string, then converts that. It returns true for any
// text, so unreadable input sets the factor to 0 instead of refusing the change. A null text
// counts as empty, and leading spaces are not skipped, so " 1" also gives 0.
bool fx_flat_factor_changed(cvar_t*, const char* text) {
    // An optional sign, digits with an optional decimal point, an optional exponent; only
    // that much of the text is read, so "0x10", "inf" and "abc" give 0.
    std::string number;
    const char* p = text ? text : "";
    if (*p == '+' || *p == '-')
        number += *p++;
    // Records a digit on either side of the point, so "5." and ".5" are numbers while "." and "-"
    // are not.
    bool digits = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        number += *p++;
        digits = true;
    }
    if (*p == '.') {
        number += *p++;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            number += *p++;
            digits = true;
        }
    }
    if (digits && (*p == 'e' || *p == 'E')) {
        // The exponent is collected apart and joined on only once a digit follows it. "2e-1" gives
        // 0.2, while "2e-" drops the unfinished exponent and gives 2.
        const char* q = p + 1;
        std::string exponent = "e";
        if (*q == '+' || *q == '-')
            exponent += *q++;
        if (std::isdigit(static_cast<unsigned char>(*q))) {
            while (std::isdigit(static_cast<unsigned char>(*q)))
                exponent += *q++;
            number += exponent;
        }
    }
    const double value = digits ? std::strtod(number.c_str(), nullptr) : 0.0;
    // The finite test is made on the float, because a value such as 1e39 fits a double but not a
    // float; it becomes 0 and not infinity.
    flat_factor = std::isfinite(float(value)) ? float(value) : 0.0f;
    return true;
}

const unit_descriptor_t* omb_effect_u::get_descriptor() const {
    return &descriptor;
}

const unit_descriptor_t* omb_effect_pass_u::get_descriptor() const {
    return &descriptor;
}

// A pass without an owning effect reads as having no flags, which omb_effect_queue_index turns
// into queue 0.
uint32_t omb_effect_pass_u::effect_flags() const {
    const effect_u* owner = effect.get();
    return owner ? owner->flags : 0;
}

uint32_t omb_effect_pass_u::effect_path() const {
    const effect_u* owner = effect.get();
    return owner ? owner->path : 0;
}

void omb_effect_pass_u::begin_init(r_context_t* target) {
    begin_init(target, omb_effect_queue_index(effect_flags()));
}

// Stores the context that omb_prepare_transform and apply_proto_state use later, so a pass must
// come through here before it draws. The queue belongs to the owning effect, so when several
// passes of one effect run this, the last one decides.
void omb_effect_pass_u::begin_init(r_context_t* target, uint32_t queue) {
    context = target;
    if (effect_u* owner = effect.get())
        owner->queue = gfx_get_queue(queue);
}

void omb_effect_pass_u::bind_block_vertex(uint32_t type, const void* value, const char* name) {
    bind_vertex_param(effect_param_address(type, value), name);
}

void omb_effect_pass_u::bind_block_fragment(uint32_t type, const void* value, const char* name) {
    bind_fragment_param(effect_param_address(type, value), name);
}

// Besides binding, this records whether the path has programmable vertices, and
// omb_prepare_transform relies on that to fill the matrix that was bound. A programmable path gets
// the combined matrix, a fixed one the projection by itself; both get the model-view matrix.
void omb_effect_pass_u::omb_bind_transform() {
    programmable_vertex = omb_path_programmable(effect_path());
    if (programmable_vertex)
        bind_block_vertex(shader::PARAM_MATRIX4, &omb_block.mvp_matrix, "transform.mvp_matrix");
    else
        bind_block_vertex(shader::PARAM_MATRIX4, &omb_block.p_matrix, "transform.p_matrix");
    bind_block_vertex(shader::PARAM_MATRIX4, &omb_block.mv_matrix, "transform.mv_matrix");
}

void omb_effect_pass_u::omb_bind_sun() {
    const uint32_t path = effect_path();
    // Fixed-function paths have no sun parameters to bind. Flags are set instead, and
    // apply_proto_state acts on them for each proto.
    if (!omb_path_programmable(path)) {
        fixed_lights = 1;
        color_material = path != GFX_PATH_GL1X;
        separate_specular = path != GFX_PATH_GL1X;
        // Limited to the two paths named here; in apply_proto_state it lowers the material's
        // specular from 1 to 0.2.
        dim_specular =
            (path == GFX_PATH_GL1X || path == GFX_PATH_ARB1) && (effect_flags() & OMB_DIM_SPECULAR);
        return;
    }
    // The direction comes straight from the packet, while the colours below come from the block
    // because they are first combined with the material and paint.
    bind_vertex_param(effect_param_packet(shader::PARAM_FLOAT3, R_PACKET_SCENE_LIGHT,
                                          UNIT_ATTRIBUTE_OFFSET(ombpp_scene_light_u, es_direction),
                                          &ombpp_scene_light_u::descriptor),
                      "sun.es_direction");
    bind_block_vertex(shader::PARAM_FLOAT4, &omb_block.sun_ambient, "sun.ambient");
    bind_block_vertex(shader::PARAM_FLOAT4, &omb_block.sun_diffuse, "sun.diffuse");
    bind_block_vertex(shader::PARAM_FLOAT4, &omb_block.sun_specular, "sun.specular");
}

void omb_effect_pass_u::omb_bind_truck_light() {
    if (!omb_path_programmable(effect_path())) {
        // One flag covers both lights: apply_proto_state sets up sun and vehicle light together
        // once either bind method has raised it.
        fixed_lights = 1;
        return;
    }
    const unit_descriptor_t* truck = &ombpp_truck_light_u::descriptor;
    // Takes the first three components of a four-component attribute; the fixed-function route
    // passes on all four.
    bind_vertex_param(effect_param_packet(shader::PARAM_FLOAT3, R_PACKET_VEHICLE_LIGHT,
                                          UNIT_ATTRIBUTE_OFFSET(ombpp_truck_light_u, position),
                                          truck),
                      "truck.es_position");
    bind_vertex_param(
        effect_param_packet(shader::PARAM_FLOAT3, R_PACKET_VEHICLE_LIGHT,
                            UNIT_ATTRIBUTE_OFFSET(ombpp_truck_light_u, spot_direction), truck),
        "truck.es_direction");
    bind_vertex_param(effect_param_packet(shader::PARAM_FLOAT1, R_PACKET_VEHICLE_LIGHT,
                                          UNIT_ATTRIBUTE_OFFSET(ombpp_truck_light_u, spot_exponent),
                                          truck),
                      "truck.spot_exponent");
    bind_vertex_param(effect_param_packet(shader::PARAM_FLOAT3, R_PACKET_VEHICLE_LIGHT,
                                          UNIT_ATTRIBUTE_OFFSET(ombpp_truck_light_u, attenuation),
                                          truck),
                      "truck.attenuation");
    bind_block_vertex(shader::PARAM_FLOAT4, &omb_block.truck_ambient, "truck.ambient");
    bind_block_vertex(shader::PARAM_FLOAT4, &omb_block.truck_diffuse, "truck.diffuse");
    bind_block_vertex(shader::PARAM_FLOAT4, &omb_block.truck_specular, "truck.specular");
}

void omb_effect_pass_u::omb_bind_fog() {
    // Fog has its own path test, separate from the vertex one, so the two kinds of state are
    // decided independently.
    fixed_fog = !omb_path_programmable_fog(effect_path());
    if (fixed_fog)
        return;
    const uint32_t flags = effect_flags();
    // Grey wins over black, and black over the packet's own colour. The fixed-function branch in
    // apply_proto_state makes the same choice in the same order, and the two must stay in step for
    // paths to look alike.
    if (flags & OMB_GREY_FOG)
        bind_block_fragment(shader::PARAM_FLOAT4, &omb_block.grey_fog, "fog_color");
    else if ((flags & OMB_FOG_MASK) || black_fog)
        bind_block_fragment(shader::PARAM_FLOAT4, &omb_block.black_fog, "fog_color");
    else
        bind_fragment_param(effect_param_packet(shader::PARAM_FLOAT4, R_PACKET_FOG,
                                                UNIT_ATTRIBUTE_OFFSET(pp_fog_u, fog_data),
                                                &pp_fog_u::descriptor),
                            "fog_color");
}

void omb_effect_pass_u::omb_bind_texgen(uint32_t set) {
    static const char* const names[3][2] = {{"texgen_0.gen_x", "texgen_0.gen_y"},
                                            {"texgen_1.gen_x", "texgen_1.gen_y"},
                                            {"texgen_2.gen_x", "texgen_2.gen_y"}};
    // The range test has to come first, since set is used to shift the flag and index the name
    // table. The three texgen flags are consecutive bits starting at OMB_TEXGEN_0.
    if (set > 2 || !(effect_flags() & (OMB_TEXGEN_0 << set)))
        return;
    bind_block_vertex(shader::PARAM_FLOAT4, &omb_block.gen_x[set], names[set][0]);
    bind_block_vertex(shader::PARAM_FLOAT4, &omb_block.gen_y[set], names[set][1]);
}

void omb_effect_pass_u::omb_bind_env(uint32_t set) {
    // Set 0 has no environment matrix; its empty name just keeps the table indexed by set, and the
    // test below returns before it could be used.
    static const char* const names[3] = {"", "texgen_1.env_matrix", "texgen_2.env_matrix"};
    if (set < 1 || set > 2)
        return;
    bind_block_vertex(shader::PARAM_MATRIX4, &omb_block.env_matrix[set], names[set]);
    bind_block_fragment(shader::PARAM_FLOAT4, &omb_block.environment[set], "environment");
    const uint32_t path = effect_path();
    // Asks apply_proto_state for reflection-map coordinates from the fixed-function pipeline. The
    // GL1X path is left out.
    if (!omb_path_programmable(path) && path != GFX_PATH_GL1X)
        env_texgen = 1;
}

void omb_effect_pass_u::omb_bind_texmatrices() {
    static const char* const names[3] = {"texmatrix_0", "texmatrix_1", "texmatrix_2"};
    static const uint32_t offsets[3] = {UNIT_ATTRIBUTE_OFFSET(ombpp_texcoordinate_u, matrix_0),
                                        UNIT_ATTRIBUTE_OFFSET(ombpp_texcoordinate_u, matrix_1),
                                        UNIT_ATTRIBUTE_OFFSET(ombpp_texcoordinate_u, matrix_2)};
    const uint32_t flags = effect_flags();
    for (uint32_t i = 0; i < 3; ++i)
        if (flags & (OMB_TEXMATRIX_0 << i))
            bind_vertex_param(effect_param_packet(shader::PARAM_MATRIX4, R_PACKET_TEXCOORDS,
                                                  offsets[i], &ombpp_texcoordinate_u::descriptor),
                              names[i]);
}

void omb_effect_pass_u::omb_bind_fresnel() {
    // The constant is bound on the paths listed; the first two also need the normcube sampler. Any
    // other path binds nothing.
    switch (effect_path()) {
    case GFX_PATH_NV2X:
    case GFX_PATH_R2XX:
        bind_block_fragment(shader::PARAM_FLOAT4, &omb_block.fresnel, "fresnel");
        bind_sampler("normcube");
        break;
    case GFX_PATH_ARB2:
    case GFX_PATH_NV3X:
    case GFX_PATH_NV4X:
    case GFX_PATH_R3XX:
    case GFX_PATH_R4XX:
    case GFX_PATH_SM2X:
    case GFX_PATH_SM3X:
        bind_block_fragment(shader::PARAM_FLOAT4, &omb_block.fresnel, "fresnel");
        break;
    default:
        break;
    }
}

void omb_effect_pass_u::omb_prepare_transform(r_proto_t* proto) {
    pp_camera_u* camera = packet_as<pp_camera_u>(proto, R_PACKET_CAMERA);
    const pp_model_u* model = packet_as<pp_model_u>(proto, R_PACKET_MODEL);
    // The operands go in the order in which they act on a point: model first, then view. The
    // product below follows the same rule and so yields projection x view x model. A missing
    // packet counts as identity.
    math_kernel.mat4_mul(omb_block.mv_matrix, model ? model->get_matrix() : identity(),
                         camera ? camera->matrix : identity()); // view x model
    const mat4_t& projection = camera ? camera->get_projection(context) : identity();
    // Must agree with the choice made in omb_bind_transform, as only the matrix bound there is
    // updated.
    if (programmable_vertex)
        math_kernel.mat4_mul(omb_block.mvp_matrix, omb_block.mv_matrix, projection);
    else
        omb_block.p_matrix = projection;
}

void omb_effect_pass_u::omb_prepare_sun(r_proto_t* proto) {
    // Without a sun packet the colours become black, but the call still matters: it normally
    // brings the material's shininess into sun_specular.w, which apply_proto_state uses for the
    // whole fixed-function material.
    const ombpp_scene_light_u* sun = render_item_scene_light_packet(proto);
    light_colors(proto, effect_flags(), sun ? sun->ambient : vec4_t{},
                 sun ? sun->diffuse : vec4_t{}, sun ? sun->specular : vec4_t{},
                 omb_block.sun_ambient, omb_block.sun_diffuse, omb_block.sun_specular);
}

void omb_effect_pass_u::omb_prepare_truck_light(r_proto_t* proto) {
    const ombpp_truck_light_u* truck = render_item_truck_light_packet(proto);
    light_colors(proto, effect_flags(), truck ? truck->ambient : vec4_t{},
                 truck ? truck->diffuse : vec4_t{}, truck ? truck->specular : vec4_t{},
                 omb_block.truck_ambient, omb_block.truck_diffuse, omb_block.truck_specular);
}

void omb_effect_pass_u::omb_prepare_fog(r_proto_t* proto) {
    const pp_fog_u* fog = packet_as<pp_fog_u>(proto, R_PACKET_FOG);
    const float density = fog ? fog->fog_data.w : 0.0f;
    const uint32_t flags = effect_flags();
    // Fills in the density alone, in w; the colour parts of the block's fog entries are not
    // touched here. A proto without a fog packet gets density 0.
    if (flags & OMB_GREY_FOG) {
        omb_block.grey_fog.w = density;
        return;
    }
    // Two flag bits thin the black fog: with a density of 0.8, the value 0x8 gives 0.6 and 0xC
    // gives 0.2. The remaining values, 0 and 0x4, keep the full density, which also serves passes
    // that ask for black fog through their own member.
    switch (flags & OMB_FOG_MASK) {
    case 0x8:
        omb_block.black_fog.w = density * 0.75f;
        break;
    case 0xC:
        omb_block.black_fog.w = density * 0.25f;
        break;
    default:
        omb_block.black_fog.w = density;
        break;
    }
}

void omb_effect_pass_u::omb_prepare_texgen(r_proto_t* proto, uint32_t set) {
    if (set > 2)
        return;
    const pp_camera_u* camera = packet_as<pp_camera_u>(proto, R_PACKET_CAMERA);
    // The translation of the inverse view matrix is the eye's position in the world.
    const vec3_t eye = mat4_translation_div_w(camera ? camera->matrix_inv : identity());
    // A scale of 1 applies when the material gives no data, so the divisions below are always by a
    // positive number.
    float u = 1.0f;
    float v = 1.0f;
    {
        material_lock_t locked(proto->material.get());
        // Taken without const because texgen_scale may write a repaired scale back into the
        // material.
        if (material_t* m = locked.data()) {
            float* scales = m->color[MATERIAL_AUX_FIRST + set];
            const char* name = proto->material.get() ? proto->material->name() : "";
            u = texgen_scale(name, scales[0], "U");
            v = texgen_scale(name, scales[1], "V");
        }
    }
    // Maps x to u and z to v, with the scale as the length of one texture repeat. The last term
    // takes off the whole repeats up to the eye, which keeps coordinates small near the viewer
    // without shifting the pattern. With eye x = 10 and scale 4, fmod gives 2 and the term is -(10
    // - 2) / 4 = -2, so a point at x = 10 gets 10 / 4 - 2 = 0.5 and not 2.5.
    omb_block.gen_x[set] = {1.0f / u, 0.0f, 0.0f, -(eye.x - std::fmod(eye.x, u)) / u};
    omb_block.gen_y[set] = {0.0f, 0.0f, 1.0f / v, -(eye.z - std::fmod(eye.z, v)) / v};
}

void omb_effect_pass_u::omb_prepare_env(r_proto_t* proto, uint32_t set) {
    if (set < 1 || set > 2)
        return;
    const pp_camera_u* camera = packet_as<pp_camera_u>(proto, R_PACKET_CAMERA);
    mat4_t& env = omb_block.env_matrix[set];
    // The inverse view matrix turns eye-space directions back into world space. Clearing its
    // translation leaves the rotation, so reflections follow where the camera looks and not where
    // it stands.
    env = camera ? camera->matrix_inv : identity();
    env[3] = 0.0f;
    env[7] = 0.0f;
    env[11] = 0.0f;
    const ombpp_scene_light_u* sun = render_item_scene_light_packet(proto);
    vec4_t environment = sun ? sun->environment : vec4_t{};
    material_lock_t locked(proto->material.get());
    // The environment colour is scaled by the material's specular factors, so a material with
    // black specular shows no reflection. Without a sun packet it is zero.
    if (const material_t* m = locked.data())
        environment = mul(environment, m->specular);
    omb_block.environment[set] = environment;
}

// Fills the parts of the block that apply_proto_state reads, so it or the separate calls must come
// before that method for the same proto. Texgen and environment values are prepared by their own
// calls.
void omb_effect_pass_u::omb_prepare_common(r_proto_t* proto) {
    omb_prepare_transform(proto);
    omb_prepare_sun(proto);
    omb_prepare_truck_light(proto);
    omb_prepare_fog(proto);
}

void omb_effect_pass_u::apply_proto_state(r_proto_t* proto) {
    const uint32_t flags = effect_flags();
    if (flags & OMB_CONSTANT_BLEND) {
        bool constant_blend = false;
        // Both the query's success and its answer are needed; a context without constant blending
        // is left alone, and the blend colour is then not set.
        if (context->query(R_QUERY_CONSTANT_BLEND, &constant_blend) && constant_blend) {
            material_lock_t locked(proto->material.get());
            if (const material_t* m = locked.data()) {
                const float* c = m->color[0];
                context->gfx_blend_color({c[0], c[1], c[2], c[3]});
            }
        }
    }
    if (fixed_fog) {
        // The zeroed structure already means black with no density, so the black branch sets just
        // the density, and a proto with no fog packet ends up with none.
        r_fog_t fog = {};
        fog.mode = 2;
        if (flags & OMB_GREY_FOG) {
            fog.color = {0.5f, 0.5f, 0.5f, 0.0f};
            fog.density = omb_block.grey_fog.w;
        } else if ((flags & OMB_FOG_MASK) || black_fog) {
            fog.density = omb_block.black_fog.w;
        } else if (const pp_fog_u* packet = packet_as<pp_fog_u>(proto, R_PACKET_FOG)) {
            fog.color = {packet->fog_data.x, packet->fog_data.y, packet->fog_data.z, 0.0f};
            fog.density = packet->fog_data.w;
        }
        context->set_fog(&fog);
    }
    if (!fixed_lights)
        return;
    // A light without its packet stays off.
    if (const ombpp_scene_light_u* sun = render_item_scene_light_packet(proto)) {
        r_light_t light = {};
        light.ambient = omb_block.sun_ambient;
        light.diffuse = omb_block.sun_diffuse;
        light.specular = omb_block.sun_specular;
        // The packet holds the direction in which the light travels, whereas a fixed-function
        // directional light is given by the direction towards it, hence the negation.
        light.position = {-sun->es_direction.x, -sun->es_direction.y, -sun->es_direction.z,
                          -sun->es_direction.w};
        context->gfx_light(0, &light);
    } else {
        context->gfx_light(0, nullptr);
    }
    // A vehicle light that adds nothing stays off: a positional light at a vertex's own
    // position has no direction there, and fixed-function lighting then gives an undefined
    // colour even when every colour of the light is zero.
    const ombpp_truck_light_u* truck = render_item_truck_light_packet(proto);
    if (truck &&
        adds_light(omb_block.truck_ambient, omb_block.truck_diffuse, omb_block.truck_specular)) {
        r_light_t light = {};
        light.ambient = omb_block.truck_ambient;
        light.diffuse = omb_block.truck_diffuse;
        light.specular = omb_block.truck_specular;
        light.position = truck->position;
        light.spot_direction = truck->spot_direction;
        light.spot_exponent = truck->spot_exponent;
        // The widest cone a fixed-function spotlight takes short of shining all round: it lights
        // the half-space in front, and the exponent does the narrowing.
        light.spot_cutoff = 90.0f;
        light.constant_attenuation = truck->attenuation.x;
        light.linear_attenuation = truck->attenuation.y;
        light.quadratic_attenuation = truck->attenuation.z;
        context->gfx_light(1, &light);
    } else {
        context->gfx_light(1, nullptr);
    }
    // A pass with no_specular gets no highlight whatever dim_specular says.
    const float s = no_specular ? 0.0f : dim_specular ? 0.2f : 1.0f;
    r_material_t material = {};
    // The material is white because light_colors has already multiplied the material's factors
    // into the light colours; using them here would apply them twice.
    material.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.specular = {s, s, s, 1.0f};
    // Taken from the sun's colour, where light_colors left it. It serves the vehicle light too, as
    // there is one material for both.
    material.shininess = omb_block.sun_specular.w;
    context->gfx_material(&material);
    // Lets the vertex colour take the place of the white ambient and diffuse set above.
    if (color_material)
        context->gfx_color_material(MATERIAL_AMBIENT_AND_DIFFUSE);
    if (separate_specular)
        context->gfx_light_model_color(LIGHT_MODEL_SEPARATE_SPECULAR);
    if (env_texgen)
        for (texgen_coord_t coord : {TEXGEN_S, TEXGEN_T, TEXGEN_R})
            context->gfx_texgen(1, coord, TEXGEN_REFLECTION_MAP);
}

// One routine serves both directions: the phase object passed in decides whether the variable and
// the packet types are added or removed, so the two lists cannot drift apart.
bool omb_effects_apply(reg_phase_t& reg) {
    static const unit_descriptor_t* const packets[] = {
        &ombpp_model_u::descriptor,         &ombpp_scene_light_u::descriptor,
        &ombpp_truck_light_u::descriptor,   &ombpp_paint_u::descriptor,
        &ombpp_texcoordinate_u::descriptor, &ombpp_texprojection_u::descriptor,
    };
    // Done ahead of the unit system test, so the variable is still handled when there is no unit
    // system.
    bool ok = reg.apply_cvar(&fx_flat_factor_cvar);
    // Without a unit system there is no bank: the classes went with the one that held them.
    if (!get_default_unit_system())
        return false;
    for (const unit_descriptor_t* d : packets)
        ok = reg.apply_unit_type(d) && ok;
    return ok;
}

bool omb_effects_register() {
    reg_phase_t reg(0);
    bool ok = omb_effects_apply(reg);
    // Runs the callback by hand so that flat_factor matches the variable's current text from the
    // start, without waiting for a change.
    fx_flat_factor_changed(&fx_flat_factor_cvar, fx_flat_factor_cvar.get_string());
    r_effect_man_add_folder("/effect/omb");
    unit_system_t* system = get_default_unit_system();
    if (!system)
        return false;
    // The classes are registered even if an earlier step failed, because the call comes first in
    // the expression. The result is true only if both parts succeeded.
    return omb_effect_classes_register(system->bank) && ok;
}

bool omb_effects_unregister() {
    reg_phase_t reg(1);
    return omb_effects_apply(reg);
}

} // namespace kelvo
