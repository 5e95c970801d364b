// Localisation tokens: replacement in place, back-to-back tokens, nested tokens and the pass
// limit, the error paths and the two alternating result strings.
#include "kernel/sys_messages.h"
#include "ui/localize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// name -> translation; the chain l1 -> l2 -> ... -> l5 is five levels deep.
const char* translate(const char* name) {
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
