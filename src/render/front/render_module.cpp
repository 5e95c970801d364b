/*
 * Registers the loaders of the render resource classes and ties their lifetime to two processes.
 * Each process holds the memory manager and registers its loaders in its constructor; as its stop
 * state advances, system() flushes unreferenced resources, and the loaders go only after that. The
 * guard comes from render_module_start, the render process from the first gfx_start_devices call.
 */
#include "render/front/render_module.h"

#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "kernel/startup/render_steps.h"
#include "render/formats/font/r_font.h"
#include "render/formats/material/r_material.h"
#include "render/formats/rfx/r_effect_man.h"
#include "render/formats/rfx/r_rfx.h"
#include "render/formats/state/r_state.h"
#include "render/formats/texobj/r_texobj.h"
#include "render/formats/tstate/r_tstate.h"
#include "render/front/gfx_front.h"
#include "render/front/r_device.h"
#include "render/front/r_matrix.h"
#include "units/def/def_unit.h"
#include "units/def/scan_text_arena.h"
#include "units/tie/unit_resource_tie.h"

namespace kelvo {
namespace {

// The render resources' loaders, in registration order.
resource_loader_t font_loader(".font", &font_u::descriptor);
resource_loader_t material_loader(".mat", &material_u::descriptor);
resource_loader_t def_loader(".def", &def_u::descriptor);
resource_loader_t texobj_loader(".tobj", &r_texobj_u::descriptor);
resource_loader_t rfx_loader(".rfx", &rfx_u::descriptor);
resource_loader_t tstate_loader(".ts", &t_state_u::descriptor);
resource_loader_t* const module_loaders[] = {&font_loader,   &material_loader, &def_loader,
                                             &texobj_loader, &rfx_loader,      &tstate_loader};

// The classes whose unreferenced resources the stop destroys, in this order (a font goes before
// the materials of its pages, which go in the same pass).
const unit_descriptor_t* const flushed_classes[] = {
    &font_u::descriptor, &r_texobj_u::descriptor, &material_u::descriptor,
    &def_u::descriptor,  &rfx_u::descriptor,      &t_state_u::descriptor};

resource_loader_t state_loader(".rs", &r_state_u::descriptor);

struct render_guard_t;
render_guard_t* guard = nullptr;

struct render_guard_t : dlguard_proc_t {
    render_guard_t() : dlguard_proc_t(nullptr) {
        guard = this;
        // The hold comes before the first loader is registered, and the destructor releases it
        // only after the effect manager is freed.
        vprocess_hold_mm();
        for (resource_loader_t* loader : module_loaders)
            mm_register_loader(loader);
        scan_text_arena_create();
        r_effect_man_init();
    }

    ~render_guard_t() override {
        // Also done on the stop request, so this covers a guard destroyed without one. After a
        // normal stop it is the second call, which r_effect_man_free has to accept.
        r_effect_man_free();
        vprocess_release_mm();
        guard = nullptr;
    }

    void system() override {
        switch (stop_state) {
        case VPROCESS_STOP_REQUESTED:
            // The effects hold their files and passes: they go before the resources are flushed.
            r_effect_man_free();
            break;
        case VPROCESS_STOPPING:
            // Only unreferenced resources go, so one that is still in use stays until a later pass
            // finds it released.
            for (const unit_descriptor_t* cls : flushed_classes)
                mm_flush_unused(cls);
            break;
        case VPROCESS_STOPPED:
            // Waits for this last state so that the loaders stay registered while their resources
            // are being flushed.
            for (resource_loader_t* loader : module_loaders)
                mm_unregister_loader(loader);
            scan_text_arena_free();
            break;
        default:
            break;
        }
    }
};

struct render_proc_t;
render_proc_t* render_process = nullptr;

struct render_proc_t : vprocess_t {
    render_proc_t() : vprocess_t(0) {
        set_name("__rend_proc");
        render_process = this;
        vprocess_hold_mm();
        mm_register_loader(&state_loader);
    }

    ~render_proc_t() override {
        mm_unregister_loader(&state_loader);
        vprocess_release_mm();
        // system() already clears the pointer at VPROCESS_STOPPED, after which gfx_start_devices
        // may create a successor. The check keeps a late destructor from clearing the successor's
        // pointer.
        if (render_process == this)
            render_process = nullptr;
    }

    void system() override {
        if (stop_state == VPROCESS_STOPPING)
            mm_flush_unused(&r_state_u::descriptor);
        else if (stop_state == VPROCESS_STOPPED)
            render_process = nullptr;
    }
};

} // namespace

void render_core_setup() {
    resource_unit_tie_t::install();
    gfx_stacks_reset();
}

void render_core_shutdown() {
    unit_resource_tie_t::install_default();
}

// Call it only while no guard exists: the constructor overwrites the guard pointer without a test.
void render_module_start() {
    vprocess_register(new render_guard_t, nullptr);
}

vprocess_t* render_module_guard() {
    return guard;
}

vprocess_t* gfx_render_process() {
    return render_process;
}

void gfx_start_devices() {
    // Only the process is limited to one; create_devices runs on every driver at each call.
    if (!render_process)
        vprocess_register(new render_proc_t, nullptr);
    for (uint32_t i = 0; i < gfx_driver_count(); ++i)
        gfx_get_driver(i)->create_devices();
}

} // namespace kelvo
