// The interface of an engine module. Each module is one static `dl_ops_t` instance, reached
// through its own function (`gl_get_dl_ops` and its kin), created on first use and alive until
// program exit. The application callbacks load, start and unload the modules in a fixed order
// (kernel/module/app_modules.h).
#pragma once

#include <cstdint>

namespace kelvo {

struct dl_ops_t {
    virtual ~dl_ops_t() = default;
    // True in every module; the kernel never calls it.
    virtual bool check() { return true; }
    // Creates and registers the module's guard process (and for drivers the driver and its
    // devices). The application passes 0 and null; owner becomes the guard's owner pointer.
    virtual bool load(uint32_t arg, void* owner) = 0;
    // Releases what load made outside the guard process; the guard itself stops with the
    // scheduler.
    virtual bool unload(uint32_t arg0, uint32_t arg1) = 0;
    // Only the game module works here: action 0 starts the game.
    virtual bool start(uint32_t arg0, uint32_t arg1, uint32_t action, uint32_t arg3) = 0;
};

} // namespace kelvo
