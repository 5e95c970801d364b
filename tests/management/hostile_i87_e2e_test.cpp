// Map names that are not maps, typed into the built program on the packed demo data (Xvfb): the
// loading screen comes up, the drive is refused with its error and the program goes on to quit
// cleanly; a name that would read a cvar or end its word stays one name.
#include "management/packed_demo_run.h"

#include <gtest/gtest.h>

#include <string>

namespace hostile_i87 {
namespace {

using HostileMapRunTest = kelvo::packed_demo_run_fixture;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(HostileMapRunTest, AMissingMapIsRefusedAndTheGameQuits) {
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"map nosuchmap", "Map /map/nosuchmap.mbd doesn't exist !"},
        {"map \"no such\" mission.none", "Map /map/no such.mbd doesn't exist !"},
        {"map '$g_lang'", "Map /map/$g_lang.mbd doesn't exist !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_NO_FATAL_FAILURE(pack(std::string(c.line) + "\nquit\n"));
        const kelvo::program_result_t result = run_windowed();
        EXPECT_TRUE(result.exited && result.exit_code == 0) << result.output;
        EXPECT_TRUE(contains(result.output, c.error)) << result.output;
        // The loading screen of the demo data covered the attempt.
        EXPECT_FALSE(contains(result.output, "/ui/loading.sii")) << result.output;
        EXPECT_FALSE(contains(result.output, "no loading handler")) << result.output;
    }
}

// The demo city with its mission: the drive is built (the loading screen covers it) and the game
// quits cleanly after it.
TEST_F(HostileMapRunTest, TheDemoMissionBuildsADrive) {
    ASSERT_NO_FATAL_FAILURE(pack("map demo mission.demo\nquit\n"));
    const kelvo::program_result_t result = run_windowed();
    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.output;
    EXPECT_FALSE(contains(result.output, "doesn't exist")) << result.output;
    EXPECT_FALSE(contains(result.output, "Error loading map")) << result.output;
    EXPECT_FALSE(contains(result.output, "Unable to find mission data unit")) << result.output;
    EXPECT_FALSE(contains(result.output, "is not part of the map")) << result.output;
    EXPECT_FALSE(contains(result.output, "Time table def not found")) << result.output;
}

} // namespace
} // namespace hostile_i87
