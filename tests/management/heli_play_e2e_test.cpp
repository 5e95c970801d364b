// The helicopter mission in the built program on the packed demo data (the play harness's
// "heli" scenario, Xvfb): the helicopter is drawn where its projected box lies and nowhere
// else, it flies on while the bus follows, holding back costs 10 points every 10 s, each gate
// crossed from its approach side scores 100, and the doors opened at the last stop finish the
// mission with its three debriefing rows; the run logs no error or warning line.
#include "management/demo_log.h"
#include "management/packed_demo_run.h"
#include "management/png_pixels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace heli_play {
namespace {

namespace fs = std::filesystem;
using kelvo::difference;
using kelvo::png_pixels_t;
using kelvo::rect_t;
using kelvo::reported_rect;

class HeliPlayTest : public kelvo::packed_demo_run_fixture {
  protected:
    HeliPlayTest() : kelvo::packed_demo_run_fixture("KELVO_HARNESS") {}
};

TEST_F(HeliPlayTest, TheBusFollowsTheHelicopterThroughTheGatesToTheLastStop) {
    ASSERT_NO_FATAL_FAILURE(pack("map demo mission.heli\n"));
    const kelvo::program_result_t result = run_scenario("heli", "640x480");
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    ASSERT_NE(out.find("[harness] end heli failures=0"), std::string::npos) << out;
    for (const char* line : {"ok the helicopter lies inside the game view",
                             "ok the helicopter flies on while the bus follows",
                             "ok holding back scores -10 every 10 s",
                             "ok the helicopter waits for the bus", "ok every gate is passed in order",
                             "ok the doors open and the mission finishes",
                             "ok the debriefing has three rows"})
        EXPECT_NE(out.find(std::string("[harness] ") + line), std::string::npos) << line;
    for (const char* row : {"\"@@ui_mission_time@@\"", "\"@@ui_driving_bonus@@\"",
                            "\"@@ui_driving_penalty@@\""})
        EXPECT_NE(out.find(row), std::string::npos) << row;
    EXPECT_EQ(out.find("ui_passengers_transported"), std::string::npos);

    // The helicopter: pixels of its projected box differ from the same instant without it, and
    // nothing outside the box does.
    const fs::path shots = game_home / "screenshot";
    const png_pixels_t with = kelvo::read_screenshot(shots, "heli_");
    const png_pixels_t without = kelvo::read_screenshot(shots, "heli_hidden_");
    ASSERT_FALSE(with.rgb.empty() || without.rgb.empty()) << out;
    ASSERT_TRUE(with.width == without.width && with.height == without.height);
    rect_t box, grown;
    ASSERT_TRUE(reported_rect(out, "helicopter box", with, 0, box)) << out;
    ASSERT_TRUE(reported_rect(out, "helicopter box", with, 4, grown)) << out;
    // The HUD's top panel (its ticker scrolls between the captures) is left out.
    const int below_top_panel = int(with.height) / 8;
    uint32_t changed = 0, pixels = 0, stray = 0;
    for (int y = below_top_panel; y < int(with.height); ++y)
        for (int x = 0; x < int(with.width); ++x) {
            const bool differs = difference(with.at(x, y), without.at(x, y)) > 30;
            if (box.contains(x, y)) {
                ++pixels;
                changed += differs ? 1 : 0;
            } else if (!grown.contains(x, y)) {
                stray += differs ? 1 : 0;
            }
        }
    EXPECT_GT(changed, pixels / 20) << changed << " of " << pixels;
    EXPECT_GT(changed, 40u) << changed << " of " << pixels;
    EXPECT_EQ(stray, 0u) << "pixels changed outside the helicopter's box";

    const std::vector<std::string> left = kelvo::unexpected_log_lines(out);
    EXPECT_TRUE(left.empty()) << left.front();
}

} // namespace
} // namespace heli_play
