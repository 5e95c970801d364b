// Render states: the fixed pipeline settings of one effect pass (alpha test, blending, colour
// mask, culling, depth test and writes, polygon offset, alpha to coverage). A ".rs" file is
// loaded as an `r_state_u`, which keeps the parsed record in the unit itself: its item holds no
// data and is only marked valid. The context's apply_state_block turns the record into context
// operations (r_context.h).
#pragma once

#include "render/front/r_module_hold.h"
#include "render/front/r_types.h"

#include <cstdint>

namespace kelvo {

// Values before parsing: everything off, colour writes on, every mode 0.
struct r_state_t {
    uint8_t alpha_test = 0;
    uint32_t alpha_func = CMP_ALWAYS;
    float alpha_ref = 0.0f;
    uint8_t blend = 0;
    uint32_t blend_src = BLEND_ZERO;
    uint32_t blend_dst = BLEND_ZERO;
    uint8_t color_mask[4] = {1, 1, 1, 1}; // red, green, blue, alpha
    uint8_t cull = 0;
    uint32_t cull_face = CULL_FRONT;
    uint8_t depth_test = 0;
    uint8_t depth_write = 0;
    uint32_t depth_func = CMP_ALWAYS;
    uint8_t polygon_offset = 0;
    uint8_t alpha_to_coverage = 0;
};

// "r_state": while attached to an item it holds the render process "__rend_proc", so that the
// process cannot finish stopping before every render state is gone.
class r_state_u : public render_resource_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit r_state_u(unit_system_t* system) : render_resource_u(system, 0, gfx_render_process) {}
    const unit_descriptor_t* get_descriptor() const override;

    // Parses the file named by the item into the record (r_state_load.cpp); the item is marked
    // valid when it parses, and stays invalid with the error logged when it does not.
    bool load() override;
    // Parses the file again into a reset record: RESOURCE_RELOAD_DONE, or
    // RESOURCE_RELOAD_NOT_IN_PLACE with the old record kept when it no longer parses.
    uint32_t reload() override;

    r_state_t state;
};

// The record of a render-state item, loading it first; null for a null item, an item of
// another class or one that cannot be loaded.
const r_state_t* r_state_of(c_item_t* item);

} // namespace kelvo
