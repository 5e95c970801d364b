// The selection and what moves it (keys, drags, rotation), and the clipboard.
#include "editor/edit_ctrl.h"

namespace kelvo {

void edit_ctrl_u::select_area() {}
void edit_ctrl_u::move_selected_nodes(const vec3_t& offset, bool follow_height) {}
void edit_ctrl_u::move_selection(int32_t dx, int32_t dz) {}
void edit_ctrl_u::raise_selection(bool up) {}
void edit_ctrl_u::drag_selection() {}
void edit_ctrl_u::lift_selection(float y) {}
void edit_ctrl_u::rotate_selection(float y) {}
float edit_ctrl_u::get_grid_step() {
    top_camera_u* top_view = top_camera.get();
    return top_view ? top_view->grid_step : 1.0f;
}
void edit_ctrl_u::copy_selection() {}
bool edit_ctrl_u::export_selection(file_t* file) {
    return false;
}
void edit_ctrl_u::paste_clipboard() {}

} // namespace kelvo
