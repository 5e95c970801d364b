// The editor's overlays: pins over nodes and items, the city labels, the selection and hover
// icons, the start marker and the bus line, and the hover information in the status line.
#include "editor/edit_ctrl.h"

#include "render/front/r_context.h"

namespace kelvo {

void edit_ctrl_u::draw(float zoom) {}
void edit_ctrl_u::generate_geometry_pins(const mat4_t&, float, float) {}
void edit_ctrl_u::generate_item_pins(int32_t, const mat4_t&, float, float) {}
void edit_ctrl_u::generate_sign_pins(const mat4_t&, float, float) {}
void edit_ctrl_u::generate_cut_plane_pins(const mat4_t&, float, float) {}
void edit_ctrl_u::generate_city_labels(const mat4_t&, float, float) {}
void edit_ctrl_u::draw_overlay_buffers() {}

void edit_ctrl_u::draw_start_marker_and_bus_line() {
    if (start_proto)
        gfx_queue_proto(start_proto);
}

void edit_ctrl_u::update_hover_info() {}

} // namespace kelvo
