// The HUD's cost in the running drive: the bus stands with the left mirror shown (its key
// held) while the traffic drives by, and rounds of frames alternate between the HUD window shown and hidden. The UI's
// part of the main thread's time per frame (the UI manager's step, drawing and input, which
// includes the mirror's view of the world and the mini-map) is reported for both, and their
// difference against the target of 1 ms.
#include "harness/harness.h"

#include "kernel/sys/frame_parts.h"
#include "management/ghud.h"
#include "ui/core/ui_view.h"
#include "vehicle/actor/game_actor.h"

#include <chrono>

namespace kelvo::harness {
namespace {

struct hud_round_t {
    uint64_t frames = 0, ui_ns = 0, wall_ns = 0;
};

// Frames of the drive until count more have been drawn, added to into.
void measure(harness_t& h, uint64_t count, hud_round_t& into) {
    const frame_parts_totals_t before = frame_parts_totals();
    const auto start = std::chrono::steady_clock::now();
    h.wait_until([&] { return frame_parts_totals().frames - before.frames >= count; }, 600.0);
    const frame_parts_totals_t after = frame_parts_totals();
    into.wall_ns += uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
    into.frames += after.frames - before.frames;
    into.ui_ns += after.ns[FRAME_PART_UI] - before.ns[FRAME_PART_UI];
}

double per_frame_ms(uint64_t ns, uint64_t frames) {
    return frames ? double(ns) / 1e6 / double(frames) : 0.0;
}

} // namespace

void play_hud(harness_t& h) {
    const uint64_t frames = env_count("KELVO_FRAME_COUNT", 300);
    if (!h.begin_drive())
        return;
    game_actor_u* actor = h.actor();
    ui::window_u* hud = actor ? actor->hud_window() : nullptr;
    if (!h.check(hud != nullptr, "the drive shows its HUD"))
        return;
    // The panels slide in; the left mirror is shown. The bus stands, so that every round sees
    // the same scene while the traffic drives by.
    h.wait_game(1.5);
    h.key(SDL_SCANCODE_MINUS, true);
    h.wait_game(1.0);
    ghud_t* state = ghud_get_services()->game_hud_state();
    ui::view_u* mirror = state ? state->find_view(GHUD_MIRROR_LEFT) : nullptr;
    if (!h.check(mirror && mirror->is_visible() && mirror->coords_l >= 0.0f,
                 "the left mirror is shown"))
        return;

    // A round of each unmeasured first: what shows only without the HUD is set up for its
    // first frames (the first hidden frames were three times slower than the later ones).
    constexpr uint32_t ROUNDS = 3;
    hud_round_t warm_up, shown, hidden;
    hud->set_visible(false);
    measure(h, frames / ROUNDS, warm_up);
    hud->set_visible(true);
    measure(h, frames / ROUNDS, warm_up);
    for (uint32_t round = 0; round < ROUNDS; ++round) {
        hud->set_visible(true);
        measure(h, frames / ROUNDS, shown);
        hud->set_visible(false);
        measure(h, frames / ROUNDS, hidden);
    }
    hud->set_visible(true);
    h.key(SDL_SCANCODE_MINUS, false);
    h.tick();
    if (!h.check(shown.frames > 0 && hidden.frames > 0, "frames are drawn"))
        return;

    const double shown_ms = per_frame_ms(shown.ui_ns, shown.frames);
    const double hidden_ms = per_frame_ms(hidden.ui_ns, hidden.frames);
    h.report("HUD shown: %llu frames, UI %.3f ms per frame, frame %.3f ms",
             (unsigned long long)shown.frames, shown_ms,
             per_frame_ms(shown.wall_ns, shown.frames));
    h.report("HUD hidden: %llu frames, UI %.3f ms per frame, frame %.3f ms",
             (unsigned long long)hidden.frames, hidden_ms,
             per_frame_ms(hidden.wall_ns, hidden.frames));
    h.report("HUD work %.3f ms per frame, ratio %.2f (target 1 ms: %s)", shown_ms - hidden_ms,
             hidden_ms > 0.0 ? shown_ms / hidden_ms : 0.0,
             shown_ms - hidden_ms < 1.0 ? "met" : "not met");
}

} // namespace kelvo::harness
