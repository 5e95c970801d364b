// The undo history: numbered snapshot files in the editor's own temporary folder, undone and
// redone step by step.
#include "editor/edit_ctrl.h"

namespace kelvo {

bool edit_ctrl_u::take_snapshot(uint32_t kind) {
    return false;
}
void edit_ctrl_u::undo() {}
void edit_ctrl_u::redo() {}
void edit_ctrl_u::reset_undo() {}

} // namespace kelvo
