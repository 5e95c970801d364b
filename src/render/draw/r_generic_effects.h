// The engine's own effect classes, whose files live in "/effect/generic":
// - "dry": an unlit effect whose features are switched by the flags word of its file (vertex
//   colour, a texture with given, planar or projected coordinates, fog, blending, layers, a
//   constant blend colour); its flags also choose its render queue;
// - "yuv2rgb": draws a video frame from its three luminance and chrominance planes.
// Two packets go with the dry effect: "drypp_texprojection" (packet slot 3) for projected
// texture coordinates and "drypp_texmatrix" (slot 4) for a texture matrix.
#pragma once

#include "kernel/math/math_types.h"
#include "render/draw/r_effect.h"
#include "render/front/r_param_packet.h"

#include <cstdint>

namespace kelvo {

struct reg_phase_t;

// Dry flags (the effect file's flags word).
enum : uint32_t {
    DRY_VERTEX_COLOR = 0x1,
    DRY_TEXTURED = 0x2,
    DRY_FOG = 0x10,
    DRY_FOG_BLACK_MASK = 0x60, // 0x20, 0x40, 0x60: black fog, density x 1.0, 0.75, 0.25
    DRY_BLENDED = 0x100,
    DRY_PLANAR_TEXGEN = 0x1000,
    DRY_PROJECTED_TEXGEN = 0x2000,
    DRY_TEXTURE_MATRIX = 0x4000,
    DRY_LAYERED = 0x10000, // layer in bits 20-22
    DRY_CONSTANT_BLEND = 0x20000,
};

inline constexpr uint32_t YUV2RGB_QUEUE = 6;

// The global queue index of a dry effect with these flags.
uint32_t dry_queue_index(uint32_t flags);
// Whether the pass feeds one combined matrix on this path, and whether fog is computed by the
// programs (else the fixed-function fog of the context).
bool dry_path_programmable(uint32_t path);
bool dry_path_programmable_fog(uint32_t path);

// "drypp_texprojection": "gen_matrix", identity at creation.
class drypp_texprojection_u : public parameter_packet_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit drypp_texprojection_u(unit_system_t* system);
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    mat4_t gen_matrix;
};

// "drypp_texmatrix": "tex_matrix", identity at creation.
class drypp_texmatrix_u : public parameter_packet_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit drypp_texmatrix_u(unit_system_t* system);
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    mat4_t tex_matrix;
};

// "dry": pass class "default" only.
class dry_u : public effect_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit dry_u(unit_system_t* system) : effect_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;
    effect_pass_u* create_pass(const char* cls) override;
};

// "dry_pass". The values it feeds by address are its own, rewritten for each proto by update.
class dry_pass_u : public effect_pass_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit dry_pass_u(unit_system_t* system) : effect_pass_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;

    bool init(r_context_t* target) override;
    void update(r_proto_t* proto) override;
    void apply_proto_state(r_proto_t* proto) override;

    uint8_t fixed_fog = 0;       // fog is set through the context
    uint8_t combined_matrix = 0; // one model-view-projection matrix is fed
    uint32_t effect_flags = 0;
    mat4_t mvp = {};
    mat4_t model_view = {};
    mat4_t projection = {};
    vec4_t fog_color = {};
    vec4_t gen_x = {};
    vec4_t gen_y = {};
};

// "yuv2rgb": pass class "default" only.
class yuv2rgb_u : public effect_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit yuv2rgb_u(unit_system_t* system) : effect_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;
    effect_pass_u* create_pass(const char* cls) override;
};

// "yuv2rgb_pass".
class yuv2rgb_pass_u : public effect_pass_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit yuv2rgb_pass_u(unit_system_t* system) : effect_pass_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;

    bool init(r_context_t* target) override;
    void update(r_proto_t* proto) override;

    mat4_t matrix = {};
    float opacity = 1.0f;
};

// Registers (phase 0) or unregisters (phase 1) the six classes, in the order dry, dry_pass,
// drypp_texprojection, drypp_texmatrix, yuv2rgb, yuv2rgb_pass.
bool r_generic_effects_apply(reg_phase_t& reg);
// Adds "/effect/generic" to the effect manager's folders and registers the six classes.
void r_generic_effects_register();

} // namespace kelvo
