// Start-up and tick steps of subsystems that are not built yet. Each is declared under the name
// its subsystem will give it; until then the definition in startup_pending.cpp does only what
// the neighbouring steps need. A subsystem that brings the real step removes its placeholder.
#pragma once

namespace kelvo {

// Render core: early set-up (working resource tie, matrix stacks) and its shut-down; the render
// module's guard process; graphics start-up and shut-down.
void render_core_setup();
void render_core_shutdown();
void render_module_start();
void gfx_init();
void gfx_done();

// Input core.
void inp_start();

} // namespace kelvo
