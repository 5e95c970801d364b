/*
 * Reads the state of the running drive, its mission and its HUD for the scenarios, and empties the
 * roads for them. Each reader starts again from the harness or the HUD services and has an answer
 * for a missing drive, player or view, so it can be polled while a drive loads or ends.
 */
#include "harness/mission_steps.h"

#include "management/ctrl/game_ctrl.h"
#include "management/ctrl/mission_manager.h"
#include "management/game_proc.h"
#include "management/ghud.h"
#include "traffic/traffic.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"
#include "vehicle/actor/game_actor.h"

namespace kelvo::harness {

mission_manager_u* mission_manager(harness_t& h) {
    game_ctrl_u* drive = h.drive();
    return drive ? drive->mission_manager.get() : nullptr;
}

// Counting a missing manager as over lets a wait on this end when the drive is torn down, instead
// of running to its limit.
bool mission_over(harness_t& h) {
    mission_manager_u* missions = mission_manager(h);
    return !missions || missions->mission_over;
}

uint32_t door_state(harness_t& h) {
    game_actor_u* player = h.actor();
    return player ? player->door_state : ACTOR_DOORS_CLOSED;
}

void clear_traffic(harness_t& h) {
    game_ctrl_u* drive = h.drive();
    traffic_u* cars = drive ? drive->traffic.get() : nullptr;
    if (!cars)
        return;
    cars->frozen = 1;
    // Takes the first slot each time instead of walking an index, because freeing a vehicle
    // changes the list being read.
    while (cars->active_count > 0)
        cars->free_vehicle(cars->active_slots[0]);
}

ghud_t* hud_state() {
    return ghud_get_services()->game_hud_state();
}

// An empty answer can also mean no HUD, no such view, or a view that is not of this text type.
std::string hud_text(uint32_t id) {
    ghud_t* hud = hud_state();
    auto* view = hud ? ui::unit_as<ui::text_common_u>(hud->find_view(id)) : nullptr;
    return view ? view->value.c_str() : "";
}

bool hud_visible(uint32_t id) {
    ghud_t* hud = hud_state();
    ui::view_u* view = hud ? hud->find_view(id) : nullptr;
    return view && view->is_visible();
}

// Also true while the harness itself holds the frames, as pause raises GAME_PAUSE_FRAME.
bool game_paused(harness_t& h) {
    game_proc_t* game = h.game();
    return game && (game->pause[GAME_PAUSE_PAGING] || game->pause[GAME_PAUSE_UPDATE] ||
                    game->pause[GAME_PAUSE_FRAME]);
}

} // namespace kelvo::harness
