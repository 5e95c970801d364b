/*
 * Builds the full list of expected trigger names and descriptions by number and compares it with
 * the live table, then checks lookups by number and by name. The list starts blank and is filled
 * range by range, with later entries replacing earlier ones, so the order of the steps in
 * expected_triggers matters. Binding sets and console commands refer to triggers by these names,
 * so a changed name would break them.
 */
#include "input/input_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace kelvo {
namespace {

using InputTablesTest = input_fixture;

// The whole trigger table as binding files and console commands name it: "name|description"
// for every number.
std::vector<std::string> expected_triggers() {
    // Numbers that no step below fills stay "|", an empty name and description. That makes the
    // gaps, such as 272 to 279 and 297 to 299, part of what is checked.
    std::vector<std::string> t(INP_TRIGGER_COUNT, "|");
    // Replaces the whole entry, so the last call for a number wins. The index is not checked and
    // must be below INP_TRIGGER_COUNT.
    const auto put = [&](uint32_t n, const std::string& name, const std::string& description) {
        t[n] = name + "|" + description;
    };
    // Keys 0 to 84 in scan-code order; a blank description is the upper-case name.
    const char* const keys[][2] = {
        {"reserved", "Reserved"},
        {"esc", "@@i_esc@@"},
        {"key1", "1"},
        {"key2", "2"},
        {"key3", "3"},
        {"key4", "4"},
        {"key5", "5"},
        {"key6", "6"},
        {"key7", "7"},
        {"key8", "8"},
        {"key9", "9"},
        {"key0", "0"},
        {"minus", "-"},
        {"equal", "="},
        {"backspace", "@@i_backspace@@"},
        {"tab", "@@i_tab@@"},
        {"q", ""},
        {"w", ""},
        {"e", ""},
        {"r", ""},
        {"t", ""},
        {"y", ""},
        {"u", ""},
        {"i", ""},
        {"o", ""},
        {"p", ""},
        {"lbracket", "["},
        {"rbracket", "]"},
        {"enter", "@@i_enter@@"},
        {"lctrl", "@@i_lctrl@@"},
        {"a", ""},
        {"s", ""},
        {"d", ""},
        {"f", ""},
        {"g", ""},
        {"h", ""},
        {"j", ""},
        {"k", ""},
        {"l", ""},
        {"semicolon", ";"},
        {"apostrophe", "'"},
        {"grave", "`"},
        {"lshift", "@@i_lshift@@"},
        {"bslash", "@@i_bslash@@"},
        {"z", ""},
        {"x", ""},
        {"c", ""},
        {"v", ""},
        {"b", ""},
        {"n", ""},
        {"m", ""},
        {"comma", ","},
        {"period", "."},
        {"slash", "@@i_slash@@"},
        {"rshift", "@@i_rshift@@"},
        {"nummultiply", "@@i_numpd@@ *"},
        {"lalt", "@@i_lalt@@"},
        {"space", "@@i_space@@"},
        {"caps", "@@i_caps@@"},
        {"f1", ""},
        {"f2", ""},
        {"f3", ""},
        {"f4", ""},
        {"f5", ""},
        {"f6", ""},
        {"f7", ""},
        {"f8", ""},
        {"f9", ""},
        {"f10", ""},
        {"pause", "@@i_pause@@"},
        {"scrollock", "@@i_scrllck@@"},
        {"num7", "@@i_numpd@@ 7"},
        {"num8", "@@i_numpd@@ 8"},
        {"num9", "@@i_numpd@@ 9"},
        {"numminus", "@@i_numpd@@ -"},
        {"num4", "@@i_numpd@@ 4"},
        {"num5", "@@i_numpd@@ 5"},
        {"num6", "@@i_numpd@@ 6"},
        {"numplus", "@@i_numpd@@ +"},
        {"num1", "@@i_numpd@@ 1"},
        {"num2", "@@i_numpd@@ 2"},
        {"num3", "@@i_numpd@@ 3"},
        {"num0", "@@i_numpd@@ 0"},
        {"numperiod", "@@i_numpd@@ ."},
        {"prtscr", "@@i_prtscr@@"},
    };
    // The position in the list is the trigger number, so one missing or extra line would shift all
    // keys after it.
    static_assert(std::size(keys) == 85);
    for (uint32_t n = 0; n < 85; ++n) {
        std::string description = keys[n][1];
        // "q" becomes "Q" and "f1" becomes "F1". The cast is needed because toupper is undefined
        // for negative char values.
        if (description.empty())
            for (const char* c = keys[n][0]; *c; ++c)
                description += char(std::toupper(uint8_t(*c)));
        put(n, keys[n][0], description);
    }
    char hex[8];
    // Key numbers without a name of their own are called by two hex digits: 85 is "x55" and 255 is
    // "xff". The whole range is filled first, and the named keys within it are overwritten below.
    for (uint32_t n = 85; n < 256; ++n) {
        std::snprintf(hex, sizeof hex, "%02x", n);
        put(n, std::string("x") + hex, std::string("@@i_usrkey@@ ") + hex);
    }
    const std::pair<uint32_t, const char*> extended[] = {
        {87, "f11"},     {88, "f12"},      {156, "numenter"}, {157, "rctrl"},  {181, "numslash"},
        {184, "ralt"},   {197, "numlock"}, {199, "home"},     {200, "uarrow"}, {201, "pgup"},
        {203, "larrow"}, {205, "rarrow"},  {207, "end"},      {208, "darrow"}, {209, "pgdn"},
        {210, "ins"},    {211, "del"},
    };
    // The usual description is built from the name, as "@@i_home@@" for "home". The five entries
    // after this loop do not follow that pattern and are put a second time.
    for (const auto& [n, name] : extended)
        put(n, name, std::string("@@i_") + name + "@@");
    put(87, "f11", "F11");
    put(88, "f12", "F12");
    put(156, "numenter", "@@i_numpd@@ @@i_enter@@");
    put(181, "numslash", "@@i_numpd@@ /");
    put(197, "numlock", "@@i_numlck@@");
    // Numbers 218 to 220, which replaces "xda", "xdb" and "xdc".
    for (uint32_t n = 1; n <= 3; ++n)
        put(217 + n, "win" + std::to_string(n), "Windows " + std::to_string(n));
    put(256, "cursorx", "Cursor X");
    put(257, "cursory", "Cursor Y");
    // The order fixes the numbers: left 258, right 259, up 260, down 261.
    const char* const motion[] = {"left", "right", "up", "down"};
    for (uint32_t n = 0; n < 4; ++n)
        put(258 + n, std::string("mouse") + motion[n], std::string("@@i_m") + motion[n] + "@@");
    // The count starts at 1, so "mouse1" is 262 and "mouse8" is 269, just before the wheel at 270.
    for (uint32_t n = 1; n <= 8; ++n)
        put(261 + n, "mouse" + std::to_string(n), "@@i_mouse@@ " + std::to_string(n));
    put(270, "mousewheelup", "@@i_mwup@@");
    put(271, "mousewheeldown", "@@i_mwdown@@");
    // The part used in the name, then the part used in the description.
    const char* const hat[][2] = {
        {"left", "jleft"}, {"right", "jright"}, {"up", "jup"}, {"down", "jdown"}};
    // First number, name prefix and description suffix of the two joysticks that have button and
    // hat triggers. Both blocks have the same layout, 20 numbers apart.
    for (const auto& [first, prefix, suffix] :
         {std::tuple<uint32_t, std::string, std::string>{280, "js", ""},
          std::tuple<uint32_t, std::string, std::string>{300, "js2", " (2)"}}) {
        // Thirteen buttons come first: "js_b1" is 280 and "js_b13" is 292, "js2_b1" is 300.
        for (uint32_t n = 1; n <= 13; ++n)
            put(first + n - 1, prefix + "_b" + std::to_string(n),
                "@@i_joy@@ " + std::to_string(n) + suffix);
        // The hat follows the buttons directly: "js_left" is 293 and "js2_left" is 313, the latter
        // described as "@@i_jleft@@ (2)".
        for (uint32_t n = 0; n < 4; ++n)
            put(first + 13 + n, prefix + "_" + hat[n][0],
                std::string("@@i_") + hat[n][1] + "@@" + suffix);
    }
    // The joysticks themselves, "js1" at 323 to "js10" at 332. Here "js2" is a whole joystick,
    // while "js2_b1" above is one of its buttons.
    for (uint32_t n = 1; n <= 10; ++n)
        put(322 + n, "js" + std::to_string(n), "@@i_joyst@@" + std::to_string(n));
    return t;
}

TEST_F(InputTablesTest, TriggersHaveTheirFixedNamesAndNumbers) {
    const std::vector<std::string> expected = expected_triggers();
    for (uint32_t n = 0; n < INP_TRIGGER_COUNT; ++n) {
        const inp_trigger_t* t = inp_get_trigger(n);
        // Stops the test at a null trigger, which the next lines would read through.
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->index, n);
        EXPECT_EQ(std::string(t->name) + "|" + t->description, expected[n]) << n;
        // A fresh trigger has a centred hat, also where it is not a joystick, since 0 would mean
        // pressed upwards.
        EXPECT_EQ(t->hat, -1);
    }
    // The counts are the first numbers out of range, for which the answer is null.
    EXPECT_EQ(inp_get_trigger(INP_TRIGGER_COUNT), nullptr);
    EXPECT_EQ(inp_get_impulse(INP_IMPULSE_COUNT), nullptr);
    EXPECT_STREQ(inp_get_impulse(IMP_HORN)->name, "horn");
    // Impulse names are found without regard to case, which is why a binding set may write
    // "BACKWARD".
    EXPECT_EQ(inp_find_impulse("Horn"), inp_get_impulse(IMP_HORN));
    EXPECT_EQ(inp_find_impulse(nullptr), nullptr);
    EXPECT_EQ(inp_find_impulse(""), nullptr); // unnamed impulses are never found
}

} // namespace
} // namespace kelvo
