/*
 * Exercises creation, lookup, cursor capture, focus and destruction of windows against the fake
 * host. Each test calls the manager and then compares the host calls recorded since the last
 * take_calls, so their order is checked as well as their presence. The manager's slots and the
 * app-active flag outlive a test, which is why the fixture shuts the manager down after each one.
 * A null window in these calls stands for the focus window.
 */
#include "kernel/msg.h"
#include "kernel/sys_messages.h"
#include "kernel/window/oswindow.h"
#include "kernel/window_fake_host.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

class WindowManagerTest : public testing::Test {
  protected:
    void TearDown() override {
        // Shutdown runs before the members are destroyed, so its destroy calls still reach the
        // fake host.
        oswindow_shutdown();
        oswin_set_app_active(false);
    }
    fake_host_t host;
    recorded_services_t services;
    captured_messages_t messages;
};

TEST_F(WindowManagerTest, FramedWindowsAreCentredAndFullScreenWindowsArePopUps) {
    ASSERT_TRUE(oswindow_create_main("", "", 0));
    fake_window_t* main = host.windows[0].get();
    EXPECT_EQ(main->title, "Kelvo3d");
    // The main window is only a 1-pixel-wide owner window, kept minimised and hidden.
    EXPECT_EQ(main->desc.width, 1u);
    EXPECT_FALSE(main->desc.popup);
    // The main window is minimised and hidden twice, with a pump after each.
    EXPECT_EQ(host.take_calls(), (strings{"class_register", "create", "show 1 minimised", "hide 1",
                                          "show 1 minimised", "hide 1"}));

    // An empty title takes the main window's; 1024 x 768 screen: ((1024 - 800) / 2, (768 - 600) /
    // 2).
    ASSERT_NE(oswindow_create(OSWINDOW_RENDER_FRONT, "", 800, 600, false), nullptr);
    fake_window_t* framed = host.windows[1].get();
    EXPECT_EQ(framed->title, "Kelvo3d");
    EXPECT_EQ(framed->desc.x, 112);
    EXPECT_EQ(framed->desc.y, 84);
    EXPECT_FALSE(framed->desc.popup);

    oswindow_t* full = oswindow_create(OSWINDOW_RENDER_ACTIVE, "Full", 640, 480, true);
    ASSERT_NE(full, nullptr);
    fake_window_t* popup = host.windows[2].get();
    EXPECT_TRUE(popup->desc.popup);
    EXPECT_EQ(popup->desc.x, 0);
    EXPECT_EQ(popup->desc.y, 0);
    // A full-screen window takes the cursor away: one hide brings the count from 0 to -1.
    EXPECT_EQ(host.cursor_count, -1);

    // The last render window created is the focus window that null stands for.
    uint32_t width = 0, height = 0;
    oswindow_get_client_size(nullptr, &width, &height);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);

    oswindow_destroy(full);
    EXPECT_EQ(host.cursor_count, 0);
    // The framed window is still open but does not inherit the focus, so null now stands for no
    // window and the size reads as 0.
    oswindow_get_client_size(nullptr, &width, &height);
    EXPECT_EQ(width, 0u);
    oswindow_show(nullptr); // no focus window: nothing
    // The destroy being last shows two things: the cursor was given back before the window went,
    // and the oswindow_show above made no host call.
    EXPECT_EQ(host.take_calls().back(), "destroy 3");
}

TEST_F(WindowManagerTest, EightSlotsLowestFreeFirstAndANinthWindowIsFatal) {
    oswindow_t* windows[OSWINDOW_SLOTS];
    // The index is also the slot: probes take 0 and 4 to 7, the main window 1 and the render
    // windows 2 and 3.
    const oswindow_type_t types[OSWINDOW_SLOTS] = {
        OSWINDOW_PROBE, OSWINDOW_MAIN,  OSWINDOW_RENDER_FRONT, OSWINDOW_RENDER_ACTIVE,
        OSWINDOW_PROBE, OSWINDOW_PROBE, OSWINDOW_PROBE,        OSWINDOW_PROBE};
    for (uint32_t i = 0; i < OSWINDOW_SLOTS; ++i) {
        windows[i] = oswindow_create(types[i], "w", 10, 10, false);
        ASSERT_NE(windows[i], nullptr);
    }
    // The fatal call happens in a separate process, so the eight windows here stay as they are for
    // the checks below.
    EXPECT_DEATH(oswindow_create(OSWINDOW_PROBE, "w", 10, 10, false),
                 "Can not create more windows - already 8 windows exist\\.");

    // Types 2 and 3 match each other; the lowest slot wins.
    EXPECT_EQ(oswindow_find_by_type(OSWINDOW_RENDER_ACTIVE), windows[2]);
    EXPECT_EQ(oswindow_find_by_type(OSWINDOW_PROBE), windows[0]);
    EXPECT_EQ(oswindow_find_by_type(OSWINDOW_PLACEHOLDER), nullptr);

    // Slots 4 and 0 are freed in that order. The search then finds the probe in slot 5, and the
    // new windows take slot 0 before slot 4, so the order of freeing does not matter.
    oswindow_destroy(windows[4]);
    oswindow_destroy(windows[0]);
    EXPECT_EQ(oswindow_find_by_type(OSWINDOW_PROBE), windows[5]);
    EXPECT_EQ(oswindow_create(OSWINDOW_PLACEHOLDER, "w", 10, 10, false), windows[0]);
    EXPECT_EQ(oswindow_create(OSWINDOW_PLACEHOLDER, "w", 10, 10, false), windows[4]);
}

TEST_F(WindowManagerTest, FailedCreationIsLoggedAndFreesTheSlot) {
    host.class_ok = false;
    host.create_ok = false;
    EXPECT_FALSE(oswindow_create_main("Title", "", 0));
    // A failed class registration does not stop the attempt to create the window, so both errors
    // are logged.
    EXPECT_EQ(messages.texts(MSG_ERROR), (strings{"[sys] Window class registration failed.",
                                                  "[sys] Window creation failed."}));

    // The cursor is hidden before the host is asked for the window, so the failure path has to
    // show it again.
    EXPECT_EQ(oswindow_create(OSWINDOW_RENDER_FRONT, "Full", 640, 480, true), nullptr);
    EXPECT_EQ(host.cursor_count, 0); // the hide for the full-screen window is undone
    uint32_t width = 1, height = 1;
    oswindow_get_client_size(nullptr, &width, &height);
    EXPECT_EQ(width, 0u); // no focus window

    // Every slot is free again.
    host.create_ok = true;
    // All eight creations must succeed. A slot kept by one of the two failures above would make
    // the last of them fatal.
    for (uint32_t i = 0; i < OSWINDOW_SLOTS; ++i)
        EXPECT_NE(oswindow_create(OSWINDOW_PROBE, "w", 10, 10, false), nullptr);
}

// Windows always has a desktop to create windows on.
#ifndef _WIN32
TEST(WindowHeadlessTest, WithoutADisplayCreationFailsCleanly) {
    // With no driver forced and neither display variable set, SDL finds no X11 or Wayland display.
    // This is a plain TEST without a fake host. The variables stay unset for the rest of the
    // process.
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    captured_messages_t messages;
    EXPECT_FALSE(oswindow_create_main("Title", "", 0));
    EXPECT_EQ(messages.texts(MSG_ERROR), (strings{"[sys] Window class registration failed.",
                                                  "[sys] Window creation failed."}));
    EXPECT_EQ(oswindow_find_by_type(OSWINDOW_MAIN), nullptr);
    // Pumping and shutting down must also work when no window was ever created.
    oswindow_tick_pump();
    oswindow_shutdown();
}
#endif

TEST_F(WindowManagerTest, NestedCapturesNeedTwoReleasesAndDestroyReleasesTheRest) {
    oswindow_t* window = oswindow_create(OSWINDOW_RENDER_FRONT, "r", 800, 600, false);
    host.cursor_x = 500;
    host.cursor_y = 400;
    host.take_calls();

    // Null resolves to the same render window, so the next call is a second, nested capture. Only
    // the first one reaches the host.
    oswindow_capture_cursor(nullptr);
    oswindow_capture_cursor(window);
    EXPECT_EQ(host.take_calls(), (strings{"capture 1 1", "cursor_show 0"}));
    // The first release only undoes the nesting. The second puts the cursor back at (500, 400),
    // where it was when captured, then releases the mouse and shows the cursor.
    oswindow_release_cursor(window);
    EXPECT_TRUE(host.take_calls().empty());
    oswindow_release_cursor(window);
    EXPECT_EQ(host.take_calls(), (strings{"cursor_set 500 400", "capture 1 0", "cursor_show 1"}));
    oswindow_release_cursor(window); // without a capture: nothing
    EXPECT_TRUE(host.take_calls().empty());
    EXPECT_EQ(host.cursor_count, 0);

    oswindow_capture_cursor(window);
    oswindow_capture_cursor(window);
    host.cursor_x = host.cursor_y = 0;
    // Two captures are open and the cursor was moved to (0, 0). Destroying the window must restore
    // (500, 400) and balance the cursor count, although nobody called release.
    oswindow_destroy(window);
    EXPECT_EQ(host.cursor_x, 500);
    EXPECT_EQ(host.cursor_count, 0);
}

TEST_F(WindowManagerTest, TheTickPumpRecentresOnlyACursorThatStrayedAQuarterAway) {
    // 800 x 600 client at (112, 84): centre (400, 300), a quarter is 200 across and 150 down.
    ASSERT_NE(oswindow_create(OSWINDOW_RENDER_FRONT, "r", 800, 600, false), nullptr);
    struct case_t {
        int32_t dx, dy;
        bool active;
        bool recentres;
    };
    // Offsets of 300 and -201 exceed the 200 allowed across, and 160 exceeds the 150 allowed down,
    // while 150 across and -140 down stay inside. The last case strays far enough but input is not
    // active, so the cursor is left alone.
    const case_t cases[] = {{300, 0, true, true}, {150, 0, true, false},  {-201, 0, true, true},
                            {0, 160, true, true}, {0, -140, true, false}, {300, 0, false, false}};
    recorded_services_t::state().captured = true;
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy << " active " << c.active);
        recorded_services_t::state().active = c.active;
        // The host works in screen coordinates, so the window's origin is added to its centre. An
        // offset of 300 gives x = 812.
        host.cursor_x = 112 + 400 + c.dx;
        host.cursor_y = 84 + 300 + c.dy;
        oswindow_capture_cursor(nullptr); // caches the position in client coordinates
        // Drops the calls made by the capture, and by the release of the previous round.
        host.take_calls();
        oswindow_tick_pump();
        const strings calls = host.take_calls();
        // The target is the client centre on the screen: 112 + 400 and 84 + 300.
        EXPECT_EQ(calls, c.recentres ? strings{"cursor_set 512 384"} : strings{});
        // Ending the capture keeps the rounds independent. Otherwise the next capture would be a
        // nested one.
        oswindow_release_cursor(nullptr);
    }
}

TEST_F(WindowManagerTest, FocusBringsTheWindowForwardAndHidesTheMainWindow) {
    ASSERT_TRUE(oswindow_create_main("Main", "", 0));
    oswindow_t* front = oswindow_create(OSWINDOW_RENDER_FRONT, "", 640, 480, false);
    host.windows[1]->minimised = true;
    host.take_calls();

    oswindow_focus(front);
    // A minimised window is shown maximised first and then normal. The normal show clears the
    // fake's minimised flag, so the second focus skips the maximised step.
    EXPECT_EQ(host.take_calls(),
              (strings{"show 2 maximised", "show 2 normal", "raise 2", "hide 1"}));
    oswindow_focus(nullptr); // no longer minimised
    EXPECT_EQ(host.take_calls(), (strings{"show 2 normal", "raise 2", "hide 1"}));

    oswindow_t* active = oswindow_create(OSWINDOW_RENDER_ACTIVE, "", 640, 480, false);
    oswindow_t* placeholder = oswindow_create(OSWINDOW_PLACEHOLDER, "", 1, 1, false);
    host.take_calls();
    oswindow_focus(active);
    // An OSWINDOW_RENDER_ACTIVE window is raised without the normal show that the
    // OSWINDOW_RENDER_FRONT window gets.
    EXPECT_EQ(host.take_calls(), (strings{"raise 3", "hide 1"}));
    oswindow_bring_to_front(oswindow_find_by_type(OSWINDOW_MAIN)); // render windows only
    EXPECT_TRUE(host.take_calls().empty());

    oswindow_show(placeholder);
    oswindow_hide(placeholder);
    // Showing a placeholder leaves it minimised and does not activate it. Hiding minimises it
    // first, as with the main window.
    EXPECT_EQ(host.take_calls(),
              (strings{"show 4 minimised_no_activate", "show 4 minimised", "hide 4"}));
}

TEST_F(WindowManagerTest, ShutdownDestroysTheMainWindowLast) {
    ASSERT_TRUE(oswindow_create_main("Main", "", 0));
    oswindow_create(OSWINDOW_RENDER_FRONT, "", 640, 480, false);
    oswindow_create(OSWINDOW_PROBE, "", 1, 1, false);
    host.take_calls();
    oswindow_shutdown();
    // The main window sits in the lowest slot but is passed over until the others are gone. The
    // class goes last, since Windows refuses to unregister a class that still has windows.
    EXPECT_EQ(host.take_calls(),
              (strings{"destroy 2", "destroy 3", "destroy 1", "class_unregister"}));
    EXPECT_EQ(oswindow_find_by_type(OSWINDOW_MAIN), nullptr);
}

} // namespace
} // namespace kelvo
