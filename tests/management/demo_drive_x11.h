// X11 helpers of the end-to-end runs of the demo drive: the game's windows on the test
// display, key presses sent to them and the window manager's close request.
#pragma once

#include <gtest/gtest.h> // before Xlib, whose macros clash with its names

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "support/program_run.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace kelvo::demo_x11 {

// The program's top-level windows, titled with the game's name.
inline std::vector<Window> game_windows(Display* display) {
    std::vector<Window> ours;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return ours;
    for (unsigned int i = 0; i < count; ++i) {
        char* name = nullptr;
        if (!XFetchName(display, children[i], &name) || !name)
            continue;
        if (std::string(name) == "Ombila" || std::string(name) == "game_name")
            ours.push_back(children[i]);
        XFree(name);
    }
    XFree(children);
    return ours;
}

// A window of the game may go between the query and a request on it: such errors are ignored.
inline int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

// A press and release of key in every shown window of the game.
inline void press(Display* display, KeySym key) {
    for (Window window : game_windows(display)) {
        XWindowAttributes attributes = {};
        if (!XGetWindowAttributes(display, window, &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        for (bool down : {true, false}) {
            XEvent event = {};
            event.xkey.type = down ? KeyPress : KeyRelease;
            event.xkey.display = display;
            event.xkey.window = window;
            event.xkey.root = DefaultRootWindow(display);
            event.xkey.time = CurrentTime;
            event.xkey.same_screen = True;
            event.xkey.keycode = XKeysymToKeycode(display, key);
            XSendEvent(display, window, True, down ? KeyPressMask : KeyReleaseMask, &event);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
}

// Asks the game's windows to close, as a window manager does.
inline void close_windows(Display* display) {
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    for (Window window : game_windows(display)) {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(delete_window);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    XFlush(display);
}

// The program run on a thread of its own while the test works its windows: the waits end early
// once the program has ended, and `finish` asks the windows to close until it has.
class window_session_t {
  public:
    template <typename Run>
    explicit window_session_t(Run run) : runner([this, run] {
        result = run();
        done = true;
    }) {}
    ~window_session_t() {
        if (runner.joinable())
            runner.join();
    }

    // Until pred holds, the program ends or limit has gone.
    template <typename Pred>
    void wait_until(Pred pred, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done && !pred() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    void wait(std::chrono::seconds limit) {
        wait_until([] { return false; }, limit);
    }

    // Closes the windows, as a window manager does, until the program ends (at most a minute).
    program_result_t finish(Display* display) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && std::chrono::steady_clock::now() < end) {
            close_windows(display);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        runner.join();
        return result;
    }

  private:
    program_result_t result = {};
    std::atomic<bool> done{false};
    std::thread runner;
};

// Whether the run's log holds text.
inline bool log_holds(const std::filesystem::path& log, const std::string& text) {
    std::ifstream in(log, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
}

// The lines the game logs when its loading screen starts taking a key and when the drive runs.
inline constexpr const char* PROMPT_LINE = "the loading screen waits for a key";
inline constexpr const char* DRIVE_LINE = "[game] The drive starts.";

// Waits for the game's window and its loading prompt, then presses Return until the drive runs;
// every step waits on what the game logs, as slow as its frames are. False when a step did not
// come within its limit.
inline bool begin_drive(window_session_t& session, Display* display,
                        const std::filesystem::path& log) {
    session.wait_until([&] { return !game_windows(display).empty(); }, std::chrono::seconds(60));
    session.wait_until([&] { return log_holds(log, PROMPT_LINE); }, std::chrono::seconds(900));
    if (!log_holds(log, PROMPT_LINE))
        return false;
    for (int attempt = 0; attempt < 3 && !log_holds(log, DRIVE_LINE); ++attempt) {
        press(display, XK_Return);
        session.wait_until([&] { return log_holds(log, DRIVE_LINE); }, std::chrono::seconds(120));
    }
    return log_holds(log, DRIVE_LINE);
}

} // namespace kelvo::demo_x11
