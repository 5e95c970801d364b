// `optionsbase_u` (unit type "optionsbase"): the base of the option pages' handlers (windows of
// class "options" beside the options menu). A page's panel, control 10, slides in from the right
// when the page is shown and out again when it closes; the arrow keys, Enter and Escape reach the
// page's own operations; a button pressed from the keyboard shows its pressed look for a moment
// before it acts.
//
// Rows of a page: a caption button x30 (the highlight rests there) between its less/previous/off
// button x10 and its more/next/on button x20.
#pragma once

#include "screens/base_menu.h"
#include "units/unit_ptr.h"

#include <cstdint>

namespace kelvo {

namespace ui {
class window_u;
}

inline constexpr uint32_t OPTIONS_PAGE_PANEL = 10;
// The panel's left edge on the screen and off it, and the seconds of a slide.
inline constexpr float OPTIONS_PAGE_SHOWN = 616.0f;
inline constexpr float OPTIONS_PAGE_HIDDEN = 1024.0f;
inline constexpr float OPTIONS_PAGE_SLIDE = 0.35f;
// How long a button pressed from the keyboard shows its pressed look before it acts.
inline constexpr float OPTIONS_FLASH_SECONDS = 0.1f;

class optionsbase_u : public base_menu_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit optionsbase_u(unit_system_t* system) : base_menu_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // The slides and the key guard, then the flashed button: when its time is up it is
    // unchecked and pressed, so that its activation reaches on_event.
    void on_update() override;
    // Key down while the key guard is 0: Escape closes the open page from the options menu's
    // side, Enter and keypad Enter go to on_enter, the arrows to on_up_down and on_left_right
    // with the focus sound; each starts the guard and is answered true. Key up clears the
    // guard. Everything else is answered false; pages ask this first and stop on true.
    bool on_event(ui::view_u* source, uint32_t code, const void* data) override;
    // The panel slides in from the right.
    void on_show() override;
    // The panel's slide ended: after a slide-in the page takes the focus (on_page_opened);
    // after a slide-out the page hides, the page that waits (tag OPTIONS_TAG_NEXT) is shown
    // while the options menu still opens it, and the options menu takes the focus.
    void on_move_finished(uint32_t tag) override;

    // The page has slid in.
    virtual void on_page_opened() {}
    // Right (true) or Left (false) was pressed.
    virtual void on_left_right(bool right) {}
    // Up (true) or Down (false) was pressed.
    virtual void on_up_down(bool up) {}
    // Enter or keypad Enter was pressed.
    virtual void on_enter() {}

    // Shows the button's pressed look (its checked state) and presses it after
    // OPTIONS_FLASH_SECONDS. Nothing when the page has no such button.
    void press_button_flash(uint32_t id);
    // The panel slides out; next (a page window, or null) is shown when the slide ends.
    void slide_out_page(ui::window_u* next);
    // The row's less button (Left) or more button (Right) of the highlighted caption, flashed.
    // Nothing while no control is highlighted.
    void press_row_button(bool right);
    // The options menu's window becomes the focused window, when the UI has it.
    static void focus_options_menu();

    // Captions and hints. Each writes the control's value (a button's second value as
    // `ui::button_common_u::set_values` does) and rebuilds it; nothing when the page has no such
    // control of that kind.
    void set_caption(uint32_t id, const char* text);
    void set_on_off_caption(uint32_t id, bool on);
    // "%d%%" with the fraction (clamped to 0 ... 1) x 100, truncated.
    void set_percent_caption(uint32_t id, float fraction);
    // A templated text's value (a hint line).
    void set_text_value(uint32_t id, const char* text);

    // The slide-out's tag when a page waits to be shown at its end.
    static constexpr uint32_t OPTIONS_TAG_NEXT = 1;

    bool opening = false;
    float flash_timer = 0.0f;
    uint32_t flash_button = 0;
    // The page shown when the slide-out ends.
    link_ptr_t<unit_base_t> next_page;
};

// Where the option pages save the archived cvars.
inline constexpr const char OPTIONS_CONFIG_PATH[] = "/home/config.cfg";

// The cvar's value (`cvar_get_float` / `cvar_t::get_int`), fallback when it does not exist.
float options_cvar_float(const char* name, float fallback = 0.0f);
int32_t options_cvar_int(const char* name, int32_t fallback = 0);
// Sets the cvar with "%g" / "%d". Nothing when it does not exist.
void options_set_cvar_float(const char* name, float value);
void options_set_cvar_int(const char* name, int32_t value);
// The cvar's value + delta, clamped to 0 ... 1 and written with "%g"; the new value.
float options_step_fraction(const char* name, float delta);
// The archived cvars written to OPTIONS_CONFIG_PATH. False when that fails.
bool options_save_config();

} // namespace kelvo
