// The Direct3D 9 module: `dx9_get_dl_ops` (kernel/module/app_modules.h) is its `dl_ops_t` in the
// Windows build. Loading it starts the guard process "__dl_guard" (priority 1000), which holds
// the memory server "mm" while it lives and registers the renderer driver "dx9"; when the guard
// goes it unregisters the driver and frees it with its device. The shader resource loaders and
// their flushes while stopping come with the driver's shader units; until then the guard
// registers no loader.
#pragma once

#include "kernel/module/dl_ops.h"
#include "kernel/process/process.h"

namespace kelvo {

struct r_driver_t;

struct dx9_dl_ops_t : dl_ops_t {
    // Creates the guard and registers it with the scheduler; never fails.
    bool load(uint32_t arg, void* owner) override;
    bool unload(uint32_t, uint32_t) override { return true; }
    bool start(uint32_t, uint32_t, uint32_t, uint32_t) override { return true; }
};

// One instance at a time, reachable through dx9_dlguard_t::instance while it lives.
struct dx9_dlguard_t : dlguard_proc_t {
    // Sets the instance, holds "mm", creates the driver and adds it to the driver table.
    explicit dx9_dlguard_t(void* owner_module);
    // Takes the driver out of the table and frees it with its device, releases "mm" and clears
    // the instance.
    ~dx9_dlguard_t() override;
    void system() override;

    static inline dx9_dlguard_t* instance = nullptr;
    r_driver_t* driver = nullptr;
};

} // namespace kelvo
