// Shared part of the editor's file targets: the editor controller, made once per process over the
// staged demo data (its world definitions give the prefab template its descriptor), with its
// templates on their node and its cameras as activation makes them.
#pragma once

#include "editor/edit_ctrl.h"
#include "fuzz_support.h"
#include "units/tie/unit_resource_tie.h"
#include "world/game_data.h"
#include "world/map_file.h"
#include "world_fuzz.h"

#include <cstdlib>

namespace kelvo_fuzz {

// Gives a new editor of units its definitions (the demo data must be mounted), its templates
// on their node and its two cameras, the top one current; false when one cannot be made.
inline bool prepare_editor(kelvo::edit_ctrl_u* editor, kelvo::unit_system_t& units) {
    using namespace kelvo;
    editor->load_resource_server();
    editor->template_node = static_cast<node_item_u*>(units.create_unit(&node_item_u::descriptor));
    const int32_t types[5] = {KDOP_ITEM_BUILDINGS, KDOP_ITEM_MODEL, KDOP_ITEM_MISSION_MODEL,
                              KDOP_ITEM_PREFAB, KDOP_ITEM_ROAD};
    for (uint32_t i = 0; i < 5; ++i) {
        editor->template_items[i] = create_new_item(types[i]);
        if (!editor->template_items[i].get() || !editor->template_node.get())
            return false;
        editor->template_items[i]->set_node(0, editor->template_node.get());
    }
    editor->top_camera = static_cast<top_camera_u*>(units.create_unit(&top_camera_u::descriptor));
    editor->free_camera =
        static_cast<free_camera_u*>(units.create_unit(&free_camera_u::descriptor));
    if (!editor->top_camera.get() || !editor->free_camera.get())
        return false;
    editor->top_camera->reset_view();
    editor->free_camera->reset_view();
    editor->select_camera(EDIT_CAMERA_TOP);
    return true;
}

inline void register_editor_types(kelvo::unit_bank_t* bank) {
    using namespace kelvo;
    world_register_game_data_types(bank);
    for (const unit_descriptor_t* d : {&edit_ctrl_u::descriptor, &top_camera_u::descriptor,
                                       &free_camera_u::descriptor})
        bank->register_type(d);
}

inline kelvo::edit_ctrl_u* fuzz_editor() {
    using namespace kelvo;
    static edit_ctrl_u* editor = [] {
        start_memory_server();
        ufs_mount(true, KELVO_FUZZ_STAGE, FS_TYPE_HOST_DIR, "", -1);
        unit_system_t& units = default_units();
        register_editor_types(units.bank);
        resource_unit_tie_t::install();
        auto* made = static_cast<edit_ctrl_u*>(units.create_unit(&edit_ctrl_u::descriptor));
        if (!made || !prepare_editor(made, units))
            abort();
        return made;
    }();
    return editor;
}

} // namespace kelvo_fuzz
