// The video writer as the build runs it, its videos played with the game's own Theora decoder:
// the same bytes from every run, in one stream marked where it begins and ends; every frame at
// the described size with its shapes where the description moves them; a packed video loops;
// descriptions it refuses write nothing.
#include "media/ogg_stream.h"
#include "support/root_folder_fixture.h"
#include "tool_run.h"
#include "ufs/ufs.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

// Flat 8 x 8 blocks come back within this at the writer's quality.
constexpr int TOLERANCE = 8;

// A decoded frame: the Y plane at the picture's size, the Cb and Cr planes at half of it.
struct frame_t {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> planes[3];

    int at(int plane, uint32_t x, uint32_t y) const {
        const uint32_t shift = plane == 0 ? 0 : 1;
        return planes[plane][(y >> shift) * (width >> shift) + (x >> shift)];
    }
};

class OgvwriteTool : public root_folder_fixture {
  protected:
    OgvwriteTool() : root_folder_fixture("ogvwrite_test_") {}

    // Runs the writer on description, written as name + ".desc", into name.
    tool_result_t write(const std::string& name, const std::string& description) {
        write_file(name + ".desc", description);
        return run_tool(KELVO_OGVWRITE,
                        {host_path(name + ".desc").string(), host_path(name).string()},
                        folder / "errors.txt");
    }

    // The frames of the video at fps frames a second, each decoded at its middle, over passes
    // runs through the loop; fails unless the file holds exactly frames frames.
    static std::vector<frame_t> play(const std::string& name, int fps, int frames, int passes = 1) {
        ogg_stream_t stream;
        std::vector<frame_t> out;
        if (!stream.init(fs_open(string(name.c_str())))) {
            ADD_FAILURE() << name << " does not play";
            return out;
        }
        for (int pass = 0; pass < passes; ++pass)
            if (!play_pass(stream, fps, frames, out))
                break;
        return out;
    }
    static bool play_pass(ogg_stream_t& stream, int fps, int frames, std::vector<frame_t>& out) {
        for (int k = 0; k < frames; ++k) {
            if (stream.decode((k + 0.5) / fps)) {
                ADD_FAILURE() << "the video ends before frame " << k;
                return false;
            }
            frame_t& f = out.emplace_back();
            stream.frame_size(f.width, f.height);
            for (int p = 0; p < 3; ++p)
                f.planes[p].resize(size_t(f.width >> (p ? 1 : 0)) * (f.height >> (p ? 1 : 0)));
            EXPECT_TRUE(stream.copy_planes({f.planes[0].data(), f.width, f.height},
                                           {f.planes[1].data(), f.width / 2, f.height / 2},
                                           {f.planes[2].data(), f.width / 2, f.height / 2}))
                << "frame " << k;
        }
        EXPECT_TRUE(stream.decode((frames + 0.5) / fps)) << "the video goes on past its frames";
        return true;
    }
};

TEST_F(OgvwriteTool, TwoRunsWriteTheSameBytes) {
    const std::string description = "48 32 25 30\nfill 203040\nnoise 12 99\n"
                                    "grid -8 4 6 6 10 10 4 2 e0c020 to 30 12\n";
    ASSERT_EQ(write("a.ogv", description).exit_code, 0);
    ASSERT_EQ(write("b.ogv", description).exit_code, 0);
    const std::string a = read_file("a.ogv");
    EXPECT_GT(a.size(), 1000u);
    EXPECT_EQ(a, read_file("b.ogv"));

    // One stream, its first page marked as its start and only its last as its end.
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(a.size()));
    std::copy(a.begin(), a.end(), buffer);
    ogg_sync_wrote(&sync, long(a.size()));
    std::vector<std::pair<bool, bool>> marks; // begins, ends
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1)
        marks.emplace_back(ogg_page_bos(&page) != 0, ogg_page_eos(&page) != 0);
    ogg_sync_clear(&sync);
    ASSERT_GE(marks.size(), 3u);
    for (size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(marks[i].first, i == 0) << "page " << i;
        EXPECT_EQ(marks[i].second, i == marks.size() - 1) << "page " << i;
    }
}

// Each probe: in frame, the pixel (x, y) has the luminance and chrominance of the colour the
// description puts there (BT.601 video range: white 235/128/128, red 81/90/240, black
// 16/128/128).
struct probe_t {
    int frame;
    uint32_t x, y;
    int luma, cb, cr;
};

TEST_F(OgvwriteTool, TheGamesDecoderPlaysEveryFrameWithTheShapesWhereDescribed) {
    struct case_t {
        const char* description;
        uint32_t width, height;
        int fps, frames;
        std::vector<probe_t> probes;
    };
    const case_t cases[] = {
        // A white square moving right and down over 11 frames (at frame 5 halfway: x 24, y 17),
        // a pair of red cells moving left and down (the second off the frame at first), on a
        // picture that is no whole number of macroblocks.
        {"70 58 10 11  # picture, fps, frames\n"
         "fill 000000\n"
         "rect 0 8 16 16 ffffff to 48 26\n"
         "grid 56 40 8 8 16 8 2 1 ff0000 to 24 48\n",
         70,
         58,
         10,
         11,
         {{0, 8, 16, 235, 128, 128},
          {0, 56, 34, 16, 128, 128},
          {0, 60, 44, 81, 90, 240},
          {0, 28, 52, 16, 128, 128},
          {5, 32, 25, 235, 128, 128},
          {5, 8, 16, 16, 128, 128},
          {10, 56, 34, 235, 128, 128},
          {10, 8, 16, 16, 128, 128},
          {10, 28, 52, 81, 90, 240},
          {10, 44, 52, 81, 90, 240},
          {10, 60, 44, 16, 128, 128}}},
        // Three frames without a fill: the square reaches its end in the last frame, and each
        // frame is drawn afresh over black.
        {"64 64 10 3\nrect 0 0 16 16 ffffff to 48 48\n",
         64,
         64,
         10,
         3,
         {{1, 36, 36, 235, 128, 128},
          {1, 8, 8, 16, 128, 128},
          {2, 56, 56, 235, 128, 128},
          {2, 8, 8, 16, 128, 128},
          {2, 36, 36, 16, 128, 128}}},
        // A single frame shows a moving shape at its start.
        {"32 32 5 1\nrect 4 4 8 8 ffffff to 20 20\n",
         32,
         32,
         5,
         1,
         {{0, 8, 8, 235, 128, 128}, {0, 24, 24, 16, 128, 128}}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.description);
        const tool_result_t result = write("clip.ogv", c.description);
        ASSERT_EQ(result.exit_code, 0) << result.errors;
        const std::vector<frame_t> frames = play("/clip.ogv", c.fps, c.frames);
        ASSERT_EQ(int(frames.size()), c.frames);
        for (const frame_t& f : frames) {
            EXPECT_EQ(f.width, c.width);
            EXPECT_EQ(f.height, c.height);
        }
        for (const probe_t& p : c.probes) {
            SCOPED_TRACE("frame " + std::to_string(p.frame) + " at " + std::to_string(p.x) + ", " +
                         std::to_string(p.y));
            const frame_t& f = frames[size_t(p.frame)];
            EXPECT_NEAR(f.at(0, p.x, p.y), p.luma, TOLERANCE);
            EXPECT_NEAR(f.at(1, p.x, p.y), p.cb, TOLERANCE);
            EXPECT_NEAR(f.at(2, p.x, p.y), p.cr, TOLERANCE);
        }
    }
}

// The archive packer stores a video as it is, as it stores a sound: the game's player goes back
// to the start to loop it, which a deflated entry does not allow once the file reader's 8 KiB
// window has moved on.
TEST_F(OgvwriteTool, APackedVideoLoops) {
    ASSERT_EQ(write("pack/clip.ogv",
                    "128 96 5 3\nfill 808080\nnoise 120 5\nrect 0 0 16 16 ffffff to 96 64\n")
                  .exit_code,
              0);
    ASSERT_GT(read_file("pack/clip.ogv").size(), 8192u + 4096u);
    // Sounds are stored too, other files deflated.
    const std::string sound(10000, 's'), note(10000, 'n');
    write_file("pack/sound.ogg", sound);
    write_file("pack/note.txt", note);
    ASSERT_EQ(run_tool(KELVO_KRVPACK,
                       {host_path("a.krv").string(), host_path("pack").string(), "clip.ogv",
                        "sound.ogg", "note.txt"},
                       folder / "errors.txt")
                  .exit_code,
              0);
    const std::string packed = read_file("a.krv");
    EXPECT_NE(packed.find(read_file("pack/clip.ogv")), std::string::npos);
    EXPECT_NE(packed.find(sound), std::string::npos);
    EXPECT_EQ(packed.find(note), std::string::npos);
    fs_device_t* archive = ufs_mount(true, string(host_path("a.krv").c_str()), FS_TYPE_ZIP, "", 1);
    ASSERT_NE(archive, nullptr);
    const std::vector<frame_t> frames = play("/clip.ogv", 5, 3, 2);
    ufs_get_device()->unmount(archive);
    delete archive;
    ASSERT_EQ(frames.size(), 6u);
    for (size_t k = 0; k < 3; ++k)
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(frames[k + 3].planes[p], frames[k].planes[p]) << "frame " << k;
    EXPECT_NEAR(frames[3].at(0, 8, 8), 235, TOLERANCE);
}

// A refused description exits with code 2 and writes nothing: no output where there was none,
// an old output kept as it was. The limits themselves are taken.
TEST_F(OgvwriteTool, RefusedDescriptionsWriteNothing) {
    struct case_t {
        const char* description;
        int exit_code;
    };
    const case_t cases[] = {
        {"1024 768 1 1\nfill 808080\n", 0},
        {"2 2 60 300\nrect 0 0 1 1 ffffff to 1 1\n", 0},
        {"1025 768 1 1\n", 2},
        {"1024 769 1 1\n", 2},
        {"16 16 20 301\n", 2},
        {"16 16 61 10\n", 2},
        {"16 16 0 10\n", 2},
        {"16 16 20 0\n", 2},
        {"-16 16 20 10\n", 2},
        {"16 16 20\n", 2},
        {"", 2},
        {"16 16 20 10\nblur 3\n", 2},
        {"16 16 20 10\nrect 0 0 8 ffffff\n", 2},
        {"16 16 20 10\nrect 0 0 8 8 ffffff to 4\n", 2},
        {"16 16 20 10\nrect 0 0 nan 8 ffffff\n", 2},
        {"16 16 20 10\nrect 0 0 inf 8 ffffff\n", 2},
        {"16 16 20 10\nrect 0 0 8 8 ffffff to 4 nan\n", 2},
        {"16 16 20 10\nrect 0 0 -8 8 ffffff\n", 2},
        {"16 16 20 10\ngrid 0 0 4 4 0 4 2 2 ffffff\n", 2},
        {"16 16 20 10\nnoise -1 3\n", 2},
        {"16 16 20 10\nfill ff00\n", 2},
        {"16 16 20 10\nfill ffffff0\n", 2},
        {"16 16 2.5 10\n", 2},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.description);
        fs::remove(host_path("out.ogv"));
        const tool_result_t result = write("out.ogv", c.description);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.errors;
        EXPECT_EQ(fs::exists(host_path("out.ogv")), c.exit_code == 0);
        if (c.exit_code == 0)
            continue;
        write_file("out.ogv", "old");
        EXPECT_EQ(write("out.ogv", c.description).exit_code, 2);
        EXPECT_EQ(read_file("out.ogv"), "old");
        EXPECT_FALSE(fs::exists(host_path("out.ogv.tmp")));
    }
    // A description that cannot be read.
    EXPECT_EQ(run_tool(KELVO_OGVWRITE,
                       {host_path("none.desc").string(), host_path("x.ogv").string()},
                       folder / "errors.txt")
                  .exit_code,
              2);
    EXPECT_FALSE(fs::exists(host_path("x.ogv")));
}

} // namespace
} // namespace kelvo
