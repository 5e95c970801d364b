// The game screens' start-up: the view classes the HUD script names ("ui_gauge", "ui_pip",
// "ui_map", "ui_map_overlay") and the services the HUD state reaches them through.
#pragma once

#include "management/ghud.h"

#include <cstdint>

namespace kelvo {

// Registers (phase 0) or unregisters (phase 1) the HUD's unit classes and the intro's and the
// main menu's handlers (the game registers them with its own unit types). True.
bool screens_classes(int32_t phase);

// The HUD state's services of the screens: the dial gauge's value and the two map views.
class screens_hud_services_t : public ghud_services_t {
  public:
    void set_gauge_value(ui::view_u* gauge, float value) override;
    // The range to both views, the overlay from the world controller's focus placement (the
    // player's in a drive), the mini-map to the overlay's centre and orientation.
    void update_map(ui::view_u* map, ui::view_u* overlay, float range) override;
};

// Hands the HUD state its services; the program calls it once before the engine starts.
void screens_install();

} // namespace kelvo
