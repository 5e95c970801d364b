// What the window procedure needs of the input and sound cores, which start after the kernel.
// Those cores fill the table at their start-up with `oswindow_set_services`; until then (and
// after `oswindow_set_services(nullptr)`) a default table does the least: input is inactive,
// the mouse is not captured, no legacy window input is used, and events are dropped.
#pragma once

#include <cstdint>

namespace kelvo {

enum inp_event_kind_t : uint32_t {
    INP_EVENT_KEY_UP = 0,
    INP_EVENT_KEY_DOWN = 1,
    INP_EVENT_BUTTON_UP = 2,
    INP_EVENT_BUTTON_DOWN = 3,
    INP_EVENT_MOUSE_ABSOLUTE = 4,
    INP_EVENT_MOUSE_RELATIVE = 5,
    INP_EVENT_WHEEL_UP = 6,
    INP_EVENT_WHEEL_DOWN = 7,
};

// Bits of inp_event_t::modifiers.
inline constexpr uint32_t INP_MOD_SHIFT = 0x03;
inline constexpr uint32_t INP_MOD_CONTROL = 0x30;
inline constexpr uint32_t INP_MOD_LEFT_ALT = 0x0C;

// An input event as the window procedure hands it to the input core.
struct inp_event_t {
    inp_event_kind_t kind = INP_EVENT_KEY_UP;
    uint32_t modifiers = 0;
    // Keys: the scan code, plus 0x80 for extended keys; the repeat flag; up to three typed
    // characters (Windows-1252), zero-terminated.
    uint32_t key = 0;
    uint8_t repeat = 0;
    char text[4] = {};
    // Buttons and the wheel: 0 left, 1 middle, 2 right; the wheel's absolute delta.
    uint32_t button = 0;
    uint32_t value = 0;
    // Moves: the client position (absolute) or the motion (relative) in pixels; absolute
    // moves also give the position normalised to [-1, 1], y up.
    float x = 0, y = 0;
    float normal_x = 0, normal_y = 0;
};

struct oswindow_services_t {
    // True while input is active (the program's window has the focus).
    bool (*inp_is_active)();
    // Activates or deactivates input (and empties its event queue).
    void (*inp_set_active)(bool active);
    // Queues a copy of the event.
    void (*inp_post_event)(const inp_event_t* event);
    // True while the input core wants relative mouse motion (the cursor kept centred).
    bool (*inp_mouse_captured)();
    // True while window messages serve as input because no input device is used.
    bool (*inp_legacy_window_input)();
    // Clears every impulse's value and fired flag (the window lost the focus).
    void (*inp_reset_triggers)();
    // Marks every playing sound for a parameter refresh.
    void (*snd_refresh_playing)();
};

// Installs a table (it must outlive its installation); null restores the default table.
void oswindow_set_services(const oswindow_services_t* services);
const oswindow_services_t& oswindow_services();

} // namespace kelvo
