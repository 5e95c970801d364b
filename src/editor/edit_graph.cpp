// The road graph: items created between nodes under the edge rules, nodes joined, split, moved
// and deleted, the neighbourhood pass after each change, the map check and the refresh.
#include "editor/edit_ctrl.h"

namespace kelvo {

int32_t edit_ctrl_u::create_item(uint32_t type, node_item_u* end, node_item_u* start) {
    return -1;
}
bool edit_ctrl_u::can_begin_edge(node_item_u* node) {
    return false;
}
bool edit_ctrl_u::can_end_edge(node_item_u* node) {
    return false;
}
void edit_ctrl_u::click_place() {}
void edit_ctrl_u::click_delete() {}
void edit_ctrl_u::update_node_area(node_item_u* node) {}
void edit_ctrl_u::delete_item(kdop_item_u* item) {}
void edit_ctrl_u::delete_item_and_free_nodes(kdop_item_u* item) {}
node_item_u* edit_ctrl_u::find_node_near(node_item_u* node) {
    return nullptr;
}
void edit_ctrl_u::drop_node(node_item_u* node) {}
void edit_ctrl_u::split_node(node_item_u* node) {}
void edit_ctrl_u::mark_node_group(node_item_u* node) {}
void edit_ctrl_u::move_marked_nodes(const vec3_t& offset) {}
node_item_u* edit_ctrl_u::add_node_at(const vec3_t& position) {
    return nullptr;
}
void edit_ctrl_u::check_map() {}
void edit_ctrl_u::refresh_map() {}

} // namespace kelvo
