// The undo steps the editor's operations take, seen from the operations: a node dragged over
// several frames is one step, and one undo after a paste, a merge by a dropped node, a new start
// position or a split gives back the map as it was, and each arrow key move is a step of its
// own; a pasted road keeps the copied one's settings, and a copy of two roads ending at two nodes
// that stand at one place pastes with every link kept.
#include "editor_fixture.h"

#include <cstring>

namespace kelvo {
namespace {

class edit_undo_steps_test : public editor_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(editor_fixture::SetUp());
        a = add_node({0.0f, 0.0f, 0.0f});
        b = add_node({30.0f, 0.0f, 0.0f});
        c = add_node({40.0f, 0.0f, 0.0f});
        d = add_node({70.0f, 0.0f, 10.0f});
        add_road(a, b);
        add_road(c, d);
        for (node_item_u* node : {a, c})
            editor->update_node_area(node);
        editor->build_item_trees();
        editor->reset_undo();
    }
    uint32_t steps() const { return editor->undo_steps.count(); }

  public:
    // What the table's operations reach.
    using editor_fixture::add_node;
    using editor_fixture::add_road;
    using editor_fixture::editor;
    node_item_u *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

TEST_F(edit_undo_steps_test, one_undo_after_a_whole_map_operation_gives_the_map_back) {
    struct case_t {
        const char* what;
        void (*prepare)(edit_undo_steps_test&);
        void (*operation)(edit_undo_steps_test&);
    };
    const auto nothing = [](edit_undo_steps_test&) {};
    const case_t cases[] = {
        {"paste", nothing,
         [](edit_undo_steps_test& t) {
             t.editor->select_node(t.a);
             t.editor->select_node(t.c);
             t.editor->copy_selection();
             t.editor->clear_selection();
             t.editor->cursor = {100.0f, 0.0f, 0.0f};
             t.editor->paste_clipboard();
         }},
        {"merge by a dropped node",
         // The end node of the first road dragged to 0.2 m from where the second begins.
         [](edit_undo_steps_test& t) { t.b->position = {40.2f, 0.0f, 0.0f}; },
         [](edit_undo_steps_test& t) { t.editor->drop_node(t.b); }},
        {"start position", nothing,
         [](edit_undo_steps_test& t) {
             t.editor->set_mode(EDIT_MODE_PLACE_START);
             t.editor->cursor = {5.0f, 0.0f, 7.0f};
             t.editor->on_mouse_down(EDIT_BUTTON_TOOL, 0);
             t.editor->on_mouse_up(EDIT_BUTTON_TOOL);
         }},
        {"split",
         [](edit_undo_steps_test& t) {
             // A third road goes on from where the second ends.
             t.add_road(t.d, t.add_node({90.0f, 0.0f, 30.0f}));
             t.editor->update_node_area(t.d);
         },
         [](edit_undo_steps_test& t) { t.editor->split_node(t.d); }},
    };
    for (const case_t& test : cases) {
        SCOPED_TRACE(test.what);
        ASSERT_NO_FATAL_FAILURE(TearDown());
        ASSERT_NO_FATAL_FAILURE(SetUp());
        test.prepare(*this);
        const std::string before = map_body();
        const uint32_t items = editor->items.count();
        test.operation(*this);
        EXPECT_EQ(steps(), 1u);
        EXPECT_NE(map_body(), before);
        editor->undo();
        EXPECT_EQ(map_body(), before);
        EXPECT_EQ(link_fault(), "");
        EXPECT_EQ(editor->items.count(), items);
    }
}

TEST_F(edit_undo_steps_test, a_node_dragged_over_several_frames_is_one_step) {
    editor->set_mode(EDIT_MODE_MOVE_ITEM);
    editor->select_node(b);
    editor->picked_node = b;
    editor->drag_origin = b->position;
    const vec3_t from = b->position;
    for (float z : {2.0f, 4.0f, 6.0f, 8.0f}) {
        editor->cursor = {from.x, from.y, from.z + z};
        editor->drag_selection();
    }
    editor->on_mouse_up(EDIT_BUTTON_TOOL);
    EXPECT_EQ(steps(), 1u);
    EXPECT_FLOAT_EQ(b->position.z, 8.0f);

    editor->undo();
    EXPECT_EQ(std::memcmp(&b->position, &from, sizeof from), 0);
    EXPECT_EQ(steps(), 0u);
    // Redo makes the map anew: its nodes are other units.
    editor->redo();
    ASSERT_EQ(editor->nodes.count(), 4u);
    EXPECT_FLOAT_EQ(editor->nodes[1]->position.z, 8.0f);
}

TEST_F(edit_undo_steps_test, the_split_modifier_of_the_move_click_splits_the_joint) {
    // A third road goes on from where the second ends.
    add_road(d, add_node({90.0f, 0.0f, 30.0f}));
    editor->set_mode(EDIT_MODE_MOVE_ITEM);
    const std::string before = map_body();
    editor->picked_node = d;
    editor->cursor = d->position;
    editor->click_move(EDIT_MODIFIER_SPLIT);
    EXPECT_EQ(editor->nodes.count(), 6u);
    EXPECT_EQ(d->backward_item.get(), nullptr);
    EXPECT_TRUE(editor->is_selected(d));
    EXPECT_EQ(link_fault(), "");
    EXPECT_EQ(steps(), 1u);
    editor->undo();
    EXPECT_EQ(map_body(), before);
}

TEST_F(edit_undo_steps_test, each_arrow_key_move_is_one_step) {
    editor->select_node(b);
    const vec3_t from = b->position;
    editor->move_selection(1, 0);
    editor->move_selection(0, -1);
    EXPECT_EQ(steps(), 2u);
    EXPECT_NE(b->position.x, from.x);
    EXPECT_NE(b->position.z, from.z);
    editor->undo();
    editor->undo();
    EXPECT_EQ(std::memcmp(&editor->nodes[1]->position, &from, sizeof from), 0);
}

TEST_F(edit_undo_steps_test, a_pasted_road_keeps_the_settings_of_the_copied_one) {
    auto* road = static_cast<road_item_u*>(a->forward_item.get());
    road->map_flags |= ROAD_NO_TRAFFIC | ROAD_CRACKS;
    editor->select_node(a);
    editor->copy_selection();
    editor->clear_selection();
    editor->cursor = {0.0f, 0.0f, 200.0f};
    editor->paste_clipboard();
    ASSERT_EQ(editor->items.count(), 3u);
    EXPECT_EQ(editor->items[2]->map_flags & (ROAD_NO_TRAFFIC | ROAD_CRACKS),
              ROAD_NO_TRAFFIC | ROAD_CRACKS);
}

TEST_F(edit_undo_steps_test, two_roads_ending_at_one_place_copy_with_their_links) {
    node_item_u* p = add_node({0.0f, 0.0f, 50.0f});
    node_item_u* q = add_node({0.0f, 0.0f, 80.0f});
    // Two nodes at one place (a split leaves them so), each ending one road.
    node_item_u* end_p = editor->add_node_at({30.0f, 0.0f, 65.0f});
    node_item_u* end_q = editor->add_node_at({30.0f, 0.0f, 65.0f});
    add_road(p, end_p);
    add_road(q, end_q);
    ASSERT_EQ(link_fault(), "");
    editor->select_node(p);
    editor->select_node(q);
    editor->copy_selection();
    editor->clear_selection();
    editor->cursor = {200.0f, 0.0f, 0.0f};
    const uint32_t items = editor->items.count();
    editor->paste_clipboard();
    EXPECT_EQ(editor->items.count(), items + 2);
    EXPECT_EQ(link_fault(), "");
}

} // namespace
} // namespace kelvo
