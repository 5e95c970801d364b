// The menus in the built program on the packed demo data (the play harness's "menu" scenario,
// Xvfb): from the demo drive "exit" typed into the console leads through the loading screen to
// the menu scene, which fades in with the replayed bus driving between two captures; the drive
// wound on to its end fades over to the next scene. The pictures show a scene, not a black or a
// frozen screen, and the run logs no error or warning line.
#include "management/demo_log.h"
#include "management/packed_demo_run.h"
#include "management/png_pixels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace menu_play {
namespace {

namespace fs = std::filesystem;
using kelvo::png_pixels_t;
using kelvo::changed_share;
using kelvo::lit_share;
using kelvo::read_screenshot;

class MenuPlayTest : public kelvo::packed_demo_run_fixture {
  protected:
    MenuPlayTest() : kelvo::packed_demo_run_fixture("KELVO_HARNESS") {}
};

TEST_F(MenuPlayTest, ExitLeadsToTheLivingMenuSceneAndItsNextScene) {
    ASSERT_NO_FATAL_FAILURE(pack("g_console 1\nmap demo mission.demo\n"));
    const kelvo::program_result_t result = run_scenario("menu", "640x480");
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    ASSERT_NE(out.find("[harness] end menu failures=0"), std::string::npos) << out;
    EXPECT_NE(out.find("[harness] game mode 1"), std::string::npos) << out;

    const fs::path shots = game_home / "screenshot";
    const png_pixels_t a = read_screenshot(shots, "menu_a_");
    const png_pixels_t b = read_screenshot(shots, "menu_b_");
    const png_pixels_t next = read_screenshot(shots, "menu_next_");
    ASSERT_FALSE(a.rgb.empty() || b.rgb.empty() || next.rgb.empty()) << out;
    ASSERT_TRUE(a.width == b.width && a.height == b.height);
    // A scene, not the black of a fade, in every picture; the bus drives between the first two.
    for (const png_pixels_t* picture : {&a, &b, &next})
        EXPECT_GT(lit_share(*picture), 0.5);
    EXPECT_GT(changed_share(a, b), 0.01);

    const std::vector<std::string> left = kelvo::unexpected_log_lines(out);
    EXPECT_TRUE(left.empty()) << left.front();
}

} // namespace
} // namespace menu_play
