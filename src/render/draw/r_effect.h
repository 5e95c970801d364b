// Effects and their passes, as far as the effect manager and the materials need them: an
// effect holds its description (the ".rfx" item) and, while a render path is active, the
// passes of that path's technique, each naming its render state, texture state and programs.
// Concrete effect classes decide which pass class each pass record gets (create_pass), which
// queue their protos go to and which program inputs each pass binds (init, through the binding
// helpers). A context's draw loop then calls, for every proto and pass: flush_pending, update,
// gfx_vertex_shader, bind_vertex_data, gfx_fragment_shader, bind_fragment_params,
// apply_state_block, apply_proto_state, bind_samplers, flush_state, gfx_draw.
#pragma once

#include "k3core/collections/arrays.h"
#include "kernel/mm/c_item.h"
#include "render/front/r_param_packet.h"
#include "units/unit_base.h"
#include "units/unit_ptr.h"

#include <cstdint>
#include <vector>

namespace kelvo {

struct r_context_t;
class effect_u;
struct r_proto_t;
struct r_queue_t;

// A vertex input of a pass: its location in the vertex program and the attribute slot of the
// vertex formats (r_vertex_format.h) that feeds it.
struct effect_attribute_t {
    int32_t location;
    uint32_t slot;
};

// A sampler of a pass: its location in the fragment program and its binding in the texture
// state.
struct effect_sampler_t {
    int32_t location;
    uint32_t binding;
};

// "effect_pass": one pass; concrete passes override init to bind their names.
class effect_pass_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit effect_pass_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override;
    // Drops the four files and the link to the effect, then as the base.
    void destroy() override;

    // The per-proto steps of the draw loop, in the order a context calls them: update (derived
    // values before anything is bound), bind_vertex_data (streams and vertex parameters),
    // bind_fragment_params, apply_proto_state (after the render state block), bind_samplers.
    virtual void update(r_proto_t* proto);
    // The base binds the streams, then the vertex parameters.
    virtual void bind_vertex_data(r_proto_t* proto);
    // The stream part of bind_vertex_data: the proto's vertex and index streams.
    virtual void bind_streams(r_proto_t* proto);
    virtual void bind_fragment_params(r_proto_t* proto);
    virtual void apply_proto_state(r_proto_t* proto);
    virtual void bind_samplers(r_proto_t* proto);
    // Records the context; false stops the effect's pass building.
    virtual bool init(r_context_t* target);

    // Binding helpers for init, resolving names through the context's gfx_uniform_address.
    // False when the name is not in the program (the sampler binding logs why).
    bool bind_attribute(const char* name, uint32_t slot);
    bool bind_vertex_param(const effect_param_t& source, const char* name);
    bool bind_fragment_param(const effect_param_t& source, const char* name);
    bool bind_sampler(const char* name);

    link_ptr_t<effect_u> effect;
    c_item_ptr_t render_state;
    c_item_ptr_t texture_state;
    c_item_ptr_t vertex_program;
    c_item_ptr_t fragment_program;
    array_dyn_t<effect_attribute_t> vertex_inputs; // the vertex attributes bound
    array_dyn_t<effect_param_t> vertex_params;
    array_dyn_t<effect_param_t> fragment_params;
    array_dyn_t<effect_sampler_t> samplers;
    r_context_t* context = nullptr;

  private:
    // Feeds params to program for proto; a parameter whose packet the proto lacks is skipped,
    // reported once per pass.
    void set_params(c_item_t* program, const array_t<effect_param_t>& params, r_proto_t* proto);

    bool packet_error_reported = false;
};

// A value source for the binding helpers: the member at offset of the packet in slot, which
// must be of packet_class (the parameter is left unset for a proto without one).
inline effect_param_t effect_param_packet(uint32_t type, int32_t slot, uint32_t offset,
                                          const unit_descriptor_t* packet_class) {
    return {-1, type, slot, offset, packet_class};
}
// A value source for the binding helpers: a constant or a variable the pass keeps.
inline effect_param_t effect_param_address(uint32_t type, const void* address) {
    return {-1, type, R_PACKET_NONE, reinterpret_cast<uintptr_t>(address)};
}

// "effect" (abstract).
class effect_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit effect_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override;
    // Destroys the passes and drops the description, then as the base.
    void destroy() override;

    // A new pass unit for the pass class named by the description; null when there is none.
    virtual effect_pass_u* create_pass(const char* cls) = 0;

    // Builds the passes of the technique of path (the first one in file order): copies the
    // description's flags and records the path, then for each pass record creates the pass,
    // requests its four files and initialises it with context. False, logged, when the path has no
    // technique or a pass cannot be made or initialised (the passes appended before stay).
    bool init_passes(r_context_t* context, uint32_t path);
    // Destroys every pass and forgets the queue (the path is switched off).
    void release_passes();
    // The name of the description's item; "" without one.
    const char* get_description_name() const;
    // Draws proto with every pass on context, the way a driver without render items does, in
    // this order for each pass: pending work flushed, the pass updated for the proto, the
    // vertex program and the vertex data, the fragment program and its parameters, the render
    // state, the proto's own state, the samplers, the state flushed, the draw.
    // setup_held: the context's state is still that of this effect's set-up for a proto of the
    // same material and packet list, drawn just before in the same draw loop. Every pass step
    // reads only those two besides the streams, so a single-pass effect then binds the streams
    // and draws, and the GL state is what the full sequence would leave.
    void draw_passes(r_context_t* context, r_proto_t* proto, bool setup_held = false) const;

    std::vector<owner_ptr_t<effect_pass_u>> passes;
    r_queue_t* queue = nullptr; // where its protos go; set by the first pass's init
    uint32_t flags = 0;
    uint32_t path = 0;        // the render path the passes were built for; 0 without passes
    c_item_ptr_t description; // the rfx_u item
};

// A unit of the pass class through the default unit system, linked to effect; null when the
// class is unknown or is no pass class.
effect_pass_u* effect_create_pass_unit(const char* cls, effect_u* effect);

} // namespace kelvo
