/*
 * Loads nothing: logs the item's name and reports failure.
 */
#include "gl/gl_nvrc.h"
#include "kernel/msg.h"
namespace kelvo {
bool nvrc_hw_load(gl_context_t&, c_item_t* item) {
    msg_error("[gl] unable to hw_load (%s)", item->name());
    return false;
}
}
