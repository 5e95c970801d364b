#include "render/formats/state/r_state.h"

#include "kernel/mm/c_item.h"
#include "kernel/process/process.h"
#include "render/front/render_module.h"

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

void r_state_u::attach_item(c_item_t* target) {
    resource_unit_u::attach_item(target);
    if (vprocess_t* process = gfx_render_process()) {
        process->add_hold();
        holds_process = true;
    }
}

void r_state_u::detach_item() {
    if (holds_process) {
        // The process may have gone since (a state held past the render core's stop): only
        // a live one is released.
        if (vprocess_t* process = gfx_render_process())
            process->drop_hold();
        holds_process = false;
    }
    resource_unit_u::detach_item();
}

const r_state_t* r_state_of(c_item_t* item) {
    if (!item || !item->make_valid())
        return nullptr;
    resource_unit_u* unit = item->unit.get();
    if (!unit || !unit->is_kind_of(&r_state_u::descriptor))
        return nullptr;
    return &static_cast<r_state_u*>(unit)->state;
}

} // namespace kelvo
