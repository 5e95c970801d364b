#include "world/items/traffic_vehicle.h"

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

void traffic_set_queue_hooks(traffic_queue_hooks_t* hooks) {
    g_queue = hooks;
}

traffic_queue_hooks_t* traffic_get_queue_hooks() {
    return g_queue ? g_queue : &g_default_queue;
}

} // namespace kelvo
