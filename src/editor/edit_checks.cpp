// The checks and derived flags a save runs over the road network before it writes the map.
#include "editor/edit_ctrl.h"

#include "editor/dialog/editor_helpers.h"
#include "kernel/msg.h"
#include "world/defs/resource_server.h"
#include "world/items/area_items.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"

#include <vector>

namespace kelvo {

namespace {

constexpr uint32_t NODE_NO_TRAFFIC = 0x8;      // a node of a no-traffic road
constexpr uint32_t NODE_IN_CITY = 0x1000000;   // inside a city area
constexpr uint32_t ROAD_IN_CITY = 0x800000;    // a road with a node inside a city area
constexpr uint32_t PREFAB_IN_CITY = 0x100000;  // a prefab with a node inside a city area
constexpr int32_t CHAIN_NONE = -1;
constexpr int32_t CHAIN_FIRST = 100000;
constexpr const char* LANE_WARNING = "Ze ty jsi jeste neopravil ty pruhy?";

// The lane count of a road's look; false for a road without a usable look, which has nothing
// to compare.
bool road_lanes(const road_item_u* road, int32_t& lanes) {
    const road_look_t* look = road ? road_item_u::get_road_look(road) : nullptr;
    if (!look)
        return false;
    lanes = look->lanes;
    return true;
}

// The road a node joins on the given side, when it is a live road.
road_item_u* joined_road(node_item_u* node, bool forward) {
    if (!node)
        return nullptr;
    return live_as<road_item_u>(forward ? node->forward_item.get() : node->backward_item.get());
}

} // namespace

void edit_ctrl_u::check_road_lanes() {
    for (uint32_t i = 0; i < items.count(); ++i) {
        auto* road = live_as<road_item_u>(items[i].get());
        int32_t lanes = 0;
        if (!road || road->is_terrain_edge() || !road_lanes(road, lanes))
            continue;
        int32_t other = 0;
        road_item_u* prev = joined_road(road->start_node.get(), false);
        if (prev && prev != road && road_lanes(prev, other) && other != lanes) {
            msg_error("Bad road item (%u)!!! Burn it!! it has %d lanes, but the prev item has %d!",
                      i, lanes, other);
            editor_warning(LANE_WARNING);
        }
        road_item_u* next = joined_road(road->end_node.get(), true);
        if (next && next != road && road_lanes(next, other) && other != lanes) {
            msg_error("Bad road item (%u)!!! Burn it!! it has %d lanes, but the next item has %d!",
                      i, lanes, other);
            editor_warning(LANE_WARNING);
        }
    }
}

void edit_ctrl_u::assign_road_chains() {
    for (owner_ptr_t<kdop_item_u>& held : items)
        if (auto* road = live_as<road_item_u>(held.get()))
            road->road_index = CHAIN_NONE;
    // Each chain spreads from its first road over an explicit stack, so that a long chain
    // cannot exhaust the call stack.
    int32_t chain = CHAIN_FIRST;
    std::vector<road_item_u*> pending;
    for (owner_ptr_t<kdop_item_u>& held : items) {
        auto* first = live_as<road_item_u>(held.get());
        if (!first || first->road_index != CHAIN_NONE)
            continue;
        first->road_index = chain;
        pending.push_back(first);
        while (!pending.empty()) {
            road_item_u* road = pending.back();
            pending.pop_back();
            for (road_item_u* next : {joined_road(road->start_node.get(), false),
                                      joined_road(road->end_node.get(), true)})
                if (next && next->road_index == CHAIN_NONE) {
                    next->road_index = chain;
                    pending.push_back(next);
                }
        }
        ++chain;
    }
}

void edit_ctrl_u::mark_city_areas() {
    std::vector<const city_item_u*> cities;
    for (owner_ptr_t<kdop_item_u>& held : items)
        if (auto* city = live_as<city_item_u>(held.get()); city && city->city.get())
            cities.push_back(city);
    for (owner_ptr_t<node_item_u>& held : nodes) {
        node_item_u* node = held.get();
        if (!node)
            continue;
        node->node_flags &= ~NODE_IN_CITY;
        for (const city_item_u* city : cities) {
            const vec3_t c = city->centre();
            const vec3_t& p = node->position;
            if (p.x >= c.x - city->width * 0.5f && p.x <= c.x + city->width * 0.5f &&
                p.z >= c.z - city->depth * 0.5f && p.z <= c.z + city->depth * 0.5f) {
                node->node_flags |= NODE_IN_CITY;
                break;
            }
        }
    }
    for (owner_ptr_t<kdop_item_u>& held : items) {
        kdop_item_u* item = held.get();
        uint32_t bit = 0;
        if (live_as<road_item_u>(item))
            bit = ROAD_IN_CITY;
        else if (live_as<prefab_item_u>(item))
            bit = PREFAB_IN_CITY;
        if (!bit)
            continue;
        item->map_flags &= ~bit;
        for (uint32_t slot = 0; slot < item->node_count(); ++slot)
            if (node_item_u* node = item->get_node(slot); node && (node->node_flags & NODE_IN_CITY))
                item->map_flags |= bit;
    }
}

void edit_ctrl_u::mark_no_traffic_nodes() {
    for (owner_ptr_t<node_item_u>& held : nodes)
        if (node_item_u* node = held.get())
            node->node_flags &= ~NODE_NO_TRAFFIC;
    for (owner_ptr_t<kdop_item_u>& held : items) {
        auto* road = live_as<road_item_u>(held.get());
        if (!road || !(road->map_flags & ROAD_NO_TRAFFIC))
            continue;
        for (node_item_u* node : {road->start_node.get(), road->end_node.get()})
            if (node)
                node->node_flags |= NODE_NO_TRAFFIC;
    }
}

} // namespace kelvo
