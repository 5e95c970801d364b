#include "kernel/msg.h"
#include "management/game_local.h"
#include "models/model_object.h"
#include "units/unit_system.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle_data.h"
#include "world/game_data.h"
#include "world/items/sign_item.h"

namespace kelvo {
namespace {

unit_bank_t* game_bank = nullptr;
unit_system_t* game_system = nullptr;
uint32_t game_unit_users = 0;

} // namespace

bool game_units_acquire() {
    if (game_system) {
        ++game_unit_users;
        return true;
    }
    if (get_default_unit_system())
        return true;
    const uint32_t index = get_default_unit_system_index();
    if (index < UF_UNIT_SYTEMS_COUNT && !get_unit_system(index))
        msg_warning("[unit] Stealing the default unit system.");
    game_bank = new unit_bank_t;
    game_register_common_unit_types(game_bank);
    // The definition units the world definitions read from their directories.
    world_register_game_data_types(game_bank);
    // The sign items and the sign overlays that sign models name as hookups.
    sign_register_types(game_bank);
    // The vehicle definitions, their sounds and storage, and the vehicles.
    vehicle_register_types(game_bank);
    // The cameras, read from "/def/camera".
    camera_register_types(game_bank);
    game_system = new unit_system_t(game_bank);
    set_default_unit_system(game_system);
    game_unit_users = 1;
    return true;
}

void game_units_release() {
    if (game_unit_users == 0 || --game_unit_users != 0)
        return;
    delete game_system;
    game_system = nullptr;
    delete game_bank;
    game_bank = nullptr;
}

} // namespace kelvo
