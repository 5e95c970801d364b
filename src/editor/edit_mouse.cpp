// The editor's mouse in the 3D view: picking, the cursor, the clicks of each mode, drags and
// the area selection.
#include "editor/edit_ctrl.h"

namespace kelvo {

void edit_ctrl_u::on_mouse_down(uint32_t button, uint32_t modifiers) {}

void edit_ctrl_u::on_mouse_move(vec3_t& point, float x, float y) {
    if (top_camera_u* top_view = top_camera.get(); top_view && current_camera() == top_view)
        point = top_view->screen_to_ground(x, y, point.y);
    cursor = point;
}

void edit_ctrl_u::on_mouse_up(uint32_t button) {}
void edit_ctrl_u::click_move(uint32_t modifiers) {}
void edit_ctrl_u::click_properties(uint32_t modifiers, bool node_dialog) {}
void edit_ctrl_u::add_sign() {}
node_item_u* edit_ctrl_u::pick_node(float x, float y, node_item_u* skip) {
    return nullptr;
}
sign_item_u* edit_ctrl_u::pick_sign(float x, float y, sign_item_u* skip, kdop_item_u*& owner) {
    owner = nullptr;
    return nullptr;
}
float edit_ctrl_u::ground_height_at(float x, float z) {
    return 0.0f;
}

} // namespace kelvo
