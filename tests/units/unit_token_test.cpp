/*
 * Checks that short texts pack into 64-bit token values and unpack again. token_from_string and
 * token_text_is_valid have to agree on each sample text, and upper and lower case have to give the
 * same value. token_to_string is then fed those values, with and without the destroyed mark, and
 * also a target that is too small and a number that no text packs to.
 */
#include "units/unit_token.h"

#include "k3core/strings/strings.h"

#include <gtest/gtest.h>

#include <cctype>

namespace kelvo {
namespace {

TEST(TokenTest, PacksValidTextsAndRefusesInvalidOnes) {
    // Expected values from the base-38 rule, first character lowest: "ba" = 12 + 11 * 38.
    struct case_t {
        const char* text;
        bool valid;
        uint64_t value;
    };
    const case_t cases[] = {
        {"", true, 0},
        {"a", true, 11},
        {"0", true, 1},
        {"_", true, 37},
        {"ba", true, 430},
        {"bus_stop_12", true, 19328988573769026u},
        {"Bus_Stop_12", true, 19328988573769026u},
        {"BUS_STOP_12", true, 19328988573769026u},
        // Twelve of the highest digit: 38^12 - 1, the largest value, still below bit 63.
        {"____________", true, 9065737908494995455u},
        {"abcdefghijklm", false, 0},
        {"bus-stop", false, 0},
        {"a b", false, 0},
        {"a.b", false, 0},
        {"\xe9t\xe9", false, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text);
        // 12345 is not the expected value of a row, so a token left alone can be told from one
        // overwritten with 0.
        token_t t{12345};
        EXPECT_EQ(token_from_string(c.text, t), c.valid);
        EXPECT_EQ(token_text_is_valid(c.text), c.valid);
        EXPECT_EQ(t.value, c.valid ? c.value : 12345u); // a refused text leaves out untouched
    }
}

TEST(TokenTest, UnpacksToLowerCaseAndIgnoresTheDestroyedMark) {
    const char* texts[] = {"", "Bus_Stop_12", "ABCDEFGHIJKL", "0123456789_z", "x"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        token_t t;
        ASSERT_TRUE(token_from_string(text, t));
        string_local_t<16> lower(text);
        for (uint32_t i = 0; i < lower.length(); ++i) {
            lower[i] = char(tolower(lower[i]));
        }
        // The old content shows that unpacking replaces the string and does not append to it.
        string_heap_t out("old");
        EXPECT_TRUE(token_to_string(out, t));
        EXPECT_STREQ(out.c_str(), lower.c_str());
        t.value |= TOKEN_DESTROYED_BIT;
        EXPECT_TRUE(token_to_string(out, t));
        EXPECT_STREQ(out.c_str(), lower.c_str());
    }
}

TEST(TokenTest, UnpackingIntoATooSmallStringCutsAndReportsIt) {
    token_t t;
    ASSERT_TRUE(token_from_string("bus_stop_12", t));
    // Room for four characters includes the terminator, so three letters are left.
    string_local_t<4> out;
    EXPECT_FALSE(token_to_string(out, t));
    EXPECT_STREQ(out.c_str(), "bus");
}

TEST(TokenTest, UnpackingAValueNoTextPacksToStaysWithinTwelveCharacters) {
    string_heap_t out;
    // With the other bits all set the number lies above 38^12 - 1.
    EXPECT_TRUE(token_to_string(out, token_t{~TOKEN_DESTROYED_BIT}));
    EXPECT_LE(out.length(), TOKEN_MAX_LENGTH);
}

} // namespace
} // namespace kelvo
