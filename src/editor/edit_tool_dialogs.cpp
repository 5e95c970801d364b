// The editor's Find, Editor Settings and Select Stamp dialogs.
#include "editor/dialog/editor_tool_dialogs.h"
#include "editor/edit_ctrl.h"

namespace kelvo {

void edit_ctrl_u::open_find_dialog() {
    find_dialog_t dialog(*this);
    dialog.do_modal();
}

void edit_ctrl_u::open_options_dialog() {
    settings_dialog_t dialog(*this);
    dialog.do_modal();
}

// Seeds a local choice with the template and material that toggle_stamp copies into each stamp it
// creates; stamps already placed keep theirs.
void edit_ctrl_u::select_stamp() {
    stamp_choice_t choice{stamp_template, stamp_material};
    stamp_dialog_t dialog(choice, resource_server.get());
    dialog.do_modal();
    // Written back whatever do_modal returned, so an untouched choice just restores the current
    // values.
    stamp_template = choice.stamp_template;
    stamp_material = choice.material;
}

} // namespace kelvo
