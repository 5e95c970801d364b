// The demo mission driven by the built program on the packed demo data (Xvfb): the drive is
// built with its traffic and its bus-lane mission, runs for a few seconds, the loading prompt is
// dismissed so the mission runs, and closing the window ends the program cleanly with no error or
// warning line in the run's output.
#include "management/demo_drive_x11.h"
#include "management/demo_log.h"
#include "management/packed_demo_run.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace demo_drive {
namespace {

using DemoDriveRunTest = kelvo::packed_demo_run_fixture;
using namespace kelvo::demo_x11;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(DemoDriveRunTest, TheDemoMissionDrivesWithTrafficAndMissionAndClosesCleanly) {
    ASSERT_NO_FATAL_FAILURE(pack("map demo mission.demo\n"));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(ignore_x_error);

    window_session_t session([this] { return run_windowed(); });
    // The window comes up, the drive loads, the prompt is dismissed once it takes a key, and the
    // mission runs until a frame of the drive is on screen (F10's screenshot); then the window
    // closes.
    const bool driving = begin_drive(session, display, program.parent_path() / "run.log");
    const std::filesystem::path shot = game_home / "screenshot" / "omb_00000.png";
    if (driving) {
        press(display, XK_F10);
        session.wait_until([&] { return std::filesystem::exists(shot); }, std::chrono::seconds(300));
    }
    const kelvo::program_result_t result = session.finish(display);
    XCloseDisplay(display);

    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    EXPECT_TRUE(driving) << "the drive did not start\n" << out;
    EXPECT_TRUE(std::filesystem::exists(shot)) << "no frame of the drive\n" << out;
    EXPECT_TRUE(has(out, "map demo mission.demo")) << out;
    EXPECT_TRUE(has(out, "Map successfully loaded")) << out;
    // The mission's controller type exists and its definition, time table and stops resolve.
    for (const char* failure : {"Unable to find mission data unit", "Unable to create mission",
                                "[mission]", "Time table def not found", "has no time_table",
                                "is not part of the map", "Unable to create model light"})
        EXPECT_FALSE(has(out, failure)) << failure << "\n" << out;
    // The traffic's car models, with their wheels, load, and its cars keep to their lanes.
    for (const char* failure : {"can't init model storage", "/vehicle/wheel/",
                                "Unable to find wheel bb locator", "Vehicle is trying to go"})
        EXPECT_FALSE(has(out, failure)) << failure << "\n" << out;
    EXPECT_FALSE(has(out, "AddressSanitizer")) << out;
    EXPECT_FALSE(has(out, "runtime error")) << out;
    const std::vector<std::string> errors = kelvo::unexpected_log_lines(out);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

} // namespace
} // namespace demo_drive
