// What the menu scenarios read of the menus and how they get through them: windows of class
// "menu" and their controls, the edges a slide moves, and the intro passed as a player in a
// hurry passes it.
#pragma once

#include "harness/harness.h"

#include <cstdint>

#include <string>

namespace kelvo {
class intro_menu_u;
class mission_selection_u;
class options_menu_u;
namespace ui {
class view_u;
class window_u;
} // namespace ui

namespace harness {

// Wall limits: the sanitizer build runs the game at a few frames per second.
inline constexpr double MENU_LOAD_LIMIT_S = 600.0;
inline constexpr double MENU_STEP_LIMIT_S = 300.0;

// The window name of class "menu"; visible_only leaves out hidden ones.
ui::window_u* menu_window(const char* name, bool visible_only);
// A control of such a window, hidden or not; null without it.
ui::view_u* control(const char* window_name, uint32_t id);
bool control_visible(const char* window_name, uint32_t id);
// The left (horizontal) or bottom edge of a control; a large negative number without it.
float edge(const char* window_name, uint32_t id, bool horizontal);

// The text a control shows: its value, or its markup for a kmt text; "" without it.
std::string shown_text(const char* window_name, uint32_t id);

// The mission selection's handler, loaded or not; null without it.
mission_selection_u* selection();
// The mission selection stands shown with no slide running.
bool selection_still();

intro_menu_u* intro_handler();
// The intro's step; -1 once its window has gone.
int32_t intro_step();
// The intro hands over to the main menu, the menu scene fades in and the main menu and the
// shared bar slide in; false, reported, when a step does not come.
bool await_main_menu(harness_t& h);
// Waits for the intro's wait at step and presses Escape in it; false, reported, when the step
// does not come.
bool press_escape_at_step(harness_t& h, int32_t step, const char* what);
// The intro shortened by Escape at its waits, until the main menu stands with the menu scene
// faded in and its panels slid in; false, reported, when it does not come.
bool reach_main_menu(harness_t& h);

// Escape on the main menu opens the quit confirmation with "stay" highlighted (captured as
// capture_name); Left moves to "quit" and Enter ends the program, which ends the scenario.
void confirm_quit(harness_t& h, const char* capture_name);

// The options menu's handler, loaded or not; null without it.
options_menu_u* options_menu();
// An option page (class "options"); visible_only leaves it out while hidden.
ui::window_u* option_page(const char* name, bool visible_only);
// From the main menu with "missions" highlighted: Down and Enter open the options menu, which
// stands still with its first entry highlighted; false, reported, when it does not.
bool open_options(harness_t& h);
// Right from one entry of the options menu to the next, until the entry is highlighted.
void highlight_option_entry(harness_t& h, uint32_t entry);
// The line of /home/config.cfg that sets the cvar, or "" without one.
std::string saved_cvar_line(const char* name);

// The mission selection from the main menu (scenario_selection.cpp): Enter on "missions" shows
// the grid, whose map preview zooms out and in (captured in each); false, reported, when it
// does not show.
bool choose_mission(harness_t& h);
// Enter starts the selected mission through the loading screen until the drive runs.
bool start_mission(harness_t& h);
// The audio page from its highlighted entry: Left lowers the effects volume and Escape closes
// the page, which saves it to /home/config.cfg.
void lower_audio_volume(harness_t& h);

} // namespace harness
} // namespace kelvo
