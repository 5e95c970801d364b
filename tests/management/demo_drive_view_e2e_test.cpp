// The demo drive as a player first sees it, in the built program on the packed demo data (Xvfb):
// once the loading prompt is dismissed, F10's screenshot shows the town's road below the horizon,
// the ground in front of it and the sky above it, and the run logs no error or warning line.
#include "management/demo_drive_x11.h"
#include "management/demo_log.h"
#include "management/packed_demo_run.h"
#include "management/png_pixels.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace demo_drive_view {
namespace {

namespace fs = std::filesystem;
using DemoDriveViewTest = kelvo::packed_demo_run_fixture;
using namespace kelvo::demo_x11;
using kelvo::png_pixels_t;
using kelvo::read_png;

// The share of pixels in the rows [from, to) and the columns [left, right) of the picture (all
// columns when right is 0) that pass the test.
template <typename Pred>
double share(const png_pixels_t& picture, uint32_t from, uint32_t to, Pred pred, uint32_t left = 0,
             uint32_t right = 0) {
    uint32_t hits = 0, all = 0;
    for (uint32_t y = from; y < to; ++y)
        for (uint32_t x = left; x < (right ? right : picture.width); ++x, ++all) {
            const uint8_t* p = picture.at(x, y);
            hits += pred(int(p[0]), int(p[1]), int(p[2])) ? 1 : 0;
        }
    return all ? double(hits) / all : 0.0;
}

// The game logs when its prompt takes a key and when the drive runs: the keys wait on those
// lines, never on time (a frame of the sanitizer build takes seconds on a loaded machine, and the
// prompt comes 3 s of game time after the map has loaded).
TEST_F(DemoDriveViewTest, TheFirstFrameShowsRoadBelowTheHorizonAndSkyAbove) {
    ASSERT_NO_FATAL_FAILURE(pack("map demo mission.demo\n"));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(ignore_x_error);
    const fs::path shot = game_home / "screenshot" / "omb_00000.png";
    const fs::path log = program.parent_path() / "run.log";

    window_session_t session([this] { return run_windowed(); });
    const bool driving = begin_drive(session, display, log);
    for (int attempt = 0; driving && attempt < 3 && !fs::exists(shot); ++attempt) {
        press(display, XK_F10);
        session.wait_until([&] { return fs::exists(shot); }, std::chrono::seconds(120));
    }
    const kelvo::program_result_t result = session.finish(display);
    XCloseDisplay(display);

    const std::string& out = result.output;
    EXPECT_TRUE(driving) << "the drive did not start\n" << out;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    const png_pixels_t picture = read_png(shot);
    ASSERT_FALSE(picture.rgb.empty()) << "no screenshot\n" << out;
    const uint32_t h = picture.height, w = picture.width;
    // Sky: blue above red. Road: a grey of little colour (asphalt, its lines, the kerbs and the
    // paving), neither black nor white.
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
    // Below the road, between the HUD's lower panels, the ground in front of the bus: lit, and
    // no sky showing through it.
    const auto lit = [](int r, int g, int b) { return std::max({r, g, b}) > 30; };
    EXPECT_LT(share(picture, h * 7 / 10, h * 8 / 10, sky, w * 22 / 100, w * 72 / 100), 0.05)
        << "sky where the ground is";
    EXPECT_GT(share(picture, h * 7 / 10, h * 8 / 10, lit, w * 22 / 100, w * 72 / 100), 0.9)
        << "no ground below the road";

    const std::vector<std::string> left = kelvo::unexpected_log_lines(out);
    EXPECT_TRUE(left.empty()) << left.front();
}

} // namespace
} // namespace demo_drive_view
