// The input core: keyboard, mouse and joysticks as triggers, impulses and bound commands.
//
// Raw input arrives as `ievent_t` records posted with `inp_post_event`, either by the current
// input device (an `inp_device_t`, input/input_device.h) or, when none is in use, by the window
// procedure. The process "__inp_proc" (priority -1500, before the UI and the game) drains the
// queue once per scheduler tick and updates:
// - 333 triggers (`inp_trigger_t`): one per key (numbers 1-255 are set-1 scan codes, 128 added
//   for extended keys), mouse axis, button and wheel, joystick button and hat, and one record
//   per joystick (323 + the device's joystick number);
// - 255 impulses (`inp_impulse_t`): named actions whose value is the sum of the values of the
//   triggers bound to them in this tick, with a flag set in the tick a bound trigger went down;
// - bound console commands, posted in the first tick their trigger is down;
// - a buffer of this tick's key, button and joystick events for the user interface.
// Bindings (input/input_bind.h) attach impulses and commands to triggers. While the enable
// count is 0 or below only privileged commands fire, impulses stay 0 and keys reach the UI.
//
// The tables are static and live for the whole run; records handed out stay valid. Unknown
// trigger and impulse numbers answer null. One thread only.
#pragma once

#include "k3core/strings/strings.h"

#include <cstdint>

namespace kelvo {

inline constexpr uint32_t INP_TRIGGER_COUNT = 333;
inline constexpr uint32_t INP_IMPULSE_COUNT = 255;
inline constexpr uint32_t INP_NAME_SIZE = 16;
inline constexpr uint32_t INP_DESCRIPTION_SIZE = 32;

// Trigger numbers of the fixed table beyond the keys.
enum inp_trigger_number_t : uint32_t {
    INP_TRIGGER_CURSOR_X = 256,
    INP_TRIGGER_CURSOR_Y = 257,
    INP_TRIGGER_MOUSE_LEFT = 258, // mouse motion: left, right, up, down
    INP_TRIGGER_MOUSE_RIGHT = 259,
    INP_TRIGGER_MOUSE_UP = 260,
    INP_TRIGGER_MOUSE_DOWN = 261,
    INP_TRIGGER_MOUSE_BUTTON = 262, // "mouse1" ... "mouse8"
    INP_TRIGGER_WHEEL_UP = 270,
    INP_TRIGGER_WHEEL_DOWN = 271,
    INP_TRIGGER_JOY1_BUTTON = 280, // "js_b1" ... "js_b13"
    INP_TRIGGER_JOY1_HAT = 293,    // left, right, up, down
    INP_TRIGGER_JOY2_BUTTON = 300,
    INP_TRIGGER_JOY2_HAT = 313,
    INP_TRIGGER_JOYSTICK = 323, // "js1" ... "js10"
};

inline constexpr uint32_t INP_MOUSE_BUTTONS = 8;
// Joystick buttons that have a trigger of their own; higher buttons are only recorded.
inline constexpr uint32_t INP_JOY_BUTTON_TRIGGERS = 13;
inline constexpr uint32_t INP_JOY_BUTTONS = 32;
inline constexpr uint32_t INP_JOY_AXES = 7;
inline constexpr uint32_t INP_JOYSTICKS = 10;

struct inp_impulse_t {
    float value = 0;        // sum of the bound triggers' values in this tick
    char name[INP_NAME_SIZE] = {}; // case-insensitive, empty when unnamed
    uint8_t fired = 0;      // a bound trigger went down in this tick; cleared when read
};

struct inp_trigger_t {
    uint32_t index = 0;
    char name[INP_NAME_SIZE] = {};
    // Shown by option pages; "@@...@@" tokens are localised by the UI.
    char description[INP_DESCRIPTION_SIZE] = {};
    // 1.0 while a digital trigger is down; this tick's motion for the mouse axes; the
    // normalised cursor position for "cursorx" and "cursory".
    float value = 0;
    uint32_t stamp = 0; // tick in which it last went down
    uint8_t down = 0;
    // Processed as down (or moved) in the last tick: the first down tick is the one in which
    // this is still 0.
    uint8_t active = 0;
    // Its binding changed while it was active: its impulse gets nothing until release.
    uint8_t suppressed = 0;
    // Pressed and released in one tick: released at the start of the next.
    uint8_t release_pending = 0;
    uint8_t privileged = 0;   // the command fires also while bindings are disabled
    string_heap_t command;    // bound console line; empty when none
    int32_t id = 0;           // binding slot: 0 console or none, 1 and 2 the option columns
    inp_impulse_t* impulse = nullptr; // non-owning
    // Joystick records (323-332) only.
    float axes[8] = {}; // -1 ... 1, slots 0-6
    int32_t hat = -1;   // hundredths of a degree clockwise from up, -1 before any event
    uint8_t buttons[INP_JOY_BUTTONS] = {};
    uint8_t feedback_kinds = 0;
};

enum inp_ievent_kind_t : uint32_t {
    IEVENT_KEY_UP = 0,
    IEVENT_KEY_DOWN = 1,
    IEVENT_BUTTON_UP = 2,
    IEVENT_BUTTON_DOWN = 3,
    IEVENT_CURSOR = 4,
    IEVENT_MOTION = 5,
    IEVENT_WHEEL_UP = 6,
    IEVENT_WHEEL_DOWN = 7,
    IEVENT_JOY_BUTTON_DOWN = 8,
    IEVENT_JOY_BUTTON_UP = 9,
    IEVENT_JOY_AXIS = 10,
};

// Modifier bits of an event.
inline constexpr uint32_t INP_MOD_LSHIFT = 1, INP_MOD_RSHIFT = 2, INP_MOD_LALT = 4,
                          INP_MOD_RALT = 8, INP_MOD_LCTRL = 16, INP_MOD_RCTRL = 32;

// An input event: seven 32-bit words whose meaning depends on the kind (any kind not listed
// is a key event). Floats are stored bit for bit; the makers below fill the words.
//   keys:      a trigger 1-255, b source flags (ignored), c up to four characters (the first
//              is used)
//   buttons:   a 0 left, 1 middle, 2 right
//   cursor:    a, b client pixels; c, d normalised x, y (floats)
//   motion:    a, b pixels (floats, y positive downwards)
//   joystick:  c button 0-31, d joystick; axis: a value -65535 ... 65535 (float), e slot 0-6,
//              or e -1 and b the hat value
struct ievent_t {
    uint32_t kind;
    uint32_t modifiers;
    uint32_t a, b, c, d;
    int32_t e;
};
static_assert(sizeof(ievent_t) == 28, "an input event is seven 32-bit words");

uint32_t ievent_word(float value);
float ievent_float(uint32_t word);
ievent_t ievent_key(bool down, uint32_t trigger, char character = 0, uint32_t modifiers = 0);
ievent_t ievent_button(bool down, uint32_t button, uint32_t modifiers = 0);
ievent_t ievent_cursor(float x, float y, float normal_x, float normal_y);
ievent_t ievent_motion(float dx, float dy);
ievent_t ievent_wheel(bool up, uint32_t modifiers = 0);
ievent_t ievent_joy_button(bool down, uint32_t joystick, uint32_t button);
ievent_t ievent_joy_axis(uint32_t joystick, int32_t slot, float value);
ievent_t ievent_joy_hat(uint32_t joystick, int32_t hat);

enum keycode_kind_t : uint32_t {
    KEYCODE_KEY = 0,
    KEYCODE_MOUSE = 1,
    KEYCODE_JOYSTICK = 2,
};

// A key, button or joystick event of this tick, for the UI.
struct keycode_t {
    struct key_t {
        uint16_t trigger;
        uint8_t character;
        uint8_t modifiers;
    };
    struct mouse_t {
        uint32_t kind;    // 0 button, 1 wheel
        uint32_t buttons; // 1 << button; 0 for the wheel
        uint32_t modifiers;
    };
    struct joystick_t {
        uint32_t buttons; // 1 << button; 0 for a hat event
        uint8_t hat_left, hat_right, hat_up, hat_down;
    };

    uint32_t kind;
    uint8_t down; // the wheel: 1 down, 0 up
    union {
        key_t key;
        mouse_t mouse;
        joystick_t joystick;
    };
};

// An entry of the application's impulse list; the list ends with a null name.
struct inp_impulse_name_t {
    uint32_t number;
    const char* name;
};

// Engine start-up: registers the cvars and binding commands, installs the window procedure's
// input services and resets every table, queue and flag (impulse names empty).
void inp_init();
// Undoes inp_init: unregisters, restores the window services, drops every binding.
void inp_shutdown();
// Game start-up: creates "__inp_proc" with a hold that it drops once it has shut the device
// down after a stop request.
void inp_start_process();
// Names the impulses (numbers from 255 are skipped, names cut to 15 characters), chooses the
// device named by "i_device" (window messages when none initialises), centres the cursor,
// turns mouse capture on and selects the joysticks of "i_joystick1" and "i_joystick2". True.
bool inp_init_devices(const inp_impulse_name_t* names);

// Focus changes: stores the flag, tells the device, captures or releases the cursor, empties
// the event queue and lifts every held trigger.
void inp_set_active(bool active);
bool inp_is_active();
// Bracket a video-mode switch.
void inp_suspend();
bool inp_resume();

// Queues a copy; false (event dropped) when 255 are queued in this tick or memory runs out.
bool inp_post_event(const ievent_t& event);

inp_trigger_t* inp_get_trigger(uint32_t number);
inp_impulse_t* inp_get_impulse(uint32_t number);
// Case-insensitive; null for a null, empty or unknown name.
inp_impulse_t* inp_find_impulse(const char* name);
// Trigger by case-insensitive name; nameless records are never found.
inp_trigger_t* inp_find_trigger(const char* name);
// 0 for an unknown number.
float inp_get_impulse_value(uint32_t number);
// Answers the fired flag and clears it.
bool inp_impulse_fired(uint32_t number);
void inp_clear_impulses();
// +1 for true, -1 for false; the UI disables once per shown window that locks the input.
void inp_bindings_enable(bool enable);

// The cursor as "cursorx", "cursory": -1 left ... 1 right, -1 bottom ... 1 top.
void inp_get_cursor(float* x, float* y);
void inp_set_cursor(float x, float y);
// Returns the previous mode; while inactive the change waits for the next activation.
bool inp_set_mouse_capture(bool captured);
bool inp_get_mouse_capture();

// This tick's events one by one; null when all were read.
const keycode_t* inp_next_key_event();
void inp_clear_key_events();

// Joysticks are named by their trigger number, 323 + the device's joystick number.
uint32_t inp_get_joystick_count();
bool inp_get_joystick_name(mstring_t& text, uint32_t joystick);
bool inp_get_joystick_axis_name(mstring_t& text, uint32_t joystick, int32_t axis);
bool inp_set_joystick_deadzone(uint32_t joystick, float dead_zone, int32_t axis);
// Selects the first and second joystick (trigger numbers or -1).
void inp_select_joysticks(int32_t first, int32_t second);

// Force feedback, forwarded to the device: an effect slot 0-63 or -1; false when invalid.
struct inp_feedback_params_t {
    int32_t values[10];
};
int32_t inp_create_force_feedback(uint32_t joystick, uint32_t kind);
void inp_release_force_feedback(uint32_t joystick, int32_t slot);
bool inp_set_force_feedback(uint32_t joystick, int32_t slot, const inp_feedback_params_t& params);
bool inp_start_force_feedback(uint32_t joystick, int32_t slot, uint32_t iterations, bool solo);

} // namespace kelvo
