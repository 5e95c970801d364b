// Host windows, the mouse cursor and the stream of window messages.
//
// The window manager of the kernel reaches the host only through `plat_window_host_t`. The
// default host is the backend's. On Linux it runs on SDL2: its windows are created hidden and
// able to carry a GL context, and its message stream is SDL's event queue turned into the
// messages below (key repeats are dropped, typed text arrives as Windows-1252 characters, a
// minimised window reports a client size of 0 x 0). On Windows its windows are of one
// registered class, and their window procedure turns the system's messages into the messages
// below (key repeats are kept, marked previous_down). Until `class_register` succeeds it has no
// windows and no messages, so pumping is harmless in a program or test that never opens a
// window. Tests install a host of their own to drive the window manager without a display.
#pragma once

#include <cstdint>

namespace kelvo {

// A host window. Hosts derive their own window record from it; user is the pointer given at
// creation (the window manager's window object) and comes back with every message.
struct plat_window_t {
    void* user = nullptr;
};

enum plat_msg_kind_t : uint32_t {
    PLAT_MSG_ACTIVATE,        // the window gains (active 1) or loses (0) the focus
    PLAT_MSG_ACTIVATE_APP,    // the program gains or loses the focus; sent to each of its windows
    PLAT_MSG_PAINT,           // part of the window needs drawing
    PLAT_MSG_CLOSE,           // a request to close the window
    PLAT_MSG_POS_CHANGED,     // the window moved or changed size: width, height of its client area
    PLAT_MSG_KEY_DOWN,        // scan_code, extended, previous_down, key_state
    PLAT_MSG_KEY_UP,          // scan_code, extended, key_state
    PLAT_MSG_CHAR,            // character: one typed character
    PLAT_MSG_SYS_COMMAND,     // command (and power for the monitor-power command)
    PLAT_MSG_MOUSE_MOVE,      // x, y: the cursor in client pixels
    PLAT_MSG_BUTTON_DOWN,     // button
    PLAT_MSG_BUTTON_UP,       // button
    PLAT_MSG_WHEEL,           // wheel_delta
    PLAT_MSG_ENTER_SIZE_MOVE, // the user starts moving or sizing the window
    PLAT_MSG_EXIT_SIZE_MOVE,  // ... and ends it
};

enum plat_sys_command_t : uint32_t {
    PLAT_SYS_CLOSE,         // close from the window's frame or system menu
    PLAT_SYS_KEY_MENU,      // the menu key (Alt alone) would open the system menu
    PLAT_SYS_SCREEN_SAVE,   // the screen saver would start
    PLAT_SYS_MONITOR_POWER, // power: -1 the display powers on, 1 low power, 2 off
    PLAT_SYS_OTHER,
};

// Bits of plat_msg_t::key_state.
inline constexpr uint32_t PLAT_KEY_SHIFT = 1;    // either Shift key
inline constexpr uint32_t PLAT_KEY_CONTROL = 2;  // either Control key
inline constexpr uint32_t PLAT_KEY_LEFT_ALT = 4; // the left Alt key only

// Buttons of plat_msg_t::button.
inline constexpr uint32_t PLAT_BUTTON_LEFT = 0;
inline constexpr uint32_t PLAT_BUTTON_MIDDLE = 1;
inline constexpr uint32_t PLAT_BUTTON_RIGHT = 2;

// One message; only the fields its kind names are meaningful.
struct plat_msg_t {
    plat_msg_kind_t kind = PLAT_MSG_PAINT;
    plat_window_t* window = nullptr;
    uint32_t active = 0;
    uint32_t width = 0, height = 0;
    uint32_t scan_code = 0;     // the set-1 scan code, 0x01 to 0x7F
    bool extended = false;      // the key sends the extended prefix (arrows, right Control, ...)
    bool previous_down = false; // the key was down before this message
    uint32_t key_state = 0;     // PLAT_KEY_* bits held while the key message arrived
    uint8_t character = 0;      // Windows-1252
    plat_sys_command_t command = PLAT_SYS_OTHER;
    int32_t power = 0;
    int32_t x = 0, y = 0;
    uint32_t button = PLAT_BUTTON_LEFT;
    int32_t wheel_delta = 0; // 120 per notch, positive when the wheel turns away from the user
};

enum plat_show_t : uint32_t {
    PLAT_SHOW_NORMAL,
    PLAT_SHOW_MAXIMISED,
    PLAT_SHOW_MINIMISED,             // minimised; a hidden window stays hidden
    PLAT_SHOW_MINIMISED_NO_ACTIVATE, // shown minimised without taking the focus
};

struct plat_window_desc_t {
    const char* title = ""; // Windows-1252
    int32_t x = 0, y = 0;   // top left of the client area on the screen
    uint32_t width = 0, height = 0;
    bool popup = false; // no frame, above all other windows (full screen); else a framed window
                        // with a caption and a system menu
    void* user = nullptr;
};

// Everything the window manager asks of the host. Coordinates are screen pixels unless a
// name says client.
class plat_window_host_t {
  public:
    virtual ~plat_window_host_t() = default;

    // Makes the host ready for windows; false when it cannot (no display). The icon is taken
    // from the named module's resources where the host has any.
    virtual bool class_register(const char* icon_module, uint32_t icon_id) = 0;
    virtual void class_unregister() = 0;

    // The primary screen; false when unknown.
    virtual bool screen_size(uint32_t* width, uint32_t* height) = 0;

    // A new hidden window, or null.
    virtual plat_window_t* create(const plat_window_desc_t& desc) = 0;
    // Destroys the window; its messages not yet taken are dropped.
    virtual void destroy(plat_window_t* window) = 0;
    virtual void show(plat_window_t* window, plat_show_t how) = 0;
    virtual void hide(plat_window_t* window) = 0;
    virtual bool is_minimised(plat_window_t* window) = 0;
    // Puts the window above the others and gives it the keyboard focus.
    virtual void raise(plat_window_t* window) = 0;
    // The top left of the client area.
    virtual void client_origin(plat_window_t* window, int32_t* x, int32_t* y) = 0;

    virtual void cursor_get(int32_t* x, int32_t* y) = 0;
    virtual void cursor_set(int32_t x, int32_t y) = 0;
    // Counted: the cursor is visible while the shows outnumber or equal the hides.
    virtual void cursor_show(bool shown) = 0;
    // Mouse messages keep reaching the window while captured, also outside it.
    virtual void mouse_capture(plat_window_t* window, bool captured) = 0;

    // Takes the next message; false when none is waiting.
    virtual bool next_message(plat_msg_t* msg) = 0;
    // Takes the next message only when it is a character message for the window (the
    // characters typed by the key whose key-down is being handled); false otherwise.
    virtual bool next_char(plat_window_t* window, plat_msg_t* msg) = 0;
    // The host's own handling of a message the window manager does not swallow.
    virtual int64_t default_proc(const plat_msg_t& msg) = 0;
};

// A modal error message box with the caption and text (Windows-1252). It is shown only where a
// person can answer it: never without a display, and never when the environment variable
// KELVO_HEADLESS is set (test runs set it). True when the box was shown and closed.
bool plat_message_box_error(const char* caption, const char* text);

// The installed host: the backend's host unless a test installed its own.
plat_window_host_t* plat_window_host();
// Installs a host (it must outlive its installation); null restores the backend's host.
void plat_window_set_host(plat_window_host_t* host);

// Keeps the SDL2 host's display connection open from a successful hold to its release, across
// the host's own openings and closings: a program that makes and removes its windows many times
// (a test program) connects once. False when no display could be reached. The Win32 host has no
// connection to keep: always true.
bool plat_video_hold();
void plat_video_release();

// The SDL2 host's id of one of its windows (what its window events name), 0 for null; for
// tests that feed host events. The Win32 host answers the window handle's value.
uint32_t plat_window_host_id(const plat_window_t* window);

} // namespace kelvo
