// A seeded random editing run: roads drawn, nodes dragged and dropped, split, deleted, copied
// and pasted, undone and redone, and the map checked, on a small flat map. After every step each
// node and item name each other, the step's own undo steps give back the map as it was and redo
// makes it again; after each round, undoing every step gives back the map the round began with.
// "The map" is what the editor's operations set: the items with their types, settings and nodes,
// the nodes with their positions, flags and links. The curves' directions and lengths are derived
// from them by the neighbourhood pass and are left out.
#include "editor_fixture.h"

#include <cstring>
#include <random>
#include <vector>

namespace kelvo {
namespace {

constexpr uint32_t ROUNDS = 100;
constexpr uint32_t STEPS_PER_ROUND = 30;
// Cursor positions: a 6 x 6 grid of 20 m, sometimes nudged by less than the merge distance.
constexpr int32_t GRID = 6;
constexpr float SPACING = 20.0f;

// Where two map bodies part: the offset and both sizes.
std::string parting(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    return "bodies part at byte " + std::to_string(at) + " of " + std::to_string(a.size()) +
           " and " + std::to_string(b.size());
}

class edit_random_run_test : public editor_fixture {
  protected:
    // The map as the editor's operations set it, one line per item and node.
    std::string map_state() {
        auto index_of = [&](const node_item_u* node) {
            for (uint32_t i = 0; i < editor->nodes.count(); ++i)
                if (editor->nodes[i].get() == node)
                    return int64_t(i);
            return int64_t(-1);
        };
        auto item_of = [&](const kdop_item_u* item) {
            for (uint32_t i = 0; i < editor->items.count(); ++i)
                if (editor->items[i].get() == item)
                    return int64_t(i);
            return int64_t(-1);
        };
        std::string out;
        for (owner_ptr_t<kdop_item_u>& held : editor->items) {
            kdop_item_u* item = held.get();
            out += "item " + std::to_string(item->type_id()) + " flags " +
                   std::to_string(item->map_flags) + " nodes";
            for (uint32_t k = 0; k < item->node_count(); ++k)
                out += " " + std::to_string(index_of(item->get_node(k)));
            out += "\n";
        }
        for (owner_ptr_t<node_item_u>& held : editor->nodes) {
            node_item_u* node = held.get();
            uint32_t bits[3];
            std::memcpy(bits, &node->position, sizeof bits);
            out += "node " + std::to_string(bits[0]) + " " + std::to_string(bits[1]) + " " +
                   std::to_string(bits[2]) + " flags " + std::to_string(node->node_flags) +
                   " links " + std::to_string(item_of(node->backward_item.get())) + " " +
                   std::to_string(item_of(node->forward_item.get())) + "\n";
        }
        return out;
    }

    vec3_t grid_point(std::mt19937& random) {
        vec3_t p = {float(int32_t(random() % GRID)) * SPACING, 0.0f,
                    float(int32_t(random() % GRID)) * SPACING};
        if (random() % 4 == 0) {
            p.x += 0.2f;
            p.z -= 0.1f;
        }
        return p;
    }
    node_item_u* any_node(std::mt19937& random) {
        const uint32_t n = editor->nodes.count();
        return n ? editor->nodes[random() % n].get() : nullptr;
    }

    // A chain of one to three roads drawn with the road tool, ended by a mode change.
    void draw(std::mt19937& random) {
        editor->set_mode(EDIT_MODE_NEW_ITEM);
        editor->set_item_type(KDOP_ITEM_ROAD);
        const uint32_t clicks = 2 + random() % 3;
        for (uint32_t i = 0; i < clicks; ++i) {
            editor->cursor = grid_point(random);
            editor->click_place();
        }
        editor->set_mode(EDIT_MODE_NONE);
    }
    // A node dragged over a few steps and let go, as the mouse does it in mode 2.
    void drag(std::mt19937& random) {
        node_item_u* node = any_node(random);
        if (!node)
            return;
        editor->set_mode(EDIT_MODE_MOVE_ITEM);
        editor->clear_selection();
        editor->select_node(node);
        editor->picked_node = node;
        editor->drag_origin = node->position;
        const vec3_t target = grid_point(random);
        const vec3_t from = node->position;
        for (uint32_t i = 1; i <= 3; ++i) {
            const float t = float(i) / 3.0f;
            editor->cursor = {from.x + (target.x - from.x) * t, from.y,
                              from.z + (target.z - from.z) * t};
            editor->drag_selection();
        }
        if (editor->picked_node.get())
            editor->drop_node(editor->picked_node.get());
        editor->build_item_trees();
        editor->undo_armed = true;
        editor->picked_node.reset();
        editor->set_mode(EDIT_MODE_NONE);
    }
    void split(std::mt19937& random) {
        node_item_u* node = any_node(random);
        if (node && node->forward_item.get() && node->backward_item.get())
            editor->split_node(node);
    }
    void remove(std::mt19937& random) {
        node_item_u* node = any_node(random);
        if (!node)
            return;
        editor->picked_node = node;
        editor->click_delete();
        editor->picked_node.reset();
    }
    void copy_paste(std::mt19937& random) {
        editor->clear_selection();
        for (uint32_t i = 0; i < 1 + random() % 3; ++i)
            editor->select_node(any_node(random));
        editor->copy_selection();
        editor->clear_selection();
        editor->cursor = grid_point(random);
        editor->paste_clipboard();
    }
};

TEST_F(edit_random_run_test, every_step_keeps_links_and_undo_returns_each_round_to_its_start) {
    // The round's start: a chain of roads and a loose one.
    node_item_u* a = add_node({0.0f, 0.0f, 0.0f});
    node_item_u* b = add_node({40.0f, 0.0f, 0.0f});
    node_item_u* c = add_node({40.0f, 0.0f, 40.0f});
    add_road(a, b);
    add_road(b, c);
    add_road(add_node({80.0f, 0.0f, 80.0f}), add_node({100.0f, 0.0f, 60.0f}));
    for (node_item_u* node : {a, b, c})
        editor->update_node_area(node);
    editor->build_item_trees();
    editor->new_node_height = 0.0f;

    std::mt19937 random(108);
    for (uint32_t round = 0; round < ROUNDS; ++round) {
        editor->reset_undo();
        const std::string start = map_state();
        std::vector<std::string> done;
        for (uint32_t step = 0; step < STEPS_PER_ROUND; ++step) {
            const std::string before = map_state();
            const uint32_t steps_before = editor->undo_steps.count();
            const uint32_t op = random() % 9;
            switch (op) {
            case 0:
            case 1:
                draw(random);
                done.push_back("draw");
                break;
            case 2:
                drag(random);
                done.push_back("drag");
                break;
            case 3:
                split(random);
                done.push_back("split");
                break;
            case 4:
                remove(random);
                done.push_back("delete");
                break;
            case 5:
                copy_paste(random);
                done.push_back("paste");
                break;
            case 6:
                editor->undo();
                done.push_back("undo");
                break;
            case 7:
                editor->redo();
                done.push_back("redo");
                break;
            default:
                editor->check_map();
                done.push_back("check");
                break;
            }
            const std::string fault = link_fault();
            ASSERT_EQ(fault, "") << "round " << round << " step " << step << " (" << done.back()
                                 << ")";
            // An operation's own steps undo it exactly and redo it exactly.
            const uint32_t taken = editor->undo_steps.count() - steps_before;
            if (op < 6 && editor->undo_steps.count() > steps_before) {
                const std::string after = map_state();
                for (uint32_t i = 0; i < taken; ++i)
                    editor->undo();
                const std::string undone = map_state();
                ASSERT_TRUE(undone == before) << "round " << round << " step " << step << " ("
                                              << done.back() << ") undone: "
                                              << parting(undone, before);
                for (uint32_t i = 0; i < taken; ++i)
                    editor->redo();
                const std::string redone = map_state();
                ASSERT_TRUE(redone == after) << "round " << round << " step " << step << " ("
                                             << done.back() << ") redone: "
                                             << parting(redone, after);
            } else if (op < 6) {
                const std::string unchanged = map_state();
                EXPECT_TRUE(unchanged == before)
                    << "round " << round << " step " << step << " (" << done.back()
                    << ") changed the map without a step: " << parting(unchanged, before);
            }
        }
        ASSERT_LE(editor->undo_steps.count(), EDITOR_UNDO_LIMIT);
        for (uint32_t guard = 0; editor->undo_steps.count() && guard < 2 * EDITOR_UNDO_LIMIT;
             ++guard)
            editor->undo();
        std::string steps;
        for (const std::string& s : done)
            steps += s + " ";
        const std::string end = map_state();
        ASSERT_TRUE(end == start) << "round " << round << ": " << steps << parting(end, start);
    }
}

} // namespace
} // namespace kelvo
