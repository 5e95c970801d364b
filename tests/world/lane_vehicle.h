// A traffic vehicle set on a lane of a road or a curve of a prefab for the lane tests.
#pragma once

#include "world/items/map_item.h"
#include "world/items/traffic_vehicle.h"

namespace kelvo {

// The vehicle on lane of item with the item's offsets and curve, at distance, moving at speed.
inline traffic_vehicle_t vehicle_on(kdop_item_u* item, int32_t lane, float distance,
                                    float speed) {
    traffic_vehicle_t v;
    v.item = item;
    v.lane = lane;
    item->ai_fill_vehicle_offsets(&v);
    item->ai_precache_vehicle(&v);
    v.distance = distance;
    v.speed = speed;
    return v;
}

} // namespace kelvo
