// The HUD state's view of the player's actor: speed, passengers, blinkers, doors, the mirror
// cameras and the actor's own HUD state.
#include "management/ctrl/game_hosts.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_data.h"
#include "world/base_ctrl.h"

namespace kelvo {
namespace {

// One object is shared by all callers. game_ghud_player points it at another actor, so a pointer
// obtained earlier then reports on the newer actor too.
game_ghud_player_t the_player;

vehicle_u* alive_bus(game_actor_u* actor) {
    vehicle_u* bus = actor->get_vehicle();
    return bus && bus->is_alive() ? bus : nullptr;
}

} // namespace

// The methods here use actor without a null test, so game_ghud_player must have accepted a unit
// before they are called.
float game_ghud_player_t::vehicle_speed() {
    return actor->vehicle_speed();
}

uint32_t game_ghud_player_t::seated_passenger_count() {
    return actor->get_seated_passenger_count();
}

uint32_t game_ghud_player_t::standing_passenger_count() {
    return actor->get_standing_passenger_count();
}

uint32_t game_ghud_player_t::total_capacity() {
    driveable_vehicle_data_u* data = actor->vehicle_definition();
    return data ? data->total_capacity : 0;
}

bool game_ghud_player_t::left_blinker_on() {
    // Without a live bus the blinker reads as off.
    vehicle_u* bus = alive_bus(actor);
    return bus && bus->left_blinker;
}

bool game_ghud_player_t::right_blinker_on() {
    vehicle_u* bus = alive_bus(actor);
    return bus && bus->right_blinker;
}

uint32_t game_ghud_player_t::stop_state() {
    return actor->door_state;
}

void game_ghud_player_t::select_mirror_camera(int32_t side) {
    base_ctrl_u* world = base_ctrl_current();
    if (!world)
        return;
    // Side 0 picks the left mirror and 1 the right; any other value, such as -1 or 2, gives null,
    // which clears the second camera below.
    mirror_camera_u* mirror = side == 0   ? actor->mirror_camera_left.get()
                              : side == 1 ? actor->mirror_camera_right.get()
                                          : nullptr;
    world->second_camera = mirror;
    // Only an existing mirror is updated, with zero elapsed time.
    if (mirror)
        mirror->update(0.0f);
}

ghud_t* game_ghud_player_t::hud() {
    return game_actor_hud_state(actor);
}

ghud_player_t* game_ghud_player(unit_base_t* unit) {
    // The order matters, since the later tests dereference the unit. A refused unit returns null
    // and leaves the shared object on its previous actor.
    if (!unit || !unit->is_alive() || !unit->is_kind_of(&game_actor_u::descriptor))
        return nullptr;
    the_player.actor = static_cast<game_actor_u*>(unit);
    return &the_player;
}

} // namespace kelvo
