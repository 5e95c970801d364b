// A hookup for tests of the items and builders that hang hookups: it keeps the owner and
// placement it was set up with and the class-map values of the leaf, lamp and blink classes
// (in that order, those present), and counts its per-frame calls.
#pragma once

#include "effects/particles/flare_hookups.h"
#include "models/model_hookup.h"
#include "units/unit_system.h"

#include <vector>

namespace kelvo {

class recording_hookup_u : public model_hookup_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&recording_hookup_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit recording_hookup_u(unit_system_t* system) : model_hookup_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    unit_base_t* clone() const override {
        return get_unit_system(system_index())->create_unit(&descriptor);
    }
    void setup_hookup(model_hookup_u* hung_on, const placement_t& at,
                      const model_class_map_t& classes) override {
        owner = hung_on;
        local = at;
        for (const unit_descriptor_t* d :
             {&tree_leaf_u::descriptor, &flare_lamp_u::descriptor, &flare_blink_u::descriptor})
            if (void* const* value = const_cast<model_class_map_t&>(classes).find(d))
                values.push_back(*value);
    }
    void update_hookup(const model_class_map_t&) override {}
    void handler() override { ++handled; }
    void draw() override { ++drawn; }
    placement_node_t* get_placement_node() override { return nullptr; }

    model_hookup_u* owner = this;
    placement_t local;
    std::vector<void*> values;
    int handled = 0, drawn = 0;
};
inline const unit_descriptor_t recording_hookup_u::descriptor =
    unit_describe("recording_hookup", "recording_hookup_u", &unit_create<recording_hookup_u>,
                  &model_hookup_u::descriptor, recording_hookup_u::attributes);

} // namespace kelvo
