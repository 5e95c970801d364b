// `options_menu_u` (unit type "options_menu"): the handler of the options menu (window "options"
// of class "menu", "/ui/options_menu.sii", owned by the main menu). Four entry buttons open the
// option pages, each a window of class "options" that slides in beside the menu; a back button
// returns to the main menu and another goes straight to the mission selection.
//
// Controls: 100 display, 110 keyboard, 120 joystick, 130 audio, 200 back, 210 missions; the
// frames 10 (from the left), 15 (from the right) and 20 (from below) slide.
#pragma once

#include "screens/base_menu.h"
#include "units/unit_ptr.h"

#include <cstdint>

namespace kelvo {

namespace ui {
class window_u;
}

enum options_menu_control_t : uint32_t {
    OPTIONS_DISPLAY = 100,
    OPTIONS_KEYBOARD = 110,
    OPTIONS_JOYSTICK = 120,
    OPTIONS_AUDIO = 130,
    OPTIONS_BACK = 200,
    OPTIONS_MISSIONS = 210,
};
inline constexpr uint32_t OPTIONS_PAGE_COUNT = 4;

// A page's script and window name; entry button 100 + 10 i opens page i.
struct options_page_slot_t {
    const char* path;
    const char* name;
};
inline constexpr options_page_slot_t OPTIONS_PAGES[OPTIONS_PAGE_COUNT] = {
    {"/ui/options/display_menu.sii", "display"},
    {"/ui/options/controls_kbd_menu.sii", "keyboard"},
    {"/ui/options/controls_joy_menu.sii", "joystick"},
    {"/ui/options/audio_menu.sii", "audio"},
};

class options_menu_u : public base_menu_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit options_menu_u(unit_system_t* system) : base_menu_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // The pages go with the handler.
    void destroy() override;

    // Loads the four pages (class "options", flags 0; those held before are released first).
    void on_attach() override;
    // Input ready; the frames slide in, the pointer shows and the shared bar comes again.
    void on_show() override;
    // The pages hide and none is open.
    void on_hide() override;
    // Focus: the focus sound and the highlight. Activation: the entry buttons open their
    // pages, back and missions leave. Key down while the key guard is 0 and no page is open:
    // Escape leaves, Enter and the arrows (by the key table) start the guard. Always false.
    bool on_event(ui::view_u* source, uint32_t code, const void* data) override;
    // Tag 0: back to the main menu; tag 1: the first entry is highlighted; tag 3: on to the
    // mission selection.
    void on_move_finished(uint32_t tag) override;

    // The frames slide out, 20 with tag, and the open page closes.
    void leave(uint32_t tag);
    // Opens page (null closes the open one): the page shown slides out first, and the new one
    // follows when that slide ends. Nothing when page is the open page.
    void open_page(ui::window_u* page);
    // The highlight after an arrow key (200 up, 203 left, 205 right, 208 down) from control.
    static uint32_t arrow_target(uint16_t key, uint32_t control);
    // Page i's window, when it loaded.
    ui::window_u* page(uint32_t index) const;
    ui::window_u* open_window() const;

    owner_ptr_t<unit_base_t> pages[OPTIONS_PAGE_COUNT];
    link_ptr_t<unit_base_t> open;
    // The entry button that opened the open page; the highlight returns there.
    uint32_t return_button = 0;
    bool input_ready = true;

  private:
    void hide_pages();
};

// The handler of the window "options" of class "menu", when the UI has it.
options_menu_u* options_menu_handler();

} // namespace kelvo
