#include "editor/editor_hud.h"

#include "kernel/math/math_types.h"

namespace kelvo {

const unit_attribute_t editor_hud_hdl_u::attributes[] = {
    {&editor_hud_hdl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t editor_hud_hdl_u::descriptor =
    unit_describe("editor_hud_hdl", "editor_hud_hdl_u", &unit_create<editor_hud_hdl_u>,
                  &ui::handler_u::descriptor, editor_hud_hdl_u::attributes);

bool editor_hud_hdl_u::on_event(ui::view_u* source, uint32_t code, const void* data) {
    return false;
}
void editor_hud_hdl_u::on_attach() {}
void editor_hud_hdl_u::pre_render() {}
void editor_hud_hdl_u::show_position(const vec3_t& position, bool height_mode) {}
void editor_hud_hdl_u::set_mode(uint32_t mode) {}
void editor_hud_hdl_u::set_item_type(uint32_t type) {}
void editor_hud_hdl_u::set_grid(float metres) {}
void editor_hud_hdl_u::set_status_text(const char* text) {}

} // namespace kelvo
