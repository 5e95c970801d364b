/*
 * Connects the game screens to the rest of the program. screens_classes passes the unit types of
 * the HUD views and the menus to the registry, and screens_install hands out the services object
 * and the function that returns to a mission. Through that object the HUD state sets gauges and
 * maps without knowing their classes.
 */
#include "screens/screens.h"

#include "management/ctrl/menu_ctrl.h"
#include "screens/bug_report.h"
#include "screens/game_hud.h"
#include "screens/intro_menu.h"
#include "screens/main_menu.h"
#include "screens/mission_selection.h"
#include "screens/options_audio.h"
#include "screens/options_base.h"
#include "screens/options_display.h"
#include "screens/options_joystick.h"
#include "screens/options_keyboard.h"
#include "screens/options_menu.h"
#include "screens/shared_menu.h"
#include "screens/ui_gauge.h"
#include "screens/ui_map.h"
#include "screens/ui_pip.h"
#include "units/reg_phase.h"
#include "world/base_ctrl.h"

namespace kelvo {

bool screens_classes(int32_t phase) {
    static const unit_descriptor_t* const classes[] = {
        &ui_gauge_u::descriptor,          &ui_pip_u::descriptor,       &ui_map_u::descriptor,
        &ui_map_overlay_u::descriptor,    &game_hud_u::descriptor,     &advert_msg_u::descriptor,
        &shared_menu_u::descriptor,       &intro_menu_u::descriptor,   &main_menu_u::descriptor,
        &mission_selection_u::descriptor, &options_menu_u::descriptor, &optionsbase_u::descriptor,
        &mdisplayhdl_u::descriptor,       &gfxtesthdl_u::descriptor,
        &mcontrols_kbdhdl_u::descriptor,  &mcontrols_joyhdl_u::descriptor,
        &maudiohdl_u::descriptor,
        &bug_report_hdl_u::descriptor,
    };
    reg_phase_t reg(phase);
    // Both phases walk the same table, so a class added to it is registered and unregistered
    // alike.
    for (const unit_descriptor_t* cls : classes)
        reg.apply_unit_type(cls);
    return true;
}

void screens_hud_services_t::set_gauge_value(ui::view_u* gauge, float value) {
    // A view of another class is left alone.
    if (auto* g = ui::unit_as<ui_gauge_u>(gauge))
        g->set_value(value);
}

void screens_hud_services_t::update_map(ui::view_u* map, ui::view_u* overlay, float range) {
    auto* roads = ui::unit_as<ui_map_u>(map);
    auto* marks = ui::unit_as<ui_map_overlay_u>(overlay);
    // Both views must be there: the roads take their centre from the overlay, so one alone is not
    // updated.
    if (!roads || !marks)
        return;
    roads->range = range;
    marks->range = range;
    // Without a world controller the default placement is used.
    placement_t focus;
    if (base_ctrl_u* world = base_ctrl_current())
        focus = world->focus_placement();
    // The overlay goes first, because the next line reads the centre and orientation that it holds
    // after the update.
    marks->update(focus.position, focus.orientation, 1.0f);
    roads->set_view(marks->centre, marks->orientation);
}

void screens_install() {
    // Static, because the HUD state keeps using the object after this function has returned.
    static screens_hud_services_t hud_services;
    ghud_set_services(&hud_services);
    menu_set_return_to_mission(&mission_selection_u::return_to_mission);
}

} // namespace kelvo
