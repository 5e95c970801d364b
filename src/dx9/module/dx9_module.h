// The Direct3D 9 module: `dx9_get_dl_ops` (kernel/module/app_modules.h) is its `dl_ops_t` in the
// Windows build. Loading it starts the guard process "__dl_guard" (priority 1000), which holds
// the memory server "mm" while it lives and registers the renderer driver "dx9"; when the guard
// goes it unregisters the driver and frees it with its device. It also registers the loaders of
// the compiled shader files (".vso", ".pso"); stopping flushes their unused items, and once
// stopped it unregisters the loaders. Every shader unit holds the guard while attached.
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
    // Sets the instance, holds "mm", registers the ".vso" and ".pso" loaders, creates the driver
    // and adds it to the driver table.
    explicit dx9_dlguard_t(void* owner_module);
    // Takes the driver out of the table and frees it with its device, releases "mm" and clears
    // the instance.
    ~dx9_dlguard_t() override;
    // Stopping: the unused vertex then pixel shader items are destroyed. Stopped: the ".pso"
    // then ".vso" loaders are unregistered.
    void system() override;

    static inline dx9_dlguard_t* instance = nullptr;
    r_driver_t* driver = nullptr;
};

} // namespace kelvo
