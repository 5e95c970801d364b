// Sound units through frames of the program on the fake device: the state machine of
// `snd_update` (request, channel, playing, changed, muted, engine-owned).
//
//   "/snd/blip.ogg"   0.1 s mono: fills in one tick, ends in the tick after it starts
//   "/snd/hum.ogg"    1 s mono, for looped and long sounds
#include "sound/sound_fixture.h"

namespace kelvo::sound_test {
namespace {

class SoundUnitsTest : public sound_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(sound_fixture::SetUp());
        put_tone("/snd/blip.ogg", 1, RATE / 10);
        put_tone("/snd/hum.ogg", 1, RATE);
    }

    static fake_channel_t* channel_of(const sound_u* sound) {
        return static_cast<fake_channel_t*>(sound->channel);
    }
    static uint32_t state_of(const sound_u* sound) {
        return sound->flags & (SND_HAS_CHANNEL | SND_REQUESTED | SND_PLAYING);
    }
    static constexpr uint32_t PLAYING = SND_HAS_CHANNEL | SND_REQUESTED | SND_PLAYING;
};

TEST_F(SoundUnitsTest, AutoSoundIsDestroyedInTheUpdateAfterItsEnd) {
    link_ptr_t<sound_u> blip = snd_play_auto("/snd/blip.ogg", 0, SND_GROUP_ALL);
    ASSERT_NE(blip.get(), nullptr);
    EXPECT_TRUE(blip->flags & SND_ENGINE_OWNED);
    EXPECT_TRUE(blip->flags & SND_REQUESTED); // without a call of play
    frame();
    ASSERT_NE(blip.get(), nullptr);
    EXPECT_EQ(state_of(blip.get()), PLAYING);
    EXPECT_EQ(device.buffer_count(), 1u);
    // The device fills the whole sound, plays it and clears the play flag at its end; the
    // update in the same frame lets the sound go.
    frame();
    EXPECT_EQ(blip.get(), nullptr);
    EXPECT_EQ(device.buffer_count(), 0u);
    // The link kept the memory: reading it after the deletion flush is safe.
    EXPECT_FALSE(blip.stored()->is_alive());
}

TEST_F(SoundUnitsTest, AutoSoundNobodyWantsGoesInTheNextUpdate) {
    link_ptr_t<sound_u> blip = snd_play_auto("/snd/blip.ogg", 0, SND_GROUP_ALL);
    blip->stop();
    frame();
    EXPECT_EQ(blip.get(), nullptr);
    EXPECT_EQ(device.buffer_count(), 0u);
}

TEST_F(SoundUnitsTest, LoopedPositionalSoundLeavesAndReentersRange) {
    snd_set_active_group(10);
    owner_ptr_t<sound_u> hum = snd_create_sound("/snd/hum.ogg", SND_POSITIONAL | SND_LOOPED, 10);
    hum->params.max_distance = 40;
    hum->set_position({30, 0, 0});
    hum->play();
    const placement_t at_origin{{0, 0, 0}, {1, 0, 0, 0}};
    const placement_t far_away{{100, 0, 0}, {1, 0, 0, 0}};
    struct step_t {
        const placement_t* listener;
        uint32_t state;
    };
    const step_t steps[] = {
        {&at_origin, PLAYING},
        {&far_away, SND_REQUESTED}, // stopped, channel freed, request kept
        {&far_away, SND_REQUESTED},
        {&at_origin, PLAYING}, // back without a new play
    };
    int n = 0;
    for (const step_t& step : steps) {
        SCOPED_TRACE(n++);
        snd_set_listener(*step.listener, {0, 0, 0});
        frame();
        EXPECT_EQ(state_of(hum.get()), step.state);
        EXPECT_EQ(device.buffer_count(), step.state == PLAYING ? 1u : 0u);
    }
}

// A move of the listener reaches the playing positional sounds, and only them.
TEST_F(SoundUnitsTest, MovingTheListenerRefreshesPlayingPositionalSounds) {
    owner_ptr_t<sound_u> placed = snd_create_sound("/snd/hum.ogg", SND_POSITIONAL | SND_LOOPED, -1);
    owner_ptr_t<sound_u> plain = snd_create_sound("/snd/hum.ogg", SND_LOOPED, -1);
    placed->set_position({5, 0, 0});
    placed->play();
    plain->play();
    frame();
    frame();
    ASSERT_EQ(channel_of(placed.get())->pushes, 1);
    ASSERT_EQ(channel_of(plain.get())->pushes, 1);
    snd_set_listener(placement_t{{1, 0, 0}, {1, 0, 0, 0}}, vec3_t{0, 0, 0});
    frame();
    frame();
    EXPECT_EQ(channel_of(placed.get())->pushes, 2);
    EXPECT_EQ(channel_of(plain.get())->pushes, 1);
}

// A sound that lost its channel while its parameters stood still hands the whole block to the
// channel it gets next.
TEST_F(SoundUnitsTest, AChannelAcquiredAgainGetsTheParameters) {
    owner_ptr_t<sound_u> hum = snd_create_sound("/snd/hum.ogg", SND_LOOPED, SND_GROUP_ALL);
    hum->params.volume = 0.5f;
    hum->params.frequency = 0.75f;
    hum->play();
    frame();
    ASSERT_EQ(state_of(hum.get()), PLAYING);
    ASSERT_TRUE(cvar_find("s_sfx_enabled")->set("0"));
    frame();
    ASSERT_EQ(state_of(hum.get()), SND_REQUESTED);
    ASSERT_TRUE(cvar_find("s_sfx_enabled")->set("1"));
    frame();
    ASSERT_EQ(state_of(hum.get()), PLAYING);
    EXPECT_TRUE(channel_of(hum.get())->changed);
    EXPECT_FLOAT_EQ(channel_of(hum.get())->params.volume, 0.5f);
    EXPECT_FLOAT_EQ(channel_of(hum.get())->params.frequency, 0.75f);
}

TEST_F(SoundUnitsTest, RequestDroppedWhileEffectsAreOff) {
    ASSERT_TRUE(cvar_find("s_sfx_enabled")->set("0"));
    owner_ptr_t<sound_u> click = snd_create_sound("/snd/blip.ogg", 0, SND_GROUP_ALL);
    owner_ptr_t<sound_u> hum = snd_create_sound("/snd/hum.ogg", SND_LOOPED, SND_GROUP_ALL);
    owner_ptr_t<sound_u> music = snd_create_sound("/snd/hum.ogg", SND_MUSIC, SND_GROUP_ALL);
    click->play();
    hum->play();
    music->play();
    frame();
    EXPECT_EQ(state_of(click.get()), 0u);
    EXPECT_EQ(state_of(hum.get()), SND_REQUESTED);
    EXPECT_EQ(state_of(music.get()), PLAYING); // music follows its own switch
    ASSERT_TRUE(cvar_find("s_sfx_enabled")->set("1"));
    frame();
    EXPECT_EQ(state_of(click.get()), 0u); // does not start later
    EXPECT_EQ(state_of(hum.get()), PLAYING);
}

TEST_F(SoundUnitsTest, VolumeChangePushesParametersOnce) {
    owner_ptr_t<sound_u> music = snd_create_sound("/snd/hum.ogg", SND_LOOPED | SND_MUSIC, -1);
    owner_ptr_t<sound_u> effect = snd_create_sound("/snd/hum.ogg", SND_LOOPED, -1);
    music->params.volume = 0.5f;
    music->play();
    effect->play();
    frame();
    fake_channel_t* m = channel_of(music.get());
    fake_channel_t* e = channel_of(effect.get());
    ASSERT_TRUE(m && e);
    frame();
    EXPECT_EQ(m->pushes, 1);                 // the first full block
    EXPECT_FLOAT_EQ(m->params.volume, 0.5f); // factor 1.0 until the cvar is assigned

    ASSERT_TRUE(cvar_find("s_music_volume")->set("0.4"));
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(m->pushes, 2);
    EXPECT_FLOAT_EQ(m->params.volume, 0.2f);
    EXPECT_EQ(e->pushes, 2); // every playing sound is refreshed
    EXPECT_FLOAT_EQ(e->params.volume, 1.0f);
}

TEST_F(SoundUnitsTest, ActiveGroupMutesOtherGroups) {
    owner_ptr_t<sound_u> game = snd_create_sound("/snd/hum.ogg", SND_LOOPED, 10);
    owner_ptr_t<sound_u> menu = snd_create_sound("/snd/hum.ogg", SND_LOOPED, 20);
    owner_ptr_t<sound_u> all = snd_create_sound("/snd/hum.ogg", SND_LOOPED, SND_GROUP_ALL);
    for (sound_u* s : {game.get(), menu.get(), all.get()})
        s->play();
    struct row_t {
        int32_t group;
        uint32_t game, menu, all;
    };
    const row_t rows[] = {
        {10, PLAYING, SND_REQUESTED, PLAYING},
        {20, SND_REQUESTED, PLAYING, PLAYING},
        {SND_GROUP_ALL, SND_REQUESTED, SND_REQUESTED, PLAYING},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.group);
        snd_set_active_group(row.group);
        frame();
        EXPECT_EQ(state_of(game.get()), row.game);
        EXPECT_EQ(state_of(menu.get()), row.menu);
        EXPECT_EQ(state_of(all.get()), row.all);
    }
    // A sound made while another group is active starts muted.
    owner_ptr_t<sound_u> late = snd_create_sound("/snd/hum.ogg", 0, 10);
    EXPECT_TRUE(late->flags & SND_MUTED);
}

TEST_F(SoundUnitsTest, SoundsWaitWithoutADeviceAndResumeWithOne) {
    owner_ptr_t<sound_u> hum = snd_create_sound("/snd/hum.ogg", SND_LOOPED, SND_GROUP_ALL);
    hum->play();
    frame();
    EXPECT_EQ(state_of(hum.get()), PLAYING);
    snd_release_device();
    EXPECT_EQ(state_of(hum.get()), SND_REQUESTED);
    EXPECT_EQ(device.buffer_count(), 0u);
    frame();
    EXPECT_EQ(state_of(hum.get()), SND_REQUESTED);
    ASSERT_TRUE(snd_start());
    frame();
    EXPECT_EQ(state_of(hum.get()), PLAYING);
}

// A sound whose file cannot be loaded is reported in the first update that asks for it and
// never tried again: a plain sound drops its request, a looped one keeps it silently, an
// automatic one goes.
TEST_F(SoundUnitsTest, SoundWithoutItsFileIsReportedOnce) {
    owner_ptr_t<sound_u> plain = snd_create_sound("/snd/none.ogg", 0, SND_GROUP_ALL);
    owner_ptr_t<sound_u> looped = snd_create_sound("/snd/gone.ogg", SND_LOOPED, SND_GROUP_ALL);
    plain->play();
    looped->play();
    link_ptr_t<sound_u> automatic = snd_play_auto("/snd/lost.ogg", 0, SND_GROUP_ALL);
    for (int i = 0; i < 3; ++i)
        frame();
    plain->play();
    frame();
    EXPECT_EQ(state_of(plain.get()), 0u);
    EXPECT_EQ(state_of(looped.get()), SND_REQUESTED);
    EXPECT_EQ(automatic.get(), nullptr);
    for (const char* path : {"/snd/none.ogg", "/snd/gone.ogg", "/snd/lost.ogg"}) {
        const std::string error =
            std::string("[fs] Unable to open file for reading. (") + path + ")";
        EXPECT_EQ(messages.count(error, MSG_ERROR), 1u) << path;
    }
    EXPECT_EQ(device.buffer_count(), 0u);
    // A device started again tries the looped one once more.
    ASSERT_TRUE(snd_start());
    frame();
    frame();
    EXPECT_EQ(messages.count("[fs] Unable to open file for reading. (/snd/gone.ogg)", MSG_ERROR),
              2u);
}

TEST_F(SoundUnitsTest, LettingTheOwnerGoReleasesTheChannel) {
    owner_ptr_t<sound_u> a = snd_create_sound("/snd/hum.ogg", SND_LOOPED, SND_GROUP_ALL);
    owner_ptr_t<sound_u> b = snd_create_sound("/snd/hum.ogg", SND_LOOPED, SND_GROUP_ALL);
    a->play();
    b->play();
    frame();
    EXPECT_EQ(a->channel->buffer, b->channel->buffer);
    a.reset();
    EXPECT_EQ(device.buffer_count(), 1u);
    b->halt();
    EXPECT_EQ(state_of(b.get()), 0u);
    EXPECT_EQ(device.buffer_count(), 0u);
    b.reset();
    unit_flush_deferred_destroy();
}

TEST_F(SoundUnitsTest, FinishDestroysEngineSoundsAndReportsTheRest) {
    link_ptr_t<sound_u> blip = snd_play_auto("/snd/hum.ogg", SND_LOOPED, SND_GROUP_ALL);
    owner_ptr_t<sound_u> kept = snd_create_sound("/snd/hum.ogg", 0, SND_GROUP_ALL);
    frame();
    snd_finish();
    EXPECT_EQ(blip.get(), nullptr);
    EXPECT_NE(kept.get(), nullptr);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{"undestroyed sound unit in snd_finish - BUG!"});
}

using SoundUnitsDeathTest = SoundUnitsTest;

TEST_F(SoundUnitsDeathTest, DestroyingASoundOutsideTheListIsFatal) {
    owner_ptr_t<sound_u> hum = snd_create_sound("/snd/hum.ogg", 0, SND_GROUP_ALL);
    EXPECT_DEATH(
        {
            // Destroyed once: it left the list; a second destroy cannot find it.
            sound_u* unit = hum.get();
            unit->destroy();
            unit->flags |= UNIT_FLAG_ALIVE;
            unit->destroy();
        },
        "Unit container - destroy - the unit was not found!");
}

} // namespace
} // namespace kelvo::sound_test
