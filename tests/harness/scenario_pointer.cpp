// The mouse as a player moves it: the window system moves its pointer and reports the motion
// from where the pointer was, and a click goes where the pointer is.
// - "pointer_mode": on the display page full screen is applied, which makes the window as large as
//   the desktop; then the pointer moves onto "Keep" of the graphics test and clicks it, which
//   keeps the mode. Then each detail row steps once (quality down, reflections on, texture
//   detail up, anisotropy up) and Escape closes the page, which saves them.
// - "pointer_drive", on the same home folder: the settings read at the start are reported; in
//   the drive, Escape opens the in-game menu and a click on Resume closes it;
//   Escape again, and a click on Leave mission ends the drive on the mission selection.
// Before each click the game's pointer and the window system's are reported in window pixels.
#include "harness/harness.h"
#include "harness/menu_steps.h"
#include "harness/mission_steps.h"

#include "input/input.h"
#include "kernel/cvar/cvar.h"
#include "kernel/window/oswindow.h"
#include "management/ctrl/menu_ctrl.h"
#include "management/ghud.h"
#include "screens/game_hud.h"
#include "screens/options_base.h"
#include "screens/options_display.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"

#include <cmath>
#include <string>

namespace kelvo::harness {
namespace {

constexpr uint32_t DISPLAY_ENTRY = 100;

SDL_Window* game_window() {
    for (uint32_t id = 1; id < 64; ++id)
        if (SDL_Window* window = SDL_GetWindowFromID(id))
            if ((SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) &&
                !(SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN))
                return window;
    return nullptr;
}

// The window system's pointer in the game window's client pixels.
void system_pointer(int32_t& x, int32_t& y) {
    int gx = 0, gy = 0, left = 0, top = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    if (SDL_Window* window = game_window())
        SDL_GetWindowPosition(window, &left, &top);
    x = gx - left;
    y = gy - top;
}

// The game's pointer (the input core's cursor) in client pixels.
void game_pointer(int32_t& x, int32_t& y) {
    uint32_t width = 0, height = 0;
    oswindow_get_client_size(nullptr, &width, &height);
    float cx = 0.0f, cy = 0.0f;
    inp_get_cursor(&cx, &cy);
    x = int32_t(std::lround((cx + 1.0f) * 0.5f * float(width)));
    y = int32_t(std::lround((1.0f - cy) * 0.5f * float(height)));
}

// The pointer moves onto the view in steps, as a hand moves a mouse, and its left button clicks.
bool click_with_pointer(harness_t& h, ui::view_u* view, const char* name) {
    int32_t x = 0, y = 0;
    if (!h.check(view_middle(view, x, y), (std::string("the ") + name + " button is there").c_str()))
        return false;
    SDL_Window* window = game_window();
    int left = 0, top = 0;
    SDL_GetWindowPosition(window, &left, &top);
    int32_t from_x = 0, from_y = 0;
    system_pointer(from_x, from_y);
    constexpr int STEPS = 8;
    for (int i = 1; i <= STEPS; ++i) {
        SDL_WarpMouseGlobal(left + from_x + (x - from_x) * i / STEPS,
                            top + from_y + (y - from_y) * i / STEPS);
        h.tick(2);
    }
    int32_t sx = 0, sy = 0, gx = 0, gy = 0;
    system_pointer(sx, sy);
    game_pointer(gx, gy);
    h.report("%s at %d,%d: system pointer %d,%d, game pointer %d,%d", name, x, y, sx, sy, gx, gy);
    h.mouse_button(SDL_BUTTON_LEFT, true);
    h.tick(2);
    h.mouse_button(SDL_BUTTON_LEFT, false);
    h.tick(2);
    return true;
}

std::string cvar_text(const char* name) {
    const cvar_t* cvar = cvar_find(name);
    return cvar ? cvar->get_string() : "";
}

uint32_t display_focus() {
    ui::window_u* page = option_page("display", false);
    auto* handler = page ? ui::unit_as<optionsbase_u>(page->handler()) : nullptr;
    return handler ? handler->focused_control : MENU_NO_CONTROL;
}

// The detail rows, each reached by Down from where the highlight is and stepped by Left or
// Right; each step's cvar is reported with the row's caption.
void play_detail_rows(harness_t& h) {
    const struct {
        uint32_t row;
        SDL_Scancode key;
        const char* cvar;
    } steps[] = {
        {DISPLAY_QUALITY, SDL_SCANCODE_LEFT, "g_quality"},
        {DISPLAY_REFLECTIONS, SDL_SCANCODE_RIGHT, "g_reflection"},
        {DISPLAY_TEXTURE_DETAIL, SDL_SCANCODE_RIGHT, "r_texture_detail"},
        {DISPLAY_ANISOTROPY, SDL_SCANCODE_RIGHT, "r_anisotropy_factor"},
    };
    for (const auto& step : steps) {
        for (int i = 0; i < 8 && display_focus() != step.row; ++i) {
            h.press(SDL_SCANCODE_DOWN);
            h.wait_game(0.3);
        }
        if (!h.check(display_focus() == step.row, "Down reaches the detail row"))
            return;
        const std::string before = cvar_text(step.cvar);
        h.press(step.key);
        h.wait_game(0.3);
        auto* caption = ui::unit_as<ui::button_common_u>(
            option_page("display", false)->find_view(step.row, true));
        h.report("%s \"%s\" -> \"%s\" shown \"%s\"", step.cvar, before.c_str(),
                 cvar_text(step.cvar).c_str(), caption ? caption->value.c_str() : "");
    }
}

ui::window_u* test_dialog(bool visible_only) {
    ui::process_t* manager = ui::manager();
    return manager ? manager->find_window("dialog", "gfx_test", visible_only) : nullptr;
}

} // namespace

void play_pointer_mode(harness_t& h) {
    h.report("g_quality at the start \"%s\"", cvar_text("g_quality").c_str());
    if (!reach_main_menu(h) || !open_options(h))
        return;
    h.wait_game(0.3);
    highlight_option_entry(h, DISPLAY_ENTRY);
    h.press(SDL_SCANCODE_RETURN);
    if (!h.check(h.wait_until([] { return option_page("display", true) != nullptr; },
                              MENU_STEP_LIMIT_S),
                 "the display page opens"))
        return;
    h.wait_game(0.5);
    // Down three times: full screen; Right: on; Enter: apply. The window grows to the desktop.
    for (SDL_Scancode key :
         {SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT}) {
        h.press(key);
        h.wait_game(0.3);
    }
    h.press(SDL_SCANCODE_RETURN);
    if (!h.check(h.wait_until([] { return test_dialog(true) != nullptr; }, MENU_STEP_LIMIT_S),
                 "apply shows the graphics test"))
        return;
    h.wait_game(0.5);
    uint32_t width = 0, height = 0;
    oswindow_get_client_size(nullptr, &width, &height);
    h.report("window after the apply %ux%u", width, height);
    if (!click_with_pointer(h, test_dialog(false)->find_view(GFX_TEST_KEEP, true), "keep"))
        return;
    // Unanswered, the dialog would revert by itself after 20 s.
    h.check(h.wait_until([] { return !test_dialog(true); }, MENU_STEP_LIMIT_S),
            "the graphics test closes");
    h.report("r_fullscreen after the click \"%s\"", cvar_text("r_fullscreen").c_str());
    h.wait_game(0.3);
    play_detail_rows(h);
    // Escape closes the page, which saves the settings.
    h.press(SDL_SCANCODE_ESCAPE);
    h.check(h.wait_until([] { return !option_page("display", true); }, MENU_STEP_LIMIT_S),
            "Escape closes the display page");
}

void play_pointer_drive(harness_t& h) {
    for (const char* name :
         {"r_fullscreen", "g_quality", "g_reflection", "r_texture_detail", "r_anisotropy_factor"})
        h.report("%s at the next start \"%s\"", name, cvar_text(name).c_str());
    if (!h.begin_drive())
        return;
    ghud_t* hud = hud_state();
    if (!h.check(hud != nullptr, "the drive has its HUD"))
        return;
    h.wait_game(1.5);
    const auto menu_still = [&](bool open) {
        return h.wait_until([&] { return hud->menu_open == open && !hud->menu_animating; },
                            MENU_STEP_LIMIT_S);
    };
    h.press(SDL_SCANCODE_ESCAPE);
    if (!h.check(menu_still(true), "Escape opens the in-game menu"))
        return;
    if (!click_with_pointer(h, hud->find_view(GAME_HUD_RESUME), "resume"))
        return;
    if (!h.check(menu_still(false), "a click on resume closes the in-game menu"))
        return;
    h.wait_game(0.5);
    h.press(SDL_SCANCODE_ESCAPE);
    if (!h.check(menu_still(true), "Escape opens the in-game menu again"))
        return;
    if (!click_with_pointer(h, hud->find_view(GAME_HUD_LEAVE), "leave mission"))
        return;
    h.check(h.wait_until([] { return menu_ctrl_current() && selection_still(); }, MENU_STEP_LIMIT_S),
            "a click on leave mission opens the mission selection");
}

} // namespace kelvo::harness
