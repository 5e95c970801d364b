// The "di8" device over the stand-in library on SDL, without a display: key events pushed into
// SDL's queue and SDL's virtual game controllers.
#include "input/di8_fake_backend.h"

#include <SDL.h>

namespace kelvo {
namespace {

class di8_sdl_fixture : public di8_fixture {
  protected:
    // Set in the constructor, so that it is in place before any SetUp runs.
    di8_sdl_fixture() { fake_library = false; }

    void SetUp() override {
        // SDL reads this hint when it starts, so it has to come before the init call. Without it
        // SDL may put its own handlers on the interrupt and terminate signals of the test program.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        di8_fixture::SetUp();
    }
    void TearDown() override {
        // The device lets go of its controllers before they are closed and detached below.
        di8_fixture::TearDown();
        for (SDL_Joystick* pad : pads)
            SDL_JoystickClose(pad);
        // The indices close up after a detach, so the next controller is again number 0.
        while (SDL_NumJoysticks() > 0)
            SDL_JoystickDetachVirtual(0);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        // SDL is shut down completely only when no other part of it is still in use.
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
            SDL_Quit();
    }

    // A virtual controller, opened for the test to move.
    SDL_Joystick* attach(const char* product, int axes, int buttons, int hats) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_WHEEL;
        desc.naxes = uint16_t(axes);
        desc.nbuttons = uint16_t(buttons);
        desc.nhats = uint16_t(hats);
        desc.name = product;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        // EXPECT and not ASSERT, because an ASSERT needs a function that returns void.
        EXPECT_GE(index, 0) << SDL_GetError();
        pads.push_back(SDL_JoystickOpen(index));
        return pads.back();
    }

    static void push_key(uint32_t type, SDL_Scancode scancode, uint8_t repeat = 0) {
        // The key code stays zero, so the library has to work from the scancode alone.
        SDL_Event event{};
        event.key.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.scancode = scancode;
        // SDL answers 1 for a queued event and 0 for a filtered one. A failed ASSERT leaves just
        // this helper, and the test goes on.
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    // Handles opened by attach() and closed in TearDown().
    std::vector<SDL_Joystick*> pads;
};

TEST_F(di8_sdl_fixture, HostKeysBecomeTriggers) {
    start_devices();
    struct row_t {
        SDL_Scancode scancode;
        uint32_t trigger;
        uint8_t character;
    };
    const row_t rows[] = {
        {SDL_SCANCODE_PAUSE, 69, 0},        {SDL_SCANCODE_NUMLOCKCLEAR, 197, 0},
        {SDL_SCANCODE_PRINTSCREEN, 84, 0},  {SDL_SCANCODE_KP_ENTER, 156, 0},
        {SDL_SCANCODE_RIGHT, 205, 0},       {SDL_SCANCODE_Q, 16, 'q'},
        {SDL_SCANCODE_KP_DIVIDE, 181, '/'},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.trigger);
        push_key(SDL_KEYDOWN, row.scancode);
        push_key(SDL_KEYDOWN, row.scancode, 1); // the host's repeat is no item
        push_key(SDL_KEYUP, row.scancode);
        inp_tick();
        // The whole list is compared on each round, so keys_seen() has to hand over just what came
        // since the last call.
        EXPECT_EQ(keys_seen(), (std::vector<key_seen_t>{{row.trigger, row.character, 0, true},
                                                        {row.trigger, row.character, 0, false}}));
    }
    // Shift already counts as held in its own press item, and it turns the 1 that follows into
    // '!'. Neither key is released, so trigger 2 is still down at the end.
    push_key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_1);
    inp_tick();
    EXPECT_EQ(keys_seen(), (std::vector<key_seen_t>{{42, 0, INP_MOD_LSHIFT, true},
                                                    {2, '!', INP_MOD_LSHIFT, true}}));
    EXPECT_TRUE(inp_get_trigger(2)->down);
}

TEST_F(di8_sdl_fixture, HostMouseEventsBecomeButtonsWheelAndOneMotion) {
    start_devices();
    // With sensitivity 1 the mouse values are not scaled: the steps 3 and 2 to the right must give
    // exactly 5.
    ASSERT_TRUE(m_sensitivity.set("1"));
    SDL_Event event{};
    for (const auto& [dx, dy] : {std::pair{3, -1}, std::pair{2, -4}}) {
        // The event is a union, so it is cleared before another kind of event is written into it.
        event = {};
        event.motion.type = SDL_MOUSEMOTION;
        event.motion.xrel = dx;
        event.motion.yrel = dy;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    // SDL counts left, middle, right, X1 from 1, and the triggers count from 0: right is 3 there
    // and 2 here.
    for (const uint8_t button : {SDL_BUTTON_RIGHT, SDL_BUTTON_X1}) {
        event = {};
        event.button.type = SDL_MOUSEBUTTONDOWN;
        event.button.button = button;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    event = {};
    event.wheel.type = SDL_MOUSEWHEEL;
    // A flipped wheel has its sign turned round, so -1 counts as +1, which is up.
    event.wheel.y = -1;
    event.wheel.direction = SDL_MOUSEWHEEL_FLIPPED; // turned away from the user
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    inp_tick();
    EXPECT_TRUE(inp_get_trigger(INP_TRIGGER_MOUSE_BUTTON + 2)->down); // right: "mouse3"
    EXPECT_FALSE(inp_get_trigger(INP_TRIGGER_MOUSE_BUTTON + 1)->down); // middle: not pressed
    EXPECT_TRUE(inp_get_trigger(INP_TRIGGER_MOUSE_BUTTON + 3)->down);
    EXPECT_FALSE(inp_get_trigger(INP_TRIGGER_MOUSE_BUTTON)->down);
    EXPECT_TRUE(inp_get_trigger(INP_TRIGGER_WHEEL_UP)->down);
    EXPECT_FLOAT_EQ(inp_get_trigger(INP_TRIGGER_MOUSE_RIGHT)->value, 5.0f);
    EXPECT_FLOAT_EQ(inp_get_trigger(INP_TRIGGER_MOUSE_DOWN)->value, 5.0f);
}

// The keyboard keeps 20 items between reads: more are dropped, and the read tells so.
TEST_F(di8_sdl_fixture, AFullBufferDropsTheNewestItems) {
    plat_di_t* input = nullptr;
    ASSERT_EQ(plat_dinput_create(PLAT_DI_VERSION, &input), PLAT_DI_OK);
    plat_di_device_t* keyboard = nullptr;
    ASSERT_EQ(input->create_device(PLAT_DI_SYSTEM_KEYBOARD, &keyboard), PLAT_DI_OK);
    // The order is fixed: a data format first, then acquire, then reading. Both early calls have
    // to answer with their own error.
    EXPECT_EQ(keyboard->acquire(), PLAT_DI_ERR_NO_FORMAT);
    ASSERT_EQ(keyboard->set_data_format(PLAT_DI_FORMAT_KEYBOARD), PLAT_DI_OK);
    // Room for two items, so that three key events are enough to overflow the buffer.
    ASSERT_EQ(keyboard->set_property(PLAT_DI_PROP_BUFFER_SIZE, PLAT_DI_HOW_DEVICE, 0, 2),
              PLAT_DI_OK);
    plat_di_item_t items[4];
    uint32_t count = 4;
    EXPECT_EQ(keyboard->get_data(items, &count), PLAT_DI_ERR_NOT_ACQUIRED);
    ASSERT_EQ(keyboard->acquire(), PLAT_DI_OK);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_A);
    push_key(SDL_KEYUP, SDL_SCANCODE_A);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_B);
    // The count goes in as the room in the array and comes back as the number of items read, so it
    // is set again before each read.
    count = 4;
    // The overflow answer still delivers what was kept: A down and A up. The press of B came last
    // and is lost.
    EXPECT_EQ(keyboard->get_data(items, &count), PLAT_DI_BUFFER_OVERFLOW);
    ASSERT_EQ(count, 2u);
    // The offset is the key's scan code, and bit 0x80 of the data tells a press from a release.
    EXPECT_EQ(items[0].offset, 0x1Eu);
    EXPECT_EQ(items[0].data, 0x80u);
    EXPECT_EQ(items[1].data, 0u);
    EXPECT_LT(items[0].sequence, items[1].sequence);
    count = 4;
    // The overflow is told once; the next read is an ordinary empty one.
    EXPECT_EQ(keyboard->get_data(items, &count), PLAT_DI_OK);
    EXPECT_EQ(count, 0u);
    // The device is released before the library object that created it.
    keyboard->release();
    input->release();
}

TEST_F(di8_sdl_fixture, ElevenControllersGiveTenRecordsWithAtMost32Buttons) {
    // 33 buttons and three axes set this controller apart from the pads, so records 0 and 1 show
    // both the limit of 32 and an unchanged count of 4.
    attach("Big wheel", 3, 33, 1);
    for (int i = 1; i < 11; ++i)
        attach(i == 10 ? "Eleventh" : "Pad", 2, 4, 0);
    start_devices();
    EXPECT_EQ(device->joystick_count(), 10u);
    EXPECT_EQ(inp_get_joystick_count(), 10u);
    EXPECT_STREQ(inp_get_trigger(INP_TRIGGER_JOYSTICK)->description, "Big wheel");
    EXPECT_EQ(device->joystick_record(0)->caps.buttons, 32u);
    EXPECT_EQ(device->joystick_record(0)->axes_found, 3u);
    EXPECT_EQ(device->joystick_record(1)->caps.buttons, 4u);
    EXPECT_EQ(device->feedback_kinds(0), 0) << "virtual controllers have no haptics";
    EXPECT_EQ(device->create_effect(0, 2), -1);
}

// Controller changes are found by the poll: buttons, the first hat, and axes read through the
// dead zone (0.9 from the set-up; none once the controller is selected).
TEST_F(di8_sdl_fixture, ControllerChangesReachTheTriggers) {
    SDL_Joystick* pad = attach("Wheel", 2, 33, 1);
    start_devices();
    SDL_JoystickSetVirtualButton(pad, 32, 1); // past the format's 32 buttons: no item
    SDL_JoystickSetVirtualButton(pad, 1, 1);
    // Left and up together is 315 degrees, 31500 in hundredths.
    SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_LEFTUP);
    // 16384 of 32767 is about 0.5, below the dead zone of 0.9, so the axis must read exactly 0.
    // The full deflection of the other axis still gives -1.
    SDL_JoystickSetVirtualAxis(pad, 0, 16384); // inside the dead zone
    SDL_JoystickSetVirtualAxis(pad, 1, -32768);
    inp_tick();
    const inp_trigger_t& record = *inp_get_trigger(INP_TRIGGER_JOYSTICK);
    EXPECT_EQ(record.buttons[1], 1);
    EXPECT_EQ(record.hat, 31500);
    EXPECT_EQ(record.axes[0], 0.0f);
    EXPECT_EQ(record.axes[1], -1.0f);
    EXPECT_FLOAT_EQ(device->get_dead_zone(0, 0), 0.9f);

    // Selecting the controller takes its dead zone away, so the same half deflection now comes
    // through as about 0.5.
    ASSERT_TRUE(i_joystick1.set("0"));
    // One less than before, because the poll reports changes and an equal value would give no
    // item.
    SDL_JoystickSetVirtualAxis(pad, 0, 16383);
    SDL_JoystickSetVirtualButton(pad, 2, 1);
    inp_tick();
    EXPECT_NEAR(record.axes[0], 16383.0f / 32767.0f, 1e-4);
    EXPECT_TRUE(inp_get_trigger(INP_TRIGGER_JOY1_BUTTON + 2)->down);
}

} // namespace
} // namespace kelvo
