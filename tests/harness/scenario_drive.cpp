// The demo drive as a player starts it: the loading prompt dismissed, the first frame, then the
// forward key held for five seconds of game time. The HUD is captured standing still and after
// accelerating (the left mirror shown by its key), with the screen rectangles of its views.
#include "harness/harness.h"

#include "management/ghud.h"
#include "ui/core/ui_view.h"
#include "vehicle/vehicle.h"

#include <algorithm>
#include <cmath>

namespace kelvo::harness {
namespace {

// A view's rectangle as fractions of the picture from its top left corner:
// "[harness] rect <name> <left> <top> <right> <bottom>". Several ids give their union.
void report_rect(harness_t& h, const char* name, std::initializer_list<uint32_t> ids) {
    ghud_t* hud = ghud_get_services()->game_hud_state();
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (uint32_t id : ids) {
        ui::view_u* view = hud ? hud->find_view(id) : nullptr;
        ui::window_u* window = view ? view->root_window() : nullptr;
        if (!window) {
            h.check(false, "the HUD has the view");
            return;
        }
        const float width = float(window->space.width), height = float(window->space.height);
        const float x_offset = window->space.x_offset;
        left = std::min(left, (view->coords_l + x_offset) / width);
        right = std::max(right, (view->coords_r + x_offset) / width);
        top = std::min(top, 1.0f - view->coords_t / height);
        bottom = std::max(bottom, 1.0f - view->coords_b / height);
    }
    h.report("rect %s %.4f %.4f %.4f %.4f", name, left, top, right, bottom);
}

void report_hud(harness_t& h, const char* when) {
    h.report("hud %s", when);
    report_rect(h, "dial", {GHUD_DIAL});
    report_rect(h, "clock", {GHUD_CLOCK});
    report_rect(h, "score",
                {GHUD_SCORE, GHUD_SCORE + 10, GHUD_SCORE + 20, GHUD_SCORE + 30, GHUD_SCORE_SIGN});
    report_rect(h, "map", {GHUD_MAP});
    report_rect(h, "mirror", {GHUD_MIRROR_LEFT});
}

} // namespace

void play_drive(harness_t& h) {
    if (!h.begin_drive(600.0))
        return;
    h.check(h.capture("first"), "the first frame of the drive is captured");
    // The HUD's panels slide in at the start.
    h.wait_game(1.5);
    report_hud(h, "still");
    h.check(h.capture("still"), "the HUD standing still is captured");

    // A drive whose bus could not be built has nothing to drive: reported, not dereferenced.
    vehicle_u* bus = h.bus();
    if (!h.check(bus != nullptr, "the drive has a bus"))
        return;
    const vec3_t start = bus->get_pose().position;
    h.report("bus start %.2f %.2f %.2f", start.x, start.y, start.z);
    h.key(SDL_SCANCODE_UP, true);
    h.wait_game(4.0);
    // The left mirror slides in while its key is held.
    h.key(SDL_SCANCODE_MINUS, true);
    h.wait_game(1.0);
    bus = h.bus();
    if (!h.check(bus != nullptr, "the bus is still there after accelerating"))
        return;
    const vec3_t end = bus->get_pose().position;
    report_hud(h, "moving");
    h.check(h.capture("moving"), "the HUD after accelerating is captured");
    h.key(SDL_SCANCODE_MINUS, false);
    h.key(SDL_SCANCODE_UP, false);
    h.tick();
    const double moved = std::hypot(end.x - start.x, end.z - start.z);
    h.report("bus after forward %.2f %.2f %.2f moved %.2f m", end.x, end.y, end.z, moved);
    h.check(moved > 20.0, "five seconds of the forward key take the bus more than 20 m");
}

} // namespace kelvo::harness
