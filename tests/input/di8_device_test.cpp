// The "di8" device over the fake library: keys, characters and modifiers, the mouse, lost
// input, and the set-up's failures.
#include "input/di8_fake_backend.h"

namespace kelvo {
namespace {

// Scripts items into the fixture's fake devices, runs inp_tick and checks what the core made of
// them: the queued key events, drained with keys_seen, and the state of single triggers. Most
// tests call start_devices first, because keyboard() and mouse() find nothing before the devices
// are created. Lost input is scripted through the fake's counter, and the suspend test compares
// the fake's list of live devices.
constexpr uint32_t PRESS = 0x80, RELEASE = 0;

TEST_F(di8_fixture, KeysBecomeTriggersWithTheirCharacters) {
    start_devices();
    struct row_t {
        uint32_t code;     // the library's key code
        uint32_t trigger;  // what the core sees
        uint8_t character; // with the shift state of the row
        bool shift;
    };
    // The first two rows cross over: code 197 must arrive as trigger 69 and code 69 as trigger
    // 197, so applying the mapping twice would undo it. Backspace and enter carry 14 and 28 as
    // their character, not ASCII 8 and 13.
    const row_t rows[] = {
        {197, 69, 0, false}, // Pause
        {69, 197, 0, false}, // Num Lock
        {183, 84, 0, false}, // Print Screen
        {2, 2, '1', false},   {2, 2, '!', true},      {30, 30, 'a', false},
        {30, 30, 'A', true},  {26, 26, '{', true},    {53, 53, '?', true},
        {57, 57, ' ', false}, {14, 14, 14, false},    {28, 28, 28, true}, // backspace, enter
        {71, 71, '7', false}, {71, 71, 0, true}, // the keypad's digits only without shift
        {55, 55, '*', true},  {181, 181, '/', false}, {200, 200, 0, false},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.code);
        if (row.shift)
            keyboard()->push(42, PRESS);
        keyboard()->push(row.code, PRESS);
        keyboard()->push(row.code, RELEASE);
        if (row.shift)
            keyboard()->push(42, RELEASE);
        inp_tick();
        const uint8_t shift = row.shift ? INP_MOD_LSHIFT : 0;
        // The release repeats the character of the press, and both lie inside the held shift. Row
        // {2, 2, '!', true} thus gives four events: 42 down, 2 down, 2 up, 42 up.
        std::vector<key_seen_t> expected = {{row.trigger, row.character, shift, true},
                                            {row.trigger, row.character, shift, false}};
        if (row.shift) {
            // The shift key's own press already carries its bit; its release no longer.
            expected.insert(expected.begin(), {42, 0, INP_MOD_LSHIFT, true});
            expected.push_back({42, 0, 0, false});
        }
        EXPECT_EQ(keys_seen(), expected);
    }
    EXPECT_STREQ(inp_get_trigger(69)->name, "pause");
    EXPECT_STREQ(inp_get_trigger(197)->name, "numlock");
    EXPECT_STREQ(inp_get_trigger(84)->name, "prtscr");
}

TEST_F(di8_fixture, ModifierKeysSetTheirOwnBits) {
    start_devices();
    const std::pair<uint32_t, uint32_t> keys[] = {{29, INP_MOD_LCTRL},  {42, INP_MOD_LSHIFT},
                                                  {54, INP_MOD_RSHIFT}, {56, INP_MOD_LALT},
                                                  {157, INP_MOD_RCTRL}, {184, INP_MOD_RALT}};
    uint32_t all = 0;
    for (const auto& [code, bit] : keys) {
        keyboard()->push(code, PRESS);
        all |= bit;
    }
    keyboard()->push(30, PRESS);
    inp_tick();
    const std::vector<key_seen_t> seen = keys_seen();
    // Six modifier presses and the final key 30. The size is asserted because back() needs a
    // non-empty vector.
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen.back().modifiers, all);
}

// The keyboard's input is lost once: it is acquired again, which forgets the held shift, and
// read again in the same tick. Lost twice in a row, the tick's read ends.
TEST_F(di8_fixture, LostInputIsAcquiredAgainAndReadOnce) {
    start_devices();
    keyboard()->push(42, PRESS);
    inp_tick();
    // Drains the shift press, so that the comparison below sees only key 2.
    keys_seen();
    const int acquires = keyboard()->acquires;

    // The fake keeps its queued items when it reports a loss, so the read after the new acquire
    // still finds key 2.
    keyboard()->lost_reads = 1;
    keyboard()->push(2, PRESS);
    inp_tick();
    EXPECT_EQ(keyboard()->acquires, acquires + 1);
    // A '1' with no modifier bits, not '!', shows that the shift held before the loss is
    // forgotten.
    EXPECT_EQ(keys_seen(), (std::vector<key_seen_t>{{2, '1', 0, true}}));
    EXPECT_TRUE(inp_get_trigger(2)->down);

    // The read after the new acquire is lost too, so key 3 stays queued until the next tick
    // acquires and reads again.
    keyboard()->lost_reads = 2;
    keyboard()->push(3, PRESS);
    inp_tick();
    EXPECT_TRUE(keys_seen().empty());
    inp_tick();
    EXPECT_EQ(keys_seen(), (std::vector<key_seen_t>{{3, '2', 0, true}}));
}

TEST_F(di8_fixture, MouseButtonsWheelAndOneMotionPerPoll) {
    start_devices();
    mouse()->push(PLAT_DI_MOUSE_X, uint32_t(-3));
    mouse()->push(PLAT_DI_MOUSE_BUTTON0 + 1, PRESS); // the format's right button
    mouse()->push(PLAT_DI_MOUSE_Y, 4);
    mouse()->push(PLAT_DI_MOUSE_X, uint32_t(-2));
    mouse()->push(PLAT_DI_MOUSE_BUTTON0 + 2, PRESS); // middle
    mouse()->push(PLAT_DI_MOUSE_WHEEL, 120);
    mouse()->push(PLAT_DI_MOUSE_WHEEL, uint32_t(-120));
    // At a sensitivity of 1 the values below are plain counts.
    ASSERT_TRUE(m_sensitivity.set("1"));
    inp_tick();
    EXPECT_TRUE(inp_get_trigger(INP_TRIGGER_MOUSE_BUTTON + 2)->down); // "mouse3", right
    EXPECT_TRUE(inp_get_trigger(INP_TRIGGER_MOUSE_BUTTON + 1)->down); // "mouse2", middle
    EXPECT_TRUE(inp_get_trigger(INP_TRIGGER_WHEEL_UP)->down);
    EXPECT_TRUE(inp_get_trigger(INP_TRIGGER_WHEEL_DOWN)->down);
    // The two x items add up although others lie between them: -3 and -2 give 5 to the left.
    EXPECT_FLOAT_EQ(inp_get_trigger(INP_TRIGGER_MOUSE_LEFT)->value, 5.0f);
    EXPECT_FLOAT_EQ(inp_get_trigger(INP_TRIGGER_MOUSE_UP)->value, 4.0f); // y grows downwards
}

TEST_F(di8_fixture, NothingIsReadWhileNotAcquired) {
    start_devices();
    inp_set_active(false);
    EXPECT_FALSE(keyboard()->acquired);
    keyboard()->push(30, PRESS);
    inp_tick();
    // Counts attempts, so the device must not even have tried to read.
    EXPECT_EQ(keyboard()->reads, 0);
    inp_set_active(true);
    EXPECT_TRUE(keyboard()->acquired);
    inp_tick();
    // The item pushed while unacquired stayed in the fake's queue and arrives now.
    EXPECT_TRUE(inp_get_trigger(30)->down);
}

TEST_F(di8_fixture, WithoutTheEntryPointTheCoreFallsBackToWindowInput) {
    // A null export takes the function away, and the imports are resolved again to notice it.
    // TearDown puts an export back.
    plat_library_set_export("dinput8.dll", "DirectInput8Create", nullptr);
    dl_resolve_imports();
    static const inp_impulse_name_t no_names[] = {{0, nullptr}};
    ASSERT_TRUE(inp_init_devices(no_names));
    // The start still succeeds, only without a device, which is why start_devices with its check
    // of inp.device is not used here.
    EXPECT_EQ(inp.device, nullptr);
    EXPECT_TRUE(messages.has("[di8] Missing DirectInput interfaces.", MSG_ERROR));
    EXPECT_TRUE(messages.has("[inp] Input device 'di8' not found, falling back to legacy support.",
                             MSG_INFO));
}

TEST_F(di8_fixture, SuspendReleasesEverythingAndResumeBuildsItAgain) {
    // The controller has to be listed before the devices start. With keyboard and mouse it makes
    // the three devices expected below.
    backend.controllers.resize(1);
    start_devices();
    EXPECT_EQ(backend.devices.size(), 3u);
    inp_suspend();
    EXPECT_TRUE(backend.devices.empty());
    EXPECT_TRUE(backend.released);
    EXPECT_EQ(device->state, uint32_t(HW_DEVICE_SHUT_DOWN));
    inp_resume();
    // These are new objects, so a device pointer taken before the suspend must not be used here.
    EXPECT_EQ(backend.devices.size(), 3u);
    EXPECT_TRUE(keyboard()->acquired);
    EXPECT_TRUE(joystick(0)->acquired);
    EXPECT_EQ(device->state, uint32_t(HW_DEVICE_ACTIVE));
}

} // namespace
} // namespace kelvo
