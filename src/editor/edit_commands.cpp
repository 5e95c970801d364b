#include "editor/edit_commands.h"

#include "editor/edit_ctrl.h"
#include "editor/editor_hud.h"
#include "management/game_editor.h"
#include "units/reg_phase.h"

namespace kelvo {

uint32_t edit_distance_class(uint32_t distance_type) {
    return distance_type <= 1 ? 0 : distance_type - 1;
}
void select_items_by_distance(edit_ctrl_u* editor, uint32_t distance_class) {}
void select_items_by_type(edit_ctrl_u* editor, const char* type_name) {}
void count_item_usage(const char* kind) {}
bool write_bus_stop_dump() {
    return false;
}
void find_bus_stop(edit_ctrl_u* editor, uint32_t uid) {}
void edit_commands_apply(bool activate) {}

bool edit_ctrl_register(reg_phase_t& reg) {
    reg.apply_unit_type(&edit_ctrl_u::descriptor);
    reg.apply_unit_type(&top_camera_u::descriptor);
    reg.apply_unit_type(&free_camera_u::descriptor);
    reg.apply_unit_type(&editor_hud_hdl_u::descriptor);
    return true;
}

void editor_install() {
    game_set_editor_step(&edit_ctrl_register);
}

} // namespace kelvo
