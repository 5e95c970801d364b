#include "dx9/module/dx9_module.h"

#include "dx9/device/dx9_driver.h"
#include "kernel/module/app_modules.h"
#include "render/front/gfx_front.h"

namespace kelvo {

bool dx9_dl_ops_t::load(uint32_t, void* owner) {
    vprocess_register(new dx9_dlguard_t(owner), nullptr);
    return true;
}

dx9_dlguard_t::dx9_dlguard_t(void* owner_module) : dlguard_proc_t(owner_module) {
    instance = this;
    vprocess_hold_mm();
    driver = new dx9::driver_t;
    gfx_register_driver(driver);
}

dx9_dlguard_t::~dx9_dlguard_t() {
    gfx_unregister_driver(driver);
    delete driver;
    driver = nullptr;
    vprocess_release_mm();
    instance = nullptr;
}

void dx9_dlguard_t::system() {
    // Stopping (2) flushes the unused shader items and stopped (3) unregisters their loaders:
    // the driver has no shader units yet, so both have nothing to do.
}

dl_ops_t* dx9_get_dl_ops() {
    static dx9_dl_ops_t ops;
    return &ops;
}

} // namespace kelvo
