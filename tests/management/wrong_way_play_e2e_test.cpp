// The wrong-way monitor in the built program on the packed demo data (the play harness's "lanes"
// scenario, Xvfb): from stop 1 the bus goes through the loop's bends in its own lane and stands
// there without a driving offence; turned against the traffic it is charged once when it turns
// and once after each pause of the monitor, not every frame.
#include "management/packed_demo_run.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace wrong_way_play {
namespace {

class WrongWayPlayTest : public kelvo::packed_demo_run_fixture {
  protected:
    WrongWayPlayTest() : kelvo::packed_demo_run_fixture("KELVO_HARNESS") {}
};

TEST_F(WrongWayPlayTest, InTheLaneNoOffenceAgainstItOnePerPause) {
    ASSERT_NO_FATAL_FAILURE(pack("map demo mission.demo\n"));
    const kelvo::program_result_t result = run_scenario("lanes", "320x200");
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    EXPECT_NE(out.find("[harness] end lanes failures=0"), std::string::npos) << out;
    // The counts, for the record of the run.
    for (const std::string& line : kelvo::lines_of(out))
        if (line.rfind("[harness]", 0) == 0)
            printf("%s\n", line.c_str());
}

} // namespace
} // namespace wrong_way_play
