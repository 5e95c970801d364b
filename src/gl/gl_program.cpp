#include "gl/gl_program.h"

#include "gl/gl_module.h"
#include "kernel/process/process.h"

namespace kelvo {

void gl_item_mark_loaded(c_item_t* item, uintptr_t handle) {
    item->hw_object = handle;
    item->flags |= C_ITEM_HW_VALID;
    if (vprocess_t* guard = gl_module_guard())
        guard->add_hold();
}

void gl_item_mark_freed(c_item_t* item) {
    if (!(item->flags & C_ITEM_HW_VALID))
        return;
    item->hw_object = 0;
    item->flags &= ~C_ITEM_HW_VALID;
    if (vprocess_t* guard = gl_module_guard())
        guard->drop_hold();
}

// Placeholder until the program units land: no item has a parameter table yet.
array_t<r_param_t>* gl_item_params(c_item_t*) {
    return nullptr;
}

} // namespace kelvo
