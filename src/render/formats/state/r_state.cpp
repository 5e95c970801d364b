/*
 * Describes the render-state unit to the unit system under the type name "r_state" and hands out
 * its parsed record.
 */
#include "render/formats/state/r_state.h"

#include "kernel/mm/c_item.h"

namespace kelvo {

const unit_attribute_t r_state_u::attributes[] = {
    {&r_state_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t r_state_u::descriptor =
    unit_describe("r_state", "r_state_u", &unit_create<r_state_u>, &resource_unit_u::descriptor,
                  r_state_u::attributes);

const unit_descriptor_t* r_state_u::get_descriptor() const {
    return &descriptor;
}

// The pointer leads into the unit itself, so it must not outlive it.
const r_state_t* r_state_of(c_item_t* item) {
    r_state_u* unit = render_unit_of<r_state_u>(item);
    return unit ? &unit->state : nullptr;
}

} // namespace kelvo
