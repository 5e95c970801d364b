// The render module: its guard process and the render process.
//
// The guard ("__dl_guard", priority 1000, made by the kernel's start-up through
// render_module_start) holds the memory server "mm", registers the render resources' loaders
// and, while stopping, frees their unreferenced resources and then unregisters the loaders.
// Loaded render resources hold the guard, so the module cannot finish stopping under them.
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
