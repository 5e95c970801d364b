// The demo mission played stop to stop in the built program on the packed demo data (Xvfb), by
// the play harness's "mission" scenario: the bus is set into each stop's zone, the door key
// opens and closes the doors, the passengers leave and board, and the mission finishes at the
// last stop with the debriefing rows its rules give for that play; the announcement plays the
// bus's sound, and every token the drive looked up is translated. The debriefing counts the
// rows up to the total, a typed name enters the high-score table, and Leave opens the mission
// selection on the mission with its new high score; a second run's Replay drives it again. A
// mission whose data cannot start fails with its error and the drive runs.
#include "management/packed_demo_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace mission_play {
namespace {

class MissionPlayTest : public kelvo::packed_demo_run_fixture {
  protected:
    MissionPlayTest() : kelvo::packed_demo_run_fixture("KELVO_HARNESS") {}
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

bool has_line(const std::vector<std::string>& lines, const std::string& wanted) {
    for (const std::string& line : lines)
        if (line == wanted)
            return true;
    return false;
}

// The index of the first line that starts with prefix; -1 when none does.
int find_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0)
            return int(i);
    return -1;
}

TEST_F(MissionPlayTest, TheDemoMissionIsServedStopByStopToItsDebriefing) {
    ASSERT_NO_FATAL_FAILURE(pack("map demo mission.demo\n"));
    const kelvo::program_result_t result = run_scenario("mission", "640x480");
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    const std::vector<std::string> lines = lines_of(out);
    EXPECT_TRUE(has_line(lines, "[harness] end mission failures=0")) << out;
    EXPECT_EQ(find_prefix(lines, "[harness] FAIL"), -1) << out;

    // "mission.demo": three stops; the bus starts at stop 0, so stops 1 and 2 are served, in
    // that order, and the mission ends once at the last one.
    const int first = find_prefix(lines, "[harness] stop 1 arrive:");
    const int second = find_prefix(lines, "[harness] stop 2 arrive:");
    ASSERT_GE(first, 0) << out;
    ASSERT_GT(second, first) << out;
    EXPECT_TRUE(has_line(lines, "[harness] stops reached 2 of 2")) << out;
    EXPECT_TRUE(has_line(lines, "[harness] ok the mission ends once, at the last stop")) << out;
    // The announcement plays the bus's sound.
    EXPECT_TRUE(has_line(lines, "[harness] ok the bus plays the next-stop sound after stop 1"))
        << out;

    // Stop 1: nobody is on board and nobody asked to leave; entering_passengers[1] = 3 board.
    // max_leaving_passengers[2] = 9 is more than the 3 on board, and stop 2 is the last, so all
    // 3 are asked to leave there; nobody boards at the last stop.
    EXPECT_EQ(find_prefix(lines, "[harness] stop 1 arrive: on board 0.00 exit requests 0.00 "
                                 "waiting 3.00"),
              first)
        << out;
    EXPECT_GE(find_prefix(lines, "[harness] stop 1 served: on board 3.00 exit requests 0.00 "
                                 "waiting 0.00 transported 0"),
              0)
        << out;
    EXPECT_EQ(find_prefix(lines, "[harness] stop 2 arrive: on board 3.00 exit requests 3.00 "
                                 "waiting 8.00"),
              second)
        << out;
    EXPECT_GE(find_prefix(lines, "[harness] stop 2 served: on board 0.00 exit requests 0.00 "
                                 "waiting 8.00 transported 3"),
              0)
        << out;
    // Leaving stop 1 right after boarding, well before its time-table time (driving_times[0]
    // + bus_stop_times[1] = 85 s after the start), scores follow_time_table: -80.
    EXPECT_GE(find_prefix(lines, "[harness] stop 1 depart: deviation -"), 0) << out;
    const int depart = find_prefix(lines, "[harness] stop 1 depart:");
    ASSERT_GE(depart, 0) << out;
    EXPECT_NE(lines[depart].find(", penalty -80, next stop 2 exit requests 3.00"),
              std::string::npos)
        << lines[depart];

    // The controller's rows: 3 passengers transported at 50 each; the mission well inside its
    // time_limit of 420 s gives 100 % (1000 points); the bonuses are the perfect stop at both
    // stops (60 each, the bus stands where the mission places it) and the announcement of
    // stop 2 (100).
    EXPECT_TRUE(has_line(lines, "[harness] debriefing table 1: 4 rows")) << out;
    EXPECT_TRUE(has_line(lines, "[harness] debriefing row 0 \"@@ui_passengers_transported@@\" "
                                "count 3 value 150 format #"))
        << out;
    EXPECT_TRUE(has_line(lines, "[harness] debriefing row 1 \"@@ui_mission_time@@\" count 100 "
                                "value 1000 format %"))
        << out;
    EXPECT_TRUE(has_line(lines, "[harness] debriefing row 2 \"@@ui_driving_bonus@@\" count 3 "
                                "value 220 format #"))
        << out;
    // The one penalty: leaving stop 1 before its time-table time.
    EXPECT_TRUE(has_line(lines, "[harness] debriefing row 3 \"@@ui_driving_penalty@@\" count 1 "
                                "value -80 format #"))
        << out;

    // Every token the drive looked up is translated: the loading screen's, the HUD's and the
    // ticker's, the stop's name among them.
    for (const std::string& line : lines)
        if (line.rfind("[harness] token ", 0) == 0)
            EXPECT_EQ(line.substr(line.size() - 11), " translated") << line;
    for (const char* token :
         {"ui_loading", "ui_hint0", "ui_press_any_key", "ui_press_f1", "ui_great_next_stop_name",
          "ui_bus_stop3", "ui_follow_time_table", "ui_perfect_stop_bonus"})
        EXPECT_TRUE(has_line(lines, std::string("[harness] token ") + token + " translated"))
            << token << "\n"
            << out;

    // The debriefing shows the rows with their counts and points and the total 150 + 1000 +
    // 220 - 80 = 1290, which enters the new high-score table first under the typed name.
    for (const char* shown :
         {"[harness] debriefing shows row 0: \"@@ui_passengers_transported@@\" \"3\" \"150\"",
          "[harness] debriefing shows row 1: \"@@ui_mission_time@@\" \"100%\" \"1000\"",
          "[harness] debriefing shows row 2: \"@@ui_driving_bonus@@\" \"3\" \"220\"",
          "[harness] debriefing shows row 3: \"@@ui_driving_penalty@@\" \"1\" \"-80\"",
          "[harness] debriefing shows total \"1290\"", "[harness] high score 1: \"ada\" 1290",
          "[harness] high score 2: \"\" 0",
          "[harness] selected mission after the debriefing: \"mission.demo\"",
          "[harness] ok the game pauses for the debriefing",
          "[harness] ok the game is not paused in the menus"})
        EXPECT_TRUE(has_line(lines, shown)) << shown << "\n" << out;
    // The panel's list and the mission selection's show the new entry.
    const int panel = find_prefix(lines, "[harness] debriefing high score row 1:");
    ASSERT_GE(panel, 0) << out;
    EXPECT_NE(lines[panel].find("ada"), std::string::npos) << lines[panel];
    EXPECT_NE(lines[panel].find("1290"), std::string::npos) << lines[panel];
    const int row = find_prefix(lines, "[harness] high score row 1 after the debriefing:");
    ASSERT_GE(row, 0) << out;
    EXPECT_NE(lines[row].find("ada"), std::string::npos) << lines[row];
    EXPECT_NE(lines[row].find("1290"), std::string::npos) << lines[row];
    const std::string saved = ufs_test::read_host_file(game_home / "save" / "demo.sii");
    EXPECT_NE(saved.find("player_name: ada"), std::string::npos) << saved;
    EXPECT_NE(saved.find("score: 1290"), std::string::npos) << saved;

    // No error or warning line.
    for (const std::string& line : lines)
        EXPECT_TRUE(line.find("*** ERROR ***") == std::string::npos &&
                    line.find("*** WARNING ***") == std::string::npos)
            << line;

    // A second run ends in Replay: the same mission drives again, and its total enters the
    // table before the equal one of the first run.
    const kelvo::program_result_t again =
        run_scenario("mission", "640x480", {{"KELVO_HARNESS_DEBRIEF", "replay"}});
    const std::vector<std::string> replayed = lines_of(again.output);
    EXPECT_TRUE(again.exited && again.exit_code == 0) << again.output;
    EXPECT_EQ(find_prefix(replayed, "[harness] FAIL"), -1) << again.output;
    for (const char* shown :
         {"[harness] high score 1: \"ada\" 1290", "[harness] high score 2: \"ada\" 1290",
          "[harness] replayed mission \"mission.demo\"", "[harness] ok the replayed mission runs",
          "[harness] end mission failures=0"})
        EXPECT_TRUE(has_line(replayed, shown)) << shown << "\n" << again.output;
}

// A mission whose time table is missing, or that has no sun or sky row, fails to start with its
// error; the drive is made and runs without a mission.
TEST_F(MissionPlayTest, ABrokenMissionFailsToStartAndTheDriveRuns) {
    namespace fs = std::filesystem;
    const fs::path stage =
        fs::path(getenv(variable)).parent_path().parent_path().parent_path() / "base_stage";
    const std::string mission = ufs_test::read_host_file(stage / "def" / "route" / "demo.sii");
    const auto without = [&](const std::string& part, const std::string& with) {
        std::string text = mission;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
            text.replace(at, part.size(), with), at += with.size();
        return text;
    };
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {without("/def/mission/demo.sii", "/def/mission/none.sii"),
         "[mission] /def/route/demo.sii: the mission has no time_table; it does not start."},
        {without("sky_idx[]:", "#"),
         "[mission] /def/route/demo.sii: the mission has no sun_idx or sky_idx row; it does not "
         "start."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        ASSERT_NE(c.text, mission);
        ASSERT_NO_FATAL_FAILURE(pack("map demo mission.demo\n", {{"def/route/demo.sii", c.text}}));
        const kelvo::program_result_t result = run_scenario("load", "320x200");
        EXPECT_TRUE(result.exited && result.exit_code == 0) << result.output;
        const std::vector<std::string> lines = lines_of(result.output);
        EXPECT_TRUE(has_line(lines, "[harness] mission none")) << result.output;
        EXPECT_TRUE(has_line(lines, "[harness] end load failures=0")) << result.output;
        const std::string log = ufs_test::read_host_file(program.parent_path() / "run.log");
        EXPECT_NE(log.find(c.error), std::string::npos) << log;
    }
}

} // namespace
} // namespace mission_play
