// The demo drive as a player first sees it, in the built program on the packed demo data (Xvfb):
// once the loading prompt is dismissed, F10's screenshot shows the town's road below the horizon
// and the sky above it, and the run logs no error or warning line but the demo data's known gap.
#include "management/demo_drive_x11.h"
#include "management/demo_log.h"
#include "management/packed_demo_run.h"
#include "management/png_pixels.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace demo_drive_view {
namespace {

namespace fs = std::filesystem;
using DemoDriveViewTest = kelvo::packed_demo_run_fixture;
using namespace kelvo::demo_x11;
using kelvo::png_pixels_t;
using kelvo::read_png;

// The share of pixels in the rows [from, to) of the picture that pass the test.
template <typename Pred>
double share(const png_pixels_t& picture, uint32_t from, uint32_t to, Pred pred) {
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
    XSetErrorHandler(ignore_x_error);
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
    wait_until([&] { return !game_windows(display).empty(); }, std::chrono::seconds(60));
    wait_until([] { return false; }, std::chrono::seconds(6));
    press(display, XK_Return);
    wait_until([] { return false; }, std::chrono::seconds(1));
    press(display, XK_F10);
    wait_until([&] { return fs::exists(shot); }, std::chrono::seconds(30));
    wait_until([] { return false; }, std::chrono::seconds(1));
    const auto end = clock::now() + std::chrono::seconds(60);
    while (!done && clock::now() < end) {
        close_windows(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    XCloseDisplay(display);
    runner.join();

    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    const png_pixels_t picture = read_png(shot);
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

    const std::vector<std::string> left = kelvo::unexpected_log_lines(out);
    EXPECT_TRUE(left.empty()) << left.front();
}

} // namespace
} // namespace demo_drive_view
