// The whole game as a player meets it from a start without a drive: the intro with its brand
// video (captured twice) and the waits Escape shortens; the main menu; the mission selection and
// the demo mission started with Enter, driven stop to stop (the bus set into each stop's zone),
// its debriefing with the table counted up and a typed name entering the high scores, and Leave
// back to the mission selection; the options, where the audio page lowers the effects volume;
// a second start of the mission with the in-game menu and Resume, the help (F1), the bug report
// (F11) with a note, and the in-game menu's Leave; the side panel's editor button opening the
// demo city in the editor, where a road is drawn on a new map, saved under a typed name,
// previewed and left with "exit" back to the editor, and "exit" to the menus; last, Escape and
// the quit confirmation end the program. Each stage is reported as "[harness] stage <name>".
#include "harness/editor_steps.h"
#include "harness/harness.h"
#include "harness/menu_steps.h"
#include "harness/mission_steps.h"

#include "editor/edit_ctrl.h"
#include "editor/editor_hud.h"
#include "kernel/cvar/cvar.h"
#include "management/ctrl/menu_ctrl.h"
#include "management/game_proc.h"
#include "screens/main_menu.h"
#include "screens/options_menu.h"
#include "ui/core/ui_manager.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_widgets.h"

#include <filesystem>
#include <string>

namespace kelvo::harness {
namespace {

constexpr double LOAD_LIMIT_S = MENU_LOAD_LIMIT_S;
constexpr double STEP_LIMIT_S = MENU_STEP_LIMIT_S;
// The name the drawn map is saved under, typed into the save dialog.
constexpr const char* DRAWN_MAP = "drawn";

void stage(harness_t& h, const char* name) { h.report("stage %s", name); }

// The intro's brand video plays (captured twice, a second apart), then Escape shortens the
// waits after the flash and on the title until the main menu stands.
bool pass_intro(harness_t& h) {
    stage(h, "intro");
    if (!h.check(h.wait_until([] { return intro_handler() != nullptr; }, LOAD_LIMIT_S),
                 "the intro comes up"))
        return false;
    if (h.check(h.wait_until([] { return control_visible("intro", 200); }, STEP_LIMIT_S),
                "the brand screen shows its video")) {
        h.wait_game(0.5);
        h.check(h.capture("game_intro_a"), "the brand video is captured");
        h.wait_game(1.0);
        h.check(h.capture("game_intro_b"), "the brand video is captured again");
    }
    for (const int32_t step : {14, 17}) {
        if (!press_escape_at_step(h, step, "the intro waits"))
            return false;
        const double start = h.game_time();
        h.wait_until([&] { return intro_step() != step; }, STEP_LIMIT_S);
        const double waited = h.game_time() - start;
        h.report("intro step %d ended after %.2f s of game time", step, waited);
        h.check(waited < 1.0, "Escape ends the intro's wait");
    }
    stage(h, "main menu");
    if (!await_main_menu(h))
        return false;
    return h.check(h.capture("game_main"), "the main menu is captured");
}

// Escape from the mission selection back to the main menu, slid in again.
bool back_to_main_menu(harness_t& h) {
    h.wait_game(0.3);
    h.press(SDL_SCANCODE_ESCAPE);
    return h.check(
        h.wait_until([] { return menu_window("main", true) && !menu_window("missions", true); },
                     STEP_LIMIT_S) &&
            h.wait_until([] { return edge("main", 30, false) == 0.0f; }, STEP_LIMIT_S),
        "Escape goes back from the mission selection to the main menu");
}

// The first drive: the demo mission to its end, the debriefing and Leave.
bool play_first_drive(harness_t& h) {
    stage(h, "mission selection");
    if (!choose_mission(h))
        return false;
    h.check(h.capture("game_selection"), "the mission selection is captured");
    stage(h, "drive");
    if (!start_mission(h))
        return false;
    h.wait_game(1.5);
    h.check(hud_state() != nullptr, "the drive has its HUD");
    h.check(h.capture("game_drive"), "the drive with its HUD is captured");
    if (!drive_mission(h))
        return false;
    stage(h, "debriefing");
    play_debriefing(h, false);
    return h.check(selection_still(), "the menus stand on the mission selection");
}

// The options: the audio page lowers the effects volume, which the page saves.
void change_options(harness_t& h) {
    stage(h, "options");
    if (!open_options(h))
        return;
    h.wait_game(0.3);
    highlight_option_entry(h, OPTIONS_AUDIO);
    lower_audio_volume(h);
    h.press(SDL_SCANCODE_ESCAPE);
    h.check(h.wait_until([] { return menu_window("main", true) && !menu_window("options", true) &&
                                     edge("main", 30, false) == 0.0f; },
                         STEP_LIMIT_S),
            "Escape goes back from the options to the main menu");
}

// The second drive: the pauses a player meets, then the in-game menu's Leave.
bool play_second_drive(harness_t& h) {
    stage(h, "second drive");
    if (!choose_mission(h) || !start_mission(h))
        return false;
    h.wait_game(1.5);
    stage(h, "in-game menu");
    visit_ingame_menu(h);
    stage(h, "help");
    visit_help(h);
    stage(h, "bug report");
    report_bug(h);
    stage(h, "leave");
    leave_from_ingame_menu(h);
    return back_to_main_menu(h);
}

uint32_t item_count() {
    edit_ctrl_u* editor = edit_ctrl_current();
    return editor ? editor->items.count() : 0;
}

// The main menu's about button slides the side panel in; its editor button opens the demo city.
bool open_editor_from_menu(harness_t& h) {
    stage(h, "side panel");
    h.click_view(control("main", MAIN_MENU_PANEL_BUTTON));
    main_menu_u* menu = nullptr;
    if (ui::window_u* window = menu_window("main", false))
        menu = ui::unit_as<main_menu_u>(window->handler());
    if (!h.check(menu && h.wait_until(
                             [&] {
                                 return menu->panel_open &&
                                        edge("main", MAIN_MENU_SIDE_PANEL, true) == 0.0f;
                             },
                             STEP_LIMIT_S),
                 "the about button slides the side panel in"))
        return false;
    h.tick(2);
    h.check(h.capture("game_side_panel"), "the side panel is captured");
    auto* portal = ui::unit_as<ui::portal_u>(control("main", 50));
    ui::window_u* child = portal ? portal->child_window() : nullptr;
    ui::view_u* button = nullptr;
    if (child)
        for (const link_ptr_t<ui::view_u>& view : child->layer_list)
            if (ui::unit_as<ui::button_common_u>(view.get()))
                button = view.get();
    if (!h.check(button && button->is_visible(), "the side panel shows the map editor's button"))
        return false;
    stage(h, "editor");
    h.click_view(button);
    if (!h.check(h.wait_until([] { return editor_ready() && item_count() > 0; }, LOAD_LIMIT_S),
                 "the editor button opens the demo city in the editor"))
        return false;
    h.tick(2);
    h.report("editor on \"%s\" with %u items", edit_ctrl_current()->map_name.c_str(),
             item_count());
    return h.check(h.capture("game_editor"), "the editor is captured");
}

// A new map with one road drawn by two clicks, saved under a typed name.
bool draw_and_save(harness_t& h) {
    h.click_view(hud_control(EDITOR_HUD_NEW));
    if (!h.check(h.wait_until([] { return item_count() == 0; }, STEP_LIMIT_S),
                 "New empties the editor"))
        return false;
    if (!choose_road_tool(h))
        return false;
    draw_road(h, 35, 55, 65, 45);
    if (!h.check(item_count() == 1, "two clicks with the road tool draw a road"))
        return false;
    h.check(h.capture("game_editor_road"), "the drawn road is captured");
    h.click_view(hud_control(EDITOR_HUD_SAVE));
    if (!h.check(h.wait_until([] { return top_dialog() != nullptr; }, STEP_LIMIT_S),
                 "Save asks for the new map's name") ||
        !type_into_file_dialog(h, DRAWN_MAP, "save"))
        return false;
    const std::filesystem::path file = std::filesystem::current_path() / ".." / ".." / "base" /
                                       "map" / (std::string(DRAWN_MAP) + ".mbd");
    return h.check(h.wait_until([&] { return std::filesystem::exists(file); }, STEP_LIMIT_S),
                   "the map is saved under the typed name in the base folder");
}

// The HUD's preview drives the saved map; "exit" comes back to the editor on it, and "exit"
// again leaves for the menus.
void preview_and_leave(harness_t& h) {
    stage(h, "preview");
    h.click_view(hud_control(EDITOR_HUD_PREVIEW));
    if (!h.check(h.wait_until(
                     [&] {
                         return h.game()->game_mode == GAME_MODE_PREVIEW && h.bus() != nullptr;
                     },
                     LOAD_LIMIT_S),
                 "Preview drives the saved map"))
        return;
    h.report("preview map \"%s\"", h.game()->map_path.c_str());
    h.wait_game(1.0);
    h.check(h.capture("game_preview"), "the preview is captured");
    console_line(h, "exit");
    if (!h.check(h.wait_until([] { return editor_ready() && item_count() == 1; }, LOAD_LIMIT_S),
                 "exit leaves the preview for the editor on the saved map"))
        return;
    h.report("editor back on \"%s\"", edit_ctrl_current()->map_name.c_str());
    if (console_shown(h))
        h.press(SDL_SCANCODE_GRAVE);
    stage(h, "menus");
    console_line(h, "exit");
    if (!h.check(h.wait_until([] { return menu_ctrl_current() && menu_window("main", true); },
                              LOAD_LIMIT_S),
                 "exit leaves the editor for the main menu"))
        return;
    if (console_shown(h))
        h.press(SDL_SCANCODE_GRAVE);
    h.check(h.wait_until([] { return edge("main", 30, false) == 0.0f && !edit_ctrl_current(); },
                         STEP_LIMIT_S),
            "the main menu has slid in");
}

} // namespace

void play_game(harness_t& h) {
    h.report("effects volume at the start \"%s\"", cvar_find("s_sfx_volume")->get_string());
    if (!pass_intro(h) || !play_first_drive(h) || !back_to_main_menu(h))
        return;
    change_options(h);
    if (!play_second_drive(h) || !open_editor_from_menu(h) || !draw_and_save(h))
        return;
    preview_and_leave(h);
    stage(h, "quit");
    h.wait_game(0.5);
    confirm_quit(h, "game_quit");
}

} // namespace kelvo::harness
