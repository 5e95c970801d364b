#include "kernel/startup/startup_pending.h"

#include "kernel/process/process.h"

namespace kelvo {

void unit_resource_tie_install_default() {}
void unit_resource_tie_delete() {}

void render_core_setup() {}
void render_core_shutdown() {}
void render_module_start() {}
void gfx_init() {}
void gfx_done() {}

void inp_start() {}
void snd_start() {}
void snd_stop() {}

} // namespace kelvo
