// The image writer as the build runs it: a grey image is written as an uncompressed 8-bit grey
// Targa file, bottom row first; channel counts other than 1, 3 and 4 are refused.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

int run_tgawrite(const fs::path& description, const fs::path& output) {
    return run_tool(KELVO_TGAWRITE, {description.string(), output.string()},
                    description.parent_path() / "errors.txt")
        .exit_code;
}

TEST(TgawriteTool, WritesGreyImagesAndRefusesOtherChannelCounts) {
    temp_folder_t temp{"tgawrite_test_"};
    const fs::path& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    write_host_file(folder / "grey.txt", "2 2 1 # top row first\n10 20\n30 40\n");
    ASSERT_EQ(run_tgawrite(folder / "grey.txt", folder / "grey.tga"), 0);
    const std::string tga = read_host_file(folder / "grey.tga");
    ASSERT_EQ(tga.size(), 18u + 4u);
    EXPECT_EQ(tga[2], 3);  // uncompressed grey
    EXPECT_EQ(tga[16], 8); // bits per pixel
    EXPECT_EQ(tga[17], 0); // no alpha bits
    EXPECT_EQ(tga.substr(18), std::string("\x30\x40\x10\x20", 4));

    for (const char* description : {"2 2 2\n1010 2020\n3030 4040\n", "1 1 5\n0000000000\n",
                                    "1 1 1\n102\n"}) {
        SCOPED_TRACE(description);
        write_host_file(folder / "bad.txt", description);
        EXPECT_EQ(run_tgawrite(folder / "bad.txt", folder / "bad.tga"), 1);
    }
}

} // namespace
} // namespace kelvo
