// AI vehicles as the lane operations of roads and prefabs see them, and the traffic queue's
// operations those lane operations call when a vehicle moves from item to item.
//
// On a road a vehicle's lane is signed: lanes above 0 run from the start node to the end node,
// 0 and below run back. On a prefab the lane is the index of the prefab curve it follows.
#pragma once

#include "k3core/collections/arrays.h"
#include "kernel/math/math_types.h"
#include "units/unit_ptr.h"
#include "world/items/map_item.h"
#include "world/items/node_item.h"

#include <cstdint>

namespace kelvo {

class traffic_light_timer_u;

// A curve shorter than this (metres) counts as passed at once.
inline constexpr float TRAFFIC_LENGTH_MIN = 1e-4f;
// One advance crosses at most this many joins of roads and prefab curves; a vehicle still past
// its end then stops.
inline constexpr uint32_t TRAFFIC_ADVANCE_STEPS_MAX = 64;

// What the road and prefab lane operations read and write of an AI vehicle. Lengths in metres,
// the height offsets in centimetres.
struct traffic_vehicle_t {
    // The lateral offset at t: the delta counts only when its magnitude exceeds 1.
    float lane_offset_at(float t) const;
    // The height offset at t in metres, the delta likewise.
    float height_offset_at(float t) const;
    // Places the vehicle at distance along its curve (t, position, unit tangent, rotation; no
    // lane offsets) and answers true while it is on the curve. Past the end, or on a curve
    // shorter than TRAFFIC_LENGTH_MIN, it answers false with the time left after the end in
    // remaining: none for a curve passed at once or a vehicle that does not move.
    bool follow_curve(float& remaining);
    // Puts the vehicle at the start of lane on item, with the item's offsets and curve, and
    // moves it on by the distance of remaining seconds; the item then places it.
    void start_on(kdop_item_u* next, int32_t next_lane, float remaining);

    link_ptr_t<node_item_u> passed_node;
    link_ptr_t<kdop_item_u> item;
    int32_t lane = 1;
    float distance = 0.0f;
    float lane_change_end = 0.0f;
    float length = 0.0f;
    float t = 0.0f;
    vec3_t position = {0.0f, 0.0f, 0.0f};
    quat_t rotation = {1.0f, 0.0f, 0.0f, 0.0f};
    uint8_t changing_lane = 0;
    vec3_t reference_position = {0.0f, 0.0f, 0.0f};
    vec3_t tangent = {0.0f, 0.0f, -1.0f};
    vec3_t curve_start = {0.0f, 0.0f, 0.0f};
    vec3_t curve_end = {0.0f, 0.0f, 0.0f};
    vec3_t start_tangent = {0.0f, 0.0f, 0.0f};
    vec3_t end_tangent = {0.0f, 0.0f, 0.0f};
    float speed = 0.0f; // m/s
    uint8_t stopped = 0;
    int32_t light_group = -1;
    link_ptr_t<traffic_light_timer_u> light_timer;
    array_dyn_t<driveable_item_t> route;
    array_dyn_t<driveable_item_t> merging;
    uint8_t blinker_left = 0;
    uint8_t blinker_right = 0;
    uint8_t blinking = 0;
    float hold_time = 0.0f; // seconds the vehicle halts before it drives on
    float offset_delta = 0.0f;
    float offset_base = 0.0f;
    float height_base = 0.0f;
    float height_delta = 0.0f;
};

// The traffic queue's side of a vehicle moving between items. The traffic code registers its
// queue; until it does, these do nothing (and a road accepts every vehicle). The lane
// operations set the vehicle's item and lane themselves after an accepted enter.
class traffic_queue_hooks_t {
  public:
    virtual ~traffic_queue_hooks_t() = default;
    // Takes the vehicle out of the queue of its current road or prefab.
    virtual void leave_item(traffic_vehicle_t* vehicle) {}
    // Queues the vehicle on the road's lane; false when the queue refuses the lane.
    virtual bool enter_road(kdop_item_u* road, traffic_vehicle_t* vehicle, int32_t lane) {
        return true;
    }
    // Queues the vehicle on the prefab's curve.
    virtual void enter_prefab(kdop_item_u* prefab, traffic_vehicle_t* vehicle, int32_t curve) {}
    // Takes the vehicle off the lane-change list and clears its lane-change flags.
    virtual void end_lane_change(traffic_vehicle_t* vehicle) {}
};

// Null unregisters.
void traffic_set_queue_hooks(traffic_queue_hooks_t* hooks);
traffic_queue_hooks_t* traffic_get_queue_hooks();

} // namespace kelvo
