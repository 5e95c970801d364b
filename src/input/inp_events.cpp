// The input tick: draining the event queue into the triggers, then triggers into impulses and
// bound commands.
#include "input/input_local.h"
#include "kernel/cmd/cmd.h"
#include "kernel/window/oswindow.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelvo {
namespace {

constexpr uint32_t KEY_TRIGGERS = 256;
constexpr uint32_t NOT_SELECTED = UINT32_MAX;

enum hat_bit_t : uint8_t { HAT_LEFT = 1, HAT_RIGHT = 2, HAT_UP = 4, HAT_DOWN = 8 };

void append_key_event(const keycode_t& code) {
    inp.key_events.prepend_copy(inp.key_events.count(), code);
}

// A press stamps the trigger with this tick. A release in the tick of the press waits for the
// start of the next tick, so that the press is still seen in this one.
void press_or_release(inp_trigger_t& t, bool down) {
    if (down) {
        t.stamp = inp.tick;
        t.down = 1;
        t.release_pending = 0;
    } else if (t.stamp == inp.tick) {
        t.release_pending = 1;
    } else {
        inp_trigger_release(t);
    }
}

void handle_key(const ievent_t& e) {
    const bool down = e.kind == IEVENT_KEY_DOWN;
    if (e.a >= KEY_TRIGGERS || (down && !inp.active))
        return;
    inp_trigger_t& t = inp_triggers[e.a];
    // Keys that run their command are not passed to the UI.
    if (!inp_has_command(t) || (!t.privileged && inp.enable_count <= 0)) {
        keycode_t code{KEYCODE_KEY, uint8_t(down), {}};
        code.key = {uint16_t(e.a), uint8_t(e.c & 0xFF), uint8_t(e.modifiers)};
        append_key_event(code);
    }
    press_or_release(t, down);
}

void handle_button(const ievent_t& e) {
    const bool down = e.kind == IEVENT_BUTTON_DOWN;
    if (e.a >= INP_MOUSE_BUTTONS)
        return;
    keycode_t code{KEYCODE_MOUSE, uint8_t(down), {}};
    code.mouse = {0, 1u << e.a, e.modifiers};
    append_key_event(code);
    press_or_release(inp_triggers[INP_TRIGGER_MOUSE_BUTTON + e.a], down);
}

// One wheel notch is a press of exactly one tick.
void handle_wheel(const ievent_t& e) {
    const bool up = e.kind == IEVENT_WHEEL_UP;
    inp_trigger_t& t = inp_triggers[up ? INP_TRIGGER_WHEEL_UP : INP_TRIGGER_WHEEL_DOWN];
    t.stamp = inp.tick;
    t.down = 1;
    t.release_pending = 1;
    keycode_t code{KEYCODE_MOUSE, uint8_t(!up), {}};
    code.mouse = {1, 0, e.modifiers};
    append_key_event(code);
}

void handle_cursor(const ievent_t& e) {
    // A position that is no number would stay in the cursor for the rest of the run.
    for (uint32_t word : {e.a, e.b, e.c, e.d})
        if (!std::isfinite(ievent_float(word)))
            return;
    inp.cursor_x = ievent_float(e.a);
    inp.cursor_y = ievent_float(e.b);
    inp_set_cursor(ievent_float(e.c), ievent_float(e.d));
}

void move_trigger(uint32_t number, float amount) {
    inp_trigger_t& t = inp_triggers[number];
    t.value += amount;
    t.down = 0;
    t.active = 1;
}

void handle_motion(const ievent_t& e) {
    const float dx = ievent_float(e.a);
    const float dy = ievent_float(e.b);
    // Motion that is no number would stay in the cursor and the filter for the rest of the run.
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    uint32_t width = 0, height = 0;
    oswindow_get_client_size(nullptr, &width, &height);
    inp.cursor_x = std::clamp(inp.cursor_x + dx, 0.0f, float(width));
    inp.cursor_y = std::clamp(inp.cursor_y + dy, 0.0f, float(height));
    // Without a client area (minimised, or no window yet) there is nothing to normalise to.
    if (width != 0 && height != 0)
        inp_set_cursor(2.0f * inp.cursor_x / float(width) - 1.0f,
                       1.0f - 2.0f * inp.cursor_y / float(height));

    float fx = dx, fy = dy;
    if (m_filter.get_int() != 0) {
        const float n = float(inp.filter_count);
        fx = (dx + inp.filter_x * n) / (n + 1.0f);
        fy = (dy + inp.filter_y * n) / (n + 1.0f);
        inp.filter_x = dx;
        inp.filter_y = dy;
        inp.filter_count = 1;
    }
    const float s = inp.sensitivity;
    if (fx > 0)
        move_trigger(INP_TRIGGER_MOUSE_RIGHT, s * fx);
    else if (fx < 0)
        move_trigger(INP_TRIGGER_MOUSE_LEFT, -s * fx);
    const bool invert = m_invert.get_int() != 0;
    if (fy > 0)
        move_trigger(invert ? INP_TRIGGER_MOUSE_DOWN : INP_TRIGGER_MOUSE_UP, s * fy);
    else if (fy < 0)
        move_trigger(invert ? INP_TRIGGER_MOUSE_UP : INP_TRIGGER_MOUSE_DOWN, -s * fy);
}

// 0 for the first selected joystick, 1 for the second, NOT_SELECTED otherwise.
uint32_t selection_of(uint32_t joystick) {
    for (uint32_t i = 0; i < 2; ++i)
        if (inp.joystick[i] >= 0 && uint32_t(inp.joystick[i]) == joystick)
            return i;
    return NOT_SELECTED;
}

void handle_joy_button(const ievent_t& e) {
    const bool down = e.kind == IEVENT_JOY_BUTTON_DOWN;
    const uint32_t joystick = e.d, button = e.c;
    if (joystick >= INP_JOYSTICKS || button >= INP_JOY_BUTTONS)
        return;
    inp_triggers[INP_TRIGGER_JOYSTICK + joystick].buttons[button] = down;
    const uint32_t selected = selection_of(joystick);
    if (selected == NOT_SELECTED)
        return;
    keycode_t code{KEYCODE_JOYSTICK, uint8_t(down), {}};
    code.joystick = {1u << button, 0, 0, 0, 0};
    append_key_event(code);
    // Only the first buttons have triggers: the numbers after "js_b13" belong to the hat, to
    // nameless slots and to the second joystick.
    if (button < INP_JOY_BUTTON_TRIGGERS) {
        const uint32_t first = selected == 0 ? INP_TRIGGER_JOY1_BUTTON : INP_TRIGGER_JOY2_BUTTON;
        press_or_release(inp_triggers[first + button], down);
    }
}

// Directions pressed by a hat value; centred (any other value) presses none.
uint8_t hat_directions(int32_t hat) {
    switch (hat) {
    case 0: return HAT_UP;
    case 4500: return HAT_UP | HAT_RIGHT;
    case 9000: return HAT_RIGHT;
    case 13500: return HAT_RIGHT | HAT_DOWN;
    case 18000: return HAT_DOWN;
    case 22500: return HAT_DOWN | HAT_LEFT;
    case 27000: return HAT_LEFT;
    case 31500: return HAT_LEFT | HAT_UP;
    default: return 0;
    }
}

void handle_hat(uint32_t joystick, int32_t hat) {
    inp_triggers[INP_TRIGGER_JOYSTICK + joystick].hat = hat;
    const uint32_t selected = selection_of(joystick);
    if (selected == NOT_SELECTED)
        return;
    inp_trigger_t* hats = &inp_triggers[selected == 0 ? INP_TRIGGER_JOY1_HAT
                                                      : INP_TRIGGER_JOY2_HAT];
    const uint8_t pressed = hat_directions(hat);
    // Left, right, up, down in trigger order.
    for (uint32_t i = 0; i < 4; ++i) {
        inp_trigger_release(hats[i]);
        if (pressed & (1u << i)) {
            hats[i].down = 1;
            hats[i].stamp = inp.tick;
        }
    }
    keycode_t code{KEYCODE_JOYSTICK, uint8_t(pressed != 0), {}};
    code.joystick = {0, uint8_t((pressed & HAT_LEFT) != 0), uint8_t((pressed & HAT_RIGHT) != 0),
                     uint8_t((pressed & HAT_UP) != 0), uint8_t((pressed & HAT_DOWN) != 0)};
    append_key_event(code);
}

void handle_joy_axis(const ievent_t& e) {
    const uint32_t joystick = e.d;
    if (joystick >= INP_JOYSTICKS)
        return;
    if (e.e == -1)
        handle_hat(joystick, int32_t(e.b));
    else if (e.e >= 0 && uint32_t(e.e) < INP_JOY_AXES)
        inp_triggers[INP_TRIGGER_JOYSTICK + joystick].axes[e.e] = ievent_float(e.a) / 65535.0f;
}

// Posts the command of a trigger in its first down tick. The line is copied: the command may
// rebind the trigger that posted it.
void post_command(const inp_trigger_t& t) {
    const string_heap_t line(t.command);
    cmd_post(line.c_str(), CMD_NOW);
}

void update_trigger(inp_trigger_t& t) {
    const bool enabled = inp.enable_count > 0;
    if (t.down) {
        if (!t.active) {
            if (inp_has_command(t) && (enabled || t.privileged))
                post_command(t);
            if (t.impulse && enabled)
                t.impulse->fired = 1;
            t.active = 1;
        }
        t.value = 1.0f;
        if (enabled && !t.suppressed && t.impulse)
            t.impulse->value += 1.0f;
    } else if (t.active) {
        // An analog trigger that moved in this tick.
        if (enabled && t.impulse)
            t.impulse->value += t.value;
        t.active = 0;
    }
}

} // namespace

void inp_handle_event(const ievent_t& e) {
    switch (e.kind) {
    case IEVENT_BUTTON_UP:
    case IEVENT_BUTTON_DOWN:
        return handle_button(e);
    case IEVENT_CURSOR:
        return handle_cursor(e);
    case IEVENT_MOTION:
        return handle_motion(e);
    case IEVENT_WHEEL_UP:
    case IEVENT_WHEEL_DOWN:
        return handle_wheel(e);
    case IEVENT_JOY_BUTTON_DOWN:
    case IEVENT_JOY_BUTTON_UP:
        return handle_joy_button(e);
    case IEVENT_JOY_AXIS:
        return handle_joy_axis(e);
    default:
        return handle_key(e);
    }
}

void inp_tick() {
    inp_clear_impulses();
    for (inp_trigger_t& t : inp_triggers)
        if (t.release_pending)
            inp_trigger_release(t);
    for (uint32_t n = INP_TRIGGER_MOUSE_LEFT; n <= INP_TRIGGER_MOUSE_DOWN; ++n)
        inp_triggers[n].value = 0;
    if (++inp.tick == 0)
        inp.tick = 1;
    inp_clear_key_events();
    if (inp.device)
        inp.device->poll();
    for (uint32_t i = 0; i < inp.events.count(); ++i) {
        const ievent_t event = inp.events[i];
        inp_handle_event(event);
    }
    inp.events.clear();
    for (inp_trigger_t& t : inp_triggers)
        update_trigger(t);
}

uint32_t ievent_word(float value) {
    return std::bit_cast<uint32_t>(value);
}

float ievent_float(uint32_t word) {
    return std::bit_cast<float>(word);
}

ievent_t ievent_key(bool down, uint32_t trigger, char character, uint32_t modifiers) {
    return {down ? IEVENT_KEY_DOWN : IEVENT_KEY_UP, modifiers, trigger, 0, uint8_t(character), 0,
            0};
}

ievent_t ievent_button(bool down, uint32_t button, uint32_t modifiers) {
    return {down ? IEVENT_BUTTON_DOWN : IEVENT_BUTTON_UP, modifiers, button, 0, 0, 0, 0};
}

ievent_t ievent_cursor(float x, float y, float normal_x, float normal_y) {
    return {IEVENT_CURSOR,      0, ievent_word(x), ievent_word(y), ievent_word(normal_x),
            ievent_word(normal_y), 0};
}

ievent_t ievent_motion(float dx, float dy) {
    return {IEVENT_MOTION, 0, ievent_word(dx), ievent_word(dy), 0, 0, 0};
}

ievent_t ievent_wheel(bool up, uint32_t modifiers) {
    return {up ? IEVENT_WHEEL_UP : IEVENT_WHEEL_DOWN, modifiers, 0, 0, 0, 0, 0};
}

ievent_t ievent_joy_button(bool down, uint32_t joystick, uint32_t button) {
    return {down ? IEVENT_JOY_BUTTON_DOWN : IEVENT_JOY_BUTTON_UP, 0, 0, 0, button, joystick, 0};
}

ievent_t ievent_joy_axis(uint32_t joystick, int32_t slot, float value) {
    return {IEVENT_JOY_AXIS, 0, ievent_word(value), 0, 0, joystick, slot};
}

ievent_t ievent_joy_hat(uint32_t joystick, int32_t hat) {
    return {IEVENT_JOY_AXIS, 0, 0, uint32_t(hat), 0, joystick, -1};
}

} // namespace kelvo
