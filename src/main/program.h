// The program's run: the five modules in the kernel's module order, the game screens and the
// engine's start-up and shut-down. The entry point and the test harness both start through it.
#pragma once

namespace kelvo {

// Runs the program on the arguments (at most 64 reach the engine, the program path included).
// after_modules, when given, runs once the modules have loaded and the game has started.
int program_run(int argc, char** argv, void (*after_modules)() = nullptr);

} // namespace kelvo
