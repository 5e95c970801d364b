// The editor's tools: a map imported at the cursor, the selection deleted, exported into the
// base folder and turned a quarter turn, the camera bookmarks, and stamps picked, toggled and
// outlined on a road's terrain cells.
#include "editor_fixture.h"
#include "render/lines/lines.h"
#include "support/scripted_dialog_host.h"
#include "world/items/model_items.h"
#include "world/items/prefab_item.h"
#include "world/prefab_fixture.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

// The editor with its status line recorded.
class tools_editor_u : public edit_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&tools_editor_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit tools_editor_u(unit_system_t* system) : edit_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void show_status(const char* text) override { statuses.emplace_back(text); }

    std::vector<std::string> statuses;
};
inline const unit_descriptor_t tools_editor_u::descriptor =
    unit_describe("tools_editor", "tools_editor_u", &unit_create<tools_editor_u>,
                  &edit_ctrl_u::descriptor, tools_editor_u::attributes);

void expect_near(const vec3_t& got, const vec3_t& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

class edit_tools_test : public editor_fixture {
  protected:
    void SetUp() override {
        bank.register_type(&tools_editor_u::descriptor);
        ASSERT_NO_FATAL_FAILURE(editor_fixture::SetUp());
    }
    const unit_descriptor_t* editor_descriptor() override { return &tools_editor_u::descriptor; }
    tools_editor_u* tools() { return static_cast<tools_editor_u*>(editor.get()); }

    void select(std::initializer_list<node_item_u*> nodes) {
        editor->clear_selection();
        for (node_item_u* node : nodes)
            editor->select_node(node);
    }

    scripted_dialog_host_t host;
};

// ---- Import ----

TEST_F(edit_tools_test, an_import_shifts_the_map_by_the_cursor_on_the_ground_and_undoes_in_one_step) {
    // The map to import: one road, saved where the map dialog lists maps.
    add_road(add_node({1.0f, 2.0f, 3.0f}), add_node({21.0f, 2.0f, 3.0f}));
    editor->map_vector = {7.0f, 0.0f, 7.0f};
    ASSERT_TRUE(save_map_file(editor.get(), string("/map/part.mbd")));
    editor->clear_map();

    road_item_u* own = add_road(add_node({-50.0f, 0.0f, 0.0f}), add_node({-30.0f, 0.0f, 0.0f}));
    editor->map_vector = {-1.0f, 0.0f, -2.0f};
    const std::string before = map_body();

    // A cancelled dialog and a name outside the map folder import nothing.
    editor->cursor = {10.0f, 5.0f, 20.0f};
    host.file_answers = {std::nullopt, std::string("..")};
    editor->import_map_at_cursor();
    editor->import_map_at_cursor();
    EXPECT_EQ(map_body(), before);
    EXPECT_EQ(editor->undo_steps.count(), 0u);

    host.file_answers = {std::string("part.mbd")};
    editor->cursor = {10.0f, 5.0f, 20.0f};
    editor->import_map_at_cursor();
    ASSERT_EQ(host.file_requests.size(), 3u);
    EXPECT_TRUE(host.file_requests.back().open);
    EXPECT_EQ(editor->cursor.y, 0.0f);
    ASSERT_EQ(editor->items.count(), 2u);
    EXPECT_EQ(editor->items[0].get(), own);
    auto* imported = live_as<road_item_u>(editor->items[1].get());
    ASSERT_NE(imported, nullptr);
    expect_near(imported->start_node->position, {11.0f, 2.0f, 23.0f}, "start");
    expect_near(imported->end_node->position, {31.0f, 2.0f, 23.0f}, "end");
    // The map keeps its own start position.
    expect_near(editor->map_vector, {-1.0f, 0.0f, -2.0f}, "map vector");
    EXPECT_TRUE(messages.has("map part.mbd was imported with <10 0 20> offset", MSG_INFO));
    EXPECT_EQ(link_fault(), "");

    editor->undo();
    EXPECT_EQ(map_body(), before);
}

TEST_F(edit_tools_test, an_import_that_fails_part_way_leaves_the_map_as_it_was) {
    add_road(add_node({1.0f, 2.0f, 3.0f}), add_node({21.0f, 2.0f, 3.0f}));
    ASSERT_TRUE(save_map_file(editor.get(), string("/map/part.mbd")));
    const std::string whole = read_file("/map/part.mbd");
    write_file("/map/cut.mbd", whole.substr(0, whole.size() - 20));
    editor->clear_map();
    add_road(add_node({-50.0f, 0.0f, 0.0f}), add_node({-30.0f, 0.0f, 0.0f}));
    const std::string before = map_body();

    host.file_answers = {std::string("cut.mbd")};
    editor->import_map_at_cursor();
    EXPECT_EQ(map_body(), before);
    EXPECT_EQ(link_fault(), "");
}

// ---- Delete and export ----

TEST_F(edit_tools_test, delete_removes_the_items_beginning_at_selected_nodes_once_as_one_undo_step) {
    node_item_u* a = add_node({0.0f, 0.0f, 0.0f});
    node_item_u* b = add_node({20.0f, 0.0f, 0.0f});
    node_item_u* c = add_node({40.0f, 0.0f, 0.0f});
    node_item_u* d = add_node({60.0f, 0.0f, 0.0f});
    add_road(a, b);
    link_ptr_t<kdop_item_u> second(add_road(b, c));
    road_item_u* kept = add_road(c, d);
    const std::string before = map_body();

    // An empty selection deletes nothing and takes no undo step.
    editor->delete_selection();
    EXPECT_EQ(editor->items.count(), 3u);
    EXPECT_EQ(editor->undo_steps.count(), 0u);

    // d begins nothing; a and b begin the first two roads (b twice over).
    select({b, a, d, b});
    editor->delete_selection();
    EXPECT_EQ(editor->selection.count(), 0u);
    ASSERT_EQ(editor->items.count(), 1u);
    EXPECT_EQ(editor->items[0].get(), kept);
    EXPECT_EQ(second.get(), nullptr);
    // Only the last road's nodes stay.
    EXPECT_EQ(editor->nodes.count(), 2u);
    EXPECT_TRUE(editor->map_modified);
    EXPECT_EQ(link_fault(), "");
    EXPECT_EQ(editor->undo_steps.count(), 1u);

    editor->undo();
    EXPECT_EQ(map_body(), before);
}

TEST_F(edit_tools_test, export_writes_the_selection_into_the_base_map_folder) {
    // The program runs in <root>/game/bin: the base folder is <root>/base.
    fs::create_directories(folder / "game" / "bin");
    const fs::path was = fs::current_path();
    fs::current_path(folder / "game" / "bin");
    node_item_u* a = add_node({0.0f, 0.0f, 0.0f});
    add_road(a, add_node({20.0f, 0.0f, 0.0f}));

    // Nothing selected: no dialog.
    editor->export_selection_to_file();
    EXPECT_TRUE(host.file_requests.empty());

    // A cancelled dialog and a name outside the map folder write nothing.
    select({a});
    host.file_answers = {std::nullopt, std::string(".."), std::string("out.mbd")};
    editor->export_selection_to_file();
    editor->export_selection_to_file();
    EXPECT_FALSE(fs::exists(folder / "base" / "map"));
    editor->export_selection_to_file();
    fs::current_path(was);
    ASSERT_EQ(host.file_requests.size(), 3u);
    EXPECT_FALSE(host.file_requests.back().open);
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder / "base" / "map"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"out.mbd"});
    // The base folder was mounted only while the export wrote.
    EXPECT_FALSE(fs_file_exists(string("/map/out.mbd")));
    EXPECT_TRUE(messages.has("Map successfuly exported ....", MSG_INFO));
    // The export is the selection's map body, centred on it, as a copy writes it.
    const std::string exported = read_file("base/map/out.mbd");
    auto_ptr_t<file_t> written(fs_create(string("/copy.mbd")));
    ASSERT_TRUE(written && editor->export_selection(written.get()));
    written.reset();
    EXPECT_EQ(exported, read_file("/copy.mbd"));
}

// ---- The quarter turn ----

TEST_F(edit_tools_test, two_quarter_turns_take_a_node_across_the_centre_and_reverse_its_direction) {
    node_item_u* p = add_node({11.0f, 0.0f, 5.0f});
    node_item_u* q = add_node({9.0f, 0.0f, 5.0f});
    add_road(p, q);
    node_item_u* m = add_node({10.0f, 0.0f, 5.0f});
    auto* model = static_cast<model_item_u*>(add_item(KDOP_ITEM_MODEL, m));
    model->rotation.y = 30.0f;
    p->direction = {1.0f, 0.0f, 0.0f};

    // Below two nodes it does nothing and says so.
    select({p});
    EXPECT_FALSE(editor->rotate_selection_90());
    EXPECT_EQ(editor->undo_steps.count(), 0u);

    // The box of p, q and m: centre c = (10, 0, 5), p at c + (1, 0, 0).
    select({p, q, m});
    ASSERT_TRUE(editor->rotate_selection_90());
    EXPECT_EQ(editor->undo_steps.count(), 1u);
    EXPECT_EQ(editor->undo_count, 1u);
    expect_near(p->position, {10.0f, 0.0f, 6.0f}, "p once");
    expect_near(p->direction, {0.0f, 0.0f, 1.0f}, "p's direction once");
    EXPECT_FLOAT_EQ(model->rotation.y, -60.0f);
    EXPECT_TRUE(editor->map_modified);

    ASSERT_TRUE(editor->rotate_selection_90());
    expect_near(p->position, {9.0f, 0.0f, 5.0f}, "p twice");
    expect_near(q->position, {11.0f, 0.0f, 5.0f}, "q twice");
    expect_near(p->direction, {-1.0f, 0.0f, 0.0f}, "p's direction twice");
    expect_near(m->position, {10.0f, 0.0f, 5.0f}, "m twice");
    EXPECT_FLOAT_EQ(model->rotation.y, -150.0f);

    // Each undo turns the nodes and the model back a quarter.
    editor->undo();
    expect_near(p->position, {10.0f, 0.0f, 6.0f}, "p after one undo");
    EXPECT_FLOAT_EQ(model->rotation.y, -60.0f);
    editor->undo();
    expect_near(p->position, {11.0f, 0.0f, 5.0f}, "p after two undos");
    EXPECT_FLOAT_EQ(model->rotation.y, 30.0f);
}

TEST_F(edit_tools_test, two_selected_nodes_of_one_prefab_turn_it_and_its_nodes_once) {
    ASSERT_NO_FATAL_FAILURE(load_junction());
    auto* prefab = static_cast<prefab_item_u*>(add_item(KDOP_ITEM_PREFAB, add_node({5, 0, 5})));
    ASSERT_EQ(prefab->node_count(), 3u);
    std::vector<vec3_t> before;
    for (uint32_t slot = 0; slot < 3; ++slot)
        before.push_back(prefab->get_node(slot)->position);
    node_item_u* first = prefab->get_node(0);
    node_item_u* second = prefab->get_node(1);
    const vec3_t c = {(first->position.x + second->position.x) / 2, 0.0f,
                      (first->position.z + second->position.z) / 2};
    prefab->y_rotation = 10;

    select({first, second});
    ASSERT_TRUE(editor->rotate_selection_90());
    EXPECT_EQ(prefab->y_rotation, -80);
    for (uint32_t slot = 0; slot < 3; ++slot) {
        const vec3_t& b = before[slot];
        expect_near(prefab->get_node(slot)->position,
                    {c.x - (b.z - c.z), b.y, c.z + (b.x - c.x)}, "slot " + std::to_string(slot));
    }
    EXPECT_EQ(link_fault(), "");

    // The undo turns the prefab back with its nodes.
    editor->undo();
    EXPECT_EQ(prefab->y_rotation, 10);
    for (uint32_t slot = 0; slot < 3; ++slot)
        expect_near(prefab->get_node(slot)->position, before[slot],
                    "slot " + std::to_string(slot) + " after the undo");
    EXPECT_EQ(link_fault(), "");
}

// ---- Bookmarks ----

TEST_F(edit_tools_test, bookmarks_step_through_the_file_line_by_line) {
    // Without a path, or with a file that is not there, the key does nothing.
    editor->jump_to_next_bookmark();
    editor->bookmark_path.assign("/home/missing.txt");
    editor->jump_to_next_bookmark();
    EXPECT_TRUE(tools()->statuses.empty());
    EXPECT_EQ(editor->bookmark, 0u);

    write_file("/home/marks.txt", "start;-;1;2;3\r\n"
                                  "\r\n"
                                  "no bookmark\n"
                                  "bad;-;1;nan;3\n"
                                  "far;-;1;2;1e30\n"
                                  "two;-; 4 ;5;6\n"
                                  "six;-;1;2;3;4\n");
    editor->bookmark_path.assign("/home/marks.txt");
    edit_camera_u* view = editor->current_camera();
    ASSERT_NE(view, nullptr);
    // Each jump shows every bookmark up to the counter's line (empty lines are not counted)
    // and leaves the camera at the last of them.
    const struct {
        uint32_t counter_after;
        std::vector<std::string> shown;
        float x, z;
    } jumps[] = {
        {1, {"start"}, 1, 3},
        {2, {"start"}, 1, 3},
        {3, {"start"}, 1, 3},
        {4, {"start"}, 1, 3},
        {5, {"start", "two"}, 4, 6},
        {0, {"start", "two"}, 4, 6},
        {1, {"start"}, 1, 3},
    };
    for (const auto& jump : jumps) {
        tools()->statuses.clear();
        view->position = {0.0f, view->position.y, 0.0f};
        editor->jump_to_next_bookmark();
        EXPECT_EQ(editor->bookmark, jump.counter_after);
        EXPECT_EQ(tools()->statuses, jump.shown) << jump.counter_after;
        EXPECT_EQ(view->position.x, jump.x) << jump.counter_after;
        EXPECT_EQ(view->position.z, jump.z) << jump.counter_after;
    }
    EXPECT_TRUE(messages.has("[editor] /home/marks.txt: the y 'nan' of bookmark 'bad' is not a "
                             "finite number within [-1e+06, 1e+06]; the line is no bookmark.",
                             MSG_ERROR));

    // The file shrank below the counter: the next jump starts again at the first line.
    editor->bookmark = 5;
    write_file("/home/marks.txt", "one;-;7;0;8\nother;-;9;0;9\n");
    tools()->statuses.clear();
    editor->jump_to_next_bookmark();
    EXPECT_EQ(tools()->statuses, std::vector<std::string>{"one"});
    EXPECT_EQ(editor->bookmark, 1u);
    EXPECT_EQ(view->position.x, 7.0f);
}

// ---- Stamps ----

// A road from (0, 0, 0) to (30, 0, 0) (two steps) whose pooled segment holds a terrain grid by
// hand: the right strip's cells 4 m wide towards +z from z = 4, the left strip's towards -z
// from z = -4; lines 15 m apart along x.
class edit_stamp_test : public edit_tools_test {
  protected:
    road_item_u* stamped_road(uint32_t right, uint32_t left, uint32_t vertex_limit = UINT32_MAX,
                              bool terrain = false) {
        road_item_u* road = add_road(add_node({0, 0, 0}), add_node({30, 0, 0}));
        road->right.quad_count = int16_t(right);
        road->left.quad_count = int16_t(left);
        road->length = 30.0f;
        if (terrain)
            road->map_flags |= ROAD_TERRAIN_EDGE;
        const uint32_t steps = terrain ? road->terrain_step_count() : road->step_count();
        const uint32_t lines = steps + 1;
        std::vector<vec3_t> grid;
        for (uint32_t j = 0; j < lines && right; ++j)
            for (uint32_t k = 0; k <= right; ++k)
                grid.push_back({30.0f * float(j) / float(steps), 0.5f, 4.0f + 4.0f * float(k)});
        for (uint32_t j = 0; j < lines && left && !terrain; ++j)
            for (uint32_t k = 0; k <= left; ++k)
                grid.push_back({30.0f * float(j) / float(steps), 0.5f, -4.0f - 4.0f * float(k)});
        std::vector<uint32_t> v(ROAD_GRID_PART + 1, 0), i(ROAD_GRID_PART + 1, 0);
        v[ROAD_GRID_PART] = std::min(uint32_t(grid.size()), vertex_limit);
        segment_t* segment = editor->take_segment();
        EXPECT_NE(segment, nullptr);
        if (!segment || !segment->alloc_parts(uint32_t(v.size()), v.data(), i.data(), 0))
            return road;
        for (uint32_t n = 0; n < v[ROAD_GRID_PART]; ++n) {
            pnct_vertex_t& out = segment->vertex_data[ROAD_GRID_PART][n];
            out = {};
            out.position[0] = grid[n].x;
            out.position[1] = grid[n].y;
            out.position[2] = grid[n].z;
        }
        segment->item = road;
        road->segment = segment;
        road->bounds = kdop_box({15.0f, 0.0f, 0.0f}, {20.0f, 10.0f, 40.0f});
        return road;
    }
    void pick(float x, float z) {
        editor->cursor = {x, 0.0f, z};
        editor->pick_stamp_cell();
    }
    static constexpr uint32_t ROAD_GRID_PART = SEGMENT_ROAD_TERRAIN_FIRST;
};

TEST_F(edit_stamp_test, the_cell_under_the_cursor_is_found_on_either_side) {
    road_item_u* road = stamped_road(2, 1);
    const struct {
        float x, z;
        bool hit;
        int32_t along, across;
    } cases[] = {
        {20, 9, true, 1, 2},     {5, 5, true, 0, 1},   {29, -7, true, 1, -1},
        {5, 0, false, 0, 0},     {5, 13, false, 0, 0}, {31, 5, false, 0, 0},
        {5, -8.5f, false, 0, 0}, // beyond the left strip's one cell
    };
    for (const auto& c : cases) {
        pick(c.x, c.z);
        EXPECT_EQ(editor->stamp_cell_shown, c.hit) << c.x << " " << c.z;
        EXPECT_EQ(editor->hover_road.get(), c.hit ? road : nullptr) << c.x << " " << c.z;
        if (!c.hit)
            continue;
        EXPECT_EQ(editor->stamp_cell_along, c.along) << c.x << " " << c.z;
        EXPECT_EQ(editor->stamp_cell_across, c.across) << c.x << " " << c.z;
    }
    // The corners of (1, 2): lines 1 and 2, columns 1 and 2 of the right strip, in loop order.
    pick(20, 9);
    const vec3_t want[4] = {{15, 0.5f, 8}, {30, 0.5f, 8}, {30, 0.5f, 12}, {15, 0.5f, 12}};
    for (uint32_t i = 0; i < 4; ++i)
        expect_near(editor->stamp_cell[i], want[i], "corner " + std::to_string(i));

    // A cursor outside the road's bounds finds nothing.
    road->bounds = kdop_box({500.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
    pick(20, 9);
    EXPECT_FALSE(editor->stamp_cell_shown);
}

TEST_F(edit_stamp_test, cells_the_segment_does_not_hold_and_the_left_side_of_a_terrain_edge_are_skipped) {
    // Right 2 cells x 2 steps = 9 vertices, then the left strip's first line of 2 and one more:
    // the left cell (0, -1) needs the left strip's vertex 3.
    stamped_road(2, 1, 12);
    pick(5, -6);
    EXPECT_FALSE(editor->stamp_cell_shown);
    pick(20, 9);
    EXPECT_TRUE(editor->stamp_cell_shown);
    editor->clear_map();

    // A terrain edge has 4 m steps and its right strip only.
    stamped_road(1, 1, UINT32_MAX, true);
    pick(5, 6);
    EXPECT_TRUE(editor->stamp_cell_shown);
    EXPECT_EQ(editor->stamp_cell_along, 1);
    EXPECT_EQ(editor->stamp_cell_across, 1);
    pick(5, -6);
    EXPECT_FALSE(editor->stamp_cell_shown);
}

TEST_F(edit_stamp_test, a_stamp_is_added_then_removed_only_with_the_modifier_each_as_one_undo_step) {
    road_item_u* road = stamped_road(2, 1);
    editor->stamp_template = 3;
    editor->stamp_material = 5;
    const std::string bare = map_body();
    pick(29, -7);
    ASSERT_TRUE(editor->stamp_cell_shown);

    editor->toggle_stamp(false);
    ASSERT_EQ(road->stamps.count(), 1u);
    const stamp_record_t made = road->stamps[0]->record();
    EXPECT_EQ(made.template_index, 3u);
    EXPECT_EQ(made.material, 5u);
    EXPECT_EQ(made.cell_along, 1);
    EXPECT_EQ(made.cell_across, -1);
    EXPECT_EQ(editor->undo_steps.count(), 1u);
    const std::string stamped = map_body();

    // A press without the modifier on a stamped cell changes nothing.
    editor->toggle_stamp(false);
    EXPECT_EQ(road->stamps.count(), 1u);
    EXPECT_EQ(editor->undo_steps.count(), 1u);

    editor->toggle_stamp(true);
    EXPECT_EQ(road->stamps.count(), 0u);
    EXPECT_EQ(editor->undo_steps.count(), 2u);
    EXPECT_EQ(map_body(), bare);

    editor->undo();
    EXPECT_EQ(map_body(), stamped);
    editor->undo();
    EXPECT_EQ(map_body(), bare);
}

TEST_F(edit_stamp_test, outlines_are_drawn_for_the_target_roads_stamps_on_cells_it_has) {
    road_item_u* road = stamped_road(2, 1);
    auto stamp_at = [&](int32_t along, int32_t across) {
        road->stamps.clear();
        owner_ptr_t<stamp_item_u> stamp(
            static_cast<stamp_item_u*>(units.create_unit(&stamp_item_u::descriptor)));
        stamp->cell_along = along;
        stamp->cell_across = across;
        road->stamps.prepend_move(0, std::move(stamp));
    };
    const struct {
        int32_t along, across;
        bool terrain;
        bool drawn;
    } cases[] = {
        {1, 2, false, true},   {1, -1, false, true},  {2, 1, false, false}, {-1, 1, false, false},
        {0, 3, false, false},  {0, -2, false, false}, {0, 0, false, false},
        {0, -1, true, false}, // the left side of a terrain edge
    };
    for (const auto& c : cases) {
        road->map_flags = c.terrain ? uint32_t(ROAD_TERRAIN_EDGE) : 0u;
        stamp_at(c.along, c.across);
        editor->hover_road = road;
        editor->draw_stamp_outlines();
        EXPECT_EQ(lines_page_count(), c.drawn ? 1u : 0u) << c.along << " " << c.across;
        lines_done();
        // Without a target road nothing is drawn.
        editor->hover_road.reset();
        editor->draw_stamp_outlines();
        EXPECT_EQ(lines_page_count(), 0u);
    }
}

} // namespace
} // namespace kelvo
