// The drive recorder as the build runs it: two runs over the staged data write the same bytes,
// the bytes the build packed; data without the menus' map fails without a recording.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

constexpr const char* RECORDINGS[] = {"demo_drive_1.sii", "demo_drive_2.sii"};

tool_result_t run_recordwrite(const fs::path& folder, const fs::path& data, const fs::path& out) {
    fs::create_directories(out);
    return run_tool(KELVO_RECORDWRITE, {data.string(), out.string()}, folder / "errors.txt", 120);
}

TEST(RecordwriteTool, WritesTheSameRecordingsEveryRun) {
    temp_folder_t temp{"recordwrite_test_"};
    const fs::path& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    const tool_result_t first = run_recordwrite(folder, KELVO_DATA_BASE, folder / "a");
    ASSERT_EQ(first.exit_code, 0) << first.errors;
    const tool_result_t second = run_recordwrite(folder, KELVO_DATA_BASE, folder / "b");
    ASSERT_EQ(second.exit_code, 0) << second.errors;
    for (const char* name : RECORDINGS) {
        SCOPED_TRACE(name);
        const std::string a = read_host_file(folder / "a" / name);
        EXPECT_GT(a.size(), 100000u);
        EXPECT_TRUE(a == read_host_file(folder / "b" / name));
        EXPECT_TRUE(a == read_host_file(fs::path(KELVO_DATA_BASE) / "def" / "menu" / name));
        // The automatic names are numbered, not the units' addresses of one run.
        EXPECT_NE(a.find("driver_recorder : _nameless.0000.0000.0000.0001 {"), std::string::npos);
        EXPECT_NE(a.find("entries[0]: _nameless.0000.0000.0000.0002"), std::string::npos);
    }
}

// Without "/map/ui.mbd" there is no city to drive in: exit code 2 and no recording.
TEST(RecordwriteTool, FailsWithoutTheMenuMap) {
    temp_folder_t temp{"recordwrite_test_"};
    const fs::path& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder / "data");
    for (const char* dir : {"def", "effect", "material", "model", "system", "unit", "vehicle"})
        fs::copy(fs::path(KELVO_DATA_BASE) / dir, folder / "data" / dir,
                 fs::copy_options::recursive);
    const tool_result_t result = run_recordwrite(folder, folder / "data", folder / "out");
    EXPECT_EQ(result.exit_code, 2) << result.errors;
    EXPECT_NE(result.errors.find("cannot be built"), std::string::npos) << result.errors;
    for (const char* name : RECORDINGS)
        EXPECT_FALSE(fs::exists(folder / "out" / name)) << name;
}

// An output folder that does not exist takes no recording: exit code 2.
TEST(RecordwriteTool, FailsWithoutItsOutputFolder) {
    temp_folder_t temp{"recordwrite_test_"};
    const fs::path& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    const tool_result_t result = run_tool(
        KELVO_RECORDWRITE, {KELVO_DATA_BASE, (folder / "missing").string()}, folder / "errors.txt");
    EXPECT_EQ(result.exit_code, 2) << result.errors;
    EXPECT_NE(result.errors.find("cannot record"), std::string::npos) << result.errors;
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

} // namespace
} // namespace kelvo
