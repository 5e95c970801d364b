/*
 * Connects the screens, the editor and the modules to the engine and then runs it. program_run
 * installs everything first and enters engine_run last. The engine loads and unloads the modules
 * through two callbacks, which both fill their array through program_modules and so agree on the
 * order.
 */
#include "main/program.h"

#include "editor/edit_commands.h"
#include "kernel/module/app_modules.h"
#include "kernel/startup/startup.h"
#include "screens/screens.h"

#include <cstdint>

namespace kelvo {
namespace {

constexpr int32_t MAX_PROGRAM_ARGS = 64;

void (*modules_loaded)() = nullptr;

// The program's five modules, in the kernel's module order.
void program_modules(dl_ops_t* modules[APP_MODULE_COUNT]) {
    modules[APP_MODULE_GL] = gl_get_dl_ops();
    modules[APP_MODULE_DX9] = dx9_get_dl_ops();
    modules[APP_MODULE_DS8] = ds8_get_dl_ops();
    modules[APP_MODULE_DI8] = di8_get_dl_ops();
    modules[APP_MODULE_GAME] = game_get_dl_ops();
}

// The application callbacks: load the modules and start the game; unload them.
bool app_init_modules() {
    dl_ops_t* modules[APP_MODULE_COUNT];
    program_modules(modules);
    const bool loaded = app_init_modules_from(modules);
    if (loaded && modules_loaded)
        modules_loaded();
    return loaded;
}

void app_shutdown_modules() {
    dl_ops_t* modules[APP_MODULE_COUNT];
    program_modules(modules);
    app_shutdown_modules_from(modules);
}

} // namespace

int program_run(int argc, char** argv, void (*after_modules)()) {
    // Lives in this frame, which lasts until engine_run returns. Arguments past the 64th are
    // dropped.
    const char* args[MAX_PROGRAM_ARGS];
    int32_t count = 0;
    for (; count < argc && count < MAX_PROGRAM_ARGS; ++count)
        args[count] = argv[count];
    // Kept in a variable because the engine's callback takes no arguments.
    modules_loaded = after_modules;
    screens_install();
    editor_install();
    set_application_callbacks(app_init_modules, app_shutdown_modules);
    return engine_run(count, args);
}

} // namespace kelvo
