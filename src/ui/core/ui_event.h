// The UI event: one record of the UI manager's event ring, handed to the visible windows.
#pragma once

#include <cstdint>

namespace kelvo::ui {

enum event_type_t : uint32_t {
    EVENT_CONSUMED = 0, // nobody else may use it
    EVENT_MOUSE = 1,
    EVENT_KEY = 2,
    EVENT_JOYSTICK = 3,
};

struct event_t {
    uint32_t type = EVENT_CONSUMED;
    uint8_t forced = 0; // the receiving view treats the event as meant for it
    union {
        struct {
            float x, y; // virtual units
            uint32_t buttons;
            uint8_t pressed;
            uint8_t wheel; // a wheel step: pressed 0 up, 1 down
            uint8_t extra;
        } mouse;
        struct {
            uint8_t pressed;
            uint16_t code; // DirectInput numbering
            uint8_t modifiers;
            uint8_t character;
        } key;
        struct {
            uint8_t hat[4]; // up, right, down, left, each only when newly pressed
            uint8_t pressed;
            uint32_t buttons;
        } joystick;
        uint8_t payload[20];
    };
    event_t() : payload{} {}
};
static_assert(sizeof(event_t::payload) == 20);

// The key record of an event; the data of the key notifications (codes 7 and 8) points at it.
using key_data_t = decltype(event_t{}.key);

// The DirectInput key code of a key notification's data.
inline uint16_t key_code_of(const void* data) {
    return static_cast<const key_data_t*>(data)->code;
}

// Key modifier bits of a key event.
enum : uint8_t {
    MOD_SHIFT = 0x03,
    MOD_ALT = 0x0C,
    MOD_CTRL = 0x30,
};

// Navigation action bits: what an event means for moving around a window.
enum : uint32_t {
    NAV_ACTIVATE_DOWN = 0x01,
    NAV_ACTIVATE_UP = 0x02,
    NAV_LEFT = 0x04,
    NAV_RIGHT = 0x08,
    NAV_UP = 0x10,
    NAV_DOWN = 0x20,
    NAV_NEXT = 0x40,
    NAV_PREVIOUS = 0x80,
    NAV_CANCEL = 0x100,
};

// The mapping from events to navigation bits. The UI manager installs nav_map_default at start;
// the program may install its own.
using nav_map_t = uint32_t (*)(const event_t& event);
extern nav_map_t ui_nav_map;
uint32_t nav_map_default(const event_t& event);
// The installed mapping's bits for the event (0 without one).
uint32_t nav_bits(const event_t& event);

} // namespace kelvo::ui
