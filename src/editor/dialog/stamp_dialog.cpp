// The Select Stamp dialog: the stamp template and the terrain material of new stamps.
#include "editor/dialog/editor_tool_dialogs.h"

#include "kernel/mm/c_item.h"
#include "render/formats/material/r_material.h"
#include "world/defs/resource_server.h"

namespace kelvo {

void stamp_dialog_t::on_init() {
    plat_dialog_t* live = window();
    if (defs) {
        for (uint32_t i = 0; i < defs->stamps.count(); ++i)
            live->add_entry(STAMP_ID_TEMPLATE, defs->stamps[i].name.c_str(), i);
        // Stamps draw with the terrain materials from the second on, numbered from it.
        for (uint32_t i = 1; i < defs->terrain_materials.count(); ++i) {
            const material_u* material = defs->terrain_materials[i].get();
            const char* name = material && material->item ? material->item->name() : "";
            live->add_entry(STAMP_ID_SHADER, name, i - 1);
        }
    }
    editor_list_select_value(*this, STAMP_ID_TEMPLATE, choice.stamp_template);
    on_select_change(STAMP_ID_TEMPLATE);
    editor_list_select_value(*this, STAMP_ID_SHADER, choice.material);
    on_select_change(STAMP_ID_SHADER);
}

void stamp_dialog_t::on_select_change(uint32_t control) {
    uint32_t value = 0;
    if (control == STAMP_ID_TEMPLATE && editor_list_selected_value(*this, control, value))
        choice.stamp_template = value;
    else if (control == STAMP_ID_SHADER && editor_list_selected_value(*this, control, value))
        choice.material = value;
}

} // namespace kelvo
