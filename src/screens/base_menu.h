// The base of the game's animated screens (menus, option pages, the loading screen, the HUD
// window): controls that slide along one axis with an eased motion and report the end of each
// slide once, a key guard that keeps a held key from acting every frame, the highlighted
// button, the menu focus sound and opening a web page in the system's browser.
//
// Positions are in the UI's 1024 x 768 virtual screen; a slide moves a control's left edge
// (horizontal) or its bottom edge. Slides and the key guard advance only in `on_update`, once
// per UI frame, by the game frame step.
#pragma once

#include "k3core/collections/arrays.h"
#include "ui/core/ui_handler.h"

#include <cstdint>

namespace kelvo {

class unit_bank_t;

// One slide of one control along one axis.
struct moving_group_t {
    float elapsed = 0.0f;
    float inverse_duration = 0.0f;
    uint8_t active = 0;
    uint8_t horizontal = 1;
    uint32_t control = 0xFFFFFFFF;
    float from = 0.0f;
    float to = 0.0f;
    uint32_t tag = 0;
};

inline constexpr uint32_t MENU_NO_CONTROL = 0xFFFFFFFF;
// The scan codes of the keys the menus answer (the code of a key notification).
enum menu_key_t : uint16_t {
    MENU_KEY_ESCAPE = 1,
    MENU_KEY_ENTER = 28,
    MENU_KEY_F1 = 59,
    MENU_KEY_KEYPAD_ENTER = 156,
    MENU_KEY_UP = 200,
    MENU_KEY_LEFT = 203,
    MENU_KEY_RIGHT = 205,
    MENU_KEY_DOWN = 208,
};
// The guard a handled key sets, in seconds.
inline constexpr float MENU_KEY_GUARD = 0.2f;
// The menu sound group.
inline constexpr int32_t MENU_SOUND_GROUP = 20;

// "base_menu" (named).
class base_menu_u : public ui::handler_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit base_menu_u(unit_system_t* system) : ui::handler_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // Advances every slide that was running when the pass began (the control is placed at the
    // eased position; a slide reaching its end is placed exactly there and reported once
    // through on_move_finished), empties the slides once none was running at the start of a
    // pass, and counts the key guard down to 0.
    void on_update() override;
    // A slide ended; the tag is the one its move_control gave.
    virtual void on_move_finished(uint32_t tag) {}

    // Starts or restarts the slide of control along the axis (one record per control and
    // axis); the control is not moved at once. Dropped silently when no record can be had.
    void move_control(float from, float to, uint32_t control, uint32_t tag, bool horizontal,
                      float duration);
    // Moves the control so that its left edge (horizontal) or bottom edge is at value. Nothing
    // when the window has no such control.
    void set_control_position(uint32_t control, float value, bool horizontal);
    // Highlights the button control (nothing when it is no button) and takes the highlight from
    // the one focused before.
    void focus_control(uint32_t control);
    // "/sound/ui/focus.ogg" once, in the menu sound group.
    void play_focus_sound();
    // Opens an http or https address in the system's browser after the game has given up the
    // foreground. Any other text is refused with a warning; nothing is started in a run without
    // a display or in a test run (KELVO_HEADLESS). True when the address was accepted.
    bool shell_open(const char* url);

    // The game frame step the slides and the key guard advance by, in seconds.
    static float frame_step();

    array_dyn_t<moving_group_t> moving_groups;
    float key_guard = 0.0f;
    uint32_t focused_control = MENU_NO_CONTROL;
};

// Hides handler's window (when it has one) and shows the window "main" of class "menu", when the
// UI has it.
void show_main_menu(ui::handler_u* handler);

// A text view shows text: the value of a templated text, else the markup of a plain text; any
// other view (or none) is left alone.
void set_view_text(ui::view_u* view, const char* text);

// True for an address the game may hand to the browser: "http://" or "https://" followed by at
// least one character, none of them a control character or a blank.
bool shell_url_allowed(const char* url);

} // namespace kelvo
