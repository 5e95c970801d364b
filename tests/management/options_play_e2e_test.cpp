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

#include <algorithm>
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

// The error and warning lines of the output are each one of the expected ones (line starts).
void expect_only(const std::string& out, const std::vector<std::string>& expected) {
    for (const std::string& line : kelvo::unexpected_log_lines(out))
        EXPECT_NE(std::find_if(expected.begin(), expected.end(),
                               [&](const std::string& e) { return line.find(e) == 0; }),
                  expected.end())
            << line;
}

// The mouse as the window system moves it: after full screen made the window as large as the
// desktop a click on the graphics test's "Keep" keeps the mode; each detail row steps, and the
// next start reads them; in a drive a click on each button of the in-game menu acts (Resume
// closes the menu, Leave mission ends the drive). A quality level outside the row's table is
// refused at the start.
TEST_F(OptionsPlayTest, ClicksActAfterAModeChangeAndInTheInGameMenu) {
    // Full screen in the mode of the window, which the display lacks, falls back to the
    // display's own mode.
    const std::vector<std::string> fall_back = {
        "*** WARNING *** : [vid] Can not set the video mode to 640x480 ",
        "*** WARNING *** : [vid] Can not find suitable video mode, falling back to default one"};
    ASSERT_NO_FATAL_FAILURE(pack("g_console 1\ng_quality 7\n"));
    const kelvo::program_result_t mode = run_scenario("pointer_mode", "640x480");
    EXPECT_TRUE(mode.exited && mode.exit_code == 0) << mode.output;
    ASSERT_TRUE(has(mode.output, "end pointer_mode failures=0")) << mode.output;
    EXPECT_TRUE(has(mode.output, "g_quality at the start \"2\"")) << mode.output;
    EXPECT_TRUE(has(mode.output, "r_fullscreen after the click \"1\"")) << mode.output;
    const char* const steps[] = {
        "g_quality \"2\" -> \"1\" shown \"@@ui_medium@@\"",
        "g_reflection \"0\" -> \"1\" shown \"@@ui_high@@\"",
        "r_texture_detail \"1\" -> \"0\" shown \"@@ui_high@@\"",
        "r_anisotropy_factor \"0.25\" -> \"0.5\" shown \"@@ui_anisotropy_medium@@\""};
    for (const char* step : steps)
        EXPECT_TRUE(has(mode.output, step)) << step << "\n" << mode.output;
    std::vector<std::string> expected = fall_back;
    expected.push_back("*** ERROR *** : [cvar] g_quality: '7' is not a quality level (-1 ... 2)");
    expect_only(mode.output, expected);

    ASSERT_NO_FATAL_FAILURE(pack("g_console 1\nmap demo mission.demo\n"));
    const kelvo::program_result_t drive = run_scenario("pointer_drive", "640x480");
    EXPECT_TRUE(drive.exited && drive.exit_code == 0) << drive.output;
    ASSERT_TRUE(has(drive.output, "end pointer_drive failures=0")) << drive.output;
    const char* const read[] = {"g_quality at the next start \"-1\"",
                                "g_reflection at the next start \"1\"",
                                "r_texture_detail at the next start \"0\"",
                                "r_anisotropy_factor at the next start \"0.5\""};
    for (const char* line : read)
        EXPECT_TRUE(has(drive.output, line)) << line << "\n" << drive.output;
    expect_only(drive.output, fall_back);
}

} // namespace
} // namespace options_play
