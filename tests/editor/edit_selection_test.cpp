// The selection the editor works on: the area rectangle, the moves by keys and drags, the
// rotation of the picked item or sign, and the clipboard written by a copy and read by a paste.
#include "editor_fixture.h"
#include "support/byte_mutations.h"
#include "world/world_ctrl_fixture.h"

#include <chrono>
#include <cstring>
#include <fstream>

namespace kelvo {
namespace {

// An item that records the turns it is given.
class turn_item_u : public test_item_u {
  public:
    // Declared here and defined after the class, because the definition names
    // unit_create<turn_item_u> and the attribute table. The table needs just the descriptor's
    // address, so neither depends on the other being initialised first.
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&turn_item_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit turn_item_u(unit_system_t* system) : test_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Stores the angles and the node and turns nothing, so a test can read back exactly what the
    // editor passed. The base class is not called.
    void rotate(float dx, float dy, float dz, node_item_u* node) override {
        turns.push_back({dx, dy, dz});
        turned_at = node;
    }

    // One entry per call, in call order; the rotation test checks both the size and the last
    // entry.
    std::vector<vec3_t> turns;
    node_item_u* turned_at = nullptr;
};
inline const unit_descriptor_t turn_item_u::descriptor =
    unit_describe("turn_item", "turn_item_u", &unit_create<turn_item_u>, &test_item_u::descriptor,
                  turn_item_u::attributes);

// The fields of a node record in a map body.
struct node_record_t {
    // Filled by a 12-byte memcpy from the body, so vec3_t has to stay three packed floats.
    vec3_t position;
    // The links are item indices within the same body, not pointers; NODE_NO_ITEM stands for no
    // item on that side.
    uint32_t backward, forward, flags;
};

class edit_selection_test : public editor_fixture {
  protected:
    std::string clipboard() { return read_file(EDITOR_CLIPBOARD_PATH); }
    // Writes through the host path the file that clipboard() reads through the editor's path. The
    // temporary stream closes at the end of the statement, so the bytes are on disk before the
    // editor opens the file.
    void write_clipboard(const std::string& bytes) {
        std::ofstream(folder / "home" / "~clpbrd.mbd", std::ios::binary) << bytes;
    }
    // Copies the bytes because a word in the body need not be aligned. There is no bounds check:
    // the caller must make sure that at + 4 lies within the body.
    static uint32_t word(const std::string& bytes, size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    }
    // Node record i of a map body without a trailer: the records end before the map vector.
    static node_record_t node_record(const std::string& body, uint32_t i) {
        // Counts back from the end, so the item records in front, whose sizes vary, need no
        // parsing. With 3 nodes, record 1 starts two records before the closing 12 bytes. An i at
        // or above the node count would give a wrong offset.
        const size_t at = body.size() - 12 - (word(body, 4) - i) * NODE_RECORD_SIZE;
        node_record_t out;
        std::memcpy(&out.position, body.data() + at, 12);
        out.backward = word(body, at + 24);
        out.forward = word(body, at + 28);
        out.flags = word(body, at + 32);
        return out;
    }
    // The graph's group moves, which the selection's moves are made of, are in place.
    bool graph_moves_nodes() {
        // The probe stands far from the nodes the tests lay. Its mark is read before the zero move
        // and the removal, since the pointer must not be used after remove_node. Node count and
        // positions are the same afterwards, so a test can call this midway.
        node_item_u* probe = add_node({-5000.0f, 0.0f, -5000.0f});
        editor->mark_node_group(probe);
        const bool marked = probe->node_flags & NODE_PROPAGATE_MARK;
        editor->move_marked_nodes({0.0f, 0.0f, 0.0f});
        editor->remove_node(probe);
        return marked;
    }
    // Two roads a-b and b-c sharing node b.
    void lay_two_roads() {
        // The three heights differ, so an expected y tells which node it came from.
        a = add_node({0.0f, 3.0f, 0.0f});
        b = add_node({20.0f, 5.0f, 0.0f});
        c = add_node({40.0f, 1.0f, 10.0f});
        // A failed ASSERT here leaves just this helper; the calling test runs on.
        ASSERT_NE(add_road(a, b), nullptr);
        ASSERT_NE(add_road(b, c), nullptr);
    }
    static void expect_at(const node_item_u* node, const vec3_t& at) {
        EXPECT_FLOAT_EQ(node->position.x, at.x);
        EXPECT_FLOAT_EQ(node->position.y, at.y);
        EXPECT_FLOAT_EQ(node->position.z, at.z);
    }

    // Plain pointers to nodes the editor holds. They stay null in a test that does not call
    // lay_two_roads, and clear_map would leave them dangling.
    node_item_u* a = nullptr;
    node_item_u* b = nullptr;
    node_item_u* c = nullptr;
};

// Selects with a 10 m square and compares each node with its case, then shrinks and widens the
// rectangle to show that earlier picks stay.
TEST_F(edit_selection_test, the_area_rectangle_selects_inclusively_leaves_out_row_sides_and_only_grows) {
    lay_two_roads();
    struct case_t {
        vec3_t at;
        uint32_t flags;
        bool with_backward_item;
        // The three side-node cases differ in one condition at a time: keeping the direction and
        // having a backward item leaves a node out, while dropping the item or adding NODE_LINKED
        // lets it in.
        bool selected;
    } cases[] = {
        {{0.0f, 0.0f, 10.0f}, 0, false, true},          // on the corner
        {{10.0f, 500.0f, 10.0f}, 0, false, true},       // on the far corner, height ignored
        {{10.01f, 0.0f, 5.0f}, 0, false, false},        // just outside in x
        {{5.0f, 0.0f, -0.01f}, 0, false, false},        // just outside in z
        {{5.0f, 0.0f, 5.0f}, NODE_KEEP_DIRECTION, true, false}, // a row's side node
        {{6.0f, 0.0f, 5.0f}, NODE_KEEP_DIRECTION, false, true}, // a side node on its own
        {{7.0f, 0.0f, 5.0f}, NODE_KEEP_DIRECTION | NODE_LINKED, true, true},
    };
    std::vector<node_item_u*> made;
    for (const case_t& test : cases) {
        node_item_u* node = add_node(test.at);
        node->node_flags = test.flags;
        if (test.with_backward_item)
            node->backward_item = editor->items[0].get();
        made.push_back(node);
    }
    // Not while the rectangle is off; then from the far corner back to the near one.
    editor->area_start = {10.0f, 0.0f, 10.0f};
    // The start holds the larger coordinates and the cursor the smaller, so the selection has to
    // put the corners in order itself.
    editor->cursor = {0.0f, 0.0f, 0.0f};
    editor->select_area();
    EXPECT_EQ(editor->selection.count(), 0u);
    editor->area_rect = true;
    editor->select_area();
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(editor->is_selected(made[i]), cases[i].selected) << i;
    EXPECT_TRUE(editor->is_selected(a)); // the road's start at the origin
    EXPECT_FALSE(editor->is_selected(b));

    // Shrinking the rectangle keeps what it selected; growing it adds.
    editor->cursor = {9.0f, 0.0f, 9.0f};
    // The rectangle now spans 9 to 10 on both axes; a at (0, 0) and the first case at (0, 10) are
    // outside it and still selected.
    editor->select_area();
    EXPECT_TRUE(editor->is_selected(a));
    EXPECT_TRUE(editor->is_selected(made[0]));
    editor->cursor = {-1.0f, 0.0f, 0.0f};
    editor->area_start = {40.0f, 0.0f, 10.0f};
    // The rectangle now spans x -1 to 40 and z 0 to 10. It takes in b, and c exactly on its
    // corner, while the row's side node at (5, 5) is inside and still left out.
    editor->select_area();
    EXPECT_TRUE(editor->is_selected(b));
    EXPECT_TRUE(editor->is_selected(c));
    EXPECT_FALSE(editor->is_selected(made[4]));
}

TEST_F(edit_selection_test, a_copy_without_selection_or_folder_keeps_the_clipboard) {
    lay_two_roads();
    write_clipboard("previous");
    editor->copy_selection();
    EXPECT_EQ(clipboard(), "previous");

    // The replacement file cannot be made: nothing is written, and the editor says nothing.
    std::filesystem::create_directories(folder / "home" / "~clpbrd.mbd.tmp");
    editor->select_node(a);
    // Emptied so that the two checks below see just the messages of the second copy.
    messages.lines.clear();
    editor->copy_selection();
    EXPECT_EQ(clipboard(), "previous");
    EXPECT_FALSE(messages.has("Map successfuly exported ....", MSG_INFO));
    EXPECT_FALSE(messages.has("IO error during map save - map is NOT saved.", MSG_ERROR));
}

TEST_F(edit_selection_test, a_failed_export_says_so_and_leaves_the_subset_mode) {
    lay_two_roads();
    editor->select_node(a);
    refusing_file_t file(0);
    messages.lines.clear();
    EXPECT_FALSE(editor->export_selection(&file));
    EXPECT_TRUE(messages.has("IO error during map save - map is NOT saved.", MSG_ERROR));
    // The failing path has to undo the export's temporary state as well: the index mode returns to
    // searching and both subset lists are emptied.
    EXPECT_EQ(editor->index_mode, uint32_t(EDIT_INDEX_SEARCH));
    EXPECT_EQ(editor->subset_items.count(), 0u);
    EXPECT_EQ(editor->subset_nodes.count(), 0u);
}

// An item is copied when the node it begins at is selected. Selecting a and b therefore takes both
// roads and brings c along, giving 3 nodes and 2 items, with the shared b written once.
TEST_F(edit_selection_test, two_roads_sharing_a_node_are_copied_around_their_centre_with_the_node_once) {
    lay_two_roads();
    c->node_flags |= NODE_LINKED | NODE_KEEP_DIRECTION | NODE_SHOW_ROAD_NAME;
    editor->map_vector = {1.0f, 2.0f, 3.0f};
    editor->select_node(a);
    editor->select_node(b);
    editor->select_node(add_node({500.0f, 0.0f, 500.0f})); // begins nothing: not copied
    editor->copy_selection();
    EXPECT_TRUE(messages.has("Map successfuly exported ....", MSG_INFO));

    const std::string body = clipboard();
    // Guards the fixed offsets read below: a 12-byte head of version, node count and item count,
    // three node records, and the closing map vector.
    ASSERT_GE(body.size(), 12u + 3 * NODE_RECORD_SIZE + 12);
    EXPECT_EQ(word(body, 0), MAP_VERSION);
    EXPECT_EQ(word(body, 4), 3u);
    EXPECT_EQ(word(body, 8), 2u);
    vec3_t start;
    std::memcpy(&start, body.data() + body.size() - 12, 12);
    EXPECT_EQ(start.x, 1.0f);
    EXPECT_EQ(start.z, 3.0f);
    // The box of a and b: x 0..20, z 0..0.
    const node_record_t shared = node_record(body, 1);
    // b stood at x = 20 and the centre of the box is x = 10, which leaves 10. The height is not
    // shifted and stays 5.
    EXPECT_EQ(shared.position.x, 10.0f);
    EXPECT_EQ(shared.position.y, 5.0f);
    // b ends the first road and begins the second, hence items 0 and 1.
    EXPECT_EQ(shared.backward, 0u);
    EXPECT_EQ(shared.forward, 1u);
    const node_record_t end = node_record(body, 2);
    // c is moved by the same centre, 40 - 10 = 30, but does not widen the box: with c counted, the
    // centre would be x = 20 and this would read 20.
    EXPECT_EQ(end.position.x, 30.0f);
    EXPECT_EQ(end.position.z, 10.0f);
    EXPECT_EQ(end.forward, NODE_NO_ITEM);
    EXPECT_EQ(end.flags, uint32_t(NODE_SHOW_ROAD_NAME)); // nothing begins there any more
    // The map itself is untouched by the copy.
    expect_at(a, {0.0f, 3.0f, 0.0f});
    // The flags missing from the copied record are still set on the map's own node.
    EXPECT_NE(c->node_flags & NODE_KEEP_DIRECTION, 0u);
    EXPECT_EQ(editor->items.count(), 2u);
    EXPECT_EQ(editor->nodes.count(), 4u);
}

TEST_F(edit_selection_test, a_paste_lands_at_the_cursor_with_its_heights_and_keeps_the_start) {
    lay_two_roads();
    editor->map_vector = {1.0f, 2.0f, 3.0f};
    editor->select_node(a);
    editor->select_node(b);
    editor->copy_selection();
    // Changed after the copy, so the vector stored in the clipboard (1, 2, 3) can be told from the
    // map's own at the end.
    editor->map_vector = {7.0f, 8.0f, 9.0f};
    editor->paste_armed = true;
    // The copy's centre is (10, 0); the cursor stands 100 m east of it.
    editor->cursor = {110.0f, 42.0f, 0.0f};
    editor->paste_clipboard();

    EXPECT_FALSE(editor->paste_armed);
    EXPECT_TRUE(editor->map_modified);
    ASSERT_EQ(editor->items.count(), 4u);
    ASSERT_EQ(editor->nodes.count(), 6u);
    // The copy holds a at x = -10, and -10 + 110 = 100. The cursor's height of 42 is not added:
    // each node keeps its own y.
    expect_at(editor->nodes[3].get(), {100.0f, 3.0f, 0.0f});
    expect_at(editor->nodes[4].get(), {120.0f, 5.0f, 0.0f});
    expect_at(editor->nodes[5].get(), {140.0f, 1.0f, 10.0f});
    // The clipboard's item indices 0 and 1 have to be offset by the two roads already present, or
    // the pasted nodes would link to the old roads.
    EXPECT_EQ(editor->nodes[4]->backward_item.get(), editor->items[2].get());
    EXPECT_EQ(editor->nodes[4]->forward_item.get(), editor->items[3].get());
    EXPECT_EQ(link_fault(), "");
    EXPECT_EQ(editor->map_vector.x, 7.0f);
    EXPECT_EQ(editor->map_vector.z, 9.0f);
}

// The paste is disarmed even when there is nothing to read, and the map is not marked as modified.
TEST_F(edit_selection_test, a_missing_clipboard_pastes_nothing) {
    lay_two_roads();
    editor->paste_armed = true;
    editor->paste_clipboard();
    EXPECT_FALSE(editor->paste_armed);
    EXPECT_FALSE(editor->map_modified);
    EXPECT_EQ(editor->items.count(), 2u);
}

// Damaged clipboards paste what they hold or nothing: after a failed paste the map's body is
// what it was, byte for byte.
TEST_F(edit_selection_test, damaged_clipboards_paste_whole_or_not_at_all) {
    lay_two_roads();
    node_item_u* d = add_node({60.0f, 0.0f, 0.0f});
    ASSERT_NE(add_item(KDOP_ITEM_BUILDINGS, c, d), nullptr);
    ASSERT_NE(add_item(KDOP_ITEM_MODEL, add_node({5.0f, 0.0f, 30.0f})), nullptr);
    // Reads the count after the row and the model are added, so nodes created along with them are
    // selected too.
    for (uint32_t i = 0; i < editor->nodes.count(); ++i)
        editor->select_node(editor->nodes[i].get());
    editor->copy_selection();
    const std::string valid = clipboard();
    ASSERT_GT(valid.size(), 12u);
    editor->clear_selection();
    const std::string before = map_body();
    const uint32_t items = editor->items.count(), nodes = editor->nodes.count();

    std::mt19937 random(20261217);
    // Caps the running time; a slow machine runs fewer cases, though in the same order because the
    // seed is fixed.
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    uint32_t failed = 0;
    for (int i = 0; i < 1500 && std::chrono::steady_clock::now() < stop; ++i) {
        // Each case damages a fresh copy of the valid body, so damage does not add up from one
        // case to the next.
        write_clipboard(mutate_bytes(random, valid, 1, [&](std::string& s, size_t at) {
            // A count or an index word set to a hostile value.
            const uint32_t hostile[] = {0, 1, 0xFFFFFF, 0xFFFFFFFE, 0x7FFFFFFF};
            const uint32_t value = hostile[random() % 5];
            if (at + 4 <= s.size())
                std::memcpy(s.data() + at, &value, 4);
        }));
        editor->map_modified = false;
        messages.lines.clear();
        editor->paste_clipboard();
        // The loaded message decides which checks apply, which is why the message lines are
        // emptied before each paste.
        if (!messages.has("Map successfully loaded ....", MSG_INFO)) {
            ++failed;
            ASSERT_EQ(editor->items.count(), items) << "case " << i;
            ASSERT_EQ(editor->nodes.count(), nodes) << "case " << i;
            ASSERT_EQ(map_body(), before) << "case " << i;
            ASSERT_FALSE(editor->map_modified) << "case " << i;
            continue;
        }
        ASSERT_TRUE(editor->map_modified) << "case " << i;
        // A pasted body only names its own items and nodes: dropping them restores the map.
        editor->items.resize(items);
        editor->nodes.resize(nodes);
        editor->build_item_trees();
        ASSERT_EQ(map_body(), before) << "case " << i;
    }
    // Without at least one refused paste, the checks that the map is unchanged would never have
    // run.
    EXPECT_GT(failed, 0u);
}

TEST_F(edit_selection_test, a_drag_arms_off_on_its_first_step_and_ignores_zero_steps) {
    lay_two_roads();
    editor->select_node(a);
    editor->drag_origin = {0.0f, 3.0f, 0.0f};
    editor->cursor = editor->drag_origin;
    editor->drag_selection();
    EXPECT_TRUE(editor->undo_armed);
    EXPECT_FALSE(editor->map_modified);
    // Each step moves by the cursor's distance from drag_origin, which then follows the cursor: 1
    // + 1 + 1.5 adds up to 3.5. If the origin stayed put, the steps would add up to 6.5.
    for (float x : {1.0f, 2.0f, 3.5f}) {
        editor->cursor = {x, 3.0f, 0.0f};
        editor->drag_selection();
        EXPECT_FALSE(editor->undo_armed);
        EXPECT_TRUE(editor->map_modified);
        EXPECT_EQ(editor->drag_origin.x, x);
    }
    ASSERT_TRUE(graph_moves_nodes()) << "the graph marks no group of nodes to move";
    expect_at(a, {3.5f, 3.0f, 0.0f});
    // With two nodes selected the height part is dropped.
    editor->select_node(c);
    // From the origin (3.5, 3, 0) this is a step of (1, 7, 1); the 7 is dropped and both nodes
    // move by (1, 0, 1).
    editor->cursor = {4.5f, 10.0f, 1.0f};
    editor->drag_selection();
    expect_at(a, {4.5f, 3.0f, 1.0f});
    expect_at(c, {41.0f, 1.0f, 11.0f});
}

TEST_F(edit_selection_test, keys_move_by_the_grid_step_and_page_keys_carry_the_new_node_height) {
    lay_two_roads();
    ASSERT_TRUE(graph_moves_nodes()) << "the graph marks no group of nodes to move";
    editor->set_grid(5.0f);
    editor->select_node(a);
    editor->select_node(c);
    // The expected positions are running totals, not single steps; the three moves cancel out, so
    // a and c end where they began.
    const struct {
        int32_t dx, dz;
        vec3_t a_at;
    } steps[] = {{1, 0, {5.0f, 3.0f, 0.0f}}, {0, -1, {5.0f, 3.0f, -5.0f}},
                 {-1, 1, {0.0f, 3.0f, 0.0f}}};
    for (const auto& step : steps) {
        editor->move_selection(step.dx, step.dz);
        expect_at(a, step.a_at);
    }
    expect_at(c, {40.0f, 1.0f, 10.0f});
    editor->raise_selection(true);
    expect_at(a, {0.0f, 8.0f, 0.0f});
    // One page step equals the grid step of 5: a goes from 3 to 8 and c from 1 to 6.
    EXPECT_FLOAT_EQ(editor->new_node_height, 6.0f); // c moved last
    editor->raise_selection(false);
    expect_at(c, {40.0f, 1.0f, 10.0f});
    EXPECT_TRUE(editor->map_modified);
}

// Start and side node belong to one row, so selecting both must still move it by 2 and not by 4,
// in either order of selection.
TEST_F(edit_selection_test, a_buildings_row_moves_once_whichever_of_its_nodes_comes_first) {
    for (bool side_first : {false, true}) {
        // The selection is cleared before the map, while the nodes it names from the previous pass
        // still exist.
        editor->clear_selection();
        editor->clear_map();
        ASSERT_TRUE(graph_moves_nodes()) << "the graph marks no group of nodes to move";
        node_item_u* start = add_node({0.0f, 0.0f, 0.0f});
        node_item_u* end = add_node({30.0f, 0.0f, 0.0f});
        kdop_item_u* row = add_item(KDOP_ITEM_BUILDINGS, start, end);
        ASSERT_NE(row, nullptr);
        node_item_u* side = row->get_node(2);
        ASSERT_NE(side, nullptr);
        editor->select_node(side_first ? side : start);
        editor->select_node(side_first ? start : side);
        editor->move_selected_nodes({2.0f, 0.0f, 0.0f}, false);
        expect_at(start, {2.0f, 0.0f, 0.0f});
        expect_at(end, {30.0f, 0.0f, 0.0f});
        // A mark left behind would make a later move take this node for one already in the group.
        EXPECT_EQ(start->node_flags & NODE_PROPAGATE_MARK, 0u);
    }
}

TEST_F(edit_selection_test, a_lift_follows_the_pointer_and_carries_the_heights) {
    lay_two_roads();
    editor->select_node(b);
    editor->last_mouse_y = 0.25f;
    editor->lift_selection(0.25f);
    EXPECT_TRUE(editor->undo_armed); // no change, no step
    editor->lift_selection(0.5f);
    EXPECT_FALSE(editor->undo_armed);
    EXPECT_EQ(editor->last_mouse_y, 0.5f);
    EXPECT_TRUE(editor->map_modified);
    ASSERT_TRUE(graph_moves_nodes()) << "the graph marks no group of nodes to move";
    // The pointer moved by 0.25 and b rose from 5 to 7.5, so a full unit of pointer travel is 10 m
    // of height.
    expect_at(b, {20.0f, 7.5f, 0.0f});
    EXPECT_FLOAT_EQ(editor->new_node_height, 7.5f);
    EXPECT_FLOAT_EQ(editor->cursor.y, 7.5f);
}

// The angle is the pointer's change times 360, in whole degrees: 0.25 gives 90, 0.2 - 0.25 gives
// -18, and 0.21 - 0.2012 gives 3.168, passed on as 3.
TEST_F(edit_selection_test, a_rotation_turns_the_picked_item_about_the_axis_of_the_mode) {
    node_item_u* node = add_node({0.0f, 0.0f, 0.0f});
    auto* item = static_cast<turn_item_u*>(units.create_unit(&turn_item_u::descriptor));
    ASSERT_NE(item, nullptr);
    // Inserting at the current count puts the item last and hands its ownership to the editor; the
    // raw pointer stays usable for the checks.
    editor->items.prepend_move(editor->items.count(), owner_ptr_t<kdop_item_u>(item));
    node->forward_item = item;
    const struct {
        uint32_t mode;
        float y;
        vec3_t turn;
    } cases[] = {
        {EDIT_MODE_ROTATE_X, 0.25f, {0.0f, 90.0f, 0.0f}},
        {EDIT_MODE_ROTATE_Y, 0.2f, {-18.0f, 0.0f, 0.0f}},
        {EDIT_MODE_ROTATE_Z, 0.2012f, {0.0f, 0.0f, 0.0f}}, // 0.43 degrees: no turn
        {EDIT_MODE_ROTATE_Z, 0.21f, {0.0f, 0.0f, 3.0f}},
    };
    editor->last_mouse_y = 0.0f;
    size_t expected = 0;
    for (const auto& test : cases) {
        editor->set_mode(test.mode); // which drops the pick
        editor->picked_node = node;
        editor->rotate_selection(test.y);
        // The pointer position is taken over even when the change is too small to turn anything,
        // so the remainder is not carried into the next move.
        EXPECT_EQ(editor->last_mouse_y, test.y);
        if (test.turn.x == 0.0f && test.turn.y == 0.0f && test.turn.z == 0.0f)
            continue;
        // Counts just the cases that turn. Had the tiny change before called rotate, the size
        // would be one too many here.
        ASSERT_EQ(item->turns.size(), ++expected) << test.mode;
        EXPECT_EQ(item->turns.back().x, test.turn.x);
        EXPECT_EQ(item->turns.back().y, test.turn.y);
        EXPECT_EQ(item->turns.back().z, test.turn.z);
    }
    EXPECT_EQ(item->turned_at, node);
    EXPECT_FALSE(editor->undo_armed);
    EXPECT_TRUE(editor->map_modified);
}

TEST_F(edit_selection_test, a_picked_sign_turns_by_the_first_component_only) {
    auto* sign = static_cast<sign_item_u*>(units.create_unit(&sign_item_u::descriptor));
    ASSERT_NE(sign, nullptr);
    // The sign is not put into the editor's lists, so this holder owns it and frees it when the
    // test ends.
    owner_ptr_t<sign_item_u> held(sign);
    editor->last_mouse_y = 0.0f;
    editor->set_mode(EDIT_MODE_ROTATE_X); // turns about y: (0, angle, 0)
    editor->picked_sign = sign;
    editor->rotate_selection(0.25f);
    // The 90 degrees went into the second component, which a sign ignores, yet the pointer
    // position moved on to 0.25.
    EXPECT_EQ(sign->yaw, 0.0f);
    editor->set_mode(EDIT_MODE_ROTATE_Y);
    editor->picked_sign = sign;
    editor->rotate_selection(0.5f);
    // (0.5 - 0.25) * 360 = 90, now in the first component. Measured from 0 it would have been 180.
    EXPECT_FLOAT_EQ(sign->yaw, 90.0f);
    EXPECT_TRUE(editor->map_modified);
}

} // namespace
} // namespace kelvo
