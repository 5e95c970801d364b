// The option pages in the built program on the packed demo data (the play harness's "options"
// scenario, Xvfb, the real GL driver), started without a drive:
// - a multisampling step and apply reopen the window with that many samples, read back from GL;
//   the graphics test counts down from 20; keeping it writes "r_msaa"; a second apply left alone
//   reverts to the kept count after 20 s of game time;
// - the horn's first key rebound to "j" is written to "/home/controls.def", and the next start
//   (the "rebound" scenario on the same home folder, driving the demo mission) sounds the horn on
//   "j" and no longer on "h";
// - the effects volume lowered on the audio page, and the kept multisampling, are in
//   "/home/config.cfg".
// Neither run logs an error or warning.
#include "management/demo_log.h"
#include "management/packed_demo_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace options_play {
namespace {

class OptionsPlayTest : public kelvo::packed_demo_run_fixture {
  protected:
    OptionsPlayTest() : kelvo::packed_demo_run_fixture("KELVO_HARNESS") {}
};

bool has(const std::string& out, const std::string& line) {
    return out.find("[harness] " + line + "\n") != std::string::npos;
}

// The number after the report's text; -1 without the report.
int number_after(const std::string& out, const std::string& text) {
    const size_t at = out.find("[harness] " + text);
    int value = -1;
    if (at == std::string::npos ||
        std::sscanf(out.c_str() + at + 10 + text.size(), "%d", &value) != 1)
        return -1;
    return value;
}

void expect_clean_log(const std::string& out) {
    const std::vector<std::string> left = kelvo::unexpected_log_lines(out);
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(OptionsPlayTest, ModeKeysAndVolumeAreAppliedKeptRevertedAndReadAtTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(pack("g_console 1\n"));
    const kelvo::program_result_t first = run_scenario("options", "640x480");
    const std::string& out = first.output;
    EXPECT_TRUE(first.exited && first.exit_code == 0) << out;
    ASSERT_TRUE(has(out, "end options failures=0")) << out;

    // The largest count the device lists, kept; then no multisampling, reverted.
    EXPECT_TRUE(has(out, "samples at the start 0")) << out;
    const int kept = number_after(out, "multisampling step up shows \"");
    ASSERT_GT(kept, 0) << out;
    EXPECT_EQ(number_after(out, "samples after the apply "), kept) << out;
    EXPECT_TRUE(has(out, "countdown at the start \"@@ui_reverting_in@@ 20 @@ui_sec@@.\"")) << out;
    EXPECT_EQ(number_after(out, "r_msaa after keeping \""), kept) << out;
    const int stepped = number_after(out, "multisampling step down shows \"");
    const int second = number_after(out, "samples after the second apply ");
    EXPECT_TRUE(second == stepped || (second == 0 && has(out, "multisampling step down shows "
                                                              "\"@@ui_off@@\"")))
        << out;
    EXPECT_NE(second, kept) << out;
    EXPECT_EQ(number_after(out, "graphics test closed by itself after "), 20) << out;
    EXPECT_NE(out.find("last showing \"@@ui_reverting_in@@ 0 @@ui_sec@@.\""), std::string::npos)
        << out;
    EXPECT_EQ(number_after(out, "samples after the revert "), kept) << out;
    EXPECT_EQ(number_after(out, "r_msaa after the revert \""), kept) << out;

    EXPECT_TRUE(has(out, "hint while capturing \"@@ui_press_key@@\"")) << out;
    EXPECT_TRUE(has(out, "effects volume after Left \"0.9\" shown \"90%\"")) << out;
    expect_clean_log(out);

    const std::string config = kelvo::read_host_file(game_home / "config.cfg");
    EXPECT_NE(config.find("uset r_msaa \"" + std::to_string(kept) + "\""), std::string::npos)
        << config;
    EXPECT_NE(config.find("uset s_sfx_volume \"0.9\""), std::string::npos) << config;
    const std::string controls = kelvo::read_host_file(game_home / "controls.def");
    EXPECT_NE(controls.find("horn"), std::string::npos) << controls;

    // The next start, into a drive, reads the rebound key.
    ASSERT_NO_FATAL_FAILURE(pack("g_console 1\nmap demo mission.demo\n"));
    const kelvo::program_result_t next = run_scenario("rebound", "640x480");
    EXPECT_TRUE(next.exited && next.exit_code == 0) << next.output;
    ASSERT_TRUE(has(next.output, "end rebound failures=0")) << next.output;
    EXPECT_TRUE(has(next.output, "horn while j is held 1")) << next.output;
    EXPECT_TRUE(has(next.output, "horn while h is held 0")) << next.output;
    expect_clean_log(next.output);
}

} // namespace
} // namespace options_play
