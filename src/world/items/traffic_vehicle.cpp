/*
 * Moves an AI vehicle along its curve and on to the next item, and holds the registered queue
 * hooks. When follow_curve answers false, its leftover time is what start_on takes to carry the
 * vehicle into the next item.
 */
#include "world/items/traffic_vehicle.h"

#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/util/bezier.h"

#include <cmath>

namespace kelvo {
namespace {

traffic_queue_hooks_t g_default_queue;
traffic_queue_hooks_t* g_queue = nullptr;

} // namespace

float traffic_vehicle_t::lane_offset_at(float at) const {
    return std::fabs(offset_delta) > 1.0f ? offset_base + offset_delta * at : offset_base;
}

float traffic_vehicle_t::height_offset_at(float at) const {
    const float cm = std::fabs(height_delta) > 1.0f ? height_base + height_delta * at : height_base;
    return cm * 0.01f;
}

bool traffic_vehicle_t::follow_curve(float& remaining) {
    const bool has_length = length >= TRAFFIC_LENGTH_MIN;
    t = has_length ? distance / length : 1.0f;
    remaining = 0.0f;
    if (has_length && t <= 1.0f) {
        bezier_eval(curve_start, start_tangent, curve_end, end_tangent, t, &position, &tangent);
        rotation = quat_from_euler_deg(vec3_to_euler_deg(tangent));
        return true;
    }
    // At distance 12 on a curve of length 10, a speed of 4 leaves 0.5 seconds.
    if (speed > 0.0f && has_length)
        remaining = (distance - length) / speed;
    if (!std::isfinite(remaining) || remaining < 0.0f)
        remaining = 0.0f;
    return false;
}

void traffic_vehicle_t::start_on(kdop_item_u* next, int32_t next_lane, float remaining) {
    item = next;
    lane = next_lane;
    distance = 0.0f;
    next->ai_fill_vehicle_offsets(this);
    next->ai_precache_vehicle(this);
    // Added after the item's calls, which are handed the vehicle at distance 0.
    distance += speed * remaining;
}

void traffic_set_queue_hooks(traffic_queue_hooks_t* hooks) {
    g_queue = hooks;
}

// Falls back to the do-nothing default, so callers need not test for null.
traffic_queue_hooks_t* traffic_get_queue_hooks() {
    return g_queue ? g_queue : &g_default_queue;
}

} // namespace kelvo
