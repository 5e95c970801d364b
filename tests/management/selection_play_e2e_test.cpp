// The mission selection and the options in the built program on the packed demo data (the play
// harness's "selection" scenario, Xvfb), started without a drive: Enter on "missions" shows the
// demo mission with its descriptions and icons, and the map preview zooms from the whole map to
// the mission (the preview's pixels differ between the two); Enter starts the demo mission
// through the loading screen; leaving the drive as the debriefing leaves it brings the menus
// back on the mission selection with the demo mission selected; the options menu opens each of
// its pages sliding in from the right and Escape closes it; Left on the audio page lowers the
// effects volume, which "/home/config.cfg" holds once the page closes. The run logs no error or
// warning. On the empty tier 2 Enter starts nothing; a damaged high-score file is said once and
// shown.
#include "management/demo_log.h"
#include "management/packed_demo_run.h"
#include "management/png_pixels.h"
#include "ufs/ufs_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace selection_play {
namespace {

using kelvo::changed_share;
using kelvo::crop;
using kelvo::png_pixels_t;
using kelvo::read_screenshot;

class SelectionPlayTest : public kelvo::packed_demo_run_fixture {
  protected:
    SelectionPlayTest() : kelvo::packed_demo_run_fixture("KELVO_HARNESS") {}
};

bool has(const std::string& out, const std::string& line) {
    return out.find("[harness] " + line + "\n") != std::string::npos;
}

TEST_F(SelectionPlayTest, TheDemoMissionIsChosenPlayedAndReturnedToAndTheOptionPagesOpen) {
    ASSERT_NO_FATAL_FAILURE(pack("g_console 1\n"));
    const kelvo::program_result_t result = run_scenario("selection", "640x480");
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    ASSERT_TRUE(has(out, "end selection failures=0")) << out;

    // The demo mission is tier 0, rank 0: selected when the screen shows and again when the
    // drive returns to it, with its texts.
    for (const char* when : {"shown", "returned"}) {
        EXPECT_TRUE(has(out, std::string("selection ") + when + ": tier 0 rank 0")) << out;
        EXPECT_TRUE(has(out, std::string("short description ") + when + ": \"Demo town loop\""))
            << out;
        EXPECT_TRUE(has(out, std::string("long description ") + when +
                                 ": \"Drive the line round the demo town: three stops, on "
                                 "time, without an offence.\""))
            << out;
    }
    EXPECT_TRUE(has(out, "drive map \"/map/demo.mbd\" mission \"mission.demo\"")) << out;
    for (const char* page : {"display", "keyboard", "joystick", "audio"})
        EXPECT_TRUE(has(out, std::string("ok the ") + page + " page slides in from the right"))
            << out;

    // A fresh home starts at full volume; one step down is saved as the page closes.
    EXPECT_TRUE(has(out, "audio page effects volume 1 -> 0.9")) << out;
    EXPECT_TRUE(has(out, "config after the audio page: uset s_sfx_volume \"0.9\"")) << out;

    // The preview's pixels: the whole map, then the mission's part of it.
    float l = 0, r = 0, t = 0, b = 0;
    const size_t at = out.find("[harness] preview at ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "[harness] preview at %f %f %f %f", &l, &r, &t, &b), 4);
    const auto shots = game_home / "screenshot";
    const png_pixels_t whole = read_screenshot(shots, "preview_map_");
    const png_pixels_t zoomed = read_screenshot(shots, "preview_mission_");
    ASSERT_FALSE(whole.rgb.empty() || zoomed.rgb.empty()) << out;
    // The UI's 1024 x 768 units fill the 640 x 480 window; its y runs up.
    const double sx = whole.width / 1024.0, sy = whole.height / 768.0;
    const auto area = [&](const png_pixels_t& picture) {
        return crop(picture, uint32_t(l * sx), uint32_t((768.0 - t) * sy), uint32_t(r * sx),
                    uint32_t((768.0 - b) * sy));
    };
    EXPECT_GT(changed_share(area(whole), area(zoomed)), 0.1);

    const std::vector<std::string> left = kelvo::unexpected_log_lines(out);
    EXPECT_TRUE(left.empty()) << left.front();
}

// Tier 2 of the demo holds no mission: opened with Right, the panel shows none (the demo
// mission's texts and icons are gone), Enter starts nothing and the screen still answers Escape.
TEST_F(SelectionPlayTest, PlayOnAnEmptyTierKeepsTheMenuAndEscapeGoesBack) {
    ASSERT_NO_FATAL_FAILURE(pack("g_console 1\n"));
    const kelvo::program_result_t result = run_scenario("selection_empty", "640x480");
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    ASSERT_TRUE(has(out, "end selection_empty failures=0")) << out;
    for (const char* step : {"Right opens the empty tier 2",
                             "the panel shows no mission under the empty tier",
                             "Enter on the empty tier leaves the mission selection standing",
                             "Escape after Enter on the empty tier goes back to the main menu"})
        EXPECT_TRUE(has(out, std::string("ok ") + step)) << out;
    EXPECT_TRUE(has(out, "selection empty: tier 1 rank 0")) << out;
    EXPECT_TRUE(has(out, "high score notice hidden")) << out;
    const std::vector<std::string> left = kelvo::unexpected_log_lines(out);
    EXPECT_TRUE(left.empty()) << left.front();
}

// A damaged high-score file of the demo mission: the mission selection reads it for the grid
// and for the list, says so once and shows the notice over the list; the file stays as it is.
TEST_F(SelectionPlayTest, ADamagedHighScoreFileIsSaidOnceAndShown) {
    ASSERT_NO_FATAL_FAILURE(pack("g_console 1\n"));
    const std::string damaged = "SiiNunit\n{\nhigh_score_data_table : .t {\n";
    std::filesystem::create_directories(game_home / "save");
    ufs_test::write_host_file(game_home / "save" / "demo.sii", damaged);
    const kelvo::program_result_t result = run_scenario("selection_empty", "640x480");
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    ASSERT_TRUE(has(out, "end selection_empty failures=0")) << out;
    EXPECT_TRUE(has(out, "high score notice shown")) << out;
    size_t said = 0;
    for (size_t at = out.find("did not load; a new score starts a new table"); at != std::string::npos;
         at = out.find("did not load; a new score starts a new table", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << out;
    EXPECT_EQ(ufs_test::read_host_file(game_home / "save" / "demo.sii"), damaged);
}

} // namespace
} // namespace selection_play
