// Draw-path tests: the effect fixture with the packet and generic effect classes, the graphics
// front (proto pool, user-memory record), the nine queues and a recording context whose draw
// loop calls the passes. Protos share one packet list: an orthographic camera of 2 x 2 (its
// projection scales x and y by 1, shifts them by -1 and flips z) and an identity model.
#pragma once

#include "render/draw/r_generic_effects.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/formats/state/r_state.h"
#include "render/front/gfx_front.h"
#include "render/r_effect_fixture.h"
#include "render/render_fake.h"
#include "units/reg_phase.h"

#include <string>
#include <vector>

namespace kelvo {

struct draw_vertex_t {
    float position[3];
    uint32_t color;
    float tex_coord[2];
};

inline constexpr r_vertex_element_t draw_vertex_elements[] = {
    {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION},
    {r_element_word(12, R_ELEM_UBYTE4, true), R_ATTR_COLOR},
    {r_element_word(16, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0},
};
inline const r_vertex_format_t draw_vertex_format = {sizeof(draw_vertex_t), 3, draw_vertex_elements,
                                                     &r_default_accessor};

// An orthographic camera of 2 x 2 (its projection scales x and y by 1, shifts them by -1 and
// flips z) and an identity model, in slots 0 and 1 of packets.
inline void make_square_packets(owner_ptr_t<parameter_packet_u>& camera,
                                owner_ptr_t<parameter_packet_u>& model, r_packet_list_t& packets) {
    auto* ortho =
        static_cast<pp_ortho_camera_u*>(create_unit_default(&pp_ortho_camera_u::descriptor));
    ortho->width = 2;
    ortho->height = 2;
    ortho->z_near = -1;
    ortho->z_far = 1;
    camera = ortho;
    model = static_cast<parameter_packet_u*>(create_unit_default(&pp_model_identity_u::descriptor));
    packets.prepend_copy(0, camera.get());
    packets.prepend_copy(1, model.get());
}

// Frees the global queues with their protos, then the packets, then the effects and the render
// states nobody holds any more.
inline void release_square_packets(owner_ptr_t<parameter_packet_u>& camera,
                                   owner_ptr_t<parameter_packet_u>& model,
                                   r_packet_list_t& packets) {
    gfx_free_queues();
    packets.clear();
    camera = nullptr;
    model = nullptr;
    r_effect_man_free();
    mm_flush_unused(&r_state_u::descriptor);
}

class draw_fixture : public effect_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(effect_fixture::SetUp());
        reg_phase_t reg(0);
        r_packet_classes_apply(reg);
        r_generic_effects_apply(reg);
        mm_register_loader(&state_loader);
        gfx_init();
        gfx_create_queues();
        make_square_packets(camera, model, packets);
        write_file("/t.ts", "texture : material.texture[0]\n");
        write_file("/v.vp", "!!ARBvp1.0\nEND\n");
        write_file("/f.fp", "!!ARBfp1.0\nEND\n");
        int32_t location = 10;
        for (const char* name :
             {"v.position", "v.color", "v.tex_coord_0", "transform.mvp_matrix",
              "transform.p_matrix", "transform.mv_matrix", "fog_color", "texgen_0.gen_x",
              "texgen_0.gen_y", "texgen_0.gen_matrix", "texmatrix_0", "texture", "opacity",
              "y_plane", "u_plane", "v_plane"})
            context.uniforms[name] = location++;
    }

    void TearDown() override {
        for (r_proto_t* proto : protos)
            gfx_proto_release(proto);
        protos.clear();
        release_square_packets(camera, model, packets);
        mm_unregister_loader(&state_loader);
        effect_fixture::TearDown();
        gfx_done();
    }

    // An effect file of class cls with one technique for path of the given pass count.
    static std::string effect_text(const char* cls, uint32_t flags, const char* path,
                                   int pass_count, const char* pass_class = "default") {
        std::string text = "effect \"e\" { render { class : \"" + std::string(cls) +
                           "\" flags : " + std::to_string(flags) +
                           " technique_count : 1\ntechnique { predicate { path : " + path +
                           " } pass_count : " + std::to_string(pass_count) + "\n";
        for (int i = 0; i < pass_count; ++i)
            text += "pass { class : \"" + std::string(pass_class) +
                    "\" state_setup : \"/s.rs\" texture_setup : \"/t.ts\" "
                    "vertex_setup : \"/v.vp\" fragment_setup : \"/f.fp\" }\n";
        return text + "} } }\n";
    }

    // The effect of the text, from a folder of its own.
    effect_u* effect_from(const std::string& text) {
        const std::string name = "e" + std::to_string(folders++);
        write_file("/" + name + "/" + name + ".rfx", text);
        r_effect_man_add_folder(("/" + name).c_str());
        return r_effect_man_get_effect(name.c_str());
    }

    // An anonymous material of effect with a queue bias.
    c_item_ptr_t material_of(effect_u* effect, int32_t bias = 0) {
        c_item_ptr_t item = create_material();
        item->drop_reference(); // the pointer holds its own
        material_lock_t locked(item.get());
        locked.data()->effect = effect;
        locked.data()->queue_bias = bias;
        return item;
    }

    // A proto of vertex_count vertices (client memory) with the material and the packets; the
    // fixture releases it.
    r_proto_t* proto_of(c_item_t* material, uint32_t vertex_count = 4) {
        r_proto_t* proto = gfx_proto_create();
        proto->add_buffer_ref(buffer_ref_t(&draw_vertex_format, nullptr, vertices, vertex_count));
        proto->set_material(material);
        proto->packets = &packets;
        protos.push_back(proto);
        return proto;
    }

    // The vertex counts of the draws, in order (each proto of these tests has its own count).
    std::vector<uint32_t> drawn_counts() const {
        std::vector<uint32_t> out;
        for (const std::string& call : log.named("vertex_stream")) {
            unsigned entries = 0, count = 0;
            if (sscanf(call.c_str(), "vertex_stream %u %u", &entries, &count) == 2)
                out.push_back(count);
        }
        return out;
    }

    resource_loader_t state_loader{".rs", &r_state_u::descriptor};
    render_fake::call_log_t log;
    render_fake::fake_device_t device{"dev", nullptr};
    render_fake::fake_context_t context{&device, &log};
    owner_ptr_t<parameter_packet_u> camera;
    owner_ptr_t<parameter_packet_u> model;
    r_packet_list_t packets;
    std::vector<r_proto_t*> protos;
    draw_vertex_t vertices[64] = {};
    int folders = 0;
};

} // namespace kelvo
