// The game's music: one at a time, its fade over three seconds of game time, and the menu
// music of a mission's end.
#include "kernel/cmd/cmd.h"
#include "kernel/resource_test_fixture.h"
#include "management/game_local.h"
#include "sound/sound.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

class game_music_test : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        ASSERT_TRUE(cmd_queue_register(&game.command_queue, GAME_QUEUE_ID));
    }
    void TearDown() override {
        cmd_queue_unregister(&game.command_queue);
        game.release_music();
        unit_flush_deferred_destroy();
        resource_fixture::TearDown();
    }
    // The music that is held and playing, else "none".
    std::string playing() const {
        const sound_u* music = game.music.get();
        return music && (music->flags & SND_REQUESTED) ? music->path.c_str() : "none";
    }

    game_proc_t game;
};

TEST_F(game_music_test, music_starts_only_when_none_is_held) {
    game.start_music(true);
    ASSERT_EQ(playing(), "/sound/music/intro_music.ogg");
    const sound_u* intro = game.music.get();
    EXPECT_EQ(intro->flags & (SND_POSITIONAL | SND_LOOPED | SND_STREAMED | SND_MUSIC), 14u);
    EXPECT_EQ(intro->group, SND_GROUP_ALL);
    game.start_music(false);
    EXPECT_EQ(game.music.get(), intro);

    // Leaving a mission keeps the music that plays, and starts the menu music without one.
    game.exit_with_mission("mission.r");
    EXPECT_EQ(game.music.get(), intro);
    game.release_music();
    EXPECT_EQ(playing(), "none");
    game.exit_with_mission("mission.r");
    EXPECT_EQ(playing(), "/sound/music/menu_music.ogg");
    EXPECT_EQ(game.game_mode, GAME_MODE_LEAVE_MISSION);
}

TEST_F(game_music_test, fade_lowers_the_volume_then_stops_and_releases_the_music) {
    game.start_music(false);
    const link_ptr_t<sound_u> music(game.music.get());
    // Nothing fades before it is asked.
    game.step_music_fade(1.0f);
    EXPECT_FLOAT_EQ(music->params.volume, 1.0f);

    game.fade_out_music();
    game.step_music_fade(0.5f);
    game.step_music_fade(1.0f);
    EXPECT_FLOAT_EQ(music->params.volume, 0.5f);
    EXPECT_NE(music->flags & SND_CHANGED, 0u);
    EXPECT_EQ(playing(), "/sound/music/menu_music.ogg");
    game.step_music_fade(1.5f);
    EXPECT_EQ(music.get(), nullptr);
    EXPECT_FALSE(game.music_fading);
    EXPECT_EQ(game.music_fade_time, 0.0f);

    // A new music plays at full volume and stays.
    game.start_music(false);
    game.step_music_fade(5.0f);
    EXPECT_EQ(playing(), "/sound/music/menu_music.ogg");
    EXPECT_FLOAT_EQ(game.music->params.volume, 1.0f);
}

TEST_F(game_music_test, fade_asked_while_counting_stops_the_music_at_once) {
    game.start_music(false);
    const link_ptr_t<sound_u> music(game.music.get());
    game.fade_out_music();
    game.fade_out_music(); // not counting yet: the fade goes on
    game.step_music_fade(0.5f);
    EXPECT_NE(music.get(), nullptr);
    game.fade_out_music();
    EXPECT_EQ(music.get(), nullptr);
    EXPECT_FALSE(game.music_fading);
    EXPECT_EQ(game.music_fade_time, 0.0f);
}

// A fade ends at 3 s even when its music stopped meanwhile: it does not carry over to the next
// music.
TEST_F(game_music_test, fade_of_stopped_music_does_not_reach_the_next_music) {
    game.start_music(false);
    game.fade_out_music();
    game.step_music_fade(1.0f);
    game.music->stop();
    game.step_music_fade(2.0f);
    EXPECT_EQ(game.music.get(), nullptr);
    game.start_music(true);
    game.step_music_fade(1.0f);
    EXPECT_EQ(playing(), "/sound/music/intro_music.ogg");
    EXPECT_FLOAT_EQ(game.music->params.volume, 1.0f);

    // Music that does not play is not faded.
    game.music->stop();
    game.fade_out_music();
    EXPECT_FALSE(game.music_fading);
}

TEST_F(game_music_test, shut_down_releases_the_music) {
    game.start_music(false);
    game.fade_out_music();
    const link_ptr_t<sound_u> music(game.music.get());
    game.game_stop();
    EXPECT_EQ(music.get(), nullptr);
    EXPECT_FALSE(game.music_fading);
}

} // namespace
} // namespace kelvo
