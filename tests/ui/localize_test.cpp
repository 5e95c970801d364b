// Localisation tokens: replacement in place, back-to-back tokens, nested tokens and the pass
// limit, the error paths and the two alternating result strings.
#include "kernel/sys_messages.h"
#include "ui/markup/localize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// A translation that names itself 20 times, one of a million characters without a token, and
// one as long as a localised text may be.
const std::string SELF_20 = [] {
    std::string text;
    for (int k = 0; k < 20; ++k)
        text += "@@self@@";
    return text;
}();
const std::string HUGE_TEXT(1000000, 'h');
const std::string FULL_TEXT(LOCALIZE_TEXT_MAX, 'f');

// name -> translation; the chain l1 -> l2 -> ... -> l5 is five levels deep.
const char* translate(const char* name) {
    if (std::strcmp(name, "self") == 0)
        return SELF_20.c_str();
    if (std::strcmp(name, "huge") == 0)
        return HUGE_TEXT.c_str();
    if (std::strcmp(name, "full") == 0)
        return FULL_TEXT.c_str();
    static const std::pair<const char*, const char*> table[] = {
        {"hi", "hello"},   {"bus", "coach"},  {"l1", "1@@l2@@"}, {"l2", "2@@l3@@"},
        {"l3", "3@@l4@@"}, {"l4", "4@@l5@@"}, {"l5", "5"},       {"empty", ""},
    };
    for (const auto& [key, text] : table)
        if (std::strcmp(key, name) == 0)
            return text;
    return nullptr;
}

class LocalizeTest : public testing::Test {
  protected:
    void SetUp() override {
        localize_init();
        localize_translate = &translate;
    }
    void TearDown() override {
        localize_translate = nullptr;
        localize_buffers_destroy();
    }
    captured_messages_t messages;
};

TEST_F(LocalizeTest, TokensAreReplaced) {
    const std::pair<const char*, const char*> cases[] = {
        {"say @@hi@@ now", "say hello now"},
        {"@@hi@@@@bus@@", "hellocoach"}, // back to back
        {"a @ b @c@", "a @ b @c@"},      // single '@' copied
        {"", ""},
        {"@@empty@@x", "x"},
        {"@@l1@@", "1234@@l5@@"}, // four passes, then the marker stays
        {"@@l2@@", "2345"},
        {"x@@missing@@y", "xy"}, // dropped, logged
        {"ab@@hi", "ab"},        // no closing marker: the text before it
    };
    for (const auto& [text, want] : cases)
        EXPECT_STREQ(localize(text), want) << text;
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>({"[localize] Could not translate token 'missing'.",
                                        "[localize] Could not find end of tag 'hi'."}));
    EXPECT_STREQ(localize(nullptr), "");
}

// A text that would grow beyond LOCALIZE_TEXT_MAX characters (a token that names itself grows
// twentyfold with every pass) is cut there with one error, and no further pass runs.
TEST_F(LocalizeTest, LongResultsAreCutWithOneError) {
    std::string many_huge;
    for (int k = 0; k < 100; ++k)
        many_huge += "@@huge@@";
    const std::string long_plain(LOCALIZE_TEXT_MAX + 10, 'p');
    struct case_t {
        std::string text;
        std::string start; // the result begins so
        bool cut;
    };
    const case_t cases[] = {
        {"@@self@@", "@@self@@@@self@@", true},
        {many_huge, "hhhh", true},
        {long_plain, "pppp", true},
        {"@@full@@", "ffff", false},
        {"a@@full@@", "affff", true},
        {"@@self@@@@full@@", "@@self@@", true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        messages.lines.clear();
        const std::string result = localize(c.text.c_str());
        EXPECT_EQ(result.size(), size_t(LOCALIZE_TEXT_MAX));
        EXPECT_EQ(result.compare(0, c.start.size(), c.start), 0) << result.substr(0, 40);
        const std::vector<std::string> cut_error = {"[localize] The text grows beyond " +
                                                    std::to_string(LOCALIZE_TEXT_MAX) +
                                                    " characters; the rest is dropped."};
        EXPECT_EQ(messages.texts(MSG_ERROR), c.cut ? cut_error : std::vector<std::string>{});
    }
}

TEST_F(LocalizeTest, ResultsAlternateBetweenTwoStrings) {
    const char* first = localize("@@hi@@");
    const char* second = localize("@@bus@@");
    EXPECT_NE(first, second);
    EXPECT_STREQ(first, "hello"); // survives one further call
    EXPECT_STREQ(second, "coach");
    const char* third = localize("x");
    EXPECT_EQ(third, first); // the third call overwrites the first result
}

TEST_F(LocalizeTest, TheDefaultCallbackGivesEmptyText) {
    localize_translate = nullptr;
    EXPECT_STREQ(localize("a@@hi@@b"), "ab");
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

} // namespace
} // namespace kelvo
