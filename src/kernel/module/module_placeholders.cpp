// Placeholder modules: the same operations as the real modules, doing only what their
// neighbours need until each subsystem brings its own module. Loading, unloading and starting
// succeed. The Windows build has the real "dx9" module (src/dx9/).
#ifndef _WIN32

#include "kernel/module/app_modules.h"

namespace kelvo {
namespace {

struct placeholder_dl_ops_t : dl_ops_t {
    bool load(uint32_t, void*) override { return true; }
    bool unload(uint32_t, uint32_t) override { return true; }
    bool start(uint32_t, uint32_t, uint32_t, uint32_t) override { return true; }
};

} // namespace

dl_ops_t* dx9_get_dl_ops() {
    static placeholder_dl_ops_t ops;
    return &ops;
}

} // namespace kelvo

#endif
