// Sound buffers on the fake device: how whole files and streamed rings fill, tick by tick.
//
//   whole 1 s mono       playback size = decoded size = 88200 bytes, chunk 22050 (a quarter)
//   streamed             ring of one second of audio, refilled behind its channel
//   looped streamed      the decoded position wraps modulo the decoded length
#include "sound/ogg_streamer.h"
#include "sound/sound_fixture.h"
#include "ufs/ufs.h"

#include <filesystem>

namespace kelvo::sound_test {
namespace {

class SoundBufferTest : public sound_fixture {
  protected:
    // A buffer of the path made the way a sound's first channel makes it.
    fake_buffer_t* buffer_for(const char* path, uint32_t flags) {
        sound::channel_t* channel = device.acquire_channel(path, flags);
        return channel ? static_cast<fake_buffer_t*>(channel->buffer) : nullptr;
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i)
            device.update();
    }
    static std::string repeated(const std::string& pcm, size_t bytes) {
        std::string out;
        while (out.size() < bytes)
            out += pcm;
        out.resize(bytes);
        return out;
    }
};

TEST_F(SoundBufferTest, WholeSecondFillsInFourTicksAndIsReadyAtTheSecond) {
    const std::string pcm = put_tone("/snd/tone.ogg", 1, RATE);
    ASSERT_EQ(pcm.size(), size_t(RATE * 2));
    fake_buffer_t* buffer = buffer_for("/snd/tone.ogg", 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->playback_size, pcm.size());
    EXPECT_EQ(buffer->chunk_bytes(), pcm.size() / 4);

    const bool ready_after[] = {false, true, true, true};
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE(t + 1);
        tick();
        EXPECT_EQ(buffer->write_position, (t + 1) * pcm.size() / 4);
        EXPECT_EQ(buffer->ready(), ready_after[t]);
    }
    EXPECT_EQ(buffer->memory, pcm);
    // Full with the play position at 0: the ring's third case has no room, it must not wrap
    // round and overwrite the sound with silence.
    tick(8);
    EXPECT_EQ(buffer->written.size(), pcm.size());
    EXPECT_EQ(buffer->memory, pcm);
}

TEST_F(SoundBufferTest, StereoBufferHoldsTheDecodedFrames) {
    const std::string pcm = put_tone("/snd/stereo.ogg", 2, RATE / 2, 300);
    fake_buffer_t* buffer = buffer_for("/snd/stereo.ogg", 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->metadata.channels, 2u);
    EXPECT_EQ(buffer->metadata.sample_rate, uint32_t(RATE));
    EXPECT_EQ(buffer->metadata.bytes_per_frame, 4u);
    EXPECT_EQ(buffer->metadata.sample_count, uint64_t(RATE / 2));
    tick(4);
    EXPECT_EQ(buffer->memory, pcm);
}

TEST_F(SoundBufferTest, LoopedStreamWrapsWithoutAGap) {
    // 0.3 s loops in a 1 s ring: every fill crosses the end of the file somewhere; 0.04 s
    // loops go round several times in one fill.
    for (const long frames : {RATE * 3 / 10, RATE / 25}) {
        SCOPED_TRACE(frames);
        const std::string path = "/snd/loop" + std::to_string(frames) + ".ogg";
        const std::string pcm = put_tone(path, 2, frames, 500);
        fake_buffer_t* buffer = buffer_for(path.c_str(), SND_STREAMED | SND_LOOPED);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->playback_size, uint32_t(RATE * 4));
        for (int t = 0; t < 20; ++t) {
            tick();
            // The channel plays a quarter per tick behind the fill.
            buffer->play_position =
                (buffer->play_position + buffer->chunk_bytes()) % buffer->playback_size;
        }
        ASSERT_GT(buffer->written.size(), 4 * pcm.size());
        EXPECT_TRUE(buffer->written == repeated(pcm, buffer->written.size()));
    }
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(SoundBufferTest, RingsHoldOneSecondAndMusicTen) {
    const std::string pcm = put_tone("/snd/half.ogg", 1, RATE / 2);
    const std::pair<uint32_t, size_t> cases[] = {
        {SND_STREAMED, RATE * 2},
        {SND_STREAMED | SND_LOOPED, RATE * 2},
        {SND_STREAMED | SND_MUSIC, RATE * 2 * 10},
        {SND_MUSIC, pcm.size()}, // not streamed: the whole file
    };
    for (const auto& [flags, size] : cases) {
        SCOPED_TRACE(flags);
        fake_buffer_t* buffer = buffer_for("/snd/half.ogg", flags);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->playback_size, size);
        device.release_channel(buffer->channels);
    }
}

// The fill of a ring stops one frame short of the play position, never on it: a write position
// equal to the play position would read as a full ring and the next fill would overwrite what
// has not been played yet.
TEST_F(SoundBufferTest, TheFillStopsOneFrameBehindThePlayPosition) {
    put_tone("/snd/tone.ogg", 1, RATE * 3);
    // One fill up to the play position from the end of the ring, and two from its middle.
    for (const uint32_t play : {20000u, 30000u}) {
        SCOPED_TRACE(play);
        fake_buffer_t* buffer = buffer_for("/snd/tone.ogg", SND_STREAMED);
        ASSERT_NE(buffer, nullptr);
        const uint32_t size = buffer->playback_size;
        tick(4);
        ASSERT_EQ(buffer->write_position, size);
        buffer->play_position = play;
        tick(4);
        EXPECT_EQ(buffer->write_position, play - 2);
        EXPECT_EQ(buffer->written.size(), size + play - 2);
        device.release_channel(buffer->channels);
    }
}

TEST_F(SoundBufferTest, ARingIsReadyWithMoreThanAQuarterAheadOfThePlayPosition) {
    put_tone("/snd/tone.ogg", 1, RATE * 3);
    fake_buffer_t* buffer = buffer_for("/snd/tone.ogg", SND_STREAMED);
    ASSERT_NE(buffer, nullptr);
    const uint32_t size = buffer->playback_size, quarter = size / 4;
    ASSERT_EQ(quarter, 22050u);
    struct case_t {
        uint32_t play, write;
        bool ready;
    } cases[] = {
        {0, quarter, false},
        {0, quarter + 2, true},
        {1000, 1000 + quarter, false},
        {1000, 1002 + quarter, true},
        // The write position behind the play position: the tail and the head of the ring.
        {80000, 80000 + quarter - size, false},
        {80000, 80002 + quarter - size, true},
        // Equal positions count as a whole ring.
        {5000, 5000, true},
        {0, 0, true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.play << " " << c.write);
        buffer->play_position = c.play;
        buffer->write_position = c.write;
        EXPECT_EQ(buffer->ready(), c.ready);
    }
}

TEST_F(SoundBufferTest, StreamPadsSilenceAfterItsEnd) {
    const std::string pcm = put_tone("/snd/short.ogg", 1, RATE * 6 / 10);
    fake_buffer_t* buffer = buffer_for("/snd/short.ogg", SND_STREAMED);
    ASSERT_NE(buffer, nullptr);
    for (int t = 0; t < 12; ++t) {
        tick();
        buffer->play_position =
            (buffer->play_position + buffer->chunk_bytes()) % buffer->playback_size;
    }
    ASSERT_GT(buffer->written.size(), pcm.size());
    EXPECT_TRUE(buffer->written.compare(0, pcm.size(), pcm) == 0);
    EXPECT_EQ(buffer->written.find_first_not_of('\0', pcm.size()), std::string::npos);
}

TEST_F(SoundBufferTest, StreamWithoutSamples) {
    put_tone("/snd/empty.ogg", 1, 0);
    // A whole buffer of nothing is refused at load.
    EXPECT_EQ(buffer_for("/snd/empty.ogg", 0), nullptr);
    EXPECT_EQ(device.buffer_count(), 0u);
    // A looped ring of it decodes nothing and holds silence.
    fake_buffer_t* buffer = buffer_for("/snd/empty.ogg", SND_STREAMED | SND_LOOPED);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->decoded_total, 0u);
    tick(4);
    EXPECT_EQ(buffer->memory, std::string(buffer->playback_size, '\0'));
}

TEST_F(SoundBufferTest, MissingOrForeignFilesMakeNoBuffer) {
    write_file("/snd/text.ogg", "this is no ogg stream at all, just some words");
    EXPECT_EQ(buffer_for("/snd/none.ogg", 0), nullptr);
    EXPECT_EQ(buffer_for("/snd/text.ogg", 0), nullptr);
    EXPECT_EQ(device.buffer_count(), 0u);
    EXPECT_TRUE(messages.has("[/snd/text.ogg] [ogg] File format not recognised.", MSG_ERROR));
}

TEST_F(SoundBufferTest, FailedLockEndsTheTickChannelsIncluded) {
    put_tone("/snd/tone.ogg", 1, RATE);
    fake_buffer_t* buffer = buffer_for("/snd/tone.ogg", 0);
    ASSERT_NE(buffer, nullptr);
    auto* channel = static_cast<fake_channel_t*>(buffer->channels);
    channel->changed = 1;
    buffer->fail_lock = true;
    tick();
    EXPECT_EQ(buffer->write_position, 0u);
    EXPECT_EQ(channel->pushes, 0);
}

// The file shrinks on disk after the buffer opened it: the bytes its size promised cannot be
// read. The decode reports it and stops; the rest of the buffer is silence.
TEST_F(SoundBufferTest, ReadFailureIsReportedAndFillsSilence) {
    const std::string pcm = put_tone("/snd/long.ogg", 2, RATE * 8, 900);
    fake_buffer_t* buffer = buffer_for("/snd/long.ogg", 0);
    ASSERT_NE(buffer, nullptr);
    const auto file_size = std::filesystem::file_size(host_path("/snd/long.ogg"));
    ASSERT_GT(file_size, 3 * file_t::WINDOW_SIZE);
    std::filesystem::resize_file(host_path("/snd/long.ogg"), file_size / 2);
    tick(32);
    EXPECT_EQ(messages.count("[/snd/long.ogg] [ogg] Not sure how this can be, the file reported "
                             "data available, yet read failed.",
                             MSG_ERROR),
              1u);
    EXPECT_EQ(buffer->write_position, buffer->playback_size);
    EXPECT_EQ(buffer->memory.compare(0, 4096, pcm, 0, 4096), 0);
    const size_t last_quarter = pcm.size() * 3 / 4;
    EXPECT_EQ(buffer->memory.find_first_not_of('\0', last_quarter), std::string::npos);
}

// Errors of a decode name the file: a stream that gives nothing after its rewind, and a seek
// into a part of the file that is no longer there.
TEST_F(SoundBufferTest, DecodeErrorsNameTheFile) {
    put_tone("/snd/empty.ogg", 1, 0);
    sound::ogg_streamer_t empty(fs_open("/snd/empty.ogg"));
    ASSERT_TRUE(empty.is_open());
    std::string out(64, '\0');
    EXPECT_EQ(empty.decode(out.data(), 0, 64), 0u);
    EXPECT_EQ(
        messages.texts(MSG_ERROR),
        std::vector<std::string>{"[/snd/empty.ogg] [ogg] Unable to read data after the seek."});

    put_tone("/snd/long.ogg", 2, RATE * 8, 900);
    sound::ogg_streamer_t cut(fs_open("/snd/long.ogg"));
    ASSERT_TRUE(cut.is_open());
    const auto file_size = std::filesystem::file_size(host_path("/snd/long.ogg"));
    std::filesystem::resize_file(host_path("/snd/long.ogg"), file_size / 4);
    messages.lines.clear();
    EXPECT_EQ(cut.decode(out.data(), RATE * 4 * 6, 64), 0u);
    ASSERT_FALSE(messages.texts(MSG_ERROR).empty());
    EXPECT_EQ(messages.texts(MSG_ERROR).back().rfind("[/snd/long.ogg] [ogg] Seek error, code ", 0),
              0u)
        << messages.texts(MSG_ERROR).back();
}

TEST_F(SoundBufferTest, StreamerSeeksBySampleFrame) {
    const std::string pcm = put_tone("/snd/stereo.ogg", 2, RATE, 700);
    sound::ogg_streamer_t streamer(fs_open("/snd/stereo.ogg"));
    ASSERT_TRUE(streamer.is_open());
    // Places far from 0 and in no relation to the compressed bytes; each is read twice, the
    // second time from where the first read left the stream.
    const uint64_t places[] = {RATE * 4 / 3 * 2, 4 * 12345, 4 * 1, 0, RATE * 4 - 4000};
    for (uint64_t at : places) {
        SCOPED_TRACE(at);
        std::string got(2000, '\x55');
        EXPECT_EQ(streamer.decode(got.data(), at, 2000), 2000u);
        EXPECT_TRUE(got == pcm.substr(at, 2000));
        EXPECT_EQ(streamer.stream_position(), at + 2000);
    }
    // Reading over the end goes on from the start.
    std::string wrap(8000, '\x55');
    EXPECT_EQ(streamer.decode(wrap.data(), pcm.size() - 3000, 8000), 8000u);
    EXPECT_TRUE(wrap == pcm.substr(pcm.size() - 3000) + pcm.substr(0, 5000));
    EXPECT_EQ(streamer.stream_position(), 5000u);
}

TEST_F(SoundBufferTest, SharedBufferGoesWithItsLastChannel) {
    put_tone("/snd/tone.ogg", 1, RATE / 4);
    sound::channel_t* a = device.acquire_channel("/snd/tone.ogg", 0);
    sound::channel_t* b = device.acquire_channel("/snd/tone.ogg", SND_POSITIONAL);
    sound::channel_t* streamed = device.acquire_channel("/snd/tone.ogg", SND_STREAMED);
    ASSERT_TRUE(a && b && streamed);
    EXPECT_EQ(a->buffer, b->buffer);
    EXPECT_NE(streamed->buffer, a->buffer);
    EXPECT_EQ(a->buffer->ref_count, 2u);
    EXPECT_EQ(device.buffer_count(), 2u);
    // A further non-streamed channel does not take the streamed ring.
    sound::channel_t* c = device.acquire_channel("/snd/tone.ogg", 0);
    EXPECT_EQ(c->buffer, a->buffer);
    device.release_channel(a);
    device.release_channel(c);
    EXPECT_EQ(device.buffer_count(), 2u);
    device.release_channel(b);
    EXPECT_EQ(device.buffer_count(), 1u);
    device.release_channel(streamed);
    EXPECT_EQ(device.buffer_count(), 0u);
}

} // namespace
} // namespace kelvo::sound_test
