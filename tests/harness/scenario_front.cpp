// The front of the game as a player meets it at a start without a drive: the intro with its
// brand video (captured twice), the white flash, the title elements sliding in and the waits
// that Escape shortens; the main menu sliding in over the menu scene with the shared bar and its
// moving ticker (captured twice); then Escape, Left and Enter on the quit confirmation end the
// program.
#include "harness/harness.h"
#include "harness/menu_steps.h"

#include "screens/intro_menu.h"
#include "screens/shared_menu.h"
#include "ui/widgets/ui_widgets.h"

namespace kelvo::harness {
namespace {

constexpr double LOAD_LIMIT_S = MENU_LOAD_LIMIT_S;
constexpr double STEP_LIMIT_S = MENU_STEP_LIMIT_S;

// How far the ticker has scrolled its text.
float ticker_x() {
    auto* portal = ui::unit_as<ui::portal_u>(control("shared", 350));
    return portal ? portal->scroll_x : 0.0f;
}

// Waits for step to come and presses Escape in it: the wait ends within the frame, far short
// of its two seconds.
void shorten_wait(harness_t& h, int32_t step, const char* what) {
    if (!h.check(h.wait_until([&] { return intro_step() == step; }, STEP_LIMIT_S), what))
        return;
    const double start = h.game_time();
    h.press(SDL_SCANCODE_ESCAPE);
    h.wait_until([&] { return intro_step() != step; }, STEP_LIMIT_S);
    const double waited = h.game_time() - start;
    h.report("intro step %d ended after %.2f s of game time", step, waited);
    h.check(waited < 1.0, "Escape ends the intro's wait");
}

} // namespace

void play_front(harness_t& h) {
    if (!h.check(h.wait_until([] { return intro_handler() != nullptr; }, LOAD_LIMIT_S),
                 "the intro comes up"))
        return;
    intro_menu_u* intro = intro_handler();
    h.report("intro brand %s rating %s", intro->brand_found ? "found" : "missing",
             intro->rating_found ? "found" : "missing");

    // The brand screen plays its video.
    if (h.check(h.wait_until([] { return control_visible("intro", 200); }, STEP_LIMIT_S),
                "the brand screen shows")) {
        h.wait_game(0.5);
        h.check(h.capture("intro_brand_a"), "the brand screen is captured");
        h.wait_game(1.0);
        h.check(h.capture("intro_brand_b"), "the brand screen is captured again");
    }

    shorten_wait(h, 14, "the flash is over and the intro waits");
    // The title elements slide in and the intro waits again.
    if (h.check(h.wait_until([] { return intro_step() == 17; }, STEP_LIMIT_S),
                "the title elements have slid in")) {
        h.report("title at %.0f %.0f %.0f %.0f", edge("intro", 10, true), edge("intro", 20, true),
                 edge("intro", 30, true), edge("intro", 40, true));
        h.check(h.capture("intro_title"), "the title is captured");
    }
    shorten_wait(h, 17, "the intro waits on its title");

    // The main menu slides in over the menu scene, the shared bar under it.
    if (!await_main_menu(h))
        return;
    const float ticker_a = ticker_x();
    h.check(h.capture("main_a"), "the main menu is captured");
    h.wait_game(1.0);
    const float ticker_b = ticker_x();
    h.check(h.capture("main_b"), "the main menu is captured again");
    h.report("ticker from %.0f to %.0f", ticker_a, ticker_b);
    h.check(ticker_a != ticker_b, "the ticker moves");

    confirm_quit(h, "quit_panel");
}

} // namespace kelvo::harness
