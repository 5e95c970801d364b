// The map editor in the built program on the packed demo data (the play harness's "editor"
// scenario, Xvfb): reached from a drive by "edit" typed into the console, its HUD over the empty
// map from above, zoomed by PgUp and PgDn and seen through the free camera, a mode chosen with
// the mouse, "g_info" answered, two roads drawn with the mouse, undone and redone, a node dragged,
// the map saved under a typed name and opened again; then "edit demo" opens the demo city, whose
// pins show zoomed in and not zoomed out, the bus-line mode reads the demo time table and writes
// a reordered line under a new name, and save and build writes the roads' sector files; a road's
// property dialog gives it a railing, makes it the template of the next road drawn, and Ctrl+Z
// takes the railing away again; a bus stop's dialog lists the definitions that stop at it; and
// left for the menus by "exit". Afterwards none of its
// commands is known, its own temporary folder is gone from the run's temporary folder, and the
// log holds no error or warning line but the answers to those unknown commands.
#include "management/demo_log.h"
#include "management/packed_demo_run.h"
#include "management/png_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace editor_play {
namespace {

namespace fs = std::filesystem;

class EditorPlayTest : public kelvo::packed_demo_run_fixture {
  protected:
    EditorPlayTest() : kelvo::packed_demo_run_fixture("KELVO_HARNESS") {}
};

TEST_F(EditorPlayTest, TheEditorOpensFromADriveAndLeavesNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(pack("g_console 1\nmap demo mission.demo\n"));
    const fs::path temp = folder / "tmp";
    fs::create_directories(temp);
    const kelvo::program_result_t result =
        run_scenario("editor", "640x480", {{"TMPDIR", temp.string()}});
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    ASSERT_NE(out.find("[harness] end editor failures=0"), std::string::npos) << out;
    for (const char* line :
         {"ok the editor runs with its HUD over the map seen from above",
          "ok the editor's temporary folder is mounted", "ok PgUp and PgDn zoom opposite ways",
          "ok C switches to the free camera", "ok C switches back to the top camera",
          "ok the UI's pointer stands where the mouse was moved",
          "ok a click on the mode list's button opens it",
          "ok a click on the entry sets the editor's mode",
          "ok three clicks with the road tool draw two roads",
          "ok Ctrl+Z takes the second road away", "ok Ctrl+Y brings it back",
          "ok the dragged node follows the mouse", "ok the map is saved under the typed name",
          "ok New empties the editor", "ok the opened map has the two roads",
          "ok the opened map keeps the dragged node where it was dropped",
          "ok zoomed in, the view has its pins", "ok zoomed in, the city's name is written",
          "ok zoomed out, the view has no pins",
          "ok zoomed out, the city's name is still written",
          "ok the demo time table's three stops are loaded",
          "ok the line holds the stops in the clicked order",
          "ok the definition is written under the new name in the base folder",
          "ok its rows hold the stops' ids in the line's order",
          "ok the build shows its progress window",
          "ok save and build writes a sector file for every road",
          "ok the progress window tells each edge built and saved",
          "ok a click on the node opens \"Road Edge Properties\"",
          "ok OK stores the chosen railing",
          "ok \"Use as defaults\" copies the railing into the road template",
          "ok the next road drawn has the railing", "ok Ctrl+Z restores the road",
          "ok a click on the node opens \"Misc Item Properties\"",
          "ok the stop's \"Used in:\" list names the demo mission's definition",
          "ok exit leaves the editor for the menus",
          "ok none of the editor's commands is known any more",
          "ok the editor's temporary folder is gone"})
        EXPECT_NE(out.find(std::string("[harness] ") + line), std::string::npos) << line;
    EXPECT_NE(out.find("Item count : 0"), std::string::npos) << out;

    // The editor made its folder inside the run's temporary folder and took it away again.
    EXPECT_NE(out.find("[harness] editor temporary folder " + (temp / "Ombila-").string()),
              std::string::npos)
        << out;
    EXPECT_TRUE(fs::is_empty(temp));

    // Every step was captured; the free camera looks out over the horizon instead of down on
    // the empty map and hides the HUD's top view, so its picture differs. (From above, the
    // empty map is black at every zoom.)
    const fs::path shots = game_home / "screenshot";
    const kelvo::png_pixels_t top = kelvo::read_screenshot(shots, "editor_top_");
    ASSERT_FALSE(top.rgb.empty()) << out;
    for (const char* name : {"editor_pgup_", "editor_pgdn_"})
        EXPECT_FALSE(kelvo::read_screenshot(shots, name).rgb.empty()) << name;
    const kelvo::png_pixels_t free_view = kelvo::read_screenshot(shots, "editor_free_");
    ASSERT_FALSE(free_view.rgb.empty()) << out;
    EXPECT_GT(kelvo::changed_share(top, free_view), 0.01);

    // The roads show from above, and the undone road's absence shows too.
    const kelvo::png_pixels_t roads = kelvo::read_screenshot(shots, "editor_roads_");
    const kelvo::png_pixels_t undone = kelvo::read_screenshot(shots, "editor_undo_");
    ASSERT_FALSE(roads.rgb.empty()) << out;
    ASSERT_FALSE(undone.rgb.empty()) << out;
    EXPECT_GT(kelvo::changed_share(top, roads), 0.002);
    EXPECT_GT(kelvo::changed_share(roads, undone), 0.001);
    EXPECT_TRUE(fs::exists(folder / "base" / "map" / "roads.mbd"));

    // Zoomed in over the city its pins show; zoomed out they are gone.
    const kelvo::png_pixels_t pins = kelvo::read_screenshot(shots, "editor_pins_");
    const kelvo::png_pixels_t no_pins = kelvo::read_screenshot(shots, "editor_no_pins_");
    ASSERT_FALSE(pins.rgb.empty()) << out;
    ASSERT_FALSE(no_pins.rgb.empty()) << out;
    EXPECT_GT(kelvo::changed_share(pins, no_pins), 0.01);
    EXPECT_TRUE(fs::exists(folder / "base" / "def" / "mission" / "demo_line.sii"));

    // The railing the road dialog gave the road shows from above.
    const kelvo::png_pixels_t before = kelvo::read_screenshot(shots, "editor_road_before_");
    const kelvo::png_pixels_t railing = kelvo::read_screenshot(shots, "editor_road_railing_");
    ASSERT_FALSE(before.rgb.empty()) << out;
    ASSERT_FALSE(railing.rgb.empty()) << out;
    EXPECT_GT(kelvo::changed_share(before, railing), 0.002);
    EXPECT_FALSE(kelvo::read_screenshot(shots, "editor_road_dialog_").rgb.empty());
    EXPECT_FALSE(kelvo::read_screenshot(shots, "editor_bus_stop_dialog_").rgb.empty());
    EXPECT_TRUE(fs::exists(folder / "base" / "map" / "demo" / "0.sbd"));

    // The six commands asked after the editor closed are answered as unknown; nothing else is
    // an error or a warning.
    std::vector<std::string> left = kelvo::unexpected_log_lines(out);
    for (const char* name :
         {"g_info", "g_sel_dist", "g_sel_type", "g_item_count", "g_bus_stop_dump", "g_find_stop"}) {
        const std::string answer = std::string("[cmd] '") + name + "' - unknown command";
        const auto found = std::find_if(left.begin(), left.end(), [&](const std::string& line) {
            return line.find(answer) != std::string::npos;
        });
        EXPECT_NE(found, left.end()) << answer;
        if (found != left.end())
            left.erase(found);
    }
    EXPECT_TRUE(left.empty()) << left.front();
}

} // namespace
} // namespace editor_play
