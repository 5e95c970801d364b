// Real windows on the SDL host (needs a display): SDL events pushed into its queue reach the
// input core as the same events the window procedure makes of the host's messages.
#include "kernel/cmd/cmd.h"
#include "kernel/window/oswindow.h"
#include "kernel/window_fake_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

// Lives at file level because the command handler is a plain function with no access to the
// fixture. SetUp zeroes it, or counts from an earlier test would leak into the next.
int quit_count = 0;

// Stands in for a real quit: it only counts, so a test can close a window and keep running.
int32_t quit_handler(cmd_call_t*) {
    ++quit_count;
    return CMD_DONE;
}

console_command_t quit_command{"quit", quit_handler};

// Each test queues synthetic SDL events addressed to the render window, pumps them once through
// the window code, and then checks what the recorded services or the window getters report.
class WindowSdlTest : public testing::Test {
  protected:
    void SetUp() override {
        quit_count = 0;
        cmd_register(&quit_command, CMD_NOW);
        ASSERT_TRUE(oswindow_create_main("Main", "", 0));
        for (oswindow_type_t type : {OSWINDOW_PROBE, OSWINDOW_PLACEHOLDER})
            ASSERT_NE(oswindow_create(type, "", 16, 16, false), nullptr);
        ASSERT_NE(oswindow_create(OSWINDOW_RENDER_ACTIVE, "Full", 320, 240, true), nullptr);
        render = oswindow_create(OSWINDOW_RENDER_FRONT, "Render", 640, 480, false);
        ASSERT_NE(render, nullptr);
        oswindow_show(render);
        // Drains what creating and showing the windows put in the queue, so that a test's first
        // pump starts with its own events.
        oswindow_pump_messages();
        // The pushed events name their window by this id. SDL never gives a window the id 0, so 0
        // means the lookup failed.
        window_id = plat_window_host_id(oswindow_get_handle(render));
        ASSERT_NE(window_id, 0u);
    }
    void TearDown() override {
        oswindow_shutdown();
        // The active flag outlives the windows. The focus test sets it, so it is cleared here for
        // the test that follows.
        oswin_set_app_active(false);
        cmd_unregister(&quit_command);
    }

    // Only the scancode and the modifier mask are filled in; the key symbol stays 0, so the
    // expected codes must come from the scancode. SDL_PushEvent copies the event and returns 1
    // when it was queued, 0 when a filter dropped it.
    void push_key(uint32_t type, SDL_Scancode scancode, uint16_t mod, uint8_t repeat = 0) {
        SDL_Event event{};
        event.key.type = type;
        event.key.windowID = window_id;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    void push_text(const char* utf8) {
        SDL_Event event{};
        event.text.type = SDL_TEXTINPUT;
        event.text.windowID = window_id;
        // The event starts zeroed and the copy stops one byte short, so the text stays terminated
        // even when the source is too long.
        strncpy(event.text.text, utf8, sizeof event.text.text - 1);
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    void push_window_event(uint8_t what, int32_t data1 = 0, int32_t data2 = 0) {
        SDL_Event event{};
        event.window.type = SDL_WINDOWEVENT;
        event.window.windowID = window_id;
        event.window.event = what;
        event.window.data1 = data1;
        event.window.data2 = data2;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    // Pumps; the input events of the kinds asked for (the host may add real motion).
    std::vector<inp_event_t> pump_events() {
        // The recorder's state is shared, so events from earlier pumps are dropped first and the
        // returned copy holds this pump's events alone.
        recorded_services_t::state().events.clear();
        oswindow_pump_messages();
        return recorded_services_t::state().events;
    }

    // As a member it exists before SetUp creates the windows and until after TearDown has shut
    // them down.
    recorded_services_t services;
    oswindow_t* render = nullptr;
    uint32_t window_id = 0;
};

TEST_F(WindowSdlTest, KeysBecomeSetOneKeyCodesWithTheirTypedText) {
    push_key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LSHIFT);
    push_text("A");
    push_key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LSHIFT, 1); // a host repeat: dropped
    push_text("A");                                        // ... and so is its text
    push_key(SDL_KEYUP, SDL_SCANCODE_A, KMOD_LSHIFT);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_RIGHT, KMOD_RCTRL | KMOD_LALT);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, KMOD_RALT); // the right Alt is no modifier
    push_key(SDL_KEYDOWN, SDL_SCANCODE_E, KMOD_NONE);
    push_text("\xE2\x82\xAC"); // euro sign
    const std::vector<inp_event_t> events = pump_events();

    struct expected_t {
        inp_event_kind_t kind;
        uint32_t key;
        uint32_t modifiers;
        const char* text;
    };
    // Nine pushed events become five: typed text joins the key-down before it, and the repeat
    // vanishes with its text. Extended keys carry 0x80 on top of their set-one code: the right
    // arrow is 0x4D + 0x80 = 0xCD, keypad Enter 0x1C + 0x80 = 0x9C. The euro arrives as its single
    // Windows-1252 byte, 0x80.
    const expected_t expected[] = {
        {INP_EVENT_KEY_DOWN, 0x1E, INP_MOD_SHIFT, "A"},
        {INP_EVENT_KEY_UP, 0x1E, 0, ""},
        {INP_EVENT_KEY_DOWN, 0xCD, INP_MOD_CONTROL | INP_MOD_LEFT_ALT, ""},
        {INP_EVENT_KEY_DOWN, 0x9C, 0, ""},
        {INP_EVENT_KEY_DOWN, 0x12, 0, "\x80"},
    };
    // Stops the test on a mismatch, since the loop indexes both lists by the same counter.
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].kind, expected[i].kind);
        EXPECT_EQ(events[i].key, expected[i].key);
        EXPECT_EQ(events[i].modifiers, expected[i].modifiers);
        EXPECT_STREQ(events[i].text, expected[i].text);
    }
}

TEST_F(WindowSdlTest, MouseMovesButtonsAndTheWheel) {
    // SDL's mouse events have no modifier field, so Control has to be remembered from this key
    // event. It also takes index 0 in the recorded list.
    push_key(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_LCTRL); // modifiers for the buttons
    for (const int32_t at : {0, 1}) {
        SDL_Event move{};
        move.motion.type = SDL_MOUSEMOTION;
        move.motion.windowID = window_id;
        // The window is 640x480, so the two positions are its top left corner and its centre.
        move.motion.x = at ? 320 : 0;
        move.motion.y = at ? 240 : 0;
        ASSERT_EQ(SDL_PushEvent(&move), 1);
    }
    SDL_Event button{};
    button.button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = window_id;
    button.button.button = SDL_BUTTON_RIGHT;
    ASSERT_EQ(SDL_PushEvent(&button), 1);
    // A flipped wheel reports the opposite sign, so 1 flipped counts as -1 and goes down like the
    // first case.
    for (const auto& [y, direction] :
         {std::pair{-1, SDL_MOUSEWHEEL_NORMAL}, std::pair{1, SDL_MOUSEWHEEL_FLIPPED},
          std::pair{2, SDL_MOUSEWHEEL_NORMAL}}) {
        SDL_Event wheel{};
        wheel.wheel.type = SDL_MOUSEWHEEL;
        wheel.wheel.windowID = window_id;
        wheel.wheel.y = y;
        wheel.wheel.direction = direction;
        ASSERT_EQ(SDL_PushEvent(&wheel), 1);
    }
    const std::vector<inp_event_t> events = pump_events();
    // One key-up, two motions, one button and three wheel turns; the indexes below rely on this
    // order.
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[1].kind, INP_EVENT_MOUSE_ABSOLUTE);
    // Positions are scaled to -1..1 with y pointing up: the corner (0, 0) becomes (-1, 1), and
    // (320, 240) gives 320 / 640 * 2 - 1 = 0 on x and likewise 0 on y.
    EXPECT_FLOAT_EQ(events[1].normal_x, -1.0f);
    EXPECT_FLOAT_EQ(events[1].normal_y, 1.0f);
    EXPECT_FLOAT_EQ(events[2].normal_x, 0.0f);
    EXPECT_FLOAT_EQ(events[2].normal_y, 0.0f);
    EXPECT_EQ(events[3].kind, INP_EVENT_BUTTON_DOWN);
    // SDL numbers the right button 3, while the input core is expected to see 2.
    EXPECT_EQ(events[3].button, 2u);
    EXPECT_EQ(events[3].modifiers, INP_MOD_CONTROL);
    const inp_event_kind_t wheel_kinds[] = {INP_EVENT_WHEEL_DOWN, INP_EVENT_WHEEL_DOWN,
                                            INP_EVENT_WHEEL_UP};
    // The value is a magnitude of 120 per notch, so two notches give 240; the direction is carried
    // by the event kind alone.
    const uint32_t wheel_values[] = {120, 120, 240};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events[4 + i].kind, wheel_kinds[i]);
        EXPECT_EQ(events[4 + i].value, wheel_values[i]);
        EXPECT_EQ(events[4 + i].modifiers, INP_MOD_CONTROL);
    }
}

TEST_F(WindowSdlTest, ClosingPostsQuitOnceAndSizesAreStored) {
    push_window_event(SDL_WINDOWEVENT_CLOSE);
    // Queued behind the close request and handled in the same pump, so the window must still
    // accept a size after being asked to close.
    push_window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600);
    oswindow_pump_messages();
    EXPECT_EQ(quit_count, 1);
    EXPECT_EQ(oswindow_find_by_type(OSWINDOW_RENDER_FRONT),
              oswindow_find_by_type(OSWINDOW_RENDER_ACTIVE));
    // The close request runs the quit command but leaves the host window in existence.
    EXPECT_NE(SDL_GetWindowFromID(window_id), nullptr);
    uint32_t width = 0, height = 0;
    oswindow_get_client_size(render, &width, &height);
    // A pushed event does not resize the real window, so 800x600 can only have come from the
    // event's data, not from the 640x480 it was created with.
    EXPECT_EQ(width, 800u);
    EXPECT_EQ(height, 600u);

    // Carries no size of its own: minimizing alone must make the client size read 0x0, replacing
    // the stored 800x600.
    push_window_event(SDL_WINDOWEVENT_MINIMIZED);
    oswindow_pump_messages();
    oswindow_get_client_size(render, &width, &height);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
}

TEST_F(WindowSdlTest, FocusActivatesTheProgramAndInput) {
    // Without a window manager no window of the program has the focus yet.
    recorded_services_t::state().calls.clear();
    push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    oswindow_pump_messages();
    EXPECT_TRUE(oswin_is_app_active());
    const strings& calls = recorded_services_t::state().calls;
    // More calls may follow, but the first two must be these, with activation ahead of the
    // refresh.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "set_active 1");
    EXPECT_EQ(calls[1], "refresh_playing");
}

} // namespace
} // namespace kelvo
