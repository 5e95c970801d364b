// The window procedure and the message pump.
#include "kernel/window/oswindow_local.h"

#include <cstdlib>
#include <cstring>

namespace kelvo {
namespace {

// The pointer is dereferenced without a test, so a platform host must exist before the first
// message is handled or pumped.
plat_window_host_t& host() {
    return *plat_window_host();
}

// Looked up again on each call and not cached, because a table installed later must take effect
// from the next message on.
const oswindow_services_t& services() {
    return oswindow_services();
}

// Keys and mouse become input events only while input is active and no input device is used.
bool legacy_input_on() {
    return services().inp_is_active() && services().inp_legacy_window_input();
}

// Shared by the close message, the close command and application activation, so the three agree on
// which windows stand for the program. Other window types ignore a close request.
bool closes_program(const oswindow_t* window) {
    return oswindow_is_render(window) || window->type == OSWINDOW_PLACEHOLDER;
}

// INP_MOD_SHIFT and INP_MOD_CONTROL have two bits each, and both are set whichever of the two keys
// is down: Shift with Control gives 0x03 | 0x30 = 0x33.
uint32_t modifiers_of(uint32_t key_state) {
    return (key_state & PLAT_KEY_SHIFT ? INP_MOD_SHIFT : 0) |
           (key_state & PLAT_KEY_CONTROL ? INP_MOD_CONTROL : 0) |
           (key_state & PLAT_KEY_LEFT_ALT ? INP_MOD_LEFT_ALT : 0);
}

// Keeps keys that share a scan code apart: 0x1D stays 0x1D, and with the extended flag it becomes
// 0x9D.
uint32_t key_code_of(const plat_msg_t& msg) {
    return msg.scan_code + (msg.extended ? 0x80 : 0);
}

// Switches input on and off with the render window's focus. Activation that arrives during a mode
// change is ignored, so the switch does not toggle input. A placeholder window marks the
// application active and takes the focus but leaves input alone.
int64_t on_activate(oswindow_t* window, const plat_msg_t& msg) {
    if (oswindow_man.mode_change)
        return 0;
    if (oswindow_is_render(window)) {
        if (msg.active) {
            services().inp_set_active(true);
            oswindow_focus(window);
            services().snd_refresh_playing();
        } else {
            services().inp_set_active(false);
            services().inp_reset_triggers();
        }
    } else if (window->type == OSWINDOW_PLACEHOLDER && msg.active) {
        oswindow_man.app_active = 1;
        oswindow_focus(window);
    }
    return 0;
}

// Gaining activation counts for a render or placeholder window, losing it just for a render
// window.
int64_t on_activate_app(oswindow_t* window, const plat_msg_t& msg) {
    if (oswindow_man.mode_change)
        return 0;
    if (msg.active && closes_program(window)) {
        oswindow_man.app_active = 1;
        oswindow_focus(window);
    } else if (!msg.active && oswindow_is_render(window)) {
        oswindow_man.app_active = 0;
    }
    return 0;
}

// The characters typed by the key arrive as character messages right behind the key-down:
// they are taken and dispatched here, and the procedure appends them to the key-down event
// before it is posted.
int64_t on_key_down(const plat_msg_t& msg) {
    if (!legacy_input_on())
        return host().default_proc(msg);
    oswindow_man.modifiers = modifiers_of(msg.key_state);
    inp_event_t event;
    event.kind = INP_EVENT_KEY_DOWN;
    event.modifiers = oswindow_man.modifiers;
    event.key = key_code_of(msg);
    event.repeat = msg.previous_down;
    const int64_t result = host().default_proc(msg);

    // From here until the pointer is cleared, on_char writes into this local event. The pointer
    // has to be cleared before the function returns, or a later character message would write into
    // a dead stack frame.
    oswindow_man.typing = &event;
    plat_msg_t typed;
    // Each pulled message goes back through oswindow_proc, which routes a character to on_char.
    // The event is posted after the loop because the post queues a copy: text added later would be
    // lost.
    while (host().next_char(msg.window, &typed))
        oswindow_proc(typed);
    oswindow_man.typing = nullptr;

    services().inp_post_event(&event);
    return result;
}

int64_t on_key_up(const plat_msg_t& msg) {
    if (!legacy_input_on())
        return host().default_proc(msg);
    oswindow_man.modifiers = modifiers_of(msg.key_state);
    inp_event_t event;
    event.kind = INP_EVENT_KEY_UP;
    event.key = key_code_of(msg);
    services().inp_post_event(&event);
    return 0;
}

int64_t on_char(const plat_msg_t& msg) {
    if (inp_event_t* typing = oswindow_man.typing) {
        // The text is its own length counter, which works because the event starts zeroed. With
        // four bytes, characters land at indices 0, 1 and 2; a fourth is dropped so that the
        // terminator survives.
        const size_t length = strlen(typing->text);
        if (msg.character != 0 && length < sizeof typing->text - 1)
            typing->text[length] = char(msg.character);
        return 0;
    }
    // A character outside a key-down is swallowed while window messages serve as input, since the
    // key event has already carried the text.
    return legacy_input_on() ? 0 : host().default_proc(msg);
}

int64_t on_sys_command(oswindow_t* window, const plat_msg_t& msg) {
    switch (msg.command) {
    case PLAT_SYS_CLOSE:
        if (closes_program(window))
            oswindow_post_quit();
        return 0;
    case PLAT_SYS_KEY_MENU:
    // Returning 0 without the default handling suppresses the key menu and the screen saver.
    case PLAT_SYS_SCREEN_SAVE:
        return 0;
    case PLAT_SYS_MONITOR_POWER:
        // The flag follows the three values tested here and keeps its state for others; the
        // message still goes on to the default handling.
        if (msg.power == -1)
            oswindow_man.display_power = 1;
        else if (msg.power == 1 || msg.power == 2)
            oswindow_man.display_power = 0;
        return host().default_proc(msg);
    default:
        return host().default_proc(msg);
    }
}

int64_t on_mouse_move(const oswindow_t* window, const plat_msg_t& msg) {
    if (!legacy_input_on())
        return 0;
    inp_event_t event;
    if (services().inp_mouse_captured()) {
        // Motion is the difference from the last stored position, which is then moved on. A
        // message without motion posts nothing.
        const int32_t dx = msg.x - oswindow_man.cursor_x;
        const int32_t dy = msg.y - oswindow_man.cursor_y;
        oswindow_man.cursor_x = msg.x;
        oswindow_man.cursor_y = msg.y;
        if (dx == 0 && dy == 0)
            return 0;
        event.kind = INP_EVENT_MOUSE_RELATIVE;
        event.x = float(dx);
        event.y = float(dy);
    } else {
        event.kind = INP_EVENT_MOUSE_ABSOLUTE;
        event.x = float(msg.x);
        event.y = float(msg.y);
        // A minimised window has no client area to normalise against.
        if (window->client_width != 0 && window->client_height != 0) {
            // Maps pixels to [-1, 1] and turns y upwards. In an 800 x 600 client area, (600, 150)
            // gives 600 * 2 / 800 - 1 = 0.5 and 1 - 150 * 2 / 600 = 0.5.
            event.normal_x = event.x * 2.0f / float(window->client_width) - 1.0f;
            event.normal_y = 1.0f - event.y * 2.0f / float(window->client_height);
        }
    }
    services().inp_post_event(&event);
    return 0;
}

int64_t on_button(const plat_msg_t& msg) {
    if (!legacy_input_on())
        return host().default_proc(msg);
    inp_event_t event;
    event.kind = msg.kind == PLAT_MSG_BUTTON_DOWN ? INP_EVENT_BUTTON_DOWN : INP_EVENT_BUTTON_UP;
    // Taken from the last key message that was handled as input, not from the button message
    // itself; on_wheel does the same.
    event.modifiers = oswindow_man.modifiers;
    event.button = msg.button;
    services().inp_post_event(&event);
    return 0;
}

int64_t on_wheel(const plat_msg_t& msg) {
    if (!legacy_input_on())
        return host().default_proc(msg);
    inp_event_t event;
    // The sign goes into the kind and the size into the value: a delta of -120 becomes a
    // wheel-down event with value 120.
    event.kind = msg.wheel_delta > 0 ? INP_EVENT_WHEEL_UP : INP_EVENT_WHEEL_DOWN;
    event.modifiers = oswindow_man.modifiers;
    event.value = uint32_t(std::abs(msg.wheel_delta));
    services().inp_post_event(&event);
    return 0;
}

} // namespace

int64_t oswindow_proc(const plat_msg_t& msg) {
    // The platform window's user pointer leads back to the oswindow_t. While it is null, messages
    // get the default handling, so the handlers below can rely on a window.
    oswindow_t* window = msg.window ? static_cast<oswindow_t*>(msg.window->user) : nullptr;
    if (!window)
        return host().default_proc(msg);
    switch (msg.kind) {
    case PLAT_MSG_ACTIVATE:
        return on_activate(window, msg);
    case PLAT_MSG_ACTIVATE_APP:
        return on_activate_app(window, msg);
    case PLAT_MSG_PAINT:
        return 0;
    case PLAT_MSG_CLOSE:
        // Closing ends the program through "quit"; the window stays until the game
        // destroys it.
        if (closes_program(window))
            oswindow_post_quit();
        return 0;
    case PLAT_MSG_POS_CHANGED:
        // on_mouse_move divides by this size, so it has to follow each change of the window.
        window->client_width = msg.width;
        window->client_height = msg.height;
        return host().default_proc(msg);
    case PLAT_MSG_KEY_DOWN:
        return on_key_down(msg);
    case PLAT_MSG_KEY_UP:
        return on_key_up(msg);
    case PLAT_MSG_CHAR:
        return on_char(msg);
    case PLAT_MSG_SYS_COMMAND:
        return on_sys_command(window, msg);
    case PLAT_MSG_MOUSE_MOVE:
        return on_mouse_move(window, msg);
    case PLAT_MSG_BUTTON_DOWN:
    case PLAT_MSG_BUTTON_UP:
        return on_button(msg);
    case PLAT_MSG_WHEEL:
        return on_wheel(msg);
    case PLAT_MSG_ENTER_SIZE_MOVE:
        // Input stays off while the user drags or resizes the window and comes back when that
        // ends.
        services().inp_set_active(false);
        return 0;
    case PLAT_MSG_EXIT_SIZE_MOVE:
        services().inp_set_active(true);
        return 0;
    }
    return host().default_proc(msg);
}

void oswindow_pump_messages() {
    plat_msg_t msg;
    while (host().next_message(&msg))
        oswindow_proc(msg);
}

// The queue is emptied first, so the motion already reported is read before the cursor may be
// moved back to the centre.
void oswindow_tick_pump() {
    oswindow_pump_messages();
    if (services().inp_is_active() && services().inp_mouse_captured())
        oswindow_recenter_if_astray(nullptr);
}

} // namespace kelvo
