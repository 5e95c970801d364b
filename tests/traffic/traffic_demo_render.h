// The render front of the headless demo drive, on the recording fakes: the packet and generic
// effect classes, the render module with the state loader, the queues, one plain effect ("e0")
// for every material and the line renderer's effect, the effect manager active on ARB2 and
// the global packets. The shader files go to the root of the folder the data is mounted from.
#pragma once

#include "effects/packets/rpp_packets.h"
#include "kernel/resource/resource.h"
#include "kernel/startup/render_steps.h"
#include "render/draw/r_generic_effects.h"
#include "render/formats/rfx/r_effect_man.h"
#include "render/front/gfx_front.h"
#include "render/front/r_matrix.h"
#include "render/render_fake.h"
#include "units/reg_phase.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace kelvo {

inline std::string traffic_demo_effect_text(uint32_t flags) {
    return "effect \"e\" { render { class : \"dry\" flags : " + std::to_string(flags) +
           " technique_count : 1\ntechnique { predicate { path : arb2 } pass_count : 1\n"
           "pass { class : \"default\" state_setup : \"/s.rs\" texture_setup : \"/t.ts\" "
           "vertex_setup : \"/v.vp\" fragment_setup : \"/f.fp\" }\n} } }\n";
}

// Starts it all; false when the global packets cannot be made.
inline bool traffic_demo_render_start(const std::filesystem::path& root,
                                      render_fake::fake_context_t& context,
                                      resource_loader_t& state_loader) {
    const std::pair<const char*, std::string> files[] = {
        {"s.rs", "blend { src : one }"},
        {"t.ts", "texture : material.texture[0]\n"},
        {"v.vp", "!!ARBvp1.0\nEND\n"},
        {"f.fp", "!!ARBfp1.0\nEND\n"},
        {"lfx/dry.vcol.over.rfx", traffic_demo_effect_text(DRY_VERTEX_COLOR)},
        {"e0/e0.rfx", traffic_demo_effect_text(0)}};
    for (const auto& [name, text] : files) {
        std::filesystem::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary | std::ios::trunc) << text;
    }
    reg_phase_t reg(0);
    r_packet_classes_apply(reg);
    r_generic_effects_apply(reg);
    render_module_start();
    mm_register_loader(&state_loader);
    gfx_init();
    gfx_create_queues();
    r_effect_man_add_folder("/lfx");
    r_effect_man_add_folder("/e0");
    int32_t location = 10;
    for (const char* name :
         {"v.position", "v.color", "v.tex_coord_0", "transform.mvp_matrix", "transform.p_matrix",
          "transform.mv_matrix", "fog_color", "texture", "opacity"})
        context.uniforms[name] = location++;
    r_effect_man_activate(&context, GFX_PATH_ARB2);
    gfx_stacks_reset();
    return rpp_create();
}

} // namespace kelvo
