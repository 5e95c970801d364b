/*
 * Turns button presses into cvar changes and writes the cvars back into the row captions. Two
 * tables tie each row's caption, buttons and cvar together, and both update_captions and
 * apply_button walk them. A mouse click reaches apply_button through on_event; Left and Right go
 * through the base's press_row_button, which presses the row's button a moment later. The cvars
 * hold the only copy of the settings, so the captions are rebuilt from them after a change.
 */
#include "screens/options_audio.h"

#include "kernel/cvar/cvar.h"
#include "ui/core/ui_event.h"
#include "ui/core/ui_view.h"

#include <cstdio>
#include <iterator>

namespace kelvo {
namespace {

// A row: its caption, its less (off) and more (on) buttons and its cvar.
struct audio_row_t {
    uint32_t caption, less, more;
    const char* cvar;
};
// The base finds a row's buttons by subtracting from its caption id, so the less id must stay 20
// and the more id 10 below it: 130 gives 110 and 120.
constexpr audio_row_t VOLUME_ROWS[] = {
    {AUDIO_SFX_VOLUME, AUDIO_SFX_VOLUME_DOWN, AUDIO_SFX_VOLUME_UP, "s_sfx_volume"},
    {AUDIO_MUSIC_VOLUME, AUDIO_MUSIC_VOLUME_DOWN, AUDIO_MUSIC_VOLUME_UP, "s_music_volume"},
};
// Any nonzero cvar value shows as on, while the buttons write only 0 or 1.
constexpr audio_row_t SWITCH_ROWS[] = {
    {AUDIO_REVERSE_STEREO, AUDIO_REVERSE_STEREO_OFF, AUDIO_REVERSE_STEREO_ON, "s_reverse_stereo"},
    {AUDIO_SFX_ENABLED, AUDIO_SFX_ENABLED_OFF, AUDIO_SFX_ENABLED_ON, "s_sfx_enabled"},
    {AUDIO_MUSIC_ENABLED, AUDIO_MUSIC_ENABLED_OFF, AUDIO_MUSIC_ENABLED_ON, "s_music_enabled"},
};

// The stereo test sounds, in the language's sound folder.
constexpr const char STEREO_TEST_PLAIN[] = "left_right.ogg";
constexpr const char STEREO_TEST_SWAPPED[] = "left_right_swap.ogg";

} // namespace

const unit_attribute_t maudiohdl_u::attributes[] = {
    {&maudiohdl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t maudiohdl_u::descriptor =
    unit_describe("maudiohdl", "maudiohdl_u", &unit_create<maudiohdl_u>, &optionsbase_u::descriptor,
                  maudiohdl_u::attributes);

void maudiohdl_u::destroy() {
    // The sound is released before the base tears the unit down.
    test_sound.reset();
    optionsbase_u::destroy();
}

// Reads the cvars afresh each time, so a value changed outside this page is picked up on the next
// call.
void maudiohdl_u::update_captions() {
    for (const audio_row_t& row : VOLUME_ROWS)
        set_percent_caption(row.caption, options_cvar_float(row.cvar));
    for (const audio_row_t& row : SWITCH_ROWS)
        set_on_off_caption(row.caption, options_cvar_int(row.cvar) != 0);
}

void maudiohdl_u::on_show() {
    optionsbase_u::on_show();
    update_captions();
}

void maudiohdl_u::on_hide() {
    options_save_config();
}

void maudiohdl_u::on_page_opened() {
    focus_control(AUDIO_SFX_VOLUME);
}

void maudiohdl_u::on_left_right(bool right) {
    press_row_button(right);
}

// Finds the focused caption in the order and steps to its neighbour: Down on 230 goes to 330, Up
// on 130 stays. A focus outside the list changes nothing.
void maudiohdl_u::on_up_down(bool up) {
    const uint32_t* first = std::begin(AUDIO_FOCUS_ORDER);
    const uint32_t* last = std::end(AUDIO_FOCUS_ORDER) - 1;
    for (const uint32_t* at = first; at <= last; ++at) {
        if (*at != focused_control)
            continue;
        if (up ? at != first : at != last)
            focus_control(up ? at[-1] : at[1]);
        return;
    }
}

void maudiohdl_u::play_stereo_test(bool swapped) {
    // The last test sound goes when its owner pointer takes the new one: its channel is
    // released, which silences it at once.
    const cvar_t* lang = cvar_find("g_lang");
    char path[256];
    // With a language value of "xx" the plain test is "/script/xx/sound/left_right.ogg".
    std::snprintf(path, sizeof path, "/script/%s/sound/%s", lang ? lang->get_string() : "",
                  swapped ? STEREO_TEST_SWAPPED : STEREO_TEST_PLAIN);
    test_sound = snd_create_sound(path, 0, MENU_SOUND_GROUP);
    if (sound_u* sound = test_sound.get())
        sound->play();
}

bool maudiohdl_u::apply_button(uint32_t id) {
    for (const audio_row_t& row : VOLUME_ROWS) {
        if (id != row.less && id != row.more)
            continue;
        options_step_fraction(row.cvar, id == row.more ? AUDIO_VOLUME_STEP : -AUDIO_VOLUME_STEP);
        // Refreshed only after the cvar has its new value, so sounds already playing can follow
        // it.
        snd_refresh_playing();
        update_captions();
        focus_control(row.caption);
        return true;
    }
    for (const audio_row_t& row : SWITCH_ROWS) {
        if (id != row.less && id != row.more)
            continue;
        const int32_t value = id == row.more ? 1 : 0;
        // Pressing the side that is already set skips the write and the refresh, but the stereo
        // test below still plays, so the user can repeat it.
        if (options_cvar_int(row.cvar) != value) {
            options_set_cvar_int(row.cvar, value);
            snd_refresh_playing();
            update_captions();
        }
        if (row.caption == AUDIO_REVERSE_STEREO)
            play_stereo_test(id == row.more);
        focus_control(row.caption);
        return true;
    }
    return false;
}

bool maudiohdl_u::on_event(ui::view_u* source, uint32_t code, const void* data) {
    if (optionsbase_u::on_event(source, code, data))
        return true;
    return code == ui::NOTIFY_CHANGED && source && apply_button(source->id);
}

} // namespace kelvo
