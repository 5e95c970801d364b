#include "world/base_ctrl.h"
#include "world/items/prefab_item.h"

#include <vector>

namespace kelvo {
namespace {

// The other node of an item the name passes through: a two-node item that is not a "State
// Border" prefab. Null for any other item, or when the other node is missing.
node_item_u* pass_through(kdop_item_u* item, const node_item_u* from) {
    if (!item || item->node_count() != 2)
        return nullptr;
    if (item->type_id() == KDOP_ITEM_PREFAB && (item->map_flags & PREFAB_STATE_BORDER))
        return nullptr;
    node_item_u* first = item->get_node(0);
    node_item_u* second = item->get_node(1);
    if (first == from)
        return second != from ? second : nullptr;
    return second == from ? first : nullptr;
}

} // namespace

// Walked with a list of nodes still to visit rather than by recursion, so that a long chain of
// roads needs no deeper stack than a short one.
void base_ctrl_u::propagate_road_name(node_item_u* node, uint8_t name) {
    std::vector<node_item_u*> pending;
    if (node)
        pending.push_back(node);
    while (!pending.empty()) {
        node_item_u* at = pending.back();
        pending.pop_back();
        if (at->node_flags & NODE_PROPAGATE_MARK)
            continue;
        at->node_flags |= NODE_PROPAGATE_MARK;
        at->road_name_index = name;
        // The backward side is pushed first, so that the forward side is walked first.
        if (node_item_u* next = pass_through(at->backward_item.get(), at))
            pending.push_back(next);
        if (node_item_u* next = pass_through(at->forward_item.get(), at))
            pending.push_back(next);
    }
}

} // namespace kelvo
