// The performance counter as the host clock, and the test clock hook over it.
#include "platform/plat_time.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(plat_time_win32, the_counter_rises_with_its_frequency) {
    const uint64_t frequency = plat_time_frequency();
    // The frequency is the divisor below, so a zero stops the test here.
    ASSERT_GT(frequency, 1000u);
    uint64_t before = 0, after = 0;
    ASSERT_TRUE(plat_time_counter(&before));
    plat_sleep_ms(50);
    ASSERT_TRUE(plat_time_counter(&after));
    const double seconds = double(after - before) / double(frequency);
    // The lower bound is 5 ms under the sleep, for a wake-up slightly early; the upper one is wide
    // enough for a busy machine.
    EXPECT_GE(seconds, 0.045);
    EXPECT_LT(seconds, 5.0);
}

uint64_t test_clock_now = 7;
bool test_clock_read(uint64_t* counter) {
    *counter = test_clock_now;
    return true;
}

TEST(plat_time_win32, an_installed_clock_replaces_the_counter_until_removed) {
    const uint64_t host_frequency = plat_time_frequency();
    // The frequency of 1000 and the fixed count of 7 are both told apart easily from the host's
    // own answers.
    const plat_clock_t clock = {1000, test_clock_read};
    plat_time_set_clock(&clock);
    uint64_t counter = 0;
    EXPECT_EQ(plat_time_frequency(), 1000u);
    ASSERT_TRUE(plat_time_counter(&counter));
    EXPECT_EQ(counter, 7u);
    // The hook is removed before the local clock goes out of scope.
    plat_time_set_clock(nullptr);
    EXPECT_EQ(plat_time_frequency(), host_frequency);
}

TEST(plat_time_win32, local_time_converts_through_the_c_library) {
    std::tm when{};
    // This is 14 November 2023 in UTC. Years count from 1900 and months from 0, hence 123 and 10,
    // and mid-month no time zone can change either.
    ASSERT_TRUE(plat_local_time(std::time_t(1700000000), &when));
    EXPECT_EQ(when.tm_year, 123);
    EXPECT_EQ(when.tm_mon, 10);
    EXPECT_FALSE(plat_local_time(std::time_t(-1), &when));
}

} // namespace
} // namespace kelvo
