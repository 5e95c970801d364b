// The option pages as a player uses them, from the main menu's options:
// - display: a multisampling step to the largest count the device lists and Enter apply the mode,
//   the window reopens with that many samples (read back from GL) and the test dialog counts
//   down; Left and Enter keep it. A second apply, back to no multisampling, is left alone: after
//   20 s of game time the dialog reverts to the kept count by itself.
// - keyboard: the horn's first key is captured anew (Enter on its row, then "j").
// - audio: Left on the effects volume lowers it by a tenth.
// Each page's closing writes what it changed to the home folder. The "rebound" scenario, run after
// it on the same home folder with a start-up script that drives, holds the new key and the old one
// in the drive (the menus hold the bindings back) and reports the horn impulse.
#include "harness/harness.h"
#include "harness/menu_steps.h"

#include "input/input.h"
#include "kernel/cvar/cvar.h"
#include "management/game_bindings.h"
#include "screens/options_base.h"
#include "screens/options_menu.h"
#include "ui/core/ui_manager.h"
#include "ui/templates/ui_template.h"

#include <string>

namespace kelvo::harness {
namespace {

constexpr uint32_t DISPLAY_ENTRY = 100, KEYBOARD_ENTRY = 110, AUDIO_ENTRY = 130;

optionsbase_u* page(const char* name) {
    ui::window_u* window = option_page(name, false);
    return window ? ui::unit_as<optionsbase_u>(window->handler()) : nullptr;
}

ui::window_u* test_dialog(bool visible_only) {
    ui::process_t* manager = ui::manager();
    return manager ? manager->find_window("dialog", "gfx_test", visible_only) : nullptr;
}

// The value a caption button or a templated text of the window shows.
std::string value_of(ui::window_u* window, uint32_t id) {
    ui::view_u* view = window ? window->find_view(id, true) : nullptr;
    if (auto* button = ui::unit_as<ui::button_common_u>(view))
        return button->value.c_str();
    if (auto* text = ui::unit_as<ui::text_common_u>(view))
        return text->value.c_str();
    return "";
}

std::string cvar_text(const char* name) {
    const cvar_t* cvar = cvar_find(name);
    return cvar ? cvar->get_string() : "";
}

uint32_t focused(const char* name) {
    optionsbase_u* handler = page(name);
    return handler ? handler->focused_control : MENU_NO_CONTROL;
}

// A key press, then the game time a player takes before the next (past the key guard).
void press_key(harness_t& h, SDL_Scancode code) {
    h.press(code);
    h.wait_game(0.3);
}

// Enter on the highlighted entry: the page slides in and highlights its first row.
bool open_page(harness_t& h, const char* name, uint32_t first_row) {
    h.press(SDL_SCANCODE_RETURN);
    const bool opened = h.wait_until(
        [&] { return option_page(name, true) && focused(name) == first_row; }, MENU_STEP_LIMIT_S);
    h.check(opened, (std::string("the ") + name + " page opens on its first row").c_str());
    h.wait_game(0.3);
    return opened;
}

// Escape slides the page out; its closing saves.
void close_page(harness_t& h, const char* name) {
    h.press(SDL_SCANCODE_ESCAPE);
    h.check(h.wait_until([&] { return !option_page(name, true); }, MENU_STEP_LIMIT_S),
            (std::string("Escape closes the ") + name + " page").c_str());
    h.wait_game(0.3);
}

// Down from the resolution row: refresh rate, then multisampling.
bool reach_multisampling(harness_t& h) {
    press_key(h, SDL_SCANCODE_DOWN);
    press_key(h, SDL_SCANCODE_DOWN);
    return h.check(focused("display") == 830, "Down twice reaches the multisampling row");
}

// A step of the multisampling row (Right more, Left fewer) and its caption afterwards.
std::string step_samples(harness_t& h, SDL_Scancode key) {
    press_key(h, key);
    return value_of(option_page("display", false), 830);
}

// Enter applies: the window reopens in the new mode and the test dialog shows.
bool apply(harness_t& h, const char* what) {
    h.press(SDL_SCANCODE_RETURN);
    return h.check(h.wait_until([] { return test_dialog(true) != nullptr; }, MENU_STEP_LIMIT_S),
                   what);
}

void play_display(harness_t& h) {
    if (!open_page(h, "display", 130))
        return;
    h.report("samples at the start %d", h.frame_samples());
    if (!reach_multisampling(h))
        return;
    h.report("multisampling step up shows \"%s\"", step_samples(h, SDL_SCANCODE_RIGHT).c_str());
    if (!apply(h, "apply shows the graphics test"))
        return;
    h.wait_game(0.2);
    h.report("countdown at the start \"%s\"", value_of(test_dialog(false), 10).c_str());
    h.report("samples after the apply %d", h.frame_samples());
    h.check(h.capture("graphics_test"), "the graphics test is captured");
    // Left highlights keep; Enter keeps the mode.
    press_key(h, SDL_SCANCODE_LEFT);
    h.press(SDL_SCANCODE_RETURN);
    h.check(h.wait_until([] { return !test_dialog(true); }, MENU_STEP_LIMIT_S),
            "Enter on keep closes the graphics test");
    h.report("r_msaa after keeping \"%s\"", cvar_text("r_msaa").c_str());
    h.wait_game(0.3);

    // The second apply is left alone until the dialog reverts by itself.
    if (!reach_multisampling(h))
        return;
    h.report("multisampling step down shows \"%s\"", step_samples(h, SDL_SCANCODE_LEFT).c_str());
    if (!apply(h, "the second apply shows the graphics test"))
        return;
    h.wait_game(0.2);
    h.report("samples after the second apply %d", h.frame_samples());
    const double shown_at = h.game_time();
    std::string last;
    h.wait_until(
        [&] {
            if (!test_dialog(true))
                return true;
            last = value_of(test_dialog(false), 10);
            return false;
        },
        MENU_STEP_LIMIT_S);
    h.report("graphics test closed by itself after %.0f s, last showing \"%s\"",
             h.game_time() - shown_at, last.c_str());
    h.wait_game(0.3);
    h.report("samples after the revert %d", h.frame_samples());
    h.report("r_msaa after the revert \"%s\"", cvar_text("r_msaa").c_str());
    close_page(h, "display");
}

void play_keyboard(harness_t& h) {
    if (!open_page(h, "keyboard", 3000))
        return;
    // The horn is row 11.
    for (int i = 0; i < 11; ++i)
        press_key(h, SDL_SCANCODE_DOWN);
    if (!h.check(focused("keyboard") == 3011, "Down reaches the horn's first key"))
        return;
    h.report("horn's first key before \"%s\"",
             value_of(option_page("keyboard", false), 3011).c_str());
    press_key(h, SDL_SCANCODE_RETURN);
    h.report("hint while capturing \"%s\"", value_of(option_page("keyboard", false), 200).c_str());
    press_key(h, SDL_SCANCODE_J);
    h.report("horn's first key after \"%s\"",
             value_of(option_page("keyboard", false), 3011).c_str());
    close_page(h, "keyboard");
}

void play_audio(harness_t& h) {
    if (!open_page(h, "audio", 130))
        return;
    h.report("effects volume before \"%s\"", cvar_text("s_sfx_volume").c_str());
    press_key(h, SDL_SCANCODE_LEFT);
    h.report("effects volume after Left \"%s\" shown \"%s\"", cvar_text("s_sfx_volume").c_str(),
             value_of(option_page("audio", false), 130).c_str());
    close_page(h, "audio");
}

} // namespace

void play_options(harness_t& h) {
    if (!reach_main_menu(h) || !open_options(h))
        return;
    h.wait_game(0.3);
    highlight_option_entry(h, DISPLAY_ENTRY);
    play_display(h);
    highlight_option_entry(h, KEYBOARD_ENTRY);
    play_keyboard(h);
    highlight_option_entry(h, AUDIO_ENTRY);
    play_audio(h);
}

void play_rebound(harness_t& h) {
    if (!h.begin_drive())
        return;
    h.wait_game(0.5);
    const struct {
        SDL_Scancode key;
        const char* name;
    } keys[] = {{SDL_SCANCODE_J, "j"}, {SDL_SCANCODE_H, "h"}};
    for (const auto& held : keys) {
        h.key(held.key, true);
        h.tick(2);
        h.report("horn while %s is held %.0f", held.name, inp_get_impulse_value(GAME_IMPULSE_HORN));
        h.key(held.key, false);
        h.tick(2);
    }
}

} // namespace kelvo::harness
