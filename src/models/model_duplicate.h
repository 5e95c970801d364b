// Model duplicates: a hookup that redraws the visible parts of another model instance with
// protos, packets and a placement of its own. Nothing in the engine attaches one yet, so the
// hookup operations other than drawing are fatal assertions, as is cloning.
#pragma once

#include "kernel/util/placement_node.h"
#include "models/model_hookup.h"
#include "models/model_inst.h"
#include "render/front/r_param_packet.h"
#include "units/unit_ptr.h"

namespace kelvo {

// "model_duplicate" (no attributes).
class model_duplicate_u : public model_hookup_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit model_duplicate_u(unit_system_t* system) : model_hookup_u(system) {}
    ~model_duplicate_u() override { release(); }
    const unit_descriptor_t* get_descriptor() const override;
    void destroy() override;
    // Fatal "FIXME: The cloning on model_duplicate_u is not done yet.".
    unit_base_t* clone() const override;
    bool post_load() override { return true; }

    // Fatal "FIXME: model_duplicate_u support for hookups is not done yet.".
    void setup_hookup(model_hookup_u* owner, const placement_t& local,
                      const model_class_map_t& classes) override;
    void update_hookup(const model_class_map_t& classes) override;
    void handler() override;
    // Deforms the source, places the main packet at the node's world placement and queues
    // the duplicate's proto of every piece of the source's visible parts.
    void draw() override;
    placement_node_t* get_placement_node() override { return &node; }

    // Duplicates source: one proto per piece over the source's buffer references with the
    // source's materials, the packets (owned; main, when given, goes into slot 1 of them).
    // False when the protos cannot be made (the duplicate is then left without a source).
    bool setup(model_inst_u* source, r_packet_list_t* packets, pp_model_u* main);
    // Drops the protos, the source link, the packets and the main packet.
    void release();

    r_packet_list_t* packets = nullptr; // owned
    owner_ptr_t<pp_model_u> main_packet;
    placement_node_t node;
    array_dyn_t<r_proto_t*> protos;
    link_ptr_t<model_inst_u> source;
};

} // namespace kelvo
