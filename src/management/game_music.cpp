// The game's music: the intro or menu music, one at a time, and its fade-out over three
// seconds of game time.
#include "management/game_proc.h"
#include "sound/sound.h"

#include <algorithm>

namespace kelvo {
namespace {

constexpr const char* INTRO_MUSIC = "/sound/music/intro_music.ogg";
constexpr const char* MENU_MUSIC = "/sound/music/menu_music.ogg";
// Looped, streamed, at the music volume (14).
constexpr uint32_t MUSIC_FLAGS = SND_LOOPED | SND_STREAMED | SND_MUSIC;
constexpr float MUSIC_FADE_SECONDS = 3.0f;

} // namespace

void game_proc_t::start_music(bool intro) {
    if (music.get())
        return;
    music = snd_create_sound(intro ? INTRO_MUSIC : MENU_MUSIC, MUSIC_FLAGS, SND_GROUP_ALL);
    if (sound_u* sound = music.get())
        sound->play();
}

void game_proc_t::fade_out_music() {
    const sound_u* sound = music.get();
    if (!sound || !(sound->flags & SND_REQUESTED))
        return;
    if (music_fade_time == 0.0f)
        music_fading = true;
    else
        release_music();
}

void game_proc_t::step_music_fade(float dt) {
    if (!music_fading)
        return;
    music_fade_time += dt;
    if (sound_u* sound = music.get()) {
        sound->params.volume = std::max(0.0f, 1.0f - music_fade_time / MUSIC_FADE_SECONDS);
        sound->flags |= SND_CHANGED;
    }
    // The fade ends here even when the music stopped or went meanwhile, so that it cannot
    // carry over to the next music.
    if (music_fade_time >= MUSIC_FADE_SECONDS)
        release_music();
}

void game_proc_t::release_music() {
    music_fading = false;
    music_fade_time = 0.0f;
    // The sound's destruction releases its channel at once: that stops it.
    music.reset();
}

} // namespace kelvo
