// `maudiohdl_u` (unit type "maudiohdl"): the audio option page (window "audio" of class
// "options", "/ui/options/audio_menu.sii"). Its rows set the effects and music volumes, the
// swapped stereo and the effects and music switches; each change takes effect at once through
// the sound cvars, and the swapped-stereo buttons play a test sound that speaks left, then right.
// Hiding the page saves the archived cvars.
//
// Rows (caption, less/off, more/on): 130 effects volume (110, 120), 230 music volume (210, 220),
// 330 swapped stereo (310, 320), 430 effects on (410, 420), 530 music on (510, 520).
#pragma once

#include "screens/options_base.h"
#include "sound/sound.h"
#include "units/unit_ptr.h"

#include <cstdint>

namespace kelvo {

enum audio_page_control_t : uint32_t {
    AUDIO_SFX_VOLUME = 130,
    AUDIO_SFX_VOLUME_DOWN = 110,
    AUDIO_SFX_VOLUME_UP = 120,
    AUDIO_MUSIC_VOLUME = 230,
    AUDIO_MUSIC_VOLUME_DOWN = 210,
    AUDIO_MUSIC_VOLUME_UP = 220,
    AUDIO_REVERSE_STEREO = 330,
    AUDIO_REVERSE_STEREO_OFF = 310,
    AUDIO_REVERSE_STEREO_ON = 320,
    AUDIO_SFX_ENABLED = 430,
    AUDIO_SFX_ENABLED_OFF = 410,
    AUDIO_SFX_ENABLED_ON = 420,
    AUDIO_MUSIC_ENABLED = 530,
    AUDIO_MUSIC_ENABLED_OFF = 510,
    AUDIO_MUSIC_ENABLED_ON = 520,
};
// The captions in the order Up and Down move through them.
inline constexpr uint32_t AUDIO_FOCUS_ORDER[] = {AUDIO_SFX_VOLUME, AUDIO_MUSIC_VOLUME,
                                                 AUDIO_REVERSE_STEREO, AUDIO_SFX_ENABLED,
                                                 AUDIO_MUSIC_ENABLED};
// A volume button's step.
inline constexpr float AUDIO_VOLUME_STEP = 0.1f;

class maudiohdl_u : public optionsbase_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit maudiohdl_u(unit_system_t* system) : optionsbase_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // The test sound goes with the page.
    void destroy() override;

    // The page base first; then a row's button acts (volumes, switches, the stereo test) and
    // the row's caption is highlighted.
    bool on_event(ui::view_u* source, uint32_t code, const void* data) override;
    // The slide-in, then the captions from the cvars.
    void on_show() override;
    // The archived cvars are saved.
    void on_hide() override;

    void on_page_opened() override;
    void on_left_right(bool right) override;
    // Along AUDIO_FOCUS_ORDER, not past its ends.
    void on_up_down(bool up) override;

    // The five captions from the cvars.
    void update_captions();
    // Acts on the button id of a row; false for any other id.
    bool apply_button(uint32_t id);
    // Stops and releases the last test sound and plays the stereo test of the swapped (true)
    // or the plain layout, in the menu sound group.
    void play_stereo_test(bool swapped);

    owner_ptr_t<sound_u> test_sound;
};

} // namespace kelvo
