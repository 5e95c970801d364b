// Placeholder modules: the same operations as the real modules, doing only what their
// neighbours need until each subsystem brings its own module. Loading, unloading and starting
// succeed; the game's start asks every process to stop, so that a run starts, ticks the
// scheduler once through its stop states and shuts down in order.
#include "kernel/module/app_modules.h"
#include "kernel/process/process.h"

namespace kelvo {
namespace {

struct placeholder_dl_ops_t : dl_ops_t {
    bool load(uint32_t, void*) override { return true; }
    bool unload(uint32_t, uint32_t) override { return true; }
    bool start(uint32_t, uint32_t, uint32_t, uint32_t) override { return true; }
};

struct game_placeholder_dl_ops_t : placeholder_dl_ops_t {
    bool start(uint32_t, uint32_t, uint32_t action, uint32_t) override {
        // Action 0 starts the game, 1 changes the language; others are refused.
        if (action == 0)
            vprocess_stop_all();
        return action <= 1;
    }
};

} // namespace

dl_ops_t* gl_get_dl_ops() {
    static placeholder_dl_ops_t ops;
    return &ops;
}

dl_ops_t* dx9_get_dl_ops() {
    static placeholder_dl_ops_t ops;
    return &ops;
}

dl_ops_t* ds8_get_dl_ops() {
    static placeholder_dl_ops_t ops;
    return &ops;
}

dl_ops_t* di8_get_dl_ops() {
    static placeholder_dl_ops_t ops;
    return &ops;
}

dl_ops_t* game_get_dl_ops() {
    static game_placeholder_dl_ops_t ops;
    return &ops;
}

} // namespace kelvo
