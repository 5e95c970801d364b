// The road graph: items created between nodes under the edge rules, nodes joined, split, moved
// and deleted, the neighbourhood pass after each change, the map check and the refresh.
#include "editor/edit_ctrl.h"

#include "editor/dialog/editor_progress.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "world/items/buildings_item.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/map_file.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace kelvo {
namespace {

// Item editor flag bit 0: the work mark of the passes below.
constexpr uint32_t ITEM_WORK_MARK = 0x1;
// The neighbourhood pass marks items this many steps away from the node.
constexpr uint32_t AREA_DEPTH = 3;
// find_node_near takes a node whose squared horizontal distance is below this.
constexpr float NEAR_NODE_SQ = 0.1f;
// A node direction is recomputed only from a sum of edge directions longer than this.
constexpr float DIRECTION_SUM_MIN = 0.5f;

bool is_edge_type(int32_t type) {
    return type == KDOP_ITEM_BUILDINGS || type == KDOP_ITEM_ROAD;
}

bool is_edge(const kdop_item_u* item) {
    return item && is_edge_type(item->type_id());
}

// A live item that is neither a road nor a buildings row.
bool is_standing(const kdop_item_u* item) {
    return item && item->type_id() >= KDOP_ITEM_PREFAB;
}

bool has_both_links(const node_item_u* node) {
    return node->backward_item.get() && node->forward_item.get();
}

bool has_a_link(const node_item_u* node) {
    return node->backward_item.get() || node->forward_item.get();
}

// The slot of node in item; -1 when the item does not list it.
int32_t slot_of(kdop_item_u* item, const node_item_u* node) {
    for (uint32_t k = 0; k < item->node_count(); ++k)
        if (item->get_node(k) == node)
            return int32_t(k);
    return -1;
}

// Every slot of item that holds from is given to.
void replace_node(kdop_item_u* item, const node_item_u* from, node_item_u* to) {
    for (uint32_t k = 0; k < item->node_count(); ++k)
        if (item->get_node(k) == from)
            item->set_node(k, to);
}

// Where prefab places the node it holds; false when the node is not its or it has no
// descriptor.
bool prefab_node_position(prefab_item_u* prefab, const node_item_u* node, vec3_t& out) {
    prefab_desc_u* desc = prefab->get_desc();
    const node_item_u* first = prefab->get_node(0);
    const int32_t slot = slot_of(prefab, node);
    if (!desc || !first || slot < 0)
        return false;
    const vec3_t* origin = desc->get_node_position(prefab->desc_node_of(0));
    const vec3_t* own = desc->get_node_position(prefab->desc_node_of(uint32_t(slot)));
    if (!origin || !own)
        return false;
    const quat_t r = prefab->rotation();
    out = quat_rotate_vec3(*own, r) + (first->position - quat_rotate_vec3(*origin, r));
    return true;
}

// Every prefab joined to node moves the node to where the prefab places it.
void refresh_prefab_positions(node_item_u* node) {
    for (kdop_item_u* item : {node->backward_item.get(), node->forward_item.get()}) {
        auto* prefab = live_as<prefab_item_u>(item);
        vec3_t at;
        if (prefab && prefab_node_position(prefab, node, at))
            node->position = at;
    }
}

// A road or buildings row shorter than an edge may be; an item of another class is never
// measured as one.
bool too_short(kdop_item_u* item) {
    if (auto* road = live_as<road_item_u>(item))
        return road->length < EDIT_EDGE_MIN_LENGTH;
    if (auto* row = live_as<buildings_item_u>(item))
        return row->length < EDIT_EDGE_MIN_LENGTH;
    return false;
}

// The kind-7 undo step, taken once before the first change of an operation.
struct map_step_t {
    edit_ctrl_u* editor;
    bool taken = false;
    void take() {
        if (!taken)
            editor->take_snapshot(EDIT_SNAPSHOT_MAP);
        taken = true;
    }
};

// Refuses joining an item that must keep its own node: models, mission models and what lies
// outside the geometry tree.
bool refuses_merge(const kdop_item_u* item) {
    if (!item)
        return false;
    const int32_t type = item->type_id();
    return type == KDOP_ITEM_MODEL || type == KDOP_ITEM_MISSION_MODEL ||
           item->tree_category() != ITEM_TREE_GEOMETRY;
}

// Every live link item of both nodes is a road or a buildings row (two loose edge ends).
bool only_edges(const node_item_u* a, const node_item_u* b) {
    for (const node_item_u* node : {a, b})
        for (const kdop_item_u* item : {node->backward_item.get(), node->forward_item.get()})
            if (item && !is_edge(item))
                return false;
    return true;
}

// The side node of a buildings row (bit 2) merged into other.
void merge_side_node(edit_ctrl_u* editor, node_item_u* side, node_item_u* other) {
    auto* row = live_as<buildings_item_u>(side->forward_item.get());
    other->node_flags |= NODE_KEEP_DIRECTION;
    if (other->forward_item.get())
        other->backward_item = row;
    else
        other->forward_item = row;
    replace_node(row, side, other);
    // Across the row: up x the direction at its first road-side node.
    const node_item_u* first = row->get_node(0);
    const vec3_t d = first ? first->direction : other->direction;
    vec3_t across = {d.z, 0.0f, -d.x};
    if (other->node_flags & NODE_LINKED)
        across = -across;
    other->direction = across;
    editor->remove_node(side);
}

// Node a merged into node b: a's item moves over to b, a leaves the map.
void merge_into(edit_ctrl_u* editor, node_item_u* a, node_item_u* b) {
    const bool from_forward = a->forward_item.get() != nullptr;
    kdop_item_u* item = from_forward ? a->forward_item.get() : a->backward_item.get();
    if (a->node_flags & NODE_LINKED) {
        b->node_flags |= NODE_LINKED;
        b->direction = a->direction;
        if (b->forward_item.get())
            b->backward_item = b->forward_item.get();
        b->forward_item = item;
        replace_node(item, a, b);
        refresh_prefab_positions(b);
    } else if (b->forward_item.get()) {
        b->backward_item = item;
        replace_node(item, a, b);
    } else {
        // An item that only ended at a keeps arriving at b when b's backward link is free.
        if (!from_forward && !b->backward_item.get())
            b->backward_item = item;
        else
            b->forward_item = item;
        replace_node(item, a, b);
        refresh_prefab_positions(b);
    }
    editor->remove_node(a);
}

// The dragged node and the near node joined where the rules allow; false when refused.
bool merge_nodes(edit_ctrl_u* editor, node_item_u* dragged, node_item_u* near) {
    if (refuses_merge(near->forward_item.get()) || refuses_merge(dragged->forward_item.get()) ||
        refuses_merge(dragged->backward_item.get()))
        return false;
    if (has_both_links(dragged) || has_both_links(near))
        return false;
    const bool dragged_side = dragged->node_flags & NODE_KEEP_DIRECTION;
    const bool near_side = near->node_flags & NODE_KEEP_DIRECTION;
    if (dragged_side && near_side)
        return false;
    if (dragged_side || near_side) {
        node_item_u* side = dragged_side ? dragged : near;
        node_item_u* other = dragged_side ? near : dragged;
        // Only a side node that still carries its row can hand it over.
        if (!live_as<buildings_item_u>(side->forward_item.get()))
            return false;
        editor->take_snapshot(EDIT_SNAPSHOT_MAP);
        merge_side_node(editor, side, other);
        return true;
    }
    const bool dragged_begins = dragged->node_flags & NODE_LINKED;
    const bool near_begins = near->node_flags & NODE_LINKED;
    if (dragged_begins && near_begins)
        return false;
    if (!dragged_begins && !near_begins && only_edges(dragged, near))
        return false;
    node_item_u* a = near_begins && !dragged_begins ? near : dragged;
    node_item_u* b = a == near ? dragged : near;
    // A node without an item has nothing to join.
    if (!has_a_link(a))
        return false;
    editor->take_snapshot(EDIT_SNAPSHOT_MAP);
    merge_into(editor, a, b);
    return true;
}

// The whole-map check; with step, the undo step is taken before the first repair.
void run_map_check(edit_ctrl_u* editor, map_step_t& step) {
    // 1. Edges too short to keep.
    for (uint32_t i = 0; i < editor->items.count();) {
        kdop_item_u* item = editor->items[i].get();
        const int32_t type = item ? item->type_id() : KDOP_ITEM_NONE;
        if (!is_edge_type(type) || !too_short(item)) {
            ++i;
            continue;
        }
        step.take();
        if (type == KDOP_ITEM_BUILDINGS)
            msg_error("Buildings edge # %u is too small and will be deleted ...", i);
        else
            msg_error("Road edge # %u is too small and will be deleted ...", i);
        editor->delete_item_and_free_nodes(item);
        editor->map_modified = true;
    }
    // 2. Items whose nodes do not link them (side nodes of a row excepted).
    for (uint32_t i = 0; i < editor->items.count();) {
        kdop_item_u* item = editor->items[i].get();
        bool consistent = item != nullptr;
        for (uint32_t k = 0; item && consistent && k < item->node_count(); ++k) {
            const node_item_u* node = item->get_node(k);
            if (node && !(node->node_flags & NODE_KEEP_DIRECTION) &&
                node->forward_item.get() != item && node->backward_item.get() != item)
                consistent = false;
        }
        if (consistent) {
            ++i;
            continue;
        }
        step.take();
        if (item) {
            msg_error("Item %u has inconsistent linkage", i);
            editor->delete_item(item);
        } else {
            editor->items.remove(i);
        }
        editor->map_modified = true;
    }
    // 3. Nodes without items, and links to items that do not list the node.
    for (uint32_t i = 0; i < editor->nodes.count();) {
        node_item_u* node = editor->nodes[i].get();
        if (!node) {
            step.take();
            editor->nodes.remove(i);
            continue;
        }
        if (!has_a_link(node)) {
            step.take();
            msg_info("Node %u was orphaned and removed.", i);
            editor->remove_node(node);
            editor->map_modified = true;
            continue;
        }
        bool removed = false;
        for (const bool backward : {true, false}) {
            link_ptr_t<kdop_item_u>& link = backward ? node->backward_item : node->forward_item;
            link_ptr_t<kdop_item_u>& other = backward ? node->forward_item : node->backward_item;
            kdop_item_u* item = link.get();
            if (!item || slot_of(item, node) >= 0)
                continue;
            step.take();
            editor->map_modified = true;
            if (other.get()) {
                // The node stays for its other item; the false link goes.
                link.reset();
                continue;
            }
            msg_info("Node %u was incorrectly connected and removed.", i);
            editor->remove_node(node);
            removed = true;
            break;
        }
        if (!removed)
            ++i;
    }
    // 4. Items whose nodes all went (the map loader refuses an item without a node).
    for (uint32_t i = 0; i < editor->items.count();) {
        kdop_item_u* item = editor->items[i].get();
        bool placed = !item || item->node_count() == 0;
        for (uint32_t k = 0; !placed && k < item->node_count(); ++k)
            placed = item->get_node(k) != nullptr;
        if (placed) {
            ++i;
            continue;
        }
        step.take();
        msg_error("Item %u has no node left and will be deleted", i);
        editor->delete_item(item);
        editor->map_modified = true;
    }
    // 5. The item trees.
    editor->build_item_trees();
}

} // namespace

int32_t edit_ctrl_u::create_item(uint32_t type, node_item_u* end, node_item_u* start) {
    // 1. The creation rules.
    if (!start || end == start)
        return -1;
    if (type == KDOP_ITEM_PREFAB && start->forward_item.get())
        return -1;
    if (end && end->forward_item.get())
        return -1;
    // 2. The factory; the item's index is the count before it.
    kdop_item_u* made = create_new_item(int32_t(type));
    if (!made)
        return -1;
    owner_ptr_t<kdop_item_u> item(made);
    const uint32_t index = items.count();
    // 3. The template's settings.
    if (kdop_item_u* model = get_template_item(type))
        made->copy_settings(model);
    // 4. Both end nodes; the item links itself into them.
    made->link_nodes(start, end);
    // 5. Appended.
    if (!items.prepend_move(index, item))
        return -1;
    // 6. The undo step.
    take_snapshot(EDIT_SNAPSHOT_ITEM_ADDED);
    // 7. Its neighbourhood, the trees, the start node selected alone.
    update_node_area(start);
    build_item_trees();
    clear_selection();
    select_node(start);
    return int32_t(index);
}

bool edit_ctrl_u::can_begin_edge(node_item_u* node) {
    if (!node)
        return false;
    if (has_both_links(node)) {
        msg_console("Edge cannot begins at this node.");
        return false;
    }
    for (owner_ptr_t<kdop_item_u>& held : items) {
        kdop_item_u* item = held.get();
        if (item && item->node_count() > 0 && item->get_node(0) == node) {
            msg_console("Edge cannot begin at this node.");
            return false;
        }
    }
    return true;
}

bool edit_ctrl_u::can_end_edge(node_item_u* node) {
    if (!node)
        return false;
    for (owner_ptr_t<kdop_item_u>& held : items) {
        kdop_item_u* item = held.get();
        if (is_edge(item) && item->get_node(1) == node) {
            msg_console("Edge cannot end at this node.");
            return false;
        }
    }
    const node_item_u* start = edge_start_node.get();
    return start && vec3_length(node->position - start->position) > EDIT_EDGE_MIN_LENGTH;
}

void edit_ctrl_u::click_place() {
    map_modified = true;
    const uint32_t type = item_type();
    // A node the click made or took that ends up without an item leaves the map again.
    auto drop = [this](node_item_u* node) {
        if (node && !has_a_link(node))
            remove_node(node);
    };
    if (is_edge_type(int32_t(type))) {
        if (tool_state == 0) {
            node_item_u* start = find_or_add_node(nodes, cursor);
            if (!start)
                return;
            if (!can_begin_edge(start)) {
                drop(start);
                return;
            }
            edge_start_node = start;
            tool_state = 1;
            if (!start->backward_item.get() && is_edge(start->forward_item.get())) {
                start->position.y = new_node_height;
                cursor.y = new_node_height;
            }
            return;
        }
        node_item_u* start = edge_start_node.get();
        node_item_u* end = find_or_add_node(nodes, cursor);
        bool held = start && end;
        if (held && can_end_edge(end)) {
            if (!end->forward_item.get() && is_edge(end->backward_item.get())) {
                end->position.y = new_node_height;
                cursor.y = new_node_height;
            }
            held = create_item(type, end, start) >= 0;
        } else {
            held = false;
        }
        if (!held) {
            edge_start_node.reset();
            tool_state = 0;
            drop(start);
            if (end != start)
                drop(end);
            return;
        }
        // The chain goes on from the end node.
        edge_start_node = end;
        if (!can_begin_edge(end)) {
            edge_start_node.reset();
            tool_state = 0;
        }
        return;
    }
    if (type == KDOP_ITEM_PREFAB) {
        node_item_u* node = find_or_add_node(nodes, cursor);
        if (node && can_begin_edge(node))
            create_item(type, nullptr, node);
        drop(node);
        edge_start_node.reset();
        tool_state = 0;
        return;
    }
    if (!kdop_item_type_info(int32_t(type)))
        return;
    node_item_u* node = add_node_at(cursor);
    if (node)
        create_item(type, nullptr, node);
    drop(node);
    edge_start_node.reset();
    tool_state = 0;
}

void edit_ctrl_u::click_delete() {
    node_item_u* node = picked_node.get();
    kdop_item_u* item = node ? node->forward_item.get() : nullptr;
    if (!item || !(node->node_flags & NODE_LINKED))
        return;
    clear_selection();
    select_node(node);
    take_snapshot(EDIT_SNAPSHOT_ITEMS_DELETED);
    clear_selection();
    // The nodes the item leaves behind turn to the items they keep.
    std::vector<link_ptr_t<node_item_u>> ends;
    for (uint32_t k = 0; k < item->node_count(); ++k)
        ends.emplace_back(item->get_node(k));
    delete_item_and_free_nodes(item);
    for (link_ptr_t<node_item_u>& end : ends)
        if (node_item_u* left = end.get(); left && has_a_link(left))
            update_node_area(left);
    build_item_trees();
    map_modified = true;
    clear_update_list();
}

void edit_ctrl_u::update_node_area(node_item_u* node) {
    if (!node)
        return;
    // 1. Only roads and buildings rows are followed unless a standing item joins the node.
    const bool roads_only =
        !is_standing(node->backward_item.get()) && !is_standing(node->forward_item.get());
    // 2. The items around the node, up to AREA_DEPTH steps away.
    std::vector<link_ptr_t<kdop_item_u>> marked;
    struct step_t {
        kdop_item_u* item;
        uint32_t depth;
    };
    // Breadth first, so that each item is reached by its shortest way from the node.
    std::vector<step_t> pending;
    for (kdop_item_u* item : {node->backward_item.get(), node->forward_item.get()})
        if (item)
            pending.push_back({item, 1});
    for (size_t head = 0; head < pending.size(); ++head) {
        const step_t at = pending[head];
        kdop_item_u* item = at.item;
        if ((item->state & ITEM_WORK_MARK) || (roads_only && item->type_id() > KDOP_ITEM_ROAD))
            continue;
        item->state |= ITEM_WORK_MARK;
        marked.emplace_back(item);
        if (at.depth >= AREA_DEPTH)
            continue;
        for (uint32_t k = 0; k < item->node_count(); ++k) {
            node_item_u* next = item->get_node(k);
            if (!next || next == node)
                continue;
            for (kdop_item_u* link : {next->backward_item.get(), next->forward_item.get()})
                if (link && !(link->state & ITEM_WORK_MARK))
                    pending.push_back({link, at.depth + 1});
        }
    }
    // 3. The item that begins at the node, at once.
    if (kdop_item_u* forward = node->forward_item.get())
        forward->rebuild();
    // 4. The nodes of the marked edges.
    std::vector<link_ptr_t<node_item_u>> touched;
    for (link_ptr_t<kdop_item_u>& held : marked) {
        kdop_item_u* item = held.get();
        if (!is_edge(item))
            continue;
        for (uint32_t k = 0; k < item->node_count(); ++k) {
            node_item_u* n = item->get_node(k);
            if (n && !(n->node_flags & NODE_PROPAGATE_MARK)) {
                n->node_flags |= NODE_PROPAGATE_MARK;
                touched.emplace_back(n);
            }
        }
    }
    // 5. Their directions from the edges that join them.
    for (link_ptr_t<node_item_u>& held : touched) {
        node_item_u* n = held.get();
        if (!n)
            continue;
        n->node_flags &= ~NODE_PROPAGATE_MARK;
        if (is_standing(n->backward_item.get()) || is_standing(n->forward_item.get()))
            continue;
        vec3_t sum = {0.0f, 0.0f, 0.0f};
        for (kdop_item_u* item : {n->backward_item.get(), n->forward_item.get()}) {
            const node_item_u* from = item && item->node_count() > 1 ? item->get_node(0) : nullptr;
            const node_item_u* to = from ? item->get_node(1) : nullptr;
            if (!to)
                continue;
            vec3_t d = to->position - from->position;
            if (vec3_normalize_safe(d))
                sum = sum + d;
        }
        if (vec3_length(sum) > DIRECTION_SUM_MIN && !(n->node_flags & NODE_KEEP_DIRECTION)) {
            vec3_normalize(sum);
            // An item beyond the walk that joins a turned node is rebuilt too: its curve
            // follows the node's direction.
            if (sum.x != n->direction.x || sum.y != n->direction.y || sum.z != n->direction.z)
                for (kdop_item_u* item : {n->backward_item.get(), n->forward_item.get()})
                    if (item && !(item->state & ITEM_WORK_MARK)) {
                        item->state |= ITEM_WORK_MARK;
                        marked.emplace_back(item);
                    }
            n->direction = sum;
        }
    }
    // 6. The marked items rebuilt.
    for (link_ptr_t<kdop_item_u>& held : marked) {
        if (kdop_item_u* item = held.get()) {
            item->state &= ~ITEM_WORK_MARK;
            item->rebuild();
        }
    }
}

void edit_ctrl_u::delete_item(kdop_item_u* item) {
    if (!item)
        return;
    // Held until every list has let it go: the item array destroys it.
    link_ptr_t<kdop_item_u> hold(item);
    if (item->state & ITEM_STATE_UPDATE_LIST) {
        for (uint32_t i = update_list.count(); i-- > 0;)
            if (update_list[i].stored() == item)
                update_list.remove(i);
        item->state &= ~ITEM_STATE_UPDATE_LIST;
    }
    using link_t = list_dyn_t<link_ptr_t<kdop_item_u>>::link_t;
    for (link_t* link = active_items.first(); link != active_items.end();)
        link = active_items.value(link).stored() == item ? active_items.erase(link)->next
                                                         : link->next;
    for (uint32_t i = items.count(); i-- > 0;)
        if (items[i].stored() == item)
            items.remove(i);
    for (link_t* link = cut_plane_list.first(); link != cut_plane_list.end();)
        link = cut_plane_list.value(link).stored() == item ? cut_plane_list.erase(link)->next
                                                           : link->next;
    for (uint32_t i = testables.count(); i-- > 0;)
        if (testables[i].stored() == item) {
            testables[i].stored()->in_test_list = false;
            testables.remove(i);
        }
    for (environment_u* env : {environment_u::current(), environment.get()})
        if (env && env->no_weather_area.stored() == item)
            env->no_weather_area.reset();
}

void edit_ctrl_u::delete_item_and_free_nodes(kdop_item_u* item) {
    if (!item)
        return;
    link_ptr_t<kdop_item_u> hold(item);
    for (uint32_t k = 0; k < item->node_count(); ++k) {
        node_item_u* node = item->get_node(k);
        if (!node)
            continue;
        // 1. The node where the edge began: a prefab behind it takes the forward link again.
        if (k == 0 && (node->node_flags & NODE_LINKED)) {
            kdop_item_u* behind = node->backward_item.get();
            bool begins = false;
            if (behind && behind->type_id() == KDOP_ITEM_PREFAB) {
                node->forward_item = behind;
                node->backward_item.reset();
                node->direction = -node->direction;
                // Its own first node keeps marking where the prefab begins.
                begins = behind->get_node(0) == node;
            }
            if (!begins)
                node->node_flags &= ~NODE_LINKED;
        }
        // 2. The node lets the item go.
        if (node->backward_item.stored() == item)
            node->backward_item.reset();
        if (node->forward_item.stored() == item)
            node->forward_item.reset();
        // 3. A node left without items leaves the map.
        if (has_a_link(node))
            node->node_flags &= ~NODE_KEEP_DIRECTION;
        else
            remove_node(node);
    }
    delete_item(item);
}

node_item_u* edit_ctrl_u::find_node_near(node_item_u* node) {
    if (!node)
        return nullptr;
    for (owner_ptr_t<node_item_u>& held : nodes) {
        node_item_u* other = held.get();
        if (!other || other == node)
            continue;
        const float dx = other->position.x - node->position.x;
        const float dz = other->position.z - node->position.z;
        if (dx * dx + dz * dz < NEAR_NODE_SQ)
            return other;
    }
    return nullptr;
}

void edit_ctrl_u::drop_node(node_item_u* node) {
    if (!node)
        return;
    // Held: a merge may take either node out of the map.
    link_ptr_t<node_item_u> dragged(node);
    link_ptr_t<node_item_u> near(find_node_near(node));
    // 1. Nothing near: only the neighbourhood.
    if (!near.get()) {
        update_node_area(node);
        return;
    }
    // 2. The two ends of one item stay apart.
    kdop_item_u* forward = node->forward_item.get();
    kdop_item_u* backward = node->backward_item.get();
    if ((forward && forward == near->backward_item.get()) ||
        (backward && backward == near->forward_item.get()))
        return;
    // 3. The merge.
    if (merge_nodes(this, node, near.get()))
        clear_selection();
    // 4. The neighbourhood of what remains.
    if (node_item_u* kept = near.get(); kept && has_a_link(kept))
        update_node_area(kept);
    else if (dragged.get())
        update_node_area(dragged.get());
}

void edit_ctrl_u::split_node(node_item_u* node) {
    if (!node || !has_both_links(node))
        return;
    kdop_item_u* item = node->backward_item.get();
    const int32_t slot = slot_of(item, node);
    if (slot < 0)
        return;
    // The split changes the map without a step of its own kind: the whole map is the step.
    take_snapshot(EDIT_SNAPSHOT_MAP);
    node_item_u* made = add_node_at(node->position);
    if (!made)
        return;
    made->direction = node->direction;
    made->road_name_index = node->road_name_index;
    if ((node->node_flags & NODE_KEEP_DIRECTION) && slot > 1) {
        node->node_flags &= ~NODE_KEEP_DIRECTION;
        made->node_flags |= NODE_KEEP_DIRECTION;
    }
    item->set_node(uint32_t(slot), made);
    made->backward_item = item;
    node->backward_item.reset();
    const int32_t type = item->type_id();
    if (type == KDOP_ITEM_PREFAB ||
        (type == KDOP_ITEM_BUILDINGS && (made->node_flags & NODE_KEEP_DIRECTION))) {
        made->forward_item = item;
        made->backward_item.reset();
        made->direction = -made->direction;
    }
    refresh_prefab_positions(node);
    refresh_prefab_positions(made);
}

void edit_ctrl_u::mark_node_group(node_item_u* node) {
    // A work list rather than recursion: a chain of prefabs from a map may be long, and the
    // mark stops cycles.
    std::vector<node_item_u*> pending;
    if (node)
        pending.push_back(node);
    while (!pending.empty()) {
        node_item_u* at = pending.back();
        pending.pop_back();
        if (at->node_flags & NODE_PROPAGATE_MARK)
            continue;
        at->node_flags |= NODE_PROPAGATE_MARK;
        for (kdop_item_u* item : {at->backward_item.get(), at->forward_item.get()}) {
            if (!item)
                continue;
            const int32_t type = item->type_id();
            if (type == KDOP_ITEM_PREFAB) {
                for (uint32_t k = 0; k < item->node_count(); ++k)
                    if (node_item_u* other = item->get_node(k);
                        other && !(other->node_flags & NODE_PROPAGATE_MARK))
                        pending.push_back(other);
            } else if (type == KDOP_ITEM_BUILDINGS) {
                // A side node carries the road-side node of its end of the row.
                const int32_t slot = slot_of(item, at);
                if (slot >= 2)
                    if (node_item_u* road_side = item->get_node(uint32_t(slot - 2)))
                        pending.push_back(road_side);
            }
        }
    }
}

void edit_ctrl_u::move_marked_nodes(const vec3_t& offset) {
    for (owner_ptr_t<node_item_u>& held : nodes) {
        node_item_u* node = held.get();
        if (!node || !(node->node_flags & NODE_PROPAGATE_MARK))
            continue;
        node->position = node->position + offset;
        node->node_flags &= ~NODE_PROPAGATE_MARK;
        for (selection_item_t& entry : selection)
            if (entry.node.get() == node)
                entry.work = 0;
    }
}

node_item_u* edit_ctrl_u::add_node_at(const vec3_t& position) {
    node_item_u* node = find_or_add_node(nodes, {EDIT_FAR_X, EDIT_FAR_YZ, EDIT_FAR_YZ});
    if (node)
        node->position = position;
    return node;
}

void edit_ctrl_u::check_map() {
    map_step_t step{this};
    run_map_check(this, step);
}

void edit_ctrl_u::refresh_map() {
    // One undo step for the check and the rebuild together.
    map_step_t step{this};
    step.take();
    run_map_check(this, step);
    msg_info("Refreshing whole map. Please wait....");
    editor_progress_open("Refresh progress");
    const uint32_t n = items.count();
    for (uint32_t i = 0; i < n && i < items.count(); ++i) {
        if (kdop_item_u* item = items[i].get())
            item->rebuild();
        char text[96];
        std::snprintf(text, sizeof(text), "Refreshing edge %u of %u (%u%%)", i, n,
                      uint32_t(uint64_t(i) * 100 / n));
        editor_progress_update(text);
    }
    editor_progress_close();
    msg_info("Refresh done.");
    map_modified = true;
}

} // namespace kelvo
