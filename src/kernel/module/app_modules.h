// Loading and unloading the program's five modules in their fixed orders, and the modules'
// accessors. The program entry names the modules and passes these as its application
// callbacks; the game module's accessor is defined by the game, not by the kernel.
#pragma once

#include "kernel/module/dl_ops.h"

namespace kelvo {

dl_ops_t* gl_get_dl_ops();
dl_ops_t* dx9_get_dl_ops();
dl_ops_t* ds8_get_dl_ops();
dl_ops_t* di8_get_dl_ops();
dl_ops_t* game_get_dl_ops();

// The modules in load order.
enum app_module_t : uint32_t {
    APP_MODULE_GL,
    APP_MODULE_DX9,
    APP_MODULE_DS8,
    APP_MODULE_DI8,
    APP_MODULE_GAME,
    APP_MODULE_COUNT,
};

// Loads the modules (indexed by app_module_t) in load order and stops at the first load that
// fails (false; later modules stay unloaded); when all loaded, the result of the game module's
// start (action 0).
bool app_init_modules_from(dl_ops_t* const modules[APP_MODULE_COUNT]);
// Unloads the game, OpenGL, DirectInput 8, DirectSound 8 and Direct3D 9 modules, in this
// order, whether or not they loaded.
void app_shutdown_modules_from(dl_ops_t* const modules[APP_MODULE_COUNT]);

} // namespace kelvo
