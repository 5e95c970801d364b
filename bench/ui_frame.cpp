// One UI frame of the game: the UI manager's step (every visible window updates its views) and
// its drawing through the render core and the GL driver on the real GL implementation (needs a
// display: run it under xvfb-run), with the console open over a full log view (256 lines) and
// the demo window shown, both from the built demo data. The baseline is the same frame with
// every window hidden: cleared, the manager stepped and drawn with nothing to show, presented.
// The difference of the two is the UI's cost per frame. The game timer advances with real time,
// so the log view refreshes 20 times a second as in the game; the "rebuilt" variant refreshes
// it every frame (the worst frame).
#include "../tests/gl/gl_program_loaders.h"
#include "bench_gl_engine.h"
#include "gl/context/gl_context.h"
#include "gl/module/gl_device.h"
#include "kernel/log.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys/sys.h"
#include "kernel/window/oswindow.h"
#include "platform/plat_library.h"
#include "render/draw/r_generic_effects.h"
#include "render/formats/rfx/r_effect_man.h"
#include "render/formats/state/r_state.h"
#include "render/front/gfx_front.h"
#include "render/front/r_param_packet.h"
#include "render/front/render_module.h"
#include "ufs/ufs.h"
#include "ui/core/ui_handler.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/markup/kmt.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_tooltip_logview.h"
#include "units/reg_phase.h"
#include "units/unit_system.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

using namespace kelvo;

namespace {

constexpr uint32_t WIDTH = 1024;
constexpr uint32_t HEIGHT = 768;

// The built demo data: base_stage beside the benchmark in the build folder.
std::filesystem::path stage_folder() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path() / "base_stage";
}

void apply_ui_classes(int32_t phase) {
    reg_phase_t reg(phase);
    if (phase == 0) {
        ui::register_view_classes(reg);
        ui::register_handler_class(reg);
        reg.apply_unit_type(&ui::template_manager_u::descriptor);
        ui::register_widget_classes(reg);
    } else {
        ui::register_widget_classes(reg);
        reg.apply_unit_type(&ui::template_manager_u::descriptor);
        ui::register_handler_class(reg);
        ui::register_view_classes(reg);
    }
}

// The engine on a copy of the demo data, one GL window context of WIDTH x HEIGHT on the GL1X
// path, the UI manager with the console and the demo window loaded, and a full log.
class scene_t : bench_gl_engine_t {
  public:
    scene_t() {
        const std::filesystem::path stage = stage_folder();
        if (!std::filesystem::exists(stage / "system" / "console" / "console.sii")) {
            fail("the built demo data is not found (build base_krv)");
            return;
        }
        char pattern[] = "/tmp/kelvo_bench_ui_XXXXXX";
        if (!mkdtemp(pattern)) {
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
        apply_ui_classes(0);

        if (const char* failure = open_context("ui", WIDTH, HEIGHT, GFX_PATH_GL1X)) {
            fail(failure);
            return;
        }

        kmt_init();
        ui::create_manager();
        ui::set_screen_size(WIDTH, HEIGHT);
        log_open("", 0);
        for (uint32_t i = 0; i < LOG_HISTORY_CAPACITY; ++i)
            msg_info(i % 7 ? "[bench] log line %u: the quick brown fox jumps over the lazy dog"
                           : "[bench] a longer log line %u that tells more about what happened "
                             "and why, long enough to wrap over two rows of the log view",
                     i);
        ui::process_t* m = ui::manager();
        console = m->load_script("/system/console/console.sii", "console", "system_02", 0x09);
        demo = m->load_script("/ui/demo.sii", "demo", "demo", 0);
        if (!console.get() || !demo.get()) {
            fail("the console or the demo window does not load");
            return;
        }
        log_view = static_cast<ui::logview_u*>(console_window()->find_view(2, false));
        ready = true;
    }

    ~scene_t() {
        console.reset();
        demo.reset();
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
        apply_ui_classes(1);
        sys_shutdown();
        stop_engine();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }

    ui::window_u* console_window() { return ui::unit_as<ui::window_u>(console.get()); }
    ui::window_u* demo_window() { return ui::unit_as<ui::window_u>(demo.get()); }

    void show(bool on) {
        ui::process_t* m = ui::manager();
        for (ui::window_u* w : {console_window(), demo_window()})
            if (on)
                m->show_window(w, ui::SHOW_CENTERED);
            else
                m->hide_window(w);
    }

    // One frame as the game draws it.
    void frame(bool rebuild_log) {
        sys_timers_tick();
        clear_frame();
        if (rebuild_log && log_view)
            log_view->built = 0;
        ui::process_t* m = ui::manager();
        m->update();
        m->render(context);
        device->present(context);
    }

    bool ready = false;
    std::string error;

  private:
    void fail(const char* why) { error = why; }

    std::filesystem::path folder;
    gl_program_loaders_t loaders;
    owner_ptr_t<unit_base_t> console, demo;
    ui::logview_u* log_view = nullptr;
};

// Variants: 0 the UI hidden (the baseline), 1 console and demo window shown, 2 shown with the
// log view rebuilt every frame.
void BM_ui_frame(benchmark::State& state) {
    scene_t scene;
    if (!scene.ready) {
        state.SkipWithError(scene.error.c_str());
        return;
    }
    const int64_t variant = state.range(0);
    scene.show(variant != 0);
    scene.frame(true); // first layouts and loads outside the measurement
    for (auto _ : state)
        scene.frame(variant == 2);
}

BENCHMARK(BM_ui_frame)
    ->ArgName("ui")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
