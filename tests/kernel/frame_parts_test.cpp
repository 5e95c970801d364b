#include "kernel/sys/frame_parts.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

uint64_t fake_now = 0;
uint64_t fake_clock() {
    return fake_now;
}

class frame_parts_test : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_now = 1000;
        frame_parts_reset(fake_clock);
    }
    void TearDown() override { frame_parts_reset(); }
    static void pass(uint64_t ns) { fake_now += ns; }
};

// Nested parts are charged their own time only: the outer part gets what runs before and
// after the inner one, the inner one what runs inside it, the rest goes to "other".
TEST_F(frame_parts_test, NestedPartsAreChargedTheirOwnTimeOnly) {
    pass(5);
    frame_part_enter(FRAME_PART_RENDER);
    pass(10);
    {
        const frame_part_scope_t ui(FRAME_PART_UI);
        pass(20);
        frame_part_enter(FRAME_PART_RENDER);
        pass(40);
        {
            const frame_part_scope_t gl(FRAME_PART_GL);
            pass(80);
        }
        pass(160);
        frame_part_leave();
        pass(320);
    }
    pass(640);
    frame_part_leave();
    pass(1280);
    frame_parts_count_frame();
    frame_parts_count_frame();

    const frame_parts_totals_t totals = frame_parts_totals();
    EXPECT_EQ(totals.ns[FRAME_PART_OTHER], 5u + 1280u);
    EXPECT_EQ(totals.ns[FRAME_PART_RENDER], 10u + 40u + 160u + 640u);
    EXPECT_EQ(totals.ns[FRAME_PART_UI], 20u + 320u);
    EXPECT_EQ(totals.ns[FRAME_PART_GL], 80u);
    EXPECT_EQ(totals.ns[FRAME_PART_WORLD], 0u);
    EXPECT_EQ(totals.frames, 2u);
}

// An open part is charged up to the moment the totals are read, and goes on being charged.
TEST_F(frame_parts_test, TotalsChargeTheOpenPartUpToNow) {
    frame_part_enter(FRAME_PART_TRAFFIC);
    pass(7);
    EXPECT_EQ(frame_parts_totals().ns[FRAME_PART_TRAFFIC], 7u);
    pass(3);
    frame_part_leave();
    EXPECT_EQ(frame_parts_totals().ns[FRAME_PART_TRAFFIC], 10u);
}

// A clock that steps back charges nothing for that step; time counts on from the new reading.
TEST_F(frame_parts_test, ClockSteppingBackChargesNothing) {
    frame_part_enter(FRAME_PART_UI);
    fake_now -= 500;
    frame_part_leave();
    frame_part_enter(FRAME_PART_UI);
    pass(4);
    frame_part_leave();
    EXPECT_EQ(frame_parts_totals().ns[FRAME_PART_UI], 4u);
}

// Parts deeper than the kept depth are charged to the deepest kept one, and the leaves still
// pair with the enters; a leave with nothing open and an unknown part change nothing else.
TEST_F(frame_parts_test, DeepNestingUnpairedLeavesAndUnknownPartsStayBounded) {
    for (int i = 0; i < 15; ++i)
        frame_part_enter(FRAME_PART_WORLD);
    frame_part_enter(FRAME_PART_PHYSICS); // the 16th, the deepest kept
    for (int i = 0; i < 30; ++i)
        frame_part_enter(FRAME_PART_GL);
    pass(9);
    for (int i = 0; i < 30; ++i)
        frame_part_leave();
    pass(4);
    frame_part_leave();
    pass(2);
    for (int i = 0; i < 15; ++i)
        frame_part_leave();
    frame_part_leave(); // nothing open
    pass(1);
    frame_part_enter(frame_part_t(FRAME_PART_COUNT + 3));
    pass(6);
    frame_part_leave();

    const frame_parts_totals_t totals = frame_parts_totals();
    EXPECT_EQ(totals.ns[FRAME_PART_PHYSICS], 13u);
    EXPECT_EQ(totals.ns[FRAME_PART_GL], 0u);
    EXPECT_EQ(totals.ns[FRAME_PART_WORLD], 2u);
    EXPECT_EQ(totals.ns[FRAME_PART_OTHER], 7u);
    EXPECT_STREQ(frame_part_name(FRAME_PART_GL), "gl");
    EXPECT_STREQ(frame_part_name(frame_part_t(FRAME_PART_COUNT)), "?");
}

} // namespace
} // namespace kelvo
