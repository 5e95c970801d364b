// The road graph the editor edits: items created between nodes under the edge rules, nodes
// joined, split and deleted, the neighbourhood pass, the map check and the refresh.
#include "editor/dialog/editor_progress.h"
#include "editor/dialog/editor_templates.h"
#include "editor_fixture.h"
#include "support/scripted_dialog_host.h"
#include "world/items/buildings_item.h"
#include "world/items/prefab_item.h"
#include "world/prefab_fixture.h"

#include <cmath>
#include <regex>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Records the progress window's text at each step it shows.
class graph_progress_host_t : public scripted_dialog_host_t {
  public:
    // The base class pumps first, then the first open modeless window is sampled. A pump with no
    // such window open records nothing, so captions and steps keep the same length and entry i of
    // both comes from the same pump.
    void pump() override {
        scripted_dialog_host_t::pump();
        if (!modeless_open.empty()) {
            captions.push_back(modeless_open[0]->caption());
            steps.push_back(modeless_open[0]->text(EDITOR_ID_TEXT));
        }
    }
    std::vector<std::string> captions, steps;
};

class edit_graph_test : public editor_fixture {
  protected:
    // A click of the placement tool at (x, 0, z).
    void click(float x, float z) {
        // click_place takes no point and works from the cursor, so the cursor must be set before
        // the call. What the click does depends on the mode and item type the test has set
        // beforehand.
        editor->cursor = {x, 0.0f, z};
        editor->click_place();
    }
    std::vector<std::string> console() const { return messages.texts(MSG_CONSOLE); }
    // regex_match must cover the whole message, so a pattern has to spell out the full text,
    // including the escaped full stop at its end.
    size_t count_matching(uint32_t level, const std::string& pattern) const {
        size_t n = 0;
        for (const std::string& text : messages.texts(level))
            n += std::regex_match(text, std::regex(pattern));
        return n;
    }
    // Two roads in a line: a (0, 0) -> b (20, 0) -> c (40, 0).
    struct graph_line_t {
        node_item_u *a, *b, *c;
        road_item_u *first, *second;
    };
    // b is shared: it holds first in its backward link and second in its forward link. That makes
    // it the node to use for deleting or splitting in the middle of a chain.
    graph_line_t two_roads() {
        graph_line_t line;
        line.a = add_node({0.0f, 0.0f, 0.0f});
        line.b = add_node({20.0f, 0.0f, 0.0f});
        line.c = add_node({40.0f, 0.0f, 0.0f});
        line.first = add_road(line.a, line.b);
        line.second = add_road(line.b, line.c);
        return line;
    }
    // Looks the pointer up in the editor's node list by address without reading through it, so it
    // can be asked about a node that the editor has already removed.
    bool alive(node_item_u* node) const {
        for (const owner_ptr_t<node_item_u>& held : editor->nodes)
            if (held.get() == node)
                return true;
        return false;
    }
};

TEST_F(edit_graph_test, the_edge_tool_follows_the_edge_rules) {
    // Every row starts from one road a (0, 0) -> b (20, 0); kReset drops the tool's chain.
    constexpr float kReset = 1e9f;
    // new_items and new_nodes count what the clicks add to the starting road and its two nodes. A
    // state of 1 means the tool still holds a start node for the next edge, and a null console
    // means that no console message is expected.
    struct row_t {
        const char* name;
        std::vector<std::pair<float, float>> clicks;
        uint32_t new_items, new_nodes, state;
        const char* console;
    };
    // In the chain row the click at (0, 40) gives the start node, (20, 40) closes the first road
    // and begins the next, and (40, 40) closes the second: two items, three nodes, and state 1
    // because the chain stays open. In the 2.5 m row the start node has to go too, hence no new
    // node.
    const row_t rows[] = {
        {"a second click 2.5 m away creates nothing", {{0, 40}, {2.5f, 40}}, 0, 0, 0, nullptr},
        {"a chain of two roads", {{0, 40}, {20, 40}, {40, 40}}, 2, 3, 1, nullptr},
        {"the end node of a road continues it", {{20, 0}, {40, 0}}, 1, 1, 1, nullptr},
        {"a node where a road begins", {{0, 0}}, 0, 0, 0, "Edge cannot begin at this node."},
        {"ending where a road begins", {{0, 30}, {0, 0}}, 0, 0, 0, nullptr},
        {"ending where a road ends", {{0, 30}, {20, 0}}, 0, 0, 0, "Edge cannot end at this node."},
        {"a node with items in both links",
         {{20, 0}, {40, 0}, {kReset, 0}, {20, 0}},
         1, 1, 0, "Edge cannot begins at this node."},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        editor->clear_map();
        editor->set_mode(EDIT_MODE_NEW_ITEM);
        node_item_u* a = add_node({0.0f, 0.0f, 0.0f});
        node_item_u* b = add_node({20.0f, 0.0f, 0.0f});
        road_item_u* first = add_road(a, b);
        // Cleared after the starting road is built, so that the messages and the modified flag
        // checked below come from the clicks alone.
        messages.lines.clear();
        editor->map_modified = false;
        for (const auto& [x, z] : row.clicks) {
            // The exact float comparison holds because the row stores the same constant unchanged.
            // Setting the mode again makes the next click begin a new edge; without it the last
            // row's third click on (20, 0) would end an edge coming from (40, 0).
            if (x == kReset)
                editor->set_mode(EDIT_MODE_NEW_ITEM);
            else
                click(x, z);
        }
        // Expected in the refused rows as well: the flag tells that the tool was clicked, not that
        // the map gained something.
        EXPECT_TRUE(editor->map_modified);
        EXPECT_EQ(editor->items.count(), 1 + row.new_items);
        EXPECT_EQ(editor->nodes.count(), 2 + row.new_nodes);
        EXPECT_EQ(editor->tool_state, row.state);
        // The state number and the held start node have to agree in both directions; a state of 0
        // with a node still held would fail here as well.
        EXPECT_EQ(editor->edge_start_node.get() != nullptr, row.state == 1);
        EXPECT_EQ(console(), row.console ? std::vector<std::string>{row.console}
                                         : std::vector<std::string>{});
        EXPECT_EQ(link_fault(), "");
        // Whatever the clicks did, the road that was there first keeps both of its ends.
        EXPECT_EQ(first->get_node(0), a);
        EXPECT_EQ(first->get_node(1), b);
    }
    // The continued road begins at the old road's end node.
    editor->clear_map();
    editor->set_mode(EDIT_MODE_NEW_ITEM);
    node_item_u* a = add_node({0.0f, 0.0f, 0.0f});
    node_item_u* b = add_node({20.0f, 0.0f, 0.0f});
    road_item_u* first = add_road(a, b);
    // This click falls on the existing node b, which ends a road and begins none, so the tool
    // takes b itself as the start instead of making a second node there.
    click(20, 0);
    click(40, 0);
    ASSERT_EQ(editor->items.count(), 2u);
    kdop_item_u* next = editor->items[1].get();
    EXPECT_EQ(next->type_id(), KDOP_ITEM_ROAD);
    EXPECT_EQ(next->get_node(0), b);
    EXPECT_EQ(b->backward_item.get(), first);
    EXPECT_EQ(b->forward_item.get(), next);
    EXPECT_TRUE(editor->is_selected(b));
}

TEST_F(edit_graph_test, placement_puts_prefabs_on_the_cursor_node_and_other_items_on_new_nodes) {
    // Loaded before the first prefab is placed; the node counts below rest on this junction giving
    // a prefab three nodes.
    ASSERT_NO_FATAL_FAILURE(load_junction());
    editor->set_mode(EDIT_MODE_NEW_ITEM);
    node_item_u* taken = add_node({5.0f, 0.0f, 5.0f});

    editor->set_item_type(KDOP_ITEM_PREFAB);
    // The cursor is exactly on a node whose links are both free, so the prefab takes that node as
    // its slot 0 and adds two more, giving three in all.
    click(5, 5);
    ASSERT_EQ(editor->items.count(), 1u);
    auto* prefab = live_as<prefab_item_u>(editor->items[0].get());
    ASSERT_NE(prefab, nullptr);
    EXPECT_EQ(prefab->get_node(0), taken);
    EXPECT_EQ(editor->nodes.count(), 3u); // its other two nodes
    // A prefab is complete after one click, so no start node waits for a second one as it does
    // with a road.
    EXPECT_EQ(editor->tool_state, 0u);
    // The prefab's own node begins an item: no second prefab there.
    click(5, 5);
    EXPECT_EQ(editor->items.count(), 1u);
    EXPECT_EQ(console(), std::vector<std::string>{"Edge cannot begin at this node."});

    // A model stands on a node of its own even where a node already is.
    editor->set_item_type(KDOP_ITEM_MODEL);
    click(5, 5);
    ASSERT_EQ(editor->items.count(), 2u);
    node_item_u* own = editor->items[1]->get_node(0);
    ASSERT_NE(own, nullptr);
    // The position is the same but the node is another one, which brings the map to four nodes:
    // three of the prefab and this one. The loop below relies on that count.
    EXPECT_NE(own, taken);
    EXPECT_EQ(own->position.x, 5.0f);
    EXPECT_EQ(own->position.z, 5.0f);
    EXPECT_EQ(own->forward_item.get(), editor->items[1].get());

    // Types the factory does not know place nothing but still mark the map modified.
    for (uint32_t type : {0u, 6u, 9u, 12u, 17u}) {
        // The click at (50, 50) is away from the nodes in the map, so a node made for an item that
        // then fails to appear would show up as a fifth one.
        editor->set_item_type(type);
        editor->map_modified = false;
        click(50, 50);
        EXPECT_TRUE(editor->map_modified) << type;
        EXPECT_EQ(editor->items.count(), 2u) << type;
        EXPECT_EQ(editor->nodes.count(), 4u) << type;
    }
    EXPECT_EQ(link_fault(), "");
}

TEST_F(edit_graph_test, a_dropped_node_joins_a_near_node_by_the_merge_rules) {
    ASSERT_NO_FATAL_FAILURE(load_junction());
    enum target_t { OTHER_END, OTHER_START, PREFAB_NODE, FAR_AWAY };
    struct row_t {
        const char* name;
        target_t target;
        vec3_t offset; // from the target, where the dragged end node is let go
        bool merged;
    };
    // Sideways, (0.2, 0.2) is about 0.283 m from the target and joins, while (0.3, 0.12) is about
    // 0.323 m and does not. The 3 m of height in the second row does not prevent the join. The
    // first row is just as near but is refused, because both nodes already end a road.
    const row_t rows[] = {
        {"onto another road's end node", OTHER_END, {0.2f, 3.0f, 0.2f}, false},
        {"onto another road's start node", OTHER_START, {0.2f, 3.0f, 0.2f}, true},
        {"onto a node of a prefab", PREFAB_NODE, {0.2f, 0.0f, -0.2f}, true},
        {"just beyond the near distance", OTHER_START, {0.3f, 0.0f, 0.12f}, false},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        editor->clear_map();
        node_item_u* p = add_node({0.0f, 0.0f, 0.0f});
        node_item_u* q = add_node({20.0f, 0.0f, 0.0f});
        road_item_u* dragged_road = add_road(p, q);
        node_item_u* target = nullptr;
        kdop_item_u* other = nullptr;
        if (row.target == PREFAB_NODE) {
            node_item_u* origin = add_node({40.0f, 0.0f, 40.0f});
            other = add_item(KDOP_ITEM_PREFAB, origin);
            target = other->get_node(1);
        } else {
            node_item_u* s = add_node({60.0f, 0.0f, 30.0f});
            node_item_u* t = add_node({90.0f, 0.0f, 30.0f});
            other = add_road(s, t);
            target = row.target == OTHER_END ? t : s;
        }
        ASSERT_NE(target, nullptr);
        // Counted after the target and its item exist, so the difference below is the work of
        // drop_node alone.
        const uint32_t nodes_before = editor->nodes.count();
        const vec3_t at = target->position + row.offset;
        // The node is moved by hand to where a drag would have left it. It is selected as well, so
        // that the join can be seen to empty the selection.
        q->position = at;
        editor->select_node(q);
        editor->drop_node(q);

        // A join makes one node out of two, so exactly one goes. Which one depends on the target:
        // the dragged node outlives a road's start, but gives way to a prefab's node.
        EXPECT_EQ(editor->nodes.count(), nodes_before - (row.merged ? 1 : 0));
        EXPECT_EQ(link_fault(), "");
        if (!row.merged) {
            EXPECT_TRUE(alive(q));
            EXPECT_TRUE(alive(target));
            EXPECT_EQ(dragged_road->get_node(1), q);
            continue;
        }
        EXPECT_TRUE(editor->selection.count() == 0);
        if (row.target == OTHER_START) {
            // One node ends the dragged road and begins the other, where it was let go.
            EXPECT_TRUE(alive(q));
            EXPECT_FALSE(alive(target));
            EXPECT_EQ(q->backward_item.get(), dragged_road);
            EXPECT_EQ(q->forward_item.get(), other);
            EXPECT_EQ(other->get_node(0), q);
            EXPECT_TRUE(q->node_flags & NODE_LINKED);
            // The joint stays at the drop point, 3 m above the old start, so the other road's
            // beginning moves there rather than the dragged road moving to it.
            EXPECT_EQ(q->position.x, at.x);
            EXPECT_EQ(q->position.y, at.y);
            EXPECT_EQ(q->position.z, at.z);
            // The joint turns between the two roads.
            vec3_t in = q->position - p->position, out = other->get_node(1)->position - q->position;
            // Both directions are brought to unit length before they are added, so the sum halves
            // the angle between the roads whatever their lengths are.
            vec3_normalize(in);
            vec3_normalize(out);
            vec3_t between = in + out;
            vec3_normalize(between);
            EXPECT_NEAR(q->direction.x, between.x, 1e-5f);
            EXPECT_NEAR(q->direction.y, between.y, 1e-5f);
            EXPECT_NEAR(q->direction.z, between.z, 1e-5f);
        } else {
            // The road now ends at the prefab's node, and its start turns toward it.
            EXPECT_FALSE(alive(q));
            EXPECT_EQ(dragged_road->get_node(1), target);
            EXPECT_EQ(target->backward_item.get(), dragged_road);
            EXPECT_EQ(target->forward_item.get(), other);
            vec3_t along = target->position - p->position;
            vec3_normalize(along);
            EXPECT_NEAR(p->direction.x, along.x, 1e-5f);
            EXPECT_NEAR(p->direction.z, along.z, 1e-5f);
        }
    }
}

TEST_F(edit_graph_test, a_dropped_side_node_of_a_buildings_row_hands_the_row_to_the_near_node) {
    node_item_u* c = add_node({0.0f, 0.0f, 100.0f});
    node_item_u* d = add_node({20.0f, 0.0f, 100.0f});
    auto* row = static_cast<buildings_item_u*>(add_item(KDOP_ITEM_BUILDINGS, c, d));
    // Slot 3 is a node the row made for itself, beyond the two it was given. It carries the flag
    // that keeps its direction, which the near node is expected to take over.
    node_item_u* side = row->get_node(3);
    ASSERT_NE(side, nullptr);
    ASSERT_TRUE(side->node_flags & NODE_KEEP_DIRECTION);
    node_item_u* e = add_node({0.0f, 0.0f, 50.0f});
    node_item_u* f = add_node({50.0f, 0.0f, 50.0f});
    road_item_u* road = add_road(e, f);
    // Gives the row a known direction for the check below: (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
    c->direction = {1.0f, 0.0f, 0.0f};
    const uint32_t nodes_before = editor->nodes.count();

    // About 0.22 m from f, which is near enough to join. f ends the road but begins nothing, so
    // its forward link is free for the row.
    side->position = {50.2f, 0.0f, 50.1f};
    editor->drop_node(side);
    EXPECT_EQ(editor->nodes.count(), nodes_before - 1);
    EXPECT_FALSE(alive(side));
    EXPECT_EQ(row->get_node(3), f);
    EXPECT_EQ(f->backward_item.get(), road);
    EXPECT_EQ(f->forward_item.get(), row);
    EXPECT_TRUE(f->node_flags & NODE_KEEP_DIRECTION);
    // Across the row: up x (1, 0, 0).
    EXPECT_NEAR(f->direction.x, 0.0f, 1e-6f);
    EXPECT_NEAR(f->direction.z, -1.0f, 1e-6f);
    EXPECT_EQ(link_fault(), "");
}

TEST_F(edit_graph_test, deleting_a_road_frees_the_nodes_no_other_item_holds) {
    const graph_line_t line = two_roads();
    node_item_u *a = line.a, *b = line.b, *c = line.c;
    road_item_u *first = line.first, *second = line.second;
    editor->set_mode(EDIT_MODE_DELETE);

    // A node where no edge begins deletes nothing.
    editor->picked_node = c;
    editor->click_delete();
    EXPECT_EQ(editor->items.count(), 2u);

    // b begins the second road, so that road goes. c loses its last item and goes with it, while b
    // stays because the first road still ends there.
    editor->picked_node = b;
    editor->map_modified = false;
    editor->click_delete();
    EXPECT_TRUE(editor->map_modified);
    ASSERT_EQ(editor->items.count(), 1u);
    EXPECT_EQ(editor->items[0].get(), first);
    EXPECT_FALSE(alive(c));
    EXPECT_TRUE(alive(b));
    EXPECT_EQ(b->backward_item.get(), first);
    EXPECT_EQ(b->forward_item.get(), nullptr);
    EXPECT_FALSE(b->node_flags & NODE_LINKED);
    // Deleting the first road of a chain leaves the second its start.
    {
        node_item_u* x = add_node({0.0f, 0.0f, 100.0f});
        node_item_u* y = add_node({20.0f, 0.0f, 100.0f});
        node_item_u* z = add_node({40.0f, 0.0f, 100.0f});
        add_road(x, y);
        road_item_u* on = add_road(y, z);
        editor->picked_node = x;
        editor->click_delete();
        // The flag goes with the item a node begins: y lost the road arriving at it and keeps the
        // flag, whereas b above lost the road it began and no longer has it.
        EXPECT_TRUE(y->node_flags & NODE_LINKED);
        EXPECT_EQ(y->forward_item.get(), on);
        editor->picked_node = y;
        editor->click_delete();
        EXPECT_FALSE(alive(y));
    }
    EXPECT_EQ(editor->selection.count(), 0u);
    EXPECT_EQ(link_fault(), "");
    (void)second;

    // The only road between two otherwise empty nodes takes both with it.
    editor->picked_node = a;
    editor->click_delete();
    EXPECT_EQ(editor->items.count(), 0u);
    // Zero also shows that the chain x, y, z above left no node behind.
    EXPECT_EQ(editor->nodes.count(), 0u);
}

TEST_F(edit_graph_test, the_neighbourhood_pass_turns_nodes_along_their_edges) {
    node_item_u* a = add_node({0.0f, 0.0f, 0.0f});
    node_item_u* b = add_node({10.0f, 0.0f, 0.0f});
    node_item_u* c = add_node({20.0f, 0.0f, 10.0f});
    add_road(a, b);
    add_road(b, c);
    // Points b away from both of its edges, so the expected direction can come only from the pass.
    b->direction = {0.0f, 0.0f, -1.0f};
    editor->update_node_area(b);
    // The edge b -> c runs (10, 10), in unit length (0.707, 0.707). Added to (1, 0) from a -> b
    // this gives (1.707, 0.707), so b turns to about (0.924, 0.383). c has one edge and takes that
    // edge's direction.
    const float h = std::sqrt(0.5f);
    const float sum_x = 1.0f + h, sum_z = h, length = std::hypot(sum_x, sum_z);
    EXPECT_NEAR(b->direction.x, sum_x / length, 1e-5f);
    EXPECT_NEAR(b->direction.z, sum_z / length, 1e-5f);
    EXPECT_NEAR(c->direction.x, h, 1e-5f);
    // A fixed direction stays; the marks are all clear afterwards.
    b->node_flags |= NODE_KEEP_DIRECTION;
    b->direction = {0.0f, 0.0f, -1.0f};
    editor->update_node_area(b);
    EXPECT_EQ(b->direction.z, -1.0f);
    for (const owner_ptr_t<node_item_u>& node : editor->nodes)
        EXPECT_FALSE(node->node_flags & NODE_PROPAGATE_MARK);
    for (const owner_ptr_t<kdop_item_u>& item : editor->items)
        EXPECT_FALSE(item->state & 0x1u);
}

TEST_F(edit_graph_test, the_neighbourhood_pass_leaves_a_prefab_node_its_direction) {
    ASSERT_NO_FATAL_FAILURE(load_junction());
    node_item_u* a = add_node({-20.0f, 0.0f, 10.0f});
    node_item_u* b = add_node({0.0f, 0.0f, 0.0f});
    add_road(a, b);
    // b ends the road and begins the prefab, so it has an edge that would turn it and a prefab
    // that must prevent this. A negative result means that no item was created.
    ASSERT_GE(editor->create_item(KDOP_ITEM_PREFAB, nullptr, b), 0);
    // A direction no pass would give it: the prefab's own.
    b->direction = {0.0f, 0.0f, 1.0f};
    // Run from both ends: from a the pass meets b as a neighbour, from b it starts there. b must
    // keep its direction both ways.
    editor->update_node_area(a);
    editor->update_node_area(b);
    EXPECT_EQ(b->direction.x, 0.0f);
    EXPECT_EQ(b->direction.z, 1.0f);
    EXPECT_EQ(link_fault(), "");
}

TEST_F(edit_graph_test, splitting_a_node_gives_the_arriving_road_a_node_of_its_own) {
    const graph_line_t line = two_roads();
    node_item_u *a = line.a, *b = line.b;
    road_item_u *first = line.first, *second = line.second;
    // A value other than the one a new node has, so that the check below shows the split copying
    // it.
    b->road_name_index = 7;
    editor->split_node(b);
    ASSERT_EQ(editor->nodes.count(), 4u);
    node_item_u* made = first->get_node(1);
    ASSERT_NE(made, b);
    EXPECT_EQ(made->backward_item.get(), first);
    EXPECT_EQ(made->forward_item.get(), nullptr);
    EXPECT_EQ(made->position.x, 20.0f);
    EXPECT_EQ(made->road_name_index, 7);
    EXPECT_EQ(b->backward_item.get(), nullptr);
    // The split keeps b as the start of the departing road, so that road needs no new node; the
    // arriving one is moved to the copy.
    EXPECT_EQ(b->forward_item.get(), second);
    EXPECT_EQ(link_fault(), "");
    // A node with one item is not split.
    editor->split_node(a);
    EXPECT_EQ(editor->nodes.count(), 4u);
}

TEST_F(edit_graph_test, a_long_cyclic_chain_of_prefabs_moves_as_one_group) {
    // The length rules out a walk that calls itself once for each prefab, which would go 60000
    // calls deep, and the closed ring rules out one that does not notice nodes it has already met.
    ASSERT_NO_FATAL_FAILURE(load_junction());
    // Prefab i joins node i (slot 0) and node i + 1 (slot 1); the last joins back to node 0.
    constexpr uint32_t kChain = 60000;
    std::vector<node_item_u*> chain;
    for (uint32_t i = 0; i < kChain; ++i) {
        auto* node = static_cast<node_item_u*>(units.create_unit(&node_item_u::descriptor));
        node->position = {float(i), 0.0f, 0.0f};
        editor->nodes.prepend_move(editor->nodes.count(), owner_ptr_t<node_item_u>(node));
        chain.push_back(node);
    }
    for (uint32_t i = 0; i < kChain; ++i) {
        auto* prefab = static_cast<prefab_item_u*>(create_new_item(KDOP_ITEM_PREFAB));
        ASSERT_NE(prefab, nullptr);
        node_item_u* from = chain[i];
        node_item_u* to = chain[(i + 1) % kChain];
        // Each connection is set on both sides, the item's slot and the node's link. The modulo
        // sends the last prefab's slot 1 back to node 0, so each chain node ends one prefab and
        // begins another.
        prefab->set_node(0, from);
        prefab->set_node(1, to);
        from->forward_item = prefab;
        to->backward_item = prefab;
        editor->items.prepend_move(editor->items.count(), owner_ptr_t<kdop_item_u>(prefab));
    }
    node_item_u* apart = add_node({-50.0f, 0.0f, 0.0f});
    // A selected node from the middle of the ring with its work value set to 1, which the move is
    // expected to put back to 0.
    editor->select_node(chain[kChain / 2]);
    editor->selection[0].work = 1;

    editor->mark_node_group(chain[0]);
    editor->move_marked_nodes({0.0f, 2.0f, 0.0f});
    for (uint32_t i = 0; i < kChain; ++i) {
        // Exactly 2, so each node moved once; one reached from both sides of the ring and moved
        // twice would stand at 4. The marks have to be gone too.
        ASSERT_EQ(chain[i]->position.y, 2.0f) << i;
        ASSERT_FALSE(chain[i]->node_flags & NODE_PROPAGATE_MARK) << i;
    }
    EXPECT_EQ(apart->position.y, 0.0f);
    EXPECT_EQ(editor->selection[0].work, 0);
}

TEST_F(edit_graph_test, a_refresh_checks_the_map_and_rebuilds_every_item_with_progress) {
    graph_progress_host_t host;
    for (uint32_t i = 0; i < 3; ++i)
        add_road(add_node({0.0f, 0.0f, 30.0f * float(i)}), add_node({20.0f, 0.0f, 30.0f * float(i)}));
    editor->map_modified = false;
    messages.lines.clear();
    editor->refresh_map();
    // A step is shown with the number of items already done, so it starts at 0% and there is no
    // 100% step. The percentage is cut off, not rounded: 2 of 3 gives 66.
    EXPECT_EQ(host.steps, (std::vector<std::string>{"Refreshing edge 0 of 3 (0%)",
                                                    "Refreshing edge 1 of 3 (33%)",
                                                    "Refreshing edge 2 of 3 (66%)"}));
    EXPECT_EQ(host.captions, std::vector<std::string>(3, "Refresh progress"));
    // The window must be gone once the refresh returns.
    EXPECT_FALSE(editor_progress_shown());
    EXPECT_EQ(messages.texts(MSG_INFO),
              (std::vector<std::string>{"Refreshing whole map. Please wait....", "Refresh done."}));
    EXPECT_TRUE(editor->map_modified);
    // An empty map shows no step.
    editor->clear_map();
    host.steps.clear();
    editor->refresh_map();
    EXPECT_TRUE(host.steps.empty());
}

TEST_F(edit_graph_test, the_map_check_repairs_each_planted_fault_once) {
    // Item 0: a road of half a metre; item 1: a buildings row of half a metre.
    add_road(add_node({0.0f, 0.0f, 100.0f}), add_node({0.5f, 0.0f, 100.0f}));
    add_item(KDOP_ITEM_BUILDINGS, add_node({0.0f, 0.0f, 200.0f}), add_node({0.5f, 0.0f, 200.0f}));
    // Then a sound road e -> f, and a model that names f although f does not link it.
    node_item_u* e = add_node({0.0f, 0.0f, 0.0f});
    node_item_u* f = add_node({20.0f, 0.0f, 0.0f});
    road_item_u* road = add_road(e, f);
    ASSERT_NE(add_item(KDOP_ITEM_MODEL, f), nullptr);
    // The model still names f in its slot, but f no longer links back. f itself has to survive the
    // check, because the road e -> f ends there.
    f->forward_item.reset();
    // A node without items, a node linking the road that does not list it, and a node that
    // keeps its own road but also links one that does not list it.
    add_node({-30.0f, 0.0f, 0.0f});
    node_item_u* stray = add_node({-60.0f, 0.0f, 0.0f});
    stray->forward_item = road;
    node_item_u* g = add_node({0.0f, 0.0f, 300.0f});
    node_item_u* h = add_node({20.0f, 0.0f, 300.0f});
    road_item_u* kept = add_road(g, h);
    // h ends kept, so here the false link alone may be removed, not the node.
    h->forward_item = road;
    messages.lines.clear();

    editor->check_map();
    // Both messages say 0 because the short road is deleted first and the buildings row then moves
    // down to its index.
    EXPECT_EQ(messages.count("Road edge # 0 is too small and will be deleted ...", MSG_ERROR), 1u);
    EXPECT_EQ(messages.count("Buildings edge # 0 is too small and will be deleted ...", MSG_ERROR),
              1u);
    // With the two short items gone, the road e -> f stands at 0 and the model at 1, so this
    // message is about the model.
    EXPECT_EQ(messages.count("Item 1 has inconsistent linkage", MSG_ERROR), 1u);
    // The patterns leave the number open, since a node's index shifts as nodes before it are
    // removed.
    EXPECT_EQ(count_matching(MSG_INFO, R"(Node \d+ was orphaned and removed\.)"), 1u);
    EXPECT_EQ(count_matching(MSG_INFO, R"(Node \d+ was incorrectly connected and removed\.)"), 1u);
    EXPECT_EQ(link_fault(), "");
    ASSERT_EQ(editor->items.count(), 2u);
    EXPECT_EQ(editor->items[0].get(), road);
    EXPECT_EQ(editor->items[1].get(), kept);
    EXPECT_EQ(h->backward_item.get(), kept);
    EXPECT_EQ(h->forward_item.get(), nullptr);
    // The lone node and the stray one went; e, f, g, h stay.
    EXPECT_EQ(editor->nodes.count(), 4u);

    // A sound map passes untouched.
    messages.lines.clear();
    // The second run shows that one pass is enough: no repair leaves a new fault behind for the
    // next check to report.
    editor->check_map();
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
    EXPECT_TRUE(messages.texts(MSG_INFO).empty());
    EXPECT_EQ(editor->items.count(), 2u);
    EXPECT_EQ(editor->nodes.count(), 4u);
}

// An item whose nodes all go with the check (a pasted one whose nodes, kept apart by their
// flag, do not link it) goes too: the map loader refuses an item without a node.
TEST_F(edit_graph_test, an_item_whose_nodes_all_go_in_the_check_goes_with_them) {
    road_item_u* road = add_road(add_node({0.0f, 0.0f, 0.0f}), add_node({20.0f, 0.0f, 0.0f}));
    kdop_item_u* model = add_item(KDOP_ITEM_ANIMATED_MODEL, add_node({50.0f, 0.0f, 0.0f}));
    ASSERT_NE(model, nullptr);
    ASSERT_GT(model->node_count(), 0u);
    // Cutting both links of each node leaves a one-sided connection: the model still lists its
    // nodes, but none of them names it.
    for (uint32_t k = 0; k < model->node_count(); ++k) {
        node_item_u* node = model->get_node(k);
        node->node_flags |= NODE_KEEP_DIRECTION;
        node->forward_item.reset();
        node->backward_item.reset();
    }
    messages.lines.clear();
    editor->check_map();
    EXPECT_EQ(messages.count("Item 1 has no node left and will be deleted", MSG_ERROR), 1u);
    ASSERT_EQ(editor->items.count(), 1u);
    EXPECT_EQ(editor->items[0].get(), road);
    // The two nodes left are the road's; the model's are gone along with it.
    EXPECT_EQ(editor->nodes.count(), 2u);
    EXPECT_EQ(link_fault(), "");
    // The repair is one undo step.
    editor->undo();
    EXPECT_EQ(editor->items.count(), 2u);
}

} // namespace
} // namespace kelvo
