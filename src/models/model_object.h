// Model objects: the drawable model of the world. A `model_object_u` is a model instance with
// its own placement node, one render proto per piece, its parameter packets and the hookups
// (flares, leaves, particles, other models) cloned from named units at the model's locators.
//
// Drawing deforms the instance, queues the protos of the visible parts (the main packet, when
// there is one, first takes the node's world placement) and draws the hookups of the visible
// parts. An object can hang on another model as a hookup (its node becomes a child of the
// owner's node); its per-hookup update is not supported.
//
// Hookups come from units named by the locators' full names. Units of classes that cannot serve
// as a hookup (templates, instances, duplicates) are refused with an error, so that data naming
// one never reaches their fatal hookup operations.
#pragma once

#include "kernel/util/placement_node.h"
#include "models/model_inst.h"
#include "render/front/r_param_packet.h"
#include "units/unit_ptr.h"

namespace kelvo {

// "model_object".
class model_object_u : public model_inst_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit model_object_u(unit_system_t* system) : model_inst_u(system) {}
    ~model_object_u() override { release(); }
    const unit_descriptor_t* get_descriptor() const override;

    void destroy() override;
    // The instance clone, then protos, packets and part visibility taken over from this one;
    // null when that fails. A source with only one of packet array and main packet is a fatal
    // assertion.
    unit_base_t* clone() const override;
    // Part lists rebuilt from the part flags.
    bool pre_save() override;
    // The instance's post-load, then protos, materials and the part lists.
    bool post_load() override;

    // The hookup interface.
    // The node becomes a child of the owner's node at local (the class map is not used).
    void setup_hookup(model_hookup_u* owner, const placement_t& local,
                      const model_class_map_t& classes) override;
    // Not supported: fatal "FIXME: model_object_u as hookup is not supported yet.".
    void update_hookup(const model_class_map_t& classes) override;
    // Runs every hookup's handler.
    void handler() override;
    // Deformation, the visible pieces, then every hookup of a visible part.
    void draw() override;
    placement_node_t* get_placement_node() override { return &node; }

    // The template operations.
    // The instance's set-up, then one proto per piece.
    bool setup(model_desc_u* desc, model_geom_u* geom, bool rigid_request) override;
    // The look's materials, bound to the protos.
    void apply_look(uint32_t look, const string& folder) override;

    // Places the main packet (when there is one) at the node's world placement and queues the
    // protos of the visible parts' pieces in their render queues.
    void queue_visible_pieces();
    // Draws each hookup of a visible part whose class is filter, derives from it or is a unit
    // proxy; every hookup of a visible part without a filter.
    void draw_hookups(const unit_descriptor_t* filter);
    // Hands the class map to every hookup, visible part or not. Model objects hung on this one
    // have nothing to take from it and are passed over.
    void update_hookups(const model_class_map_t& classes);
    // For each locator in order: a clone of the live unit named by its full name, attached at
    // the locator's placement without its scale. Missing units and units of other classes give
    // no hookup; units that cannot serve as a hookup log an error.
    void create_hookups(const model_class_map_t& classes);
    // Takes packets (owned; null for none) and main (owned; null for none) in place of the
    // previous ones, puts main into slot 1 of packets and binds packets to every proto whose
    // material has an effect. A main packet with fewer than two slots is a fatal assertion.
    void set_parameter_packets(r_packet_list_t* packets, pp_model_u* main);
    // Sets or clears the visible flag of the named part; "[model] Unknown part name: %s in
    // model %s." when the geometry has no such part.
    void set_part_visible(bool visible, token_t part);
    // After loading: protos and materials, then the parts of visible_parts shown and those of
    // invisible_parts hidden (hidden wins), both lists emptied. False when the protos cannot
    // be made.
    bool apply_part_lists();
    // Protos, hookups, packets and lists given back.
    void release();

    // Attributes.
    array_dyn_t<token_t> visible_parts;
    array_dyn_t<token_t> invisible_parts;

    placement_node_t node;
    array_dyn_t<r_proto_t*> protos;
    array_dyn_t<owner_ptr_t<model_hookup_u>> hookups;
    // The part of each hookup (the locator's index until create_hookups has finished).
    array_dyn_t<uint32_t> hookup_parts;
    r_packet_list_t* packets = nullptr; // owned
    owner_ptr_t<pp_model_u> main_packet;

  private:
    // The clone's steps after the instance clone; false when its protos cannot be made.
    bool post_clone_to(model_object_u* copy) const;
};

// The unit type "model_object" and the descriptors' object factory class: phase 0 registers
// them, phase 1 removes them. True.
bool model_object_classes_apply(int32_t phase);

} // namespace kelvo
