/*
 * Checks how a command line is split into tokens, through three interfaces: tokenizer_t, which
 * fills fixed storage and can expand $name variables, tokenize_whole, which hands tokens to a
 * callback, and string_tokenizer_t, which cuts at runs of delimiters. Most tests walk a table of
 * lines and compare the resulting tokens as a vector. Expansion goes through one global lookup
 * function, so the fixture installs fake_lookup before a test and clears it afterwards. A test
 * that needs other variables swaps the lookup itself.
 */
#include "k3core/strings/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// 31 characters is the longest variable name the tokenizer reads: in "$" + NAME31 + "zz" the name
// stops after the last n, and "zz" stays as text behind the value.
const std::string NAME31(31, 'n');

// Console variables as the tests see them.
const char* fake_lookup(const char* name) {
    // Static, because the lookup returns a bare pointer into it that must outlive the call. The
    // 2000 characters bring a line close to the buffer's end in the limit tests.
    static const std::string long_value(2000, 'v');
    if (strcmp(name, "x") == 0)
        return "ex";
    if (strcmp(name, "y") == 0)
        return "why";
    if (name == NAME31)
        return "LONG";
    if (strcmp(name, "big") == 0)
        return long_value.c_str();
    return nullptr;
}

const char* lookup_without_x(const char* name) {
    return strcmp(name, "x") == 0 ? nullptr : fake_lookup(name);
}

// Copies the tokens out, so the result does not depend on t's storage, which the next tokenize
// call reuses.
std::vector<std::string> tokens_of(const tokenizer_t& t) {
    return std::vector<std::string>(t.tokens, t.tokens + t.token_count);
}

class TokenizerTest : public testing::Test {
  protected:
    void SetUp() override { tokenizer_set_var_lookup(fake_lookup); }
    void TearDown() override { tokenizer_set_var_lookup(nullptr); }
    tokenizer_t t;
};

TEST_F(TokenizerTest, QuotesEscapesAndExpansion) {
    struct case_t {
        std::string line;
        char separator;
        bool expand;
        std::vector<std::string> tokens;
    };
    // A space separator also splits at tabs, while a comma leaves tabs and spaces in the token.
    // Runs of separators give no empty token, but "" does. Single quotes keep $ and backslash as
    // they are; double quotes still expand. A $ with no name after it stays, ${} becomes nothing,
    // and "$unknown." leaves just the dot. A braced name that is too long is cut after 31
    // characters, so its "q}" remains as text.
    const case_t cases[] = {
        {R"(bind "a b" c\ d $x ${y}z)", ' ', true, {"bind", "a b", "c d", "ex", "whyz"}},
        {R"(bind "a b" c\ d $x ${y}z)", ' ', false, {"bind", "a b", "c d", "$x", "${y}z"}},
        {"  a\t\tb  ", ' ', true, {"a", "b"}},
        {"a, b,,c", ',', true, {"a", " b", "c"}},
        {"a\tb", ',', true, {"a\tb"}},
        {R"('$x \n' "$x \"q\"")", ' ', true, {R"($x \n)", R"(ex "q")"}},
        {R"(ab"c d"e 'f'g)", ' ', true, {"abc de", "fg"}},
        {R"(a "" b)", ' ', true, {"a", "", "b"}},
        {R"("open quote)", ' ', true, {"open quote"}},
        {"ab\\", ' ', true, {"ab"}},
        {"$ $- ${} $unknown. a$x", ' ', true, {"$", "$-", "", ".", "aex"}},
        {"$x_y ${x y}", ' ', true, {"", ""}},
        {"$" + NAME31 + "zz", ' ', true, {"LONGzz"}},
        {"${" + NAME31 + "}!", ' ', true, {"LONG!"}},
        {"${" + NAME31 + "q}", ' ', true, {"LONGq}"}},
        {"", ' ', true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Length -1 reads up to the terminating zero. The same t serves all the cases, so a token
        // left over from the previous line would show up in the comparison.
        EXPECT_TRUE(t.tokenize(c.line.c_str(), c.separator, -1, c.expand));
        EXPECT_EQ(tokens_of(t), c.tokens);
    }
}

// An unknown variable still yields its token, here an empty one for $x. With no lookup set, ${y}z
// loses its value too and only "z" remains.
TEST_F(TokenizerTest, UnknownOrUnavailableVariablesExpandToNothing) {
    const char* line = R"(bind "a b" c\ d $x ${y}z)";
    tokenizer_set_var_lookup(lookup_without_x);
    EXPECT_TRUE(t.tokenize(line, ' ', -1, true));
    EXPECT_EQ(tokens_of(t), (std::vector<std::string>{"bind", "a b", "c d", "", "whyz"}));

    tokenizer_set_var_lookup(nullptr);
    EXPECT_TRUE(t.tokenize(line, ' ', -1, true));
    EXPECT_EQ(tokens_of(t), (std::vector<std::string>{"bind", "a b", "c d", "", "z"}));
}

// Five characters of "abc def" are "abc d". Two of "$xyz" are "$x", so the limit also ends a
// variable name and the lookup is asked for x, not xyz.
TEST_F(TokenizerTest, LengthLimitsTheLineAndTokenizeAllNeverExpands) {
    EXPECT_TRUE(t.tokenize("abc def", ' ', 5, false));
    EXPECT_EQ(tokens_of(t), (std::vector<std::string>{"abc", "d"}));
    EXPECT_TRUE(t.tokenize("$xyz", ' ', 2, true));
    EXPECT_EQ(tokens_of(t), (std::vector<std::string>{"ex"}));
    EXPECT_TRUE(t.tokenize_all("ui $x 'a b'", ' '));
    EXPECT_EQ(tokens_of(t), (std::vector<std::string>{"ui", "$x", "a b"}));
}

TEST_F(TokenizerTest, TooManyTokensOrTooMuchTextFailsTheLine) {
    std::string tokens128;
    for (int i = 0; i < 128; ++i)
        tokens128 += "t ";
    const std::string text2047(2047, 'a');

    struct case_t {
        const char* what;
        std::string line;
        bool ok;
        uint32_t count;
        size_t last_length;
    };
    // The limits are 128 tokens and 2048 bytes of text, with one terminating zero per token. 2046
    // letters and their zero leave one byte, enough to start a second, empty token but not to
    // store its b. After 2047 letters no second token starts at all. A value that does not fit is
    // dropped whole: 48 + 2000 leaves no room for the zero, so the length stays 48, while 47 +
    // 2000 = 2047 just fits.
    const case_t cases[] = {
        {"128 tokens", tokens128, true, 128, 1},
        {"129 tokens", tokens128 + "u", false, 128, 1},
        {"text up to the last byte", text2047, true, 1, 2047},
        {"a character in the last byte", text2047 + "b", false, 1, 2047},
        {"a token after a full buffer", text2047 + " b", false, 1, 2047},
        {"a token starting in the last byte", std::string(2046, 'a') + " b", false, 2, 0},
        {"a value reaching the last byte", std::string(48, 'a') + "$big", false, 1, 48},
        {"a value ending before it", std::string(47, 'a') + "$big", true, 1, 2047},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(t.tokenize(c.line.c_str(), ' ', -1, true), c.ok);
        // Must stop the test on a mismatch, since the next line uses the count as an index into
        // the tokens.
        ASSERT_EQ(t.token_count, c.count);
        EXPECT_EQ(strlen(t.tokens[c.count - 1]), c.last_length);
    }
}

std::vector<std::string> whole_tokens(const char* line, char separator) {
    std::vector<std::string> out;
    // The lambda captures nothing and reaches the output vector through the context pointer.
    // Comparing strlen with length checks that the token is zero-terminated exactly at its end.
    auto add = [](void* context, const char* token, size_t length) {
        EXPECT_EQ(strlen(token), length);
        static_cast<std::vector<std::string>*>(context)->emplace_back(token, length);
    };
    EXPECT_TRUE(tokenize_whole(line, separator, add, &out));
    return out;
}

// tokenize_whole splits by the line tokenizer's rules, never expands, and takes lines of any
// number and length of tokens.
TEST_F(TokenizerTest, WholeTokenizingKeepsTheRulesWithoutTheLimits) {
    // 300 tokens exceed the 128 that tokenizer_t holds, and the doubled separators must not add
    // empty ones between them.
    std::string many_line;
    std::vector<std::string> many_tokens;
    for (int i = 0; i < 300; ++i) {
        many_line += std::to_string(i) + "||";
        many_tokens.push_back(std::to_string(i));
    }
    const std::string long_text(3000, 'a');
    struct case_t {
        std::string line;
        char separator;
        std::vector<std::string> tokens;
    };
    const case_t cases[] = {
        {R"(bind "a b" c\ d $x ${y}z)", ' ', {"bind", "a b", "c d", "$x", "${y}z"}},
        {"  a\t\tb  ", ' ', {"a", "b"}},
        {"a\tb", ',', {"a\tb"}},
        {R"(a|'b|c'|"d|\"e"|f\|g)", '|', {"a", "b|c", "d|\"e", "f|g"}},
        {R"(a "" b)", ' ', {"a", "", "b"}},
        {R"("open quote)", ' ', {"open quote"}},
        {"ab\\", ' ', {"ab"}},
        {"", ' ', {}},
        {many_line, '|', many_tokens},
        {long_text + "|'" + long_text + "|'|x", '|', {long_text, long_text + "|", "x"}},
    };
    for (const auto& c : cases) {
        // Some lines run to thousands of characters, so the trace shows just the first 40.
        SCOPED_TRACE(c.line.substr(0, 40));
        EXPECT_EQ(whole_tokens(c.line.c_str(), c.separator), c.tokens);
    }
    // A null line counts as success with no tokens; the helper itself expects the true result.
    EXPECT_EQ(whole_tokens(nullptr, ' '), std::vector<std::string>{});
}

// Each character of the delimiter string separates on its own, so " ;" splits "x y;z" twice. Null
// delimiters leave the text in one piece, and null text has no tokens.
TEST(StringTokenizerTest, SplitsAtRunsOfDelimiters) {
    struct case_t {
        const char* text;
        const char* delimiters;
        std::vector<std::string> tokens;
    };
    const case_t cases[] = {
        {"a,,b,", ",", {"a", "b"}},
        {",,a", ",", {"a"}},
        {",,,", ",", {}},
        {"", ",", {}},
        {nullptr, ",", {}},
        {"a b", nullptr, {"a b"}},
        {"x y;z", " ;", {"x", "y", "z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "null");
        string_tokenizer_t tok(c.text, c.delimiters);
        std::vector<std::string> got;
        string_heap_t token;
        while (tok.next(&token))
            got.emplace_back(token.data);
        EXPECT_EQ(got, c.tokens);
        EXPECT_FALSE(tok.has_more());
    }
}

// A string_local_t<3> has room for two characters and the zero, so "abcd" is cut to "ab".
// next_checked reports the cut by returning false, while next returns true for the same token.
TEST(StringTokenizerTest, CheckedNextAndRest) {
    string_tokenizer_t tok("abcd,e,f g", ",");
    string_local_t<3> small;
    EXPECT_FALSE(tok.next_checked(small));
    EXPECT_STREQ(small.data, "ab");

    string_tokenizer_t same("abcd,e,f g", ",");
    EXPECT_TRUE(same.next(&small));
    // A null target skips a token, here "e", so rest then takes "f g" unsplit and leaves nothing
    // for later calls.
    EXPECT_TRUE(same.next(nullptr));
    string_heap_t rest;
    EXPECT_TRUE(same.rest(rest));
    EXPECT_STREQ(rest.data, "f g");
    EXPECT_FALSE(same.rest(rest));
    EXPECT_FALSE(same.next(&rest));
}

} // namespace
} // namespace kelvo
