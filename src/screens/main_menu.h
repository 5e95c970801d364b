// `main_menu_u` (unit type "main_menu"): the handler of the main menu (window "main" of class
// "menu", "/ui/main_menu.sii"). Its panels slide in over the menu scene; the buttons open the
// mission selection and the options (the menu slides out first), the quit confirmation of the
// shared bar, and a side panel; a web-link button shows two logos in turn, cut into eight
// slices whose looks compose the fade between the logos and the hover image.
//
// Controls: 10, 15, 20, 25 and 30 the panels, 40 the side panel; buttons 100 missions, 110
// options, 120 quit, 130 the side panel; 1000-1007 the logo slices "a" to "h"; 1100 the web
// link. It owns the windows "missions" ("/ui/mission_selection.sii") and "options"
// ("/ui/options_menu.sii") of class "menu".
#pragma once

#include "screens/base_menu.h"
#include "units/unit_ptr.h"

#include <cstdint>
#include <string>

namespace kelvo {

enum main_menu_control_t : uint32_t {
    MAIN_MENU_MISSIONS = 100,
    MAIN_MENU_OPTIONS = 110,
    MAIN_MENU_QUIT = 120,
    MAIN_MENU_PANEL_BUTTON = 130,
    MAIN_MENU_SIDE_PANEL = 40,
    MAIN_MENU_LOGO_SLICE = 1000, // 1000-1007, the letters "a" to "h"
    MAIN_MENU_LINK = 1100,
};
inline constexpr uint32_t MAIN_MENU_LOGO_SLICES = 8;
// Seconds between two automatic logo changes, and of one logo fade.
inline constexpr float MAIN_MENU_LOGO_IDLE = 5.0f;
inline constexpr float MAIN_MENU_SWITCH_DELAY = 0.5f;

// The logo fade: 0 idle, 1 fading in, 2 fading out.
enum main_menu_logo_step_t : int32_t {
    LOGO_IDLE = 0,
    LOGO_FADE_IN = 1,
    LOGO_FADE_OUT = 2,
};

class main_menu_u : public base_menu_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit main_menu_u(unit_system_t* system) : base_menu_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // The missions and options windows go with the handler.
    void destroy() override;

    // Loads the missions and options windows (those held before are let go first).
    void on_attach() override;
    // Input ready; the panels slide in, the shared bar comes again, the pointer shows and the
    // missions button is highlighted.
    void on_show() override;
    // Focus: the focus sound, the logo's hover fades, the highlight. Activation: the buttons.
    // Key down (while the key guard is 0): Escape and the arrows. Always false.
    bool on_event(ui::view_u* source, uint32_t code, const void* data) override;
    // Tag 1: the options window replaces the menu; tag 2: the mission selection follows after
    // the switch timer.
    void on_move_finished(uint32_t tag) override;
    // The switch timer and the logo.
    void on_update() override;

    // The panels slide out; control 30 carries tag (1 options, 2 missions).
    void leave(uint32_t tag);
    // Side panel 40 slides out when it is open.
    void close_side_panel();
    // The highlight after an arrow key (200 up, 203 left, 205 right, 208 down) from control.
    static uint32_t arrow_target(uint16_t key, uint32_t control);
    // The value of logo slice letter ('a'-'h') for the fade state at logo time t.
    std::string slice_value(char letter, float t) const;
    // The web page of the current logo: the company's (logo 0) or the game's (logo 1).
    std::string link_address() const;

    owner_ptr_t<unit_base_t> missions_window;
    owner_ptr_t<unit_base_t> options_window;
    bool link_hovered = false;
    int32_t logo_step = LOGO_IDLE;
    float logo_time = 0.0f;
    float logo_idle = 0.0f;
    uint32_t logo = 0;
    bool logo_focused = false;
    bool panel_open = false;
    float switch_timer = 0.0f;
    bool input_ready = true;

  private:
    // The hover fade towards (hovered) or away from the focused image of the current logo; a
    // change of logo that was fading is completed first.
    void start_hover_fade(bool hovered);
    void update_logo(float dt);
    // Hides this window and shows window (when it is one).
    void swap_to(unit_base_t* window);
};

} // namespace kelvo
