// The window manager: every host window of the program, in eight fixed slots.
//
// The game creates the hidden main window at its start (`oswindow_create_main`, which also
// prepares the host's windowing) and a render window (type 2 or 3, the focus window) for each
// video mode; the GL driver creates and destroys its probe window; `oswindow_shutdown` at the
// game's end destroys what is left. The messages of every window are pumped once per scheduler
// tick (`oswindow_tick_pump`) into the window procedure, which posts "quit" when a window is
// closed, tracks whether the program is active and, while the input core works from window
// messages, turns keys and mouse into input events (kernel/window/oswindow_services.h).
//
// Every operation that takes a window takes null for the focus window and does nothing
// (answering 0 or false) when there is none either. Creation failures are logged and answered
// with null or false; a ninth window is a fatal assertion.
#pragma once

#include "platform/plat_window.h"

#include <cstdint>

namespace kelvo {

enum oswindow_type_t : uint32_t {
    OSWINDOW_PROBE = 1,         // the GL driver's pixel-format probe
    OSWINDOW_RENDER_FRONT = 2,  // render window, brought to the front when it gets the focus
    OSWINDOW_RENDER_ACTIVE = 3, // render window, only activated when it gets the focus
    OSWINDOW_MAIN = 4,          // hidden; carries the program's title
    OSWINDOW_PLACEHOLDER = 5,   // shown minimised without activation
};

inline constexpr uint32_t OSWINDOW_SLOTS = 8;

struct oswindow_t; // one slot

// A window of the type, width x height pixels of client area: full screen a pop-up at the
// top left of the screen, else framed and centred on the primary screen. An empty title takes
// the main window's. A render window becomes the focus window. Null on failure.
oswindow_t* oswindow_create(oswindow_type_t type, const char* title, uint32_t width,
                            uint32_t height, bool fullscreen);
// Prepares the host's windowing, then creates the main window (1 x 1, framed, hidden) with
// the title, "Kelvo3d" when empty. module_name and icon_id name the icon, where the host has
// icons. True when the main window exists.
bool oswindow_create_main(const char* title, const char* module_name, uint32_t icon_id);
// Releases the window's open captures, shows the cursor again after a full-screen window,
// destroys the host window and frees the slot.
void oswindow_destroy(oswindow_t* window);
// Destroys every window, the main window last, and shuts the host's windowing down.
void oswindow_shutdown();

// The first window in use of the type, lowest slot first; types 2 and 3 match each other.
oswindow_t* oswindow_find_by_type(oswindow_type_t type);
plat_window_t* oswindow_get_handle(oswindow_t* window);

void oswindow_show(oswindow_t* window);
void oswindow_hide(oswindow_t* window);
// The client size as last reported by the host (0 x 0 while minimised).
void oswindow_get_client_size(oswindow_t* window, uint32_t* width, uint32_t* height);

// Captures nest: the first capture saves the cursor position and hides the cursor, the last
// release puts it back and shows it. A release without a capture does nothing.
void oswindow_capture_cursor(oswindow_t* window);
void oswindow_release_cursor(oswindow_t* window);
// Moves the cursor to the client centre.
void oswindow_center_cursor(oswindow_t* window);
// Centres the cursor when it strayed more than a quarter of the client width or height from
// the centre.
void oswindow_recenter_if_astray(oswindow_t* window);

// Render windows only: restores a minimised window (maximised), shows it and gives it the
// focus.
void oswindow_bring_to_front(oswindow_t* window);
// On activation: brings a type 2 window to the front, gives a type 3 window the focus, then
// hides the main window.
void oswindow_focus(oswindow_t* window);
// Once at the game's start: the focus window to the front, the main window hidden, messages
// pumped.
void oswindow_activate_main();

// The program is active (the game renders only then).
bool oswin_is_app_active();
void oswin_set_app_active(bool active);
void oswin_set_display_power(bool on);
// Set by the game while it switches the video mode: activation messages are ignored.
void oswin_set_mode_change(bool changing);
bool oswin_is_mode_change();

// Runs the window procedure on every waiting message.
void oswindow_pump_messages();
// How many times a window's close has asked the program to quit so far; a loop that runs
// without the game's command queue (a modal dialog) watches it to end itself.
uint32_t oswindow_quit_requests();
// Step of every scheduler tick: pumps the messages, then keeps the cursor near the focus
// window's centre while input is active and the input core has the mouse captured.
void oswindow_tick_pump();

} // namespace kelvo
