#include "kernel/module/app_modules.h"
#include "kernel/process/process.h"
#include "kernel/sys/sys.h"
#include "management/game_local.h"
#include "render/draw/r_dyntex.h"
#include "render/draw/r_generic_effects.h"
#include "render/draw/r_proto.h"
#include "render/draw/r_water_noise.h"
#include "units/unit_system.h"

namespace kelvo {
namespace {

// The game module's guard: holds the memory server while the game's render resources live,
// registers the render core's generic effects, owns the water-noise texture and the render
// queues' end, and updates every dynamic texture once per tick. The game's effect family joins
// it with its subsystem.
struct game_dlguard_t;
game_dlguard_t* guard = nullptr;

struct game_dlguard_t : dlguard_proc_t {
    explicit game_dlguard_t(void* owner_module) : dlguard_proc_t(owner_module) {
        guard = this;
        vprocess_hold_mm();
        r_generic_effects_register();
        water_noise = new water_noise_texture_t;
        dynamic_texture_add(water_noise);
    }

    ~game_dlguard_t() override {
        release_water_noise();
        gfx_free_queues();
        vprocess_release_mm();
        guard = nullptr;
    }

    void system() override {
        if (stop_state == VPROCESS_RUNNING)
            dynamic_textures_update(float(sys_game_dt()));
        else if (stop_state == VPROCESS_STOP_REQUESTED) {
            release_water_noise();
            gfx_free_queues();
        }
    }

    void release_water_noise() {
        if (!water_noise)
            return;
        dynamic_texture_remove(water_noise);
        delete water_noise;
        water_noise = nullptr;
    }

    water_noise_texture_t* water_noise = nullptr;
};

enum game_start_action_t : uint32_t {
    GAME_START_GAME = 0,
    GAME_START_LANGUAGE = 1,
};

struct game_dl_ops_t : dl_ops_t {
    bool load(uint32_t, void* owner) override {
        game_units_acquire();
        gfx_create_queues();
        game_init(0);
        // One guard for the module, however often it is loaded.
        if (!guard)
            vprocess_register(new game_dlguard_t(owner), nullptr);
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
