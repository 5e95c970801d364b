/*
 * Feeds events to the input core tick by tick and checks what comes out: commands fired, impulse
 * values, trigger states and the UI's key buffer. Key, wheel and command behaviour is laid down in
 * a table of sequences, mouse motion in a second table, and the remaining tests cover single rules
 * such as the release delay, the queue limit and loss of focus. Events only take effect when the
 * fixture's tick helper runs inp_tick, and state carries over from one tick to the next, so the
 * order of the steps is part of each case.
 */
#include "input/input_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

ievent_t down(uint32_t key) {
    return ievent_key(true, key);
}
ievent_t up(uint32_t key) {
    return ievent_key(false, key);
}

// What one tick takes and what it must leave.
struct tick_case_t {
    std::vector<ievent_t> events;
    strings commands;  // posted in the tick
    // The sum over the triggers bound to it, so two held keys give 2.
    float forward;     // value of "forward"
    bool fired;        // "forward" fired in the tick
    strings keys;      // the UI's key buffer
};

struct sequence_t {
    const char* name;
    // Disabling is counted. With 2 the test enables once again before the first tick, which must
    // not be enough.
    int32_t disable; // times the bindings are disabled before the first tick
    std::vector<tick_case_t> ticks;
};

// "w", "uarrow" and the wheel move "forward"; "e" moves it and runs a command; "f10" runs a
// command, "grave" a privileged one.
class InputTickTest : public input_fixture {
  protected:
    // "e" has both an impulse and a command, which shows that a key with a command is kept from
    // the UI although it also moves "forward".
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(input_fixture::SetUp());
        bind_impulse(KEY_W, IMP_FORWARD);
        bind_impulse(KEY_UARROW, IMP_FORWARD);
        bind_impulse(INP_TRIGGER_WHEEL_UP, IMP_FORWARD);
        bind_impulse(KEY_E, IMP_FORWARD);
        bind_command(KEY_E, "t_fire e");
        bind_command(KEY_F10, "t_fire f10");
        bind_command(KEY_GRAVE, "t_fire grave", true);
    }
};

// In the sequence of held keys "forward" goes 1, 1, 2, 3, 1, 0 as "e", "w" and "uarrow" are
// pressed and released; it fires on a new press even while another key is held. With the bindings
// disabled, "grave" still runs its command and stays out of the key buffer, while "f10" and "e"
// now reach the UI because their commands do not run.
const sequence_t sequences[] = {
    {"press and release in one tick",
     0,
     {{{down(KEY_W), up(KEY_W)}, {}, 1.0f, true, {"w+", "w-"}},
      {{}, {}, 0.0f, false, {}}}},
    {"a command pressed and released in one tick fires once and skips the UI",
     0,
     {{{down(KEY_E), up(KEY_E)}, {"e"}, 1.0f, true, {}},
      {{}, {}, 0.0f, false, {}}}},
    {"held keys add up, commands fire in the first tick only",
     0,
     {{{down(KEY_E)}, {"e"}, 1.0f, true, {}},
      {{}, {}, 1.0f, false, {}},
      {{down(KEY_W)}, {}, 2.0f, true, {"w+"}},
      {{down(KEY_UARROW)}, {}, 3.0f, true, {"uarrow+"}},
      {{up(KEY_E), up(KEY_W)}, {}, 1.0f, false, {"w-"}},
      {{up(KEY_UARROW)}, {}, 0.0f, false, {"uarrow-"}}}},
    {"disabled bindings fire only privileged commands and pass keys to the UI",
     1,
     {{{down(KEY_F10), down(KEY_GRAVE), down(KEY_W), down(KEY_E)},
       {"grave"},
       0.0f,
       false,
       {"f10+", "w+", "e+"}},
      {{}, {}, 0.0f, false, {}}}},
    {"disabled twice and enabled once is still disabled",
     2,
     {{{down(KEY_W)}, {}, 0.0f, false, {"w+"}}}},
    {"each wheel notch is a press of one tick",
     0,
     {{{ievent_wheel(true), ievent_wheel(false)}, {}, 1.0f, true, {"wheel-", "wheel+"}},
      {{}, {}, 0.0f, false, {}},
      {{ievent_wheel(true)}, {}, 1.0f, true, {"wheel-"}}}},
    {"a repeated press does not fire again",
     0,
     {{{down(KEY_E)}, {"e"}, 1.0f, true, {}},
      {{down(KEY_E), down(KEY_E)}, {}, 1.0f, false, {}}}},
    {"keys beyond the key triggers are ignored",
     0,
     {{{down(INP_TRIGGER_WHEEL_UP), down(400)}, {}, 0.0f, false, {}}}},
};

// The sequences share one core, so each must hand over a clean state to the next.
TEST_F(InputTickTest, EventSequencesGiveCommandsImpulsesAndKeyEvents) {
    for (const sequence_t& s : sequences) {
        SCOPED_TRACE(s.name);
        for (int32_t i = 0; i < s.disable; ++i)
            inp_bindings_enable(false);
        if (s.disable > 1)
            inp_bindings_enable(true);
        int n = 0;
        for (const tick_case_t& t : s.ticks) {
            SCOPED_TRACE("tick " + std::to_string(++n));
            EXPECT_EQ(tick(t.events), t.commands);
            EXPECT_EQ(inp_get_impulse_value(IMP_FORWARD), t.forward);
            EXPECT_EQ(key_buffer(), t.keys);
            EXPECT_EQ(inp_impulse_fired(IMP_FORWARD), t.fired);
            // The second read answers false only because the first one cleared the flag, so code
            // that needs the answer twice has to store it.
            EXPECT_FALSE(inp_impulse_fired(IMP_FORWARD)); // reading clears it
        }
        // Back to a clean state for the next sequence.
        while (s.disable > 0 && inp.enable_count < 1)
            inp_bindings_enable(true);
        // Some sequences end with a key held, as the repeated press does with "e". Without this
        // reset the next one would start with "forward" at 1.
        inp_set_active(true);
        tick();
    }
}

// A tap shorter than a tick would otherwise be lost to code that reads the value once per tick.
// The release is only noted as pending, and the following tick carries it out.
TEST_F(InputTickTest, AReleaseInTheTickOfThePressLastsUntilTheNextTick) {
    tick({down(KEY_W), up(KEY_W)});
    EXPECT_EQ(trigger(KEY_W)->value, 1.0f);
    EXPECT_TRUE(trigger(KEY_W)->down);
    EXPECT_TRUE(trigger(KEY_W)->release_pending);
    tick();
    EXPECT_EQ(trigger(KEY_W)->value, 0.0f);
    EXPECT_FALSE(trigger(KEY_W)->down);
    EXPECT_FALSE(trigger(KEY_W)->active);
}

// 0 is the stamp of a trigger never pressed: the tick after the last one is 1.
TEST_F(InputTickTest, TheTickStampSkipsZeroWhenItWraps) {
    // The next step would wrap the counter to 0, which is skipped in favour of 1. The release in
    // that tick is still recognised as belonging to the press, so the value stays 1.
    inp.tick = UINT32_MAX;
    tick({down(KEY_W), up(KEY_W)});
    EXPECT_EQ(trigger(KEY_W)->stamp, 1u);
    EXPECT_TRUE(trigger(KEY_W)->release_pending);
    EXPECT_EQ(inp_get_impulse_value(IMP_FORWARD), 1.0f);
}

TEST_F(InputTickTest, InactiveInputTakesNoKeyPressButButtonsAndReleases) {
    tick({down(KEY_W)});
    // Works at once, without a tick.
    inp_set_active(false);
    EXPECT_FALSE(trigger(KEY_W)->down); // focus loss lifts held triggers
    // The key press is dropped, but the mouse button is taken, and the release of "w" still
    // reaches the UI although its trigger was already lifted.
    tick({down(KEY_UARROW), ievent_button(true, 0), ievent_key(false, KEY_W)});
    EXPECT_FALSE(trigger(KEY_UARROW)->down);
    EXPECT_TRUE(trigger(INP_TRIGGER_MOUSE_BUTTON)->down);
    EXPECT_EQ(key_buffer(), (strings{"mouse1+", "w-"}));
}

// A press that was queued before activation is lost, so input from before the focus came back has
// no effect.
TEST_F(InputTickTest, ActivationEmptiesTheQueue) {
    ASSERT_TRUE(inp_post_event(down(KEY_W)));
    inp_set_active(true);
    tick();
    EXPECT_FALSE(trigger(KEY_W)->down);
}

// Repeated presses count towards the limit. When the queue is full the new event is refused and
// the queued ones are kept; a tick makes room again.
TEST_F(InputTickTest, TheQueueTakes255EventsPerTick) {
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(inp_post_event(down(KEY_W)));
    EXPECT_FALSE(inp_post_event(down(KEY_UARROW)));
    tick();
    EXPECT_FALSE(trigger(KEY_UARROW)->down);
    EXPECT_TRUE(inp_post_event(down(KEY_UARROW)));
}

TEST_F(InputTickTest, MouseButtonsPressTheirTriggerAndReachTheUI) {
    bind_impulse(INP_TRIGGER_MOUSE_BUTTON + 2, IMP_FORWARD);
    // A release without a press before it is still passed to the UI. Button 8 is past the eight
    // mouse buttons, 0 to 7, and leaves no trace.
    tick({ievent_button(true, 2), ievent_button(false, 0), ievent_button(true, 8)});
    EXPECT_EQ(inp_get_impulse_value(IMP_FORWARD), 1.0f);
    EXPECT_EQ(key_buffer(), (strings{"mouse3+", "mouse1-"}));
}

// The lists run in parallel, one element per tick. The test takes its length from dx, so the
// others must be at least as long.
struct motion_case_t {
    const char* name;
    const char* filter;
    const char* invert;
    std::vector<float> dx, dy;                   // one sample per tick
    std::vector<float> left, right, up, down_v;  // trigger values after each tick
};

// Sensitivity 0.5 (assigned). Vertical motion is positive downwards and presses "mouseup"
// unless inverted.
const motion_case_t motion_cases[] = {
    {"unfiltered", "0", "0", {4, -2, 0}, {0, 6, -6}, {0, 1, 0}, {2, 0, 0}, {0, 3, 0},
     {0, 0, 3}},
    {"filtered: the first sample unchanged, then the mean with the previous", "1", "0",
     {4, 8, -8}, {2, 0, 0}, {0, 0, 0}, {2, 3, 0}, {1, 0.5f, 0}, {0, 0, 0}},
    {"inverted", "0", "1", {0, 0}, {4, -4}, {0, 0}, {0, 0}, {0, 2}, {2, 0}},
};

// In the filtered case dx is 4, 8, -8. The first tick gives 4 * 0.5 = 2 to the right, the second
// (8 + 4) / 2 * 0.5 = 3, and the third (-8 + 8) / 2 = 0. The mean is thus taken with the previous
// raw sample, not with the previous result.
TEST_F(InputTickTest, MouseMotionIsFilteredScaledAndSplitIntoFourTriggers) {
    ASSERT_TRUE(m_sensitivity.set("0.5"));
    for (const motion_case_t& c : motion_cases) {
        SCOPED_TRACE(c.name);
        // Setting the filter also forgets earlier samples, so the last motion of one case does not
        // leak into the next.
        ASSERT_TRUE(m_filter.set(c.filter));
        ASSERT_TRUE(m_invert.set(c.invert));
        for (size_t i = 0; i < c.dx.size(); ++i) {
            SCOPED_TRACE("tick " + std::to_string(i + 1));
            tick({ievent_motion(c.dx[i], c.dy[i])});
            EXPECT_FLOAT_EQ(trigger(INP_TRIGGER_MOUSE_LEFT)->value, c.left[i]);
            EXPECT_FLOAT_EQ(trigger(INP_TRIGGER_MOUSE_RIGHT)->value, c.right[i]);
            EXPECT_FLOAT_EQ(trigger(INP_TRIGGER_MOUSE_UP)->value, c.up[i]);
            EXPECT_FLOAT_EQ(trigger(INP_TRIGGER_MOUSE_DOWN)->value, c.down_v[i]);
        }
    }
}

// Both samples of the first tick are added up, 3 + 4.5 = 7.5. Motion is not held like a key: a
// tick without any brings the value back to 0.
TEST_F(InputTickTest, MotionReachesItsImpulseOnceAndChangingTheFilterForgetsTheHistory) {
    bind_impulse(INP_TRIGGER_MOUSE_DOWN, IMP_MLOOKUP);
    ASSERT_TRUE(m_filter.set("1"));
    tick({ievent_motion(0, -10), ievent_motion(0, -20)});
    // 0.3 until the sensitivity is assigned: -10 unchanged, then (-20 - 10) / 2.
    EXPECT_FLOAT_EQ(inp_get_impulse_value(IMP_MLOOKUP), 0.3f * 10 + 0.3f * 15);
    tick();
    EXPECT_EQ(inp_get_impulse_value(IMP_MLOOKUP), 0.0f);
    // Assigning the value it already has clears the history too. Otherwise -4 would be averaged
    // with -20 to -12 and give 3.6 instead of 1.2.
    ASSERT_TRUE(m_filter.set("1"));
    tick({ievent_motion(0, -4)});
    EXPECT_FLOAT_EQ(inp_get_impulse_value(IMP_MLOOKUP), 0.3f * 4);
}

// Without a window the client area is 0 x 0: the cursor position is left as it was instead
// of becoming a division by zero.
TEST_F(InputTickTest, MotionWithoutAClientAreaKeepsTheCursor) {
    inp_set_cursor(0.25f, -0.5f);
    tick({ievent_motion(30, 40)});
    // Starts from values other than the expected ones, so a call that wrote nothing would be
    // noticed.
    float x = 0, y = 0;
    inp_get_cursor(&x, &y);
    EXPECT_EQ(x, 0.25f);
    EXPECT_EQ(y, -0.5f);
}

TEST_F(InputTickTest, AbsoluteCursorEventsSetTheNormalisedPosition) {
    // The last two arguments are the normalised position, which is what inp_get_cursor answers;
    // the first two do not show up in it.
    tick({ievent_cursor(320, 120, 0.0f, 0.5f)});
    float x = 1, y = 0;
    inp_get_cursor(&x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.5f);
}

} // namespace
} // namespace kelvo
