// The demo drive played by the harness's "drive" scenario in the built program on the packed
// demo data (Xvfb): every check of the scenario passes, five seconds of the forward key take the
// bus more than 20 m, the log holds no error or warning line, and
// the HUD's views show in the captured frames (standing still and after accelerating) where the
// scenario reports their rectangles: the needle turns, the clock and the score are drawn, the
// mirror shows the scene behind the bus and the mini-map its roads, stops and arrow.
#include "management/demo_log.h"
#include "management/packed_demo_run.h"
#include "management/png_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace demo_play {
namespace {

// The play harness, not the plain game, runs the scenario.
class DemoPlayTest : public kelvo::packed_demo_run_fixture {
  protected:
    DemoPlayTest() : kelvo::packed_demo_run_fixture("KELVO_HARNESS") {}
};
using kelvo::png_pixels_t;
using kelvo::read_png;

struct rect_t {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// The reported rectangles of each "[harness] hud <when>" block, by name.
using hud_rects_t = std::map<std::string, std::map<std::string, rect_t>>;

hud_rects_t parse_rects(const std::string& out) {
    hud_rects_t rects;
    std::string when;
    std::istringstream lines(out);
    char name[64] = {};
    rect_t r;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[harness] hud ", 0) == 0)
            when = line.substr(14);
        else if (sscanf(line.c_str(), "[harness] rect %63s %lf %lf %lf %lf", name, &r.left, &r.top,
                        &r.right, &r.bottom) == 5)
            rects[when][name] = r;
    }
    return rects;
}

// The pixels of the picture inside the rectangle (fractions of the picture), shrunk by inset
// of its size on each side.
template <typename Fn>
void each_pixel(const png_pixels_t& picture, const rect_t& r, double inset, Fn fn) {
    const double w = r.right - r.left, h = r.bottom - r.top;
    const auto x0 =
        uint32_t(std::clamp((r.left + w * inset) * picture.width, 0.0, double(picture.width)));
    const auto x1 =
        uint32_t(std::clamp((r.right - w * inset) * picture.width, 0.0, double(picture.width)));
    const auto y0 =
        uint32_t(std::clamp((r.top + h * inset) * picture.height, 0.0, double(picture.height)));
    const auto y1 =
        uint32_t(std::clamp((r.bottom - h * inset) * picture.height, 0.0, double(picture.height)));
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            fn(x, y, picture.at(x, y));
}

// HUD drawing: far brighter than the scene seen through the HUD's dark panels.
bool bright(const uint8_t* p) {
    return std::min({p[0], p[1], p[2]}) > 150;
}

uint32_t count_bright(const png_pixels_t& picture, const rect_t& r) {
    uint32_t n = 0;
    each_pixel(picture, r, 0.0, [&](uint32_t, uint32_t, const uint8_t* p) { n += bright(p); });
    return n;
}

// Digits in a colour of their own (the clock's): one channel far above the dark panel.
uint32_t count_lit(const png_pixels_t& picture, const rect_t& r) {
    uint32_t n = 0;
    each_pixel(picture, r, 0.0, [&](uint32_t, uint32_t, const uint8_t* p) {
        n += std::max({p[0], p[1], p[2]}) > 150;
    });
    return n;
}

// The capture whose name starts with prefix (its number is the first free one of the folder).
std::filesystem::path capture(const std::filesystem::path& home, const std::string& prefix) {
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(home / "screenshot", error))
        if (file.path().filename().string().rfind(prefix, 0) == 0)
            return file.path();
    return home / "screenshot" / (prefix + "missing.png");
}

TEST_F(DemoPlayTest, TheBusDrivesAwayAndTheHudShowsItsViews) {
    ASSERT_NO_FATAL_FAILURE(pack("map demo mission.demo\n"));
    const kelvo::program_result_t result = run_scenario("drive", "640x480");
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;

    // The scenario's own checks, and the distance.
    std::vector<std::string> failed;
    double moved = -1.0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[harness] FAIL", 0) == 0)
            failed.push_back(line);
        const size_t at = line.find(" moved ");
        if (line.rfind("[harness] bus after forward", 0) == 0 && at != std::string::npos)
            moved = std::stod(line.substr(at + 7));
    }
    EXPECT_TRUE(failed.empty()) << failed.front();
    EXPECT_NE(out.find("[harness] end drive failures=0"), std::string::npos) << out;
    EXPECT_GT(moved, 20.0) << out;

    const std::vector<std::string> left = kelvo::unexpected_log_lines(out);
    EXPECT_TRUE(left.empty()) << left.front();

    const png_pixels_t still = read_png(capture(game_home, "still_"));
    const png_pixels_t moving = read_png(capture(game_home, "moving_"));
    ASSERT_FALSE(still.rgb.empty()) << out;
    ASSERT_FALSE(moving.rgb.empty()) << out;
    ASSERT_EQ(still.width, moving.width);
    ASSERT_EQ(still.height, moving.height);
    const hud_rects_t rects = parse_rects(out);
    ASSERT_EQ(rects.count("still"), 1u) << out;
    ASSERT_EQ(rects.count("moving"), 1u) << out;
    for (const char* name : {"dial", "clock", "score", "map", "mirror"}) {
        ASSERT_EQ(rects.at("still").count(name), 1u) << name;
        ASSERT_EQ(rects.at("moving").count(name), 1u) << name;
    }

    // The speed needle turned: its bright pixels are elsewhere after accelerating.
    const rect_t dial = rects.at("moving").at("dial");
    uint32_t changed = 0, needle = 0;
    each_pixel(still, dial, 0.0, [&](uint32_t x, uint32_t y, const uint8_t* p) {
        const bool a = bright(p), b = bright(moving.at(x, y));
        needle += b;
        changed += a != b;
    });
    EXPECT_GT(needle, 20u) << "no needle in the dial";
    EXPECT_GT(changed, 40u) << "the needle did not move";

    // The clock's and the score's digits are drawn in both frames.
    for (const png_pixels_t* picture : {&still, &moving}) {
        EXPECT_GT(count_lit(*picture, rects.at("still").at("clock")), 30u) << "clock";
        EXPECT_GT(count_bright(*picture, rects.at("still").at("score")), 30u) << "score";
    }

    // The left mirror, slid in by its key, shows a scene: not one flat colour, and mostly not
    // the HUD's panel colour (0x10, 0x18, 0x20).
    std::set<uint32_t> colours;
    uint32_t panel = 0, all = 0;
    each_pixel(moving, rects.at("moving").at("mirror"), 0.05,
               [&](uint32_t, uint32_t, const uint8_t* p) {
                   colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
                   panel += std::abs(p[0] - 0x10) < 12 && std::abs(p[1] - 0x18) < 12 &&
                            std::abs(p[2] - 0x20) < 12;
                   ++all;
               });
    ASSERT_GT(all, 1000u) << "the mirror is off the picture";
    EXPECT_GT(colours.size(), 10u) << "the mirror is flat";
    EXPECT_LT(panel, all / 2) << "the mirror shows the HUD's panel";
    // It looks back and down along the bus: mostly road, ground and houses, not sky.
    uint32_t sky = 0;
    each_pixel(moving, rects.at("moving").at("mirror"), 0.05,
               [&](uint32_t, uint32_t, const uint8_t* p) { sky += p[2] > p[0] + 60; });
    EXPECT_LT(sky, all / 2) << "the mirror looks at the sky";
    // The bus's own flank, its light livery on the mirror's right side: without it the lower
    // right corner shows the dark road behind the bus.
    const rect_t& m = rects.at("moving").at("mirror");
    const double w = m.right - m.left, h = m.bottom - m.top;
    const rect_t flank = {m.left + 0.8 * w, m.top + 0.55 * h, m.left + 0.95 * w, m.top + 0.95 * h};
    uint32_t flank_bright = 0, flank_all = 0;
    each_pixel(moving, flank, 0.0, [&](uint32_t, uint32_t, const uint8_t* p) {
        flank_bright += std::max({p[0], p[1], p[2]}) > 150;
        ++flank_all;
    });
    ASSERT_GT(flank_all, 50u);
    EXPECT_GT(flank_bright, flank_all / 4) << "the bus is missing from its mirror";

    // The mini-map shows the roads (yellow), the mission's stops (red) and the bus's green
    // arrow, in both frames.
    for (const png_pixels_t* picture : {&still, &moving}) {
        uint32_t road = 0, stop = 0, arrow = 0;
        each_pixel(*picture, rects.at("still").at("map"), 0.0,
                   [&](uint32_t, uint32_t, const uint8_t* p) {
                       road += p[0] > 150 && p[1] > 150 && p[2] < 100;
                       stop += p[0] > 150 && p[1] < 80 && p[2] < 80;
                       arrow += p[1] > 150 && p[0] < 120 && p[2] < 120;
                   });
        EXPECT_GT(road, 50u) << "no roads on the map";
        EXPECT_GT(stop, 100u) << "no stops on the map";
        EXPECT_GT(arrow, 10u) << "no bus arrow on the map";
    }
}

} // namespace
} // namespace demo_play
