// The tree-leaf hookup base: attached at a locator of a tree model, it owns the leaf model and a
// placement node and gives every attached copy its own random factor. The drawing hookup
// `tree_leaf_u` derives from it.
#pragma once

#include "kernel/util/placement_node.h"
#include "models/model_hookup.h"
#include "units/unit_ptr.h"

namespace kelvo {

// "tree_leaf_base".
class tree_leaf_base_u : public model_hookup_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit tree_leaf_base_u(unit_system_t* system) : model_hookup_u(system) {}
    ~tree_leaf_base_u() override { node.unlink_all(); }
    const unit_descriptor_t* get_descriptor() const override;
    void destroy() override;

    // Under the owner's node (when there is one) at local, then update_hookup, then a new
    // random factor.
    void setup_hookup(model_hookup_u* owner, const placement_t& local,
                      const model_class_map_t& classes) override;
    void update_hookup(const model_class_map_t&) override {}
    void handler() override {}
    void draw() override {}
    placement_node_t* get_placement_node() override { return &node; }

    owner_ptr_t<unit_base_t> model; // the leaf model
    placement_node_t node;
    // 0.3 .. 1.3 from the engine's 15-bit generator, drawn at every set-up.
    float random_factor = 0.0f;
    float second_factor = 0.3f;
};

} // namespace kelvo
