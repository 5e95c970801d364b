// What the traffic's own files share.
#pragma once

#include "world/items/map_item.h"

namespace kelvo {

class road_item_u;

// A live road item, or null.
road_item_u* traffic_as_road(kdop_item_u* item);

} // namespace kelvo
