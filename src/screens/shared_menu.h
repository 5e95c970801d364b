// `shared_menu_u` (unit type "shared_menu"): the handler of the bar at the foot of every menu
// page (window "shared" of class "menu"). The bar carries the advertisement ticker with its
// zooming headline and expands into the quit confirmation.
//
// Controls: 10 the bar (bottom edge 692 shown, 466 with the quit confirmation, 1070 off the
// screen), 310 quit and 320 stay, 350 the ticker portal whose child window holds the scrolling
// text view 100, 360 the zooming headline.
#pragma once

#include "screens/base_menu.h"

#include <cstdint>

namespace kelvo {

// Bottom edges of the bar.
inline constexpr float SHARED_BAR_SHOWN = 692.0f;
inline constexpr float SHARED_BAR_QUIT = 466.0f;
inline constexpr float SHARED_BAR_HIDDEN = 1070.0f;
// Every slide of the bar lasts this long (seconds).
inline constexpr float SHARED_BAR_SLIDE = 0.35f;

class shared_menu_u : public base_menu_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit shared_menu_u(unit_system_t* system) : base_menu_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    void on_show() override;
    void on_move_finished(uint32_t tag) override;

    // Opens the quit confirmation (the bar rises and takes the focus; "stay" is highlighted
    // when it is up) or closes it (the bar drops back and the main menu gets the focus).
    void set_quit_panel(bool open);
    // Slides the bar off the screen.
    void slide_out();
};

// The handler of the window "shared" of class "menu", when the UI has it.
shared_menu_u* shared_menu_handler();
// The shared bar slides off the screen.
void hide_shared_panel();
// The shared window is hidden and shown again, so that its bar slides in anew.
void reshow_shared_menu();
// The quit confirmation opens, unless the shared bar is sliding.
void open_quit_panel();

} // namespace kelvo
