// Reflections on ("g_reflection 1") in the built program on the packed demo data: the drive
// loads and runs with its cube maps, and the program still quits cleanly: the cube maps are let
// go, so the render process finishes stopping.
#include "management/packed_demo_run.h"

#include <gtest/gtest.h>

#include <string>

namespace reflection_quit {
namespace {

class ReflectionQuitTest : public kelvo::packed_demo_run_fixture {
  protected:
    ReflectionQuitTest() : kelvo::packed_demo_run_fixture("KELVO_HARNESS") {}
};

TEST_F(ReflectionQuitTest, ADriveWithReflectionsEndsWithACleanQuit) {
    ASSERT_NO_FATAL_FAILURE(pack("g_reflection 1\nmap demo mission.demo\n"));
    const kelvo::program_result_t result = run_scenario("load", "320x200");
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    EXPECT_NE(out.find("[harness] end load failures=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("Number of safe iterations exceeded"), std::string::npos) << out;
}

} // namespace
} // namespace reflection_quit
