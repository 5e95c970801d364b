#include "render/front/r_module_hold.h"

#include "kernel/process/process.h"
#include "render/front/render_module.h"

namespace kelvo {

void render_guard_hold(bool& held) {
    if (vprocess_t* guard = render_module_guard()) {
        guard->add_hold();
        held = true;
    }
}

void render_guard_release(bool& held) {
    if (!held)
        return;
    if (vprocess_t* guard = render_module_guard())
        guard->drop_hold();
    held = false;
}

} // namespace kelvo
