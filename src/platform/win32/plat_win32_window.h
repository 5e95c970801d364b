// The native handle of the Win32 window host's windows, for the drivers that draw into them
// (Direct3D 9 and WGL). Windows only.
#pragma once

#include "platform/plat_window.h"

// The system's window handle type (windows.h declares the same `HWND__*`).
struct HWND__;

namespace kelvo {

// The window's HWND; null for null or for a window of another host (a test's own host).
HWND__* plat_win32_window_handle(const plat_window_t* window);

} // namespace kelvo
