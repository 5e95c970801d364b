// The editor's undo history: each kind of step undone back to the map as it was, redo, the
// bounds of the history, its files in the editor's own temporary folder, and damaged snapshots
// refused without touching the map.
#include "editor_fixture.h"
#include "support/byte_mutations.h"
#include "world/items/model_items.h"
#include "world/items/prefab_item.h"

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

// Checks undo and redo by laying a small map, taking a snapshot, changing the map and comparing
// what undo leaves with the serialized map from before. The helpers build and alter the map
// directly through the fixture's editor, so a test decides exactly what changes between snapshot
// and undo. Most steps are recorded before their change; an added item is recorded after it.
// lay_graph resets the history, which makes 0 the next snapshot number, and the tests that open or
// plant a snapshot file rely on that. The damage test writes altered bytes back as step 0 and
// builds the history entry by hand.
class edit_undo_test : public editor_fixture {
  protected:
    // The number is the one kept in undo_steps and redo_steps, so an entry of either list leads
    // straight to its file on disk.
    fs::path snapshot_file(uint32_t number) const {
        return folder / "temp" / ("~undo_tmp~." + std::to_string(number));
    }
    // Every node's neighbourhood pass, as the editor's own changes leave the map.
    void settle() {
        for (uint32_t i = 0; i < editor->nodes.count(); ++i)
            editor->update_node_area(editor->nodes[i].get());
    }
    // A road laid and passed over as a creation does.
    road_item_u* lay_road(const vec3_t& from, const vec3_t& to) {
        node_item_u* start = add_node(from);
        road_item_u* road = add_road(start, add_node(to));
        editor->update_node_area(start);
        return road;
    }
    void select(std::initializer_list<node_item_u*> nodes) {
        editor->clear_selection();
        for (node_item_u* node : nodes)
            editor->select_node(node);
    }
    // The items beginning at the selected nodes deleted as a delete click does: unhooked from
    // their nodes, the nodes left without items removed, the items taken out of the map.
    void delete_selected() {
        // The items are gathered before anything is unhooked, since unhooking clears the
        // forward_item this list is read from. Items are kept once, even if two selected nodes
        // lead to the same one.
        std::vector<kdop_item_u*> doomed;
        for (selection_item_t& entry : editor->selection)
            if (kdop_item_u* item = entry.node->forward_item.get())
                if (std::find(doomed.begin(), doomed.end(), item) == doomed.end())
                    doomed.push_back(item);
        // The selection holds node pointers, and the loop below may remove those nodes, so it is
        // emptied first.
        editor->clear_selection();
        for (kdop_item_u* item : doomed) {
            for (uint32_t k = 0; k < item->node_count(); ++k) {
                node_item_u* node = item->get_node(k);
                if (!node)
                    continue;
                // Only the item's first node loses NODE_LINKED, as that is the node the item
                // begins at.
                if (k == 0)
                    node->node_flags &= ~NODE_LINKED;
                if (node->forward_item.get() == item)
                    node->forward_item.reset();
                if (node->backward_item.get() == item)
                    node->backward_item.reset();
                // A node goes only when no item is left on either side. Deleting road c-d frees d,
                // while c keeps road b-c behind it; deleting a-b frees neither node, because a
                // still ends z-a and b still begins b-c.
                if (!node->forward_item.get() && !node->backward_item.get())
                    editor->remove_node(node);
            }
            // The array is searched for the item because removal works by index. The loop stops
            // right after removing, as the later indexes no longer match.
            for (uint32_t i = 0; i < editor->items.count(); ++i)
                if (editor->items[i].get() == item) {
                    editor->items.remove(i);
                    break;
                }
        }
    }
    // The serials are listed in array order, so comparing two lists catches a changed id and also
    // an item put back at another place in the array.
    std::vector<uint32_t> item_ids() const {
        std::vector<uint32_t> out;
        for (const owner_ptr_t<kdop_item_u>& item : editor->items)
            out.push_back(item->serial);
        return out;
    }
    std::vector<uint32_t> node_ids() const {
        std::vector<uint32_t> out;
        for (const owner_ptr_t<node_item_u>& node : editor->nodes)
            out.push_back(node->serial);
        return out;
    }
    // Matches the end of the error text only, so one check serves whatever snapshot or kind the
    // message names. It looks at all errors gathered so far; a caller that repeats undo has to
    // clear the messages first.
    bool damaged() const {
        for (const std::string& text : errors())
            if (text.find("is damaged; the map is left as it was.") != std::string::npos)
                return true;
        return false;
    }

    // A road chain z-a-b-c-d, a model at m and an animated model at n with its trigger node.
    std::map<std::string, node_item_u*> lay_graph() {
        editor->clear_selection();
        editor->clear_map();
        editor->reset_undo();
        std::map<std::string, node_item_u*> at;
        const vec3_t points[5] = {{0.0f, 0.0f, 0.0f},
                                  {20.0f, 0.5f, 0.0f},
                                  {40.0f, 1.0f, 5.0f},
                                  {60.0f, 0.0f, 0.0f},
                                  {80.0f, 2.0f, 10.0f}};
        // Five points give four roads: z-a, a-b, b-c and c-d.
        for (uint32_t i = 0; i + 1 < 5; ++i)
            lay_road(points[i], points[i + 1]);
        const char* names[5] = {"z", "a", "b", "c", "d"};
        // The roads have already made these nodes, so this looks them up by position rather than
        // adding new ones.
        for (uint32_t i = 0; i < 5; ++i)
            at[names[i]] = add_node(points[i]);
        at["m"] = add_node({30.0f, 0.0f, 30.0f});
        add_item(KDOP_ITEM_MODEL, at["m"]);
        at["n"] = add_node({50.0f, 0.0f, 40.0f});
        add_item(KDOP_ITEM_ANIMATED_MODEL, at["n"]);
        settle();
        // A start position other than zero, so that a restored map can be told from one whose
        // position was merely reset.
        editor->map_vector = {3.0f, 0.0f, -4.0f};
        return at;
    }

    // Whether the road graph's operations are in place (delete_item_and_free_nodes removes an
    // item); the map is empty afterwards.
    bool graph_operations_present() {
        // The probe road lies far from the positions the tests use, and the map is cleared before
        // returning, so the probe leaves nothing behind for the test itself.
        road_item_u* road =
            add_road(add_node({-500.0f, 0.0f, 0.0f}), add_node({-480.0f, 0.0f, 0.0f}));
        const uint32_t before = editor->items.count();
        editor->delete_item_and_free_nodes(road);
        const bool present = editor->items.count() < before;
        editor->clear_map();
        return present;
    }
};

TEST_F(edit_undo_test, three_creations_undo_in_reverse_order_and_a_fourth_undo_does_nothing) {
    ASSERT_TRUE(graph_operations_present()) << "the road graph deletes no item";
    lay_road({0.0f, 0.0f, 0.0f}, {20.0f, 0.0f, 0.0f});
    settle();
    // bodies[0] is the map before the three creations and bodies[i] the map after the i-th, so
    // undoing creation number i + 1 has to give bodies[i].
    std::vector<std::string> bodies = {map_body()};
    std::vector<kdop_item_u*> created;
    const vec3_t ends[3] = {{40.0f, 1.0f, 10.0f}, {60.0f, 0.0f, 0.0f}, {60.0f, 0.0f, 30.0f}};
    vec3_t from = {20.0f, 0.0f, 0.0f};
    for (const vec3_t& to : ends) {
        created.push_back(lay_road(from, to));
        // This kind is recorded once the road exists, unlike the move, delete, rotate and
        // whole-map steps, which are recorded before the change.
        ASSERT_TRUE(editor->take_snapshot(EDIT_SNAPSHOT_ITEM_ADDED));
        bodies.push_back(map_body());
        from = to;
    }
    // With i = 2 the third road is undone: roads 0 and 1 must still have an index, road 2 must
    // not, and the map must equal bodies[2]. At i = 0 none of the three is left.
    for (int i = 2; i >= 0; --i) {
        editor->undo();
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(editor->item_index(created[k]) >= 0, k < i) << "undo " << 3 - i;
        EXPECT_EQ(map_body(), bodies[i]) << "undo " << 3 - i;
        EXPECT_EQ(link_fault(), "");
    }
    // Cleared so that an undo with no steps left can be seen to leave the flag alone as well as
    // the map.
    editor->map_modified = false;
    editor->undo();
    EXPECT_EQ(map_body(), bodies[0]);
    EXPECT_FALSE(editor->map_modified);
}

// Kind 1: the moved nodes go back exactly, whatever the float rounding of the move.
TEST_F(edit_undo_test, moved_nodes_go_back_where_they_were) {
    struct case_t {
        const char* name;
        std::vector<const char*> moved;
        vec3_t offset;
    };
    // Subtracting the offset again would not be enough. For the model node, 30 + 7.1 rounds in
    // float, and taking 7.1 off gives about 29.999998 instead of 30, which the comparison of the
    // whole map would catch.
    const case_t cases[] = {
        {"end node", {"d"}, {1.25f, 0.0f, -3.5f}},
        {"middle node far away", {"b"}, {12345.678f, 0.0f, 0.1f}},
        {"two nodes", {"a", "c"}, {0.3f, 0.0f, 0.7f}},
        {"lifted", {"b"}, {0.0f, 2.2f, 0.0f}},
        {"model node", {"m"}, {-7.0f, 0.0f, 7.1f}},
    };
    for (const case_t& c : cases) {
        auto at = lay_graph();
        const std::string before = map_body();
        editor->clear_selection();
        for (const char* name : c.moved)
            editor->select_node(at[name]);
        ASSERT_TRUE(editor->take_snapshot(EDIT_SNAPSHOT_NODES_MOVED)) << c.name;
        for (const char* name : c.moved) {
            // The position is written directly, after the snapshot, so the step must have recorded
            // where the node stood and not how far it moved.
            vec3_t& p = at[name]->position;
            p = {p.x + c.offset.x, p.y + c.offset.y, p.z + c.offset.z};
            editor->update_node_area(at[name]);
        }
        // Makes sure the move shows in the serialized map; without this the comparison after undo
        // could pass with nothing undone.
        ASSERT_NE(map_body(), before) << c.name;
        editor->undo();
        EXPECT_EQ(map_body(), before) << c.name;
        EXPECT_EQ(editor->selection.count(), 0u) << c.name;
        EXPECT_TRUE(editor->map_modified) << c.name;
    }
}

// Kind 3: deleted items come back with their ids, their nodes and where they stood.
TEST_F(edit_undo_test, deleted_items_come_back_as_they_were) {
    struct case_t {
        const char* name;
        std::vector<const char*> selected;
    };
    // The cases differ in which nodes vanish. Selecting a and b deletes a-b and b-c, so b loses
    // both its roads and is freed, while a and c survive on their outer roads. Selecting z frees
    // the first node, whose return must not shift the order of the others.
    const case_t cases[] = {
        {"last road, its end node freed", {"c"}},
        {"middle road, no node freed", {"a"}},
        {"first road, its node at the front of the array", {"z"}},
        {"two roads sharing a node", {"a", "b"}},
        {"model", {"m"}},
        {"animated model with its trigger node", {"n"}},
        {"roads and a model at once", {"z", "c", "m"}},
    };
    for (const case_t& c : cases) {
        auto at = lay_graph();
        const std::string before = map_body();
        const auto items_before = item_ids();
        const auto nodes_before = node_ids();
        editor->clear_selection();
        for (const char* name : c.selected)
            editor->select_node(at[name]);
        ASSERT_TRUE(editor->take_snapshot(EDIT_SNAPSHOT_ITEMS_DELETED)) << c.name;
        delete_selected();
        // Guards against a selection that deleted nothing, for which the checks below would hold
        // trivially.
        ASSERT_LT(editor->items.count(), items_before.size()) << c.name;
        editor->undo();
        EXPECT_EQ(map_body(), before) << c.name;
        EXPECT_EQ(item_ids(), items_before) << c.name;
        EXPECT_EQ(node_ids(), nodes_before) << c.name;
        EXPECT_EQ(link_fault(), "") << c.name;
    }
}

TEST_F(edit_undo_test, an_item_that_was_not_deleted_is_not_made_twice) {
    auto at = lay_graph();
    const std::string before = map_body();
    select({at["a"], at["m"]});
    ASSERT_TRUE(editor->take_snapshot(EDIT_SNAPSHOT_ITEMS_DELETED));
    // Nothing was deleted between snapshot and undo, so the recorded items are still in the map
    // and undo has to recognise them instead of adding copies.
    editor->undo();
    EXPECT_EQ(map_body(), before);
    EXPECT_EQ(link_fault(), "");
}

// Kind 5: rotations and the directions the turn gave the item's nodes.
TEST_F(edit_undo_test, rotations_go_back) {
    struct case_t {
        const char* name;
        vec3_t turn; // heading, pitch, roll
    };
    const case_t cases[] = {
        {"heading", {33.0f, 0.0f, 0.0f}},
        {"pitch and roll", {0.0f, -12.5f, 7.25f}},
        {"all three, small", {0.1f, 0.2f, 0.3f}},
    };
    for (const case_t& c : cases) {
        auto at = lay_graph();
        auto* model = static_cast<model_item_u*>(at["m"]->forward_item.get());
        // The starting angles are not zero, so an undo that merely cleared the rotation would
        // fail. The node's direction is set to match, because the turn changes it too and it has
        // to come back.
        model->rotation = {1.0f, 2.0f, 3.0f};
        at["m"]->direction = model->rotation_forward();
        const std::string before = map_body();
        // The road at a is selected along with the model but not turned, so the step also covers
        // an item whose state should come through unchanged.
        select({at["m"], at["a"]});
        ASSERT_TRUE(editor->take_snapshot(EDIT_SNAPSHOT_ROTATED)) << c.name;
        model->rotate(c.turn.x, c.turn.y, c.turn.z, at["m"]);
        ASSERT_NE(map_body(), before) << c.name;
        editor->undo();
        EXPECT_EQ(map_body(), before) << c.name;
    }

    // A prefab's two angles (this map has no prefab table, so only the angles turn).
    editor->clear_map();
    node_item_u* node = add_node({5.0f, 0.0f, 5.0f});
    auto* prefab = static_cast<prefab_item_u*>(add_item(KDOP_ITEM_PREFAB, node));
    prefab->y_rotation = 5;
    prefab->z_rotation = -7;
    select({node});
    ASSERT_TRUE(editor->take_snapshot(EDIT_SNAPSHOT_ROTATED));
    // Roll is turned by 400 degrees, more than a full circle, so the stored angle must come back
    // from the snapshot whatever wrapping the turn applies.
    prefab->rotate(-20.0f, 0.0f, 400.0f, node);
    editor->undo();
    EXPECT_EQ(prefab->y_rotation, 5);
    EXPECT_EQ(prefab->z_rotation, -7);
}

// Kind 7: the whole map, its ids, its start position; the editor's tools reset.
TEST_F(edit_undo_test, a_whole_map_step_gives_back_the_map_byte_for_byte) {
    auto at = lay_graph();
    const std::string before = map_body();
    const auto items_before = item_ids();
    const auto nodes_before = node_ids();
    ASSERT_TRUE(editor->take_snapshot(EDIT_SNAPSHOT_MAP));
    // Deleting at a takes road a-b and at m the model. Nodes b and c keep road b-c, so the
    // pointers to them used below are still good.
    select({at["a"], at["m"]});
    delete_selected();
    lay_road({100.0f, 0.0f, 0.0f}, {130.0f, 0.0f, 0.0f});
    at["c"]->position.x += 4.0f;
    editor->map_vector = {-9.0f, 1.0f, 9.0f};
    select({at["b"]});
    // The editor's own state is set as well as the map: a start node for an edge, a tool state and
    // a selection. Undo replaces the whole map, so none of them may go on pointing at what was
    // there before.
    editor->edge_start_node = add_node({200.0f, 0.0f, 200.0f});
    editor->tool_state = 1;
    // Cleared after the changes, so the final check shows that undo itself marks the map as
    // modified.
    editor->map_modified = false;

    editor->undo();
    EXPECT_EQ(map_body(), before);
    EXPECT_EQ(item_ids(), items_before);
    EXPECT_EQ(node_ids(), nodes_before);
    EXPECT_EQ(editor->selection.count(), 0u);
    EXPECT_EQ(editor->edge_start_node.get(), nullptr);
    EXPECT_EQ(editor->tool_state, 0u);
    EXPECT_TRUE(editor->map_modified);
}

TEST_F(edit_undo_test, redo_gives_back_what_undo_took_until_a_new_change) {
    lay_graph();
    const std::string first = map_body();
    ASSERT_TRUE(editor->take_snapshot(EDIT_SNAPSHOT_MAP));
    lay_road({100.0f, 0.0f, 0.0f}, {130.0f, 0.0f, 0.0f});
    const std::string second = map_body();

    editor->undo();
    EXPECT_EQ(map_body(), first);
    // Undo records the state it leaves as a redo step, and redo uses that step up. The second undo
    // below works only if redo also put a step back into the undo history.
    ASSERT_EQ(editor->redo_steps.count(), 1u);
    editor->redo();
    EXPECT_EQ(map_body(), second);
    EXPECT_EQ(editor->redo_steps.count(), 0u);
    editor->undo();
    EXPECT_EQ(map_body(), first);

    // A new change ends the redo steps, files included.
    const uint32_t redo_file = editor->redo_steps[0];
    ASSERT_TRUE(fs::exists(snapshot_file(redo_file)));
    ASSERT_TRUE(editor->take_snapshot(EDIT_SNAPSHOT_MAP));
    EXPECT_EQ(editor->redo_steps.count(), 0u);
    // The file must be gone after the new snapshot was written, so the new step cannot have reused
    // the redo step's number.
    EXPECT_FALSE(fs::exists(snapshot_file(redo_file)));
    // With the redo steps dropped there is nothing to redo, and the map stays as the last undo
    // left it.
    editor->redo();
    EXPECT_EQ(map_body(), first);
}

TEST_F(edit_undo_test, the_history_keeps_the_newest_hundred_steps) {
    // The loop runs one past the limit. With a limit of 100 it takes 101 snapshots, numbered 0 to
    // 100, and the last one pushes out step 0 together with its file.
    for (uint32_t i = 0; i <= EDITOR_UNDO_LIMIT; ++i)
        ASSERT_TRUE(editor->take_snapshot(EDIT_SNAPSHOT_NOTHING)) << i;
    ASSERT_EQ(editor->undo_steps.count(), EDITOR_UNDO_LIMIT);
    // Index 0 is the oldest step and new ones are added at the end.
    EXPECT_EQ(editor->undo_steps[0], 1u);
    EXPECT_FALSE(fs::exists(snapshot_file(0)));
    EXPECT_TRUE(fs::exists(snapshot_file(1)));
    EXPECT_TRUE(fs::exists(snapshot_file(EDITOR_UNDO_LIMIT)));
    uint32_t files = 0;
    // Counts every name with the marker, not just the numbered ones, so a temporary file left over
    // from writing a snapshot would make the total too high.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder / "temp"))
        files += entry.path().filename().string().find("~undo_tmp~") != std::string::npos;
    EXPECT_EQ(files, EDITOR_UNDO_LIMIT);
}

TEST_F(edit_undo_test, a_step_whose_file_is_gone_counts_as_undone) {
    lay_graph();
    const std::string first = map_body();
    ASSERT_TRUE(editor->take_snapshot(EDIT_SNAPSHOT_MAP));
    lay_road({100.0f, 0.0f, 0.0f}, {130.0f, 0.0f, 0.0f});
    ASSERT_TRUE(editor->take_snapshot(EDIT_SNAPSHOT_MAP));
    lay_road({200.0f, 0.0f, 0.0f}, {230.0f, 0.0f, 0.0f});
    const std::string third = map_body();
    // Index 1 is the newer of the two steps, so the first undo meets the missing file.
    fs::remove(snapshot_file(editor->undo_steps[1]));

    editor->undo();
    // The step is dropped without changing the map and without a redo step, since no state was
    // restored. The next undo then goes straight back to the first snapshot, past the state in
    // between.
    EXPECT_EQ(map_body(), third);
    EXPECT_EQ(editor->undo_steps.count(), 1u);
    EXPECT_EQ(editor->redo_steps.count(), 0u);
    editor->undo();
    EXPECT_EQ(map_body(), first);
}

TEST_F(edit_undo_test, a_link_planted_at_a_snapshot_name_is_replaced_not_followed) {
    lay_graph();
    const fs::path outside = folder / "outside.txt";
    write_host_file(outside, "keep");
    // Set up after lay_graph, whose reset makes 0 the number of the next snapshot. The second link
    // covers the name with .tmp added.
    fs::create_symlink(outside, snapshot_file(0));
    fs::create_symlink(outside, snapshot_file(0).string() + ".tmp");

    ASSERT_TRUE(editor->take_snapshot(EDIT_SNAPSHOT_MAP));
    EXPECT_EQ(read_host_file(outside), "keep");
    EXPECT_FALSE(fs::is_symlink(snapshot_file(0)));
    EXPECT_TRUE(fs::is_regular_file(snapshot_file(0)));
    // symlink_status looks at the link itself. A plain exists would follow it, and would call a
    // link whose target is gone missing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(snapshot_file(0).string() + ".tmp")));
}

TEST_F(edit_undo_test, reset_deletes_only_the_snapshot_files_of_the_temporary_folder) {
    ASSERT_TRUE(editor->take_snapshot(EDIT_SNAPSHOT_NOTHING));
    ASSERT_TRUE(editor->take_snapshot(EDIT_SNAPSHOT_NOTHING));
    editor->undo();
    write_host_file(folder / "temp" / "notes.txt", "x");
    // The marker stands in the middle of this name, and the file is still expected to go: any file
    // of the folder containing it counts as a snapshot. The one in home and the directory must
    // stay.
    write_host_file(folder / "temp" / "old~undo_tmp~copy", "x");
    write_host_file(folder / "home" / "~undo_tmp~.0", "x");
    fs::create_directories(folder / "temp" / "~undo_tmp~.dir");

    editor->reset_undo();
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder / "temp"))
        left.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted; "notes.txt" comes before
    // "~undo_tmp~.dir" because '~' sorts after the letters.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"notes.txt", "~undo_tmp~.dir"}));
    EXPECT_TRUE(fs::exists(folder / "home" / "~undo_tmp~.0"));
    EXPECT_EQ(editor->undo_count, 0u);
    EXPECT_EQ(editor->undo_steps.count(), 0u);
    EXPECT_EQ(editor->redo_steps.count(), 0u);
}

// Cut snapshots always end their step with an error; mutated ones either do, leaving the map
// as it was, or are undone into a map that can still be written.
TEST_F(edit_undo_test, damaged_snapshots_leave_the_map_as_it_was) {
    struct case_t {
        const char* name;
        uint32_t kind;
        std::vector<const char*> selected;
        // Makes the change the snapshot was taken for, so that undoing the damaged bytes has
        // something to restore.
        std::function<void(std::map<std::string, node_item_u*>&)> change;
    };
    const case_t cases[] = {
        {"moved",
         EDIT_SNAPSHOT_NODES_MOVED,
         {"b", "m"},
         [](auto& at) { at["b"]->position.x += 3.0f; }},
        {"deleted", EDIT_SNAPSHOT_ITEMS_DELETED, {"a", "n"}, [this](auto&) { delete_selected(); }},
        {"rotated",
         EDIT_SNAPSHOT_ROTATED,
         {"m"},
         [](auto& at) { at["m"]->forward_item.get()->rotate(20.0f, 0.0f, 0.0f, at["m"]); }},
        {"whole map",
         EDIT_SNAPSHOT_MAP,
         {},
         [this](auto& at) {
             select({at["c"]});
             delete_selected();
         }},
    };
    // The fixed seed repeats the same mutations on the next run, so a failure can be reproduced.
    std::mt19937 random(20261217);
    for (const case_t& c : cases) {
        auto at = lay_graph();
        editor->clear_selection();
        for (const char* name : c.selected)
            editor->select_node(at[name]);
        ASSERT_TRUE(editor->take_snapshot(c.kind)) << c.name;
        // Read before the change and kept in memory, because every attempt below replaces the file
        // on disk.
        const std::string snapshot = read_host_file(snapshot_file(0));
        c.change(at);
        editor->clear_selection();
        // This is the state a refused undo must leave, so it is taken after the change and not
        // before.
        const std::string after = map_body();
        const auto items_after = item_ids();
        const auto nodes_after = node_ids();

        // Undoes bytes as the newest step; true when the step was refused.
        auto undo = [&](const std::string& bytes) {
            // The reset has to come before the write, as it deletes the snapshot files in the
            // folder. The two lines after the write then set up the history as if one step, number
            // 0, had been taken.
            editor->reset_undo();
            write_host_file(snapshot_file(0), bytes);
            editor->undo_steps.prepend_copy(0, 0u);
            editor->undo_count = 1;
            // Cleared so that damaged() answers for this undo and not for an earlier one.
            messages.lines.clear();
            editor->undo();
            const bool refused = damaged();
            if (refused) {
                EXPECT_EQ(map_body(), after) << c.name;
                return true;
            }
            // A result: written whole, then the map of the case again for the next one.
            EXPECT_FALSE(map_body().empty()) << c.name;
            // An accepted mutation may have altered anything, so the map is emptied and loaded
            // again from the saved body. The nodes in at are gone from here on, and nothing uses
            // them until the next case lays its own.
            editor->clear_map();
            write_file("/again.mbd", after);
            auto_ptr_t<file_t> file(fs_open("/again.mbd"));
            EXPECT_TRUE(load_map(editor.get(), file.get(), {0.0f, 0.0f, 0.0f})) << c.name;
            // The serials are put back by array position, so the reloaded map has the same ids as
            // the one the snapshot belongs to. This relies on loading keeping the saved order and
            // count.
            for (uint32_t i = 0; i < editor->items.count(); ++i)
                editor->items[i]->serial = items_after[i];
            for (uint32_t i = 0; i < editor->nodes.count(); ++i)
                editor->nodes[i]->serial = nodes_after[i];
            return false;
        };
        // Every cut near either end, every fifth between.
        for (size_t length = 0; length < snapshot.size();
             length += length < 32 || length + 32 > snapshot.size() ? 1 : 5)
            EXPECT_TRUE(undo(snapshot.substr(0, length))) << c.name << " cut at " << length;
        // Both outcomes are allowed for a mutation, so the result is not checked here; the lambda
        // does the checks for either. Each round starts from the intact snapshot, so damage
        // doesn't pile up.
        for (int i = 0; i < 250; ++i)
            undo(mutate_bytes(random, snapshot, 0, [](std::string&, size_t) {}));
    }
}

} // namespace
} // namespace kelvo
