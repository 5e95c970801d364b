// The image writer as the build runs it: a grey image is written as an uncompressed 8-bit grey
// Targa file, bottom row first; channel counts other than 1, 3 and 4 are refused.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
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

// A drawn image: the operations apply in order over black, clipped to the image; a grid paints
// NX x NY cells DX and DY apart; noise is the same from run to run and keeps grey grey. Bad
// operations and oversized drawn images are refused.
TEST(TgawriteTool, DrawsImagesFromOperations) {
    temp_folder_t temp{"tgawrite_draw_"};
    const fs::path& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    // 5 x 2, top row first: a grey fill, a rectangle running off the right edge over the top
    // row, and a grid of two 1 x 1 cells 2 apart in the bottom row.
    write_host_file(folder / "drawn.txt", "5 2 3\nfill 101010\nrect 3 0 9 1 ff0000\n"
                                           "grid 0 1 1 1 2 5 2 3 00ff00 # two cells\n");
    ASSERT_EQ(run_tgawrite(folder / "drawn.txt", folder / "drawn.tga"), 0);
    const std::string tga = read_host_file(folder / "drawn.tga");
    ASSERT_EQ(tga.size(), 18u + 5u * 2u * 3u);
    EXPECT_EQ(tga[12], 5);
    EXPECT_EQ(tga[14], 2);
    const std::string g("\x10\x10\x10", 3), red("\x00\x00\xff", 3), green("\x00\xff\x00", 3);
    // Bottom row first, each pixel blue, green, red.
    EXPECT_EQ(tga.substr(18), green + g + green + g + g + g + g + g + red + red);

    // A grid first: rows 0 and 2 of four painted, the rows between them left black.
    write_host_file(folder / "rows.txt", "1 4 3\ngrid 0 0 1 1 1 2 1 2 ff0000\n");
    ASSERT_EQ(run_tgawrite(folder / "rows.txt", folder / "rows.tga"), 0);
    const std::string black(3, '\0');
    EXPECT_EQ(read_host_file(folder / "rows.tga").substr(18), black + red + black + red);

    // A rectangle running off the right edge stops there: the row below keeps its black.
    write_host_file(folder / "edge.txt", "2 2 3\nrect 1 0 5 1 ff0000\n");
    ASSERT_EQ(run_tgawrite(folder / "edge.txt", folder / "edge.tga"), 0);
    EXPECT_EQ(read_host_file(folder / "edge.tga").substr(18), black + black + black + red);
    // The largest drawn image.
    write_host_file(folder / "wide.txt", "4096 1 1\nfill 00\n");
    EXPECT_EQ(run_tgawrite(folder / "wide.txt", folder / "wide.tga"), 0);

    // Noise of amplitude 1 reaches both -1 and +1.
    write_host_file(folder / "unit.txt", "8 8 1\nfill 80\nnoise 1 5\n");
    ASSERT_EQ(run_tgawrite(folder / "unit.txt", folder / "unit.tga"), 0);
    const std::string unit = read_host_file(folder / "unit.tga");
    EXPECT_EQ(std::set<char>(unit.begin() + 18, unit.end()),
              (std::set<char>{0x7F, char(0x80), char(0x81)}));

    write_host_file(folder / "noise.txt", "8 8 1\nfill 80\nnoise 20 7\n");
    ASSERT_EQ(run_tgawrite(folder / "noise.txt", folder / "a.tga"), 0);
    ASSERT_EQ(run_tgawrite(folder / "noise.txt", folder / "b.tga"), 0);
    const std::string a = read_host_file(folder / "a.tga");
    EXPECT_EQ(a, read_host_file(folder / "b.tga"));
    ASSERT_EQ(a.size(), 18u + 64u);
    int lowest = 255, highest = 0;
    for (size_t i = 18; i < a.size(); ++i) {
        lowest = std::min(lowest, int((unsigned char)a[i]));
        highest = std::max(highest, int((unsigned char)a[i]));
    }
    EXPECT_GE(lowest, 0x80 - 20);
    EXPECT_LE(highest, 0x80 + 20);
    EXPECT_LT(lowest, highest);
    write_host_file(folder / "rgb_noise.txt", "2 2 3\nfill 406080\nnoise 30 1\n");
    ASSERT_EQ(run_tgawrite(folder / "rgb_noise.txt", folder / "c.tga"), 0);
    const std::string c = read_host_file(folder / "c.tga");
    for (size_t i = 18; i + 2 < c.size(); i += 3) {
        EXPECT_EQ((unsigned char)c[i] - 0x80, (unsigned char)c[i + 1] - 0x60);
        EXPECT_EQ((unsigned char)c[i] - 0x80, (unsigned char)c[i + 2] - 0x40);
    }

    // Noise leaves the alpha as it was.
    write_host_file(folder / "alpha.txt", "4 1 4\nfill 40608080\nnoise 30 3\n");
    ASSERT_EQ(run_tgawrite(folder / "alpha.txt", folder / "d.tga"), 0);
    const std::string d = read_host_file(folder / "d.tga");
    ASSERT_EQ(d.size(), 18u + 16u);
    for (size_t i = 18 + 3; i < d.size(); i += 4)
        EXPECT_EQ((unsigned char)d[i], 0x80);

    for (const char* description :
         {"2 2 3\nfill 102030\nblur 2\n", "2 2 3\nfill 1020\n", "2 2 3\nrect 0 0 1\n",
          "2 2 3\ngrid 0 0 1 1 0 1 1 1 ffffff\n", "2 2 3\nnoise 256 1\n",
          "4097 1 1\nfill 00\n", "2 2 3\nfill 102030 a0b0c0\n"}) {
        SCOPED_TRACE(description);
        write_host_file(folder / "bad.txt", description);
        EXPECT_EQ(run_tgawrite(folder / "bad.txt", folder / "bad.tga"), 1);
    }
}

} // namespace
} // namespace kelvo
