// The render core's steps in the kernel's start-up and shut-down. The kernel calls them in its
// fixed order (startup.h); the render library defines them.
#pragma once

namespace kelvo {

// Early set-up, before the processes start: the working resource tie and the matrix stacks.
void render_core_setup();
// Puts the default resource tie back.
void render_core_shutdown();
// Creates and registers the render module's guard process, which holds "mm".
void render_module_start();
// Graphics start-up and shut-down: settings, driver table, buffer list, desktop mode.
void gfx_init();
void gfx_done();

} // namespace kelvo
