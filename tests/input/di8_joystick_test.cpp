// Joysticks of the "di8" device over the fake library: records, reading, dead zones and what
// a resume gives back.
#include "input/di8_fake_backend.h"

#include <cmath>

namespace kelvo {
namespace {

// These tests change the fake's controllers, start the device and compare three views of a
// joystick: the device's record, the properties the fake was given and the triggers the inp_
// functions answer. Controllers are set up before start_devices(), because the records are built
// there and are built again on a resume. Input goes the other way: items pushed into a fake
// controller reach the triggers at the next inp_tick(). Button data carries its press in the bit
// below.
constexpr uint32_t BUTTON_PRESS = 0x80;
constexpr uint32_t AXIS_X = 0x100, AXIS_Y = 0x101, AXIS_RZ = 0x102; // the fake's object ids

TEST_F(di8_fixture, ElevenControllersGiveTenRecordsAndButtonsStopAt32) {
    backend.controllers.resize(11);
    // One button more than a record takes, so 33 must come out as 32, while the next controller
    // keeps its 12.
    backend.controllers[0].buttons = 33;
    backend.controllers[10].product = "Eleventh";
    start_devices();
    EXPECT_EQ(inp_get_joystick_count(), 10u);
    EXPECT_EQ(device->joystick_count(), 10u);
    EXPECT_EQ(std::count(backend.created.begin(), backend.created.end(), 11u), 0)
        << "the eleventh controller is not even opened";
    EXPECT_EQ(device->joystick_record(0)->caps.buttons, 32u);
    EXPECT_EQ(device->joystick_record(1)->caps.buttons, 12u);
    EXPECT_EQ(messages.count("[di8] Joystick/GamePad/Wheel device: \bWheel", MSG_INFO), 10u);
}

TEST_F(di8_fixture, AxesAreFoundByTypeWithTheirRangeAndSetUpDeadZone) {
    backend.controllers.resize(1);
    backend.controllers[0].product = "Pedals";
    start_devices();
    const di_joystick_record_t& record = *device->joystick_record(0);
    // Axes sit in slots by type and not in the order found: X in 0, Y in 1 and Z rotation in 5.
    // Three axes found therefore does not mean that slots 0 to 2 are filled.
    EXPECT_EQ(record.axes_found, 3u);
    EXPECT_EQ(record.feedback_axes, 2u);
    EXPECT_TRUE(record.axes[0].present && record.axes[1].present && record.axes[5].present);
    EXPECT_FALSE(record.axes[2].present);
    EXPECT_EQ(record.axes[5].object_id, AXIS_RZ);
    EXPECT_EQ(joystick(0)->ranges[AXIS_X], std::make_pair(-65535, 65535));
    EXPECT_EQ(record.feedback_kinds,
              DI8_FEEDBACK_CONSTANT | DI8_FEEDBACK_PERIODIC | DI8_FEEDBACK_CONDITION);
    EXPECT_EQ(inp_get_trigger(INP_TRIGGER_JOYSTICK)->feedback_kinds, record.feedback_kinds);
    EXPECT_STREQ(inp_get_trigger(INP_TRIGGER_JOYSTICK)->description, "Pedals");
    // Dead zone 0.9 on slots 0 ... found - 1 where present: X and Y, not Z (slot 2).
    EXPECT_EQ(joystick(0)->property(PLAT_DI_PROP_DEAD_ZONE, AXIS_X), 9000);
    EXPECT_EQ(joystick(0)->property(PLAT_DI_PROP_DEAD_ZONE, AXIS_Y), 9000);
    EXPECT_EQ(joystick(0)->property(PLAT_DI_PROP_DEAD_ZONE, AXIS_RZ), -1);

    string_heap_t name;
    // Slot 5 gets the name of the fake's third object, "Axis 2". A slot without an axis still
    // answers true with a placeholder name, while index 7 answers false.
    EXPECT_TRUE(inp_get_joystick_axis_name(name, INP_TRIGGER_JOYSTICK, 5));
    EXPECT_STREQ(name.c_str(), "Axis 2");
    EXPECT_TRUE(inp_get_joystick_axis_name(name, INP_TRIGGER_JOYSTICK, 2));
    EXPECT_STREQ(name.c_str(), "Unknown axis");
    EXPECT_FALSE(device->axis_name(name, 0, 7));
    EXPECT_STREQ(name.c_str(), "no axis");
}

TEST_F(di8_fixture, DeadZoneIsSentInTenThousandthsAndReadBack) {
    backend.controllers.resize(1);
    start_devices();
    struct row_t {
        float dead_zone;
        int32_t property;
    };
    // Values are held to 0 ... 1 and multiplied by 10000: 0.25 gives 2500, 1.5 gives 10000 and
    // -0.2 gives 0. The limit has to come before the conversion to an integer, because converting
    // NAN or 1e30f directly is undefined in C++.
    const row_t rows[] = {{0.9f, 9000}, {0.25f, 2500}, {0.0f, 0},     {1.5f, 10000},
                          {-0.2f, 0},   {NAN, 0},      {1e30f, 10000}};
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.dead_zone);
        EXPECT_TRUE(device->set_dead_zone(0, row.dead_zone, 1, true));
        EXPECT_EQ(joystick(0)->property(PLAT_DI_PROP_DEAD_ZONE, AXIS_Y), row.property);
        EXPECT_FLOAT_EQ(device->get_dead_zone(0, 1), float(row.property) / 10000.0f);
    }
    EXPECT_TRUE(device->set_dead_zone(0, 0.9f, 0, false));
    EXPECT_EQ(device->get_dead_zone(0, 0), 0.9f);

    // Axis -1 addresses the device as a whole, so the value is stored under object 0 instead of an
    // axis id.
    EXPECT_TRUE(device->set_dead_zone(0, 0.5f, -1, true)); // the whole device
    EXPECT_EQ(joystick(0)->property(PLAT_DI_PROP_DEAD_ZONE, 0), 5000);
    EXPECT_FALSE(device->set_dead_zone(0, 0.5f, 2, true)); // slot not present
    EXPECT_FALSE(device->set_dead_zone(0, 0.5f, 7, true));
    EXPECT_FALSE(device->set_dead_zone(1, 0.5f, 0, true)); // no such joystick
}

TEST_F(di8_fixture, SelectedJoysticksGetNoDeviceDeadZone) {
    backend.controllers.resize(2);
    // Joystick 1 is selected before the start, so its device-wide dead zone is already 0 when
    // first looked at.
    ASSERT_TRUE(i_joystick1.set("1"));
    start_devices();
    EXPECT_EQ(joystick(1)->property(PLAT_DI_PROP_DEAD_ZONE, 0), 0);
    // The selection moves to joystick 0, and the two change places: joystick 1 gets the 0.9 dead
    // zone back and joystick 0 loses its own.
    inp_select_joysticks(INP_TRIGGER_JOYSTICK, -1);
    EXPECT_EQ(joystick(1)->property(PLAT_DI_PROP_DEAD_ZONE, 0), 9000);
    EXPECT_EQ(joystick(0)->property(PLAT_DI_PROP_DEAD_ZONE, 0), 0);
}

TEST_F(di8_fixture, ButtonsHatAndAxesReachTheJoystickTriggers) {
    backend.controllers.resize(1);
    // The JOY1 triggers follow the selected joystick, so controller 0 has to be selected for the
    // checks on them.
    ASSERT_TRUE(i_joystick1.set("0"));
    start_devices();
    fake_di_device_t& pad = *joystick(0);
    pad.push(PLAT_DI_JOY_BUTTON0 + 2, BUTTON_PRESS);
    pad.push(PLAT_DI_JOY_BUTTON0 + 31, BUTTON_PRESS);
    // The hat gives hundredths of a degree clockwise from up. 13500 is 135 degrees, halfway
    // between right (9000) and down (18000), so both of those triggers go down.
    pad.push(PLAT_DI_JOY_HAT0, 13500);
    // Item data is unsigned, so a negative position travels as its bit pattern and must be read
    // back as signed: -65535 of 65535 gives -1.0. Axis offsets go up by 4 for each slot, so offset
    // 20 is slot 5.
    pad.push(PLAT_DI_JOY_X + 4, uint32_t(-65535)); // Y
    pad.push(PLAT_DI_JOY_X + 20, 32767);           // Z rotation
    pad.push(PLAT_DI_JOY_HAT0 + 4, 9000);          // a second hat is not read
    // The count is taken after the start, so that the check sees just the one poll of this tick.
    const int polls = pad.polls;
    inp_tick();
    EXPECT_EQ(pad.polls, polls + 1);
    const inp_trigger_t& record = *inp_get_trigger(INP_TRIGGER_JOYSTICK);
    EXPECT_TRUE(inp_get_trigger(INP_TRIGGER_JOY1_BUTTON + 2)->down);
    EXPECT_EQ(record.buttons[31], 1);
    EXPECT_EQ(record.hat, 13500);
    EXPECT_TRUE(inp_get_trigger(INP_TRIGGER_JOY1_HAT + 1)->down); // right
    EXPECT_TRUE(inp_get_trigger(INP_TRIGGER_JOY1_HAT + 3)->down); // down
    EXPECT_FLOAT_EQ(record.axes[1], -1.0f);
    EXPECT_NEAR(record.axes[5], 32767.0f / 65535.0f, 1e-6);
}

TEST_F(di8_fixture, AJoystickThatFailsItsSetUpLeavesAnEmptyRecord) {
    backend.controllers.resize(2);
    // The record stays in the list although its device is gone, so the second controller is still
    // joystick 1. Code that walks the records has to expect a null device.
    backend.controllers[0].fail_format = true;
    start_devices();
    EXPECT_EQ(device->joystick_count(), 2u);
    EXPECT_EQ(device->joystick_record(0)->device, nullptr);
    EXPECT_EQ(joystick(0), nullptr) << "released";
    EXPECT_TRUE(messages.has("[di8] Can not set joystick data format (error code: 0x80040101).",
                             MSG_ERROR));
    string_heap_t name;
    // The name call still answers true for the empty record, while the calls that need a device
    // refuse.
    EXPECT_TRUE(device->joystick_name(name, 0));
    EXPECT_FALSE(device->set_dead_zone(0, 0.5f, 0, true));
    EXPECT_EQ(device->create_effect(0, 2), -1);
    EXPECT_EQ(device->feedback_kinds(0), 0);
    // The failure of the first controller must not stop the second from taking effects.
    EXPECT_NE(device->create_effect(1, 2), -1);
}

// A video-mode switch rebuilds every record. The dead zones the users remembered and the
// effects they made come back into the new records (the same product at the same place).
TEST_F(di8_fixture, ResumeRestoresRememberedDeadZonesAndEffects) {
    backend.controllers.resize(2);
    backend.controllers[1].product = "Pad";
    start_devices();
    ASSERT_TRUE(inp_set_joystick_deadzone(INP_TRIGGER_JOYSTICK, 0.3f, 1));
    ASSERT_TRUE(device->set_dead_zone(0, 0.6f, 0, false)); // not remembered
    // The sine takes slot 0 and the constant slot 1. Releasing the sine leaves a gap, which shows
    // whether a resume puts the constant back into slot 1 or into the first free slot.
    const int32_t sine = inp_create_force_feedback(INP_TRIGGER_JOYSTICK, 66);
    const int32_t constant = inp_create_force_feedback(INP_TRIGGER_JOYSTICK, 2);
    ASSERT_EQ(constant, 1);
    inp_release_force_feedback(INP_TRIGGER_JOYSTICK, sine); // slot 0 is free again
    const inp_feedback_params_t params = {{1, 0, 0, 7000, 0, 0, 0, 0, 0, 0}};
    ASSERT_TRUE(inp_set_force_feedback(INP_TRIGGER_JOYSTICK, constant, params));
    // This one is remembered, but for a joystick whose product changes during the suspend, so it
    // must not come back.
    ASSERT_TRUE(device->set_dead_zone(1, 0.2f, 0, true));

    inp_suspend();
    backend.controllers[1].product = "Other pad"; // not the same device any more
    inp_resume();

    // Fetched after the resume, since the records and their devices are new ones.
    fake_di_device_t& wheel = *joystick(0);
    // Y has the remembered 0.3 as 3000. X has the set-up value 9000 again, because its 0.6 was set
    // with false as the last argument.
    EXPECT_EQ(wheel.property(PLAT_DI_PROP_DEAD_ZONE, AXIS_Y), 3000);
    EXPECT_EQ(wheel.property(PLAT_DI_PROP_DEAD_ZONE, AXIS_X), 9000);
    EXPECT_EQ(device->joystick_record(0)->axes[1].dead_zone, 0.3f);
    EXPECT_EQ(joystick(1)->property(PLAT_DI_PROP_DEAD_ZONE, AXIS_X), 9000);

    // The released sine is not made again.
    ASSERT_EQ(wheel.effects.size(), 1u);
    const fake_di_effect_t& effect = *wheel.effects[0];
    EXPECT_EQ(effect.id, PLAT_DI_EFFECT_CONSTANT);
    EXPECT_EQ(device->joystick_record(0)->effects[1].effect, &effect) << "in its own slot";
    EXPECT_EQ(device->joystick_record(0)->effects[0].effect, nullptr);
    ASSERT_EQ(effect.sets.size(), 1u);
    // The magnitude is value 3 of the remembered parameters, sent again without a call from the
    // user.
    EXPECT_EQ(effect.sets[0].block, std::vector<int32_t>{7000});
    EXPECT_TRUE(effect.sets[0].parts & PLAT_DI_EP_AXES) << "the new effect's first set";
    EXPECT_EQ(effect.starts, std::vector<uint32_t>{1});
    EXPECT_TRUE(joystick(1)->effects.empty());
}

} // namespace
} // namespace kelvo
