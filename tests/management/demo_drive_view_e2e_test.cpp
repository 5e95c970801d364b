// The demo drive as a player first sees it, in the built program on the packed demo data (Xvfb):
// once the loading prompt is dismissed, F10's screenshot shows the town's road below the horizon
// and the sky above it, and the run logs no error or warning line but the demo data's known gap.
#include "management/packed_demo_run.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace demo_drive_view {
namespace {

namespace fs = std::filesystem;
using DemoDriveViewTest = kelvo::packed_demo_run_fixture;

// The program's top-level windows, titled with the game's name.
std::vector<Window> view_windows(Display* display) {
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

int view_ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

// A press and release of key in every shown window of the game.
void view_press(Display* display, KeySym key) {
    for (Window window : view_windows(display)) {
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

void view_close(Display* display) {
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    for (Window window : view_windows(display)) {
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

struct view_picture_t {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgb[(y * width + x) * 3]; }
};

view_picture_t view_read_png(const fs::path& path) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    view_picture_t out;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        out.rgb.clear();
        return out;
    }
    out.width = image.width;
    out.height = image.height;
    return out;
}

// The share of pixels in the rows [from, to) of the picture that pass the test.
template <typename Pred>
double share(const view_picture_t& picture, uint32_t from, uint32_t to, Pred pred) {
    uint32_t hits = 0, all = 0;
    for (uint32_t y = from; y < to; ++y)
        for (uint32_t x = 0; x < picture.width; ++x, ++all) {
            const uint8_t* p = picture.at(x, y);
            hits += pred(int(p[0]), int(p[1]), int(p[2])) ? 1 : 0;
        }
    return all ? double(hits) / all : 0.0;
}

TEST_F(DemoDriveViewTest, TheFirstFrameShowsRoadBelowTheHorizonAndSkyAbove) {
    ASSERT_NO_FATAL_FAILURE(pack("map demo mission.demo\n"));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(view_ignore_x_error);
    const fs::path shot = game_home / "screenshot" / "omb_00000.png";

    kelvo::program_result_t result = {};
    std::atomic<bool> done{false};
    std::thread runner([&] {
        result = run_windowed();
        done = true;
    });
    using clock = std::chrono::steady_clock;
    const auto wait_until = [&](auto pred, std::chrono::seconds limit) {
        const auto end = clock::now() + limit;
        while (!done && !pred() && clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    wait_until([&] { return !view_windows(display).empty(); }, std::chrono::seconds(60));
    wait_until([] { return false; }, std::chrono::seconds(6));
    view_press(display, XK_Return);
    wait_until([] { return false; }, std::chrono::seconds(1));
    view_press(display, XK_F10);
    wait_until([&] { return fs::exists(shot); }, std::chrono::seconds(30));
    wait_until([] { return false; }, std::chrono::seconds(1));
    const auto end = clock::now() + std::chrono::seconds(60);
    while (!done && clock::now() < end) {
        view_close(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    XCloseDisplay(display);
    runner.join();

    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    const view_picture_t picture = view_read_png(shot);
    ASSERT_FALSE(picture.rgb.empty()) << "no screenshot\n" << out;
    const uint32_t h = picture.height;
    // Sky: blue above red. Road: a grey of little colour, neither black nor white.
    const auto sky = [](int r, int g, int b) { return b > r + 20 && b > 100; };
    const auto road = [](int r, int g, int b) {
        const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
        return hi - lo < 20 && lo > 30 && hi < 200;
    };
    // Under the HUD's top bar the sky shows between the buildings; the road runs across the
    // middle of the picture, below the horizon.
    EXPECT_GT(share(picture, h / 10, h / 5, sky), 0.25) << "no sky above the horizon";
    EXPECT_GT(share(picture, h / 2, h * 13 / 20, road), 0.8) << "no road below the horizon";
    EXPECT_LT(share(picture, h / 2, h * 13 / 20, sky), 0.05) << "sky where the road is";

    std::vector<std::string> left;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if ((line.find("*** ERROR ***") != std::string::npos ||
             line.find("*** WARNING ***") != std::string::npos) &&
            line.find("/ui/bugreport.sii") == std::string::npos)
            left.push_back(line);
    EXPECT_TRUE(left.empty()) << left.front();
}

} // namespace
} // namespace demo_drive_view
