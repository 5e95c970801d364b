// Key codes of the keyboard device as triggers, and the characters of the US English layout.
#include "input/di8/di8_local.h"

namespace kelvo {
namespace {

constexpr uint32_t KEY_NUMLOCK = 69, KEY_PAUSE = 197, KEY_PRTSCR = 183;
constexpr uint32_t TRIGGER_PAUSE = 69, TRIGGER_NUMLOCK = 197, TRIGGER_PRTSCR = 84;
constexpr uint32_t TRIGGER_BACKSPACE = 14, TRIGGER_TAB = 15, TRIGGER_ENTER = 28;
constexpr uint32_t TRIGGER_NUM_MULTIPLY = 55, TRIGGER_NUM_SLASH = 181;
constexpr uint32_t FIRST_KEYPAD = 71, LAST_KEYPAD = 83; // "num7" ... "numperiod"
constexpr uint32_t CHARACTER_KEYS = 128;

// Characters by trigger number, without and with shift; 0 for keys without one.
struct character_pair_t {
    char plain, shifted;
};

constexpr auto character_table = [] {
    struct table_t {
        character_pair_t keys[CHARACTER_KEYS] = {};
    } table;
    auto row = [&table](uint32_t first, const char* plain, const char* shifted) {
        for (uint32_t i = 0; plain[i]; ++i)
            table.keys[first + i] = {plain[i], shifted[i]};
    };
    row(2, "1234567890-=", "!@#$%^&*()_+");
    row(16, "qwertyuiop[]", "QWERTYUIOP{}");
    row(30, "asdfghjkl;'`", "ASDFGHJKL:\"~");
    row(43, "\\zxcvbnm,./", "|ZXCVBNM<>?");
    row(57, " ", " ");
    return table;
}();

// The keypad's characters by trigger number from "num7"; they come only without shift.
constexpr char keypad_characters[] = "789-456+1230.";
static_assert(sizeof keypad_characters - 1 == LAST_KEYPAD - FIRST_KEYPAD + 1);

} // namespace

uint32_t di8_trigger_of_key(uint32_t key_code) {
    switch (key_code) {
    case KEY_NUMLOCK:
        return TRIGGER_NUMLOCK;
    case KEY_PAUSE:
        return TRIGGER_PAUSE;
    case KEY_PRTSCR:
        return TRIGGER_PRTSCR;
    default:
        return key_code;
    }
}

uint8_t di8_character_of(uint32_t trigger, uint32_t modifiers) {
    const bool shift = (modifiers & (INP_MOD_LSHIFT | INP_MOD_RSHIFT)) != 0;
    switch (trigger) {
    // These keys give their own trigger numbers as their characters.
    case TRIGGER_BACKSPACE:
    case TRIGGER_TAB:
    case TRIGGER_ENTER:
        return uint8_t(trigger);
    case TRIGGER_NUM_MULTIPLY:
        return '*';
    case TRIGGER_NUM_SLASH:
        return '/';
    default:
        break;
    }
    if (trigger >= FIRST_KEYPAD && trigger <= LAST_KEYPAD)
        return shift ? 0 : uint8_t(keypad_characters[trigger - FIRST_KEYPAD]);
    if (trigger >= CHARACTER_KEYS)
        return 0;
    const character_pair_t pair = character_table.keys[trigger];
    return uint8_t(shift ? pair.shifted : pair.plain);
}

} // namespace kelvo
