// The editor's one-job tools: importing a map at the cursor, deleting, exporting and turning
// the selection, the camera bookmarks and the stamps on the terrain cells of roads.
#include "editor/edit_ctrl.h"

namespace kelvo {

void edit_ctrl_u::import_map_at_cursor() {}
void edit_ctrl_u::delete_selection() {}
void edit_ctrl_u::export_selection_to_file() {}
bool edit_ctrl_u::rotate_selection_90() { return false; }
void edit_ctrl_u::jump_to_next_bookmark() {}
void edit_ctrl_u::pick_stamp_cell() {}
void edit_ctrl_u::toggle_stamp(bool) {}
void edit_ctrl_u::draw_stamp_outlines() {}

} // namespace kelvo
