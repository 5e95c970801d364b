// What the editor scenarios read of the editor and how they reach it: its HUD window, its
// current camera, and console lines typed as a player types them.
#pragma once

#include "harness/harness.h"
#include "kernel/math/math_types.h"

#include <cstdint>
#include <functional>

namespace kelvo {
class node_item_u;
class plat_dialog_t;
namespace ui {
class droplist_u;
class view_u;
class window_u;
} // namespace ui

namespace harness {

inline constexpr double EDITOR_LOAD_LIMIT_S = 600.0;
inline constexpr double EDITOR_STEP_LIMIT_S = 120.0;

// The editor's HUD window while it is shown, else null.
ui::window_u* hud_window();
// A control of the HUD; null without it.
ui::view_u* hud_control(uint32_t id);
// The editor's current camera kind: 1 top, 2 free, 0 without one.
uint32_t camera_kind();
// The editor runs with its HUD and the top camera.
bool editor_ready();
// The console window stands among the visible windows.
bool console_shown(harness_t& h);
// A console line typed as a player types it: the console opened unless it is (its key closes
// it again), the text, Return; then the wait until the game's queue has run it.
void console_line(harness_t& h, const char* text);
// The editor's topmost modal dialog, or null.
plat_dialog_t* top_dialog();
// The game window's client size in pixels.
void window_size(int32_t& width, int32_t& height);
// The pixel over a ground point in the editor's current view; false when it lies behind.
bool ground_pixel(const vec3_t& point, int32_t& x, int32_t& y);
// The file dialog that is up answered with name typed into its name box (what it had cleared
// first) and OK clicked; false, reported, when it has no name box or does not close.
bool type_into_file_dialog(harness_t& h, const char* name, const char* what);

// A drop list opened with a click on its button; false, reported, when it does not open.
bool open_drop_list(harness_t& h, ui::droplist_u* drop, const char* what);
// The open drop list's entry of that text clicked; false, reported, when the list has no such
// entry showing or does not close on the choice.
bool click_drop_entry(harness_t& h, ui::droplist_u* drop, const char* text, const char* what);
// PgDn (in) or PgUp held until the zoom passes half (in) or twice the given zoom; whether it did.
bool zoom_past(harness_t& h, bool in, float zoom);
// Ctrl held with the key until done holds; whether it did.
bool hold_with_ctrl(harness_t& h, SDL_Scancode code, const std::function<bool()>& done);
// The mouse moved onto the node from aside (so that the editor sees it arrive) until the
// editor's pointer is over it, then a click; false, reported, when the pointer does not get
// there. The camera is moved over the node first.
bool click_node(harness_t& h, node_item_u* node);

// E chooses the new-item tool; false, reported, when it does not.
bool choose_road_tool(harness_t& h);
// With the road tool, clicks at two points of the window given in hundredths of its width and
// height, then Escape ends the chain: a road between the two.
void draw_road(harness_t& h, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// "edit demo" typed into the console opens the demo city in the editor, and the console goes;
// false, reported, when the city does not open.
bool open_demo_city(harness_t& h);

// The overlays and tools on the demo city (scenario_editor_tools.cpp).
void play_editor_tools(harness_t& h);
// The property dialogs on the demo city (scenario_editor_dialogs.cpp).
void play_editor_dialogs(harness_t& h);

} // namespace harness
} // namespace kelvo
