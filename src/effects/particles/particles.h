// Particle effects as model hookups. A `particle_set_u` hangs on a model at a locator and owns
// `particle_gen_u` generators. A generator emits particles from a point, moves them with a
// velocity and an acceleration, fades them in and out, colours them from a five-key ramp over
// their life and draws each one as a camera-facing copy of piece 0 of a small model, scaled and
// rotated in eye space.
//
// Data limits: key positions are clamped to 0..255, missing keys repeat the last one, and the
// particles a generator keeps alive are capped so that their vertices fit 16-bit indices.
#pragma once

#include "k3core/collections/allocators/allocators_dynamic.h"
#include "k3core/collections/arrays.h"
#include "k3core/collections/lists/lists_dyn.h"
#include "kernel/util/placement_node.h"
#include "kernel/util/random.h"
#include "models/model_hookup.h"
#include "render/draw/r_proto.h"
#include "units/unit_ptr.h"

#include <cstdint>

namespace kelvo {

class model_inst_u;

struct particle_t {
    float life;   // remaining, seconds
    float attack; // remaining fade-in time
    float angle;  // about the view axis
    float spin;   // per second
    float size_x;
    float size_y;
    vec3_t velocity;
    vec3_t acceleration;
    vec3_t position; // world, or generator-local with relative_space
    float alpha;
    uint32_t color; // bits 24-31 alpha, 0-23 the ramp colour
};

struct particle_vertex_t {
    vec3_t position; // eye space
    uint32_t color;
    vec2_t uv;
};
static_assert(sizeof(particle_vertex_t) == 24);

extern const r_vertex_format_t particle_vertex_format;
extern const r_vertex_format_t particle_index_format;

// The most vertices one generator writes per frame: 16-bit indices reach no further.
inline constexpr uint32_t PARTICLE_VERTICES_MAX = 65536;
inline constexpr uint32_t PARTICLE_KEYS = 5;
inline constexpr uint32_t PARTICLE_SEED = 1953781;

// The particle list: nodes come from a pool of blocks that starts with 7 and doubles.
class particle_list_t final : public list_dyn_t<particle_t> {
  public:
    ~particle_list_t() override { clear(); }

  protected:
    node_t* alloc_node() override { return static_cast<node_t*>(pool.alloc()); }
    void free_node(node_t* node) override { pool.free(node); }

  private:
    allocator_dynamic_t<sizeof(node_t)> pool;
};

// "particle_gen".
class particle_gen_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit particle_gen_u(unit_system_t* system);
    ~particle_gen_u() override { release(); }
    const unit_descriptor_t* get_descriptor() const override;

    void destroy() override;
    // The attributes, then the colour ramp and the emission rates.
    unit_base_t* clone() const override;
    // A file's keys replace the defaults.
    void pre_load() override;
    // The colour ramp and the emission rates from the loaded attributes.
    bool post_load() override;

    // Moves, fades and colours the particles, ends the dead ones and spawns new ones while
    // emitting; nothing without a live model.
    void update(float dt, bool emitting);
    // Writes the particles in eye space and queues the proto; nothing without a material or a
    // live model.
    void draw();
    // Room for the particles of the current model (capped to 16-bit indices, with a warning),
    // the proto's material from the model; every particle removed.
    void rebuild_buffers();
    void set_time_to_live(float seconds);
    void build_color_ramp();

    // The live particle model, or null.
    model_inst_u* particle_model() const;
    // The most particles alive at once: particles_max_count, capped by the buffers.
    uint32_t particle_limit() const;
    uint32_t alive() const { return particles.count(); }

    // Attributes, in memory order.
    bool list_order_up = false;
    bool blend_alpha = true;
    bool relative_space = false;
    vec3_t gen_pos = {0, 0, 0};
    float scale_acc = 1.0f;
    float rotation_speed = 0.0f;
    float alpha_blend_coef = 0.3f;
    float base_alpha = 1.0f;
    float alpha_attack_time = 0.0f;
    vec3_t flow_speed = {0, 1, 0};
    vec3_t flow_speed_acc = {0, 6, 0};
    vec2_t particle_size = {1, 1};
    vec2_t particle_size_var = {0, 0};
    vec3_t particle_displacement = {0.15f, 0, 0.15f};
    uint32_t color_multiplier = 0xFFFFFFFFu; // kept for the data files
    array_dyn_t<int32_t> key_pos;
    array_dyn_t<uint32_t> key_color;
    float time_to_live = 3.0f;
    uint32_t particles_max_count = 25;
    owner_ptr_t<unit_base_t> model;

    // Ramp entry 255 is the birth colour, 0 the death colour.
    uint32_t color_ramp[256] = {};
    particle_list_t particles;
    mt19937_t random;
    placement_node_t node;
    vec3_t previous_position = {0, 0, 0};
    float emission_timer = 0;
    float emission_interval = 1.0f;
    float inverse_life = 1.0f / 3.0f;

    r_proto_t* proto = nullptr;
    void* block = nullptr; // vertices, then indices
    particle_vertex_t* vertices = nullptr;
    uint16_t* indices = nullptr;
    uint32_t vertex_capacity = 0;
    uint32_t index_capacity = 0;
    // The particles the buffers hold.
    uint32_t capacity_particles = 0;
    // What the proto's references read at draw time.
    r_draw_pair_t vertex_pair = {nullptr, 0};
    r_draw_pair_t index_pair = {nullptr, 0};

  private:
    // A uniform number in [0, 1): the top 23 bits of one output.
    float uniform();
    void spawn(const vec3_t& position, const quat_t& rotation);
    // The proto with its two references; false when it cannot be made.
    bool ensure_proto();
    // Drops the particles and the block of their vertices and indices.
    void free_buffers();
    void release();
};

// "particle_set".
class particle_set_u : public model_hookup_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit particle_set_u(unit_system_t* system) : model_hookup_u(system) {}
    ~particle_set_u() override { node.unlink_all(); }
    const unit_descriptor_t* get_descriptor() const override;
    void destroy() override;

    // Under the owner's node (when there is one) at local; every generator placed at its
    // gen_pos under the set, its emitter position and rates reset and its buffers rebuilt.
    void setup_hookup(model_hookup_u* owner, const placement_t& local,
                      const model_class_map_t& classes) override;
    void update_hookup(const model_class_map_t&) override {}
    // step with the game frame's time step.
    void handler() override;
    void draw() override;
    placement_node_t* get_placement_node() override { return &node; }

    // Every generator's update by dt.
    void step(float dt);
    // The generator at i, or null when the entry holds none.
    particle_gen_u* generator(uint32_t i) const;

    array_dyn_t<owner_ptr_t<unit_base_t>> gen_array;
    bool emitting = true;
    placement_node_t node;
    r_packet_list_t* packets = nullptr; // not owned
};

// The set and every generator's proto draw with rpp_list_eye: the particles are in eye space.
void particle_set_use_eye_packets(particle_set_u* set);

} // namespace kelvo
