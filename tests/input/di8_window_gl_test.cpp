// The "di8" device on a real display: keys sent to the game's render window (SDL events pushed
// into the host's queue) reach the input core as the right triggers, once, and the keyboard is
// lost and taken again with the window's focus. The windows are opened once for the program.
#include "input/di8_fake_backend.h"
#include "kernel/window/oswindow.h"

#include <SDL.h>

namespace kelvo {
namespace {

class di8_window_fixture : public di8_fixture {
  protected:
    di8_window_fixture() { fake_library = false; }

    static void SetUpTestSuite() {
        ASSERT_TRUE(oswindow_create_main("Main", "", 0));
        render = oswindow_create(OSWINDOW_RENDER_FRONT, "Render", 320, 240, false);
        ASSERT_NE(render, nullptr);
        oswindow_show(render);
        oswindow_pump_messages();
        render_id = plat_window_host_id(oswindow_get_handle(render));
        main_id = plat_window_host_id(oswindow_get_handle(oswindow_find_by_type(OSWINDOW_MAIN)));
    }
    static void TearDownTestSuite() { oswindow_shutdown(); }

    void SetUp() override {
        ASSERT_NE(render_id, 0u);
        di8_fixture::SetUp();
        start_devices();
        inp_set_active(true);
    }
    void TearDown() override {
        di8_fixture::TearDown();
        // What the window procedure has not taken must not reach the next test.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    static void push_key(uint32_t window, uint32_t type, SDL_Scancode scancode) {
        SDL_Event event{};
        event.key.type = type;
        event.key.windowID = window;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    static void push_focus(bool gained) {
        SDL_Event event{};
        event.window.type = SDL_WINDOWEVENT;
        event.window.windowID = render_id;
        event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    static inline oswindow_t* render = nullptr;
    static inline uint32_t render_id = 0, main_id = 0;
};

TEST_F(di8_window_fixture, KeysOfTheRenderWindowBecomeTriggers) {
    push_key(render_id, SDL_KEYDOWN, SDL_SCANCODE_PAUSE);
    push_key(render_id, SDL_KEYDOWN, SDL_SCANCODE_NUMLOCKCLEAR);
    push_key(render_id, SDL_KEYDOWN, SDL_SCANCODE_RSHIFT);
    push_key(render_id, SDL_KEYDOWN, SDL_SCANCODE_LEFTBRACKET);
    push_key(render_id, SDL_KEYUP, SDL_SCANCODE_RSHIFT);
    push_key(main_id, SDL_KEYDOWN, SDL_SCANCODE_W); // another window's key
    inp_tick();
    EXPECT_EQ(keys_seen(), (std::vector<key_seen_t>{{69, 0, 0, true},
                                                    {197, 0, 0, true},
                                                    {54, 0, INP_MOD_RSHIFT, true},
                                                    {26, '{', INP_MOD_RSHIFT, true},
                                                    {54, 0, 0, false}}));
    EXPECT_TRUE(inp_get_trigger(69)->down);
    EXPECT_TRUE(inp_get_trigger(197)->down);
    EXPECT_TRUE(inp_get_trigger(26)->down);
    EXPECT_FALSE(inp_get_trigger(17)->down);

    // The window procedure leaves the keys to the device: nothing arrives twice.
    oswindow_pump_messages();
    inp_tick();
    EXPECT_TRUE(keys_seen().empty());
    EXPECT_TRUE(inp_get_trigger(69)->down) << "held";

    push_key(render_id, SDL_KEYUP, SDL_SCANCODE_PAUSE);
    inp_tick();
    EXPECT_FALSE(inp_get_trigger(69)->down);
}

// The render window loses the focus: the keyboard's input is lost, and taking it again fails
// until the window has the focus back; the key pressed meanwhile is not the program's.
TEST_F(di8_window_fixture, FocusLossLosesTheKeyboardUntilTheFocusReturns) {
    push_focus(false);
    push_key(render_id, SDL_KEYDOWN, SDL_SCANCODE_A);
    inp_tick();
    EXPECT_TRUE(keys_seen().empty());
    inp_tick();
    EXPECT_TRUE(keys_seen().empty());

    push_focus(true);
    inp_tick(); // taken again
    push_key(render_id, SDL_KEYDOWN, SDL_SCANCODE_S);
    inp_tick();
    EXPECT_EQ(keys_seen(), (std::vector<key_seen_t>{{31, 's', 0, true}}));
    EXPECT_FALSE(inp_get_trigger(30)->down);
}

} // namespace
} // namespace kelvo
