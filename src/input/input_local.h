// What only the input core's own files share.
#pragma once

#include "input/input.h"
#include "input/input_device.h"
#include "k3core/collections/arrays.h"
#include "kernel/cvar/cvar.h"

namespace kelvo {

inline constexpr uint32_t INP_EVENTS_PER_TICK = 255;
inline constexpr float INP_DEFAULT_SENSITIVITY = 0.3f;

struct inp_state_t {
    array_dyn_t<ievent_t> events;
    array_dyn_t<keycode_t> key_events;
    uint32_t key_read = 0;

    int32_t enable_count = 1;
    bool active = true;
    bool capture = false;
    bool capture_pending = false;
    bool saved_active = false; // of inp_suspend
    bool saved_capture = false;

    float cursor_x = 0, cursor_y = 0; // client pixels
    float filter_x = 0, filter_y = 0; // previous motion sample
    uint32_t filter_count = 0;
    float sensitivity = INP_DEFAULT_SENSITIVITY;
    uint32_t tick = 0; // 0 is never a valid stamp

    int32_t joystick[2] = {-1, -1}; // selected device joystick numbers
    uint32_t joystick_count = 0;
    inp_device_t* device = nullptr; // null: window-message input
};

extern inp_state_t inp;
extern inp_trigger_t inp_triggers[INP_TRIGGER_COUNT];
extern inp_impulse_t inp_impulses[INP_IMPULSE_COUNT];

extern cvar_t m_sensitivity, m_invert, m_filter, i_device, i_joystick1, i_joystick2;

// Fixed names and display names of every trigger, and the cleared state of each record.
void inp_reset_triggers();
inline bool inp_has_command(const inp_trigger_t& trigger) {
    return trigger.command.c_str()[0] != 0;
}

// Lifts a trigger: down, value, active, suppressed and release_pending cleared.
void inp_trigger_release(inp_trigger_t& trigger);

// The cursor to the middle of the render window's client area, where centring puts the system
// pointer: in client pixels and normalised ("cursorx", "cursory" 0).
void inp_center_cursor();

// One tick of "__inp_proc".
void inp_tick();
// Handles one queued event.
void inp_handle_event(const ievent_t& event);

// Registers (phase 0) or unregisters (phase 1) the cvars and the binding commands.
void inp_register_cvars(int32_t phase);
void inp_register_commands(int32_t phase);

// The window procedure's table of input services.
void inp_install_window_services();
void inp_remove_window_services();

// A joystick cvar's text (a device joystick number) as a joystick trigger number, -1 for
// none.
int32_t inp_joystick_trigger_of(const char* text);
// The device's joystick number of a joystick trigger, -1 when it names none the device has.
int32_t inp_joystick_of(uint32_t joystick);

} // namespace kelvo
