// SDL events turned into window messages, and the key table from SDL scan codes to the set-1
// scan codes the engine numbers its keys with.
#include "platform/plat_text.h"
#include "platform/posix/plat_sdl_local.h"

#include <array>

namespace kelvo {
namespace {

// Translates one SDL event at a time into window messages appended to the caller's queue.
// plat_sdl_translate picks a translator by event type; each looks up the window from the event's
// window ID, and an event whose window is not found yields nothing. One event can add no message,
// one, or several, as with typed text or a change of program focus. The focus flag is the only
// state kept between events: focus gains and losses read and update it, and
// plat_sdl_translate_reset clears it. Keys go through a lookup table built at compile time from
// the pair list.
struct key_pair_t {
    SDL_Scancode scancode;
    uint8_t key; // set-1 code; 0x80 marks the extended (E0-prefixed) keys
};

// The order of the pairs does not matter, but a scan code listed twice would keep only its last
// key. Several scan codes may share a key, as SDL_SCANCODE_BACKSLASH and SDL_SCANCODE_NONUSHASH
// share 0x2B, so the mapping cannot be turned round to find a single SDL scan code.
constexpr key_pair_t key_pairs[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_EQUALS, 0x59},
    {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70}, // kana
    {SDL_SCANCODE_INTERNATIONAL1, 0x73}, // ro
    {SDL_SCANCODE_INTERNATIONAL4, 0x79}, // convert
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B}, // no convert
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D}, // yen
    {SDL_SCANCODE_KP_COMMA, 0x7E},
    {SDL_SCANCODE_AUDIOPREV, 0x90},
    {SDL_SCANCODE_AUDIONEXT, 0x99},
    {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_MUTE, 0xA0},
    {SDL_SCANCODE_AUDIOMUTE, 0xA0},
    {SDL_SCANCODE_CALCULATOR, 0xA1},
    {SDL_SCANCODE_AUDIOPLAY, 0xA2},
    {SDL_SCANCODE_AUDIOSTOP, 0xA4},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE},
    {SDL_SCANCODE_VOLUMEUP, 0xB0},
    {SDL_SCANCODE_AC_HOME, 0xB2},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0xDD},
    {SDL_SCANCODE_POWER, 0xDE},
    {SDL_SCANCODE_SLEEP, 0xDF},
    {SDL_SCANCODE_AC_SEARCH, 0xE5},
    {SDL_SCANCODE_AC_BOOKMARKS, 0xE6},
    {SDL_SCANCODE_AC_REFRESH, 0xE7},
    {SDL_SCANCODE_AC_STOP, 0xE8},
    {SDL_SCANCODE_AC_FORWARD, 0xE9},
    {SDL_SCANCODE_AC_BACK, 0xEA},
    {SDL_SCANCODE_COMPUTER, 0xEB},
    {SDL_SCANCODE_MAIL, 0xEC},
    {SDL_SCANCODE_MEDIASELECT, 0xED},
};

// Indexed directly by SDL scan code, so a lookup needs no search. The lambda runs at compile time,
// which means a pair with a scan code outside the array stops the build instead of writing out of
// bounds.
constexpr std::array<uint8_t, SDL_NUM_SCANCODES> key_table = [] {
    // The braces zero the whole array, so a scan code without a pair reads as 0, the value
    // translate_key_event takes to mean no key.
    std::array<uint8_t, SDL_NUM_SCANCODES> table{};
    for (const key_pair_t& pair : key_pairs)
        table[pair.scancode] = pair.key;
    return table;
}();

// Whether one of the program's windows has the keyboard focus, as last told to the windows.
bool app_focused = false;

// Shift and control count from either side, but only the left Alt is reported: right Alt alone
// gives no flag here and shows up just as its own key, 0xB8. Lock keys and other modifiers are
// dropped.
uint32_t key_state_of(uint16_t mod) {
    return (mod & KMOD_SHIFT ? PLAT_KEY_SHIFT : 0) | (mod & KMOD_CTRL ? PLAT_KEY_CONTROL : 0) |
           (mod & KMOD_LALT ? PLAT_KEY_LEFT_ALT : 0);
}

// Fills in only the kind and the window. The caller sets whichever further fields its kind of
// message needs before queuing it.
plat_msg_t message_for(plat_msg_kind_t kind, plat_window_t* window) {
    plat_msg_t msg;
    msg.kind = kind;
    msg.window = window;
    return msg;
}

// The client size as the window manager counts it: 0 x 0 while minimised.
void client_size_of(const plat_sdl_window_t* window, plat_msg_t* msg) {
    // The flag is tested first because SDL can still report the normal size for a minimised
    // window.
    if (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED) {
        msg->width = msg->height = 0;
        return;
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window->sdl, &width, &height);
    msg->width = uint32_t(width);
    msg->height = uint32_t(height);
}

// Every window in the list gets its own message, not just the one whose focus changed. The flag is
// updated here and nowhere else except the reset, so it matches the last activation queued.
void send_app_activation(bool active, std::deque<plat_msg_t>& out) {
    app_focused = active;
    for (plat_sdl_window_t* window = plat_sdl_windows(); window; window = window->next) {
        plat_msg_t msg = message_for(PLAT_MSG_ACTIVATE_APP, window);
        msg.active = active;
        out.push_back(msg);
    }
}

void translate_window_event(const SDL_WindowEvent& event, std::deque<plat_msg_t>& out) {
    plat_sdl_window_t* window = plat_sdl_window_from_id(event.windowID);
    if (!window)
        return;
    plat_msg_t msg;
    switch (event.event) {
    case SDL_WINDOWEVENT_EXPOSED:
        out.push_back(message_for(PLAT_MSG_PAINT, window));
        break;
    // The size comes from the event, not from the window, so each of several queued resizes keeps
    // its own size. Negative values are clamped first, as -1 would turn into 4294967295 as
    // unsigned.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        msg = message_for(PLAT_MSG_POS_CHANGED, window);
        msg.width = uint32_t(event.data1 > 0 ? event.data1 : 0);
        msg.height = uint32_t(event.data2 > 0 ? event.data2 : 0);
        out.push_back(msg);
        break;
    // The data of a move event is a position, not a size, so the client size is asked of the
    // window itself.
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
        msg = message_for(PLAT_MSG_POS_CHANGED, window);
        client_size_of(window, &msg);
        // The window's flags show its present state, which may have moved on since this event was
        // queued. Zeroing here makes a minimise event report 0 x 0 even if the window has been
        // restored by now.
        if (event.event == SDL_WINDOWEVENT_MINIMIZED)
            msg.width = msg.height = 0;
        out.push_back(msg);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // The program's activation comes before the window's, and only when the focus comes
        // from outside the program.
        if (!app_focused)
            send_app_activation(true, out);
        // Coming from another program, the queue holds one PLAT_MSG_ACTIVATE_APP per window and
        // then this message; coming from another window of this program, it holds this message
        // alone.
        msg = message_for(PLAT_MSG_ACTIVATE, window);
        msg.active = 1;
        out.push_back(msg);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // The reverse of the order on gaining focus: the window's message goes first, and the
        // program's deactivation follows if it is due.
        out.push_back(message_for(PLAT_MSG_ACTIVATE, window));
        // SDL's focus already reflects every event pumped so far: when the focus moved to
        // another window of the program, the program stays active.
        if (app_focused && !SDL_GetKeyboardFocus())
            send_app_activation(false, out);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // The frame's close button and the window manager's close are the system close.
        msg = message_for(PLAT_MSG_SYS_COMMAND, window);
        // Nothing is closed here; the request only goes out as a message.
        msg.command = PLAT_SYS_CLOSE;
        out.push_back(msg);
        break;
    default:
        break;
    }
}

void translate_key_event(const SDL_KeyboardEvent& event, std::deque<plat_msg_t>& out) {
    // The user interface repeats keys itself.
    if (event.repeat)
        return;
    plat_sdl_window_t* window = plat_sdl_window_from_id(event.windowID);
    const uint8_t key = plat_sdl_key_code(event.keysym.scancode);
    if (!window || key == 0)
        return;
    plat_msg_t msg =
        message_for(event.type == SDL_KEYDOWN ? PLAT_MSG_KEY_DOWN : PLAT_MSG_KEY_UP, window);
    // The table's byte is split in two: keypad Enter, 0x9C, becomes scan code 0x1C with extended
    // set, while Return, 0x1C, gives the same scan code without it.
    msg.scan_code = key & 0x7F;
    msg.extended = (key & 0x80) != 0;
    // The modifiers are those stored with the event, so they fit the moment of the key press even
    // if the queue is read later.
    msg.key_state = key_state_of(event.keysym.mod);
    out.push_back(msg);
}

void translate_text_event(const SDL_TextInputEvent& event, std::deque<plat_msg_t>& out) {
    plat_sdl_window_t* window = plat_sdl_window_from_id(event.windowID);
    if (!window)
        return;
    // Code page 1252 uses one byte per character and UTF-8 at least one, so a buffer as large as
    // the event's text has room for the converted characters.
    char text[sizeof event.text];
    const uint32_t count = plat_text_utf8_to_1252(event.text, text, sizeof text);
    for (uint32_t i = 0; i < count; ++i) {
        plat_msg_t msg = message_for(PLAT_MSG_CHAR, window);
        // Where char is signed, a byte above 0x7F is negative: 0xE9 would read as -23. The cast
        // keeps it at 233.
        msg.character = uint8_t(text[i]);
        out.push_back(msg);
    }
}

void translate_button_event(const SDL_MouseButtonEvent& event, std::deque<plat_msg_t>& out) {
    plat_sdl_window_t* window = plat_sdl_window_from_id(event.windowID);
    if (!window)
        return;
    plat_msg_t msg = message_for(
        event.type == SDL_MOUSEBUTTONDOWN ? PLAT_MSG_BUTTON_DOWN : PLAT_MSG_BUTTON_UP, window);
    switch (event.button) {
    case SDL_BUTTON_LEFT:
        msg.button = PLAT_BUTTON_LEFT;
        break;
    case SDL_BUTTON_MIDDLE:
        msg.button = PLAT_BUTTON_MIDDLE;
        break;
    case SDL_BUTTON_RIGHT:
        msg.button = PLAT_BUTTON_RIGHT;
        break;
    // Other buttons, such as the side buttons, return before the push, so no message with an unset
    // button is queued.
    default:
        return;
    }
    out.push_back(msg);
}

void translate_wheel_event(const SDL_MouseWheelEvent& event, std::deque<plat_msg_t>& out) {
    plat_sdl_window_t* window = plat_sdl_window_from_id(event.windowID);
    // SDL reverses the sign when the direction is flipped, and negating it restores the usual one.
    const int32_t notches = event.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.y : event.y;
    // Only the vertical wheel has a message.
    if (!window || notches == 0)
        return;
    plat_msg_t msg = message_for(PLAT_MSG_WHEEL, window);
    // Two notches down, y = -2, give -240; the same y from a flipped wheel gives 240.
    msg.wheel_delta = notches * 120;
    out.push_back(msg);
}

} // namespace

// A value outside the table gives 0, just like a scan code that has no key.
uint8_t plat_sdl_key_code(SDL_Scancode scancode) {
    return scancode >= 0 && scancode < SDL_NUM_SCANCODES ? key_table[scancode] : 0;
}

void plat_sdl_translate(const SDL_Event& event, std::deque<plat_msg_t>& out) {
    switch (event.type) {
    case SDL_WINDOWEVENT:
        translate_window_event(event.window, out);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        translate_key_event(event.key, out);
        break;
    case SDL_TEXTINPUT:
        translate_text_event(event.text, out);
        break;
    case SDL_MOUSEMOTION:
        if (plat_sdl_window_t* window = plat_sdl_window_from_id(event.motion.windowID)) {
            plat_msg_t msg = message_for(PLAT_MSG_MOUSE_MOVE, window);
            msg.x = event.motion.x;
            msg.y = event.motion.y;
            out.push_back(msg);
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        translate_button_event(event.button, out);
        break;
    case SDL_MOUSEWHEEL:
        translate_wheel_event(event.wheel, out);
        break;
    default:
        break;
    }
}

// Queues no messages. The next focus gain then counts as coming from outside, so the windows are
// told of the program's activation again.
void plat_sdl_translate_reset() {
    app_focused = false;
}

} // namespace kelvo
