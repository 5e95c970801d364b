// The traffic unit: its 60 car records, their allocation and release, and the model pool.
#include "traffic/traffic.h"

#include "kernel/msg.h"
#include "models/model_resource.h"
#include "sound/sound.h"
#include "physics/physics.h"

#include <cmath>

namespace kelvo {
namespace {

constexpr uint32_t TRAFFIC_SEED = 1953781;

#define ATTR(cls, member, type, domain, name)                                                      \
    { &cls::descriptor, UNIT_ATTRIBUTE_OFFSET(cls, member), type, domain, name }
#define ATTR_END(cls)                                                                              \
    { &cls::descriptor, 0, UAT_END, nullptr, "" }

} // namespace

// ---- traffic_model_u ----

const unit_attribute_t traffic_model_u::attributes[] = {
    ATTR(traffic_model_u, wheel_f, UAT_STRING, nullptr, "wheel_f"),
    ATTR(traffic_model_u, wheel_r, UAT_STRING, nullptr, "wheel_r"),
    ATTR(traffic_model_u, speed, UAT_FLOAT, nullptr, "speed"),
    ATTR(traffic_model_u, speed_class, UAT_U32, nullptr, "speed_class"),
    ATTR(traffic_model_u, allowed_count, UAT_U32, nullptr, "allowed_count"),
    ATTR(traffic_model_u, attachable, UAT_BOOL, nullptr, "attachable"),
    ATTR(traffic_model_u, low_model_desc, UAT_RESOURCE_TIE, &MODEL_DESC_TIE_DOMAIN,
         "low_model_desc"),
    ATTR_END(traffic_model_u),
};
const unit_descriptor_t traffic_model_u::descriptor =
    unit_describe("traffic_model", "traffic_model_u", &unit_create<traffic_model_u>,
                  &unit_t::descriptor, traffic_model_u::attributes);

void traffic_model_u::destroy() {
    unit_t::destroy();
}

// ---- the car record ----

void traffic_car_t::reset() {
    passed_node.reset();
    item.reset();
    lane = 0;
    distance = 0.0f;
    lane_change_end = 0.0f;
    length = 0.0f;
    t = 0.0f;
    position = {0.0f, 0.0f, 0.0f};
    rotation = {1.0f, 0.0f, 0.0f, 0.0f};
    changing_lane = 0;
    reference_position = {0.0f, 0.0f, 0.0f};
    tangent = {0.0f, 0.0f, -1.0f};
    curve_start = curve_end = start_tangent = end_tangent = {0.0f, 0.0f, 0.0f};
    speed = 0.0f;
    stopped = 0;
    light_group = -1;
    light_timer.reset();
    route.clear();
    merging.clear();
    blinker_left = blinker_right = blinking = 0;
    hold_time = 0.0f;
    offset_delta = offset_base = height_base = height_delta = 0.0f;

    ahead = behind = -1;
    prev_rotation = draw_rotation = {1.0f, 0.0f, 0.0f, 0.0f};
    draw_position = {0.0f, 0.0f, 0.0f};
    wheel_angle = 0.0f;
    wheel_radius = 1.0f;
    base_speed = speed_offset = target_speed = 0.0f;
    model = 0;
    box_size = {0.0f, 0.0f, 0.0f};
    for (vec3_t& locator : wheel_locators)
        locator = {0.0f, -1.0f, 0.0f};
    state = 0;
    advanced = 0;
    length_sq = 0.0f;
    has_obstacle = 0;
    obstacle_dist_sq = obstacle_speed = safe_dist_sq = prev_ratio = 0.0f;
    shapes.clear();
    body.reset();
    wheel_count = 0;
    lights = 0;
    brake_timer = lane_change_timer = 0.0f;
    detail = 0;
    route_known = 0;
    engine_sound.reset();
    horn_sound.reset();
    instance_delay = 0.0f;
    player_dist_sq = 3.4028235e38f;
    queue_owner = nullptr;
    queue_on_prefab = false;
    queue_slot = 0;
}

void traffic_car_t::follow_target_speed(float step) {
    if (target_speed > speed) {
        speed = std::fmin(speed + 10.0f * step, target_speed);
    } else if (target_speed < speed) {
        brake_timer = 1.0f;
        speed = target_speed;
    }
}

// ---- traffic_u ----

const unit_attribute_t traffic_u::attributes[] = {ATTR_END(traffic_u)};
const unit_descriptor_t traffic_u::descriptor = unit_describe(
    "traffic", "traffic_u", &unit_create<traffic_u>, &unit_t::descriptor, traffic_u::attributes);

traffic_u::traffic_u(unit_system_t* system) : unit_t(system) {
    for (uint32_t i = 0; i < TRAFFIC_VEHICLES; ++i) {
        vehicles[i].index = i;
        vehicles[i].reset();
    }
    random.seed(TRAFFIC_SEED);
    init_controller_params();
}

void traffic_u::destroy() {
    if (traffic_get_queue_hooks() == this)
        traffic_set_queue_hooks(nullptr);
    for (traffic_car_t& c : vehicles)
        c.reset();
    free_count = 0;
    active_count = 0;
    special_motion.clear();
    chains.clear();
    prefab_records.clear();
    pool.clear();
    models.clear();
    colours.clear();
    unit_t::destroy();
}

bool traffic_u::is_active(uint32_t n) const {
    for (uint32_t i = 0; i < active_count; ++i)
        if (active_slots[i] == n)
            return true;
    return false;
}

float traffic_u::random_float() {
    return float(random.next_u32() >> 9) * (1.0f / 8388608.0f);
}

void traffic_u::add_special_motion(uint32_t n) {
    for (uint32_t held : special_motion)
        if (held == n)
            return;
    special_motion.prepend_copy(special_motion.count(), n);
}

void traffic_u::remove_special_motion(uint32_t n) {
    for (uint32_t i = 0; i < special_motion.count(); ++i) {
        if (special_motion[i] == n) {
            special_motion.remove(i);
            return;
        }
    }
}

int32_t traffic_u::alloc_vehicle() {
    // Only records with a pool entry are handed out; the last such free record goes.
    uint32_t at = free_count;
    for (uint32_t i = free_count; i-- > 0;) {
        if (free_slots[i] < pool.count()) {
            at = i;
            break;
        }
    }
    if (at == free_count)
        return -1;
    const uint32_t n = free_slots[at];
    for (uint32_t i = at; i + 1 < free_count; ++i)
        free_slots[i] = free_slots[i + 1];
    --free_count;
    active_slots[active_count++] = n;
    set_up_vehicle(&vehicles[n]);
    return int32_t(n);
}

void traffic_u::free_vehicle(uint32_t n) {
    if (n >= TRAFFIC_VEHICLES || !is_active(n))
        return;
    traffic_car_t* c = &vehicles[n];
    c->engine_sound.reset();
    c->horn_sound.reset();
    remove_special_motion(n);
    // Neighbours must not keep pointing at a reset record.
    dequeue(c);
    c->reset();
    for (uint32_t i = 0; i < active_count; ++i) {
        if (active_slots[i] != n)
            continue;
        for (uint32_t k = i; k + 1 < active_count; ++k)
            active_slots[k] = active_slots[k + 1];
        --active_count;
        break;
    }
    free_slots[free_count++] = n;
}

void traffic_u::set_up_vehicle(traffic_car_t* c) {
    c->reset();
    const model_pool_object_t* entry = pool[c->index].get();
    c->model = entry->model;
    const traffic_model_u* m = c->model < models.count() ? models[c->model].get() : nullptr;
    c->base_speed = m ? m->speed : 0.0f;
    c->wheel_count = 0;
    c->instance_delay = 0.11f;
    const float u = random_float();
    const float v = random_float();
    c->speed_offset = 5.0f * u - 5.0f * v;
    c->target_speed = std::fmin(c->base_speed + c->speed_offset, max_speed);
    c->speed = c->target_speed;
}

void traffic_register_types(unit_bank_t* bank) {
    bank->register_type(&traffic_model_u::descriptor);
    bank->register_type(&traffic_u::descriptor);
}

} // namespace kelvo
