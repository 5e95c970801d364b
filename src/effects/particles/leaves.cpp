/*
 * Hangs a tree-leaf hookup under its owner's placement node and draws its random factor at set-up,
 * with the attribute table and descriptor through which the unit system creates it.
 */
#include "effects/particles/leaves.h"

#include "kernel/util/random.h"

namespace kelvo {

namespace {
const unit_ptr_domain_t leaf_model_domain = {nullptr, false};
} // namespace

const unit_attribute_t tree_leaf_base_u::attributes[] = {
    {&tree_leaf_base_u::descriptor, UNIT_ATTRIBUTE_OFFSET(tree_leaf_base_u, model), UAT_OWNER_PTR,
     &leaf_model_domain, "model"},
    {&tree_leaf_base_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t tree_leaf_base_u::descriptor =
    unit_describe("tree_leaf_base", "tree_leaf_base_u", &unit_create<tree_leaf_base_u>,
                  &model_hookup_u::descriptor, tree_leaf_base_u::attributes);

const unit_descriptor_t* tree_leaf_base_u::get_descriptor() const {
    return &descriptor;
}

void tree_leaf_base_u::destroy() {
    destroy_attributes(&descriptor);
    model_hookup_u::destroy();
}

void tree_leaf_base_u::setup_hookup(model_hookup_u* owner, const placement_t& local,
                                    const model_class_map_t& classes) {
    if (owner)
        node.set_parent(owner->get_placement_node());
    node.set_local(local);
    update_hookup(classes);
    // Dividing by the largest 15-bit value gives 0 to 1 before the shift, so a draw of 16384 ends
    // near 0.8.
    random_factor = float(crt_rand()) / 32767.0f + 0.3f;
}

} // namespace kelvo
