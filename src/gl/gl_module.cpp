#include "gl/gl_module.h"

#include "gl/gl_device.h"
#include "kernel/module/app_modules.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "platform/plat_library.h"
#include "render/gfx_front.h"

namespace kelvo {
namespace {

struct gl_dlguard_t;

gl_dlguard_t* guard = nullptr;
gl_driver_t* driver = nullptr;
plat_library_t* library = nullptr;

// The GL program files' loaders, in registration order (".vgl", ".fgl", ".vp", ".fp",
// ".nvrc", ".atifs", ".nvfp", ".glsl", ".cg"); the program units add theirs here as they come,
// with their flush order (vgl, ffix, vp, nvrc, fp, atifs, nvfp, glsl, cg, glsl program) and
// their unregister order (".vgl", ".fgl", ".nvrc", ".vp", ".fp", ".atifs", ".nvfp", ".cg",
// ".glsl").
resource_loader_t* const* const module_loaders = nullptr;
constexpr uint32_t module_loader_count = 0;

struct gl_dlguard_t : dlguard_proc_t {
    explicit gl_dlguard_t(void* owner_module) : dlguard_proc_t(owner_module) {
        guard = this;
        vprocess_hold_mm();
        for (uint32_t i = 0; i < module_loader_count; ++i)
            mm_register_loader(module_loaders[i]);
        driver = new gl_driver_t;
        gfx_register_driver(driver);
    }

    ~gl_dlguard_t() override {
        if (library) {
            plat_library_close(library);
            library = nullptr;
        }
        delete driver;
        driver = nullptr;
        vprocess_release_mm();
        guard = nullptr;
    }

    void system() override {
        switch (stop_state) {
        case VPROCESS_STOPPING:
            for (uint32_t i = 0; i < module_loader_count; ++i)
                mm_flush_unused(module_loaders[i]->descriptor);
            break;
        case VPROCESS_STOPPED:
            for (uint32_t i = 0; i < module_loader_count; ++i)
                mm_unregister_loader(module_loaders[i]);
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
    count = 0;
}

void gl_driver_t::create_devices() {
    if (count)
        return;
    gl_device_t* device = new gl_device_t;
    if (device->probe())
        add_device(device);
    else
        delete device;
}

} // namespace kelvo
