// The DirectSound 8 driver on the stand-in's null output: what the mixer makes of the channels.
//
// A frame of these tests is the device's tick (fills, channel steps), then `advance` mixes N
// frames (the time that passes), then the sound core's update. A channel started in the tick of
// frame s has been mixed for (t - s + 1) x N frames at the end of frame t, so a file of F frames
// is over in the tick of frame s + ceil(F / N).
#include "kernel/process/process.h"
#include "platform/plat_library.h"
#include "sound/ds8_fixture.h"

#include <algorithm>
#include <functional>

namespace kelvo::sound_test {
namespace {

constexpr uint32_t N = 4410; // a tenth of a second

class Ds8NullTest : public ds8_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ds8_fixture::SetUp());
        ASSERT_TRUE(sound_start());
    }

    // One frame; the mixed frames are appended to `left` and `right`.
    void frame() {
        ds8->update();
        const std::vector<int16_t> out = advance(N);
        for (size_t i = 0; i < out.size(); i += 2) {
            left.push_back(out[i]);
            right.push_back(out[i + 1]);
        }
        snd_update();
        unit_flush_deferred_destroy();
    }
    static bool contains(const std::vector<int16_t>& haystack, const std::vector<int16_t>& needle) {
        return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
               haystack.end();
    }
    static int peak(const std::vector<int16_t>& v, size_t from) {
        int p = 0;
        for (size_t i = from; i < v.size(); ++i)
            p = std::max(p, std::abs(int(v[i])));
        return p;
    }

    std::vector<int16_t> left, right;
};

TEST_F(Ds8NullTest, AStereoFileIsRefusedAsAPositionalSound) {
    put_tone("/snd/stereo.ogg", 2, RATE / 10);
    EXPECT_EQ(ds8->acquire_channel("/snd/stereo.ogg", SND_POSITIONAL), nullptr);
    EXPECT_EQ(ds8->buffers, nullptr);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{"[ds8] Error creating sound buffer - stereo 3D sounds not "
                                       "supported (/snd/stereo.ogg)."});
    // The same file plays as a plain sound.
    sound::channel_t* channel = ds8->acquire_channel("/snd/stereo.ogg", 0);
    ASSERT_NE(channel, nullptr);
    ds8->release_channel(channel);
}

TEST_F(Ds8NullTest, ANonLoopedChannelPlaysItsFileExactlyOnceAndClearsItsPlayFlag) {
    struct case_t {
        const char* name;
        uint32_t flags;
        long frames;
        float frequency;
    } cases[] = {
        {"whole", 0, RATE * 3 / 10, 1.0f},
        // A ring of one second that its cursor goes round twice before the end.
        {"streamed", SND_STREAMED, RATE * 5 / 2, 1.0f},
        // Read at twice the rate: every second frame, over in half the time.
        {"double rate", 0, RATE * 3 / 5, 2.0f},
        // Half the rate: each frame, then the mean of it and the next (the last one again at
        // the end), over in twice the time.
        {"half rate", 0, RATE * 3 / 10, 0.5f},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        left.clear();
        right.clear();
        const std::string path = std::string("/snd/") + c.name + ".ogg";
        std::vector<int16_t> pcm = samples(put_tone(path, 1, c.frames));
        sound::channel_t* channel = ds8->acquire_channel(path.c_str(), c.flags);
        ASSERT_NE(channel, nullptr);
        snd_params_t params;
        params.frequency = c.frequency;
        channel->set_params(params);
        channel->play = 1;

        int started_in = -1, cleared_in = -1;
        for (int t = 0; t < 80 && cleared_in < 0; ++t) {
            frame();
            if (started_in < 0 && static_cast<sound::ds8_channel_t*>(channel)->started)
                started_in = t;
            if (!channel->play)
                cleared_in = t;
        }
        ASSERT_GE(started_in, 0);
        const uint32_t heard = uint32_t(double(c.frames) / c.frequency);
        EXPECT_EQ(cleared_in, started_in + int((heard + N - 1) / N));

        if (c.frequency == 2.0f) {
            std::vector<int16_t> every_second;
            for (size_t i = 0; i < pcm.size(); i += 2)
                every_second.push_back(pcm[i]);
            pcm = every_second;
        } else if (c.frequency == 0.5f) {
            std::vector<int16_t> doubled;
            for (size_t i = 0; i < pcm.size(); ++i) {
                const int16_t next = pcm[std::min(i + 1, pcm.size() - 1)];
                doubled.push_back(pcm[i]);
                doubled.push_back(int16_t(float(pcm[i]) + float(next - pcm[i]) * 0.5f));
            }
            pcm = doubled;
        }
        // Mono at full volume in the middle: both sides carry the file unchanged, once.
        EXPECT_TRUE(contains(left, pcm));
        EXPECT_EQ(left, right);
        const size_t start = size_t(started_in) * N;
        ASSERT_GE(left.size(), start + pcm.size());
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), left.begin() + long(start)));
        EXPECT_EQ(peak(left, start + pcm.size()), 0);
        ds8->release_channel(channel);
    }
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(Ds8NullTest, ARingStoppedForWantOfDataAndStartedAgainStillEndsOnTime) {
    const long frames = RATE * 5 / 2;
    put_tone("/snd/ring.ogg", 1, frames);
    sound::channel_t* channel = ds8->acquire_channel("/snd/ring.ogg", SND_STREAMED);
    ASSERT_NE(channel, nullptr);
    auto* ring = static_cast<sound::ds8_channel_t*>(channel);
    channel->set_params(snd_params_t{});
    channel->play = 1;
    int started_in = -1, cleared_in = -1;
    for (int t = 0; t < 60 && cleared_in < 0; ++t) {
        frame();
        if (started_in < 0 && ring->started)
            started_in = t;
        // After the cursor went round the ring once: stopped as the tick does when the ring
        // runs dry; the next tick starts it again from where it stood, losing no frame.
        if (started_in >= 0 && t == started_in + 12)
            ring->stop_playback();
        if (!channel->play)
            cleared_in = t;
    }
    ASSERT_GE(started_in, 0);
    EXPECT_EQ(cleared_in, started_in + int((frames + N - 1) / N));
    ds8->release_channel(channel);
}

TEST_F(Ds8NullTest, ALoopedChannelNeverFinishes) {
    const std::vector<int16_t> pcm = samples(put_tone("/snd/loop.ogg", 1, RATE / 4));
    ASSERT_NE(pcm.back(), pcm.front());
    for (const float frequency : {1.0f, 0.5f}) {
        SCOPED_TRACE(frequency);
        left.clear();
        right.clear();
        sound::channel_t* channel = ds8->acquire_channel("/snd/loop.ogg", SND_LOOPED);
        ASSERT_NE(channel, nullptr);
        snd_params_t params;
        params.frequency = frequency;
        channel->set_params(params);
        channel->play = 1;
        for (int t = 0; t < 30; ++t)
            frame();
        EXPECT_EQ(channel->play, 1);
        // At half the rate each frame is followed by the mean of it and the next; the last
        // frame's next is the first.
        std::vector<int16_t> loop;
        for (size_t i = 0; i < pcm.size(); ++i) {
            loop.push_back(pcm[i]);
            if (frequency == 0.5f) {
                const int16_t next = pcm[(i + 1) % pcm.size()];
                loop.push_back(int16_t(float(pcm[i]) + float(next - pcm[i]) * 0.5f));
            }
        }
        // Two rounds of the loop join without a gap.
        std::vector<int16_t> twice = loop;
        twice.insert(twice.end(), loop.begin(), loop.end());
        EXPECT_TRUE(contains(left, twice));
        ds8->release_channel(channel);
    }
}

TEST_F(Ds8NullTest, ASineMixedAtMinusSixDecibelsHasHalfTheAmplitude) {
    const std::vector<int16_t> pcm = samples(put_tone("/snd/sine.ogg", 1, RATE, 1000));
    owner_ptr_t<sound_u> sine = snd_create_sound("/snd/sine.ogg", SND_LOOPED, SND_GROUP_ALL);
    sine->params.volume = 0.5f;
    sine->play();
    for (int t = 0; t < 10; ++t)
        frame();
    const double ratio = double(peak(left, 0)) / peak(pcm, 0);
    EXPECT_NEAR(ratio, 0.5, 0.002);
    // Sample by sample: half of the file, give or take the rounding.
    const auto first = std::find_if(left.begin(), left.end(), [](int16_t s) { return s != 0; });
    ASSERT_NE(first, left.end());
    const size_t at = size_t(first - left.begin());
    const size_t skip =
        size_t(std::find_if(pcm.begin(), pcm.end(), [](int16_t s) { return std::abs(s) >= 2; }) -
               pcm.begin());
    ASSERT_LE(at + 1000, left.size());
    for (size_t i = 0; i < 1000; ++i)
        ASSERT_NEAR(left[at + i], pcm[skip + i] * 0.5, 1.0) << i;
}

TEST_F(Ds8NullTest, PositionalSoundsSitOnTheListenersSideAndReverseStereoSwapsThem) {
    put_tone("/snd/hum.ogg", 1, RATE / 2, 300);
    const quat_t facing_back{0, 0, 1, 0}; // half a turn about y: looking along +z
    struct case_t {
        vec3_t position;
        quat_t orientation;
        const char* reverse;
        int side; // -1 left, 0 middle, 1 right
    } cases[] = {
        {{5, 0, 0}, {1, 0, 0, 0}, "0", 1},   {{5, 0, 0}, {1, 0, 0, 0}, "1", -1},
        {{-5, 0, 0}, {1, 0, 0, 0}, "0", -1}, {{-5, 0, 0}, {1, 0, 0, 0}, "1", 1},
        {{0, 0, -5}, {1, 0, 0, 0}, "0", 0}, // straight ahead
        {{5, 0, 0}, facing_back, "0", -1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position.x << "," << c.position.z << " reverse "
                                        << c.reverse << " w " << c.orientation.w);
        ASSERT_TRUE(cvar_find("s_reverse_stereo")->set(c.reverse));
        snd_set_listener(placement_t{{0, 0, 0}, c.orientation}, vec3_t{0, 0, 0});
        owner_ptr_t<sound_u> hum =
            snd_create_sound("/snd/hum.ogg", SND_POSITIONAL | SND_LOOPED, SND_GROUP_ALL);
        hum->set_position(c.position);
        hum->play();
        for (int t = 0; t < 6; ++t)
            frame();
        const std::vector<int16_t> l(left.end() - 2 * N, left.end());
        const std::vector<int16_t> r(right.end() - 2 * N, right.end());
        double el = 0, er = 0;
        for (size_t i = 0; i < l.size(); ++i) {
            el += double(l[i]) * l[i];
            er += double(r[i]) * r[i];
        }
        ASSERT_GT(el + er, 0);
        if (c.side > 0)
            EXPECT_GT(er, 100 * el);
        else if (c.side < 0)
            EXPECT_GT(el, 100 * er);
        else
            EXPECT_NEAR(el / er, 1.0, 0.01);
        hum.reset();
        frame();
    }
}

TEST_F(Ds8NullTest, DistanceLowersThePositionalLevelDownToSilenceAtTheMaximum) {
    // Minimum 10, maximum 100 (the game's defaults): the stand-in's rolloff to the knee at 50
    // (10 / 50 of the level), then the driver's own fall to nothing at 100.
    put_tone("/snd/hum.ogg", 1, RATE / 2, 300);
    struct case_t {
        float z;
        double level;
    } cases[] = {{-5, 1.0}, {-50, 0.2}, {-75, 0.1}, {-99.9f, 0.0}};
    double full = 0;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.z);
        owner_ptr_t<sound_u> hum =
            snd_create_sound("/snd/hum.ogg", SND_POSITIONAL | SND_LOOPED, SND_GROUP_ALL);
        hum->set_position(vec3_t{0, 0, c.z});
        hum->play();
        for (int t = 0; t < 6; ++t)
            frame();
        const int p = peak(std::vector<int16_t>(left.end() - 2 * N, left.end()), 0);
        if (full == 0)
            full = p;
        EXPECT_NEAR(p / full, c.level, 0.01);
        hum.reset();
        frame();
    }
}

TEST_F(Ds8NullTest, TwoChannelsOfOneFileShareItsBufferAtTheirOwnPositions) {
    const std::vector<int16_t> pcm = samples(put_tone("/snd/blip.ogg", 1, RATE / 2));
    sound::channel_t* a = ds8->acquire_channel("/snd/blip.ogg", 0);
    ASSERT_NE(a, nullptr);
    a->set_params(snd_params_t{});
    a->play = 1;
    frame();
    frame();
    sound::channel_t* b = ds8->acquire_channel("/snd/blip.ogg", 0);
    ASSERT_EQ(b->buffer, a->buffer);
    b->set_params(snd_params_t{});
    b->play = 1;
    for (int t = 0; t < 8; ++t)
        frame();
    // b starts two frames after a: the sum of the file and the file delayed by 2 N frames.
    const size_t start = size_t(
        std::find_if(left.begin(), left.end(), [](int16_t s) { return s != 0; }) - left.begin());
    const size_t a0 = start - start % N;
    for (size_t i = 0; i < pcm.size() + 2 * N; ++i) {
        const int expect = (i < pcm.size() ? pcm[i] : 0) +
                           (i >= 2 * N && i - 2 * N < pcm.size() ? pcm[i - 2 * N] : 0);
        ASSERT_EQ(left[a0 + i], std::clamp(expect, -32768, 32767)) << i;
    }
    ds8->release_channel(a);
    ds8->release_channel(b);
}

class Ds8InitTest : public ds8_fixture {};

TEST_F(Ds8InitTest, EachFailingStepLeavesTheDeviceShutDownAndUnheld) {
    put_tone("/snd/a.ogg", 1, RATE / 10);
    vprocess_t* guard = vprocess_find("__dl_guard");
    ASSERT_NE(guard, nullptr);
    const char* const missing[] = {"dsound.dll"};
    struct case_t {
        const char* name;
        std::function<void()> arrange, undo;
        const char* error;
    } cases[] = {
        {"no library",
         [&] {
             plat_library_set_missing(missing, 1);
             dl_library_cache_clear();
             dl_resolve_imports();
         },
         [&] {
             plat_library_set_missing(nullptr, 0);
             dl_library_cache_clear();
             dl_resolve_imports();
         },
         "[ds8] DirectSound interfaces not present."},
        {"no main window", [] { oswindow_destroy(oswindow_find_by_type(OSWINDOW_MAIN)); },
         [] { oswindow_create_main("ds8 test", "ombila.exe", 10); },
         "[ds8] Error setting cooperative level [0x80070057]"},
        {"24-bit mixing", [] { cvar_find("ds8_mix_depth")->set("24"); },
         [] { cvar_find("ds8_mix_depth")->set("16"); },
         "[ds8] Error setting primary buffer format [0x88780064]"},
        {"three channels", [] { cvar_find("ds8_mix_channels")->set("3"); },
         [] { cvar_find("ds8_mix_channels")->set("2"); },
         "[ds8] Error setting primary buffer format [0x88780064]"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        messages.lines.clear();
        EXPECT_FALSE(sound_start());
        EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{c.error});
        EXPECT_EQ(snd_current_device(), nullptr);
        EXPECT_EQ(ds8->state, uint32_t(HW_DEVICE_SHUT_DOWN));
        EXPECT_EQ(guard->hold_count, 0);
        // Not chained: the sound core's cvar keeps its own value.
        ASSERT_TRUE(cvar_find("s_mix_rate")->set("22050"));
        EXPECT_STREQ(cvar_find("ds8_mix_rate")->get_string(), "44100");
        cvar_find("s_mix_rate")->set("44100");
        c.undo();
    }

    messages.lines.clear();
    ASSERT_TRUE(sound_start());
    EXPECT_TRUE(messages.has("[ds8] Available device : Primary Sound Driver ().", MSG_INFO));
    EXPECT_TRUE(messages.has("[ds8] Available device : Null output (null).", MSG_INFO));
    EXPECT_TRUE(messages.has("[ds8] Initialization OK.", MSG_INFO));
    EXPECT_EQ(guard->hold_count, 1);
    ASSERT_TRUE(cvar_find("s_mix_rate")->set("48000"));
    EXPECT_STREQ(cvar_find("ds8_mix_rate")->get_string(), "48000");
    snd_release_device();
    EXPECT_EQ(guard->hold_count, 0);
    ASSERT_TRUE(cvar_find("s_mix_rate")->set("44100"));
    EXPECT_STREQ(cvar_find("ds8_mix_rate")->get_string(), "48000");
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
    cvar_find("ds8_mix_rate")->set("44100");
}

TEST_F(Ds8InitTest, TheGuardDeletesTheDeviceOnlyOnceItIsReleased) {
    ASSERT_TRUE(sound_start());
    vprocess_t* guard = vprocess_find("__dl_guard");
    ASSERT_NE(guard, nullptr);
    vprocess_stop_all();
    for (int t = 0; t < 5; ++t)
        vprocess_tick();
    EXPECT_EQ(guard->stop_state, uint32_t(VPROCESS_STOPPING));
    EXPECT_EQ(snd_find_device("ds8"), ds8);
    const uint32_t devices = hw_device_count();
    snd_release_device();
    vprocess_run();
    EXPECT_EQ(snd_find_device("ds8"), nullptr);
    EXPECT_EQ(hw_device_count(), devices - 1);
}

} // namespace
} // namespace kelvo::sound_test
