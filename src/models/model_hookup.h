// Everything that can hang on a model - flares, tree leaves, particle sets, sign overlays,
// whole model objects - is a `model_hookup_u`: a unit with five operations through which an
// owner model attaches, refreshes, runs and draws it.
//
// The class map handed to a hookup maps a hookup class to owner data: hookups of a class look
// their entry up with their own class descriptor.
#pragma once

#include "k3core/collections/maps/maps_tiny.h"
#include "kernel/math/math_types.h"
#include "units/unit_base.h"

namespace kelvo {

class placement_node_t;

using model_class_map_t = map_tiny_t<const unit_descriptor_t*, void*>;

// "model_hookup" (abstract, no attributes).
class model_hookup_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit model_hookup_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override;

    // The operations after the unit slots, in slot order.
    // Attaches to owner at a placement relative to the owner's node.
    virtual void setup_hookup(model_hookup_u* owner, const placement_t& local,
                              const model_class_map_t& classes) = 0;
    // Takes again the owner values this class reads from the map (not a per-frame step).
    virtual void update_hookup(const model_class_map_t& classes) = 0;
    // The hookup's own periodic work.
    virtual void handler() = 0;
    // Queues what the hookup draws.
    virtual void draw() = 0;
    virtual placement_node_t* get_placement_node() = 0;
};

} // namespace kelvo
