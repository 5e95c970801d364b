// The input core's step in the engine's start-up. The kernel calls it and the input library
// (src/input) defines it, so the kernel needs nothing else of input.
#pragma once

namespace kelvo {

// After the render module's guard: the input cvars, commands and window services.
void inp_start();

} // namespace kelvo
