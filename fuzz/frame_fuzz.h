// The render targets' frame: the render module on the staged demo data (render_fuzz.h) with the
// packet classes, the game's effect classes and global packets, the queues and a recording context
// (the render fakes) active on the ARB2 path, an orthographic camera and an identity model. A
// material is drawn as the game draws it: a proto of four vertices queued and the queues flushed
// through the context's draw loop, every pass of its effect updating, binding its programs'
// parameters, applying its state and binding its samplers. Each texture the draw binds is read as
// the GL upload reads it: every level of every map image, and the upload's level plan with the CPU
// reduction of a large image to a small maximum size.
#pragma once

#include "render/r_draw_fixture.h"
#include "render_fuzz.h"

#include "effects/family/omb_effect.h"
#include "effects/packets/rpp_packets.h"
#include "gl/resources/gl_texture.h"
#include "kernel/image/image.h"
#include "render/formats/rfx/r_rfx.h"
#include "render/formats/texobj/r_texobj.h"

#include <vector>

namespace kelvo_fuzz {

using namespace kelvo;

// The maximum texture size the upload plan is given: small, so that the demo textures and the
// inputs' images are reduced on the CPU as on a device that cannot take them whole.
inline constexpr int32_t FRAME_MAX_TEXTURE = 16;

// Reads every level of every map of a texture object and plans its upload.
inline void sample_texture(c_item_t* texture) {
    if (!texture || texture->hw_kind != TOBJ_ITEM_KIND)
        return;
    c_item_guard_t access(texture);
    auto* tobj = static_cast<tobj_t*>(access.data);
    if (!tobj)
        return;
    uint32_t w, h, d;
    tobj->get_size(w, h, d);
    tobj->get_format();
    for (c_item_ptr_t& map : tobj->maps) {
        if (!map.get())
            continue;
        c_item_guard_t image_access(map.get());
        const auto* image = static_cast<const hbmp_t*>(image_access.data);
        if (!image)
            continue;
        uint32_t sum = 0;
        for (uint32_t level = 0; level < image->levels; ++level) {
            const uint8_t* bytes = image->mip_address(level);
            for (uint32_t i = 0, n = image->mip_size(level); i < n; ++i)
                sum += bytes[i];
        }
        volatile uint32_t kept = sum;
        (void)kept;
        const bool reducible = gl_format_reducible(image->format);
        const gl_level_plan_t plan =
            gl_plan_levels(image->width, image->height, image->levels, tobj->header, 0,
                           FRAME_MAX_TEXTURE, false, reducible);
        if (plan.reduce && plan.skip < image->levels) {
            uint32_t width = std::max(image->width >> plan.skip, 1);
            uint32_t height = std::max(image->height >> plan.skip, 1);
            std::vector<uint8_t> made;
            gl_reduce_image(image->format, width, height, image->mip_address(plan.skip),
                            plan.reduce, made);
        }
    }
}

// The recording context, whose texture binds read the texture as an upload would.
struct frame_context_t : render_fake::fake_context_t {
    using fake_context_t::fake_context_t;
    void gfx_texture_object(uint32_t unit, c_item_t* texture) override {
        sample_texture(texture);
        fake_context_t::gfx_texture_object(unit, texture);
    }
    void gfx_sampler_object(c_item_t* texture, c_item_t* program, uint32_t index) override {
        sample_texture(texture);
        fake_context_t::gfx_sampler_object(texture, program, index);
    }
};

struct frame_engine_t {
    frame_engine_t() {
        start_render();
        // The staged demo data holds the generated texture objects and images the materials
        // name.
        ufs_mount(true, KELVO_FUZZ_STAGE, FS_TYPE_HOST_DIR, "", -1);
        reg_phase_t reg(0);
        r_packet_classes_apply(reg);
        if (!omb_effects_register())
            abort();
        mm_register_loader(&state_loader);
        gfx_init();
        gfx_create_queues();
        int32_t location = 10;
        for (const char* name :
             {"v.position", "v.color", "v.tex_coord_0", "v.normal", "transform.mvp_matrix",
              "transform.p_matrix", "transform.mv_matrix", "fog_color", "texgen_0.gen_x",
              "texgen_0.gen_y", "texgen_0.gen_matrix", "texmatrix_0", "texture", "opacity"})
            context.uniforms[name] = location++;
        r_effect_man_activate(&context, GFX_PATH_ARB2);
        if (!rpp_create())
            abort();
        make_square_packets(camera, model, packets);
        for (uint32_t i = 0; i < 4; ++i)
            vertices[i] = {
                {float(i & 1), float(i >> 1), 0.0f}, 0xffffffffu, {float(i & 1), float(i >> 1)}};
    }

    resource_loader_t state_loader{".rs", &r_state_u::descriptor};
    render_fake::fake_device_t device{"dev", nullptr};
    frame_context_t context{&device, nullptr};
    owner_ptr_t<parameter_packet_u> camera;
    owner_ptr_t<parameter_packet_u> model;
    r_packet_list_t packets;
    draw_vertex_t vertices[4] = {};
};

inline frame_engine_t& frame_engine() {
    static frame_engine_t* made = new frame_engine_t;
    return *made;
}

// Draws the material in one frame.
inline void draw_material(c_item_t* material) {
    frame_engine_t& e = frame_engine();
    r_proto_t* proto = gfx_proto_create();
    if (!proto)
        return;
    proto->add_buffer_ref(buffer_ref_t(&draw_vertex_format, nullptr, e.vertices, 4));
    proto->set_material(material);
    proto->packets = &e.packets;
    gfx_queue_proto(proto);
    gfx_proto_release(proto); // the queue holds the last reference
    gfx_flush_queues(&e.context);
}

// Draws a new material of the effect with texture (a texture object, may be null) as its first
// texture.
inline void draw_with(effect_u* effect, c_item_t* texture = nullptr) {
    c_item_ptr_t material = create_material();
    if (!material.get())
        return;
    material->drop_reference(); // the pointer holds its own
    {
        material_lock_t locked(material.get());
        if (!locked.data())
            return;
        locked.data()->effect = effect;
        locked.data()->texture[0] = texture;
    }
    draw_material(material.get());
}

// The paths an effect is drawn on: the GLSL one ("arb", its .vgl/.fgl programs) and ARB2.
inline constexpr uint32_t FRAME_PATHS[] = {GFX_PATH_GL1X, GFX_PATH_ARB2};

// Draws the effect with texture on each path, its passes made for the path and released after.
inline void draw_effect(effect_u* effect, c_item_t* texture = nullptr) {
    frame_engine_t& e = frame_engine();
    for (uint32_t path : FRAME_PATHS) {
        if (effect->init_passes(&e.context, path))
            draw_with(effect, texture);
        effect->release_passes();
    }
}

// A new effect of the class the effect description item names, holding it; null when there is
// no such effect class.
inline owner_ptr_t<effect_u> effect_from(c_item_t* description) {
    owner_ptr_t<effect_u> effect;
    const rfx_info_t* info = rfx_info_of(description);
    unit_system_t* system = get_default_unit_system();
    unit_base_t* unit = info && system ? system->create_unit(string(info->cls.c_str())) : nullptr;
    if (unit && !unit->is_kind_of(&effect_u::descriptor)) {
        unit->get_descriptor()->destroy(unit, system);
        unit = nullptr;
    }
    if (unit) {
        effect = static_cast<effect_u*>(unit);
        effect->description = description;
    }
    return effect;
}

} // namespace kelvo_fuzz

namespace kelvo_fuzz {

// The description of an effect of class "dry" with one pass of class "default" per path, whose
// files are the demo effect's (dry.vcol.tex) except those given here.
struct frame_pass_files_t {
    const char* state = "/effect/generic/solid.rs";
    const char* texture = "/effect/generic/diffuse.ts";
    const char* glsl_vertex = "/effect/generic/dry_vcol_tex.vgl";
    const char* glsl_fragment = "/effect/generic/dry_vcol_tex.fgl";
    const char* arb_vertex = "/effect/generic/dry.vp";
    const char* arb_fragment = "/effect/generic/dry.fp";
};

inline std::string frame_effect_text(const frame_pass_files_t& f) {
    auto technique = [&](const char* path, const char* vertex, const char* fragment) {
        return std::string("technique { predicate { path : ") + path +
               " } pass_count : 1\npass { class : \"default\" state_setup : \"" + f.state +
               "\" texture_setup : \"" + f.texture + "\" vertex_setup : \"" + vertex +
               "\" fragment_setup : \"" + fragment + "\" }\n}\n";
    };
    return "effect \"fuzz\" { render { class : \"dry\" flags : 259 technique_count : 2\n" +
           technique("arb", f.glsl_vertex, f.glsl_fragment) +
           technique("arb2", f.arb_vertex, f.arb_fragment) + "} }\n";
}

// Draws the demo texture with an effect whose files are files, served at rfx_path (an effect
// file of the harness, kept for the whole run); the files the input serves are read anew.
inline void draw_effect_files(const char* rfx_path, const frame_pass_files_t& files) {
    frame_engine();
    input_device().fixed.try_emplace(rfx_path, frame_effect_text(files));
    c_item_t* description = get_item(rfx_path, MM_GET_LOADED, &rfx_u::descriptor);
    c_item_t* texture = get_item("/material/demo/checker.tobj", MM_GET_LOADED);
    if (owner_ptr_t<effect_u> effect = effect_from(description); effect.get())
        draw_effect(effect.get(), texture);
    if (texture)
        texture->drop_reference();
    end_item(description);
}

} // namespace kelvo_fuzz
