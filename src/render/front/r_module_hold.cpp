/*
 * Ties a process hold to a render resource's attachment: taken after the base attach, dropped
 * before the base detach, with a flag that pairs the two.
 */
#include "render/front/r_module_hold.h"

#include "kernel/process/process.h"

namespace kelvo {

void process_hold(vprocess_t* process, bool& held) {
    if (process) {
        process->add_hold();
        held = true;
    }
}

void process_release(vprocess_t* process, bool& held) {
    if (!held)
        return;
    if (process)
        process->drop_hold();
    // Cleared even when the process is gone, so a second release does nothing.
    held = false;
}

void render_resource_u::attach_item(c_item_t* target) {
    resource_unit_u::attach_item(target);
    target->hw_kind = kind;
    process_hold(holder(), holds);
}

void render_resource_u::detach_item() {
    process_release(holder(), holds);
    resource_unit_u::detach_item();
}

} // namespace kelvo
