/*
 * Drives the lexer one request at a time: the caller sets a state naming the kind of token it
 * wants, and sii_lex reads that token from the current position or logs an error. Results are left
 * in fields of the lexer, and the state decides which field to read. The position carries over
 * between requests, so the calls in a test must follow the order of its text. Failures are checked
 * through the captured messages, a line with the location followed by one with the reason.
 */
#include "ufs/ufs.h"
#include "unit_test_support.h"
#include "units/sii/sii_lexer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// A lexer over text (the two closing zero bytes added) and the messages it logs.
struct lexer_fixture_t {
    explicit lexer_fixture_t(const std::string& text, uint32_t kind = FS_DEVICE_UFS)
        : buffer(text + std::string(2, '\0')),
          lexer("/t.sii", kind, buffer.data(), uint32_t(buffer.size())) {}

    bool lex(uint32_t state) {
        // The state is set anew for each request, because it decides what the same characters
        // mean: "1" can be a number or a Boolean.
        sii_lexer_set_state(lexer, state);
        return sii_lex(lexer);
    }
    // The error lines logged so far, without their level.
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const std::string& line : messages.lines) {
            // Each captured line starts with its level and a colon. Only level 3 is kept, and
            // substr(2) drops those two characters. Searching backwards from position 0 tests the
            // start of the line only.
            if (line.rfind("3:", 0) == 0) {
                out.push_back(line.substr(2));
            }
        }
        return out;
    }

    // Must be declared before lexer: members are initialised in this order, and the lexer is given
    // a pointer into this buffer.
    std::string buffer;
    sii_lexer_t lexer;
    test_unit_messages_t messages;
};

TEST(SiiLexerTest, VectorsAndQuaternionsFollowTheirPunctuation) {
    {
        lexer_fixture_t f("(1, 2)");
        // The error names the first character that does not fit: ')' stands where the comma before
        // the third number should be.
        EXPECT_FALSE(f.lex(SII_VEC3));
        EXPECT_EQ(f.errors(), (std::vector<std::string>{"[unit] File '/t.sii', line 1:",
                                                        "Expecting 3D vector, found ')'"}));
    }
    {
        // Blanks, line ends and comments may surround every piece.
        lexer_fixture_t f("( 1 ;\n2 /* c */, &40400000 // x\n, $00008040 )");
        ASSERT_TRUE(f.lex(SII_QUAT));
        // w comes first and is set off by a semicolon, then x, y and z with commas. &40400000 is
        // 3, and $00008040, with its bytes lowest first, is 0x40800000 or 4.
        EXPECT_EQ(f.lexer.quaternion.w, 1.0f);
        EXPECT_EQ(f.lexer.quaternion.x, 2.0f);
        EXPECT_EQ(f.lexer.quaternion.y, 3.0f);
        EXPECT_EQ(f.lexer.quaternion.z, 4.0f);
        // Counting starts at 1, and two line ends were passed: the one after the semicolon and the
        // one closing the line comment.
        EXPECT_EQ(f.lexer.file->line, 3u);
    }
    {
        lexer_fixture_t f("(1, 2, 3, 4)");
        // A comma after the first number is refused, as a quaternion needs the semicolon there.
        EXPECT_FALSE(f.lex(SII_QUAT));
        EXPECT_EQ(f.errors().back(), "Expecting quaternion, found ','");
    }
    {
        lexer_fixture_t f("(1, 2.5, -3e1) (0, 0)");
        ASSERT_TRUE(f.lex(SII_VEC3));
        // The third number is found at index 4, so an index into components is not the number's
        // position in the vector. The next request writes over the same array.
        EXPECT_EQ(f.lexer.components[4], -30.0f);
        ASSERT_TRUE(f.lex(SII_VEC2));
        EXPECT_EQ(f.lexer.components[0], 0.0f);
    }
}

TEST(SiiLexerTest, NumbersConvertOrFailWithTheirWord) {
    struct number_case_t {
        const char* text;
        uint32_t state;
        bool ok;
        uint64_t value;    // signed, unsigned or real bits, by state
        const char* error; // the "Expecting" line of a failure
    };
    // A leading 0 does not mean octal: "010" is 10. Values out of range clamp, so
    // 18446744073709551616, one above the largest, gives UINT64_MAX, the same value as nil.
    // Unsigned numbers may carry '+' but not '-'. A bit pattern that is too short or has a wrong
    // digit is reported by its first character, '&' or '$', not by the digit at fault.
    const number_case_t cases[] = {
        {"0x10", SII_INT, true, 16, nullptr},
        {"010", SII_INT, true, 10, nullptr},
        {"-0x10", SII_INT, true, uint64_t(-16), nullptr},
        {"99999999999999999999", SII_INT, true, uint64_t(INT64_MAX), nullptr},
        {"-99999999999999999999", SII_INT, true, uint64_t(INT64_MIN), nullptr},
        {"nil", SII_INT, false, 0, "Expecting integral value, found 'n'"},
        {"-0x10", SII_UINT, false, 0, "Expecting unsigned value, found '-'"},
        {"+0XfF", SII_UINT, true, 255, nullptr},
        {"NiL", SII_UINT, true, UINT64_MAX, nullptr},
        {"nilu", SII_UINT, true, UINT64_MAX, nullptr},
        {"99999999999999999999", SII_UINT, true, UINT64_MAX, nullptr},
        {"9999999999999999999", SII_UINT, true, 9999999999999999999u, nullptr},
        {"12345678901234567890", SII_UINT, true, 12345678901234567890u, nullptr},
        {"18446744073709551615", SII_UINT, true, UINT64_MAX, nullptr},
        {"18446744073709551616", SII_UINT, true, UINT64_MAX, nullptr},
        {"$0000803f", SII_REAL, true, 0x3f800000, nullptr},
        {"&3f800000", SII_REAL, true, 0x3f800000, nullptr},
        {"1.5f", SII_REAL, true, 0x3fc00000, nullptr},
        {"&3f8", SII_REAL, false, 0, "Expecting real number, found '&'"},
        {"&3F80000g", SII_REAL, false, 0, "Expecting real number, found '&'"},
        {"$g000803f", SII_REAL, false, 0, "Expecting real number, found '$'"},
        {"&BF800000", SII_REAL, true, 0xbf800000, nullptr},
        {"$0000C0BF", SII_REAL, true, 0xbfc00000, nullptr},
        {"x", SII_REAL, false, 0, "Expecting real number, found 'x'"},
    };
    for (const number_case_t& c : cases) {
        SCOPED_TRACE(c.text);
        lexer_fixture_t f(c.text);
        ASSERT_EQ(f.lex(c.state), c.ok);
        if (!c.ok) {
            EXPECT_EQ(f.errors().back(), c.error);
            continue;
        }
        // All kinds are compared as 64 unsigned bits: -16 is cast the same way in the table, and a
        // real is compared by its bit pattern.
        uint64_t got = f.lexer.unsigned_value;
        if (c.state == SII_INT) {
            got = uint64_t(f.lexer.signed_value);
        } else if (c.state == SII_REAL) {
            uint32_t b;
            memcpy(&b, &f.lexer.real_value, 4);
            got = b;
        }
        EXPECT_EQ(got, c.value);
    }
}

// A token ends where its rule ends: the rest is the next token.
TEST(SiiLexerTest, LongestMatchLeavesTheRestForTheNextRequest) {
    // At most 16 hexadecimal digits: a 17th is the next token.
    lexer_fixture_t hex("0xFEDCBA98765432107");
    ASSERT_TRUE(hex.lex(SII_UINT));
    EXPECT_EQ(hex.lexer.unsigned_value, 0xFEDCBA9876543210u);
    ASSERT_TRUE(hex.lex(SII_UINT));
    EXPECT_EQ(hex.lexer.unsigned_value, 7u);

    lexer_fixture_t f("1f &3f80000012 yesno 0x1F 12ab \"check\" -3");
    // Without a decimal point the f is no suffix, unlike in "1.5f": the real ends after the 1 and
    // f is left over as a name.
    ASSERT_TRUE(f.lex(SII_REAL));
    ASSERT_TRUE(f.lex(SII_ATTR_NAME));
    EXPECT_STREQ(f.lexer.token.c_str(), "f");
    // The pattern takes eight digits, 3f800000 or 1, and leaves 12 for the next request.
    ASSERT_TRUE(f.lex(SII_REAL));
    EXPECT_EQ(f.lexer.real_value, 1.0f);
    ASSERT_TRUE(f.lex(SII_UINT));
    EXPECT_EQ(f.lexer.unsigned_value, 12u);
    // No blank is needed between tokens: "yesno" gives yes, then no.
    ASSERT_TRUE(f.lex(SII_BOOL));
    EXPECT_TRUE(f.lexer.bool_value);
    ASSERT_TRUE(f.lex(SII_BOOL));
    EXPECT_FALSE(f.lexer.bool_value);
    ASSERT_TRUE(f.lex(SII_ENUM));
    EXPECT_FALSE(f.lexer.enum_is_name);
    EXPECT_EQ(f.lexer.signed_value, 31);
    // The longest match wins: "12ab" is a name, although the number 12 would fit its start.
    ASSERT_TRUE(f.lex(SII_ENUM));
    EXPECT_TRUE(f.lexer.enum_is_name);
    EXPECT_STREQ(f.lexer.token.c_str(), "12ab");
    ASSERT_TRUE(f.lex(SII_ENUM));
    EXPECT_STREQ(f.lexer.token.c_str(), "check");
    ASSERT_TRUE(f.lex(SII_ENUM));
    EXPECT_EQ(f.lexer.signed_value, -3);
    EXPECT_TRUE(f.lex(SII_END));
}

TEST(SiiLexerTest, BooleansInEveryAcceptedForm) {
    // The first four words are false and the last four true, which the check i >= 4 relies on.
    // Letter case does not matter, and quotes are allowed as a pair.
    const char* words[] = {"0", "false", "NO", "\"No\"", "1", "True", "yes", "\"YES\""};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(words[i]);
        lexer_fixture_t f(words[i]);
        ASSERT_TRUE(f.lex(SII_BOOL));
        EXPECT_EQ(f.lexer.bool_value, i >= 4);
        EXPECT_TRUE(f.lex(SII_END));
    }
    lexer_fixture_t f("\"yes");
    // An opening quote without its partner is not skipped to reach the word; it is itself the
    // error.
    EXPECT_FALSE(f.lex(SII_BOOL));
    EXPECT_EQ(f.errors().back(), "Expecting Boolean value, found '\"'");
}

TEST(SiiLexerTest, IndexPartForms) {
    {
        lexer_fixture_t f(": [ ] [ 2 ]:");
        // The index is optional: at a colon the request succeeds, takes nothing and reports that
        // no index was given.
        ASSERT_TRUE(f.lex(SII_INDEX));
        EXPECT_FALSE(f.lexer.index_given);
        ASSERT_TRUE(f.lex(SII_COLON)); // the count line's colon was left in place
        ASSERT_TRUE(f.lex(SII_INDEX));
        EXPECT_TRUE(f.lexer.index_given);
        // Empty brackets count as a given index with the value 0xFFFFFFFF, which sets them apart
        // from both a missing index and a number.
        EXPECT_EQ(f.lexer.index, 0xFFFFFFFFu);
        ASSERT_TRUE(f.lex(SII_INDEX));
        EXPECT_EQ(f.lexer.index, 2u);
        ASSERT_TRUE(f.lex(SII_COLON));
    }
    lexer_fixture_t f("[x]");
    EXPECT_FALSE(f.lex(SII_INDEX));
    EXPECT_EQ(f.errors().back(), "Expecting index, found 'x'");
}

TEST(SiiLexerTest, StringsAndNames) {
    lexer_fixture_t f("a.b_1 \"two\nlines\\x21\" \"bad\\t\" ");
    ASSERT_TRUE(f.lex(SII_STRING));
    EXPECT_STREQ(f.lexer.token.c_str(), "a.b_1");
    // The quotes are removed and escapes decoded: \x21 is '!'. The line end inside the quotes is
    // kept as text.
    ASSERT_TRUE(f.lex(SII_STRING));
    EXPECT_STREQ(f.lexer.token.c_str(), "two\nlines!");
    // A line end inside a quoted string does not count as a line.
    EXPECT_EQ(f.lexer.file->line, 1u);
    // \t is not a known escape, so the whole literal is refused and shown as written, with its
    // quotes and backslash.
    EXPECT_FALSE(f.lex(SII_STRING));
    EXPECT_EQ(f.errors().back(), "Expecting string literal, found '\"bad\\t\"'");

    lexer_fixture_t names("\"\" ui::button::x :: x");
    // An empty pair of quotes is a valid unit name and gives an empty token.
    ASSERT_TRUE(names.lex(SII_UNIT_NAME));
    EXPECT_STREQ(names.lexer.token.c_str(), "");
    ASSERT_TRUE(names.lex(SII_TYPE_NAME));
    EXPECT_STREQ(names.lexer.token.c_str(), "ui::button::x");
    // "::" joins the parts of a type name but cannot begin one.
    EXPECT_FALSE(names.lex(SII_TYPE_NAME));
    EXPECT_EQ(names.errors().back(), "Expecting unit type name or closing bracket, found ':'");
}

TEST(SiiLexerTest, CommentsAndTheirLineEnds) {
    // An inner "/*" is comment text; the first "*/" ends the comment.
    lexer_fixture_t f("# one\n// two\n/* three /* still\n */ }\n");
    // A closing bracket also satisfies a request for an attribute name; the empty token is how the
    // caller tells it from a name.
    ASSERT_TRUE(f.lex(SII_ATTR_NAME));
    EXPECT_STREQ(f.lexer.token.c_str(), "");
    EXPECT_EQ(f.lexer.file->line, 4u);
    EXPECT_TRUE(f.lex(SII_END));

    // A line comment needs its line end.
    lexer_fixture_t last("}\n// no line end");
    ASSERT_TRUE(last.lex(SII_ATTR_NAME));
    // The unfinished comment is not skipped, so its first slash is reported as a stray character.
    EXPECT_FALSE(last.lex(SII_END));
    EXPECT_EQ(last.errors(), (std::vector<std::string>{"[unit] File '/t.sii', line 2:",
                                                       "Expecting end of file, found '/'"}));
}

TEST(SiiLexerTest, EndsAndStrayBytes) {
    struct end_case_t {
        const char* name;
        std::string text;
        uint32_t first; // a request that succeeds before the failing one (0: none)
        uint32_t state;
        std::vector<std::string> errors;
    };
    // Running out of text gives a message without a line number, while a stray character gives its
    // line. The zero byte case passes a length of 3, since the string would otherwise stop after
    // "a"; the lexer must tell that zero from the two that close the buffer.
    const end_case_t cases[] = {
        {"end inside an attribute block",
         " a",
         SII_ATTR_NAME,
         SII_ATTR_NAME,
         {"[unit] File '/t.sii':", "Unexpected end of file."}},
        {"open comment",
         "/* a",
         0,
         SII_ATTR_NAME,
         {"[unit] File '/t.sii':", "Unexpected end of file."}},
        {"indented directive",
         "\n @include \"x.sii\"\n",
         0,
         SII_ATTR_NAME,
         {"[unit] File '/t.sii', line 2:",
          "Expecting attribute name or closing bracket, found '@'"}},
        {"zero byte",
         std::string("a\0b", 3),
         SII_ATTR_NAME,
         SII_END,
         {"[unit] File '/t.sii', line 1:", "Expecting end of file, found '\\x00'"}},
        {"not a reader's state",
         "x",
         0,
         SII_INITIAL,
         {"[unit] File '/t.sii', line 1:", "Expecting valid input, found 'x'"}},
    };
    for (const end_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        lexer_fixture_t f(c.text);
        // The earlier request moves the position past the valid part, so that the failing one
        // starts at the place under test.
        if (c.first) {
            ASSERT_TRUE(f.lex(c.first));
        }
        EXPECT_FALSE(f.lex(c.state));
        EXPECT_EQ(f.errors(), c.errors);
    }
}

} // namespace
} // namespace kelvo
