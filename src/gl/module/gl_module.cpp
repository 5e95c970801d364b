/*
 * Ties the OpenGL driver's lifetime to one guard process. The load operation registers a
 * gl_dlguard_t, whose constructor publishes itself, the file loaders and the driver, and whose
 * destructor takes the driver and library down again. The file-level pointers are the shared state
 * behind the gl_module_* accessors, so these answer null outside the guard's life. The driver
 * makes its device later, when create_devices is called.
 */
#include "gl/module/gl_module.h"

#include "gl/module/gl_device.h"
#include "gl/program/gl_program.h"
#include "kernel/module/app_modules.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "platform/plat_library.h"
#include "render/front/gfx_front.h"

namespace kelvo {
namespace {

struct gl_dlguard_t;

gl_dlguard_t* guard = nullptr;
gl_driver_t* driver = nullptr;
plat_library_t* library = nullptr;

// The GL program files' loaders, in registration order.
resource_loader_t vgl_loader(".vgl", &vgl_u::descriptor);
resource_loader_t ffix_loader(".fgl", &ffix_u::descriptor);
resource_loader_t vp_loader(".vp", &vp_u::descriptor);
resource_loader_t fp_loader(".fp", &fp_u::descriptor);
resource_loader_t nvrc_loader(".nvrc", &nvrc_u::descriptor);
resource_loader_t atifs_loader(".atifs", &atifs_u::descriptor);
resource_loader_t nvfp_loader(".nvfp", &nvfp_u::descriptor);
resource_loader_t glsl_loader(".glsl", &glsl_u::descriptor);
resource_loader_t cg_loader(".cg", &cg_u::descriptor);
resource_loader_t* const module_loaders[] = {&vgl_loader,  &ffix_loader, &vp_loader,
                                             &fp_loader,   &nvrc_loader, &atifs_loader,
                                             &nvfp_loader, &glsl_loader, &cg_loader};
// The classes whose unused items the stopping guard destroys, in this order.
const unit_descriptor_t* const flush_order[] = {
    &vgl_u::descriptor, &ffix_u::descriptor,        &vp_u::descriptor,   &nvrc_u::descriptor,
    &fp_u::descriptor,  &atifs_u::descriptor,       &nvfp_u::descriptor, &glsl_u::descriptor,
    &cg_u::descriptor,  &glsl_program_u::descriptor};
// Holds the same nine loaders as module_loaders in another order. A new loader must go into both
// arrays, or it stays registered after the guard has stopped.
resource_loader_t* const unregister_order[] = {&vgl_loader,  &ffix_loader, &nvrc_loader,
                                               &vp_loader,   &fp_loader,   &atifs_loader,
                                               &nvfp_loader, &cg_loader,   &glsl_loader};

struct gl_dlguard_t : dlguard_proc_t {
    explicit gl_dlguard_t(void* owner_module) : dlguard_proc_t(owner_module) {
        // Set first and cleared last in the destructor, so gl_module_guard() answers during all
        // the steps between.
        guard = this;
        vprocess_hold_mm();
        for (resource_loader_t* loader : module_loaders)
            mm_register_loader(loader);
        driver = new gl_driver_t;
        gfx_register_driver(driver);
    }

    ~gl_dlguard_t() override {
        if (library) {
            plat_library_close(library);
            library = nullptr;
        }
        // The front end has to let go of the driver before the delete, or it would keep a dangling
        // pointer.
        gfx_unregister_driver(driver);
        delete driver;
        driver = nullptr;
        vprocess_release_mm();
        guard = nullptr;
    }

    void system() override {
        switch (stop_state) {
        case VPROCESS_STOPPING:
            // Only unused items go here; units still attached keep their holds on the guard.
            for (const unit_descriptor_t* cls : flush_order)
                mm_flush_unused(cls);
            break;
        case VPROCESS_STOPPED:
            for (resource_loader_t* loader : unregister_order)
                mm_unregister_loader(loader);
            break;
        default:
            break;
        }
    }
};

struct gl_dl_ops_t : dl_ops_t {
    bool load(uint32_t, void* owner) override {
        vprocess_register(new gl_dlguard_t(owner), nullptr);
        return true;
    }
    bool unload(uint32_t, uint32_t) override { return true; }
    bool start(uint32_t, uint32_t, uint32_t, uint32_t) override { return true; }
};

} // namespace

dl_ops_t* gl_get_dl_ops() {
    static gl_dl_ops_t ops;
    return &ops;
}

vprocess_t* gl_module_guard() {
    return guard;
}

r_driver_t* gl_module_driver() {
    return driver;
}

plat_library_t* gl_module_library() {
    return library;
}

void gl_module_set_library(plat_library_t* opened) {
    // Passing the library already held keeps it open; passing null closes the held one.
    if (library && library != opened)
        plat_library_close(library);
    library = opened;
}

gl_driver_t::gl_driver_t() {
    name = "gl";
}

gl_driver_t::~gl_driver_t() {
    for (uint32_t i = 0; i < count; ++i)
        delete devices[i];
    // With the count back at zero, no deleted device is reachable through the array.
    count = 0;
}

void gl_driver_t::create_devices() {
    // A failed probe leaves count at 0, so a later call probes again with a new device.
    if (count)
        return;
    gl_device_t* device = new gl_device_t;
    if (device->probe())
        add_device(device);
    else
        delete device;
}

} // namespace kelvo
