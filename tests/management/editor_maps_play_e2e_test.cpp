// The editor on the demo map in the built program (the play harness's "editor_maps" scenario,
// Xvfb): "edit demo" shows the demo city from above; Editor Settings switches the sun and sky to
// dusk and the editor's view changes with them; the HUD's Save writes "base/map/demo.mbd" with
// its ".bak"; "map demo mission.demo" then drives on the saved map read from the base folder. The
// log holds no error or warning line.
#include "management/demo_log.h"
#include "management/packed_demo_run.h"
#include "management/png_pixels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace editor_maps_play {
namespace {

namespace fs = std::filesystem;

class EditorMapsPlayTest : public kelvo::packed_demo_run_fixture {
  protected:
    EditorMapsPlayTest() : kelvo::packed_demo_run_fixture("KELVO_HARNESS") {}
};

TEST_F(EditorMapsPlayTest, SettingsChangeTheLightAndTheSavedMapDrives) {
    ASSERT_NO_FATAL_FAILURE(pack("g_console 1\nmap demo mission.demo\n"));
    const kelvo::program_result_t result = run_scenario("editor_maps", "640x480");
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    ASSERT_NE(out.find("[harness] end editor_maps failures=0"), std::string::npos) << out;

    // The base folder is made by the first save, beside the game's folder.
    const fs::path map_folder = folder / "base" / "map";
    EXPECT_TRUE(fs::is_regular_file(map_folder / "demo.mbd"));
    EXPECT_TRUE(fs::is_regular_file(map_folder / "demo.bak"));
    // The backup is the archive's map; the save adds the editor's 28 bytes to the same body.
    EXPECT_EQ(fs::file_size(map_folder / "demo.mbd"), fs::file_size(map_folder / "demo.bak") + 28);

    const fs::path shots = game_home / "screenshot";
    const kelvo::png_pixels_t demo = kelvo::read_screenshot(shots, "editor_demo_");
    const kelvo::png_pixels_t dusk = kelvo::read_screenshot(shots, "editor_dusk_");
    ASSERT_FALSE(demo.rgb.empty()) << out;
    ASSERT_FALSE(dusk.rgb.empty()) << out;
    EXPECT_GT(kelvo::changed_share(demo, dusk), 0.05);
    EXPECT_FALSE(kelvo::read_screenshot(shots, "drive_saved_map_").rgb.empty());

    const std::vector<std::string> left = kelvo::unexpected_log_lines(out);
    EXPECT_TRUE(left.empty()) << left.front();
}

} // namespace
} // namespace editor_maps_play
