// The engine under the benchmarks of UI frames: a copy of the built demo data (base_stage beside
// the benchmark) as the root, one GL window context on the GL1X path, the render packets and
// generic effects, the render queues, the UI classes (and the caller's own), the markup module
// and the UI manager at the given screen size. The caller loads its windows, draws its frames
// and, before the destructor runs, releases the units it holds.
#pragma once

#include "../tests/gl/gl_program_loaders.h"
#include "bench_gl_engine.h"
#include "kernel/log.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "render/draw/r_generic_effects.h"
#include "render/formats/rfx/r_effect_man.h"
#include "render/formats/state/r_state.h"
#include "render/front/gfx_front.h"
#include "render/front/r_param_packet.h"
#include "ui/core/ui_handler.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/markup/kmt.h"
#include "ui/templates/ui_template.h"
#include "units/reg_phase.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelvo {

class bench_ui_scene_t : protected bench_gl_engine_t {
  public:
    // classes: registers (phase 0) or unregisters (phase 1) the caller's own unit classes, or
    // null.
    using classes_fn = bool (*)(int32_t phase);

    // required: a file of the demo data the benchmark needs (relative to its root).
    bench_ui_scene_t(const char* name, const char* required, uint32_t width, uint32_t height,
                     classes_fn classes)
        : own_classes(classes) {
        std::error_code error;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
        const std::filesystem::path stage =
            error ? std::filesystem::path() : exe.parent_path() / "base_stage";
        if (!std::filesystem::exists(stage / required)) {
            fail("the built demo data is not found (build base_krv)");
            return;
        }
        std::string pattern = std::string("/tmp/kelvo_bench_") + name + "_XXXXXX";
        if (!mkdtemp(pattern.data())) {
            fail("no temporary folder");
            return;
        }
        folder = pattern;
        std::error_code copied;
        std::filesystem::copy(stage, folder, std::filesystem::copy_options::recursive, copied);
        if (copied) {
            fail("the demo data cannot be copied");
            return;
        }
        if (const char* failure = start_engine(folder)) {
            fail(failure);
            return;
        }
        loaders.register_all();
        reg_phase_t reg(0);
        r_packet_classes_apply(reg);
        r_generic_effects_register();
        gfx_create_queues();
        apply_classes(0);
        if (const char* failure = open_context(name, width, height, GFX_PATH_GL1X)) {
            fail(failure);
            return;
        }
        kmt_init();
        ui::create_manager();
        ui::set_screen_size(width, height);
        started = true;
    }

    ~bench_ui_scene_t() {
        unit_flush_deferred_destroy();
        kmt_shutdown();
        close_context();
        gfx_free_queues();
        r_effect_man_free();
        mm_flush_unused(&r_state_u::descriptor);
        loaders.unregister_all();
        unit_flush_deferred_destroy();
        vprocess_stop_all();
        vprocess_run();
        unit_flush_deferred_destroy();
        log_close();
        apply_classes(1);
        sys_shutdown();
        stop_engine();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }

    bool ready = false;
    std::string error;

  protected:
    void fail(const char* why) { error = why; }

    // One frame as the game draws the UI: timers, a cleared frame, the manager's step and
    // drawing, presented.
    void draw_ui_frame() {
        sys_timers_tick();
        clear_frame();
        ui::process_t* m = ui::manager();
        m->update();
        m->render(context);
        device->present(context);
    }

    bool started = false;

  private:
    void apply_classes(int32_t phase) {
        reg_phase_t reg(phase);
        if (phase == 0) {
            ui::register_view_classes(reg);
            ui::register_handler_class(reg);
            reg.apply_unit_type(&ui::template_manager_u::descriptor);
            ui::register_widget_classes(reg);
            if (own_classes)
                own_classes(0);
        } else {
            if (own_classes)
                own_classes(1);
            ui::register_widget_classes(reg);
            reg.apply_unit_type(&ui::template_manager_u::descriptor);
            ui::register_handler_class(reg);
            ui::register_view_classes(reg);
        }
    }

    classes_fn own_classes;
    std::filesystem::path folder;
    gl_program_loaders_t loaders;
};

} // namespace kelvo
