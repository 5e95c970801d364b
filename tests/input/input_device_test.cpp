/*
 * Runs the input core against a fake device that notes the calls it gets as short text lines, so a
 * test can compare what reached the device, and in which order, with a list of strings. The device
 * is registered first, then picked through the i_device and i_joystick variables, which
 * inp_init_devices reads. Events are posted and ticked as in the other input tests, and the
 * results are read from the trigger records, the key buffer and the impulse values. The last test
 * instead lets the input process poll the device, under a clock that moves by itself.
 */
#include "input/fake_input_device.h"
#include "input/input_fixture.h"
#include "kernel/process/process.h"
#include "kernel/sys/sys.h"
#include "kernel/window_fake_host.h"
#include "platform/plat_time.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

// A registered device "fake" with two joysticks, selected as first and second.
class InputDeviceTest : public input_fixture {
  protected:
    // The base class has already initialised the devices once with "os", so a test that picks the
    // fake calls inp_init_devices a second time. A failed ASSERT only leaves the function it
    // stands in, hence the wrapper that stops here if the base set-up failed.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(input_fixture::SetUp());
        ASSERT_TRUE(hw_device_register(&device));
    }
    // The registered pointer refers to a member of this fixture, so it has to be taken back before
    // the fixture is destroyed.
    void TearDown() override {
        hw_device_unregister(&device);
        input_fixture::TearDown();
    }
    // The variables are set before inp_init_devices because that call turns them into the chosen
    // device and joysticks. The calls noted while starting are thrown away, so a test sees only
    // those it causes itself.
    void start_device() {
        ASSERT_TRUE(i_device.set("fake"));
        ASSERT_TRUE(i_joystick1.set("0"));
        ASSERT_TRUE(i_joystick2.set("1"));
        ASSERT_TRUE(inp_init_devices(test_impulse_names));
        device.take_calls();
    }
    static bool held(uint32_t number) { return trigger(number)->down; }

    fake_input_device_t device{"fake", 2};
};

// One value of i_device, whether the fake agrees to initialise, and the expected choice and
// messages.
struct choice_case_t {
    const char* setting;
    bool init_ok;
    bool chosen;
    strings infos;
    strings errors;
};

// The name is matched without regard to case. A device that fails to initialise is reported with
// the same message as one that does not exist, while "os" and an empty name select the window
// input silently. "dinput" is replaced by "di8" after an error, and as no "di8" is registered here
// the fallback message follows as well.
const choice_case_t choice_cases[] = {
    {"FAKE", true, true, {}, {}},
    {"fake", false, false,
     {"[inp] Input device 'fake' not found, falling back to legacy support."}, {}},
    {"os", true, false, {}, {}},
    {"OS", true, false, {}, {}},
    {"", true, false, {}, {}},
    {"missing", true, false,
     {"[inp] Input device 'missing' not found, falling back to legacy support."}, {}},
    {"dinput", true, false,
     {"[inp] Input device 'di8' not found, falling back to legacy support."},
     {"[inp] Fix your configuration file - 'dinput' is no longer valid value for i_device "
      "variable. Use 'di8' instead."}},
};

// The cases run on one core with no shutdown between them, so the second one also shows that the
// device chosen by the first is given up again.
TEST_F(InputDeviceTest, TheDeviceIsChosenByNameAndMustInitialise) {
    for (const choice_case_t& c : choice_cases) {
        SCOPED_TRACE(c.setting);
        device.init_ok = c.init_ok;
        messages.lines.clear();
        ASSERT_TRUE(i_device.set(c.setting));
        // The result is true even when the device is missing or fails, because the window input
        // takes over.
        EXPECT_TRUE(inp_init_devices(test_impulse_names));
        EXPECT_EQ(inp.device == &device, c.chosen);
        // Exactly one source is in use: window messages are read only while no device is chosen.
        EXPECT_EQ(oswindow_services().inp_legacy_window_input(), !c.chosen);
        EXPECT_EQ(messages.texts(MSG_INFO), c.infos);
        EXPECT_EQ(messages.texts(MSG_ERROR), c.errors);
        EXPECT_EQ(inp_get_joystick_count(), c.chosen ? 2u : 0u);
    }
}

TEST_F(InputDeviceTest, JoysticksTakeTheDeviceNamesAndOutOfRangeSelectionsAreReset) {
    ASSERT_TRUE(i_device.set("fake"));
    // The fake reports joysticks 0 and 1, so 2 is the first number out of range. It is reset to
    // -1, meaning none, in the variable as well as in the core, while the valid second selection
    // is kept.
    ASSERT_TRUE(i_joystick1.set("2"));
    ASSERT_TRUE(i_joystick2.set("1"));
    device.take_calls();
    ASSERT_TRUE(inp_init_devices(test_impulse_names));
    EXPECT_STREQ(i_joystick1.get_string(), "-1");
    EXPECT_STREQ(i_joystick2.get_string(), "1");
    EXPECT_EQ(inp.joystick[0], -1);
    EXPECT_EQ(inp.joystick[1], 1);
    EXPECT_STREQ(trigger(INP_TRIGGER_JOYSTICK)->description, "Wheel 0");
    EXPECT_STREQ(trigger(INP_TRIGGER_JOYSTICK + 1)->description, "Wheel 1");
    // The third joystick is not reported by the device, so its record keeps the description from
    // the trigger table.
    EXPECT_STREQ(trigger(INP_TRIGGER_JOYSTICK + 2)->description, "@@i_joyst@@3");
    EXPECT_EQ(trigger(INP_TRIGGER_JOYSTICK)->feedback_kinds, 2 | 8);

    // Re-selecting loosens the joysticks given up and tightens the new ones.
    device.take_calls();
    // Changing one variable selects both joysticks anew. The first selection was -1, so only
    // joystick 1 is given up, with 0.9, and then joysticks 0 and 1 are both set to 0.
    ASSERT_TRUE(i_joystick1.set("0"));
    EXPECT_EQ(device.take_calls(),
              (strings{"dead_zone 1 0.9 -1", "dead_zone 0 0 -1", "dead_zone 1 0 -1"}));

    string_heap_t text;
    EXPECT_TRUE(inp_get_joystick_name(text, INP_TRIGGER_JOYSTICK + 1));
    EXPECT_STREQ(text.c_str(), "Wheel 1");
    // The name functions take trigger numbers, not joystick numbers. They answer false for a
    // joystick the device does not report and for a trigger that is no joystick, such as key 5.
    EXPECT_FALSE(inp_get_joystick_name(text, INP_TRIGGER_JOYSTICK + 2));
    EXPECT_FALSE(inp_get_joystick_name(text, 5));
    EXPECT_TRUE(inp_get_joystick_axis_name(text, INP_TRIGGER_JOYSTICK, 3));
    EXPECT_STREQ(text.c_str(), "Axis 3");
}

// The caller passes a trigger number and the device gets the joystick number: INP_TRIGGER_JOYSTICK
// + 1 arrives as 1. The 7 is the effect number the fake answers on creation, which the later calls
// hand back.
TEST_F(InputDeviceTest, JoystickCallsAreForwardedOnlyForReportedJoysticks) {
    start_device();
    const inp_feedback_params_t params{{0, 0, 0, 5000}};
    EXPECT_EQ(inp_create_force_feedback(INP_TRIGGER_JOYSTICK + 1, 66), 7);
    EXPECT_TRUE(inp_set_force_feedback(INP_TRIGGER_JOYSTICK + 1, 7, params));
    EXPECT_TRUE(inp_start_force_feedback(INP_TRIGGER_JOYSTICK + 1, 7, 0, true));
    inp_release_force_feedback(INP_TRIGGER_JOYSTICK + 1, 7);
    EXPECT_TRUE(inp_set_joystick_deadzone(INP_TRIGGER_JOYSTICK, 0.25f, 2));
    EXPECT_EQ(device.take_calls(), (strings{"create 1 66", "set 1 7 5000", "start 1 7 0 solo",
                                            "release 1 7", "dead_zone 0 0.25 2 remember"}));

    // A joystick trigger beyond the two reported, a key trigger and a number past the table.
    // Releasing has no result, so the empty call list at the end is what shows that it was not
    // forwarded.
    for (uint32_t joystick : {INP_TRIGGER_JOYSTICK + 2, 0u, INP_TRIGGER_COUNT}) {
        EXPECT_EQ(inp_create_force_feedback(joystick, 66), -1);
        EXPECT_FALSE(inp_set_force_feedback(joystick, 7, params));
        EXPECT_FALSE(inp_start_force_feedback(joystick, 7, 1, false));
        inp_release_force_feedback(joystick, 7);
        EXPECT_FALSE(inp_set_joystick_deadzone(joystick, 0.5f, -1));
    }
    EXPECT_TRUE(device.take_calls().empty());
}

// A button press with its expected effects: triggers held, key buffer entries and the joystick
// record that stores the button.
struct button_case_t {
    const char* name;
    ievent_t event;
    std::vector<uint32_t> pressed; // triggers down after the tick
    strings keys;
    uint32_t record;  // joystick record whose button state is checked
    uint32_t button;
};

// Only buttons 0-12 have triggers: button 13 of the first joystick would otherwise press
// "js_left", button 20 the second joystick's "js2_b1".
const button_case_t button_cases[] = {
    {"first joystick, button 0", ievent_joy_button(true, 0, 0), {INP_TRIGGER_JOY1_BUTTON},
     {"joy1+"}, 0, 0},
    {"first joystick, button 12", ievent_joy_button(true, 0, 12), {INP_TRIGGER_JOY1_BUTTON + 12},
     {"joy13+"}, 0, 12},
    {"first joystick, button 13", ievent_joy_button(true, 0, 13), {}, {"joy14+"}, 0, 13},
    {"first joystick, button 20", ievent_joy_button(true, 0, 20), {}, {"joy21+"}, 0, 20},
    {"second joystick, button 0", ievent_joy_button(true, 1, 0), {INP_TRIGGER_JOY2_BUTTON},
     {"joy1+"}, 1, 0},
    {"second joystick, button 31", ievent_joy_button(true, 1, 31), {}, {"joy32+"}, 1, 31},
    {"a joystick not selected", ievent_joy_button(true, 2, 3), {}, {}, 2, 3},
};

// A press is stored in the record of its joystick even when the button has no trigger or the
// joystick is not selected; in the latter case the UI gets nothing either.
TEST_F(InputDeviceTest, JoystickButtonsPressTheirTriggersAndAreRecorded) {
    start_device();
    for (const button_case_t& c : button_cases) {
        SCOPED_TRACE(c.name);
        tick({c.event});
        std::vector<uint32_t> pressed;
        // The whole table is searched, so a press that lands on a neighbouring trigger is caught
        // too.
        for (uint32_t n = 0; n < INP_TRIGGER_COUNT; ++n)
            if (held(n))
                pressed.push_back(n);
        EXPECT_EQ(pressed, c.pressed);
        EXPECT_EQ(key_buffer(), c.keys);
        EXPECT_EQ(trigger(INP_TRIGGER_JOYSTICK + c.record)->buttons[c.button], 1);

        ievent_t release = c.event;
        release.kind = IEVENT_JOY_BUTTON_UP;
        tick({release});
        EXPECT_EQ(trigger(INP_TRIGGER_JOYSTICK + c.record)->buttons[c.button], 0);
        tick();
        for (uint32_t n = 0; n < INP_TRIGGER_COUNT; ++n)
            EXPECT_FALSE(held(n)) << n;
    }
    // Buttons and joysticks outside the records are dropped.
    tick({ievent_joy_button(true, 0, 32), ievent_joy_button(true, 10, 0)});
    // A record holds buttons 0 to 31 and there are ten records, so button 32 and joystick 10 are
    // the first ones outside.
    EXPECT_TRUE(key_buffer().empty());
}

// A hat position and the letters of the triggers it must hold down.
struct hat_case_t {
    int32_t hat;
    const char* directions; // of the first joystick's hat triggers, in "lrud" order
};

// Positions are hundredths of a degree clockwise from up, so 4500 lies between up and right and
// presses both. -1 is the centred hat, and 100, which is none of the eight positions, presses
// nothing.
const hat_case_t hat_cases[] = {
    {0, "u"},      {4500, "ru"},  {9000, "r"},  {13500, "rd"}, {18000, "d"},
    {22500, "ld"}, {27000, "l"},  {31500, "lu"}, {-1, ""},      {100, ""},
};

// The hat is not centred between cases, so each value must also lift the directions it no longer
// includes: going from 9000 to 13500 keeps "r" and adds "d", and 18000 then drops "r".
TEST_F(InputDeviceTest, HatValuesPressTheirDirections) {
    start_device();
    bind_impulse(INP_TRIGGER_JOY1_HAT + 1, IMP_FORWARD); // "js_right"
    for (const hat_case_t& c : hat_cases) {
        SCOPED_TRACE(c.hat);
        tick({ievent_joy_hat(0, c.hat)});
        std::string held_now;
        for (uint32_t i = 0; i < 4; ++i)
            if (held(INP_TRIGGER_JOY1_HAT + i))
                held_now += "lrud"[i];
        EXPECT_EQ(held_now, c.directions);
        // A hat event reaches the UI even when no direction is pressed, as "hat:" alone.
        EXPECT_EQ(key_buffer(), (strings{std::string("hat:") + c.directions}));
        EXPECT_EQ(trigger(INP_TRIGGER_JOYSTICK)->hat, c.hat);
        EXPECT_EQ(inp_get_impulse_value(IMP_FORWARD), strchr(c.directions, 'r') ? 1.0f : 0.0f);
    }
    // The second joystick's hat has triggers of its own; axes are only stored.
    tick({ievent_joy_hat(1, 18000), ievent_joy_axis(1, 2, 32767.5f), ievent_joy_axis(1, 7, 1)});
    EXPECT_TRUE(held(INP_TRIGGER_JOY2_HAT + 3));
    EXPECT_FALSE(held(INP_TRIGGER_JOY1_HAT));
    // Axis values are scaled by 65535, so 32767.5 is stored as 0.5. Axis 7 is not stored: the
    // exact comparison with 0 would notice even 1 / 65535.
    EXPECT_FLOAT_EQ(trigger(INP_TRIGGER_JOYSTICK + 1)->axes[2], 0.5f);
    EXPECT_EQ(trigger(INP_TRIGGER_JOYSTICK + 1)->axes[7], 0.0f);
}

TEST_F(InputDeviceTest, SuspendAndResumeBracketTheDeviceAndRestoreTheState) {
    start_device();
    inp_suspend();
    EXPECT_FALSE(inp_is_active());
    EXPECT_FALSE(inp_get_mouse_capture());
    EXPECT_TRUE(inp_resume());
    EXPECT_TRUE(inp_is_active());
    EXPECT_TRUE(inp_get_mouse_capture());
    // The selected joysticks are acquired before the device itself is told to resume.
    EXPECT_EQ(device.take_calls(), (strings{"suspend", "acquire 0", "acquire 1", "resume"}));
}

// Each counter read advances 20 ms.
uint64_t fake_counter_us = 0;
bool fake_read(uint64_t* counter) {
    // With the clock's 1000000 counts per second, 20000 counts are 20 ms. Time passes only by
    // reading it, so the test does not depend on real time.
    fake_counter_us += 20000;
    *counter = fake_counter_us;
    return true;
}
const plat_clock_t fake_clock = {1000000, fake_read};

TEST_F(InputDeviceTest, TheProcessPollsEachTickAndShutsTheDeviceDownBeforeItEnds) {
    fake_host_t host;
    // The clock is replaced before the timer starts, so that the timer does not begin on the real
    // one.
    plat_time_set_clock(&fake_clock);
    timer_init();
    vprocess_pool_init();
    sys_init();
    start_device();
    inp_start_process();
    ASSERT_NE(vprocess_find("__inp_proc"), nullptr);
    EXPECT_EQ(vprocess_find("__inp_proc")->priority, -1500);

    bind_command(KEY_F10, "t_fire f10");
    // The fake hands these events over when it is polled, so one process tick has to poll, take
    // the press and fire the command.
    device.pending = {ievent_key(true, KEY_F10)};
    fired().clear();
    vprocess_tick();
    EXPECT_EQ(fired(), strings{"f10"});
    EXPECT_EQ(device.take_calls(), strings{"poll"});

    // After the stop request the processes still have to run to their end; the input process shuts
    // the device down on that way out and clears inp.device.
    vprocess_stop_all();
    vprocess_run();
    EXPECT_EQ(vprocess_find("__inp_proc"), nullptr);
    EXPECT_EQ(device.take_calls(), strings{"shutdown"});
    EXPECT_EQ(inp.device, nullptr);
    sys_shutdown();
    // The clock is shared by the whole program, so the fake one must not stay in place for later
    // tests.
    plat_time_set_clock(nullptr);
}

} // namespace
} // namespace kelvo
