// Effects and their passes, as far as the effect manager and the materials need them: an
// effect holds its description (the ".rfx" item) and, while a render path is active, the
// passes of that path's technique, each naming its render state, texture state and programs.
// Concrete effect classes decide which pass class each pass record gets (create_pass); the
// binding of program parameters, samplers and vertex data to protos belongs to the draw loop.
#pragma once

#include "kernel/mm/c_item.h"
#include "units/unit_base.h"
#include "units/unit_ptr.h"

#include <cstdint>
#include <vector>

namespace kelvo {

class r_context_t;
class effect_u;
struct r_proto_t;
struct r_queue_t;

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
    virtual void bind_vertex_data(r_proto_t* proto);
    virtual void bind_fragment_params(r_proto_t* proto);
    virtual void apply_proto_state(r_proto_t* proto);
    virtual void bind_samplers(r_proto_t* proto);
    // Records the context; false stops the effect's pass building.
    virtual bool init(r_context_t* target);

    link_ptr_t<effect_u> effect;
    c_item_ptr_t render_state;
    c_item_ptr_t texture_state;
    c_item_ptr_t vertex_program;
    c_item_ptr_t fragment_program;
    r_context_t* context = nullptr;
};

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
    // description's flags, then for each pass record creates the pass, requests its four files
    // and initialises it with context. False, logged, when the path has no technique or a pass
    // cannot be made or initialised (the passes appended before stay).
    bool init_passes(r_context_t* context, uint32_t path);
    // Destroys every pass (the path is switched off).
    void release_passes();
    // The name of the description's item; "" without one.
    const char* get_description_name() const;

    std::vector<owner_ptr_t<effect_pass_u>> passes;
    r_queue_t* queue = nullptr; // where its protos go; set by the first pass's init
    uint32_t flags = 0;
    c_item_ptr_t description; // the rfx_u item
};

// A unit of the pass class through the default unit system, linked to effect; null when the
// class is unknown or is no pass class.
effect_pass_u* effect_create_pass_unit(const char* cls, effect_u* effect);

} // namespace kelvo
