// The traffic's host in a drive: the player's bus, the running mission and the lane routine of
// the game controller that owns the traffic; and the wrong-way monitor's way to the mission.
#include "management/ctrl/game_ctrl.h"
#include "management/ctrl/game_hosts.h"
#include "kernel/math/vector.h"
#include "vehicle/vehicle.h"
#include "world/items/road_item.h"

namespace kelvo {
namespace {

// Reads the player through the given controller, not through the current world, so the answers
// stay tied to the drive that owns this host. A null controller or a dead player gives null.
game_actor_u* alive_actor(game_ctrl_u* ctrl) {
    game_actor_u* actor = ctrl ? ctrl->player.get() : nullptr;
    return actor && actor->is_alive() ? actor : nullptr;
}

// Null once the mission is over, even if the manager still holds the controller; this is what
// stops late offences from being scored.
base_mission_ctrl_u* running_mission(game_ctrl_u* ctrl) {
    mission_manager_u* manager = ctrl ? ctrl->mission_manager.get() : nullptr;
    return manager && !manager->mission_over ? manager->controller() : nullptr;
}

} // namespace

bool game_traffic_host_t::read_bus(traffic_bus_t& bus) {
    game_actor_u* actor = alive_actor(ctrl);
    vehicle_u* vehicle = actor ? actor->get_vehicle() : nullptr;
    // On false nothing in bus has been written, not even present, so the caller must go by the
    // result.
    if (!vehicle || !vehicle->is_alive())
        return false;
    const placement_t pose = vehicle->get_pose();
    bus.present = true;
    bus.position = pose.position;
    bus.rotation = pose.orientation;
    bus.speed = vehicle->speed;
    bus.blink_left = vehicle->left_blinker;
    bus.blink_right = vehicle->right_blinker;
    bus.front = vehicle->get_front_point();
    bus.rear = vehicle->get_rear_point();
    kdop_item_u* item = vehicle->ground_item.get();
    // The bus may still refer to an item that has died, which is passed on as null. on_road is
    // derived from this filtered item and so is false without one.
    bus.item = item && item->is_alive() ? item : nullptr;
    bus.on_road = bus.item && bus.item->is_kind_of(&road_item_u::descriptor);
    return true;
}

bool game_traffic_host_t::mission_running() {
    return running_mission(ctrl) != nullptr;
}

float game_traffic_host_t::bus_lane_position(const placement_t& placement, kdop_item_u* item,
                                             vec3_t& road_direction) {
    // Zeroed before the controller test, so the caller never reads an old direction.
    road_direction = {0.0f, 0.0f, 0.0f};
    if (!ctrl)
        return 0.0f;
    const float lane = ctrl->bus_lane_position(placement, item, &road_direction);
    // Scales the tangent to length 1, for example (3, 0, 4) to (0.6, 0, 0.8); off roads it stays
    // zero.
    vec3_normalize_safe(road_direction);
    return lane;
}

float game_traffic_host_t::end_lane_position(const placement_t& placement, kdop_item_u* item) {
    return ctrl ? ctrl->bus_lane_position(placement, item, nullptr, false) : 0.0f;
}

bool game_traffic_host_t::bus_wrong_way() {
    game_actor_u* actor = alive_actor(ctrl);
    return actor && actor->wrong_way;
}

void game_traffic_host_t::score_event(uint32_t kind, const char* text, int32_t value) {
    // The traffic counts in whole numbers and the controller in floats, hence the conversion; the
    // police scoring below already passes a float.
    if (base_mission_ctrl_u* mission = running_mission(ctrl))
        mission->score_event(mission_score_t(kind), text ? text : "", float(value));
}

void game_traffic_host_t::update_warning_level(float signed_dt) {
    if (game_actor_u* actor = alive_actor(ctrl))
        actor->update_warning_level(signed_dt);
}

bool game_police_scoring_t::mission_running() const {
    return running_mission(ctrl) != nullptr;
}

void game_police_scoring_t::scoring_event(uint32_t event, const char* text, float value) {
    if (base_mission_ctrl_u* mission = running_mission(ctrl))
        mission->score_event(mission_score_t(event), text ? text : "", value);
}

} // namespace kelvo
