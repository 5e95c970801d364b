#include "input/input_fixture.h"
#include "kernel/window/oswindow.h"
#include "kernel/window_fake_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

// Window-message input over a fake host with a 640 x 480 render window that has the focus.
class InputWindowTest : public input_fixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(oswindow_create_main("Main", "", 0));
        render = oswindow_create(OSWINDOW_RENDER_FRONT, "Render", 640, 480, false);
        ASSERT_NE(render, nullptr);
        ASSERT_NO_FATAL_FAILURE(input_fixture::SetUp());
    }
    void TearDown() override {
        input_fixture::TearDown();
        oswindow_shutdown();
    }
    void feed(plat_msg_kind_t kind, uint32_t scan_code = 0) {
        plat_msg_t msg;
        msg.kind = kind;
        msg.window = oswindow_get_handle(render);
        msg.scan_code = scan_code;
        host.messages.push_back(msg);
    }
    void feed_move(int32_t x, int32_t y) {
        plat_msg_t msg;
        msg.kind = PLAT_MSG_MOUSE_MOVE;
        msg.window = oswindow_get_handle(render);
        msg.x = x;
        msg.y = y;
        host.messages.push_back(msg);
    }
    void feed_activate(bool active) {
        plat_msg_t msg;
        msg.kind = PLAT_MSG_ACTIVATE;
        msg.window = oswindow_get_handle(render);
        msg.active = active;
        host.messages.push_back(msg);
    }

    fake_host_t host;
    oswindow_t* render = nullptr;
};

TEST_F(InputWindowTest, KeysFromWindowMessagesReachTheTriggersAndTheUI) {
    feed(PLAT_MSG_KEY_DOWN, KEY_W);
    plat_msg_t typed;
    typed.kind = PLAT_MSG_CHAR;
    typed.window = oswindow_get_handle(render);
    typed.character = 'w';
    host.messages.push_back(typed);
    oswindow_pump_messages();
    tick();
    EXPECT_TRUE(trigger(KEY_W)->down);
    const keycode_t* code = inp_next_key_event();
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->key.trigger, KEY_W);
    EXPECT_EQ(code->key.character, 'w');

    feed(PLAT_MSG_KEY_UP, KEY_W);
    oswindow_pump_messages();
    tick();
    EXPECT_FALSE(trigger(KEY_W)->down);
}

// The cursor starts at the client centre and moves captured: the normalised position follows,
// clamped to the client area.
TEST_F(InputWindowTest, CapturedMotionMovesTheCursorWithinTheClientArea) {
    ASSERT_TRUE(inp_get_mouse_capture());
    inp_post_event(ievent_motion(160, -120));
    tick();
    float x = 0, y = 0;
    inp_get_cursor(&x, &y);
    EXPECT_FLOAT_EQ(x, 0.5f);
    EXPECT_FLOAT_EQ(y, 0.5f);
    inp_post_event(ievent_motion(1000, 1000));
    tick();
    inp_get_cursor(&x, &y);
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(y, -1.0f);
}

// Suspended for another video mode and resumed in a window of another size, the cursor stands
// in the middle of the new window, where the capture puts the system pointer; motion moves it
// from there.
TEST_F(InputWindowTest, AResumedCaptureCentresTheCursorInTheNewWindow) {
    inp_post_event(ievent_motion(160, -120));
    tick();
    inp_suspend();
    oswindow_destroy(render);
    render = oswindow_create(OSWINDOW_RENDER_FRONT, "Render", 1280, 1024, false);
    ASSERT_NE(render, nullptr);
    ASSERT_TRUE(inp_resume());
    float x = 1, y = 1;
    inp_get_cursor(&x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    tick({ievent_motion(320, 256)});
    inp_get_cursor(&x, &y);
    EXPECT_FLOAT_EQ(x, 0.5f);
    EXPECT_FLOAT_EQ(y, -0.5f);
}

// Motion or a position that is no finite number is dropped: the cursor and the motion filter
// keep what they had, and the next motion moves them as usual.
TEST_F(InputWindowTest, NonFiniteMotionAndPositionsAreIgnored) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<const char*, ievent_t> cases[] = {
        {"motion x NaN", ievent_motion(nan, 0)},
        {"motion y -inf", ievent_motion(0, -inf)},
        {"motion inf, NaN", ievent_motion(inf, nan)},
        {"position x NaN", ievent_cursor(nan, 10, 0, 0)},
        {"normalised y inf", ievent_cursor(10, 10, 0, inf)},
    };
    ASSERT_TRUE(m_sensitivity.set("1"));
    for (const auto& [name, event] : cases) {
        SCOPED_TRACE(name);
        tick({ievent_cursor(320, 240, 0, 0)});
        ASSERT_TRUE(m_filter.set("1")); // a fresh filter history
        tick({event});
        float x = 1, y = 1;
        inp_get_cursor(&x, &y);
        EXPECT_EQ(x, 0.0f);
        EXPECT_EQ(y, 0.0f);
        tick({ievent_motion(160, -120)});
        inp_get_cursor(&x, &y);
        EXPECT_FLOAT_EQ(x, 0.5f);
        EXPECT_FLOAT_EQ(y, 0.5f);
        EXPECT_FLOAT_EQ(trigger(INP_TRIGGER_MOUSE_RIGHT)->value, 160.0f);
    }
}

TEST_F(InputWindowTest, FocusLossReleasesTheCursorAndClearsTheImpulses) {
    bind_impulse(KEY_W, IMP_FORWARD);
    tick({ievent_key(true, KEY_W)});
    ASSERT_EQ(inp_get_impulse_value(IMP_FORWARD), 1.0f);
    host.take_calls();
    feed_activate(false);
    oswindow_pump_messages();
    EXPECT_FALSE(inp_is_active());
    EXPECT_EQ(inp_get_impulse_value(IMP_FORWARD), 0.0f);
    EXPECT_FALSE(trigger(KEY_W)->down);
    strings calls = host.take_calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "capture 2 0"), calls.end());

    // Inactive input posts nothing from window messages.
    feed(PLAT_MSG_KEY_DOWN, KEY_W);
    oswindow_pump_messages();
    EXPECT_EQ(inp.events.count(), 0u);

    feed_activate(true);
    oswindow_pump_messages();
    EXPECT_TRUE(inp_is_active());
    calls = host.take_calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "capture 2 1"), calls.end());
}

// The input core keeps the entries of the table it replaces, and puts that table back.
TEST_F(InputWindowTest, TheWindowServicesKeepTheSoundEntry) {
    inp_shutdown();
    static bool refreshed = false;
    oswindow_services_t sound_table = oswindow_services();
    sound_table.snd_refresh_playing = [] { refreshed = true; };
    oswindow_set_services(&sound_table);
    inp_init();
    oswindow_services().snd_refresh_playing();
    EXPECT_TRUE(refreshed);
    EXPECT_TRUE(oswindow_services().inp_is_active());
    inp_shutdown();
    EXPECT_EQ(&oswindow_services(), &sound_table);
    oswindow_set_services(nullptr);
    inp_init();
}

} // namespace
} // namespace kelvo
