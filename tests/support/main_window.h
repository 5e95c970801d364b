// The main window of the programs that open a real render device.
#pragma once

#include "kernel/window/oswindow.h"

#include <chrono>
#include <thread>

namespace kelvo {

// Opens the main window; a display server that has just started may refuse the first
// connections for a moment, so it tries for about ten seconds. False when it never opened.
inline bool open_main_window_retrying() {
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (oswindow_create_main("Main", "", 0))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
}

} // namespace kelvo
