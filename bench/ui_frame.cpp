// One UI frame of the game: the UI manager's step (every visible window updates its views) and
// its drawing through the render core and the GL driver on the real GL implementation (needs a
// display: run it under xvfb-run), with the console open over a full log view (256 lines) and
// the demo window shown, both from the built demo data. The baseline is the same frame with
// every window hidden: cleared, the manager stepped and drawn with nothing to show, presented.
// The difference of the two is the UI's cost per frame. The game timer advances with real time,
// so the log view refreshes 20 times a second as in the game; the "rebuilt" variant refreshes
// it every frame (the worst frame).
#include "bench_ui_scene.h"
#include "kernel/log.h"
#include "kernel/msg.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/widgets/ui_tooltip_logview.h"

#include <benchmark/benchmark.h>

using namespace kelvo;

namespace {

constexpr uint32_t WIDTH = 1024;
constexpr uint32_t HEIGHT = 768;

// The engine on a copy of the demo data, one GL window context of WIDTH x HEIGHT on the GL1X
// path, the UI manager with the console and the demo window loaded, and a full log.
class scene_t : public bench_ui_scene_t {
  public:
    scene_t() : bench_ui_scene_t("ui", "system/console/console.sii", WIDTH, HEIGHT, nullptr) {
        if (!started)
            return;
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
        if (rebuild_log && log_view)
            log_view->built = 0;
        draw_ui_frame();
    }

  private:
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
