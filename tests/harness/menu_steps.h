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
// The intro shortened by Escape at its waits, until the main menu stands with the menu scene
// faded in and its panels slid in; false, reported, when it does not come.
bool reach_main_menu(harness_t& h);

} // namespace harness
} // namespace kelvo
