/*
 * Checks how window messages become input events, quit commands and activation changes. Tests
 * queue messages on the fake host. pump() makes the manager take and dispatch them, and the
 * results are read from the recorded services, the host's call list and its list of messages
 * passed on to default handling. The manager remembers some things between messages, such as the
 * modifiers of the last key, the client size and the cached cursor position, so the order in which
 * messages are queued is part of each test.
 */
#include "kernel/cmd/cmd.h"
#include "kernel/window/oswindow.h"
#include "kernel/window_fake_host.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

// The handler is a plain function without access to the fixture, so its count is kept at file
// level and reset in SetUp.
int quit_count = 0;

// Counts the command instead of ending the program, so a test can go on after a close.
int32_t quit_handler(cmd_call_t*) {
    ++quit_count;
    return CMD_DONE;
}

// One static object serves every test. It has to outlive its registration, which lasts from SetUp
// to TearDown.
console_command_t quit_command{"quit", quit_handler};

// The main window (host window 1) and a framed 640 x 480 render window (host window 2), input
// active and working from window messages.
class WindowProcTest : public testing::Test {
  protected:
    void SetUp() override {
        quit_count = 0;
        cmd_register(&quit_command, CMD_NOW);
        // The main window is created first so that it becomes host window 1 and the render window
        // 2, the numbers that the expected call lists use.
        ASSERT_TRUE(oswindow_create_main("Main", "", 0));
        render = oswindow_create(OSWINDOW_RENDER_FRONT, "Render", 640, 480, false);
        ASSERT_NE(render, nullptr);
        host.take_calls();
    }
    void TearDown() override {
        // Shutdown needs the host and services still installed. The two flags after it outlive the
        // fixture and would otherwise leak into the next test.
        oswindow_shutdown();
        oswin_set_mode_change(false);
        oswin_set_app_active(false);
        cmd_unregister(&quit_command);
    }

    // Null means the fixture's render window here. Fields that are not set keep the defaults of
    // plat_msg_t, and tests rely on that: an activation message without active set is a
    // deactivation.
    plat_msg_t message(plat_msg_kind_t kind, oswindow_t* window = nullptr) {
        plat_msg_t msg;
        msg.kind = kind;
        msg.window = oswindow_get_handle(window ? window : render);
        return msg;
    }
    plat_msg_t key(plat_msg_kind_t kind, uint32_t scan_code, bool extended, uint32_t key_state) {
        plat_msg_t msg = message(kind);
        msg.scan_code = scan_code;
        msg.extended = extended;
        msg.key_state = key_state;
        return msg;
    }
    void feed_chars(const char* text) {
        for (const char* at = text; *at; ++at) {
            plat_msg_t msg = message(PLAT_MSG_CHAR);
            // The cast keeps a byte such as 0xE9 at 233. Where char is signed, it would otherwise
            // become a negative number.
            msg.character = uint8_t(*at);
            host.messages.push_back(msg);
        }
    }
    // Pumps the fed messages; returns the events posted meanwhile.
    std::vector<inp_event_t> pump() {
        // Clearing first means the result holds only the events of this pump, not those of earlier
        // ones.
        recorded_services_t::state().events.clear();
        oswindow_pump_messages();
        return recorded_services_t::state().events;
    }
    // Takes the recorded calls and leaves the list empty, so each check sees only what happened
    // since the one before.
    strings take_service_calls() { return std::exchange(recorded_services_t::state().calls, {}); }

    fake_host_t host;
    recorded_services_t services;
    oswindow_t* render = nullptr;
};

TEST_F(WindowProcTest, KeyDownCarriesKeyCodeModifiersAndTheCharactersItTyped) {
    struct case_t {
        uint32_t scan_code;
        bool extended;
        uint32_t key_state;
        const char* typed;
        uint32_t key;
        uint32_t modifiers;
        const char* text;
    };
    // An extended key has 0x80 added to its scan code: 0x4D becomes 0xCD and 0x1C becomes 0x9C.
    // The same 0x1C without the flag would stay as it is.
    const case_t cases[] = {
        {0x1E, false, PLAT_KEY_SHIFT, "A", 0x1E, 0x03, "A"},
        {0x4D, true, PLAT_KEY_CONTROL | PLAT_KEY_LEFT_ALT, "", 0xCD, 0x3C, ""}, // right arrow
        {0x1C, true, 0, "\r", 0x9C, 0, "\r"},                                   // keypad enter
        {0x12, false, 0, "\xE9", 0x12, 0, "\xE9"},                              // dead-key e-acute
        {0x10, false, 0, "abcd", 0x10, 0, "abc"}, // at most three characters, all taken
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.key);
        // The key down goes in ahead of its characters, because its handler collects those that
        // directly follow it in the queue.
        host.messages.push_back(key(PLAT_MSG_KEY_DOWN, c.scan_code, c.extended, c.key_state));
        feed_chars(c.typed);
        const std::vector<inp_event_t> events = pump();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, INP_EVENT_KEY_DOWN);
        EXPECT_EQ(events[0].key, c.key);
        EXPECT_EQ(events[0].modifiers, c.modifiers);
        EXPECT_STREQ(events[0].text, c.text);
        EXPECT_TRUE(host.messages.empty());
    }
}

TEST_F(WindowProcTest, CharactersOutsideAKeyDownAreIgnored) {
    host.messages.push_back(key(PLAT_MSG_KEY_DOWN, 0x1E, false, 0));
    host.messages.push_back(key(PLAT_MSG_KEY_UP, 0x1E, false, 0));
    // The key up stands between the key down and the character. The key down therefore finds no
    // character next in the queue and its text stays empty.
    feed_chars("a");
    const std::vector<inp_event_t> events = pump();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_STREQ(events[0].text, "");
    EXPECT_EQ(events[1].kind, INP_EVENT_KEY_UP);
    // The key down was posted as an event and still goes to the host. The key up and the stray
    // character do not.
    EXPECT_EQ(host.defaulted, std::vector<plat_msg_kind_t>{PLAT_MSG_KEY_DOWN});
}

TEST_F(WindowProcTest, KeyUpCarriesNoModifiersButButtonsAndWheelKeepThoseOfTheLastKey) {
    // The key up reports no modifiers of its own, yet its control state is remembered and appears
    // on the two button events that follow.
    host.messages.push_back(key(PLAT_MSG_KEY_UP, 0x1D, true, PLAT_KEY_CONTROL));
    plat_msg_t right = message(PLAT_MSG_BUTTON_DOWN);
    right.button = PLAT_BUTTON_RIGHT;
    plat_msg_t middle = message(PLAT_MSG_BUTTON_UP);
    middle.button = PLAT_BUTTON_MIDDLE;
    host.messages.push_back(right);
    host.messages.push_back(middle);
    const std::vector<inp_event_t> events = pump();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, INP_EVENT_KEY_UP);
    EXPECT_EQ(events[0].key, 0x9Du);
    EXPECT_EQ(events[0].modifiers, 0u);
    EXPECT_EQ(events[1].kind, INP_EVENT_BUTTON_DOWN);
    // Buttons are numbered with the right one as 2 and the middle one as 1.
    EXPECT_EQ(events[1].button, 2u);
    EXPECT_EQ(events[1].modifiers, INP_MOD_CONTROL);
    EXPECT_EQ(events[2].kind, INP_EVENT_BUTTON_UP);
    EXPECT_EQ(events[2].button, 1u);
    EXPECT_EQ(events[2].modifiers, INP_MOD_CONTROL);
}

TEST_F(WindowProcTest, WheelKindFollowsTheSignAndTheValueIsTheAbsoluteDelta) {
    // This key down leaves shift as the remembered modifier for all the wheel events below. It is
    // pumped by itself so that each later pump returns a single event.
    host.messages.push_back(key(PLAT_MSG_KEY_DOWN, 0x2A, false, PLAT_KEY_SHIFT));
    pump();
    struct case_t {
        int32_t delta;
        inp_event_kind_t kind;
        uint32_t value;
    };
    // Only a positive delta counts as up, so 0 is reported as down with value 0. The sign survives
    // only in the event kind: -360 becomes a down event with value 360.
    const case_t cases[] = {{120, INP_EVENT_WHEEL_UP, 120},
                            {-120, INP_EVENT_WHEEL_DOWN, 120},
                            {-360, INP_EVENT_WHEEL_DOWN, 360},
                            {0, INP_EVENT_WHEEL_DOWN, 0}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.delta);
        plat_msg_t msg = message(PLAT_MSG_WHEEL);
        msg.wheel_delta = c.delta;
        host.messages.push_back(msg);
        const std::vector<inp_event_t> events = pump();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, c.kind);
        EXPECT_EQ(events[0].value, c.value);
        EXPECT_EQ(events[0].button, 0u);
        EXPECT_EQ(events[0].modifiers, INP_MOD_SHIFT);
    }
}

TEST_F(WindowProcTest, AbsoluteMovesGiveTheNormalisedPositionWithYUp) {
    // Shift is remembered from this key down, so the zero modifiers checked below show that moves,
    // unlike the wheel, do not carry them.
    host.messages.push_back(key(PLAT_MSG_KEY_DOWN, 0x2A, false, PLAT_KEY_SHIFT));
    pump();
    struct case_t {
        int32_t x, y;
        float normal_x, normal_y;
    };
    // 640 x 480 client area.
    const case_t cases[] = {
        {320, 240, 0, 0}, {0, 0, -1, 1}, {640, 480, 1, -1}, {160, 360, -0.5f, -0.5f}};
    // The range is -1 to 1 on both axes, with y turned over. The point (160, 360) gives 160 / 320
    // - 1 = -0.5 and 1 - 360 / 240 = -0.5.
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        plat_msg_t msg = message(PLAT_MSG_MOUSE_MOVE);
        msg.x = c.x;
        msg.y = c.y;
        host.messages.push_back(msg);
        const std::vector<inp_event_t> events = pump();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, INP_EVENT_MOUSE_ABSOLUTE);
        EXPECT_EQ(events[0].modifiers, 0u);
        EXPECT_EQ(events[0].x, float(c.x));
        EXPECT_EQ(events[0].y, float(c.y));
        EXPECT_FLOAT_EQ(events[0].normal_x, c.normal_x);
        EXPECT_FLOAT_EQ(events[0].normal_y, c.normal_y);
    }
}

// A minimised window reports a 0 x 0 client area: the move is still posted, unnormalised,
// instead of dividing by zero.
TEST_F(WindowProcTest, AMoveOverAMinimisedWindowIsNotNormalised) {
    // The message carries no size of its own, so the defaults of 0 x 0 become the new client area.
    // It has to be queued before the move to affect it.
    plat_msg_t size = message(PLAT_MSG_POS_CHANGED);
    host.messages.push_back(size);
    plat_msg_t move = message(PLAT_MSG_MOUSE_MOVE);
    move.x = 10;
    move.y = 20;
    host.messages.push_back(move);
    const std::vector<inp_event_t> events = pump();
    uint32_t width = 1, height = 1;
    oswindow_get_client_size(render, &width, &height);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].x, 10.0f);
    EXPECT_EQ(events[0].normal_x, 0.0f);
    EXPECT_EQ(events[0].normal_y, 0.0f);
    // A change of position or size is noted and still passed to the host, while the move is
    // handled entirely by the manager.
    EXPECT_EQ(host.defaulted, std::vector<plat_msg_kind_t>{PLAT_MSG_POS_CHANGED});
}

TEST_F(WindowProcTest, CapturedMovesReportTheChangeSinceTheCachedPosition) {
    // With the mouse captured, moves are posted as relative events instead of absolute ones.
    recorded_services_t::state().captured = true;
    oswindow_center_cursor(nullptr); // caches (320, 240)
    // Each move is measured from the one before: (320, 240) to (330, 235) gives (10, -5), the
    // repeat gives nothing, and the way back gives (-10, 5). If the cached position were not
    // updated, the last move would give no event. The y change keeps the window's downward
    // direction and is not turned over.
    const int32_t moves[][2] = {{330, 235}, {330, 235}, {320, 240}};
    for (const auto& at : moves) {
        plat_msg_t msg = message(PLAT_MSG_MOUSE_MOVE);
        msg.x = at[0];
        msg.y = at[1];
        host.messages.push_back(msg);
    }
    const std::vector<inp_event_t> events = pump();
    ASSERT_EQ(events.size(), 2u); // the repeated position moved nothing
    EXPECT_EQ(events[0].kind, INP_EVENT_MOUSE_RELATIVE);
    EXPECT_EQ(events[0].x, 10.0f);
    EXPECT_EQ(events[0].y, -5.0f);
    EXPECT_EQ(events[1].x, -10.0f);
    EXPECT_EQ(events[1].y, 5.0f);
}

TEST_F(WindowProcTest, WithoutLegacyInputKeysAndButtonsGoToTheHostAndMovesAreDropped) {
    // Either switch being off is enough to stop the conversion, so each is turned off alone.
    const bool settings[][2] = {{false, true}, {true, false}}; // input active, legacy input
    for (const auto& setting : settings) {
        recorded_services_t::state().active = setting[0];
        recorded_services_t::state().legacy = setting[1];
        // The list is cleared each round because the fake host never empties it.
        host.defaulted.clear();
        host.messages.push_back(key(PLAT_MSG_KEY_DOWN, 0x1E, false, 0));
        feed_chars("a");
        host.messages.push_back(key(PLAT_MSG_KEY_UP, 0x1E, false, 0));
        host.messages.push_back(message(PLAT_MSG_BUTTON_DOWN));
        host.messages.push_back(message(PLAT_MSG_WHEEL));
        host.messages.push_back(message(PLAT_MSG_MOUSE_MOVE));
        EXPECT_TRUE(pump().empty());
        // The character shows up as a message of its own, since the key down did not collect it.
        // The mouse move is missing because it is neither posted nor passed on.
        EXPECT_EQ(host.defaulted,
                  (std::vector<plat_msg_kind_t>{PLAT_MSG_KEY_DOWN, PLAT_MSG_CHAR, PLAT_MSG_KEY_UP,
                                                PLAT_MSG_BUTTON_DOWN, PLAT_MSG_WHEEL}));
    }
}

TEST_F(WindowProcTest, ClosingPostsQuitOnceAndKeepsTheWindow) {
    struct case_t {
        oswindow_type_t type;
        int quits;
    };
    // The main window and probes can be asked to close without ending the program.
    const case_t cases[] = {{OSWINDOW_RENDER_FRONT, 1},
                            {OSWINDOW_RENDER_ACTIVE, 1},
                            {OSWINDOW_PLACEHOLDER, 1},
                            {OSWINDOW_MAIN, 0},
                            {OSWINDOW_PROBE, 0}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.type);
        // SetUp already made the main window, so it is looked up. The other types get a new window
        // each, which stays open until TearDown: six windows in the end, within the eight slots.
        oswindow_t* window = c.type == OSWINDOW_MAIN ? oswindow_find_by_type(OSWINDOW_MAIN)
                                                     : oswindow_create(c.type, "w", 64, 64, false);
        host.take_calls();
        plat_msg_t system_close = message(PLAT_MSG_SYS_COMMAND, window);
        system_close.command = PLAT_SYS_CLOSE;
        // The close message and the system command are separate ways to close, and each must post
        // quit once. Resetting the count per message keeps one from hiding a missing quit of the
        // other.
        for (const plat_msg_t& msg : {message(PLAT_MSG_CLOSE, window), system_close}) {
            quit_count = 0;
            host.messages.push_back(msg);
            pump();
            EXPECT_EQ(quit_count, c.quits);
        }
        EXPECT_TRUE(host.take_calls().empty()); // nothing destroyed
        // Default handling of a close message on Windows destroys the window, so the message must
        // not reach the host.
        EXPECT_TRUE(host.defaulted.empty());
    }
}

TEST_F(WindowProcTest, SystemMenuAndScreenSaverAreSwallowed) {
    // On Windows, default handling would open the window's menu or start the screen saver, so
    // neither command may be passed on.
    for (plat_sys_command_t command : {PLAT_SYS_KEY_MENU, PLAT_SYS_SCREEN_SAVE}) {
        plat_msg_t msg = message(PLAT_MSG_SYS_COMMAND);
        msg.command = command;
        host.messages.push_back(msg);
    }
    pump();
    EXPECT_TRUE(host.defaulted.empty());
}

TEST_F(WindowProcTest, ActivationDrivesInputTheAppFlagAndFocus) {
    plat_msg_t on = message(PLAT_MSG_ACTIVATE);
    on.active = 1;
    // active is left at its default, which makes this and app_off deactivations.
    const plat_msg_t off = message(PLAT_MSG_ACTIVATE);
    plat_msg_t app_on = message(PLAT_MSG_ACTIVATE_APP);
    app_on.active = 1;
    const plat_msg_t app_off = message(PLAT_MSG_ACTIVATE_APP);

    host.messages.push_back(app_on);
    host.messages.push_back(on);
    pump();
    EXPECT_TRUE(oswin_is_app_active());
    // The service calls are made once for the pair of messages, although both of them focus the
    // window.
    EXPECT_EQ(take_service_calls(), (strings{"set_active 1", "refresh_playing"}));
    // Both messages focus the window: forward, then the main window hidden.
    EXPECT_EQ(host.take_calls(), (strings{"show 2 normal", "raise 2", "hide 1", "show 2 normal",
                                          "raise 2", "hide 1"}));

    host.messages.push_back(off);
    host.messages.push_back(app_off);
    host.messages.push_back(message(PLAT_MSG_ENTER_SIZE_MOVE));
    host.messages.push_back(message(PLAT_MSG_EXIT_SIZE_MOVE));
    pump();
    EXPECT_FALSE(oswin_is_app_active());
    // The recorded services do not act on set_active, so these are only requests. The last one
    // turns input on again while the app flag is still false.
    EXPECT_EQ(take_service_calls(),
              (strings{"set_active 0", "reset_triggers", "set_active 0", "set_active 1"}));

    // The main window's activation changes nothing.
    plat_msg_t main_on = message(PLAT_MSG_ACTIVATE_APP, oswindow_find_by_type(OSWINDOW_MAIN));
    main_on.active = 1;
    host.messages.push_back(main_on);
    pump();
    EXPECT_FALSE(oswin_is_app_active());

    // While the video mode changes, activation is ignored.
    oswin_set_mode_change(true);
    // Drops the host calls recorded so far, so the check below covers only the two messages sent
    // during the mode change.
    host.take_calls();
    host.messages.push_back(app_on);
    host.messages.push_back(on);
    pump();
    EXPECT_FALSE(oswin_is_app_active());
    // The service calls were last taken before the main window's activation, so this also shows
    // that it reached none of the services.
    EXPECT_TRUE(take_service_calls().empty());
    EXPECT_TRUE(host.take_calls().empty());
    // The flag must be cleared here, because the placeholder's activation below has to take
    // effect.
    oswin_set_mode_change(false);

    // The placeholder's activation makes the program active.
    oswindow_t* placeholder = oswindow_create(OSWINDOW_PLACEHOLDER, "p", 1, 1, false);
    // For the placeholder a plain activation message is enough to set the app flag, and the input
    // and sound services are not told.
    plat_msg_t placeholder_on = message(PLAT_MSG_ACTIVATE, placeholder);
    placeholder_on.active = 1;
    host.messages.push_back(placeholder_on);
    pump();
    EXPECT_TRUE(oswin_is_app_active());
    EXPECT_TRUE(take_service_calls().empty());
}

} // namespace
} // namespace kelvo
