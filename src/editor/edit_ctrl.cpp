#include "editor/edit_ctrl.h"

#include "editor/editor_hud.h"
#include "management/ghud.h"
#include "ui/core/ui_view.h"
#include "units/unit_system.h"

namespace kelvo {

const unit_attribute_t edit_ctrl_u::attributes[] = {
    {&edit_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t edit_ctrl_u::descriptor =
    unit_describe("edit_ctrl", "edit_ctrl_u", &unit_create<edit_ctrl_u>, &base_ctrl_u::descriptor,
                  edit_ctrl_u::attributes);

edit_ctrl_u* edit_ctrl_current() {
    return live_as<edit_ctrl_u>(controller_current());
}

edit_ctrl_u::edit_ctrl_u(unit_system_t* system) : base_ctrl_u(system) {
    tool = EDIT_MODE_NONE;
    pick_kind = KDOP_ITEM_ROAD;
}

edit_ctrl_u::~edit_ctrl_u() = default;

void edit_ctrl_u::destroy() {
    base_ctrl_u::destroy();
}

unit_base_t* edit_ctrl_u::clone() const {
    unit_system_t* system = get_unit_system(system_index());
    return system ? system->create_unit(&descriptor) : nullptr;
}

bool edit_ctrl_u::init() {
    return base_ctrl_u::init();
}

void edit_ctrl_u::update() {
    base_ctrl_u::update();
}

void edit_ctrl_u::render() {}

int32_t edit_ctrl_u::item_index(kdop_item_u* item) {
    return base_ctrl_u::item_index(item);
}
int32_t edit_ctrl_u::node_index(node_item_u* node) {
    return base_ctrl_u::node_index(node);
}
void edit_ctrl_u::remove_node(node_item_u* node) {
    remove_node_from_selection(node);
    base_ctrl_u::remove_node(node);
}
bool edit_ctrl_u::cut_away_test(kdop_item_u* item) {
    return base_ctrl_u::cut_away_test(item);
}
quat_t edit_ctrl_u::focus_rotation() {
    return {1.0f, 0.0f, 0.0f, 0.0f};
}
vec3_t edit_ctrl_u::view_position() {
    return {0.0f, 0.0f, 0.0f};
}
placement_t edit_ctrl_u::focus_placement() {
    return placement_t{};
}
void edit_ctrl_u::compute_view_kdops() {
    base_ctrl_u::compute_view_kdops();
}
bool edit_ctrl_u::is_outside_view(const kdop_t& bounds, int32_t view_class) {
    return base_ctrl_u::is_outside_view(bounds, view_class);
}
void edit_ctrl_u::load_hud() {}
void edit_ctrl_u::on_mouse_move(vec3_t& point, float x, float y) {}
void edit_ctrl_u::quit_editor() {}
void edit_ctrl_u::select_camera(uint32_t which) {}
void edit_ctrl_u::set_mode(uint32_t mode) {
    tool = int32_t(mode);
}
void edit_ctrl_u::set_item_type(uint32_t type) {
    pick_kind = int32_t(type);
}
void edit_ctrl_u::set_grid(float step) {}
kdop_item_u* edit_ctrl_u::get_template_item(uint32_t type) {
    return nullptr;
}
void edit_ctrl_u::edit_template_item(bool selective) {}
void edit_ctrl_u::rebuild_segment_owner_items() {}
void edit_ctrl_u::move_camera_to_item(uint32_t index) {}
void edit_ctrl_u::move_camera_to_city(uint32_t city) {}
void edit_ctrl_u::move_camera_to(const vec3_t& position) {
    if (edit_camera_u* camera = current_camera())
        camera->set_ground_position(position);
}

namespace {

// Tells the item that begins at node whether the node is selected.
void tell_forward_item(node_item_u* node, bool selected) {
    if (kdop_item_u* item = node ? live_as<kdop_item_u>(node->forward_item.get()) : nullptr)
        item->set_selected(selected, node);
}

} // namespace

void edit_ctrl_u::select_node(node_item_u* node) {
    if (!node || is_selected(node))
        return;
    selection_item_t entry;
    entry.node = node;
    entry.work = 1;
    if (!selection.prepend_move(selection.count(), entry))
        return;
    tell_forward_item(node, true);
}

void edit_ctrl_u::clear_selection() {
    for (selection_item_t& entry : selection)
        tell_forward_item(entry.node.get(), false);
    selection.clear();
}

void edit_ctrl_u::remove_node_from_selection(node_item_u* node) {
    for (uint32_t i = 0; i < selection.count(); ++i)
        if (selection[i].node.get() == node) {
            tell_forward_item(node, false);
            selection.remove(i);
            return;
        }
}

bool edit_ctrl_u::is_selected(const node_item_u* node) const {
    for (const selection_item_t& entry : selection)
        if (entry.node.get() == node)
            return true;
    return false;
}
edit_camera_u* edit_ctrl_u::current_camera() const {
    return camera_link.get();
}
float edit_ctrl_u::current_zoom() const {
    edit_camera_u* camera = current_camera();
    return camera ? camera->get_zoom() : 0.0f;
}
editor_hud_hdl_u* edit_ctrl_u::hud_handler() const {
    return nullptr;
}
float edit_ctrl_u::top_view_depth(float height) {
    const float depth = EDITOR_TOP_DEPTH_FACTOR * height;
    return depth < EDITOR_TOP_DEPTH_MIN ? EDITOR_TOP_DEPTH_MIN : depth;
}
void edit_ctrl_u::step_pick_handler(int32_t direction) {}
void edit_ctrl_u::set_far_distance(float distance) {}
void edit_ctrl_u::reset_view_area() {}
void edit_ctrl_u::build_background_map() {}
void edit_ctrl_u::build_start_marker() {}
void edit_ctrl_u::release_protos() {}
void edit_ctrl_u::draw_node_markers(kdop_item_u* item) {}

} // namespace kelvo
