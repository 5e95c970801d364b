// The sound writer as the build runs it: the stereo test descriptions of the demo data decode
// as two channels, the tone on one side in the first half and on the other in the second; a
// stereo test kind without two channels is refused. The rotor's chop beats 12 times a second.
#include "sound/ogg_fixtures.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

int run_oggwrite(const fs::path& description, const fs::path& output) {
    return run_tool(KELVO_OGGWRITE, {description.string(), output.string()},
                    output.parent_path() / "errors.txt")
        .exit_code;
}

// The decoded file's channel count and, per channel, the mean square level of its first and
// its second half.
struct halves_t {
    int channels = 0;
    double level[2][2] = {}; // [channel][half]
};

halves_t decode_halves(const std::string& ogg) {
    halves_t out;
    ogg_test::memory_source_t source{&ogg, 0};
    const ov_callbacks callbacks = {&ogg_test::memory_read, &ogg_test::memory_seek, nullptr,
                                    &ogg_test::memory_tell};
    OggVorbis_File file;
    if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0)
        return out;
    out.channels = ov_info(&file, -1)->channels;
    ov_clear(&file);
    if (out.channels != 2)
        return out;
    const std::string pcm = ogg_test::decode_all(ogg);
    const size_t frames = pcm.size() / 4;
    std::vector<int16_t> samples(frames * 2);
    memcpy(samples.data(), pcm.data(), frames * 4);
    size_t count[2] = {};
    for (size_t i = 0; i < frames; ++i) {
        const int half = i < frames / 2 ? 0 : 1;
        ++count[half];
        for (int c = 0; c < 2; ++c)
            out.level[c][half] += double(samples[i * 2 + c]) * samples[i * 2 + c];
    }
    for (int c = 0; c < 2; ++c)
        for (int half = 0; half < 2; ++half)
            out.level[c][half] =
                std::sqrt(out.level[c][half] / double(std::max<size_t>(1, count[half])));
    return out;
}

TEST(OggwriteTool, TheStereoTestsPlayLeftThenRightAndTheSwappedOneTheOtherWay) {
    temp_folder_t temp{"oggwrite_test_"};
    const fs::path& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    const fs::path sounds = fs::path(KELVO_DATA_SOURCE) / "script/en_us/sound";
    struct case_t {
        const char* name;
        int loud_first; // the channel playing in the first half
    };
    for (const case_t& c : {case_t{"left_right", 0}, case_t{"left_right_swap", 1}}) {
        SCOPED_TRACE(c.name);
        const fs::path out = folder / (std::string(c.name) + ".ogg");
        ASSERT_EQ(run_oggwrite(sounds / (std::string(c.name) + ".ogg.desc"), out), 0);
        const halves_t h = decode_halves(read_host_file(out));
        ASSERT_EQ(h.channels, 2);
        const int first = c.loud_first, second = 1 - c.loud_first;
        // Loud: a level in the thousands; quiet: the encoder's leak, far below.
        EXPECT_GT(h.level[first][0], 2000.0);
        EXPECT_GT(h.level[second][1], 2000.0);
        EXPECT_LT(h.level[first][1], h.level[first][0] / 50.0);
        EXPECT_LT(h.level[second][0], h.level[second][1] / 50.0);
    }

    // A stereo test needs two channels; three channels are refused.
    for (const char* description :
         {"kind left_right\n", "kind right_left\nchannels 1\n", "kind noise\nchannels 3\n",
          "kind left_right\nchannels 2\ntone 5\n"}) {
        SCOPED_TRACE(description);
        write_host_file(folder / "bad.ogg.desc", description);
        EXPECT_EQ(run_oggwrite(folder / "bad.ogg.desc", folder / "bad.ogg"), 1);
        EXPECT_FALSE(fs::exists(folder / "bad.ogg"));
    }
    // The tone's range includes its ends.
    for (const char* tone : {"20", "4000"}) {
        SCOPED_TRACE(tone);
        write_host_file(folder / "edge.ogg.desc",
                        std::string("kind left_right\nchannels 2\nseconds 0.1\ntone ") + tone);
        EXPECT_EQ(run_oggwrite(folder / "edge.ogg.desc", folder / "edge.ogg"), 0);
    }
    // A mono kind on two channels plays the same on both.
    write_host_file(folder / "hiss.ogg.desc", "kind noise\nchannels 2\nseconds 0.5\n");
    ASSERT_EQ(run_oggwrite(folder / "hiss.ogg.desc", folder / "hiss.ogg"), 0);
    const halves_t hiss = decode_halves(read_host_file(folder / "hiss.ogg"));
    ASSERT_EQ(hiss.channels, 2);
    EXPECT_GT(hiss.level[0][0], 100.0);
    EXPECT_NEAR(hiss.level[1][0], hiss.level[0][0], hiss.level[0][0] * 0.05);
}

// The chop: loud at the start of each of its beats, far quieter at their ends, with a whole
// number of beats over the length (1.25 s: 15), so the loop joins where a beat begins.
TEST(OggwriteTool, TheChopBeatsTwelveTimesASecond) {
    temp_folder_t temp{"oggwrite_test_"};
    const fs::path& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    write_host_file(folder / "chop.ogg.desc",
                    "kind chop\nseconds 1.25\nrate 24000\nseed 3\ngain 0.8\n");
    ASSERT_EQ(run_oggwrite(folder / "chop.ogg.desc", folder / "chop.ogg"), 0);
    const std::string pcm = ogg_test::decode_all(read_host_file(folder / "chop.ogg"));
    const size_t frames = pcm.size() / 2;
    ASSERT_GE(frames, 29000u);
    std::vector<int16_t> samples(frames);
    memcpy(samples.data(), pcm.data(), frames * 2);
    const size_t beat = 2000; // 24000 / 12 frames
    double early = 0, late = 0;
    for (size_t b = 0; b < 15; ++b)
        for (size_t i = 0; i < beat / 4; ++i) {
            early += std::fabs(double(samples[b * beat + beat / 20 + i]));
            late += std::fabs(double(samples[b * beat + beat * 3 / 4 + i]));
        }
    EXPECT_GT(early, 8.0 * late);
    EXPECT_GT(early / (15.0 * double(beat / 4)), 200.0);
    // The loop's last samples are as quiet as the end of every beat.
    double tail = 0;
    for (size_t i = frames - beat / 4; i < frames; ++i)
        tail += std::fabs(double(samples[i]));
    EXPECT_LT(tail, 2.0 * late / 15.0);
}

} // namespace
} // namespace kelvo
