// Text between Windows-1252 and UTF-16: a whole zero-ended text comes back without its zero,
// a counted one as counted, and characters Windows-1252 lacks become '?'.
#include "platform/win32/plat_wide.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

TEST(win32_wide_test, text_converts_both_ways) {
    EXPECT_EQ(plat_wide_from_1252("Fen\xEAtre \x80"), L"Fen\u00eatre \u20ac");
    EXPECT_EQ(plat_1252_from_wide(L"Fen\u00eatre \u20ac"), "Fen\xEAtre \x80");
    EXPECT_EQ(plat_1252_from_wide(L"ab\u0416"), "ab?");
    EXPECT_EQ(plat_1252_from_wide(L"abc", 2), "ab");
    EXPECT_EQ(plat_1252_from_wide(L""), "");
}

} // namespace
} // namespace kelvo
