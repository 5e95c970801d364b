// The menus a player goes through to choose a mission and the settings: from the main menu,
// Enter on "missions" shows the grid with the demo mission, its descriptions and the map
// preview zooming out to the whole map and in to the mission (captured in each); Enter starts
// the mission through the loading screen; leaving the drive the way the debriefing leaves it
// brings the menus back on the mission selection with the mission just played selected. Escape
// goes back to the main menu, whose options menu then opens each of its four pages sliding in
// from the right; Escape closes each, the highlight back on its entry button. On the audio page
// opened once more, Left lowers the effects volume, and closing the page saves it.
// "selection_empty": the demo mission's high-score list is reported (the notice of a damaged
// file shown or hidden); Right opens tier 2, which holds no mission; the panel shows none, Enter
// starts nothing and Escape goes back to the main menu.
#include "harness/harness.h"
#include "harness/menu_steps.h"

#include "kernel/cvar/cvar.h"
#include "management/ctrl/game_ctrl.h"
#include "management/ctrl/menu_ctrl.h"
#include "management/game_proc.h"
#include "management/loading/loading.h"
#include "screens/mission_selection.h"
#include "screens/options_audio.h"
#include "screens/options_menu.h"
#include "ufs/ufs.h"
#include "ui/core/ui_manager.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_widgets.h"

#include <string>

namespace kelvo::harness {
namespace {

// The left edge of a page's panel; a large negative number without it.
float panel_edge(const char* page) {
    ui::window_u* window = option_page(page, false);
    ui::view_u* panel = window ? window->find_view(10, true) : nullptr;
    return panel ? panel->coords_l : -1.0e6f;
}

// The zoom step of the map preview reached (the step's first frame or later).
bool zoom_step_is(int32_t step) {
    mission_selection_u* screen = selection();
    return screen && screen->zoom_step == step;
}

void report_selection(harness_t& h, const char* when) {
    mission_selection_u* screen = selection();
    if (!screen)
        return;
    h.report("selection %s: tier %u rank %u", when, screen->tier, screen->rank);
    h.report("short description %s: \"%s\"", when, shown_text("missions", 225).c_str());
    h.report("long description %s: \"%s\"", when, shown_text("missions", 220).c_str());
    h.report("icons %s: \"%s\"", when, shown_text("missions", 300).c_str());
    h.report("high score row 1 %s: \"%s\"", when, shown_text("missions", 210).c_str());
}

// The map preview's place on the UI screen, for the pictures' comparison.
void report_preview_place(harness_t& h) {
    if (ui::view_u* preview = control("missions", 230))
        h.report("preview at %.0f %.0f %.0f %.0f", preview->coords_l, preview->coords_r,
                 preview->coords_t, preview->coords_b);
}

// The drive left as the debriefing leaves it: the menus come back on the mission played.
bool return_to_selection(harness_t& h) {
    h.wait_game(1.0);
    h.game()->exit_with_mission("mission.demo");
    if (!h.check(h.wait_until([&] { return menu_ctrl_current() && selection_still(); },
                              MENU_LOAD_LIMIT_S),
                 "the menus open on the mission selection")) {
        game_proc_t* game = h.game();
        const loading_u* screen =
            game ? loading_handler(static_cast<ui::window_u*>(game->loading_window.get()))
                 : nullptr;
        mission_selection_u* missions = selection();
        h.report("game mode %d drive %s menus %s loading %d missions %s shown %s slides %u "
                 "main shown %s",
                 game ? game->game_mode : -1, h.drive() ? "yes" : "no",
                 menu_ctrl_current() ? "yes" : "no", screen ? screen->state : -1,
                 missions ? "yes" : "no", menu_window("missions", true) ? "yes" : "no",
                 missions ? missions->moving_groups.count() : 0,
                 menu_window("main", true) ? "yes" : "no");
        return false;
    }
    h.check(!menu_window("main", true), "the main menu stays hidden");
    report_selection(h, "returned");
    h.check(h.capture("returned"), "the mission selection is captured after the drive");
    return true;
}

// One option page: Enter on its entry button slides it in from the right, Escape slides it out
// and the highlight returns to the entry button.
void visit_page(harness_t& h, const char* page, uint32_t entry) {
    options_menu_u* menu = options_menu();
    std::string what = std::string("the highlight is on the entry of the ") + page + " page";
    if (!h.check(menu && menu->focused_control == entry, what.c_str()))
        return;
    h.press(SDL_SCANCODE_RETURN);
    what = std::string("the ") + page + " page shows";
    if (!h.check(
            h.wait_until([&] { return option_page(page, true) != nullptr; }, MENU_STEP_LIMIT_S),
            what.c_str()))
        return;
    // The panel comes from the right edge: the first frame shows it short of its place.
    const float first = panel_edge(page);
    h.wait_until([&] { return panel_edge(page) == 616.0f; }, MENU_STEP_LIMIT_S);
    h.report("%s page slides from %.0f to %.0f", page, first, panel_edge(page));
    h.check(first > 616.0f && panel_edge(page) == 616.0f,
            (std::string("the ") + page + " page slides in from the right").c_str());
    h.check(h.capture(page), "the page is captured");
    h.wait_game(0.3);
    h.press(SDL_SCANCODE_ESCAPE);
    h.check(h.wait_until([&] { return !option_page(page, true); }, MENU_STEP_LIMIT_S),
            (std::string("Escape closes the ") + page + " page").c_str());
    h.check(!menu->open.get() && menu->focused_control == entry,
            (std::string("the highlight returns to the ") + page + " entry").c_str());
    h.wait_game(0.3);
}

void visit_options(harness_t& h) {
    // The main menu highlights "missions"; "options" is below it.
    if (!open_options(h))
        return;
    h.check(h.capture("options"), "the options menu is captured");
    const struct {
        const char* page;
        uint32_t entry;
    } pages[] = {{"display", 100}, {"keyboard", 110}, {"joystick", 120}, {"audio", 130}};
    for (const auto& page : pages) {
        if (page.entry != 100) {
            h.press(SDL_SCANCODE_RIGHT);
            h.wait_game(0.3);
        }
        visit_page(h, page.page, page.entry);
    }
    lower_audio_volume(h);
    // Escape leaves the options for the main menu.
    h.press(SDL_SCANCODE_ESCAPE);
    h.check(h.wait_until([] { return menu_window("main", true) && !menu_window("options", true); },
                         MENU_STEP_LIMIT_S),
            "Escape goes back from the options to the main menu");
}

} // namespace

bool choose_mission(harness_t& h) {
    h.press(SDL_SCANCODE_RETURN);
    if (!h.check(h.wait_until(selection_still, MENU_STEP_LIMIT_S),
                 "Enter on missions shows the mission selection")) {
        mission_selection_u* screen = selection();
        h.report("missions window %s shown %s handler %s slides %u main shown %s",
                 menu_window("missions", false) ? "loaded" : "missing",
                 menu_window("missions", true) ? "yes" : "no", screen ? "yes" : "no",
                 screen ? screen->moving_groups.count() : 0,
                 menu_window("main", true) ? "yes" : "no");
        return false;
    }
    h.check(control_visible("missions", 1001), "the demo mission's button shows in tier 0");
    report_preview_place(h);
    // The preview zooms out to the whole map, pauses there and zooms in to the mission.
    if (h.check(h.wait_until([] { return zoom_step_is(2); }, MENU_STEP_LIMIT_S),
                "the preview zooms out to the whole map"))
        h.check(h.capture("preview_map"), "the whole map is captured");
    if (h.check(h.wait_until([] { return zoom_step_is(0) && selection()->zoom_time >= 1.0f; },
                             MENU_STEP_LIMIT_S),
                "the preview zooms in to the mission"))
        h.check(h.capture("preview_mission"), "the mission's part of the map is captured");
    report_selection(h, "shown");
    return true;
}

bool start_mission(harness_t& h) {
    h.press(SDL_SCANCODE_RETURN);
    if (!h.begin_drive(MENU_LOAD_LIMIT_S))
        return false;
    game_proc_t* game = h.game();
    h.report("drive map \"%s\" mission \"%s\"", game ? game->map_path.c_str() : "",
             game ? game->mission_name.c_str() : "");
    return true;
}

void lower_audio_volume(harness_t& h) {
    options_menu_u* menu = options_menu();
    if (!h.check(menu && menu->focused_control == OPTIONS_AUDIO,
                 "the highlight is on the audio entry"))
        return;
    h.press(SDL_SCANCODE_RETURN);
    const auto audio = [] {
        ui::window_u* window = option_page("audio", true);
        return window ? ui::unit_as<maudiohdl_u>(window->handler()) : nullptr;
    };
    // The page keeps its highlight from the first visit: it is open once it has slid in and
    // holds the focus, which takes the keys.
    const auto opened = [&] {
        ui::process_t* manager = ui::manager();
        return audio() && manager && manager->focus_window.get() == option_page("audio", true) &&
               audio()->focused_control == AUDIO_SFX_VOLUME;
    };
    if (!h.check(h.wait_until(opened, MENU_STEP_LIMIT_S),
                 "the audio page opens on the effects volume"))
        return;
    h.wait_game(0.3);
    const float before = cvar_get_float(cvar_find("s_sfx_volume"));
    h.press(SDL_SCANCODE_LEFT);
    h.check(h.wait_until([&] { return cvar_get_float(cvar_find("s_sfx_volume")) != before; },
                         MENU_STEP_LIMIT_S),
            "Left lowers the effects volume");
    const std::string lowered = cvar_find("s_sfx_volume")->get_string();
    h.report("audio page effects volume %g -> %s", double(before), lowered.c_str());
    h.wait_game(0.3);
    h.press(SDL_SCANCODE_ESCAPE);
    h.check(h.wait_until([] { return !option_page("audio", true); }, MENU_STEP_LIMIT_S),
            "Escape closes the audio page");
    const std::string saved = saved_cvar_line("s_sfx_volume");
    h.report("config after the audio page: %s", saved.c_str());
    h.check(saved == "uset s_sfx_volume \"" + lowered + "\"",
            "closing the audio page saves the effects volume");
    h.wait_game(0.3);
}

void play_selection_empty(harness_t& h) {
    if (!reach_main_menu(h) || !choose_mission(h))
        return;
    // The demo mission's high-score list: its rows, or the notice of a damaged file over them.
    h.report("high score notice %s", control_visible("missions", 216) ? "shown" : "hidden");
    h.check(h.capture("scores"), "the high-score list is captured");
    // Tier 2 holds no mission: its column opens and the panel shows none.
    h.wait_game(0.3);
    h.press(SDL_SCANCODE_RIGHT);
    if (!h.check(h.wait_until([] { return selection()->tier == 1 && selection_still(); },
                              MENU_STEP_LIMIT_S),
                 "Right opens the empty tier 2"))
        return;
    report_selection(h, "empty");
    h.check(shown_text("missions", 225) == " " && shown_text("missions", 220) == " " &&
                shown_text("missions", 300).empty() && shown_text("missions", 210) == "1| | ",
            "the panel shows no mission under the empty tier");
    h.check(h.capture("empty_tier"), "the empty tier is captured");
    // Enter starts nothing; the screen stays and Escape still goes back to the main menu.
    h.wait_game(0.3);
    h.press(SDL_SCANCODE_RETURN);
    h.check(selection_still(), "Enter on the empty tier leaves the mission selection standing");
    h.press(SDL_SCANCODE_ESCAPE);
    h.check(
        h.wait_until([] { return menu_window("main", true) && !menu_window("missions", true); },
                     MENU_STEP_LIMIT_S) &&
            h.wait_until([] { return edge("main", 30, false) == 0.0f; }, MENU_STEP_LIMIT_S),
        "Escape after Enter on the empty tier goes back to the main menu");
}

void play_selection(harness_t& h) {
    if (!reach_main_menu(h) || !choose_mission(h) || !start_mission(h) || !return_to_selection(h))
        return;
    // Escape goes back to the main menu.
    h.wait_game(0.3);
    h.press(SDL_SCANCODE_ESCAPE);
    if (!h.check(
            h.wait_until([] { return menu_window("main", true) && !menu_window("missions", true); },
                         MENU_STEP_LIMIT_S) &&
                h.wait_until([] { return edge("main", 30, false) == 0.0f; }, MENU_STEP_LIMIT_S),
            "Escape goes back from the mission selection to the main menu"))
        return;
    visit_options(h);
}

} // namespace kelvo::harness
