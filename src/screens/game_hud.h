// `game_hud_u` (unit type "game_hud"): the handler of the in-game HUD window ("/ui/ghud.sii").
// It owns the HUD's interactive side: the in-game menu's buttons (320 resume, 310 leave the
// mission), the buttons after the debriefing (760 leave, 770 replay) and the keyboard moves
// between them, the high-score name lines, and the panel slides that bring the HUD onto the
// screen when a game starts and take it off before the game is left or replayed. What changes
// the game is done by the player's HUD state.
#pragma once

#include "screens/base_menu.h"

#include <cstdint>

namespace kelvo {

// View ids of the HUD window's buttons and name lines.
enum game_hud_view_t : uint32_t {
    GAME_HUD_LEAVE = 310,
    GAME_HUD_RESUME = 320,
    GAME_HUD_DEBRIEF_LEAVE = 760,
    GAME_HUD_DEBRIEF_REPLAY = 770,
    GAME_HUD_NAME_FIRST = 3201, // the six name lines 3201, 3203, ... 3211
};
inline constexpr uint32_t GAME_HUD_NAME_LINES = 6;
// Every slide of the HUD window lasts this long (seconds).
inline constexpr float GAME_HUD_SLIDE = 0.35f;

class game_hud_u : public base_menu_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit game_hud_u(unit_system_t* system) : base_menu_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    bool on_event(ui::view_u* source, uint32_t code, const void* data) override;
    void on_show() override;
    void on_move_finished(uint32_t tag) override;

    // Rows 0-5 of the entry set jump to their hidden places and slide in.
    void slide_in_panels();
    // The panels leave: after the debriefing rows 0-6 of the exit set (the menu panel's slide
    // tagged 1 to leave, 2 to replay), else from the open menu (tag 1, replay not used).
    void slide_out_panels(bool replay);
    void focus_button_320();
    void focus_button_760();

    bool menu_open = false;
    bool debriefing_ready = false;
    bool name_entered = false;
};

} // namespace kelvo
