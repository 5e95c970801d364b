// The Find dialog: the view goes to an edge, a node, a city or a point.
#include "editor/dialog/editor_tool_dialogs.h"

#include "editor/edit_ctrl.h"
#include "ui/markup/localize.h"
#include "world/game_data.h"

namespace kelvo {

// An entry's value is the city's index in defs->cities, which on_select_end hands to the camera
// move. A slot without a live city still gets an entry, with empty text.
void find_dialog_t::on_init() {
    editor_combo_clear(*this, FIND_ID_CITY);
    if (resource_server_u* defs = editor.resource_server.get()) {
        for (uint32_t i = 0; i < defs->cities.count(); ++i) {
            const auto* city = live_as<city_data_u>(defs->cities[i].get());
            editor_combo_add(*this, FIND_ID_CITY, city ? localize(city->city_name.c_str()) : "", i);
        }
    }
    // FIND_NO_CITY marks the entry that stands for no choice; on_select_end ignores it, so the
    // camera stays put.
    editor_combo_add(*this, FIND_ID_CITY, " Select City", FIND_NO_CITY);
    editor_combo_select_value(*this, FIND_ID_CITY, FIND_NO_CITY);
}

void find_dialog_t::on_select_end(uint32_t control) {
    uint32_t city = FIND_NO_CITY;
    if (control == FIND_ID_CITY && editor_combo_selected_value(*this, FIND_ID_CITY, city) &&
        city != FIND_NO_CITY)
        editor.move_camera_to_city(city);
}

// The boxes are independent and tried in the order edge, node, point: with all of them filled, one
// apply makes three moves, the point last.
void find_dialog_t::on_apply() {
    int32_t edge = 0;
    if (editor_get_int(*this, FIND_ID_EDGE, edge) && edge >= 0)
        editor.move_camera_to_item(uint32_t(edge));
    int32_t node = 0;
    // The sign is tested before the cast, since -1 would turn into 4294967295.
    if (editor_get_int(*this, FIND_ID_NODE, node) && node >= 0 &&
        uint32_t(node) < editor.nodes.count() && editor.current_camera())
        if (const node_item_u* target = editor.nodes[uint32_t(node)].get())
            editor.move_camera_to(target->position);
    float x = 0.0f, z = 0.0f;
    if (editor_edit_to_float(*this, FIND_ID_CAMERA_X, x) &&
        editor_edit_to_float(*this, FIND_ID_CAMERA_Z, z))
        editor.move_camera_to({x, 0.0f, z});
}

} // namespace kelvo
