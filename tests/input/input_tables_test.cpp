#include "input/input_fixture.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using InputTablesTest = input_fixture;

struct name_case_t {
    uint32_t number;
    const char* name;
    const char* description;
};

// The names are what binding files and console commands use.
const name_case_t name_cases[] = {
    {0, "reserved", "Reserved"},
    {1, "esc", "@@i_esc@@"},
    {11, "key0", "0"},
    {30, "a", "A"},
    {55, "nummultiply", "@@i_numpd@@ *"},
    {84, "prtscr", "@@i_prtscr@@"},
    {85, "x55", "@@i_usrkey@@ 55"},
    {88, "f12", "F12"},
    {156, "numenter", "@@i_numpd@@ @@i_enter@@"},
    {197, "numlock", "@@i_numlck@@"},
    {220, "win3", "Windows 3"},
    {255, "xff", "@@i_usrkey@@ ff"},
    {257, "cursory", "Cursor Y"},
    {261, "mousedown", "@@i_mdown@@"},
    {269, "mouse8", "@@i_mouse@@ 8"},
    {271, "mousewheeldown", "@@i_mwdown@@"},
    {272, "", ""},
    {292, "js_b13", "@@i_joy@@ 13"},
    {293, "js_left", "@@i_jleft@@"},
    {299, "", ""},
    {300, "js2_b1", "@@i_joy@@ 1 (2)"},
    {316, "js2_down", "@@i_jdown@@ (2)"},
    {322, "", ""},
    {323, "js1", "@@i_joyst@@1"},
    {332, "js10", "@@i_joyst@@10"},
};

TEST_F(InputTablesTest, TriggersHaveTheirFixedNamesAndNumbers) {
    for (const name_case_t& c : name_cases) {
        SCOPED_TRACE(c.number);
        const inp_trigger_t* t = inp_get_trigger(c.number);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->index, c.number);
        EXPECT_STREQ(t->name, c.name);
        EXPECT_STREQ(t->description, c.description);
        EXPECT_EQ(t->hat, -1);
    }
    EXPECT_EQ(inp_get_trigger(INP_TRIGGER_COUNT), nullptr);
    EXPECT_EQ(inp_get_impulse(INP_IMPULSE_COUNT), nullptr);
    EXPECT_STREQ(inp_get_impulse(IMP_HORN)->name, "horn");
    EXPECT_EQ(inp_find_impulse("Horn"), inp_get_impulse(IMP_HORN));
    EXPECT_EQ(inp_find_impulse(nullptr), nullptr);
    EXPECT_EQ(inp_find_impulse(""), nullptr); // unnamed impulses are never found
}

} // namespace
} // namespace kelvo
