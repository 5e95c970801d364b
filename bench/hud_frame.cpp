// The HUD's CPU cost per frame: the UI manager's step and drawing through the render core and
// the GL driver on the real GL implementation (needs a display: run it under xvfb-run), with the
// demo HUD shown and fed every frame as a drive feeds it (the dashboard with a changing speed,
// dial and gear, the HUD's animation step with a message every second and a rolling score, the
// mini-map step), all from the built demo data. The baseline is the same frame with the HUD
// window hidden and the same calls made. The difference of the two is the HUD's cost per frame;
// the target is below 1 ms. No world is loaded: the mini-map has no roads to draw and the mirror
// views no scene, so their own cost is not part of this figure.
#include "bench_ui_scene.h"
#include "effects/packets/rpp_packets.h"
#include "management/ghud.h"
#include "screens/screens.h"
#include "ui/core/ui_manager.h"
#include "ui/templates/ui_template.h"
#include "units/unit_names.h"
#include "units/unit_system.h"

#include <benchmark/benchmark.h>

using namespace kelvo;

namespace {

constexpr uint32_t WIDTH = 1024;
constexpr uint32_t HEIGHT = 768;

// The engine on a copy of the demo data, one GL window context of WIDTH x HEIGHT on the GL1X
// path, the render packets, the UI manager with the templates and the HUD loaded.
class hud_scene_t : public bench_ui_scene_t {
  public:
    hud_scene_t() : bench_ui_scene_t("hud", "ui/ghud.sii", WIDTH, HEIGHT, &screens_classes) {
        if (!started)
            return;
        rpp_create();
        ghud_set_services(&services);
        templates = get_default_unit_system()->create_unit(&ui::template_manager_u::descriptor);
        if (!templates.get() ||
            !unit_set_name(true, "ui.template.manager", static_cast<unit_t*>(templates.get()))) {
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
        rpp_destroy();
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
        draw_ui_frame();
    }

  private:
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

BENCHMARK(BM_hud_frame)
    ->ArgName("hud")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
