// The editor controller without a display: its index modes, the top view's volumes and focus,
// the selection, the mode change that drops an unfinished edge, the templates and the grid, and
// its activation and deactivation.
#include "editor/edit_ctrl.h"
#include "kernel/cmd/cmd.h"
#include "kernel/math/quaternion.h"
#include "world/items/area_items.h"
#include "world/world_ctrl_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvo {
namespace {

// A test item that records its selection changes and property dialogs.
class recording_item_u : public test_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&recording_item_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit recording_item_u(unit_system_t* system) : test_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void set_selected(bool on, node_item_u* node) override {
        changes.push_back({on, node});
    }
    int32_t property_dialog(bool flag) override {
        ++dialogs;
        state_at_dialog = state;
        return 0;
    }

    std::vector<std::pair<bool, node_item_u*>> changes;
    uint32_t dialogs = 0;
    uint32_t state_at_dialog = 0;
};
inline const unit_descriptor_t recording_item_u::descriptor =
    unit_describe("recording_item", "recording_item_u", &unit_create<recording_item_u>,
                  &test_item_u::descriptor, recording_item_u::attributes);

// The editor with the dialogs and files of its later tools counted.
class counting_editor_u : public edit_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&counting_editor_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit counting_editor_u(unit_system_t* system) : edit_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void select_stamp() override { ++stamp_dialogs; }
    void load_mission_definition() override { ++definition_loads; }
    void save_mission_definition() override { ++definition_saves; }

    uint32_t stamp_dialogs = 0, definition_loads = 0, definition_saves = 0;
};
inline const unit_descriptor_t counting_editor_u::descriptor =
    unit_describe("counting_editor", "counting_editor_u", &unit_create<counting_editor_u>,
                  &edit_ctrl_u::descriptor, counting_editor_u::attributes);

class edit_ctrl_test : public world_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_fixture::SetUp());
        for (const unit_descriptor_t* d : {&edit_ctrl_u::descriptor, &top_camera_u::descriptor,
                                           &free_camera_u::descriptor})
            bank.register_type(d);
        world_set_services(&services);
        editor = static_cast<counting_editor_u*>(units.create_unit(&counting_editor_u::descriptor));
        ASSERT_NE(editor.get(), nullptr);
        editor->top_camera =
            static_cast<top_camera_u*>(units.create_unit(&top_camera_u::descriptor));
        editor->free_camera =
            static_cast<free_camera_u*>(units.create_unit(&free_camera_u::descriptor));
    }
    void TearDown() override {
        editor.reset();
        world_set_services(nullptr);
        world_fixture::TearDown();
    }

    recording_item_u* add_item(node_item_u* first, node_item_u* last) {
        auto* item = static_cast<recording_item_u*>(units.create_unit(&recording_item_u::descriptor));
        item->link_nodes(first, last);
        if (first)
            first->forward_item = item;
        if (last)
            last->backward_item = item;
        editor->items.prepend_move(editor->items.count(), owner_ptr_t<kdop_item_u>(item));
        return item;
    }
    node_item_u* add_node(const vec3_t& at) {
        return base_ctrl_u::find_or_add_node(editor->nodes, at);
    }

    test_world_services_t services;
    owner_ptr_t<counting_editor_u> editor;
};

TEST_F(edit_ctrl_test, top_camera_focus_is_unturned_and_the_free_camera_keeps_its_own) {
    const quat_t turned = quat_from_axis_angle(1.0f, {0.0f, 1.0f, 0.0f});
    editor->top_camera->orientation = turned;
    editor->free_camera->orientation = turned;
    editor->select_camera(EDIT_CAMERA_TOP);
    const quat_t top = editor->focus_rotation();
    EXPECT_EQ(top.w, 1.0f);
    EXPECT_EQ(top.x, 0.0f);
    EXPECT_EQ(top.y, 0.0f);
    EXPECT_EQ(top.z, 0.0f);
    EXPECT_EQ(editor->active_camera, editor->top_camera.get());

    editor->select_camera(EDIT_CAMERA_FREE);
    EXPECT_FLOAT_EQ(editor->focus_rotation().y, turned.y);
    EXPECT_EQ(editor->active_camera, editor->free_camera.get());
    // Any other number only re-links the focus camera.
    editor->select_camera(7);
    EXPECT_EQ(editor->current_camera(), editor->free_camera.get());
    EXPECT_EQ(editor->camera.get(), editor->free_camera.get());
}

TEST_F(edit_ctrl_test, item_and_node_indices_follow_the_index_mode) {
    node_item_u* a = add_node({0.0f, 0.0f, 0.0f});
    node_item_u* b = add_node({10.0f, 0.0f, 0.0f});
    add_item(a, b);
    recording_item_u* second = add_item(b, nullptr);
    editor->number_items_and_nodes();
    owner_ptr_t<kdop_item_u> stray(
        static_cast<kdop_item_u*>(units.create_unit(&recording_item_u::descriptor)));
    owner_ptr_t<node_item_u> stray_node(
        static_cast<node_item_u*>(units.create_unit(&node_item_u::descriptor)));
    editor->subset_items.prepend_copy(0, static_cast<kdop_item_u*>(second));
    editor->subset_nodes.prepend_copy(0, b);

    struct row_t {
        uint32_t mode;
        int32_t second, stray, node_b, stray_node;
    } rows[] = {
        {EDIT_INDEX_STORED, 1, int32_t(MAP_INDEX_NONE), 1, -2},
        {EDIT_INDEX_SUBSET, 0, -1, 0, -1},
        {EDIT_INDEX_NONE, -1, -1, -1, -1},
        {EDIT_INDEX_SEARCH, 1, -1, 1, -1},
    };
    for (const row_t& row : rows) {
        editor->index_mode = row.mode;
        EXPECT_EQ(editor->item_index(second), row.second) << row.mode;
        if (row.mode != EDIT_INDEX_STORED)
            EXPECT_EQ(editor->item_index(stray.get()), row.stray) << row.mode;
        EXPECT_EQ(editor->node_index(b), row.node_b) << row.mode;
        if (row.stray_node != -2)
            EXPECT_EQ(editor->node_index(stray_node.get()), row.stray_node) << row.mode;
        EXPECT_EQ(editor->item_index(static_cast<kdop_item_u*>(nullptr)), -1) << row.mode;
        EXPECT_EQ(editor->node_index(nullptr), -1) << row.mode;
    }
}

TEST_F(edit_ctrl_test, top_view_reaches_at_least_600_m_and_then_1_2_times_the_height) {
    EXPECT_FLOAT_EQ(edit_ctrl_u::top_view_depth(100.0f), 600.0f);
    EXPECT_FLOAT_EQ(edit_ctrl_u::top_view_depth(1000.0f), 1200.0f);

    // The top camera 1000 m up looking straight down: the box reaches 1200 m below it, and an
    // item far to the side is outside while one under the camera is inside.
    editor->select_camera(EDIT_CAMERA_TOP);
    editor->top_camera->zoom = (1000.0f + 250.0f) / 10250.0f;
    editor->top_camera->reset_view();
    ASSERT_NEAR(editor->top_camera->position.y, 1000.0f, 0.01f);
    editor->compute_view_kdops();
    EXPECT_NEAR(editor->view_volumes[0].min[1], -200.0f, 0.1f);
    EXPECT_NEAR(editor->view_volumes[2].max[1], 1000.0f, 0.1f);
    kdop_t under = kdop_empty();
    kdop_grow(under, {0.0f, 0.0f, 0.0f});
    kdop_derive_diagonals(under);
    kdop_t aside = kdop_empty();
    kdop_grow(aside, {5000.0f, 0.0f, 0.0f});
    kdop_derive_diagonals(aside);
    for (int32_t c = 0; c < 3; ++c) {
        EXPECT_FALSE(editor->is_outside_view(under, c)) << c;
        EXPECT_TRUE(editor->is_outside_view(aside, c)) << c;
    }
}

TEST_F(edit_ctrl_test, selection_holds_a_node_once_and_tells_its_item) {
    node_item_u* a = add_node({0.0f, 0.0f, 0.0f});
    node_item_u* b = add_node({10.0f, 0.0f, 0.0f});
    recording_item_u* road = add_item(a, b);
    editor->select_node(a);
    editor->select_node(a);
    editor->select_node(nullptr);
    editor->select_node(b);
    ASSERT_EQ(editor->selection.count(), 2u);
    EXPECT_EQ(editor->selection[0].work, 1);
    // b begins no item: only a's road heard of it.
    ASSERT_EQ(road->changes.size(), 1u);
    EXPECT_EQ(road->changes[0], std::make_pair(true, a));

    // A node removed from the map leaves the selection first.
    editor->remove_node(a);
    ASSERT_EQ(editor->selection.count(), 1u);
    EXPECT_EQ(editor->selection[0].node.get(), b);
    EXPECT_EQ(road->changes.back(), std::make_pair(false, a));
    EXPECT_EQ(editor->nodes.count(), 1u);

    editor->clear_selection();
    EXPECT_EQ(editor->selection.count(), 0u);
}

TEST_F(edit_ctrl_test, a_mode_change_drops_an_edge_start_without_items) {
    node_item_u* lone = add_node({0.0f, 0.0f, 0.0f});
    node_item_u* a = add_node({10.0f, 0.0f, 0.0f});
    node_item_u* b = add_node({20.0f, 0.0f, 0.0f});
    add_item(a, b);
    editor->edge_start_node = lone;
    editor->picked_node = a;
    owner_ptr_t<sign_item_u> sign(static_cast<sign_item_u*>(units.create_unit(&sign_item_u::descriptor)));
    editor->picked_sign = sign.get();
    editor->picked_sign_owner = editor->items[0].get();
    editor->tool_state = 1;
    editor->stamp_cell_shown = true;
    editor->set_mode(EDIT_MODE_DELETE);
    EXPECT_EQ(editor->edit_mode(), uint32_t(EDIT_MODE_DELETE));
    EXPECT_EQ(editor->nodes.count(), 2u);
    EXPECT_EQ(editor->edge_start_node.get(), nullptr);
    EXPECT_EQ(editor->picked_node.get(), nullptr);
    EXPECT_EQ(editor->picked_sign.get(), nullptr);
    EXPECT_EQ(editor->picked_sign_owner.get(), nullptr);
    EXPECT_EQ(editor->tool_state, 0u);
    EXPECT_FALSE(editor->stamp_cell_shown);

    // A start node that carries an item stays in the map.
    editor->edge_start_node = a;
    editor->set_mode(EDIT_MODE_NEW_ITEM);
    EXPECT_EQ(editor->nodes.count(), 2u);
    EXPECT_EQ(editor->edge_start_node.get(), nullptr);

    // The bus-line mode empties the line and raises the flag; leaving it lowers the flag.
    editor->bus_line.prepend_copy(0, 5u);
    editor->set_mode(EDIT_MODE_BUS_LINE_ADD);
    EXPECT_TRUE(editor->mission_definition);
    EXPECT_EQ(editor->bus_line.count(), 0u);
    EXPECT_EQ(editor->definition_loads, 1u);
    EXPECT_EQ(editor->definition_saves, 0u);
    editor->set_mode(EDIT_MODE_NONE);
    EXPECT_FALSE(editor->mission_definition);
    EXPECT_EQ(editor->definition_saves, 1u);
    // Only a mode change out of the bus line writes the definition; the brush asks for a stamp.
    editor->set_mode(EDIT_MODE_BRUSH);
    EXPECT_EQ(editor->definition_saves, 1u);
    EXPECT_EQ(editor->stamp_dialogs, 1u);
}

TEST_F(edit_ctrl_test, templates_by_type_and_the_road_mask_mode) {
    auto* road = static_cast<recording_item_u*>(units.create_unit(&recording_item_u::descriptor));
    road->type = KDOP_ITEM_ROAD;
    auto* model = static_cast<recording_item_u*>(units.create_unit(&recording_item_u::descriptor));
    model->type = KDOP_ITEM_MODEL;
    editor->template_items[4] = road;
    editor->template_items[1] = model;
    EXPECT_EQ(editor->get_template_item(KDOP_ITEM_ROAD), road);
    EXPECT_EQ(editor->get_template_item(KDOP_ITEM_MODEL), model);
    for (uint32_t type : {0u, 5u, 13u, 15u, 17u})
        EXPECT_EQ(editor->get_template_item(type), nullptr) << type;

    // Selective on a road: the edit-mask word becomes the top bit alone.
    road->state = 0x12;
    editor->set_item_type(KDOP_ITEM_ROAD);
    editor->edit_template_item(true);
    EXPECT_EQ(road->state_at_dialog, ITEM_STATE_COPY_SETTINGS);
    // Not selective: only the top bit goes.
    road->state = ITEM_STATE_COPY_SETTINGS | 0x12;
    editor->edit_template_item(false);
    EXPECT_EQ(road->state_at_dialog, 0x12u);
    // Selective on any other type only clears the top bit.
    model->state = ITEM_STATE_COPY_SETTINGS | 0x4;
    editor->set_item_type(KDOP_ITEM_MODEL);
    editor->edit_template_item(true);
    EXPECT_EQ(model->state_at_dialog, 0x4u);
    EXPECT_EQ(road->dialogs + model->dialogs, 3u);
    // A type without a template opens nothing.
    editor->set_item_type(KDOP_ITEM_CITY);
    editor->edit_template_item(false);
    EXPECT_EQ(road->dialogs + model->dialogs, 3u);
}

TEST_F(edit_ctrl_test, grid_step_goes_to_the_top_camera_with_its_inverse) {
    editor->set_grid(2.0f);
    EXPECT_FLOAT_EQ(editor->top_camera->grid_step, 2.0f);
    EXPECT_FLOAT_EQ(editor->top_camera->grid_inverse, 0.5f);
    // A step that is no length leaves the grid.
    for (float bad : {0.0f, -1.0f, NAN})
        editor->set_grid(bad);
    EXPECT_FLOAT_EQ(editor->top_camera->grid_step, 2.0f);
}

TEST_F(edit_ctrl_test, the_camera_goes_to_an_item_or_the_items_of_a_city) {
    editor->select_camera(EDIT_CAMERA_TOP);
    node_item_u* a = add_node({100.0f, 0.0f, 200.0f});
    node_item_u* b = add_node({110.0f, 0.0f, 200.0f});
    add_item(a, b);
    editor->move_camera_to_item(0);
    EXPECT_EQ(editor->top_camera->position.x, 100.0f);
    EXPECT_EQ(editor->top_camera->position.z, 200.0f);
    editor->move_camera_to_item(1);
    EXPECT_EQ(editor->top_camera->position.x, 100.0f);

    // Cities by their place in the world definitions' city list.
    resource_server_u* defs = load_server();
    editor->resource_server = defs;
    owner_ptr_t<city_data_u> first(static_cast<city_data_u*>(units.create_unit(&city_data_u::descriptor)));
    owner_ptr_t<city_data_u> second(static_cast<city_data_u*>(units.create_unit(&city_data_u::descriptor)));
    defs->cities.prepend_move(0, owner_ptr_t<unit_base_t>(first.get()));
    defs->cities.prepend_move(1, owner_ptr_t<unit_base_t>(second.get()));
    auto* city = static_cast<city_item_u*>(units.create_unit(&city_item_u::descriptor));
    node_item_u* centre = add_node({-50.0f, 0.0f, 70.0f});
    city->link_nodes(centre, nullptr);
    city->city = second.get();
    editor->items.prepend_move(editor->items.count(), owner_ptr_t<kdop_item_u>(city));
    EXPECT_EQ(editor->city_number(city), 1);
    editor->move_camera_to_city(0);
    EXPECT_EQ(editor->top_camera->position.x, 100.0f);
    editor->move_camera_to_city(1);
    EXPECT_EQ(editor->top_camera->position.x, -50.0f);
    EXPECT_EQ(editor->top_camera->position.z, 70.0f);
}

TEST_F(edit_ctrl_test, the_pointer_finds_the_ground_only_from_the_top_camera) {
    editor->select_camera(EDIT_CAMERA_FREE);
    vec3_t point = {1.0f, 2.0f, 3.0f};
    editor->on_mouse_move(point, 0.5f, 0.5f);
    EXPECT_EQ(point.x, 1.0f);
    EXPECT_EQ(editor->cursor.z, 3.0f);
    // The top camera over (10, 20) with a pick matrix that maps a metre to a tenth of the screen.
    editor->select_camera(EDIT_CAMERA_TOP);
    editor->top_camera->position = {10.0f, 100.0f, 20.0f};
    // x' = (x - 10) / 10, y' = (z - 20) / 10.
    mat4_t pick;
    pick.set_diagonal(1.0f);
    pick[0] = 0.1f;
    pick[3] = -1.0f;
    pick[5] = 0.0f;
    pick[6] = 0.1f;
    pick[7] = -2.0f;
    editor->top_camera->pick_matrix = pick;
    point = {0.0f, 0.0f, 0.0f};
    editor->on_mouse_move(point, 0.5f, -0.5f);
    EXPECT_NEAR(point.x, 15.0f, 1e-3f);
    EXPECT_NEAR(point.z, 15.0f, 1e-3f);
    EXPECT_NEAR(editor->cursor.x, 15.0f, 1e-3f);
}

TEST_F(edit_ctrl_test, the_cameras_reach_the_editor_through_its_keys_host) {
    editor->select_camera(EDIT_CAMERA_TOP);
    edit_camera_set_host(editor.get());
    edit_camera_host_t* host = edit_camera_get_host();
    host->set_tool(EDIT_MODE_HEIGHT);
    EXPECT_EQ(editor->edit_mode(), uint32_t(EDIT_MODE_HEIGHT));
    host->set_pick_kind(KDOP_ITEM_PREFAB);
    EXPECT_EQ(editor->item_type(), uint32_t(KDOP_ITEM_PREFAB));
    host->switch_camera_mode(EDIT_CAMERA_MODE_FREE);
    EXPECT_EQ(host->active_camera, editor->free_camera.get());
    // The controller leaves the cameras when it goes.
    editor.reset();
    unit_flush_deferred_destroy();
    EXPECT_EQ(edit_camera_get_host(), nullptr);
}

// Without a display or a game process: the activation makes the templates on their node, the
// cameras, the background grid and the start marker, and selects the top camera, mode 0, roads and
// a 10 cm grid; the deactivation lets go of all of it.
TEST_F(edit_ctrl_test, activation_prepares_the_editor_and_deactivation_lets_it_go) {
    editor->top_camera.reset();
    editor->free_camera.reset();
    editor->map_vector = {5.0f, 1.0f, -3.0f};
    editor->init();
    EXPECT_EQ(editor->current_camera(), editor->top_camera.get());
    ASSERT_NE(editor->top_camera.get(), nullptr);
    ASSERT_NE(editor->free_camera.get(), nullptr);
    EXPECT_EQ(edit_camera_get_host(), editor.get());
    EXPECT_EQ(editor->edit_mode(), 0u);
    EXPECT_EQ(editor->item_type(), uint32_t(KDOP_ITEM_ROAD));
    EXPECT_FLOAT_EQ(editor->top_camera->grid_step, 0.1f);
    EXPECT_FLOAT_EQ(editor->top_camera->grid_inverse, 10.0f);
    const int32_t types[5] = {KDOP_ITEM_BUILDINGS, KDOP_ITEM_MODEL, KDOP_ITEM_MISSION_MODEL,
                              KDOP_ITEM_PREFAB, KDOP_ITEM_ROAD};
    for (uint32_t i = 0; i < 5; ++i) {
        kdop_item_u* item = editor->template_items[i].get();
        ASSERT_NE(item, nullptr) << i;
        EXPECT_EQ(item->type_id(), types[i]);
        EXPECT_EQ(item->get_node(0), editor->template_node.get()) << i;
    }
    EXPECT_EQ(editor->icon_buffer.capacity, EDITOR_ICON_ARENA_SIZE);
    EXPECT_EQ(editor->label_buffer.capacity, EDITOR_LABEL_ARENA_SIZE);

    // The background grid: vertex (i, j) at (1280 i - 5120, -15, 1050 j - 4200), two triangles
    // a cell.
    const edit_map_vertex_t& last = editor->background_vertices[80];
    EXPECT_EQ(last.position.x, 5120.0f);
    EXPECT_EQ(last.position.y, -15.0f);
    EXPECT_EQ(last.position.z, 4200.0f);
    EXPECT_FLOAT_EQ(last.u, 1.0f);
    const edit_map_vertex_t& mid = editor->background_vertices[1 * 9 + 2];
    EXPECT_EQ(mid.position.x, -2560.0f);
    EXPECT_EQ(mid.position.z, -3150.0f);
    EXPECT_FLOAT_EQ(mid.u, 0.25f);
    EXPECT_FLOAT_EQ(mid.v, 0.125f);
    uint32_t uses[81] = {};
    for (uint16_t index : editor->background_indices) {
        ASSERT_LT(index, 81u);
        ++uses[index];
    }
    EXPECT_EQ(uses[0], 1u);  // a corner of the grid: one triangle
    EXPECT_EQ(uses[8], 2u);  // the other split corner: both triangles of its cell
    EXPECT_EQ(uses[40], 6u); // an inner vertex
    // The start marker: 2 m wide, 2 m tall, standing on the start position.
    for (const vec3_t& corner : editor->start_corners) {
        EXPECT_FLOAT_EQ(std::fabs(corner.x - 5.0f), 1.0f);
        EXPECT_FLOAT_EQ(std::fabs(corner.z + 3.0f), 1.0f);
        EXPECT_TRUE(corner.y == 1.0f || corner.y == 3.0f);
    }

    // The unit's memory stays until the deferred destruction runs.
    edit_ctrl_u* gone = editor.get();
    gone->destroy();
    EXPECT_EQ(gone->top_camera.get(), nullptr);
    EXPECT_EQ(gone->free_camera.get(), nullptr);
    EXPECT_EQ(gone->current_camera(), nullptr);
    EXPECT_EQ(gone->template_node.get(), nullptr);
    for (owner_ptr_t<kdop_item_u>& item : gone->template_items)
        EXPECT_EQ(item.get(), nullptr);
    EXPECT_EQ(gone->icon_buffer.capacity, 0u);
    EXPECT_EQ(edit_camera_get_host(), nullptr);
}

} // namespace
} // namespace kelvo
