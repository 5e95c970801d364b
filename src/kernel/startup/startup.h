// The program's start-up and shut-down. The entry point keeps the arguments, sets the two
// application callbacks and calls `engine_run`, which prepares the process (crash log, command
// line, the executable's folder as current folder, core services) and runs `engine_main`: the
// kernel and the render, input and sound cores come up in a fixed order, the init callback
// loads the modules, the scheduler runs until no process is left, and everything goes down in
// a fixed order. Later steps rely on what earlier ones made, so the order is part of the
// contract.
#pragma once

#include <cstdint>

namespace kelvo {

using app_init_callback_t = bool (*)();
using app_shutdown_callback_t = void (*)();

// Each callback can be set once; a second one is a fatal assertion.
void set_application_callbacks(app_init_callback_t init, app_shutdown_callback_t shutdown);

// Runs the program; returns the result of `engine_main` (0).
int engine_run(int32_t count, const char* const* args);
int engine_main();

// The core services: the processor routines (detection only when asked for), the dynamic
// imports, the timer, the standard-output message handler, the default resource tie and the
// file system's global devices; `core_shutdown` takes them down again.
void core_init(bool detect_cpu);
void core_shutdown();

} // namespace kelvo
