// What the editor scenarios read of the editor and how they reach it: its HUD window, its
// current camera, and console lines typed as a player types them.
#pragma once

#include "harness/harness.h"

#include <cstdint>

namespace kelvo {
namespace ui {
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

} // namespace harness
} // namespace kelvo
