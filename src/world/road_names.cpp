#include "world/base_ctrl.h"

namespace kelvo {

// Placeholder until the walk is written: names the node alone.
void base_ctrl_u::propagate_road_name(node_item_u* node, uint8_t name) {
    if (node)
        node->road_name_index = name;
}

} // namespace kelvo
