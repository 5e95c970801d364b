#include "platform/plat_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kelvo {
namespace {

TEST(WindowTextTest, Utf8BecomesWindows1252) {
    struct case_t {
        const char* utf8;
        const char* text;
    };
    const case_t cases[] = {
        {"abc", "abc"},
        {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},       // e-acute, a Latin-1 character
        {"\xE2\x82\xAC\xE2\x84\xA2", "\x80\x99"}, // euro and trade mark, from the 0x80 block
        {"\xE4\xB8\xAD", "?"},                    // not in the code page
        {"\xF0\x9F\x98\x80x", "?x"},              // four bytes
        {"\x80x", "?x"},                          // stray continuation byte
        {"\xE2\x82x", "?x"},                      // cut short: the next character survives
        {"\xC0\x80", "?"},                        // overlong zero
        {"\xED\xA0\x80", "?"},                    // surrogate
        {"\xF4\x90\x80\x80", "?"},                // beyond U+10FFFF
        {"\xE2\x82", "?"},                        // cut short at the end
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.utf8);
        char out[16];
        EXPECT_EQ(plat_text_utf8_to_1252(c.utf8, out, sizeof out), strlen(c.text));
        EXPECT_STREQ(out, c.text);
    }
    char small[3];
    EXPECT_EQ(plat_text_utf8_to_1252("\xC3\xA9\xC3\xA9\xC3\xA9", small, sizeof small), 2u);
    EXPECT_STREQ(small, "\xE9\xE9");
}

TEST(WindowTextTest, EveryByteRoundTripsAndNoCharacterIsCut) {
    char all[256];
    for (int i = 1; i < 256; ++i)
        all[i - 1] = char(i);
    all[255] = 0;
    char utf8[1024];
    char back[256];
    plat_text_1252_to_utf8(all, utf8, sizeof utf8);
    EXPECT_EQ(plat_text_utf8_to_1252(utf8, back, sizeof back), 255u);
    EXPECT_EQ(std::string(back), std::string(all));

    // The euro sign takes three bytes: it does not fit beside "a" into four.
    char cut[4];
    EXPECT_EQ(plat_text_1252_to_utf8("a\x80", cut, sizeof cut), 1u);
    EXPECT_STREQ(cut, "a");
}

} // namespace
} // namespace kelvo
