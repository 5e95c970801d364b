/*
 * Defines the render core's start-up and shut-down steps as no-ops.
 */
#include "kernel/startup/startup_pending.h"

namespace kelvo {

void render_core_setup() {}
void render_core_shutdown() {}
void render_module_start() {}
void gfx_init() {}
void gfx_done() {}

} // namespace kelvo
