// The window manager's state, shared by the manager and the window procedure.
#pragma once

#include "k3core/strings/strings_dyn.h"
#include "kernel/window/oswindow.h"
#include "kernel/window/oswindow_services.h"

namespace kelvo {

struct oswindow_t {
    string_heap_t title;
    plat_window_t* handle = nullptr;
    int32_t saved_cursor_x = 0, saved_cursor_y = 0; // screen, while captured
    uint32_t capture_count = 0;
    uint32_t client_width = 0, client_height = 0;
    uint8_t fullscreen = 0;
    oswindow_type_t type = OSWINDOW_PROBE;
};

struct oswindow_manager_t {
    oswindow_t slots[OSWINDOW_SLOTS];
    uint32_t used_mask = 0;
    oswindow_t* focus_window = nullptr;
    oswindow_t* main_window = nullptr;
    uint8_t app_active = 0;
    uint8_t display_power = 1;
    uint8_t mode_change = 0;
    // The cursor in client coordinates, shared by capture, centring and relative motion.
    int32_t cursor_x = 0, cursor_y = 0;
    // Input modifiers of the last keyboard message, carried by later mouse events.
    uint32_t modifiers = 0;
    // The key-down event collecting typed characters while its characters are dispatched.
    inp_event_t* typing = nullptr;
};

extern oswindow_manager_t oswindow_man;

inline bool oswindow_is_render(const oswindow_t* window) {
    return window->type == OSWINDOW_RENDER_FRONT || window->type == OSWINDOW_RENDER_ACTIVE;
}

// Takes the lowest free slot and initialises it for the type.
oswindow_t* construct_oswindow(oswindow_type_t type);

// Posts "quit" (the window procedure's answer to closing a window).
void oswindow_post_quit();

// The window procedure: handles one message, answering what the host expects.
int64_t oswindow_proc(const plat_msg_t& msg);

} // namespace kelvo
