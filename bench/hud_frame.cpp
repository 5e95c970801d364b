// The HUD's CPU cost per frame: the UI manager's step and drawing through the render core and
// the GL driver on the real GL implementation (needs a display: run it under xvfb-run), with the
// demo HUD shown and fed every frame as a drive feeds it (the dashboard with a changing speed,
// dial and gear, the HUD's animation step with a message every second and a rolling score, the
// mini-map step), all from the built demo data. The baseline is the same frame with the HUD
// window hidden and the same calls made. The difference of the two is the HUD's cost per frame;
// the target is below 1 ms. No world is loaded: the mini-map has no roads to draw and the mirror
// views no scene, so their own cost is not part of this figure.
#include "../tests/gl/gl_program_loaders.h"
#include "bench_gl_engine.h"
#include "effects/packets/rpp_packets.h"
#include "gl/context/gl_context.h"
#include "gl/module/gl_device.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys/sys.h"
#include "management/ghud.h"
#include "render/draw/r_generic_effects.h"
#include "render/formats/rfx/r_effect_man.h"
#include "render/formats/state/r_state.h"
#include "render/front/gfx_front.h"
#include "render/front/r_param_packet.h"
#include "render/front/render_module.h"
#include "screens/screens.h"
#include "ui/core/ui_handler.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/markup/kmt.h"
#include "ui/templates/ui_template.h"
#include "units/reg_phase.h"
#include "units/unit_names.h"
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

void apply_hud_classes(int32_t phase) {
    reg_phase_t reg(phase);
    if (phase == 0) {
        ui::register_view_classes(reg);
        ui::register_handler_class(reg);
        reg.apply_unit_type(&ui::template_manager_u::descriptor);
        ui::register_widget_classes(reg);
        screens_classes(0);
    } else {
        screens_classes(1);
        ui::register_widget_classes(reg);
        reg.apply_unit_type(&ui::template_manager_u::descriptor);
        ui::register_handler_class(reg);
        ui::register_view_classes(reg);
    }
}

// The engine on a copy of the demo data, one GL window context of WIDTH x HEIGHT on the GL1X
// path, the UI manager with the templates and the HUD loaded.
class hud_scene_t : bench_gl_engine_t {
  public:
    hud_scene_t() {
        const std::filesystem::path stage = stage_folder();
        if (!std::filesystem::exists(stage / "ui" / "ghud.sii")) {
            fail("the built demo data is not found (build base_krv)");
            return;
        }
        char pattern[] = "/tmp/kelvo_bench_hud_XXXXXX";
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
        apply_hud_classes(0);
        rpp_create();
        ghud_set_services(&services);

        if (const char* failure = open_context("hud", WIDTH, HEIGHT, GFX_PATH_GL1X)) {
            fail(failure);
            return;
        }

        kmt_init();
        ui::create_manager();
        ui::set_screen_size(WIDTH, HEIGHT);
        templates = get_default_unit_system()->create_unit(&ui::template_manager_u::descriptor);
        if (!templates.get() || !unit_set_name(true, "ui.template.manager",
                                               static_cast<unit_t*>(templates.get()))) {
            fail("no template manager");
            return;
        }
        ui::load_templates(static_cast<ui::template_manager_u*>(templates.get()));
        if (!hud.init()) {
            fail("the HUD does not load");
            return;
        }
        ready = true;
    }

    ~hud_scene_t() {
        hud.release();
        templates.reset();
        unit_flush_deferred_destroy();
        ghud_set_services(nullptr);
        kmt_shutdown();
        close_context();
        rpp_destroy();
        gfx_free_queues();
        r_effect_man_free();
        mm_flush_unused(&r_state_u::descriptor);
        loaders.unregister_all();
        unit_flush_deferred_destroy();
        vprocess_stop_all();
        vprocess_run();
        unit_flush_deferred_destroy();
        apply_hud_classes(1);
        sys_shutdown();
        stop_engine();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }

    void show(bool on) {
        ui::process_t* m = ui::manager();
        if (on)
            m->show_window(hud.window(), 0);
        else
            m->hide_window(hud.window());
    }

    // One frame as a drive feeds and draws the HUD.
    void frame() {
        sys_timers_tick();
        clear_frame();
        const float dt = 1.0f / 60.0f;
        t += dt;
        const float speed = 30.0f + 25.0f * float(frames % 240) / 240.0f;
        hud.update(dt);
        hud.update_dashboard(speed, speed * 40.0f, 0.5f, 1 + int32_t(frames / 120 % 4), dt);
        hud.set_timer(600.0f - t);
        hud.set_rolling_counter(1000.0f - 10.0f * t);
        if (frames % 60 == 0) {
            hud.add_message("@@ui_bonus@@", 15.0f, int32_t(frames / 60 % 3));
            hud.score_target += 15;
        }
        hud.animate(dt);
        ++frames;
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
    owner_ptr_t<unit_base_t> templates;
    screens_hud_services_t services;
    ghud_t hud;
    uint64_t frames = 0;
    float t = 0.0f;
};

// Variants: 0 the HUD hidden (the baseline), 1 the HUD shown.
void BM_hud_frame(benchmark::State& state) {
    hud_scene_t scene;
    if (!scene.ready) {
        state.SkipWithError(scene.error.c_str());
        return;
    }
    scene.show(state.range(0) != 0);
    scene.frame(); // first layouts and loads outside the measurement
    for (auto _ : state)
        scene.frame();
}

BENCHMARK(BM_hud_frame)->ArgName("hud")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
