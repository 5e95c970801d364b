// The engine under the benchmarks that draw on the real GL implementation: the main window, a
// probed GL device, a host folder mounted as the root, the process pool, the system, the memory
// server and the render module, with its own unit system as the default; and a render window
// with a GL context on it.
#pragma once

#include "../tests/support/gl_window_context.h"
#include "gl/context/gl_context.h"
#include "gl/module/gl_device.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys/sys.h"
#include "kernel/window/oswindow.h"
#include "platform/plat_library.h"
#include "render/draw/r_effect.h"
#include "render/formats/rfx/r_effect_man.h"
#include "ufs/ufs.h"
#include "units/unit_system.h"

#include <string>

namespace kelvo {

class bench_gl_engine_t {
  protected:
    // Starts the engine on the folder: null when it runs, else what failed. Either way the
    // caller ends with stop_engine().
    const char* start_engine(const std::string& folder) {
        gfx_init();
        if (!oswindow_create_main("Main", "", 0))
            return "no main window (is there a display?)";
        device = new gl_device_t;
        if (!device->probe())
            return "the GL device does not probe";
        plat_library_pin_loaded();
        fs_create_devices();
        root = ufs_mount(false, folder.c_str(), FS_TYPE_HOST_DIR, "", 0);
        vprocess_pool_init();
        sys_init();
        memory_server_start();
        bank.register_type(&effect_pass_u::descriptor);
        set_default_unit_system(&system);
        render_module_start();
        return nullptr;
    }

    // A shown render window of width x height with a context on the path, the effect manager
    // active on it: null when all is made, else what failed. Either way the caller ends with
    // close_context().
    const char* open_context(const char* title, uint32_t width, uint32_t height, gfx_path_t path) {
        if (const char* failure =
                gl_window_context_create(device, title, width, height, window, context))
            return failure;
        if (!device->has_path(path))
            return "no context on the path";
        context->set_path(path);
        r_effect_man_activate(context, path);
        return nullptr;
    }

    // A black frame: colour, depth and stencil cleared.
    void clear_frame() {
        context->clear_color(vec4_t{0.0f, 0.0f, 0.0f, 1.0f});
        context->clear(true, true, true);
    }

    void close_context() {
        if (context) {
            r_effect_man_deactivate();
            context->reset_state();
            device->context_destroy(context);
            context = nullptr;
        }
        if (window)
            oswindow_destroy(window);
        window = nullptr;
    }

    // The last steps of the stop, after the caller has released its units, stopped the processes
    // and shut the system down.
    void stop_engine() {
        set_default_unit_system(nullptr);
        if (root) {
            ufs_get_device()->unmount(root);
            delete root;
            fs_destroy_devices();
        }
        delete device;
        device = nullptr;
        oswindow_shutdown();
        gfx_done();
    }

    fs_device_t* root = nullptr;
    unit_bank_t bank;
    unit_system_t system{&bank};
    gl_device_t* device = nullptr;
    oswindow_t* window = nullptr;
    gl_context_t* context = nullptr;
};

} // namespace kelvo
