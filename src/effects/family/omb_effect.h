// The game's effect family: the abstract effect and pass bases every game effect derives from,
// the game's parameter packets (slots 1 and 3 to 6 of a proto's packet list), the uniform block
// the passes feed by address, the binding steps a pass runs when a render path becomes active,
// the per-proto preparation steps and the fixed-function state of paths without vertex
// programs. The concrete classes are in omb_effect_classes.h; their files live in
// "/effect/omb".
//
// Material values the family reads (material_t): the ambient, diffuse and specular factors and
// the shininess; the constant colour is color[0] and the scalar stored after it color[1].x;
// the texture-generation scales of texture n are aux[n].x (u, along world x) and aux[n].y
// (v, along world z); the water values are aux[3].xy (fog distances), aux[4].rgb (water colour)
// and aux[5].rgb (horizon colour).
#pragma once

#include "kernel/math/math_types.h"
#include "render/draw/r_effect.h"
#include "render/draw/r_generic_effects.h"
#include "render/front/r_param_packet.h"

#include <cstdint>

namespace kelvo {

struct cvar_t;
struct r_proto_t;
struct reg_phase_t;

// The flags word of a game effect file.
enum : uint32_t {
    OMB_FLAT = 0x1,          // no normals: diffuse folded into ambient
    OMB_PAINT = 0x2,         // light colours times the paint packet's colour
    OMB_FOG_MASK = 0xC,      // 0 fog packet colour; 0x4, 0x8, 0xC black at 1, 0.75, 0.25 density
    OMB_SECOND_QUEUE = 0x10, // the second queue of a pair
    OMB_TEXGEN_0 = 0x20,     // texture coordinate set 0 from world position
    OMB_TEXGEN_1 = 0x40,     // set 1
    OMB_TEXGEN_2 = 0x80,     // set 2
    OMB_LAYERED = 0x200,     // queue chosen by bits 20 to 22
    OMB_CONSTANT_BLEND = 0x400,
    OMB_PAINT_COLOR = 0x800,  // "paint_color" of the triple textured environment pass
    OMB_TEXMATRIX_0 = 0x1000, // "texmatrix_0" bound; 0x2000, 0x4000 for 1 and 2
    OMB_QUEUE_5 = 0x10000,
    OMB_GREY_FOG = 0x20000,
    OMB_DIM_SPECULAR = 0x8000000, // fixed-function specular level 0.2 on GL1X and ARB1
};

// Vertex attribute slots of the family's streams.
enum : uint32_t {
    OMB_STREAM_POSITION = 0,
    OMB_STREAM_NORMAL = 2,
    OMB_STREAM_COLOR = 3,
    OMB_STREAM_TEX_COORD_0 = 8, // 9 and 10 for sets 1 and 2
};

// The render queue of an effect with these flags.
uint32_t omb_effect_queue_index(uint32_t flags);
// Paths with vertex programs (the same list as the generic effects'); on the others the lights
// are fixed-function state.
inline bool omb_path_programmable(uint32_t path) {
    return dry_path_programmable(path);
}
// Paths whose programs compute fog from "fog_color"; every other path uses fixed-function fog.
inline bool omb_path_programmable_fog(uint32_t path) {
    return dry_path_programmable_fog(path);
}

// "ombpp_model": the model matrix of a placed object.
class ombpp_model_u : public pp_model_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit ombpp_model_u(unit_system_t* system);
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;
    void set_placement(const placement_t& placement) override { set_from_placement(placement); }
    const mat4_t& get_matrix() const override { return matrix; }

    // translation(position) x rotation(orientation): the rotation applies first.
    void set_from_placement(const placement_t& placement);
    const mat4_t* matrix_data() const { return &matrix; }

    mat4_t matrix;
};

// "ombpp_scene_light": the sun; es_direction is the light's direction in eye space.
class ombpp_scene_light_u : public parameter_packet_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit ombpp_scene_light_u(unit_system_t* system) : parameter_packet_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    vec4_t ambient = {0.0f, 0.0f, 0.0f, 0.0f};
    vec4_t diffuse = {0.8f, 0.8f, 0.8f, 0.0f};
    vec4_t specular = {0.3f, 0.3f, 0.3f, 0.0f};
    vec4_t es_direction = {0.0f, -1.0f, 0.0f, 0.0f};
    vec4_t environment = {1.0f, 1.0f, 1.0f, 1.0f};
};

// "ombpp_truck_light": the vehicle's spot light, position in eye space.
class ombpp_truck_light_u : public parameter_packet_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit ombpp_truck_light_u(unit_system_t* system) : parameter_packet_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    vec4_t ambient = {0.0f, 0.0f, 0.0f, 0.0f};
    vec4_t diffuse = {0.5f, 0.5f, 0.5f, 0.0f};
    vec4_t specular = {0.1f, 0.1f, 0.1f, 0.0f};
    vec4_t position = {0.0f, 0.0f, 0.0f, 1.0f};
    vec3_t spot_direction = {0.0f, 0.0f, -1.0f};
    float spot_exponent = 1.0f;
    float spot_cutoff = 90.0f; // not reflected
    vec3_t attenuation = {1.0f, 1.0f, 0.0f};
};

// "ombpp_paint": a colour that replaces the paint of painted effects while use_color is set.
class ombpp_paint_u : public parameter_packet_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit ombpp_paint_u(unit_system_t* system) : parameter_packet_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    vec4_t color = {0.2f, 0.9f, 0.2f, 1.0f};
    bool use_color = false;
};

// "ombpp_texcoordinate": the three texture matrices and a generation matrix.
class ombpp_texcoordinate_u : public parameter_packet_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit ombpp_texcoordinate_u(unit_system_t* system);
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    mat4_t matrix_0;
    mat4_t matrix_1;
    mat4_t matrix_2;
    mat4_t gen_matrix;
};

// "ombpp_texprojection": a projector's generation matrix and its direction in eye space.
class ombpp_texprojection_u : public drypp_texprojection_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit ombpp_texprojection_u(unit_system_t* system) : drypp_texprojection_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    vec3_t projection_direction = {0.0f, -1.0f, 0.0f}; // not reflected
};

// The packets of slots 3, 4 and 5 of a proto when they are of the slot's class, else null.
ombpp_scene_light_u* render_item_scene_light_packet(const r_proto_t* proto);
ombpp_truck_light_u* render_item_truck_light_packet(const r_proto_t* proto);
ombpp_paint_u* render_item_paint_packet(const r_proto_t* proto);

// The values the passes compute for the proto being drawn and feed by address. Rewritten for
// every proto and pass; nothing may draw between a pass's update and its draw.
struct omb_uniform_block_t {
    mat4_t mv_matrix;
    mat4_t mvp_matrix;
    mat4_t p_matrix;
    vec4_t sun_ambient, sun_diffuse, sun_specular;
    vec4_t truck_ambient, truck_diffuse, truck_specular;
    vec4_t gen_x[3];
    vec4_t gen_y[3];
    mat4_t env_matrix[3]; // sets 1 and 2
    vec4_t environment[3];
    vec4_t black_fog;                           // colour (0, 0, 0), density in w
    vec4_t grey_fog = {0.5f, 0.5f, 0.5f, 0.0f}; // colour (0.5, 0.5, 0.5), density in w
    vec4_t fresnel = {0.0f, 0.0f, 0.2f, 0.9f};  // constant
    vec4_t tint;                                // additive environment passes
    vec4_t paint_color;                         // triple textured environment
    vec4_t ws_eye_position, water_fog_distances, water_color, horizon_color; // water
};
extern omb_uniform_block_t omb_block;

// The flat factor of "fx_flat_factor".
float omb_flat_factor();
// The cvar's callback: the decimal number at the start of text (0 when it starts with none).
bool fx_flat_factor_changed(cvar_t* cvar, const char* text);

// "omb_effect" (abstract).
class omb_effect_u : public effect_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit omb_effect_u(unit_system_t* system) : effect_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;
    // Fatal: "Can not clone instance of abstract class omb_effect_u."
    unit_base_t* clone() const override;
};

// "omb_effect_pass" (abstract). Concrete passes override init (the binding steps) and update
// (the per-proto steps); apply_proto_state programs the fixed-function state.
class omb_effect_pass_u : public effect_pass_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit omb_effect_pass_u(unit_system_t* system) : effect_pass_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;
    // Fatal: "Can not clone instance of abstract class omb_effect_pass_u."
    unit_base_t* clone() const override;
    void apply_proto_state(r_proto_t* proto) override;

    // The owning effect's flags and render path (0 without an effect).
    uint32_t effect_flags() const;
    uint32_t effect_path() const;
    // Records the context and sets the effect's render queue from its flags.
    void begin_init(r_context_t* target);
    void begin_init(r_context_t* target, uint32_t queue);

    // Binding steps (names the programs lack are skipped).
    void omb_bind_transform();
    void omb_bind_sun();
    void omb_bind_truck_light();
    void omb_bind_fog();
    void omb_bind_texgen(uint32_t set);
    void omb_bind_env(uint32_t set);
    void omb_bind_texmatrices();
    void omb_bind_fresnel();
    // A vertex or fragment parameter read from the uniform block.
    void bind_block_vertex(uint32_t type, const void* value, const char* name);
    void bind_block_fragment(uint32_t type, const void* value, const char* name);

    // Per-proto steps.
    void omb_prepare_transform(r_proto_t* proto);
    void omb_prepare_sun(r_proto_t* proto);
    void omb_prepare_truck_light(r_proto_t* proto);
    void omb_prepare_fog(r_proto_t* proto);
    void omb_prepare_texgen(r_proto_t* proto, uint32_t set);
    void omb_prepare_env(r_proto_t* proto, uint32_t set);
    // The four common steps in order: transform, sun, truck light, fog.
    void omb_prepare_common(r_proto_t* proto);

    uint8_t fixed_fog = 0;
    uint8_t fixed_lights = 0;
    uint8_t programmable_vertex = 0;
    uint8_t color_material = 0;
    uint8_t separate_specular = 0;
    uint8_t env_texgen = 0;
    uint8_t black_fog = 0;
    uint8_t no_specular = 0;
    uint8_t dim_specular = 0;
    // 0 for a single pass, 1 and 2 for the first and second pass of a two-pass technique.
    uint32_t pass_index = 0;
};

// Registers (phase 0) or unregisters (phase 1) the cvar "fx_flat_factor" and the six packet
// classes; without a default unit system only the cvar, and false.
bool omb_effects_apply(reg_phase_t& reg);
// Module start: the cvar and the packet classes, "/effect/omb" among the effect folders, then
// the effect and pass classes of the family.
bool omb_effects_register();
// Module stop: the cvar and the packet classes.
bool omb_effects_unregister();

} // namespace kelvo
