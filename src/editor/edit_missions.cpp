// The bus line of mode 14 and the mission definition files it is read from and written to.
#include "editor/edit_ctrl.h"

namespace kelvo {

void edit_ctrl_u::edit_bus_line() {}
void edit_ctrl_u::load_mission_definition() {}
void edit_ctrl_u::save_mission_definition() {}

} // namespace kelvo
