// The front of the game in the built program on the packed demo data (the play harness's
// "front" scenario, Xvfb), started without a drive: the intro plays its brand video (the
// pictures differ a second apart), the title elements slide in and Escape shortens the intro's
// waits; the main menu slides in over the menu scene with the shared bar, whose ticker moves;
// Escape, Left and Enter on the quit confirmation end the program with exit code 0, and the run
// logs no error or warning line.
#include "management/demo_log.h"
#include "management/packed_demo_run.h"
#include "management/png_pixels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace front_play {
namespace {

using kelvo::changed_share;
using kelvo::lit_share;
using kelvo::png_pixels_t;
using kelvo::read_screenshot;

class FrontPlayTest : public kelvo::packed_demo_run_fixture {
  protected:
    FrontPlayTest() : kelvo::packed_demo_run_fixture("KELVO_HARNESS") {}
};

TEST_F(FrontPlayTest, TheIntroLeadsToTheMainMenuAndTheQuitConfirmationEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(pack("g_console 1\n"));
    const kelvo::program_result_t result = run_scenario("front", "640x480");
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    ASSERT_NE(out.find("[harness] end front failures=0"), std::string::npos) << out;
    EXPECT_NE(out.find("[harness] intro brand found rating missing"), std::string::npos) << out;
    EXPECT_NE(out.find("[harness] title at 0 258 382 720"), std::string::npos) << out;
    EXPECT_NE(out.find("[harness] bar at 466"), std::string::npos) << out;

    const auto shots = game_home / "screenshot";
    const png_pixels_t brand_a = read_screenshot(shots, "intro_brand_a_");
    const png_pixels_t brand_b = read_screenshot(shots, "intro_brand_b_");
    const png_pixels_t title = read_screenshot(shots, "intro_title_");
    const png_pixels_t main_a = read_screenshot(shots, "main_a_");
    const png_pixels_t main_b = read_screenshot(shots, "main_b_");
    const png_pixels_t quit = read_screenshot(shots, "quit_panel_");
    for (const png_pixels_t* picture : {&brand_a, &brand_b, &title, &main_a, &main_b, &quit})
        ASSERT_FALSE(picture->rgb.empty()) << out;
    // The video plays: its picture changes within a second.
    EXPECT_GT(changed_share(brand_a, brand_b), 0.01);
    // The menu scene shows behind the menus, not the black of a fade; the ticker and the scene
    // move between the two captures, and the quit confirmation changes the picture.
    for (const png_pixels_t* picture : {&title, &main_a, &main_b, &quit})
        EXPECT_GT(lit_share(*picture), 0.3);
    EXPECT_GT(changed_share(main_a, main_b), 0.002);
    EXPECT_GT(changed_share(main_b, quit), 0.02);

    const std::vector<std::string> left = kelvo::unexpected_log_lines(out);
    EXPECT_TRUE(left.empty()) << left.front();
}

} // namespace
} // namespace front_play
