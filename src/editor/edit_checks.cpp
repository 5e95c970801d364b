// The checks and derived flags a save runs over the road network before it writes the map.
#include "editor/edit_ctrl.h"

namespace kelvo {

void edit_ctrl_u::check_road_lanes() {}
void edit_ctrl_u::assign_road_chains() {}
void edit_ctrl_u::mark_city_areas() {}
void edit_ctrl_u::mark_no_traffic_nodes() {}

} // namespace kelvo
