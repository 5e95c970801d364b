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

} // namespace kelvo::ui
