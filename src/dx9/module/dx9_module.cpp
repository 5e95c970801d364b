/*
 * Ties the module's life to one guard object created by load. The guard's constructor registers
 * both shader file loaders and the driver; its system call flushes unused shader items while
 * stopping and removes the loaders once stopped; its destructor takes the driver away.
 */
#include "dx9/module/dx9_module.h"

#include "dx9/device/dx9_driver.h"
#include "dx9/shader/dx9_shader.h"
#include "kernel/module/app_modules.h"
#include "kernel/resource/resource.h"
#include "render/front/gfx_front.h"

namespace kelvo {
namespace {

resource_loader_t vso_loader(".vso", &dx9_vertex_shader_u::descriptor);
resource_loader_t pso_loader(".pso", &dx9_pixel_shader_u::descriptor);

} // namespace

bool dx9_dl_ops_t::load(uint32_t, void* owner) {
    vprocess_register(new dx9_dlguard_t(owner), nullptr);
    return true;
}

dx9_dlguard_t::dx9_dlguard_t(void* owner_module) : dlguard_proc_t(owner_module) {
    instance = this;
    vprocess_hold_mm();
    mm_register_loader(&vso_loader);
    mm_register_loader(&pso_loader);
    driver = new dx9::driver_t;
    gfx_register_driver(driver);
}

dx9_dlguard_t::~dx9_dlguard_t() {
    // Unregistering comes before the delete, so the driver table is not left with a pointer to a
    // freed driver.
    gfx_unregister_driver(driver);
    delete driver;
    driver = nullptr;
    vprocess_release_mm();
    instance = nullptr;
}

void dx9_dlguard_t::system() {
    switch (stop_state) {
    case VPROCESS_STOPPING:
        mm_flush_unused(&dx9_vertex_shader_u::descriptor);
        mm_flush_unused(&dx9_pixel_shader_u::descriptor);
        break;
    case VPROCESS_STOPPED:
        mm_unregister_loader(&pso_loader);
        mm_unregister_loader(&vso_loader);
        break;
    default:
        break;
    }
}

dl_ops_t* dx9_get_dl_ops() {
    static dx9_dl_ops_t ops;
    return &ops;
}

} // namespace kelvo
