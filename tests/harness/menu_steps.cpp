/*
 * Finds the menus' windows, controls and handlers through the interface manager, and walks through
 * the menus with key presses. The small readers look everything up again on each call and answer
 * null, false or a marker value while a menu is not loaded, so they can be polled inside
 * wait_until. The walking functions build on them: they press a key, then wait for the state it
 * should bring about. Order matters, since a key acts on whatever the game shows at that moment:
 * the main menu has to stand still before the options or the quit confirmation are opened.
 */
#include "harness/menu_steps.h"

#include "management/ctrl/menu_ctrl.h"
#include "screens/intro_menu.h"
#include "screens/main_menu.h"
#include "screens/mission_selection.h"
#include "screens/options_menu.h"
#include "screens/shared_menu.h"
#include "ufs/ufs.h"
#include "ui/core/ui_manager.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_widgets.h"

namespace kelvo::harness {

ui::window_u* menu_window(const char* name, bool visible_only) {
    ui::process_t* manager = ui::manager();
    return manager ? manager->find_window("menu", name, visible_only) : nullptr;
}

// Searches hidden windows too, so a control can be found before its menu is shown; control_visible
// asks the control itself, not its window.
ui::view_u* control(const char* window_name, uint32_t id) {
    ui::window_u* window = menu_window(window_name, false);
    return window ? window->find_view(id, true) : nullptr;
}

bool control_visible(const char* window_name, uint32_t id) {
    ui::view_u* view = control(window_name, id);
    return view && view->is_visible();
}

// The marker for a missing control lies far from the positions the waits compare with, so a menu
// that is not loaded never passes for one that has arrived.
float edge(const char* window_name, uint32_t id, bool horizontal) {
    ui::view_u* view = control(window_name, id);
    return view ? (horizontal ? view->coords_l : view->coords_b) : -1.0e6f;
}

// Two unrelated widget types hold text, one in value and the other in markup, so each is tried in
// turn. The text is copied into the result, which outlives the control.
std::string shown_text(const char* window_name, uint32_t id) {
    ui::view_u* view = control(window_name, id);
    if (auto* text = ui::unit_as<ui::text_common_u>(view))
        return text->value.c_str();
    if (auto* markup = ui::unit_as<ui::text_u>(view))
        return markup->text.c_str();
    return "";
}

mission_selection_u* selection() {
    ui::window_u* window = menu_window("missions", false);
    return window ? ui::unit_as<mission_selection_u>(window->handler()) : nullptr;
}

// The handler exists before the window is shown, so visibility is checked separately, and an empty
// list of moving groups shows that the slide is over.
bool selection_still() {
    mission_selection_u* screen = selection();
    return screen && menu_window("missions", true) && screen->moving_groups.count() == 0;
}

intro_menu_u* intro_handler() {
    ui::window_u* window = menu_window("intro", false);
    return window ? ui::unit_as<intro_menu_u>(window->handler()) : nullptr;
}

int32_t intro_step() {
    intro_menu_u* intro = intro_handler();
    return intro ? intro->step : -1;
}

// The key is sent only once the step is reached. The wait wants exactly this step, so an intro
// that has already gone past it runs into the time limit.
bool press_escape_at_step(harness_t& h, int32_t step, const char* what) {
    if (!h.check(h.wait_until([&] { return intro_step() == step; }, MENU_STEP_LIMIT_S), what))
        return false;
    h.press(SDL_SCANCODE_ESCAPE);
    return true;
}

bool reach_main_menu(harness_t& h) {
    if (!h.check(h.wait_until([] { return intro_handler() != nullptr; }, MENU_LOAD_LIMIT_S),
                 "the intro comes up"))
        return false;
    // The flash's wait and the title's wait.
    return press_escape_at_step(h, 14, "the intro waits after its flash") &&
           press_escape_at_step(h, 17, "the intro waits on its title") && await_main_menu(h);
}

// Both conditions are needed: the main menu has to be visible and the intro's window gone, or the
// next key could still reach the intro.
bool await_main_menu(harness_t& h) {
    if (!h.check(h.wait_until([] { return menu_window("main", true) && !intro_handler(); },
                              MENU_STEP_LIMIT_S),
                 "the intro hands over to the main menu")) {
        // Tells the ways of failing apart: step -1 means the intro has gone, and "loaded" with
        // shown "no" means the main menu exists but is still hidden.
        h.report("intro step %d main menu %s shown %s menus %s", intro_step(),
                 menu_window("main", false) ? "loaded" : "missing",
                 menu_window("main", true) ? "yes" : "no", menu_ctrl_current() ? "yes" : "no");
        return false;
    }
    menu_ctrl_u* menus = menu_ctrl_current();
    h.check(menus && h.wait_until([&] { return menus->fade_state == MENU_FADE_NONE; },
                                  MENU_STEP_LIMIT_S),
            "the menu scene has faded in");
    return h.check(h.wait_until(
                       [] {
                           // Compares floats exactly, so the wait ends only when both bottom edges
                           // rest on their final values in the same tick, not while a slide is
                           // close to them.
                           return edge("main", 30, false) == 0.0f &&
                                  edge("shared", 10, false) == SHARED_BAR_SHOWN;
                       },
                       MENU_STEP_LIMIT_S),
                   "the main menu and the shared bar have slid in");
}

// In the shared bar 320 is "stay" and 310 is "quit". The main menu has to be up and still on
// entry, as the first Escape is meant for it.
void confirm_quit(harness_t& h, const char* capture_name) {
    h.press(SDL_SCANCODE_ESCAPE);
    shared_menu_u* bar = shared_menu_handler();
    if (!h.check(bar && h.wait_until(
                            [&] {
                                return bar->moving_groups.count() == 0 &&
                                       bar->focused_control == 320;
                            },
                            MENU_STEP_LIMIT_S),
                 "Escape opens the quit confirmation"))
        return;
    h.report("bar at %.0f", edge("shared", 10, false));
    h.check(edge("shared", 10, false) == SHARED_BAR_QUIT, "the bar has risen");
    h.check(h.capture(capture_name), "the quit confirmation is captured");
    h.wait_game(0.3);
    h.press(SDL_SCANCODE_LEFT);
    h.check(bar->focused_control == 310, "Left highlights quit");
    // Has to be set before Return, because the program may stop during the ticks that press itself
    // gives away, and the stop counts as expected only when this is already set.
    h.quit_expected = true;
    h.report("quit confirmed");
    h.press(SDL_SCANCODE_RETURN);
    h.wait_game(30.0);
    // Reached only when the game is still running after 30 seconds of game time, so getting here
    // is itself the failure.
    h.check(false, "the game quits");
}

options_menu_u* options_menu() {
    ui::window_u* window = menu_window("options", false);
    return window ? ui::unit_as<options_menu_u>(window->handler()) : nullptr;
}

ui::window_u* option_page(const char* name, bool visible_only) {
    ui::process_t* manager = ui::manager();
    return manager ? manager->find_window("options", name, visible_only) : nullptr;
}

// Counts on the highlight being one entry above options, since it presses Down once without
// checking where it lands. The final wait on entry 100 catches a wrong start.
bool open_options(harness_t& h) {
    h.press(SDL_SCANCODE_DOWN);
    h.wait_game(0.3);
    h.press(SDL_SCANCODE_RETURN);
    return h.check(h.wait_until(
                       [] {
                           options_menu_u* menu = options_menu();
                           return menu && menu_window("options", true) &&
                                  menu->moving_groups.count() == 0 && menu->focused_control == 100;
                       },
                       MENU_STEP_LIMIT_S),
                   "Enter on options shows the options menu");
}

// Presses nothing when the entry is already highlighted, and gives up silently after four presses
// or when the menu goes away, so a caller that depends on the entry has to check focused_control
// itself.
void highlight_option_entry(harness_t& h, uint32_t entry) {
    for (int i = 0; i < 4 && options_menu() && options_menu()->focused_control != entry; ++i) {
        h.press(SDL_SCANCODE_RIGHT);
        h.wait_game(0.3);
    }
}

// Reads the file again on each call, so it sees what the game last wrote. The first matching line
// is returned whole, value included.
std::string saved_cvar_line(const char* name) {
    // The trailing blank ends the name: for "volume" the start is "uset volume ", which a line
    // setting "volume_fx" does not match.
    const std::string start = std::string("uset ") + name + " ";
    auto_ptr_t<file_t> file(fs_open("/home/config.cfg"));
    auto_ptr_t<fs_lines_t> lines(file ? fs_read_lines(file.get()) : nullptr);
    if (lines)
        for (const string_dyn_t<>& line : *lines)
            if (std::string(line.c_str()).starts_with(start))
                return line.c_str();
    return "";
}

} // namespace kelvo::harness
