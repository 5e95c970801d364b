// The bug report in the built program on the packed demo data (Xvfb): during the demo drive F11
// opens the window, Escape closes it without a report, and a typed note sent with Enter becomes
// the one line of "bugs.txt" in the game's home folder with the date, the time and where the bus
// stood; the run ends cleanly with no error or warning line.
#include "management/demo_drive_x11.h"
#include "management/demo_log.h"
#include "management/packed_demo_run.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace bug_report_run {
namespace {

using BugReportRunTest = kelvo::packed_demo_run_fixture;
using namespace kelvo::demo_x11;

TEST_F(BugReportRunTest, F11AndANoteAppendOneLineToTheHomeFoldersBugsFile) {
    ASSERT_NO_FATAL_FAILURE(pack("map demo mission.demo\n"));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(ignore_x_error);

    window_session_t session([this] { return run_windowed(); });
    const std::filesystem::path bugs = game_home / "bugs.txt";
    const bool driving = begin_drive(session, display, program.parent_path() / "run.log");
    if (driving) {
        // Escape closes the first window without a report.
        press(display, XK_F11);
        press(display, XK_x);
        press(display, XK_Escape);
        press(display, XK_F11);
        for (KeySym key : {XK_h, XK_i})
            press(display, key);
        press(display, XK_Return);
        session.wait_until([&] { return std::filesystem::exists(bugs); },
                           std::chrono::seconds(120));
    }
    const kelvo::program_result_t result = session.finish(display);
    XCloseDisplay(display);

    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    EXPECT_TRUE(driving) << "the drive did not start\n" << out;
    const std::string written = kelvo::read_host_file(bugs);
    const std::string number = R"(-?[0-9.e+-]+)";
    EXPECT_TRUE(
        std::regex_match(written, std::regex(R"( hi ; \[\d\d/\d\d/\d{4}  \d\d:\d\d\] ;)" + number +
                                             ";" + number + ";" + number + "\r\n")))
        << "'" << written << "'\n"
        << out;
    EXPECT_FALSE(std::filesystem::exists(game_home / "bugs.txt.tmp"));
    const std::vector<std::string> errors = kelvo::unexpected_log_lines(out);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

} // namespace
} // namespace bug_report_run
