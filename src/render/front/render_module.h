// The render module: its guard process and the render process.
//
// The guard ("__dl_guard", priority 1000, made by the kernel's start-up through
// render_module_start) holds the memory server "mm", registers the loaders of ".font", ".mat",
// ".def", ".tobj", ".rfx" and ".ts" in this order, makes the text arena of the definition and
// texture-state scanners and starts the effect manager. Stopping, it frees the effect manager's
// tables (stop state 1), destroys the unreferenced fonts, texture objects, materials,
// definitions, effect files and texture states in this order (state 2, again each tick while
// resources hold it), then unregisters the loaders and frees the text arena (state 3). Loaded
// render resources hold the guard, so the module cannot finish stopping under them.
//
// The render process ("__rend_proc", priority 0) is made when the game starts the devices. It
// holds "mm" and registers the ".rs" loader (r_state_u); render states hold it while attached.
#pragma once

namespace kelvo {

struct vprocess_t;

// The guard while it exists, else null.
vprocess_t* render_module_guard();
// The render process while it exists, else null.
vprocess_t* gfx_render_process();

// Creates the render process (once), then asks every driver, in table order, to create its
// devices.
void gfx_start_devices();

} // namespace kelvo
