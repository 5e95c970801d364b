/*
 * Checks the text forms of reals and strings in both directions: parsing and formatting reals,
 * escaping and unescaping strings. Reals are compared by their bits, because == takes -0 for 0 and
 * finds a NaN unequal to itself. The round trip tests feed the output of one direction to the
 * other, so a change to a written form needs a matching change in its reader.
 */
#include "k3core/strings/strings_dyn.h"
#include "units/sii/sii_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace kelvo {
namespace {

uint32_t bits(float value) {
    uint32_t b;
    // Copying the bytes is the defined way to see a float's bits; reading through a cast pointer
    // would break the aliasing rules.
    memcpy(&b, &value, sizeof b);
    return b;
}
float from_bits(uint32_t b) {
    float value;
    memcpy(&value, &b, sizeof value);
    return value;
}

TEST(SiiFormatTest, RealTextFormsParse) {
    struct real_case_t {
        const char* text;
        bool ok;
        uint32_t expected_bits;
    };
    // '&' takes exactly eight hexadecimal digits of the bit pattern, highest first; '$' takes the
    // same bytes lowest first, so $0000c03f is 0x3fc00000, or 1.5. One lower-case f may follow a
    // decimal number. Overflow such as 1e50 gives infinity, yet the word "inf" is refused, and so
    // are blanks on either side.
    const real_case_t cases[] = {
        {"1.5", true, 0x3fc00000},
        {"1.5f", true, 0x3fc00000},
        {"&3fc00000", true, 0x3fc00000},
        {"$0000c03f", true, 0x3fc00000},
        {"&BF666666", true, 0xbf666666},
        {"-.5e1", true, 0xc0a00000},
        {"+2.", true, 0x40000000},
        {"0.38", true, 0x3ec28f5c},
        {"1e50", true, 0x7f800000},
        {"1.5F", false, 0},
        {"1.5ff", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {".", false, 0},
        {"1.5 ", false, 0},
        {" 1.5", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"0x10", false, 0},
        {"&", false, 0},
        {"&3f8000001", false, 0},
        {"&3fg00000", false, 0},
    };
    for (const real_case_t& c : cases) {
        SCOPED_TRACE(c.text);
        // A refused text must leave the caller's value as it was, which 42 makes visible.
        float value = 42.0f;
        ASSERT_EQ(parse_real_text(c.text, value), c.ok);
        EXPECT_EQ(bits(value), c.ok ? c.expected_bits : bits(42.0f));
    }
}

// Whole numbers keep "%g" only when it reads back to the same bits; 1234567 would come back as
// 1234570 from "1.23457e+06".
TEST(SiiFormatTest, RealsAreWrittenSoTheyReadBackBitExact) {
    struct format_case_t {
        float value;
        const char* text;
    };
    // 0.5 is not whole and goes out as bits. 8000000 survives as "8e+06", but 8000001 would print
    // the same six digits and lose its last one, so it needs the bit form. Minus zero keeps its
    // sign as "-0".
    const format_case_t cases[] = {
        {1.0f, "1"},
        {0.5f, "&3f000000"},
        {8000000.0f, "8e+06"},
        {8000001.0f, "&4af42402"},
        {-0.0f, "-0"},
        {0.0f, "0"},
        {250.0f, "250"},
        {-3.0f, "-3"},
        {999999.0f, "999999"},
        {1234567.0f, "&4996b438"},
        {-7654321.0f, "&cae99762"},
        {std::numeric_limits<float>::infinity(), "&7f800000"},
        {-std::numeric_limits<float>::infinity(), "&ff800000"},
        {from_bits(0x7fc00001), "&7fc00001"},
        {from_bits(0x00000001), "&00000001"},
    };
    for (const format_case_t& c : cases) {
        SCOPED_TRACE(c.text);
        string_heap_t text;
        ASSERT_TRUE(sii_format_real(text, c.value));
        EXPECT_STREQ(text.c_str(), c.text);
        float back = 0.0f;
        ASSERT_TRUE(parse_real_text(text, back));
        EXPECT_EQ(bits(back), bits(c.value));
    }
    // Every whole number in the "%g" range survives, not only the ones above.
    for (float value = -8000000.0f; value <= 8000000.0f; value += 997.0f) {
        // Floats hold whole numbers exactly up to 2^24 (16777216), so adding 997 never rounds and
        // each value stays whole.
        string_heap_t text;
        sii_format_real(text, value);
        float back = 0.0f;
        ASSERT_TRUE(parse_real_text(text, back)) << text.c_str();
        ASSERT_EQ(bits(back), bits(value)) << text.c_str();
    }
}

TEST(SiiFormatTest, StringsAreBareOrQuotedWithEscapes) {
    struct escape_case_t {
        const char* text;
        const char* written; // null: bare
    };
    // The dot, the blank and the empty string force quotes. Line ends, quotes and backslashes have
    // short escapes; other bytes outside printable ASCII become \x and two lower-case digits, so a
    // tab is \x09.
    const escape_case_t cases[] = {
        {"abc_1", nullptr},      {"abc.1", "\"abc.1\""},
        {"a b", "\"a b\""},      {"", "\"\""},
        {"\t", "\"\\x09\""},     {"\xE9", "\"\\xe9\""},
        {"\x7F~", "\"\\x7f~\""}, {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        {"\r\n", "\"\\r\\n\""},
    };
    for (const escape_case_t& c : cases) {
        SCOPED_TRACE(c.text);
        // A bare string succeeds without writing out, so a caller must use the original text when
        // quoted comes back false.
        string_heap_t out("untouched");
        bool quoted = true;
        ASSERT_TRUE(sii_escape_string(c.text, out, quoted));
        EXPECT_EQ(quoted, c.written != nullptr);
        EXPECT_STREQ(out.c_str(), c.written ? c.written : "untouched");
    }
}

TEST(SiiFormatTest, UnescapeRefusesUnknownAndShortEscapes) {
    struct unescape_case_t {
        const char* text;
        const char* result; // null: refused
    };
    // The escape letter must be a lower-case x with two hexadecimal digits behind it. \t is
    // unknown here, which is why the writer's \x09 for a tab matters. \x00 is refused; a zero byte
    // would end a C string early.
    const unescape_case_t cases[] = {
        {"\\x4A", "J"},     {"\\x4a", "J"},     {"a\\\"b\\\\c\\n\\r", "a\"b\\c\n\r"},
        {"\\t", nullptr},   {"\\X4A", nullptr}, {"\\x4", nullptr},
        {"\\xg0", nullptr}, {"end\\", nullptr}, {"\\x00", nullptr},
    };
    for (const unescape_case_t& c : cases) {
        SCOPED_TRACE(c.text);
        string_heap_t out;
        ASSERT_EQ(sii_unescape_string(c.text, out), c.result != nullptr);
        if (c.result) {
            EXPECT_STREQ(out.c_str(), c.result);
        }
    }
}

TEST(SiiFormatTest, EveryByteSurvivesEscapeAndUnescape) {
    std::string all;
    // Zero is left out because it ends the C string and its escape is refused.
    for (int c = 1; c < 256; ++c) {
        all += char(c);
    }
    string_heap_t escaped;
    bool quoted = false;
    ASSERT_TRUE(sii_escape_string(all.c_str(), escaped, quoted));
    ASSERT_TRUE(quoted);
    // The reader takes the text between the quotes, so the first and last characters are dropped.
    const std::string inner(escaped.c_str() + 1, escaped.length() - 2);
    string_heap_t back;
    ASSERT_TRUE(sii_unescape_string(inner.c_str(), back));
    EXPECT_EQ(std::string(back.c_str()), all);
}

} // namespace
} // namespace kelvo
