// The whole game in the built program on the packed demo data (the play harness's "game"
// scenario, Xvfb), from a start-up script without a drive command: the intro with its video,
// the main menu, the mission selection, the demo mission driven to its end, the debriefing with
// a name entering the high scores, Leave, the options' volume step, a second drive with the
// in-game menu, the help and the bug report, the side panel's editor button, a road drawn and
// saved under a new name, its preview and the way back, and the quit confirmation. Each picture
// is checked against blankness and against the picture before it; the files the run wrote hold
// what it put there; the log holds no error or warning. A second run on the same home folder
// shows the first run's high score and volume.
#include "management/demo_log.h"
#include "management/packed_demo_run.h"
#include "management/png_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace game_play {
namespace {

namespace fs = std::filesystem;
using kelvo::changed_share;
using kelvo::lit_share;
using kelvo::png_pixels_t;
using kelvo::read_screenshot;

class GamePlayTest : public kelvo::packed_demo_run_fixture {
  protected:
    GamePlayTest() : kelvo::packed_demo_run_fixture("KELVO_HARNESS") {}
};

bool has(const std::string& out, const std::string& line) {
    return out.find("[harness] " + line + "\n") != std::string::npos;
}

// The rest of the first "[harness] <start>" line, without its line break; "" without one.
std::string after(const std::string& out, const std::string& start) {
    const std::string prefix = "[harness] " + start;
    const size_t at = out.find(prefix);
    if (at == std::string::npos)
        return "";
    const size_t from = at + prefix.size();
    return out.substr(from, out.find('\n', from) - from);
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The output of a run of the scenario, which must pass every stage and quit through the
// confirmation without an error or warning in the log.
std::string checked(const kelvo::program_result_t& result) {
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    EXPECT_TRUE(has(out, "end game failures=0")) << out;
    EXPECT_TRUE(has(out, "quit confirmed")) << out;
    const std::vector<std::string> unexpected = kelvo::unexpected_log_lines(out);
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();
    for (const char* stage :
         {"intro", "main menu", "mission selection", "drive", "debriefing", "options",
          "second drive", "in-game menu", "help", "bug report", "leave", "side panel", "editor",
          "preview", "menus", "quit"})
        EXPECT_TRUE(has(out, std::string("stage ") + stage)) << stage;
    return out;
}

TEST_F(GamePlayTest, TheWholeGameIsPlayedFromTheIntroToTheQuitAndRemembered) {
    ASSERT_NO_FATAL_FAILURE(pack("g_console 1\n"));
    const std::string first = checked(run_scenario("game", "640x480"));
    ASSERT_TRUE(has(first, "end game failures=0"));

    // The pictures of each stage: lit, and unlike the one before.
    const fs::path shots = game_home / "screenshot";
    const char* const stages[] = {"game_intro_a_",   "game_intro_b_", "game_main_",
                                  "game_selection_", "game_drive_",   "debriefing_",
                                  "ingame_menu_",    "help_",         "bug_report_",
                                  "game_side_panel_", "game_editor_", "game_editor_road_",
                                  "game_preview_",   "game_quit_"};
    png_pixels_t previous;
    for (const char* name : stages) {
        const png_pixels_t shot = read_screenshot(shots, name);
        ASSERT_FALSE(shot.rgb.empty()) << name;
        EXPECT_GT(lit_share(shot), 0.05) << name;
        if (!previous.rgb.empty())
            EXPECT_GT(changed_share(previous, shot), 0.002) << name;
        previous = shot;
    }

    // The typed name holds the first row of the high scores with the debriefing's total, which
    // the mission selection shows after Leave.
    const std::string total = after(first, "debriefing shows total \"");
    ASSERT_FALSE(total.empty()) << first;
    const std::string score = total.substr(0, total.size() - 1);
    EXPECT_TRUE(has(first, "high score 1: \"ada\" " + score)) << first;
    const std::string row = "\"1|<verbatim>ada</verbatim>|" + score + "\"";
    EXPECT_TRUE(has(first, "high score row 1 after the debriefing: " + row)) << first;
    EXPECT_NE(file_text(game_home / "save" / "demo.sii").find("ada"), std::string::npos);

    // The volume step, the bug report and the drawn map are on disk.
    const std::string lowered = after(first, "audio page effects volume 1 -> ");
    ASSERT_FALSE(lowered.empty()) << first;
    EXPECT_NE(file_text(game_home / "config.cfg").find("uset s_sfx_volume \"" + lowered + "\""),
              std::string::npos);
    const std::string bugs = file_text(game_home / "bugs.txt");
    EXPECT_EQ(bugs.rfind(" the bus stands at the stop ;", 0), 0u) << bugs;
    EXPECT_EQ(std::count(bugs.begin(), bugs.end(), '\n'), 1) << bugs;
    EXPECT_TRUE(fs::is_regular_file(folder / "base" / "map" / "drawn.mbd"));
    EXPECT_TRUE(has(first, "preview map \"/map/drawn.mbd\"")) << first;

    // The second run starts with the first run's volume and shows its high score.
    fs::remove_all(shots);
    const std::string second = checked(run_scenario("game", "640x480"));
    EXPECT_TRUE(has(second, "effects volume at the start \"" + lowered + "\"")) << second;
    EXPECT_TRUE(has(second, "high score row 1 shown: " + row)) << second;
}

} // namespace
} // namespace game_play
