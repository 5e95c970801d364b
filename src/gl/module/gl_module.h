// The OpenGL module: `gl_get_dl_ops` (kernel/module/app_modules.h) is its `dl_ops_t`. Loading
// it starts the guard process "__dl_guard" (priority 1000), which holds the memory server
// "mm", registers the GL program files' resource loaders and the renderer driver "gl"
// (display name "OpenGL"), and while stopping frees the unreferenced GL program resources and
// unregisters the loaders. GL textures and program items hold the guard while they exist, so
// the module finishes stopping only after them; then it frees the OpenGL library and the
// driver with its device.
#pragma once

#include "render/front/r_device.h"

namespace kelvo {

struct plat_library_t;
struct vprocess_t;

// The guard while the module is loaded, else null.
vprocess_t* gl_module_guard();
// The GL driver while the module is loaded, else null.
r_driver_t* gl_module_driver();
// The OpenGL library the device's probe loaded, null before. The module owns it and frees it
// when its guard goes.
plat_library_t* gl_module_library();
void gl_module_set_library(plat_library_t* library);

struct gl_driver_t : r_driver_t {
    gl_driver_t();
    // Frees the devices it made.
    ~gl_driver_t() override;
    const char* get_name() override { return "OpenGL"; }
    // Creates the device "gl" and keeps it when its probe succeeds; at most one.
    void create_devices() override;
};

} // namespace kelvo
