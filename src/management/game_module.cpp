#include "kernel/module/app_modules.h"
#include "kernel/process/process.h"
#include "management/game_local.h"
#include "units/unit_system.h"

namespace kelvo {
namespace {

enum game_start_action_t : uint32_t {
    GAME_START_GAME = 0,
    GAME_START_LANGUAGE = 1,
};

struct game_dl_ops_t : dl_ops_t {
    bool load(uint32_t, void*) override {
        game_units_acquire();
        game_init(0);
        return true;
    }

    bool unload(uint32_t, uint32_t) override {
        const bool ok = game_init(1);
        unit_flush_deferred_destroy();
        game_units_release();
        return ok;
    }

    bool start(uint32_t, uint32_t, uint32_t action, uint32_t) override {
        switch (action) {
        case GAME_START_GAME: {
            auto* game = new game_proc_t;
            vprocess_register(game, nullptr);
            return game->game_start();
        }
        case GAME_START_LANGUAGE:
            return true;
        default:
            return false;
        }
    }
};

} // namespace

dl_ops_t* game_get_dl_ops() {
    static game_dl_ops_t ops;
    return &ops;
}

} // namespace kelvo
