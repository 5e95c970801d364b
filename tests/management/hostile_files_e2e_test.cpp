// Hostile user files through the built program on the packed demo data, on the display of the
// test run (Xvfb): a controls file that cannot be read gives its error, the game starts and quits
// cleanly, and the file stays as it was; so does a high-score table of seven rows in the save
// folder.
#include "management/packed_demo_run.h"
#include "management/unreadable_controls.h"
#include "ufs/ufs_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace hostile_files {
namespace {

namespace fs = std::filesystem;
using ufs_test::read_host_file;
using ufs_test::write_host_file;

// Every run starts with a script that quits after the first frame.
class HostileFilesRunTest : public kelvo::packed_demo_run_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(packed_demo_run_fixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(pack("quit\n"));
    }
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(HostileFilesRunTest, UnreadableControlsGiveAnErrorAndStayAsTheyWere) {
    std::string high_scores = "SiiNunit\n{\nhigh_score_data_table : .t {\n data_table: 7\n";
    for (int k = 0; k < 7; ++k)
        high_scores += " data_table[" + std::to_string(k) + "]: .r" + std::to_string(k) + "\n";
    high_scores += "}\n";
    for (int k = 0; k < 7; ++k)
        high_scores += "high_score_data : .r" + std::to_string(k) + " {\n score: 7\n}\n";
    high_scores += "}\n";
    write_host_file(game_home / "save" / "route1.sii", high_scores);

    for (const kelvo::unreadable_controls_t& c : kelvo::unreadable_controls()) {
        SCOPED_TRACE(c.what);
        write_host_file(game_home / "controls.def", c.content);
        const kelvo::program_result_t result = run_windowed();
        EXPECT_TRUE(result.exited && result.exit_code == 0) << result.output;
        EXPECT_TRUE(contains(result.output, c.error)) << result.output;
        EXPECT_TRUE(contains(result.output, "[inp] Can not read game bindings")) << result.output;
        EXPECT_FALSE(contains(result.output, "[inp] Cannot save")) << result.output;
        // Compared whole, without printing a megabyte of a failed comparison.
        EXPECT_TRUE(read_host_file(game_home / "controls.def") == c.content);
        EXPECT_EQ(read_host_file(game_home / "save" / "route1.sii"), high_scores);
    }
}

} // namespace
} // namespace hostile_files
