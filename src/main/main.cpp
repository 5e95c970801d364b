#include "kernel/module/app_modules.h"
#include "kernel/startup/startup.h"
#include "screens/screens.h"

#include <cstdint>

namespace {

constexpr int32_t MAX_PROGRAM_ARGS = 64;

// The program's five modules, in the kernel's module order.
void program_modules(kelvo::dl_ops_t* modules[kelvo::APP_MODULE_COUNT]) {
    modules[kelvo::APP_MODULE_GL] = kelvo::gl_get_dl_ops();
    modules[kelvo::APP_MODULE_DX9] = kelvo::dx9_get_dl_ops();
    modules[kelvo::APP_MODULE_DS8] = kelvo::ds8_get_dl_ops();
    modules[kelvo::APP_MODULE_DI8] = kelvo::di8_get_dl_ops();
    modules[kelvo::APP_MODULE_GAME] = kelvo::game_get_dl_ops();
}

// The application callbacks: load the modules and start the game; unload them.
bool app_init_modules() {
    kelvo::dl_ops_t* modules[kelvo::APP_MODULE_COUNT];
    program_modules(modules);
    return kelvo::app_init_modules_from(modules);
}

void app_shutdown_modules() {
    kelvo::dl_ops_t* modules[kelvo::APP_MODULE_COUNT];
    program_modules(modules);
    kelvo::app_shutdown_modules_from(modules);
}

} // namespace

int main(int argc, char** argv) {
    // The engine sees at most 64 arguments, the program path included.
    const char* args[MAX_PROGRAM_ARGS];
    int32_t count = 0;
    for (; count < argc && count < MAX_PROGRAM_ARGS; ++count)
        args[count] = argv[count];
    kelvo::screens_install();
    kelvo::set_application_callbacks(app_init_modules, app_shutdown_modules);
    return kelvo::engine_run(count, args);
}
