// The pauses of a drive in the built program on the packed demo data (the play harness's
// "pauses" scenario, Xvfb): the in-game menu opens at its place and holds the bus, Resume lets
// it drive on; F1 shows the mission screen with the key bindings and F1 closes it; F11 and
// Escape send no report, F11, a note and Enter append one line to "bugs.txt" in the home folder;
// Leave in the menu ends the drive on the mission selection. The run logs no error or warning.
#include "management/demo_log.h"
#include "management/packed_demo_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pauses_play {
namespace {

class PausesPlayTest : public kelvo::packed_demo_run_fixture {
  protected:
    PausesPlayTest() : kelvo::packed_demo_run_fixture("KELVO_HARNESS") {}
};

TEST_F(PausesPlayTest, MenuHelpAndBugReportPauseTheDriveAndGiveItBack) {
    ASSERT_NO_FATAL_FAILURE(pack("map demo mission.demo\n"));
    const kelvo::program_result_t result = run_scenario("pauses", "640x480");
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    const std::vector<std::string> lines = kelvo::lines_of(out);
    const auto has = [&](const std::string& line) {
        for (const std::string& l : lines)
            if (l == "[harness] " + line)
                return true;
        return false;
    };
    EXPECT_TRUE(has("end pauses failures=0")) << out;
    EXPECT_TRUE(has("in-game menu panel bottom edge 466")) << out;
    EXPECT_TRUE(has("ok the bus stands still while the menu is open")) << out;
    EXPECT_TRUE(has("ok the bus drives on after Resume")) << out;
    EXPECT_TRUE(has("ok the mission screen shows the key bindings")) << out;
    EXPECT_TRUE(has("ok F1 closes the mission screen")) << out;
    EXPECT_TRUE(has("ok Escape sends no report")) << out;
    EXPECT_TRUE(has("bug report lines 0 -> 1")) << out;
    EXPECT_TRUE(has("ok Leave in the in-game menu opens the mission selection")) << out;

    // One line: the note, the date and time in brackets, the bus's position, CR LF.
    const std::string bugs = kelvo::read_host_file(game_home / "bugs.txt");
    ASSERT_EQ(bugs.rfind(" the bus stands at the stop ; [", 0), 0u) << bugs;
    EXPECT_EQ(bugs.find('\n'), bugs.size() - 1) << bugs;
    EXPECT_EQ(bugs.substr(bugs.size() - 2), "\r\n") << bugs;
    EXPECT_EQ(bugs.find(";0;0;0\r\n"), std::string::npos) << "the position is the bus's: " << bugs;

    const std::vector<std::string> left = kelvo::unexpected_log_lines(out);
    EXPECT_TRUE(left.empty()) << left.front();
}

} // namespace
} // namespace pauses_play
