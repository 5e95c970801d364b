#include "effects/decals/btr_resource.h"
#include "effects/family/omb_effect.h"
#include "effects/particles/flare_hookups.h"
#include "effects/particles/game_support.h"
#include "kernel/module/app_modules.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "kernel/sys/sys.h"
#include "management/game_language.h"
#include "management/game_local.h"
#include "management/game_ui.h"
#include "models/model_inst.h"
#include "models/model_object.h"
#include "models/model_resource.h"
#include "render/draw/r_dyntex.h"
#include "render/draw/r_generic_effects.h"
#include "render/draw/r_proto.h"
#include "render/draw/r_water_noise.h"
#include "render/front/r_param_packet.h"
#include "ui/core/ui_handler.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/markup/kmt.h"
#include "ui/markup/localize.h"
#include "ui/templates/ui_template.h"
#include "units/unit_names.h"
#include "units/unit_system.h"
#include "world_render/buildings/buildings_builder.h"
#include "world_render/model/model_item_builder.h"
#include "world_render/prefab/prefab_builder.h"
#include "world_render/queues/world_queues.h"
#include "world_render/road/road_geometry.h"

namespace kelvo {
namespace {

water_noise_texture_t* water_noise = nullptr;
bool holds_mm = false;
const unit_descriptor_t* flushed_class = nullptr;

bool hold_mm(int32_t) {
    if (!holds_mm)
        vprocess_hold_mm();
    holds_mm = true;
    return true;
}

bool release_mm(int32_t) {
    if (holds_mm)
        vprocess_release_mm();
    holds_mm = false;
    return true;
}

bool create_queues(int32_t phase) {
    // The queues go in the guard's first stop stage, not with the unload.
    return phase != 0 || gfx_create_queues();
}

bool free_queues(int32_t) {
    gfx_free_queues();
    return true;
}

bool register_generic_effects(int32_t) {
    r_generic_effects_register();
    return true;
}

bool register_effect_family(int32_t) {
    return omb_effects_register();
}

bool unregister_effect_family(int32_t) {
    return omb_effects_unregister();
}

// The game-support module: registered at the load, taken down by the load's undo or by the
// last stop stage, whichever comes first.
bool register_game_support(int32_t phase) {
    return gamesup_register(phase);
}

bool shut_down_game_support(int32_t) {
    return gamesup_shutdown();
}

bool start_kmt(int32_t) {
    return kmt_init();
}

bool stop_kmt(int32_t) {
    kmt_shutdown();
    return true;
}

// The template manager the UI finds by name; unloading the module destroys it.
owner_ptr_t<unit_base_t> template_manager_unit;

bool make_template_manager(int32_t phase) {
    if (phase != 0) {
        template_manager_unit.reset();
        return true;
    }
    if (template_manager_unit.get())
        return true;
    unit_system_t* system = get_default_unit_system();
    unit_base_t* unit = system ? system->create_unit(&ui::template_manager_u::descriptor) : nullptr;
    if (!unit)
        return false;
    template_manager_unit = unit;
    return unit_set_name(true, "ui.template.manager", static_cast<unit_t*>(unit));
}

// The game's markup is localised: kmt text translates its "@@token@@"s through the language's
// texts (raw text and the console's input line stay as they are).
bool start_localisation(int32_t) {
    localize_init();
    localize_translate = &lookup_text;
    kmt_set_localized(true);
    return true;
}

bool stop_localisation(int32_t) {
    kmt_set_localized(false);
    localize_buffers_destroy();
    release_texts();
    return true;
}

bool start_ui_manager(int32_t) {
    ui::create_manager();
    return true;
}

bool make_water_noise(int32_t) {
    if (!water_noise) {
        water_noise = new water_noise_texture_t;
        dynamic_texture_add(water_noise);
    }
    return true;
}

bool release_water_noise(int32_t) {
    if (water_noise) {
        dynamic_texture_remove(water_noise);
        delete water_noise;
        water_noise = nullptr;
    }
    return true;
}

bool install_model_hooks(int32_t phase);
bool install_btr_loader(int32_t phase);

bool flush_own_class(int32_t) {
    // Without a class nothing goes: a null class would flush every class.
    if (flushed_class)
        mm_flush_unused(flushed_class);
    return true;
}

// When each step of the module's set-up runs.
enum game_setup_when_t : uint8_t {
    // A type of the common unit system, registered with its bank when the load makes it.
    GAME_SETUP_UNIT_TYPE,
    // The module's load (phase 0, in table order); the unload runs them again with phase 1 in
    // reverse order.
    GAME_SETUP_LOAD,
    // The guard's construction, in table order.
    GAME_SETUP_GUARD,
    // The guard's stop stages 1, 2 and 3 (its `system` step in those stop states).
    GAME_SETUP_STOP_1,
    GAME_SETUP_STOP_2,
    GAME_SETUP_STOP_3,
};

struct game_setup_step_t {
    game_setup_when_t when;
    const char* what;
    // The step's work; null while its subsystem does not exist.
    bool (*run)(int32_t phase);
    // A unit type's class; null while its subsystem does not exist.
    const unit_descriptor_t* unit_type;
    // The subsystem a step without work waits for; null for a step that is done.
    const char* waits_for;
};

// Everything the game module sets up and takes down, in order. A step whose subsystem does not
// exist yet has neither work nor class and names what it waits for; that subsystem's arrival
// fills it in here, and nothing else changes.
const game_setup_step_t game_setup_steps[] = {
    // The common unit system's eleven types.
    {GAME_SETUP_UNIT_TYPE, "parameter_packet_holder", nullptr,
     &parameter_packet_holder_u::descriptor, nullptr},
    {GAME_SETUP_UNIT_TYPE, "pp_ortho_camera", nullptr, &pp_ortho_camera_u::descriptor, nullptr},
    {GAME_SETUP_UNIT_TYPE, "pp_frustum_camera", nullptr, &pp_frustum_camera_u::descriptor, nullptr},
    {GAME_SETUP_UNIT_TYPE, "pp_model", nullptr, &pp_model_u::descriptor, nullptr},
    {GAME_SETUP_UNIT_TYPE, "pp_model_identity", nullptr, &pp_model_identity_u::descriptor, nullptr},
    {GAME_SETUP_UNIT_TYPE, "pp_fog", nullptr, &pp_fog_u::descriptor, nullptr},
    {GAME_SETUP_UNIT_TYPE, "ui::view", nullptr, &ui::view_u::descriptor, nullptr},
    {GAME_SETUP_UNIT_TYPE, "ui::group", nullptr, &ui::group_u::descriptor, nullptr},
    {GAME_SETUP_UNIT_TYPE, "ui::window", nullptr, &ui::window_u::descriptor, nullptr},
    {GAME_SETUP_UNIT_TYPE, "ui::handler", nullptr, &ui::handler_u::descriptor, nullptr},
    {GAME_SETUP_UNIT_TYPE, "ui::template_manager", nullptr, &ui::template_manager_u::descriptor,
     nullptr},

    // The load, after the common unit system (game_units_acquire).
    {GAME_SETUP_LOAD,
     "the guard's hold and release as attach and detach hooks of the model "
     "resource classes",
     &install_model_hooks, nullptr, nullptr},
    {GAME_SETUP_LOAD,
     "the \".btr\" resource loader; its class becomes the one stop stage 2 "
     "flushes (game_set_flushed_resource_class); the guard's hold and release as hooks of "
     "the game-support resources",
     &install_btr_loader, nullptr, nullptr},
    {GAME_SETUP_LOAD, "the game-support classes", &register_game_support, nullptr, nullptr},
    {GAME_SETUP_LOAD,
     "the unit types model_template (with model_hookup, model_inst and "
     "model_duplicate) and the descriptors' factory classes",
     &model_classes_apply, nullptr, nullptr},
    {GAME_SETUP_LOAD, "the unit type model_object and the descriptors' object factory class",
     &model_object_classes_apply, nullptr, nullptr},
    {GAME_SETUP_LOAD, "the flare, leaf and particle hookup classes", &fx_hookup_classes_apply,
     nullptr, nullptr},
    {GAME_SETUP_LOAD, "the world's flare, sprite and leaf queues", &world_queues_apply, nullptr,
     nullptr},
    {GAME_SETUP_LOAD, "the prefab builder", &prefab_builder_apply, nullptr, nullptr},
    {GAME_SETUP_LOAD, "the road builder", &road_builder_apply, nullptr, nullptr},
    {GAME_SETUP_LOAD, "the model item builder", &model_item_builder_apply, nullptr, nullptr},
    {GAME_SETUP_LOAD, "the buildings builder", &buildings_builder_apply, nullptr, nullptr},
    {GAME_SETUP_LOAD, "the render queues", &create_queues, nullptr, nullptr},
    // The widget classes the UI library has so far, with the templates.
    {GAME_SETUP_LOAD, "the UI widget classes", &ui::register_widgets, nullptr, nullptr},
    // The game's button variants and its command-posting window handler.
    {GAME_SETUP_LOAD, "the game's UI classes", &game_ui_classes, nullptr, nullptr},
    {GAME_SETUP_LOAD, "the game's cvars, console commands and unit types", &game_init, nullptr,
     nullptr},
    {GAME_SETUP_LOAD, "the unit \"ui.template.manager\"", &make_template_manager, nullptr, nullptr},

    // The guard's construction.
    {GAME_SETUP_GUARD, "the memory server held", &hold_mm, nullptr, nullptr},
    {GAME_SETUP_GUARD, "localisation and the game's translation lookup", &start_localisation,
     nullptr, nullptr},
    {GAME_SETUP_GUARD, "the render core's generic effects", &register_generic_effects, nullptr,
     nullptr},
    {GAME_SETUP_GUARD, "the game's effect family", &register_effect_family, nullptr, nullptr},
    {GAME_SETUP_GUARD, "the water-noise texture among the dynamic textures", &make_water_noise,
     nullptr, nullptr},
    {GAME_SETUP_GUARD, "kmt text started", &start_kmt, nullptr, nullptr},
    // The process stops itself with the others; the game's start loads the templates.
    {GAME_SETUP_GUARD, "the UI manager \"__ui::process\" and its \"ui\" command", &start_ui_manager,
     nullptr, nullptr},

    // The guard's stop stages.
    {GAME_SETUP_STOP_1, "kmt text stopped", &stop_kmt, nullptr, nullptr},
    {GAME_SETUP_STOP_1, "the localisation buffers destroyed and the language's texts released",
     &stop_localisation, nullptr, nullptr},
    {GAME_SETUP_STOP_1, "the water-noise texture removed and destroyed", &release_water_noise,
     nullptr, nullptr},
    {GAME_SETUP_STOP_1, "the game's effect family unregistered", &unregister_effect_family, nullptr,
     nullptr},
    {GAME_SETUP_STOP_1, "the render queues freed", &free_queues, nullptr, nullptr},
    {GAME_SETUP_STOP_2, "the unreferenced resources of the game's own class destroyed",
     &flush_own_class, nullptr, nullptr},
    {GAME_SETUP_STOP_3, "the memory server's hold released", &release_mm, nullptr, nullptr},
    {GAME_SETUP_STOP_3, "the game-support classes shut down", &shut_down_game_support, nullptr,
     nullptr},
};

// Runs the steps of one moment that have work, in table order (reverse: backwards).
bool run_steps(game_setup_when_t when, int32_t phase, bool reverse = false) {
    bool ok = true;
    const size_t count = sizeof game_setup_steps / sizeof game_setup_steps[0];
    for (size_t i = 0; i < count; ++i) {
        const game_setup_step_t& step = game_setup_steps[reverse ? count - 1 - i : i];
        if (step.when == when && step.run)
            ok = step.run(phase) && ok;
    }
    return ok;
}

// The game module's guard: runs the guard's steps of the table at its construction and in its
// stop stages, and updates every dynamic texture once per tick while it runs.
struct game_dlguard_t;
game_dlguard_t* guard = nullptr;
// The holds on the guard that model resources have given and not yet taken back.
int32_t model_holds = 0;

struct game_dlguard_t : dlguard_proc_t {
    explicit game_dlguard_t(void* owner_module) : dlguard_proc_t(owner_module) {
        guard = this;
        run_steps(GAME_SETUP_GUARD, 0);
    }

    // A guard deleted before its stop stages ran still gives back what it holds.
    ~game_dlguard_t() override {
        stop_localisation(0);
        release_water_noise(0);
        gfx_free_queues();
        release_mm(0);
        guard = nullptr;
        model_holds = 0;
    }

    void system() override {
        switch (stop_state) {
        case VPROCESS_RUNNING:
            dynamic_textures_update(float(sys_game_dt()));
            break;
        case VPROCESS_STOP_REQUESTED:
            run_steps(GAME_SETUP_STOP_1, 0);
            break;
        case VPROCESS_STOPPING:
            run_steps(GAME_SETUP_STOP_2, 0);
            break;
        case VPROCESS_STOPPED:
            run_steps(GAME_SETUP_STOP_3, 0);
            break;
        default:
            break;
        }
    }
};

// Every model or game-support resource attached while the guard exists holds the guard, which then
// stays in its second stop stage until the resource is detached. Only holds given to the current
// guard are taken back, so a resource attached before the guard existed releases nothing.
void hold_guard_for_model() {
    if (guard) {
        guard->add_hold();
        ++model_holds;
    }
}

void release_guard_for_model() {
    if (guard && model_holds > 0) {
        guard->drop_hold();
        --model_holds;
    }
}

const model_module_hooks_t model_hooks = {&hold_guard_for_model, &release_guard_for_model};

bool install_model_hooks(int32_t phase) {
    model_set_module_hooks(phase == 0 ? &model_hooks : nullptr);
    return true;
}

const gamesup_module_hooks_t gamesup_hooks = {&hold_guard_for_model, &release_guard_for_model};

bool install_btr_loader(int32_t phase) {
    gamesup_set_module_hooks(phase == 0 ? &gamesup_hooks : nullptr);
    game_set_flushed_resource_class(phase == 0 ? &kdop_u::descriptor : nullptr);
    return kdop_loader_setup(phase);
}

enum game_start_action_t : uint32_t {
    GAME_START_GAME = 0,
    GAME_START_LANGUAGE = 1,
};

struct game_dl_ops_t : dl_ops_t {
    bool load(uint32_t, void* owner) override {
        game_units_acquire();
        run_steps(GAME_SETUP_LOAD, 0);
        // One guard for the module, however often it is loaded.
        if (!guard)
            vprocess_register(new game_dlguard_t(owner), nullptr);
        return true;
    }

    bool unload(uint32_t, uint32_t) override {
        const bool ok = run_steps(GAME_SETUP_LOAD, 1, true);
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
            load_texts("en_us");
            return true;
        default:
            return false;
        }
    }
};

} // namespace

void game_register_common_unit_types(unit_bank_t* bank) {
    for (const game_setup_step_t& step : game_setup_steps)
        if (step.when == GAME_SETUP_UNIT_TYPE && step.unit_type)
            bank->register_type(step.unit_type);
}

void game_set_flushed_resource_class(const unit_descriptor_t* cls) {
    flushed_class = cls;
}

dl_ops_t* game_get_dl_ops() {
    static game_dl_ops_t ops;
    return &ops;
}

} // namespace kelvo
