// The driving logic of one car per fixed step: the nearest obstacle, the fuzzy speed controller,
// overtaking and the drift to an outer lane.
#include "kernel/math/quaternion.h"
#include "kernel/util/bezier.h"
#include "sound/sound.h"
#include "traffic/traffic.h"
#include "traffic/traffic_local.h"
#include "world/base_ctrl.h"
#include "world/items/road_item.h"
#include "world/light_timer.h"

#include <cmath>
#include <cstdlib>

namespace kelvo {
namespace {

// The open end of the fuzzy sets, also the speed of obstacles that do not move away.
constexpr float OPEN = 3.37e38f;
// Squared safe distance unit (30 m), the cone ahead (30 degrees).
constexpr float SAFE_UNIT_SQ = 900.0f;
constexpr float AHEAD_COS = 0.8660254f;
// Lane points along the rest of the car's curve whose cones also look ahead.
constexpr uint32_t AHEAD_SAMPLES = traffic_u::ahead_points_t::COUNT;
// Safe distance to the bus: 0.3 units; overtaking it within 2 units (60 m).
constexpr float BUS_SAFE_SQ = SAFE_UNIT_SQ * 0.3f * 0.3f;
constexpr float BUS_OVERTAKE_SQ = SAFE_UNIT_SQ * 2.0f * 2.0f;
// Lane values of the bus can be fractional. At 1.5 it is 0.5 from both lanes 1 and 2, so cars in
// either lane take it as an obstacle.
constexpr float BUS_LANE_APART = 0.7f;
constexpr float HORN_DIST_SQ = 225.0f;
constexpr float HORN_CHANCE = 0.99f;
// A draw above this comes about once in 300 steps, so a car keeps its speed offset for a while.
constexpr float REROLL_CHANCE = 0.99666f;
// Safe distance while the route is still unknown.
constexpr float UNKNOWN_ROUTE = 1.1f;
// The bus's blinker points: one lane aside, 5 m behind its rear.
constexpr float BUS_BLINK_BACK = 5.0f;

float dist_sq(const vec3_t& a, const vec3_t& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

vec3_t add3(const vec3_t& a, const vec3_t& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// 5 u - 5 u' with two draws in that order.
float random_offset(traffic_u* traffic) {
    // Separate statements fix the order of the draws; C++ leaves the order open for two calls
    // within one expression. Draws between 0 and 1 give an offset between -5 and 5.
    const float u = traffic->random_float();
    const float v = traffic->random_float();
    return 5.0f * u - 5.0f * v;
}

} // namespace

// A trapezoid with corners a <= b <= c <= d: 0 outside a..d, 1 on b..c, linear between. The set
// {2.5, 3, 3, 4} gives 3.5 a membership of (4 - 3.5) / (4 - 3) = 0.5. Either slope is reached with
// x strictly inside it, so sets with a == b or c == d never divide by zero.
float fuzzy_set_t::membership(float x) const {
    if (x < a || x > d)
        return 0.0f;
    if (x >= b && x <= c)
        return 1.0f;
    if (x < b)
        return (x - a) / (b - a);
    return (d - x) / (d - c);
}

// Must run before fuzzy_accel is used. The ratio sets class the distance in units of the safe
// distance, the change sets its difference from the step before. Neighbouring sets overlap, so the
// output blends from one class to the next instead of jumping.
void traffic_u::init_controller_params() {
    const float F = OPEN;
    const fuzzy_set_t ratio[5] = {{-F, -F, 0.5f, 1.0f},
                                  {0.5f, 1.0f, 1.0f, 2.5f},
                                  {1.5f, 2.5f, 2.5f, 3.0f},
                                  {2.5f, 3.0f, 3.0f, 4.0f},
                                  {3.0f, 5.0f, F, F}};
    const fuzzy_set_t change[5] = {{-F, -1.0f, -1.0f, -0.5f},
                                   {-1.0f, -0.5f, -0.5f, 0.0f},
                                   {-0.5f, 0.0f, 0.0f, 0.5f},
                                   {0.0f, 0.5f, 0.5f, 1.0f},
                                   {0.5f, 1.0f, F, F}};
    // Indexed by vote class: hard braking, braking, holding the speed, accelerating, accelerating
    // hard.
    const float output[5] = {-500.0f, -130.0f, 0.0f, 130.0f, 500.0f};
    for (uint32_t i = 0; i < 5; ++i) {
        controller_params.ratio[i] = ratio[i];
        controller_params.change[i] = change[i];
        controller_params.output[i] = output[i];
    }
}

// Each pair of a ratio set and a change set votes with the smaller of its two memberships, and the
// result is the mean of the outputs weighted by the votes. Ratio 2.75 with change 0 belongs half
// to ratio sets 2 and 3 and fully to change set 2: classes 2 and 3 get 0.5 each, which gives 0.5 *
// 130 / 1 = 65.
float traffic_u::fuzzy_accel(float ratio, float change) const {
    // The class a pair (i, k) votes for, by i + k.
    static const uint32_t vote_class[9] = {0, 0, 1, 1, 2, 3, 3, 4, 4};
    float votes[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float changes[5];
    for (uint32_t k = 0; k < 5; ++k)
        changes[k] = controller_params.change[k].membership(change);
    // A pair with a membership of exactly 0 votes 0, which changes no vote: it is skipped.
    for (uint32_t i = 0; i < 5; ++i) {
        const float r = controller_params.ratio[i].membership(ratio);
        if (r == 0.0f)
            continue;
        for (uint32_t k = 0; k < 5; ++k) {
            if (changes[k] == 0.0f)
                continue;
            const float w = std::fmin(r, changes[k]);
            // The strongest pair sets the vote of a class. Votes are not added up, so several weak
            // pairs do not outweigh one strong pair.
            float& vote = votes[vote_class[i + k]];
            vote = std::fmax(vote, w);
        }
    }
    float sum = 0.0f, weighted = 0.0f;
    for (uint32_t c = 0; c < 5; ++c) {
        sum += votes[c];
        weighted += votes[c] * controller_params.output[c];
    }
    return sum > 0.0f ? weighted / sum : 0.0f;
}

namespace {
// Whether point lies in the cone ahead of from along heading, seen from above.
bool in_cone(const vec3_t& from, const vec3_t& heading, const vec3_t& point) {
    // Height is left out, so a slope does not tilt a point out of the cone. The heading need not
    // have unit length, and a point exactly at from is not in the cone.
    const float ox = point.x - from.x, oz = point.z - from.z;
    const float hx = heading.x, hz = heading.z;
    const float lo = std::sqrt(ox * ox + oz * oz), lh = std::sqrt(hx * hx + hz * hz);
    return lo > 0.0f && lh > 0.0f && (ox * hx + oz * hz) / (lo * lh) > AHEAD_COS;
}
} // namespace

// Returns the squared straight distance to the point, or -1 if it is not ahead or no nearer than
// the obstacle already found. A result of 0 or more therefore lets the caller overwrite the
// obstacle without comparing again.
float traffic_u::ahead_dist_sq(const vec3_t& point, const traffic_car_t* c) const {
    const float d2 = dist_sq(point, c->position);
    if (c->has_obstacle && c->obstacle_dist_sq <= d2)
        return -1.0f;
    if (in_cone(c->position, c->tangent, point))
        return d2;
    // In a bend the car's own heading points off its path: the cones from the lane points
    // further along its curve see what stands round the bend.
    if (!(c->length >= TRAFFIC_LENGTH_MIN))
        return -1.0f;
    // drive_vehicle claims the shared points for its car, so the curve is evaluated once for many
    // obstacles. A call for another car works in the local copy and leaves the shared points
    // alone.
    ahead_points_t local;
    ahead_points_t& points = ahead_points.car == int32_t(c->index) ? ahead_points : local;
    if (!points.ready) {
        for (uint32_t k = 0; k < AHEAD_SAMPLES; ++k) {
            // Spreads the samples over the rest of the curve, the last one at its end. With t at
            // 0.2, four samples would lie at 0.4, 0.6, 0.8 and 1.0; the car's own place was tested
            // above.
            const float t = c->t + (1.0f - c->t) * float(k + 1) / float(AHEAD_SAMPLES);
            vec3_t at, heading;
            bezier_eval(c->curve_start, c->start_tangent, c->curve_end, c->end_tangent, t, &at,
                        &heading);
            const float offset = c->lane_offset_at(t);
            // Shifts the point sideways to where the car will drive. For a heading of (0, 0, -1) a
            // positive offset moves it towards +x, the right-hand side.
            points.at[k] = add3(at, {-heading.z * offset, 0.0f, heading.x * offset});
            points.heading[k] = heading;
        }
        points.ready = true;
    }
    for (uint32_t k = 0; k < AHEAD_SAMPLES; ++k)
        if (in_cone(points.at[k], points.heading[k], point))
            return d2;
    return -1.0f;
}

// Keeps the nearest obstacle; at equal distance the earlier one stays. The safe distance is stored
// squared, like the distance itself.
void traffic_u::set_obstacle(traffic_car_t* c, float d2, float other_length_sq, float other_speed) {
    if (c->has_obstacle && d2 >= c->obstacle_dist_sq)
        return;
    c->obstacle_dist_sq = d2;
    c->has_obstacle = 1;
    c->obstacle_speed = other_speed;
    c->safe_dist_sq = (c->length_sq + other_length_sq) * (c->route_known ? 1.0f : UNKNOWN_ROUTE);
}

namespace {
// Every state other than TRAFFIC_LIGHT_GO holds the car. Without a light group or a timer there is
// no light to obey.
bool red_light(const traffic_car_t* c) {
    const traffic_light_timer_u* timer = c->light_timer.get();
    return c->light_group != -1 && timer &&
           timer->group_state(uint32_t(c->light_group)) != TRAFFIC_LIGHT_GO;
}
} // namespace

void traffic_u::bus_obstacle(traffic_car_t* c, const vec3_t& point, float lane_value) {
    const float d2 = ahead_dist_sq(point, c);
    if (d2 < 0.0f)
        return;
    const bool car_on_road = traffic_as_road(c->item.get()) != nullptr;
    // With both on a road, a bus at least 0.7 lanes away is no obstacle: a car in lane 2 ignores a
    // bus at 1.2. This does not hold while the car changes lanes or while both blinkers of the bus
    // are on.
    if (!(bus.blink_left && bus.blink_right) && bus.on_road && car_on_road && !c->changing_lane &&
        std::fabs(float(c->lane) - lane_value) >= BUS_LANE_APART)
        return;
    c->obstacle_dist_sq = d2;
    c->has_obstacle = 1;
    c->obstacle_speed = bus.speed;
    c->safe_dist_sq = BUS_SAFE_SQ * (c->route_known ? 1.0f : UNKNOWN_ROUTE);
    if (d2 < BUS_OVERTAKE_SQ) {
        try_overtake(c);
        // A lane change may have replaced the curve, so the points sampled from the old one must
        // not be used for the next obstacle.
        ahead_points.ready = false;
    }
    sound_u* horn = c->horn_sound.get();
    // The random draw comes after the cheaper tests and happens only if they pass. Moving it would
    // shift the sequence of random numbers for the draws that follow.
    if (d2 < HORN_DIST_SQ && car_on_road && red_light(c) && horn && random_float() > HORN_CHANCE &&
        !(horn->flags & SND_REQUESTED)) {
        horn->set_position(c->position);
        horn->play();
    }
}

// Needs an obstacle to be set. The controller proposes a speed, and the limits below then act in
// order, a later one overriding an earlier one.
void traffic_u::speed_from_obstacle(traffic_car_t* c) {
    // Both distances are squared: 900 against a safe 225 gives a ratio of 2, twice the safe
    // distance. A safe distance of 0 would divide by zero, so it counts as wide open, or as 0 when
    // the obstacle is at the car itself.
    const float ratio = c->safe_dist_sq > 0.0f ? std::sqrt(c->obstacle_dist_sq / c->safe_dist_sq)
                        : c->obstacle_dist_sq > 0.0f ? OPEN
                                                     : 0.0f;
    const float change = ratio - c->prev_ratio;
    c->prev_ratio = ratio;
    const float accel = fuzzy_accel(ratio, change);
    const float dt = world_get_services()->frame_step();
    float target = std::fmax(c->speed + accel * dt, 0.0f);
    // Beyond the safe distance the car keeps at least three quarters of the obstacle's speed. For
    // a speed of OPEN the cap below turns this into the wished speed, so such an obstacle brakes
    // the car only from the safe distance inwards.
    if (target < 0.75f * c->obstacle_speed && c->obstacle_dist_sq > c->safe_dist_sq)
        target = 0.75f * c->obstacle_speed;
    // The 25 is added to a square, so the margin shrinks with distance: a safe 10 m becomes about
    // 11.2 m (the root of 125).
    const float close = c->safe_dist_sq + 25.0f;
    if (c->obstacle_dist_sq < close)
        target = std::fmin(target, c->obstacle_speed);
    target = std::fmin(target, wished_speed(c, c->speed_offset));
    const traffic_car_t* ahead = c->ahead >= 0 ? car(c->ahead) : nullptr;
    // With room in front the car creeps on at 5, or at a quarter of the speed of a moving car
    // ahead, so a queue closes up. Behind a crashed car it may stop.
    if ((!ahead || ahead->state != 1) && c->obstacle_dist_sq > close && target < 5.0f)
        target = ahead && ahead->speed > 0.1f ? 0.25f * ahead->speed : 5.0f;
    c->target_speed = target;
}

int32_t traffic_u::chain_lane_count(road_chain_t* chain) const {
    return chain->items.count() ? traffic_road_lanes(chain->items[0].get()) : 1;
}

uint32_t traffic_u::speed_class_of(const traffic_car_t* c) const {
    return c->model < models.count() && models[c->model].get() ? models[c->model]->speed_class : 1;
}

// Gathers the nearest obstacle from the bus, the cars in special motion, the queues and the light,
// then lets yielding and the hold time overwrite it, and last sets the target speed.
void traffic_u::drive_vehicle(traffic_car_t* c) {
    c->has_obstacle = 0;
    ahead_points.car = int32_t(c->index);
    ahead_points.ready = false;

    if (bus.present) {
        bus_obstacle(c, bus_front, bus_front_lane);
        bus_obstacle(c, bus_rear, bus_rear_lane);
        bus_obstacle(c, bus.position, bus_lane);
        const float w = ROAD_LANE_WIDTH;
        // Lane numbers grow outwards on both sides of the road, so the step inwards depends on the
        // sign: the left blinker points from lane 2 to 1 and from -2 to -1.
        const float s = bus_lane > 0.0f ? 1.0f : -1.0f;
        if (bus.blink_left)
            bus_obstacle(c,
                         add3(bus_rear, quat_rotate_vec3({-w, 0.0f, BUS_BLINK_BACK}, bus.rotation)),
                         bus_lane - s);
        if (bus.blink_right)
            bus_obstacle(c,
                         add3(bus_rear, quat_rotate_vec3({w, 0.0f, BUS_BLINK_BACK}, bus.rotation)),
                         bus_lane + s);
    }

    const float unknown = c->route_known ? 1.0f : UNKNOWN_ROUTE;
    for (uint32_t n : special_motion) {
        if (n == c->index || n >= TRAFFIC_VEHICLES)
            continue;
        const traffic_car_t* other = car(int32_t(n));
        const vec3_t p = other->state == 1 && other->body.get() ? other->body->get_pose().position
                                                                : other->draw_position;
        const float d2 = ahead_dist_sq(p, c);
        if (!(d2 > 0.0f))
            continue;
        c->obstacle_dist_sq = d2;
        c->obstacle_speed = OPEN;
        const float both = other->length_sq + c->length_sq;
        // The factors apply to squares: 0.25 halves the distance and 2.25 makes it one and a half
        // times as long. A sum of 100 gives 5 m behind a car changing lanes and 15 m behind any
        // other.
        if (other->changing_lane) {
            c->safe_dist_sq = 0.25f * both;
            c->obstacle_speed = other->speed;
        } else {
            c->safe_dist_sq = 2.25f * both;
        }
        c->safe_dist_sq *= unknown;
        c->has_obstacle = 1;
    }

    // The first car of a queue has nobody ahead in it, so it looks at the last car of each item on
    // its route. On a route that leads back to its own queue that can be the car itself.
    if (c->ahead < 0) {
        for (const driveable_item_t& entry : c->route) {
            const int32_t last = queue_tail_of(entry);
            if (last < 0 || last == int32_t(c->index))
                continue;
            const traffic_car_t* other = car(last);
            set_obstacle(c, dist_sq(c->position, other->position), other->length_sq, other->speed);
        }
    }

    if (red_light(c)) {
        const float x = (1.0f - c->t) * c->length;
        if (!c->has_obstacle || x * x < c->obstacle_dist_sq) {
            c->obstacle_dist_sq = x * x;
            c->obstacle_speed = OPEN;
            c->has_obstacle = 1;
            if (c->ahead >= 0) {
                c->safe_dist_sq = car(c->ahead)->length_sq;
            } else {
                // The first car at the light stops at the largest of the bus's value (81, or 9 m),
                // its own and those of the last cars on its route.
                float safe = std::fmax(BUS_SAFE_SQ, c->length_sq);
                for (const driveable_item_t& entry : c->route) {
                    const int32_t last = queue_tail_of(entry);
                    if (last >= 0)
                        safe = std::fmax(safe, car(last)->length_sq);
                }
                c->safe_dist_sq = safe;
            }
        }
    }

    if (random_float() > REROLL_CHANCE)
        c->speed_offset = random_offset(this);
    if (c->ahead >= 0) {
        const traffic_car_t* other = car(c->ahead);
        set_obstacle(c, dist_sq(c->position, other->position), other->length_sq, other->speed);
    }

    if (c->ahead < 0) {
        const float own_left = (1.0f - c->t) * c->length;
        bool yields = false;
        for (const driveable_item_t& entry : c->merging) {
            int32_t o = curve_head(find_prefab(entry.item.get()), entry.lane);
            // The car yields if one on a merging curve has less way left: with 20 m to go it waits
            // for a car halfway along a 30 m curve, which has 15 m left. The bound ends the walk
            // even if the links form a ring.
            for (uint32_t i = 0; o >= 0 && i < TRAFFIC_VEHICLES && !yields; ++i) {
                const traffic_car_t* other = car(o);
                yields = (1.0f - other->t) * other->length < own_left;
                o = other->behind;
            }
            if (yields)
                break;
        }
        if (yields) {
            // Distance 0 and speed 0 bring the target speed to 0 whatever was found before.
            c->has_obstacle = 1;
            c->obstacle_dist_sq = 0.0f;
            c->obstacle_speed = 0.0f;
            c->safe_dist_sq = SAFE_UNIT_SQ;
        }
    }

    if (c->hold_time > 0.0f) {
        c->has_obstacle = 1;
        c->hold_time -= step_length;
        c->obstacle_dist_sq = 0.0f;
        c->safe_dist_sq = SAFE_UNIT_SQ;
    }

    ahead_points.car = -1;
    if (c->has_obstacle) {
        speed_from_obstacle(c);
        // A car tries to pass the one ahead only if its speed class is at least as high.
        if (c->ahead >= 0 && speed_class_of(c) >= speed_class_of(car(c->ahead)))
            try_overtake(c);
    } else {
        c->target_speed = wished_speed(c, c->speed_offset);
    }
}

// Half of the draws try the next lane outwards, the other half the next one inwards. In lane -2 of
// 3 that is -3 or -1. A car in lane 1 or -1 does not go inwards, which would be lane 0.
void traffic_u::try_overtake(traffic_car_t* c) {
    if (c->changing_lane)
        return;
    road_chain_t* chain = chain_of(traffic_as_road(c->item.get()));
    if (!chain)
        return;
    if (c->ahead >= 0 &&
        dist_sq(c->draw_position, car(c->ahead)->draw_position) > 2.0f * 35.0f * c->length_sq)
        return;
    const float u = random_float();
    const int32_t n = chain_lane_count(chain);
    const int32_t s = c->lane > 0 ? 1 : -1;
    const int32_t magnitude = std::abs(c->lane);
    if (u <= 0.5f && magnitude < n)
        change_lane(c, c->lane + s);
    else if (u > 0.5f && magnitude != 1)
        change_lane(c, c->lane - s);
}

void traffic_u::lane_shift(traffic_car_t* c) {
    road_chain_t* chain = chain_of(traffic_as_road(c->item.get()));
    if (!chain)
        return;
    const int64_t n = chain_lane_count(chain);
    const int64_t magnitude = std::abs(c->lane);
    // Higher speed classes stop drifting further in: with 3 lanes, class 1 moves out from lanes 1
    // and 2, class 2 only from lane 1. Signed 64-bit values let the limit go below zero for a
    // class above the lane count.
    if (magnitude != n && magnitude < n - int64_t(speed_class_of(c)) + 1)
        change_lane(c, c->lane + (c->lane > 0 ? 1 : -1));
}

} // namespace kelvo
