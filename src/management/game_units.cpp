/*
 * Holds the table of the game's unit types and the one unit system the game creates for itself.
 * game_units_acquire builds a bank and a system on it, or joins what is already there;
 * game_apply_unit_types then applies the table's rows to a registration phase, leaving out those
 * another step registers. A user count decides when game_units_release takes the system and bank
 * down again. The editor's step is only stored and handed back here. The shared state is plain
 * variables without a lock, so calls must not overlap between threads.
 */
#include "effects/environment/environment.h"
#include "effects/environment/weather.h"
#include "effects/particles/flare_hookups.h"
#include "effects/projected/projected_texture.h"
#include "kernel/msg.h"
#include "management/ctrl/game_ctrl.h"
#include "management/ctrl/menu_ctrl.h"
#include "management/ctrl/mission_manager.h"
#include "management/game_editor.h"
#include "management/game_local.h"
#include "management/game_ui.h"
#include "management/loading/loading.h"
#include "mission/bus_lane_mission_ctrl.h"
#include "mission/debriefing.h"
#include "mission/mission.h"
#include "mission/mission_ctrl.h"
#include "mission/prison_mission_ctrl.h"
#include "models/model_object.h"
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
#include "segment/segment_cache.h"
#include "traffic/traffic.h"
#include "units/reg_phase.h"
#include "units/unit_system.h"
#include "vehicle/camera/camera.h"
#include "vehicle/camera/edit_camera.h"
#include "vehicle/camera/menu_camera.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_data.h"
#include "vehicle/vehicle_recorded.h"
#include "vehicle/vehicle_storage.h"
#include "world/game_data.h"
#include "world/items/area_items.h"
#include "world/items/buildings_item.h"
#include "world/items/bus_stop_item.h"
#include "world/items/mission_items.h"
#include "world/items/model_items.h"
#include "world/items/mover_items.h"
#include "world/items/node_item.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/items/sign_item.h"
#include "world/items/traffic_light.h"
#include "world/light_timer.h"

namespace kelvo {
namespace {

// Where a type of the list waits for its class.
constexpr const char* MENUS = "the menu controller";
constexpr const char* PLAYER = "the player and its cameras";
// The module's steps that register some of the types themselves.
constexpr const char* HOOKUPS = "the flare, leaf and particle hookup classes";
// A row that carries one of these step names is skipped by game_apply_unit_types. The text is
// never compared, only tested for being there, so it can be reworded freely.
constexpr const char* GAME_SUPPORT = "the game-support classes";
// Rows with this name must match classes that game_ui_classes applies. A row marked so without an
// entry there would be registered by neither.
constexpr const char* GAME_UI = "the game's UI classes";
// The editor registers its own classes (game_set_editor_step).
constexpr const char* EDITOR_STEP = "the editor module's registration step";

// Every unit type of the game, in registration order. A type whose class does not exist yet
// names what it waits for; its arrival fills in the class here. A type that one of the module's
// own steps registers with its kin names that step and is left to it.
const game_unit_type_t game_unit_types[] = {
    // Screen handlers and widgets.
    {"bug_report_hdl", &bug_report_hdl_u::descriptor, nullptr},
    {"advert_msg", &advert_msg_u::descriptor, nullptr},
    {"mdisplayhdl", &mdisplayhdl_u::descriptor, nullptr},
    {"gfxtesthdl", &gfxtesthdl_u::descriptor, nullptr},
    {"mcontrols_kbdhdl", &mcontrols_kbdhdl_u::descriptor, nullptr},
    {"mcontrols_joyhdl", &mcontrols_joyhdl_u::descriptor, nullptr},
    {"maudiohdl", &maudiohdl_u::descriptor, nullptr},
    {"mission_selection", &mission_selection_u::descriptor, nullptr},
    {"intro_menu", &intro_menu_u::descriptor, nullptr},
    {"main_menu", &main_menu_u::descriptor, nullptr},
    {"shared_menu", &shared_menu_u::descriptor, nullptr},
    {"options_menu", &options_menu_u::descriptor, nullptr},
    // The option pages' base, which the page scripts name until their own handlers come.
    {"optionsbase", &optionsbase_u::descriptor, nullptr},
    {"game_hud", &game_hud_u::descriptor, nullptr},
    {"loading", &loading_u::descriptor, nullptr},
    {"ui_kbd_button", &ui_kbd_button_u::descriptor, nullptr, GAME_UI},
    {"ui_no_focus_button", &ui_no_focus_button_u::descriptor, nullptr, GAME_UI},
    {"ui_blinking_button", &ui_blinking_button_u::descriptor, nullptr, GAME_UI},
    {"ui_map", &ui_map_u::descriptor, nullptr},
    {"ui_map_overlay", &ui_map_overlay_u::descriptor, nullptr},
    {"ui_pip", &ui_pip_u::descriptor, nullptr},
    {"ui_gauge", &ui_gauge_u::descriptor, nullptr},
    // Controllers, map items and world data.
    {"menu_ctrl", &menu_ctrl_u::descriptor, nullptr},
    {"game_ctrl", &game_ctrl_u::descriptor, nullptr},
    {"segment_cache", &segment_cache_u::descriptor, nullptr},
    {"buildings_item", &buildings_item_u::descriptor, nullptr},
    {"kdop_item", &kdop_item_u::descriptor, nullptr},
    {"model_item", &model_item_u::descriptor, nullptr},
    {"animated_model_item", &animated_model_item_u::descriptor, nullptr},
    {"mission_point_item", &mission_point_item_u::descriptor, nullptr},
    {"quest_point_item", &quest_point_item_u::descriptor, nullptr},
    {"node_item", &node_item_u::descriptor, nullptr},
    {"prefab_item", &prefab_item_u::descriptor, nullptr},
    {"road_item", &road_item_u::descriptor, nullptr},
    {"no_weather_item", &no_weather_item_u::descriptor, nullptr},
    {"city_item", &city_item_u::descriptor, nullptr},
    {"mover_item", &mover_item_u::descriptor, nullptr},
    {"cut_plane_item", &cut_plane_item_u::descriptor, nullptr},
    {"bus_stop_item", &bus_stop_item_u::descriptor, nullptr},
    {"animated_model_data", &animated_model_data_u::descriptor, nullptr},
    {"menu_scene_data", &menu_scene_data_u::descriptor, nullptr},
    {"city_data", &city_data_u::descriptor, nullptr},
    {"road_data", &road_data_u::descriptor, nullptr},
    {"driver_data", &driver_data_u::descriptor, nullptr},
    {"save_meta_data", &save_meta_data_u::descriptor, nullptr},
    {"save_meta_data_table", &save_meta_data_table_u::descriptor, nullptr},
    {"bus_line_data", &bus_line_data_u::descriptor, nullptr},
    {"bus_line_data_table", &bus_line_data_table_u::descriptor, nullptr},
    {"high_score_data", &high_score_data_u::descriptor, nullptr},
    {"high_score_data_table", &high_score_data_table_u::descriptor, nullptr},
    {"edit_ctrl", nullptr, nullptr, EDITOR_STEP},
    {"top_camera", nullptr, nullptr, EDITOR_STEP},
    {"free_camera", nullptr, nullptr, EDITOR_STEP},
    {"editor_hud_hdl", nullptr, nullptr, EDITOR_STEP},
    {"editor_dialog_hdl", nullptr, nullptr, EDITOR_STEP},
    // Environment.
    {"environment", &environment_u::descriptor, nullptr},
    {"rain", &rain_u::descriptor, nullptr},
    {"snow", &snow_u::descriptor, nullptr},
    // Map item parts and effects.
    {"traffic_light_timer", &traffic_light_timer_u::descriptor, nullptr},
    {"sign_item", &sign_item_u::descriptor, nullptr},
    {"sign_overlay", &sign_overlay_u::descriptor, nullptr},
    {"tr_light_item", &tr_light_item_u::descriptor, nullptr},
    {"stamp_item", &stamp_item_u::descriptor, nullptr},
    {"flare_lamp", &flare_lamp_u::descriptor, nullptr, HOOKUPS},
    {"tree_leaf", &tree_leaf_u::descriptor, nullptr, HOOKUPS},
    {"flare_blink", &flare_blink_u::descriptor, nullptr, HOOKUPS},
    {"flare_traffic", &flare_traffic_u::descriptor, nullptr, HOOKUPS},
    {"flare_vehicle", &flare_vehicle_u::descriptor, nullptr, HOOKUPS},
    {"vehicle_particle", &vehicle_particle_u::descriptor, nullptr, HOOKUPS},
    {"model_particle", &model_particle_u::descriptor, nullptr, HOOKUPS},
    {"projected_texture", &projected_texture_u::descriptor, nullptr, GAME_SUPPORT},
    // Vehicles.
    {"vehicle_4wheel", &vehicle_4wheel_u::descriptor, nullptr},
    {"vehicle", &vehicle_u::descriptor, nullptr},
    {"vehicle_recorded", &vehicle_recorded_u::descriptor, nullptr},
    {"driver_recorder", &driver_recorder_u::descriptor, nullptr},
    {"driver_recorder_entry", &driver_recorder_entry_u::descriptor, nullptr},
    {"base_vehicle_data", &base_vehicle_data_u::descriptor, nullptr},
    {"driveable_vehicle_data", &driveable_vehicle_data_u::descriptor, nullptr},
    {"trailer_vehicle_data", &trailer_vehicle_data_u::descriptor, nullptr},
    {"chasis_data", &chasis_data_u::descriptor, nullptr},
    {"brakes_data", &brakes_data_u::descriptor, nullptr},
    {"engine_data", &engine_data_u::descriptor, nullptr},
    {"transmission_data", &transmission_data_u::descriptor, nullptr},
    {"wheel_data", &wheel_data_u::descriptor, nullptr},
    {"pacejka_data", &pacejka_data_u::descriptor, nullptr},
    {"sound_data", &sound_data_u::descriptor, nullptr},
    {"sound_engine_data", &sound_engine_data_u::descriptor, nullptr},
    {"sound_group_data", &sound_group_data_u::descriptor, nullptr},
    {"accessory_data", &accessory_data_u::descriptor, nullptr},
    // Player and cameras.
    {"vehicle_storage", &vehicle_storage_u::descriptor, nullptr},
    {"base_camera", &base_camera_u::descriptor, nullptr},
    {"actor_camera", &actor_camera_u::descriptor, nullptr},
    {"actor_behind_camera", &actor_behind_camera_u::descriptor, nullptr},
    {"actor_front_camera", &actor_front_camera_u::descriptor, nullptr},
    {"actor_driver_camera", &actor_driver_camera_u::descriptor, nullptr},
    {"mirror_camera", &mirror_camera_u::descriptor, nullptr},
    {"door_camera", &door_camera_u::descriptor, nullptr},
    {"debug_camera", &debug_camera_u::descriptor, nullptr},
    {"menu_camera", &menu_camera_u::descriptor, nullptr},
    {"edit_camera", &edit_camera_u::descriptor, nullptr},
    {"game_actor", &game_actor_u::descriptor, nullptr},
    {"game_actor_glass", &game_actor_glass_u::descriptor, nullptr},
    // Missions.
    {"mission_manager", &mission_manager_u::descriptor, nullptr},
    {"mission", &mission_u::descriptor, nullptr},
    {"base_mission_ctrl", &base_mission_ctrl_u::descriptor, nullptr},
    {"bus_lane_mission_ctrl", &bus_lane_mission_ctrl_u::descriptor, nullptr},
    {"prison_mission_ctrl", &prison_mission_ctrl_u::descriptor, nullptr},
    {"debriefing_data", &debriefing_data_u::descriptor, nullptr},
    {"debriefing_data_table", &debriefing_data_table_u::descriptor, nullptr},
    {"mission_debriefing", &mission_debriefing_u::descriptor, nullptr},
    // Traffic.
    {"traffic", &traffic_u::descriptor, nullptr},
    {"traffic_model", &traffic_model_u::descriptor, nullptr},
};

// Owned here and set only together with game_system. The system is built on this bank, so the bank
// has to outlive it.
unit_bank_t* game_bank = nullptr;
// Null until a step is set. Releasing the unit system does not clear it, so it stays in place for
// the next acquire.
game_editor_step_t editor_step = nullptr;
// Non-null only while the game's own system exists. A default system made elsewhere is never
// stored here, which is how release knows to leave it alone.
unit_system_t* game_system = nullptr;
// Counts acquires of the game's own system that are not yet released. It is zero whenever
// game_system is null.
uint32_t game_unit_users = 0;

} // namespace

// Tries three cases in order: join the game's own system, accept a default system made by someone
// else, or build a new one. The first test must come first, because the game's system is normally
// the default one too and the second case would return without counting the new user.
bool game_units_acquire() {
    if (game_system) {
        ++game_unit_users;
        return true;
    }
    // This system belongs to someone else, so no user is counted. With the count at zero, a
    // matching release returns at once and deletes nothing.
    if (get_default_unit_system())
        return true;
    const uint32_t index = get_default_unit_system_index();
    // There is no default system at this point. If the default index is within range but its slot
    // is empty, that is worth a warning, yet the setup goes on as usual. The range test comes
    // first so that get_unit_system is only asked for a valid index.
    if (index < UF_UNIT_SYTEMS_COUNT && !get_unit_system(index))
        msg_warning("[unit] Stealing the default unit system.");
    game_bank = new unit_bank_t;
    // The game's own types follow with its registration step (game_apply_unit_types), which
    // registers each of them once.
    game_register_common_unit_types(game_bank);
    // The common types are already in the bank when the system is created on it.
    game_system = new unit_system_t(game_bank);
    // From here on get_default_unit_system finds this system, which game_apply_unit_types needs
    // before it registers anything.
    set_default_unit_system(game_system);
    // The caller that caused the build is the first user and owes one release like any later one.
    game_unit_users = 1;
    return true;
}

// Replaces the step stored before; null removes it. The step is not run here, so setting it has no
// effect until someone fetches and calls it.
void game_set_editor_step(game_editor_step_t step) {
    editor_step = step;
}

// May return null, so the caller has to test the result before calling it.
game_editor_step_t game_get_editor_step() {
    return editor_step;
}

// Gives out the static table itself, which the caller must not free. It holds all rows, including
// those with a null type, such as "edit_ctrl", and those left to other steps, so a caller has to
// test each row before using its class.
const game_unit_type_t* game_unit_type_list(uint32_t& count) {
    // The division works because the array's full type is visible here. The returned pointer no
    // longer carries the length, hence the count.
    count = uint32_t(sizeof game_unit_types / sizeof game_unit_types[0]);
    return game_unit_types;
}

// The phase lives in reg, so the same walk serves whatever phase the caller set up. Rows are taken
// in table order each time, which makes their order in the table the order of registration.
bool game_apply_unit_types(reg_phase_t& reg) {
    // The bank's answer is not the game's concern: nested loads register a type again, and a
    // type another step already took down is simply gone. Without a unit system there is no
    // bank to register with.
    if (!get_default_unit_system())
        return true;
    // Two tests decide on a row. "vehicle" has a class and no step, so it is applied; "edit_ctrl"
    // has no class and is passed over; "ui_kbd_button" has a class but names a step, so it is left
    // to that step and not applied twice.
    for (const game_unit_type_t& type : game_unit_types)
        if (type.type && !type.registered_by)
            reg.apply_unit_type(type.type);
    return true;
}

// Each counted acquire needs one call. After two acquires the count is 2: the first release lowers
// it to 1 and returns, the second reaches 0 and goes on to delete.
void game_units_release() {
    // Testing for zero first keeps the unsigned count from wrapping round to its largest value on
    // a surplus call.
    if (game_unit_users == 0 || --game_unit_users != 0)
        return;
    // The system goes before the bank it was built on; the other order would leave it with a
    // dangling bank while it is destroyed.
    delete game_system;
    // Cleared so that the next acquire builds a new system instead of counting a user on a deleted
    // one.
    game_system = nullptr;
    delete game_bank;
    game_bank = nullptr;
}

} // namespace kelvo
