// The module "di8": loading it registers the input device "di8", owned by the module's guard
// process.
#include "input/di8/di8_local.h"
#include "kernel/module/app_modules.h"

namespace kelvo {
namespace {

// The guard deletes the device when it ends: by then the device is shut down, since it holds
// the guard from init to shutdown.
struct di8_guard_t : dlguard_proc_t {
    explicit di8_guard_t(void* owner) : dlguard_proc_t(owner) {}
    ~di8_guard_t() override {
        hw_device_unregister(device);
        delete device;
    }
    di8_device_t* device = nullptr;
};

struct di8_dl_ops_t : dl_ops_t {
    bool load(uint32_t, void* owner) override {
        di8_guard_t* guard = new di8_guard_t(owner);
        vprocess_register(guard, nullptr);
        guard->device = new di8_device_t(guard);
        // A full device table is logged there; the program goes on with window input.
        hw_device_register(guard->device);
        return true;
    }
    bool unload(uint32_t, uint32_t) override { return true; }
    bool start(uint32_t, uint32_t, uint32_t, uint32_t) override { return true; }
};

} // namespace

dl_ops_t* di8_get_dl_ops() {
    static di8_dl_ops_t ops;
    return &ops;
}

} // namespace kelvo
