/*
 * Supplies the concrete effects of the family and the passes that draw them, thirteen pairs in
 * all. An effect's create_pass looks the requested name up in a small table, creates the matching
 * pass unit and stores its index, which then decides in init and update what that half of a
 * two-pass technique binds and computes. init calls begin_init first and then attaches streams,
 * uniforms and samplers; update refreshes the shared omb_block, which uniforms such as the tint
 * read by address, so its values hold for one proto and one pass. The projection pass also
 * programs fog and light 0 itself in apply_proto_state. omb_effect_classes_register hands the
 * descriptors of both halves of each pair to a bank.
 */
#include "effects/family/omb_effect_classes.h"

#include "render/draw/r_proto.h"
#include "render/draw/r_vertex_format.h"
#include "render/formats/material/r_material.h"
#include "render/front/r_context.h"
#include "units/unit_system.h"

#include <cstring>
#include <iterator>

namespace kelvo {
namespace {

// A pass name a class accepts and the pass index it gives.
struct pass_name_t {
    const char* name;
    // Copied to pass_index, which init and update test to split the work between two passes.
    uint32_t index;
};

constexpr pass_name_t default_only[] = {{"default", 0}};
constexpr pass_name_t env_pass_names[] = {{"default", 0}, {"arb1_1", 1}, {"arb1_2", 2}};
// There is no "default" entry here, so the additive effects return null for that name and accept
// "arb" for index 0.
constexpr pass_name_t additive_pass_names[] = {{"arb", 0}, {"pass_1", 1}, {"pass_2", 2}};
// Two spellings may share an index: "arb1_1" and "nv1x_1" both make a first pass, and the render
// path, not the name, settles any further difference.
constexpr pass_name_t triple_pass_names[] = {
    {"default", 0}, {"arb1_1", 1}, {"nv1x_1", 1}, {"arb1_2", 2}, {"nv1x_2", 2}};

// The pass of the named class for a pass name of the list (compared exactly); null for any
// other name. With marks, a first pass draws without specular and a second one is fogged
// towards black.
template <size_t N>
effect_pass_u* create_named_pass(effect_u* effect, const char* pass_type, const char* cls,
                                 const pass_name_t (&names)[N], bool marks) {
    for (const pass_name_t& entry : names) {
        if (std::strcmp(entry.name, cls) != 0)
            continue;
        // The unit is created by type name, so pass_type has to be the name under which
        // OMB_DESCRIBE described the pass class.
        effect_pass_u* created = effect_create_pass_unit(pass_type, effect);
        if (!created)
            return nullptr;
        // The cast holds because OMB_DESCRIBE gives each pass class omb_effect_pass_u as its
        // parent.
        auto* pass = static_cast<omb_effect_pass_u*>(created);
        pass->pass_index = entry.index;
        // Each mark follows from the index. "arb1_2" has index 2, giving no_specular 0 and
        // black_fog 1; "default" has index 0 and leaves both at 0. They are set here, before the
        // caller receives the pass, so init can already rely on them.
        if (marks) {
            pass->no_specular = entry.index == 1;
            pass->black_fog = entry.index == 2;
        }
        return pass;
    }
    return nullptr;
}

// The passes use this to cut themselves down to at most one texture: second and third coordinate
// sets and samplers are not bound on GL1X.
bool is_gl1x(const omb_effect_pass_u* pass) {
    return pass->effect_path() == GFX_PATH_GL1X;
}

// "v.position", "v.normal" (unless flat lighting or the class always binds it), "v.color".
void bind_lit_streams(omb_effect_pass_u* pass, bool normal) {
    pass->bind_attribute("v.position", OMB_STREAM_POSITION);
    if (normal)
        pass->bind_attribute("v.normal", OMB_STREAM_NORMAL);
    pass->bind_attribute("v.color", OMB_STREAM_COLOR);
}

// Only classes that can draw flat ask this. The additive environment, triple textured environment,
// sky and water passes hand true to bind_lit_streams and so bind normals whatever OMB_FLAT says.
bool has_normal(const omb_effect_pass_u* pass) {
    return !(pass->effect_flags() & OMB_FLAT);
}

void bind_tex_coord(omb_effect_pass_u* pass, uint32_t set) {
    static const char* const names[3] = {"t.tex_coord_0", "t.tex_coord_1", "t.tex_coord_2"};
    // set must be 0, 1 or 2, since it indexes the names directly; the stream slots follow in step,
    // so set 2 reads slot 8 + 2 = 10.
    pass->bind_attribute(names[set], OMB_STREAM_TEX_COORD_0 + set);
}

bool generated(const omb_effect_pass_u* pass, uint32_t set) {
    // The three generation flags are adjacent bits, so shifting the first selects the set: 0x20 <<
    // 1 is 0x40 for set 1 and 0x20 << 2 is 0x80 for set 2. A set of 3 would test 0x100, which is
    // not a generation flag.
    return (pass->effect_flags() & (OMB_TEXGEN_0 << set)) != 0;
}

// Transform, sun, truck light and fog.
void bind_common_steps(omb_effect_pass_u* pass) {
    // The counterpart in update is omb_prepare_common, which computes the values for these same
    // four steps. A class that binds only some of them, such as light, also prepares only those.
    pass->omb_bind_transform();
    pass->omb_bind_sun();
    pass->omb_bind_truck_light();
    pass->omb_bind_fog();
}

// The paint packet's colour as the fragment parameter "blend".
void bind_paint_blend(omb_effect_pass_u* pass) {
    // The colour is read from the proto's paint packet by offset rather than from omb_block, so no
    // update step has to refresh it. use_color is not consulted on this route, unlike in the
    // triple textured environment pass.
    pass->bind_fragment_param(effect_param_packet(shader::PARAM_FLOAT4, R_PACKET_PAINT,
                                                  UNIT_ATTRIBUTE_OFFSET(ombpp_paint_u, color),
                                                  &ombpp_paint_u::descriptor),
                              "blend");
}

// texgen n for each generated set of 0 .. last.
void prepare_generated(omb_effect_pass_u* pass, r_proto_t* proto, uint32_t last) {
    // last is inclusive and may be at most 2. With flags 0x60 and last = 1, sets 0 and 1 are both
    // prepared; with last = 0 only set 0 is, even though the flag of set 1 is on.
    for (uint32_t set = 0; set <= last; ++set)
        if (generated(pass, set))
            pass->omb_prepare_texgen(proto, set);
}

// (r, g, b of the material's constant colour, the scalar stored after it).
void prepare_tint(r_proto_t* proto) {
    // m is used only while locked is in scope; the four numbers are copied into the block, so
    // nothing points into the material afterwards. A colour of (0.2, 0.4, 0.6) followed by the
    // scalar 0.5 gives the tint (0.2, 0.4, 0.6, 0.5), and missing material data gives all zeros.
    material_lock_t locked(proto->material.get());
    const material_t* m = locked.data();
    omb_block.tint =
        m ? vec4_t{m->color[0][0], m->color[0][1], m->color[0][2], m->color[1][0]} : vec4_t{};
}

} // namespace

// Defines the reflection data of an effect and its pass from one short name: for sky, the units
// "omb_sky" and "omb_sky_pass". Both attribute lists hold just the end marker, so the classes add
// no reflected attributes to those of their parents.
#define OMB_DESCRIBE(name)                                                                         \
    const unit_attribute_t omb_##name##_u::attributes[] = {                                        \
        {&omb_##name##_u::descriptor, 0, UAT_END, nullptr, ""}};                                   \
    const unit_descriptor_t omb_##name##_u::descriptor =                                           \
        unit_describe("omb_" #name, "omb_" #name "_u", &unit_create<omb_##name##_u>,               \
                      &omb_effect_u::descriptor, omb_##name##_u::attributes);                      \
    const unit_descriptor_t* omb_##name##_u::get_descriptor() const {                              \
        return &descriptor;                                                                        \
    }                                                                                              \
    const unit_attribute_t omb_##name##_pass_u::attributes[] = {                                   \
        {&omb_##name##_pass_u::descriptor, 0, UAT_END, nullptr, ""}};                              \
    const unit_descriptor_t omb_##name##_pass_u::descriptor = unit_describe(                       \
        "omb_" #name "_pass", "omb_" #name "_pass_u", &unit_create<omb_##name##_pass_u>,           \
        &omb_effect_pass_u::descriptor, omb_##name##_pass_u::attributes);                          \
    const unit_descriptor_t* omb_##name##_pass_u::get_descriptor() const {                         \
        return &descriptor;                                                                        \
    }

// names must be passed as the array itself, because create_named_pass deduces its length from the
// type. The pass name built here has to match the one in OMB_DESCRIBE, or the pass unit cannot be
// found.
#define OMB_CREATE_PASS(name, names, marks)                                                        \
    effect_pass_u* omb_##name##_u::create_pass(const char* cls) {                                  \
        return create_named_pass(this, "omb_" #name "_pass", cls, names, marks);                   \
    }

// A new pair needs a line in this list, one in the OMB_CREATE_PASS list below and both its
// descriptors in omb_effect_classes_register.
OMB_DESCRIBE(untextured)
OMB_DESCRIBE(single_textured)
OMB_DESCRIBE(double_textured)
OMB_DESCRIBE(double_textured_blend)
OMB_DESCRIBE(double_textured_env)
OMB_DESCRIBE(none_spec_add_env)
OMB_DESCRIBE(dif_opac_add_env)
OMB_DESCRIBE(light)
OMB_DESCRIBE(triple_textured)
OMB_DESCRIBE(triple_textured_env)
OMB_DESCRIBE(sky)
OMB_DESCRIBE(water)
OMB_DESCRIBE(projection)

OMB_CREATE_PASS(untextured, default_only, false)
OMB_CREATE_PASS(single_textured, default_only, false)
OMB_CREATE_PASS(double_textured, default_only, false)
OMB_CREATE_PASS(double_textured_blend, default_only, false)
OMB_CREATE_PASS(double_textured_env, env_pass_names, true)
OMB_CREATE_PASS(none_spec_add_env, additive_pass_names, true)
OMB_CREATE_PASS(dif_opac_add_env, additive_pass_names, true)
OMB_CREATE_PASS(light, default_only, false)
OMB_CREATE_PASS(triple_textured, triple_pass_names, false)
OMB_CREATE_PASS(triple_textured_env, triple_pass_names, true)
OMB_CREATE_PASS(sky, default_only, false)
OMB_CREATE_PASS(water, default_only, false)
OMB_CREATE_PASS(projection, default_only, false)

#undef OMB_CREATE_PASS
#undef OMB_DESCRIBE

// 1: untextured.
bool omb_untextured_pass_u::init(r_context_t* target) {
    // begin_init comes first because it records the context and chooses the render queue from the
    // effect's flags.
    begin_init(target);
    bind_lit_streams(this, has_normal(this));
    bind_common_steps(this);
    return true;
}

void omb_untextured_pass_u::update(r_proto_t* proto) {
    omb_prepare_common(proto);
}

// 2: single textured.
bool omb_single_textured_pass_u::init(r_context_t* target) {
    begin_init(target);
    bind_lit_streams(this, has_normal(this));
    // A generated set is computed from world position, so it needs no coordinate stream;
    // omb_bind_texgen(0) below supplies its inputs instead.
    if (!generated(this, 0))
        bind_tex_coord(this, 0);
    bind_common_steps(this);
    // Called whether or not the set is generated: binding steps skip names the programs lack.
    // update, by contrast, tests the flag before computing the values.
    omb_bind_texgen(0);
    omb_bind_texmatrices();
    bind_sampler("texture_base");
    return true;
}

void omb_single_textured_pass_u::update(r_proto_t* proto) {
    omb_prepare_common(proto);
    prepare_generated(this, proto, 0);
}

namespace {

// The double textured pass and its blend variant, up to the extra uniforms.
void bind_double_textured(omb_effect_pass_u* pass) {
    bind_lit_streams(pass, has_normal(pass));
    if (!generated(pass, 0))
        bind_tex_coord(pass, 0);
    // GL1X draws this class with the base texture alone, so set 1 is left unbound there, in line
    // with bind_double_samplers.
    if (!generated(pass, 1) && !is_gl1x(pass))
        bind_tex_coord(pass, 1);
    bind_common_steps(pass);
    pass->omb_bind_texgen(0);
    pass->omb_bind_texgen(1);
    pass->omb_bind_texmatrices();
}

void bind_double_samplers(omb_effect_pass_u* pass) {
    pass->bind_sampler("texture_base");
    if (!is_gl1x(pass))
        pass->bind_sampler("texture_over");
}

} // namespace

// 3: double textured.
bool omb_double_textured_pass_u::init(r_context_t* target) {
    begin_init(target);
    bind_double_textured(this);
    bind_double_samplers(this);
    return true;
}

void omb_double_textured_pass_u::update(r_proto_t* proto) {
    omb_prepare_common(proto);
    // The 1 is the last set, not a count: sets 0 and 1 are both considered, matching the two
    // omb_bind_texgen calls in bind_double_textured.
    prepare_generated(this, proto, 1);
}

// 4: double textured blend.
bool omb_double_textured_blend_pass_u::init(r_context_t* target) {
    begin_init(target);
    bind_double_textured(this);
    bind_paint_blend(this);
    bind_double_samplers(this);
    return true;
}

void omb_double_textured_blend_pass_u::update(r_proto_t* proto) {
    omb_prepare_common(proto);
    prepare_generated(this, proto, 1);
}

// 5: double textured environment.
bool omb_double_textured_env_pass_u::init(r_context_t* target) {
    begin_init(target);
    bind_lit_streams(this, has_normal(this));
    if (!generated(this, 0))
        bind_tex_coord(this, 0);
    bind_common_steps(this);
    omb_bind_texgen(0);
    // Index 1 is the first half of the two-pass technique and draws without the environment; a
    // single pass (0) and the second half (2) need its matrix and fresnel values.
    if (pass_index != 1) {
        omb_bind_env(1);
        omb_bind_fresnel();
    }
    omb_bind_texmatrices();
    bind_sampler("texture_base");
    // Decides who samples the reflection. On ARB1 the single pass "default" gets only the base
    // texture, "arb1_1" is ruled out by its index, and "arb1_2" binds both. On GL1X no pass gets
    // the reflection.
    const bool base_only = is_gl1x(this) || (effect_path() == GFX_PATH_ARB1 && pass_index == 0);
    if (!base_only && pass_index != 1)
        bind_sampler("texture_reflection");
    return true;
}

void omb_double_textured_env_pass_u::update(r_proto_t* proto) {
    omb_prepare_common(proto);
    prepare_generated(this, proto, 0);
    // Must stay the same test as in init. The block is shared by the whole family, so a pass that
    // bound the environment without preparing it would read what another proto left there.
    if (pass_index != 1)
        omb_prepare_env(proto, 1);
}

namespace {

// The two additive environment passes up to their samplers: the first pass of a fallback adds
// the tint, the second one the environment.
void bind_additive_env(omb_effect_pass_u* pass, uint32_t tex_coord_pass) {
    // Normals are requested regardless of OMB_FLAT. Index 0 passes through with neither tint nor
    // environment; only the fallback's two halves add those.
    bind_lit_streams(pass, true);
    // tex_coord_pass names the one pass index that receives coordinate set 0: 2 for the none
    // specular class, 1 for the diffuse opacity class. The other pass indices bind no coordinate
    // stream.
    if (pass->pass_index == tex_coord_pass)
        bind_tex_coord(pass, 0);
    bind_common_steps(pass);
    if (pass->pass_index == 2) {
        pass->omb_bind_env(1);
        pass->omb_bind_fresnel();
    }
    pass->omb_bind_texmatrices();
    // Only the address is bound here; the colour behind it is rewritten by prepare_tint in each
    // update of a first pass.
    if (pass->pass_index == 1)
        pass->bind_block_fragment(shader::PARAM_FLOAT4, &omb_block.tint, "tint");
}

void update_additive_env(omb_effect_pass_u* pass, r_proto_t* proto) {
    pass->omb_prepare_common(proto);
    // Mirrors the index tests of bind_additive_env, so each pass computes just the extra values it
    // has bound.
    if (pass->pass_index == 2)
        pass->omb_prepare_env(proto, 1);
    else if (pass->pass_index == 1)
        prepare_tint(proto);
}

} // namespace

// 6: none specular additive environment.
bool omb_none_spec_add_env_pass_u::init(r_context_t* target) {
    begin_init(target);
    // Set 0 goes to the second pass, which samples the base texture together with the reflection.
    bind_additive_env(this, 2);
    if (is_gl1x(this))
        return true;
    if (pass_index == 1 && effect_path() == GFX_PATH_ARB1) {
        bind_sampler("texture_base");
    } else if (pass_index == 2) {
        bind_sampler("texture_base");
        bind_sampler("texture_reflection");
    }
    return true;
}

void omb_none_spec_add_env_pass_u::update(r_proto_t* proto) {
    update_additive_env(this, proto);
}

// 7: diffuse opacity additive environment.
bool omb_dif_opac_add_env_pass_u::init(r_context_t* target) {
    begin_init(target);
    // Set 0 goes to the first pass, because here the base texture is sampled in that pass and the
    // second one samples only the reflection.
    bind_additive_env(this, 1);
    if (is_gl1x(this))
        return true;
    if (pass_index == 1)
        bind_sampler("texture_base");
    else if (pass_index == 2)
        bind_sampler("texture_reflection");
    return true;
}

void omb_dif_opac_add_env_pass_u::update(r_proto_t* proto) {
    update_additive_env(this, proto);
}

// 8: light.
bool omb_light_pass_u::init(r_context_t* target) {
    begin_init(target);
    // Neither normals nor the sun and truck light steps are used, so update leaves out the light
    // values of omb_block as well and prepares only transform and fog.
    bind_attribute("v.position", OMB_STREAM_POSITION);
    bind_attribute("v.color", OMB_STREAM_COLOR);
    omb_bind_transform();
    omb_bind_fog();
    return true;
}

void omb_light_pass_u::update(r_proto_t* proto) {
    omb_prepare_transform(proto);
    omb_prepare_fog(proto);
}

// 9: triple textured.
bool omb_triple_textured_pass_u::init(r_context_t* target) {
    begin_init(target);
    // The work splits by index: 0 binds everything, 1 takes set 0 with the base texture, and 2
    // takes sets 1 and 2 with the mask and over textures. Generated sets are left out of the
    // streams in each case.
    const bool gl1x = is_gl1x(this);
    bind_lit_streams(this, has_normal(this));
    if (pass_index != 2 && !generated(this, 0))
        bind_tex_coord(this, 0);
    if (pass_index != 1) {
        if (!generated(this, 1) && !gl1x)
            bind_tex_coord(this, 1);
        if (!generated(this, 2) && !gl1x)
            bind_tex_coord(this, 2);
    }
    bind_common_steps(this);
    omb_bind_texgen(0);
    omb_bind_texgen(1);
    omb_bind_texgen(2);
    omb_bind_texmatrices();
    // On GL1X the index no longer matters for samplers: whichever pass is made gets the base
    // texture alone, which is why this return precedes the index tests.
    if (gl1x) {
        bind_sampler("texture_base");
        return true;
    }
    if (pass_index != 2)
        bind_sampler("texture_base");
    if (pass_index != 1) {
        bind_sampler("texture_mask");
        bind_sampler("texture_over");
    }
    return true;
}

void omb_triple_textured_pass_u::update(r_proto_t* proto) {
    omb_prepare_common(proto);
    prepare_generated(this, proto, 2);
}

// 10: triple textured environment.
bool omb_triple_textured_env_pass_u::init(r_context_t* target) {
    begin_init(target);
    bind_lit_streams(this, true);
    // Set 0 comes from the stream without a look at the generation flags; this class neither binds
    // nor prepares generated coordinates.
    bind_tex_coord(this, 0);
    bind_common_steps(this);
    // The environment uses set 2 here, not set 1 as in the double textured class; update has to
    // prepare the same set.
    if (pass_index != 1)
        omb_bind_env(2);
    omb_bind_texmatrices();
    if (pass_index != 2)
        bind_block_fragment(shader::PARAM_FLOAT4, &omb_block.paint_color, "paint_color");
    if (is_gl1x(this)) {
        bind_sampler("texture_base");
        return true;
    }
    if (pass_index != 2)
        bind_sampler("texture_base");
    if (pass_index != 1) {
        bind_sampler("texture_spec");
        bind_sampler("texture_reflection");
    }
    return true;
}

void omb_triple_textured_env_pass_u::update(r_proto_t* proto) {
    omb_prepare_common(proto);
    if (pass_index != 1)
        omb_prepare_env(proto, 2);
    // Doubles the specular in place, so a component of 0.3 becomes 0.6 and w stays as it is. This
    // has to follow omb_prepare_common, which writes the sun values afresh; without that rewrite
    // the factor would build up from draw to draw.
    omb_block.sun_specular.x *= 2.0f;
    omb_block.sun_specular.y *= 2.0f;
    omb_block.sun_specular.z *= 2.0f;
    const ombpp_paint_u* paint = render_item_paint_packet(proto);
    // The packet's colour counts only if the effect asks for it, the proto carries a paint packet
    // and use_color is on; otherwise the colour is white. A packet still at its defaults, (0.2,
    // 0.9, 0.2) with use_color false, therefore gives white. The packet's alpha is dropped: w is 1
    // either way.
    if ((effect_flags() & OMB_PAINT_COLOR) && paint && paint->use_color)
        omb_block.paint_color = {paint->color.x, paint->color.y, paint->color.z, 1.0f};
    else
        omb_block.paint_color = {1.0f, 1.0f, 1.0f, 1.0f};
}

// 11: sky.
bool omb_sky_pass_u::init(r_context_t* target) {
    begin_init(target);
    const bool gl1x = is_gl1x(this);
    bind_lit_streams(this, true);
    // Both coordinate sets come from streams whatever the generation flags say, so update needs no
    // texgen step after the common ones.
    bind_tex_coord(this, 0);
    if (!gl1x)
        bind_tex_coord(this, 1);
    bind_common_steps(this);
    omb_bind_texmatrices();
    // The blend colour comes straight from the paint packet, so update has nothing to compute for
    // it.
    bind_paint_blend(this);
    bind_sampler("texture_base");
    if (!gl1x)
        bind_sampler("texture_over");
    return true;
}

void omb_sky_pass_u::update(r_proto_t* proto) {
    omb_prepare_common(proto);
}

// 12: water.
bool omb_water_pass_u::init(r_context_t* target) {
    begin_init(target);
    bind_lit_streams(this, true);
    bind_common_steps(this);
    // No coordinate stream is bound for water: set 0 is meant to be generated from world position,
    // with update preparing it when OMB_TEXGEN_0 is set.
    omb_bind_texgen(0);
    omb_bind_texmatrices();
    // The four water values are bound as three floats, so the w that update writes into each of
    // them is padding.
    bind_block_vertex(shader::PARAM_FLOAT3, &omb_block.ws_eye_position, "water.ws_eye_position");
    bind_block_vertex(shader::PARAM_FLOAT3, &omb_block.water_fog_distances,
                      "water.water_fog_distances");
    bind_block_vertex(shader::PARAM_FLOAT3, &omb_block.water_color, "water.water_color");
    bind_block_vertex(shader::PARAM_FLOAT3, &omb_block.horizon_color, "water.horizon_color");
    const uint32_t path = effect_path();
    // These three paths draw water with a plain base texture. The others use a normal map with a
    // reflection, and R2XX needs the "normcube" sampler on top.
    if (path == GFX_PATH_GL1X || path == GFX_PATH_ARB1 || path == GFX_PATH_NV1X) {
        bind_sampler("texture_base");
        return true;
    }
    bind_sampler("texture_normal");
    bind_sampler("texture_reflection");
    if (path == GFX_PATH_R2XX)
        bind_sampler("normcube");
    return true;
}

void omb_water_pass_u::update(r_proto_t* proto) {
    omb_prepare_common(proto);
    prepare_generated(this, proto, 0);
    const pp_camera_u* camera = proto_camera_packet(proto);
    // Elements 3, 7 and 11 are the last column of the first three rows of the inverse camera
    // matrix, its translation, which is the eye in world space. For an eye at (10, 2, -5) they
    // hold 10, 2 and -5. Without a camera packet the eye is taken to be at the origin.
    omb_block.ws_eye_position =
        camera ? vec4_t{camera->matrix_inv[3], camera->matrix_inv[7], camera->matrix_inv[11], 0.0f}
               : vec4_t{};
    material_lock_t locked(proto->material.get());
    if (const material_t* m = locked.data()) {
        // The aux entries share the material's colour array, starting at MATERIAL_AUX_FIRST, so +
        // 3 is aux[3]. Only its first two numbers are used, as the fog distances.
        const float* fog = m->color[MATERIAL_AUX_FIRST + 3];
        const float* water = m->color[MATERIAL_AUX_FIRST + 4];
        const float* horizon = m->color[MATERIAL_AUX_FIRST + 5];
        omb_block.water_fog_distances = {fog[0], fog[1], 0.0f, 0.0f};
        omb_block.water_color = {water[0], water[1], water[2], 0.0f};
        omb_block.horizon_color = {horizon[0], horizon[1], horizon[2], 0.0f};
    }
}

// 13: projection.
bool omb_projection_pass_u::init(r_context_t* target) {
    // The queue is given outright as 2, so the effect's flags have no say in it, unlike in the
    // other classes.
    begin_init(target, 2);
    bind_attribute("v.position", OMB_STREAM_POSITION);
    bind_attribute("v.normal", OMB_STREAM_NORMAL);
    omb_bind_transform();
    omb_bind_fog();
    const uint32_t path = effect_path();
    // Set here because this pass skips the sun and truck light binding steps; apply_proto_state
    // reads it to decide whether light 0 has to be programmed.
    fixed_lights = !omb_path_programmable(path);
    // The projector travels in the slot that holds the sun packet for other effects, which is why
    // the sun steps are absent from both init and update.
    const unit_descriptor_t* projector = &ombpp_texprojection_u::descriptor;
    const uint32_t gen_matrix = UNIT_ATTRIBUTE_OFFSET(ombpp_texprojection_u, gen_matrix);
    bind_vertex_param(
        effect_param_packet(shader::PARAM_MATRIX4, R_PACKET_SCENE_LIGHT, gen_matrix, projector),
        "texgen_projection");
    // Programmable paths take the projector's direction as a uniform. The others receive it
    // through light 0 in apply_proto_state and, except on GL1X, also get four floats starting 8 *
    // 4 = 32 bytes into gen_matrix, that is its elements 8 to 11, for the attenuation texture.
    if (!fixed_lights)
        bind_vertex_param(
            effect_param_packet(shader::PARAM_FLOAT3, R_PACKET_SCENE_LIGHT,
                                UNIT_ATTRIBUTE_OFFSET(ombpp_texprojection_u, projection_direction),
                                projector),
            "es_projection_direction");
    else if (path != GFX_PATH_GL1X)
        bind_vertex_param(effect_param_packet(shader::PARAM_FLOAT4, R_PACKET_SCENE_LIGHT,
                                              gen_matrix + 8 * sizeof(float), projector),
                          "texgen_attenuation");
    bind_sampler("texture_base");
    if (path != GFX_PATH_GL1X)
        bind_sampler("texture_attenuation");
    return true;
}

void omb_projection_pass_u::update(r_proto_t* proto) {
    omb_prepare_transform(proto);
    omb_prepare_fog(proto);
}

void omb_projection_pass_u::apply_proto_state(r_proto_t* proto) {
    // Reads black_fog.w from the shared block, so it has to run after this proto's update and
    // before another pass rewrites the block.
    if (fixed_fog) {
        r_fog_t fog = {};
        fog.mode = 2;
        const pp_fog_u* packet = proto_fog_packet(proto);
        // With any fog mask bit set the colour stays at the zeros from the initialiser, which is
        // black, and only the density is filled in. Without the mask both come from the packet,
        // and with no packet either the density remains 0.
        if (effect_flags() & OMB_FOG_MASK) {
            fog.density = omb_block.black_fog.w;
        } else if (packet) {
            fog.color = {packet->fog_data.x, packet->fog_data.y, packet->fog_data.z, 0.0f};
            fog.density = packet->fog_data.w;
        }
        context->set_fog(&fog);
    }
    if (!fixed_lights)
        return;
    parameter_packet_u* packet =
        proto->packets ? r_packet_in_slot(*proto->packets, R_PACKET_SCENE_LIGHT) : nullptr;
    // The slot may be empty or hold an ordinary sun packet, so the kind is checked before the
    // static_cast below. Without a projector light 0 is given null and the material is left
    // untouched.
    if (!packet || !packet->is_kind_of(&ombpp_texprojection_u::descriptor)) {
        context->gfx_light(0, nullptr);
        return;
    }
    // A light bright enough to saturate every face towards the projector and none behind it.
    const vec3_t& d = static_cast<ombpp_texprojection_u*>(packet)->projection_direction;
    r_light_t light = {};
    // w = 0 makes the light directional, and its vector points towards the source, hence the
    // negation: the default direction (0, -1, 0) becomes (0, 1, 0, 0).
    light.position = {-d.x, -d.y, -d.z, 0.0f};
    // Diffuse light scales with the cosine between normal and light: even a cosine of 0.001 gives
    // 0.001 * 10000 = 10, which clamps to 1, while faces turned away get 0. Ambient and specular
    // stay at zero, so they cannot soften that edge.
    light.diffuse = {10000.0f, 10000.0f, 10000.0f, 10000.0f};
    context->gfx_light(0, &light);
    r_material_t material = {};
    // A white diffuse leaves the light's product unchanged, so the result does not depend on the
    // material of a previous draw.
    material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.shininess = 1.0f;
    context->gfx_material(&material);
}

bool omb_effect_classes_register(unit_bank_t* bank) {
    static const unit_descriptor_t* const classes[] = {
        &omb_untextured_u::descriptor,
        &omb_untextured_pass_u::descriptor,
        &omb_single_textured_u::descriptor,
        &omb_single_textured_pass_u::descriptor,
        &omb_double_textured_u::descriptor,
        &omb_double_textured_pass_u::descriptor,
        &omb_double_textured_blend_u::descriptor,
        &omb_double_textured_blend_pass_u::descriptor,
        &omb_double_textured_env_u::descriptor,
        &omb_double_textured_env_pass_u::descriptor,
        &omb_none_spec_add_env_u::descriptor,
        &omb_none_spec_add_env_pass_u::descriptor,
        &omb_dif_opac_add_env_u::descriptor,
        &omb_dif_opac_add_env_pass_u::descriptor,
        &omb_light_u::descriptor,
        &omb_light_pass_u::descriptor,
        &omb_triple_textured_u::descriptor,
        &omb_triple_textured_pass_u::descriptor,
        &omb_triple_textured_env_u::descriptor,
        &omb_triple_textured_env_pass_u::descriptor,
        &omb_sky_u::descriptor,
        &omb_sky_pass_u::descriptor,
        &omb_water_u::descriptor,
        &omb_water_pass_u::descriptor,
        &omb_projection_u::descriptor,
        &omb_projection_pass_u::descriptor,
    };
    bool ok = bank != nullptr;
    // register_type stands to the left of && so that it still runs after an earlier failure: one
    // rejected class does not keep the rest from being registered, but the result is then false. A
    // null bank registers nothing and also gives false.
    if (bank)
        for (const unit_descriptor_t* d : classes)
            ok = bank->register_type(d) && ok;
    return ok;
}

} // namespace kelvo
