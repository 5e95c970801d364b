#include "kernel/startup/startup_pending.h"

#include "kernel/process/process.h"

namespace kelvo {

void dl_resolve_imports() {}
void dl_library_cache_clear() {}
void hw_devices_update() {}

void oswindow_tick_pump() {}

void unit_resource_tie_install_default() {}
void unit_resource_tie_delete() {}

// The guard processes of the modules hold "mm", so a process of that name must exist from this
// step on; it has no work of its own yet.
void memory_server_start() {
    vprocess_t* mm = new vprocess_t(0);
    mm->set_name("mm");
    vprocess_register(mm, nullptr);
}

void render_core_setup() {}
void render_core_shutdown() {}
void render_module_start() {}
void gfx_init() {}
void gfx_done() {}

void inp_start() {}
void snd_start() {}
void snd_stop() {}

} // namespace kelvo
