// The fixed trigger table: names and display names, and the reset of every record.
#include "input/input_local.h"

#include <cstdio>
#include <cstring>

namespace kelvo {

// Defines the two static input tables and puts them into their starting state. inp_reset_triggers
// wipes the trigger records, gives each its own number, has set_fixed_names fill in the texts, and
// clears the impulses last. The names are written in passes through set_names, which indexes the
// trigger table directly, so a later pass replaces what an earlier one wrote for the same number.
// The records never move, so a reset changes their contents but not their addresses.
inp_trigger_t inp_triggers[INP_TRIGGER_COUNT];
inp_impulse_t inp_impulses[INP_IMPULSE_COUNT];

namespace {

struct trigger_name_t {
    // Index into inp_triggers, so it must stay below INP_TRIGGER_COUNT. Entries are stored by this
    // number and not by their position, so gaps are harmless. Main enter is 28, for example, and
    // keypad enter is 28 + 128 = 156.
    uint32_t number;
    const char* name;
    const char* description;
};

// Named keys (scan codes, 128 added for extended keys) and the mouse; every other key number
// is "x" and two hexadecimal digits.
const trigger_name_t named_triggers[] = {
    {0, "reserved", "Reserved"},
    {1, "esc", "@@i_esc@@"},
    {2, "key1", "1"}, {3, "key2", "2"}, {4, "key3", "3"}, {5, "key4", "4"}, {6, "key5", "5"},
    {7, "key6", "6"}, {8, "key7", "7"}, {9, "key8", "8"}, {10, "key9", "9"}, {11, "key0", "0"},
    {12, "minus", "-"}, {13, "equal", "="},
    {14, "backspace", "@@i_backspace@@"},
    {15, "tab", "@@i_tab@@"},
    {16, "q", "Q"}, {17, "w", "W"}, {18, "e", "E"}, {19, "r", "R"}, {20, "t", "T"},
    {21, "y", "Y"}, {22, "u", "U"}, {23, "i", "I"}, {24, "o", "O"}, {25, "p", "P"},
    {26, "lbracket", "["}, {27, "rbracket", "]"},
    {28, "enter", "@@i_enter@@"},
    {29, "lctrl", "@@i_lctrl@@"},
    {30, "a", "A"}, {31, "s", "S"}, {32, "d", "D"}, {33, "f", "F"}, {34, "g", "G"},
    {35, "h", "H"}, {36, "j", "J"}, {37, "k", "K"}, {38, "l", "L"},
    {39, "semicolon", ";"}, {40, "apostrophe", "'"}, {41, "grave", "`"},
    {42, "lshift", "@@i_lshift@@"},
    {43, "bslash", "@@i_bslash@@"},
    {44, "z", "Z"}, {45, "x", "X"}, {46, "c", "C"}, {47, "v", "V"}, {48, "b", "B"},
    {49, "n", "N"}, {50, "m", "M"},
    {51, "comma", ","}, {52, "period", "."},
    {53, "slash", "@@i_slash@@"},
    {54, "rshift", "@@i_rshift@@"},
    {55, "nummultiply", "@@i_numpd@@ *"},
    {56, "lalt", "@@i_lalt@@"},
    {57, "space", "@@i_space@@"},
    {58, "caps", "@@i_caps@@"},
    {59, "f1", "F1"}, {60, "f2", "F2"}, {61, "f3", "F3"}, {62, "f4", "F4"}, {63, "f5", "F5"},
    {64, "f6", "F6"}, {65, "f7", "F7"}, {66, "f8", "F8"}, {67, "f9", "F9"}, {68, "f10", "F10"},
    {69, "pause", "@@i_pause@@"},
    {70, "scrollock", "@@i_scrllck@@"},
    {71, "num7", "@@i_numpd@@ 7"}, {72, "num8", "@@i_numpd@@ 8"}, {73, "num9", "@@i_numpd@@ 9"},
    {74, "numminus", "@@i_numpd@@ -"},
    {75, "num4", "@@i_numpd@@ 4"}, {76, "num5", "@@i_numpd@@ 5"}, {77, "num6", "@@i_numpd@@ 6"},
    {78, "numplus", "@@i_numpd@@ +"},
    {79, "num1", "@@i_numpd@@ 1"}, {80, "num2", "@@i_numpd@@ 2"}, {81, "num3", "@@i_numpd@@ 3"},
    {82, "num0", "@@i_numpd@@ 0"},
    {83, "numperiod", "@@i_numpd@@ ."},
    {84, "prtscr", "@@i_prtscr@@"},
    {87, "f11", "F11"}, {88, "f12", "F12"},
    {156, "numenter", "@@i_numpd@@ @@i_enter@@"},
    {157, "rctrl", "@@i_rctrl@@"},
    {181, "numslash", "@@i_numpd@@ /"},
    {184, "ralt", "@@i_ralt@@"},
    {197, "numlock", "@@i_numlck@@"},
    {199, "home", "@@i_home@@"}, {200, "uarrow", "@@i_uarrow@@"}, {201, "pgup", "@@i_pgup@@"},
    {203, "larrow", "@@i_larrow@@"}, {205, "rarrow", "@@i_rarrow@@"},
    {207, "end", "@@i_end@@"}, {208, "darrow", "@@i_darrow@@"}, {209, "pgdn", "@@i_pgdn@@"},
    {210, "ins", "@@i_ins@@"}, {211, "del", "@@i_del@@"},
    {218, "win1", "Windows 1"}, {219, "win2", "Windows 2"}, {220, "win3", "Windows 3"},
    {256, "cursorx", "Cursor X"}, {257, "cursory", "Cursor Y"},
    {258, "mouseleft", "@@i_mleft@@"}, {259, "mouseright", "@@i_mright@@"},
    {260, "mouseup", "@@i_mup@@"}, {261, "mousedown", "@@i_mdown@@"},
    {270, "mousewheelup", "@@i_mwup@@"}, {271, "mousewheeldown", "@@i_mwdown@@"},
};

// The order must match the hat's trigger numbers: left, right, up, down from the hat's base.
// hat_descriptions runs in parallel.
const char* const hat_names[4] = {"left", "right", "up", "down"};
const char* const hat_descriptions[4] = {"@@i_jleft@@", "@@i_jright@@", "@@i_jup@@",
                                         "@@i_jdown@@"};

void set_names(uint32_t number, const char* name, const char* description) {
    // No range check here: the caller must pass a number below INP_TRIGGER_COUNT.
    inp_trigger_t& t = inp_triggers[number];
    // snprintf cuts an overlong text and still terminates it, so a name keeps at most 15
    // characters and a description 31.
    snprintf(t.name, sizeof t.name, "%s", name);
    snprintf(t.description, sizeof t.description, "%s", description);
}

// The buttons and hat of a selected joystick: "js_b1" or "js2_b1", "@@i_joy@@ 1" with " (2)"
// for the second.
void set_joystick_names(uint32_t buttons, uint32_t hat, const char* prefix, const char* suffix) {
    char name[INP_NAME_SIZE];
    char description[INP_DESCRIPTION_SIZE];
    for (uint32_t n = 0; n < INP_JOY_BUTTON_TRIGGERS; ++n) {
        // Names count from 1 while trigger numbers count from the base: with base 280, n = 12
        // gives trigger 292 the name "js_b13".
        snprintf(name, sizeof name, "%s_b%u", prefix, n + 1);
        snprintf(description, sizeof description, "@@i_joy@@ %u%s", n + 1, suffix);
        set_names(buttons + n, name, description);
    }
    for (uint32_t n = 0; n < 4; ++n) {
        // With base 313 and prefix "js2", n = 2 names trigger 315 "js2_up".
        snprintf(name, sizeof name, "%s_%s", prefix, hat_names[n]);
        snprintf(description, sizeof description, "%s%s", hat_descriptions[n], suffix);
        set_names(hat + n, name, description);
    }
}

void set_fixed_names() {
    char name[INP_NAME_SIZE];
    char description[INP_DESCRIPTION_SIZE];
    // Starts at 85 because named_triggers covers 0 to 84 without a gap. Two digits are enough up
    // to 255, which becomes "xff".
    for (uint32_t n = 85; n < 256; ++n) {
        snprintf(name, sizeof name, "x%02x", n);
        snprintf(description, sizeof description, "@@i_usrkey@@ %02x", n);
        set_names(n, name, description);
    }
    // Must follow the generic pass, whose placeholders it overwrites: 156 is first "x9c", then
    // "numenter".
    for (const trigger_name_t& t : named_triggers)
        set_names(t.number, t.name, t.description);
    // Fills 262 to 269, the gap that named_triggers leaves between mouse motion and the wheel.
    for (uint32_t n = 0; n < INP_MOUSE_BUTTONS; ++n) {
        snprintf(name, sizeof name, "mouse%u", n + 1);
        snprintf(description, sizeof description, "@@i_mouse@@ %u", n + 1);
        set_names(INP_TRIGGER_MOUSE_BUTTON + n, name, description);
    }
    set_joystick_names(INP_TRIGGER_JOY1_BUTTON, INP_TRIGGER_JOY1_HAT, "js", "");
    set_joystick_names(INP_TRIGGER_JOY2_BUTTON, INP_TRIGGER_JOY2_HAT, "js2", " (2)");
    // These records stand for whole joysticks, 323 to 332. "js2" here is a full name and does not
    // clash with the second joystick's buttons and hat, which always add an underscore.
    for (uint32_t n = 0; n < INP_JOYSTICKS; ++n) {
        snprintf(name, sizeof name, "js%u", n + 1);
        snprintf(description, sizeof description, "@@i_joyst@@%u", n + 1);
        set_names(INP_TRIGGER_JOYSTICK + n, name, description);
    }
}

} // namespace

// Clears only the pressed state. The command, impulse, id and stamp stay, so the binding survives.
// With active at 0 the next press counts as a first down tick again, and with suppressed at 0 it
// reaches its impulse.
void inp_trigger_release(inp_trigger_t& trigger) {
    trigger.down = 0;
    trigger.value = 0;
    trigger.active = 0;
    trigger.suppressed = 0;
    trigger.release_pending = 0;
}

void inp_reset_triggers() {
    // Assigning a fresh record also drops the bound command and impulse pointer and returns the
    // joystick fields to their defaults, such as hat to -1.
    for (uint32_t n = 0; n < INP_TRIGGER_COUNT; ++n)
        inp_triggers[n] = inp_trigger_t{};
    // The defaults leave every index at 0, so each record gets its own number back after the wipe.
    for (uint32_t n = 0; n < INP_TRIGGER_COUNT; ++n)
        inp_triggers[n].index = n;
    // Has to come after the wipe, which empties the names. Numbers no pass covers, such as 272 to
    // 279, keep empty names.
    set_fixed_names();
    // By now no trigger points at an impulse any more. This clears the impulse names too, not just
    // value and fired, so they have to be given again.
    for (inp_impulse_t& impulse : inp_impulses)
        impulse = inp_impulse_t{};
}

} // namespace kelvo
