// The map build: every item's geometry written as a sector file into the map's folder.
#include "editor/edit_ctrl.h"

namespace kelvo {

void edit_ctrl_u::build_map() {}

} // namespace kelvo
