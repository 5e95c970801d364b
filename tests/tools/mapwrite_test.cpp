// The map writer as the build runs it: two runs over the staged data write the same bytes, the
// bytes the build packed; data it cannot build the city from fails without a map.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

tool_result_t run_mapwrite(const fs::path& folder, const fs::path& data, const fs::path& output) {
    return run_tool(KELVO_MAPWRITE, {data.string(), output.string()}, folder / "errors.txt", 60);
}

TEST(MapwriteTool, WritesTheSameMapEveryRun) {
    temp_folder_t temp{"mapwrite_test_"};
    const fs::path& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    const tool_result_t first = run_mapwrite(folder, KELVO_DATA_BASE, folder / "a.mbd");
    ASSERT_EQ(first.exit_code, 0) << first.errors;
    const tool_result_t second = run_mapwrite(folder, KELVO_DATA_BASE, folder / "b.mbd");
    ASSERT_EQ(second.exit_code, 0) << second.errors;
    const std::string a = read_host_file(folder / "a.mbd");
    EXPECT_GT(a.size(), 4096u);
    EXPECT_TRUE(a == read_host_file(folder / "b.mbd"));
    EXPECT_TRUE(a == read_host_file(fs::path(KELVO_DATA_BASE) / "map" / "demo.mbd"));
}

// Data the city cannot be built from fails with exit code 2 and writes no map: without the
// world definitions (no junction can be placed), and without the street names the signs show
// (which the engine itself does not report).
TEST(MapwriteTool, FailsWithoutTheDataItNeeds) {
    temp_folder_t temp{"mapwrite_test_"};
    const fs::path& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder / "empty");
    fs::copy(KELVO_DATA_BASE, folder / "no_names", fs::copy_options::recursive);
    fs::remove_all(folder / "no_names" / "def" / "road");
    for (const char* data : {"empty", "no_names"}) {
        SCOPED_TRACE(data);
        const tool_result_t result = run_mapwrite(folder, folder / data, folder / "x.mbd");
        EXPECT_EQ(result.exit_code, 2) << result.errors;
        EXPECT_NE(result.errors.find("could not be built"), std::string::npos) << result.errors;
        EXPECT_FALSE(fs::exists(folder / "x.mbd"));
    }
}

} // namespace
} // namespace kelvo
