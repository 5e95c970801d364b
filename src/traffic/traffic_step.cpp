// The traffic's frame update and fixed step: spawning far from the viewpoint, removal, distance
// classes, lights and wheels, interpolated poses, and the checks against the player's bus.
#include "effects/environment/environment.h"
#include "effects/packets/rpp_packets.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "physics/physics_frames.h"
#include "sound/sound.h"
#include "traffic/traffic.h"
#include "traffic/traffic_local.h"
#include "world/base_ctrl.h"
#include "world/defs/resource_server.h"
#include "world/items/road_item.h"

#include <cmath>
#include <cstdlib>

namespace kelvo {
namespace {

// Upper limit of new cars in one step, as a try_spawn call adds one at most.
constexpr uint32_t SPAWN_ATTEMPTS = 5;
// Chains above this many cars per metre of summed lane span get no new car.
constexpr float SPAWN_DENSITY_MAX = 0.04f;
// A chain qualifies with a road whose first node lies 200..500 m from the viewpoint.
constexpr float SPAWN_BAND_NEAR_SQ = 200.0f * 200.0f;
constexpr float SPAWN_BAND_FAR_SQ = 500.0f * 500.0f;
// A new car closer than 250 m is taken back at the end of the step.
constexpr float SPAWN_NEAR_SQ = 250.0f * 250.0f;
constexpr float SPAWN_GAP_MIN = 60.0f;
constexpr float SPAWN_ADVANCE = 0.01f;
// Well beyond the spawn band, so a fresh car is not removed again as soon as it drives a little
// further away.
constexpr float REMOVE_DRIVING_SQ = 750.0f * 750.0f;
constexpr float REMOVE_CRASHED_SQ = 200.0f * 200.0f;
// Distance classes: 0 beyond 250 m, 1 beyond 150 m, 2 beyond 50 m, else 3.
constexpr float DETAIL_0_SQ = 250.0f * 250.0f;
constexpr float DETAIL_1_SQ = 150.0f * 150.0f;
constexpr float DETAIL_2_SQ = 50.0f * 50.0f;
constexpr float LANE_SHIFT_DRAW = 0.999f;
constexpr float RAD_TO_DEG = 57.29577791868205f;
constexpr float SPIN_MIN_SPEED = 0.1f;
// LIGHT_HEAD is the bit that add_decals tests before it lays down a light patch.
constexpr uint32_t LIGHT_HEAD = 1, LIGHT_BRAKE = 2, LIGHT_LEFT = 4, LIGHT_RIGHT = 8;
// Bus checks.
constexpr float NO_BUS_LANE = -10.0f;
constexpr float BUS_LANE_KEEP = 0.65f;
// Cosine of 25 degrees.
constexpr float BUS_ALIGNED_COS = 0.9063078f;
constexpr float BUS_LANE_APART = 0.7f;
constexpr float WARNING_RAY_LENGTH = 20.0f;

float dist_sq(const vec3_t& a, const vec3_t& b) {
    return vec3_distance_sq(a, b);
}

// The active records as they stand; the loops below may free cars while they walk.
uint32_t snapshot(const uint32_t* active, uint32_t count, uint32_t* out) {
    for (uint32_t i = 0; i < count; ++i)
        out[i] = active[i];
    return count;
}

} // namespace

vec3_t traffic_u::viewpoint() const {
    base_ctrl_u* world = base_ctrl_current();
    return world ? world->view_position() : vec3_t{0.0f, 0.0f, 0.0f};
}

// Falls back to the record's own position when the car has no body or the body is in no scene. The
// interpolated pose suits drawing; the step pose suits checks made inside the fixed step.
vec3_t traffic_u::body_position(traffic_car_t* c, bool interpolated) {
    physics_actor_dynamic_t* body = c->body.get();
    if (!body || !body->scene)
        return c->position;
    return interpolated ? get_pose_world(body).position : get_step_pose_world(body).position;
}

// ---- frame update ----

void traffic_u::update(float dt) {
    if (frozen)
        return;
    for (uint32_t i = 0; i < active_count; ++i) {
        traffic_car_t* c = car(int32_t(active_slots[i]));
        if (c->body_instance.get())
            continue;
        // The delay runs down before the test, so a delay of 0 creates the instances in the same
        // frame. While body_instance stays empty and the delay negative, creation is tried again
        // on the next frame.
        if (c->instance_delay >= 0.0f)
            c->instance_delay -= dt;
        if (c->instance_delay < 0.0f)
            create_vehicle_instances(c);
    }
    // Runs once a frame and ahead of the steps; update_warning at the end relies on the bus data
    // read here.
    check_bus(dt);
    // Strictly more than one step: an accumulator of exactly one step waits for the next frame.
    accumulator += dt;
    // With a step of 0.05 s and 0.12 s gathered, two steps run and 0.02 s stays for the next
    // frame.
    while (accumulator > step_length) {
        step();
        accumulator -= step_length;
    }
    // Wraps once a second. It moves per frame, so all steps run in one frame see the same blinker
    // phase.
    blink_clock = std::fmod(blink_clock + dt, 1.0f);

    // The loop above leaves at most one step in the accumulator, so e stays within 0..1.
    const float e = accumulator / step_length;
    for (uint32_t i = 0; i < active_count; ++i) {
        traffic_car_t* c = car(int32_t(active_slots[i]));
        // Physics owns the pose of a crashed car; writing a pose or velocity here would override
        // the simulation.
        if (c->state == 1)
            continue;
        c->draw_position = vec3_lerp(c->position, c->reference_position, e);
        c->draw_rotation = quat_slerp(c->rotation, c->prev_rotation, e);
        if (physics_actor_dynamic_t* body = c->body.get()) {
            set_pose_world(body, {c->draw_position, c->draw_rotation});
            // The body follows the car; gravity must not pile up speed between the frames.
            set_linear_velocity_world(body, c->tangent * c->speed);
            body->set_angular_velocity({0.0f, 0.0f, 0.0f});
        }
        c->lane_change_timer -= dt;
        if (c->detail > 0 && c->body_instance.get())
            update_scene_light(c, dt);
        sound_u* engine = c->engine_sound.get();
        if (c->detail > 1 && engine) {
            // The sound's pose is refreshed for classes 2 and 3, the same ones for which step()
            // starts the engine.
            engine->set_position(c->draw_position);
            engine->params.velocity = c->tangent * c->speed;
            engine->flags |= SND_CHANGED;
        }
    }
    update_warning(dt);
}

void traffic_u::update_scene_light(traffic_car_t* c, float dt) {
    pp_scene_light_u* light = c->light_packet.get();
    if (!light)
        return;
    road_item_u* road = traffic_as_road(c->item.get());
    if (road && road->is_tunnel()) {
        // While a switch is in progress the blend is just advanced. A new switch has to wait for
        // its end, which keeps a car at a tunnel mouth from restarting the blend each frame.
        if (light->switching)
            light->update_master_blend(dt);
        else if (light->master_light() != rpp_tunnel_light.get() && rpp_tunnel_light.get())
            light->switch_master(rpp_tunnel_light.get(), 1.0f);
        // Leaves before the baked shadow is looked up, so that value does not dim a car lit by the
        // tunnel light.
        return;
    }
    if (light->switching) {
        light->update_master_blend(dt);
        return;
    }
    // The item's baked shadow at the car; full light without an item.
    kdop_item_u* item = c->item.get();
    const float shadow = item ? item->light_factor(c->position) : 1.0f;
    // Coming from another master, the car switches to the sun with the current shadow value; once
    // on the sun, the intensity follows the shadow directly.
    if (light->master_light() != rpp_sun_light.get()) {
        if (rpp_sun_light.get())
            light->switch_master(rpp_sun_light.get(), shadow);
    } else {
        // Full light until the car's turn in step() has set route_known.
        light->set_intensity(c->route_known ? shadow : 1.0f);
    }
}

// ---- fixed step ----

void traffic_u::step() {
    // The order matters: flagged cars go first, then lights, wheels and lane shifts, then
    // spawning, so that new cars take part in the movement and the distance check of the same
    // step. The speeds are set last, for the cars that remain.
    const float h = step_length;
    uint32_t cars[TRAFFIC_VEHICLES];
    remove_flagged();

    uint32_t n = snapshot(active_slots, active_count, cars);
    for (uint32_t i = 0; i < n; ++i) {
        // An earlier turn of this loop may have freed the car, so the snapshot is checked against
        // the live state.
        if (!is_active(cars[i]))
            continue;
        traffic_car_t* c = car(int32_t(cars[i]));
        spin_wheels(c);
        update_lights(c);
        if (c->state == 1) {
            update_crashed(c);
        } else if (random_float() > LANE_SHIFT_DRAW && traffic_as_road(c->item.get()) &&
                   !c->changing_lane) {
            // For a draw spread evenly over 0..1, a driving car gets here about once in a thousand
            // steps, and then just on a road and with no lane change under way.
            lane_shift(c);
        }
    }

    for (uint32_t i = 0; i < SPAWN_ATTEMPTS; ++i)
        try_spawn();

    for (uint32_t i = 0; i < active_count; ++i) {
        traffic_car_t* c = car(int32_t(active_slots[i]));
        // Kept before advance_queues runs, since update() blends between this stored pose and the
        // current one.
        c->reference_position = c->position;
        c->prev_rotation = c->rotation;
    }
    advance_queues(h);
    classify_distances();

    if (active_count > 0) {
        // One car per step gets its curves updated, which spreads the cost: with 40 cars, each has
        // its turn every 40 steps. Taking the remainder after adding also brings the cursor back
        // in range when cars have gone: cursor 9 with 4 cars left gives 10 % 4 = 2.
        route_cursor = (route_cursor + 1) % active_count;
        traffic_car_t* c = car(int32_t(active_slots[route_cursor]));
        if (kdop_item_u* item = c->item.get())
            item->ai_update_next_curves(c);
        c->route_known = 1;
        // The engine sound starts and stops on this turn too, so a change of distance class can
        // take a full round to be heard.
        if (sound_u* engine = c->engine_sound.get()) {
            if (c->state == 0 && c->detail >= 2)
                engine->play();
            else
                engine->stop();
        }
    }
    // Takes out the cars flagged by try_spawn and classify_distances above, before time is spent
    // on driving them.
    remove_flagged();

    n = snapshot(active_slots, active_count, cars);
    for (uint32_t i = 0; i < n; ++i) {
        if (!is_active(cars[i]))
            continue;
        traffic_car_t* c = car(int32_t(cars[i]));
        if (c->state == 1)
            continue;
        c->advanced = 0;
        drive_vehicle(c);
        c->follow_target_speed(h);
    }
}

// ---- spawning ----

traffic_u::road_chain_t* traffic_u::pick_spawn_chain(const vec3_t& view) {
    // Finds the emptiest chain that qualifies, which evens out the traffic over the chains; on a
    // tie the earlier one stays.
    road_chain_t* best = nullptr;
    float best_density = 0.0f;
    for (auto_ptr_t<road_chain_t>& held : chains) {
        road_chain_t* chain = held.get();
        if (!chain || chain->malformed || !(chain->lane_span > 0.0f))
            continue;
        // 6 cars on 200 m of lane span give 0.03 and pass; 9 cars give 0.045 and fail. The check
        // on lane_span above keeps this division from a zero.
        const float density = float(chain->car_count) / chain->lane_span;
        if (!(density <= SPAWN_DENSITY_MAX))
            continue;
        bool in_band = false;
        for (const link_ptr_t<road_item_u>& link : chain->items) {
            const road_item_u* road = link.get();
            const node_item_u* first = road ? road->start_node.get() : nullptr;
            if (!first)
                continue;
            // One road in the band is enough for the whole chain. The car may still land on
            // another of its roads, so try_spawn measures again after placing it.
            const float d2 = dist_sq(first->position, view);
            if (d2 >= SPAWN_BAND_NEAR_SQ && d2 <= SPAWN_BAND_FAR_SQ) {
                in_band = true;
                break;
            }
        }
        if (in_band && (!best || density < best_density)) {
            best = chain;
            best_density = density;
        }
    }
    return best;
}

// Lanes count from 1 outwards and the sign is the direction, so 0 is not returned. With n = 2 the
// result is 1, 2, -1 or -2; a one-way road gives positive lanes alone, and a chain reporting no
// lanes is treated as having one.
int32_t traffic_u::random_lane(road_chain_t* chain) {
    const road_item_u* first = chain->items.count() ? chain->items[0].get() : nullptr;
    const road_look_t* look = first ? road_item_u::get_road_look(first) : nullptr;
    const int32_t n = chain_lane_count(chain);
    const int32_t m = int32_t(random_below(uint32_t(n > 0 ? n : 1)));
    if ((look && look->one_way) || int32_t(random.next_u32()) < 0)
        return m + 1;
    return -(m + 1);
}

road_item_u* traffic_u::random_road_item(road_chain_t* chain) {
    const uint32_t count = chain->items.count();
    return count ? chain->items[random_below(count)].get() : nullptr;
}

bool traffic_u::find_spawn_gap(road_chain_t* chain, road_item_u* road, int32_t lane, float& t) {
    // Walks the lane's queue from its head backwards to the first car on this road. The walk is
    // capped at TRAFFIC_VEHICLES, so a damaged link cannot make it endless.
    int32_t at = lane_head(chain, lane);
    uint32_t walked = 0;
    while (at >= 0 && car(at)->item.get() != road && ++walked <= TRAFFIC_VEHICLES)
        at = car(at)->behind;
    if (at < 0 || walked > TRAFFIC_VEHICLES) {
        // No car of this lane was found on the road, so the middle is free.
        t = 0.5f;
        return true;
    }
    const traffic_car_t* ahead = car(at);
    // Compares the space ahead of the first car, the gaps between cars and the space behind the
    // last, and puts t in the middle of the largest. With cars at 0.7 and 0.2 the spaces are 0.3,
    // 0.5 and 0.2, so t = 0.2 + 0.25 = 0.45. This relies on t falling from the head backwards.
    float best = 1.0f - ahead->t;
    t = ahead->t + 0.5f * best;
    for (int32_t c = ahead->behind; c >= 0 && car(c)->item.get() == road && ++walked <= TRAFFIC_VEHICLES;
         c = car(c)->behind) {
        const float gap = ahead->t - car(c)->t;
        if (gap > best) {
            best = gap;
            t = car(c)->t + 0.5f * gap;
        }
        ahead = car(c);
    }
    if (ahead->t > best) {
        best = ahead->t;
        t = 0.5f * ahead->t;
    }
    // The gap is a fraction of the road: 0.5 of 200 m is 100 m and passes, 0.5 of 100 m is 50 m
    // and fails. On failure t has still been changed.
    return best * road->length >= SPAWN_GAP_MIN;
}

void traffic_u::place_vehicle(traffic_car_t* c, road_item_u* road, float t) {
    // A positive lane runs from the start node to the end node, a negative one the other way, so
    // the node already behind the car depends on the sign.
    c->passed_node = c->lane > 0 ? road->start_node.get() : road->end_node.get();
    c->distance = road->length * t;
    road->ai_fill_vehicle_offsets(c);
    road->ai_precache_vehicle(c);
    road->ai_advance_vehicle(c, SPAWN_ADVANCE);
}

// The checks up to alloc_vehicle change nothing but the random state. From there on a failure has
// to give the record back, as is done when insert_in_lane refuses the car.
void traffic_u::try_spawn() {
    if (free_count == 0)
        return;
    const vec3_t view = viewpoint();
    road_chain_t* chain = pick_spawn_chain(view);
    if (!chain)
        return;
    const int32_t lane = random_lane(chain);
    road_item_u* road = random_road_item(chain);
    if (!road || std::abs(lane) > TRAFFIC_LANE_MAX)
        return;
    // No new car is put on a road where a car listed in special_motion is; entries outside the
    // range of records are skipped.
    for (uint32_t n : special_motion)
        if (n < TRAFFIC_VEHICLES && car(int32_t(n))->item.get() == road)
            return;
    float t = 0.5f;
    if (!find_spawn_gap(chain, road, lane, t))
        return;
    const int32_t n = alloc_vehicle();
    if (n < 0)
        return;
    traffic_car_t* c = car(n);
    if (!insert_in_lane(c, road, lane, t)) {
        free_vehicle(uint32_t(n));
        return;
    }
    c->state = 0;
    // Taking over the speed of the car ahead keeps the new one from closing in on it or holding up
    // those behind.
    if (c->ahead >= 0)
        c->speed = c->target_speed = car(c->ahead)->speed;
    place_vehicle(c, road, t);
    // The stored and drawn poses start out equal, so the first blend does not begin at a place
    // left over in the record.
    c->reference_position = c->draw_position = c->position;
    c->prev_rotation = c->draw_rotation = c->rotation;
    if (physics_actor_dynamic_t* body = c->body.get())
        set_pose_world(body, {c->position, c->rotation});
    // A chain can qualify through a node 220 m away while the car ends up 100 m from the
    // viewpoint. Such a car is flagged rather than freed here, and so is one placed in front of a
    // car that is changing lanes.
    if (dist_sq(c->position, view) < SPAWN_NEAR_SQ ||
        (c->behind >= 0 && car(c->behind)->changing_lane))
        c->stopped = 1;
}

// ---- distances and removal ----

void traffic_u::remove_flagged() {
    // The index stays put after a removal, because free_vehicle shortens the list and another car
    // now stands at i; advancing would skip it.
    for (uint32_t i = 0; i < active_count;) {
        const uint32_t n = active_slots[i];
        if (vehicles[n].stopped)
            free_vehicle(n); // takes it out of its queue first
        else
            ++i;
    }
}

void traffic_u::classify_distances() {
    const vec3_t view = viewpoint();
    for (uint32_t i = 0; i < active_count; ++i) {
        traffic_car_t* c = car(int32_t(active_slots[i]));
        const bool crashed = c->state == 1;
        // A crashed car is measured where its body lies, as it may have slid away from the
        // recorded position.
        const float d2 = dist_sq(view, crashed ? body_position(c) : c->position);
        c->player_dist_sq = d2;
        // At 180 m the square is 32400, above 22500 but not above 62500, which gives class 1.
        // Comparing squares saves the root.
        c->detail = d2 > DETAIL_0_SQ ? 0 : d2 > DETAIL_1_SQ ? 1 : d2 > DETAIL_2_SQ ? 2 : 3;
        if (d2 > (crashed ? REMOVE_CRASHED_SQ : REMOVE_DRIVING_SQ))
            c->stopped = 1;
    }
}

// ---- lights and wheels ----

void traffic_u::update_lights(traffic_car_t* c) {
    const environment_u* environment = environment_u::current();
    // Clears just the four bits decided here; other bits of lights are carried over.
    uint32_t lights = c->lights & ~(LIGHT_HEAD | LIGHT_BRAKE | LIGHT_LEFT | LIGHT_RIGHT);
    if (environment && environment->night())
        lights |= LIGHT_HEAD;
    if (c->brake_timer > 0.0f) {
        lights |= LIGHT_BRAKE;
        c->brake_timer -= step_length;
    }
    // Lit in the first half of each second. The clock is shared, so cars blink in unison.
    if (blink_clock <= 0.5f) {
        if (c->blinker_left)
            lights |= LIGHT_LEFT;
        if (c->blinker_right)
            lights |= LIGHT_RIGHT;
    }
    c->lights = lights;
}

void traffic_u::spin_wheels(traffic_car_t* c) {
    float v = c->speed;
    if (c->state == 1) {
        v = 0.0f;
        if (physics_actor_dynamic_t* body = c->body.get(); body && body->scene) {
            vec3_t forward = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, body->step_pose.orientation);
            vec3_normalize_safe(forward);
            // Speed along the car's own forward axis, so sideways sliding does not turn the wheels
            // and rolling backwards turns them in reverse. Below 0.1 it counts as standing, which
            // stops jitter at rest.
            v = vec3_dot(body->get_linear_velocity() * body->scene->scale, forward);
            if (std::fabs(v) < SPIN_MIN_SPEED)
                v = 0.0f;
        }
    }
    // A wheel without a radius does not turn (a zero radius would make the angle infinite).
    if (!(c->wheel_radius > 0.0f))
        return;
    // At 10 m/s, a radius of 0.5 m and a step of 0.05 s the wheel turns 1 radian, about 57.3
    // degrees. fmod keeps the sign, so a reversing wheel at -10 becomes 350.
    float angle = std::fmod(c->wheel_angle + step_length * v / c->wheel_radius * RAD_TO_DEG, 360.0f);
    if (angle < 0.0f)
        angle += 360.0f;
    // The next angle builds on this one, so a single non-finite value would stay for good; the old
    // angle is kept instead.
    if (std::isfinite(angle))
        c->wheel_angle = angle;
}

// ---- the player's bus ----

void traffic_u::check_bus(float dt) {
    traffic_bus_t read;
    if (!host || !host->read_bus(read)) {
        // The reset also clears bus.present, which makes update_warning do nothing.
        bus = traffic_bus_t{};
        bus_lane = bus_front_lane = bus_rear_lane = NO_BUS_LANE;
        return;
    }
    bus = read;
    bus.present = true;
    // Without a mission the bus itself is still fresh for update_warning, but the lane values keep
    // their last state and no events are scored.
    if (!host->mission_running())
        return;

    vec3_t road_direction = {0.0f, 0.0f, 0.0f};
    bus_lane = host->bus_lane_position({bus.position, bus.rotation}, bus.item, road_direction);
    const bool wrong_way = host->bus_wrong_way();
    int32_t k = bus_prev_lane;
    const float kept = float(std::abs(bus_prev_lane));
    const float magnitude = std::fabs(bus_lane);
    // The last lane is held within 0.65 of it, so a bus on the line does not flicker between two.
    // From lane 2, a position of 2.6 stays 2 while 2.7 becomes 3. A position that is not finite or
    // is huge gives 0, as it cannot be rounded to an integer.
    if (!(magnitude >= kept - BUS_LANE_KEEP && magnitude <= kept + BUS_LANE_KEEP))
        k = std::isfinite(bus_lane) && magnitude < 1e6f ? int32_t(std::lround(bus_lane)) : 0;

    bus_front = bus.front;
    bus_rear = bus.rear;
    bus_front_lane = host->end_lane_position({bus_front, bus.rotation}, bus.item);
    bus_rear_lane = host->end_lane_position({bus_rear, bus.rotation}, bus.item);

    road_item_u* road = traffic_as_road(bus.item);
    const road_look_t* look = road ? road_item_u::get_road_look(road) : nullptr;
    const int32_t opposite = look ? look->param_i4 : 0;
    // A new lane number counts as a lane change just within one item; on crossing to another item
    // the numbering may differ.
    if (k != bus_prev_lane && road && bus.item == bus_prev_item.get()) {
        vec3_t forward = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, bus.rotation);
        vec3_normalize_safe(forward);
        vec3_normalize_safe(road_direction);
        // The absolute value accepts driving along or against the road's direction, within 25
        // degrees.
        const bool aligned = std::fabs(vec3_dot(road_direction, forward)) > BUS_ALIGNED_COS;
        if (aligned && !wrong_way && !(road->map_flags & ROAD_NO_TRAFFIC) && opposite != 0 &&
            k != 0 && std::abs(k) <= opposite + 1) {
            // Outward means away from the middle of the road: 1 to 2 calls for the right blinker,
            // 2 to 1 for the left.
            const bool outward = std::abs(bus_prev_lane) < std::abs(k);
            if (!(outward ? bus.blink_right : bus.blink_left))
                host->score_event(TRAFFIC_SCORE_USE_BLINKERS, "", 0);
        }
    }
    check_blinker_bonus(dt, k, road, opposite);
    // Stored last, since the checks above need the values of the previous frame.
    bus_prev_lane = k;
    bus_prev_item = bus.item;
}

void traffic_u::check_blinker_bonus(float dt, int32_t k, road_item_u* road, int32_t opposite) {
    bonus_timer -= dt;
    kdop_item_u* item = bus.item;
    if (item && item->is_alive() && item->type_id() == KDOP_ITEM_PREFAB) {
        // Passing a prefab with more than two nodes makes the bonus ready at once; a prefab with
        // two leaves the timer running.
        if (item->node_count() > 2)
            bonus_timer = 0.0f;
        return;
    }
    if (!road || k == bus_bonus_lane || k == 0 || std::abs(k) > opposite + 1)
        return;
    // Compared with bus_bonus_lane, which these early returns leave unchanged, so it can differ
    // from bus_prev_lane.
    const bool outward = std::abs(bus_bonus_lane) < std::abs(k);
    if (bonus_timer <= 0.0f && (outward ? bus.blink_right : bus.blink_left)) {
        host->score_event(TRAFFIC_SCORE_GREAT_BLINKERS_ROAD, "", 0);
        bonus_timer = bonus_reload;
    }
    // Updated whether or not the bonus was given, so one lane change is judged once.
    bus_bonus_lane = k;
}

void traffic_u::update_warning(float dt) {
    if (!host || !bus.present)
        return;
    base_ctrl_u* world = base_ctrl_current();
    physics_scene_t* scene = world ? world->physics_scene.get() : nullptr;
    traffic_car_t* hit_car = nullptr;
    if (scene) {
        // The ray starts 1 m above the bus's front point and runs 20 m straight ahead.
        const vec3_t origin = bus_front + vec3_t{0.0f, 1.0f, 0.0f};
        const vec3_t direction = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, bus.rotation);
        physics_ray_collision_t hit;
        if (ray_closest_world(scene, WORLD_RAY_GROUP_TRAFFIC, origin, direction,
                              WARNING_RAY_LENGTH, hit))
            hit_car = car_of_shape(hit.shape);
    }
    if (!hit_car) {
        // Nothing ahead lets the warning level fall at the rate it would otherwise rise.
        host->update_warning_level(-dt);
        return;
    }
    // A car in another lane is no reason to warn: lane 2 against a bus at 1.1 is 0.9 apart, so the
    // level falls. Unless both are on roads the lanes are not compared, and a hit raises the
    // level.
    const bool apart = bus.on_road && traffic_as_road(hit_car->item.get()) &&
                       std::fabs(float(hit_car->lane) - bus_lane) >= BUS_LANE_APART;
    host->update_warning_level(apart ? -dt : dt);
}

} // namespace kelvo
