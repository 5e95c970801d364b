/*
 * Walks the module table forwards to load it and through a separate fixed list to unload it.
 */
#include "kernel/module/app_modules.h"

namespace kelvo {

bool app_init_modules_from(dl_ops_t* const modules[APP_MODULE_COUNT]) {
    for (uint32_t i = 0; i < APP_MODULE_COUNT; ++i)
        if (!modules[i]->load(0, nullptr))
            return false;
    // Reached when all five loads succeeded; the third argument is the action.
    return modules[APP_MODULE_GAME]->start(0, 0, 0, 0);
}

void app_shutdown_modules_from(dl_ops_t* const modules[APP_MODULE_COUNT]) {
    static constexpr app_module_t unload_order[] = {APP_MODULE_GAME, APP_MODULE_GL, APP_MODULE_DI8,
                                                    APP_MODULE_DS8, APP_MODULE_DX9};
    for (app_module_t module : unload_order)
        modules[module]->unload(0, 0);
}

} // namespace kelvo
