// Checks of a running traffic that its soaks share: the queues and slot lists agree with each
// other, and every car and wheel pose is a finite number.
#pragma once

#include "physics/physics_frames.h"
#include "traffic/traffic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace kelvo {

// Every queue is a consistent list whose cars name it; counts match; every active car stands
// in one queue, or in none while it is between items (or marked for removal); cars on one item
// are ordered by t along each curve (lane changers aside); the slot lists partition 0..59.
inline void traffic_expect_consistent(traffic_u* traffic, const std::set<int32_t>& between,
                                      int step) {
    std::vector<int> seen(TRAFFIC_VEHICLES, 0);
    auto walk = [&](int32_t head, int32_t tail, const void* owner, int32_t slot) {
        uint32_t n = 0;
        int32_t prev = -1;
        // t is a place on the curve a car drives: only cars on the same curve of an item
        // compare (a car that rejoins its lane after a crash drives a curve of its own).
        std::map<std::pair<const kdop_item_u*, float>, float> last_t;
        for (int32_t at = head; at >= 0; at = traffic->car(at)->behind) {
            EXPECT_LT(n, TRAFFIC_VEHICLES) << "cycle, step " << step;
            if (n >= TRAFFIC_VEHICLES)
                break;
            const traffic_car_t* c = traffic->car(at);
            EXPECT_EQ(c->ahead, prev) << "step " << step;
            EXPECT_TRUE(traffic->is_active(uint32_t(at))) << "step " << step;
            EXPECT_EQ(c->queue_owner, owner) << "step " << step;
            EXPECT_EQ(c->queue_slot, slot) << "step " << step;
            ++seen[uint32_t(at)];
            if (!c->changing_lane) {
                const std::pair<const kdop_item_u*, float> curve(c->item.get(), c->length);
                auto it = last_t.find(curve);
                if (it != last_t.end()) {
                    EXPECT_LE(c->t, it->second) << "car " << at << " step " << step;
                }
                last_t[curve] = c->t;
            }
            prev = at;
            ++n;
        }
        EXPECT_EQ(tail, prev) << "step " << step;
        return n;
    };
    for (const auto_ptr_t<traffic_u::road_chain_t>& chain : traffic->chains) {
        uint32_t cars = 0;
        for (int32_t lane = -4; lane <= 4; ++lane)
            cars += walk(chain->lane_heads[lane + 4], chain->lane_tails[lane + 4], chain.get(),
                         lane);
        EXPECT_EQ(chain->car_count, cars) << "step " << step;
    }
    for (const auto_ptr_t<traffic_u::prefab_item_t>& record : traffic->prefab_records) {
        uint32_t cars = 0;
        for (uint32_t k = 0; k < record->curves.count(); ++k)
            cars += walk(record->curves[k].head, record->curves[k].tail, record.get(), int32_t(k));
        EXPECT_EQ(record->car_count, cars) << "step " << step;
    }
    std::vector<int> listed(TRAFFIC_VEHICLES, 0);
    for (uint32_t i = 0; i < traffic->active_count; ++i)
        ++listed[traffic->active_slots[i]];
    for (uint32_t i = 0; i < traffic->free_count; ++i)
        listed[traffic->free_slots[i]] += 2;
    for (uint32_t n = 0; n < TRAFFIC_VEHICLES; ++n) {
        ASSERT_TRUE(listed[n] == 1 || listed[n] == 2) << "record " << n << " step " << step;
        const traffic_car_t* c = traffic->car(int32_t(n));
        if (listed[n] == 2) {
            EXPECT_EQ(seen[n], 0) << "free record " << n << " queued, step " << step;
            EXPECT_EQ(c->queue_owner, nullptr);
            continue;
        }
        const bool aside = between.count(int32_t(n)) || c->stopped;
        EXPECT_EQ(seen[n], aside && !c->queue_owner ? 0 : 1) << "record " << n << " step " << step;
    }
    std::set<uint32_t> special(traffic->special_motion.begin(), traffic->special_motion.end());
    EXPECT_EQ(special.size(), traffic->special_motion.count());
    for (uint32_t n : special)
        EXPECT_TRUE(traffic->is_active(n)) << "step " << step;
}

inline bool traffic_pose_finite(const vec3_t& p, const quat_t& q) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(q.w) &&
           std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// The first active car with a pose that is not finite: its step, previous or drawn pose, its
// body's or a crash wheel's; -1 when every pose is finite.
inline int32_t traffic_first_unfinite_car(traffic_u* traffic) {
    for (uint32_t i = 0; i < traffic->active_count; ++i) {
        const int32_t n = int32_t(traffic->active_slots[i]);
        traffic_car_t* c = traffic->car(n);
        bool finite = traffic_pose_finite(c->position, c->rotation) &&
                      traffic_pose_finite(c->reference_position, c->prev_rotation) &&
                      traffic_pose_finite(c->draw_position, c->draw_rotation);
        if (physics_actor_dynamic_t* body = c->body.get(); body && body->scene) {
            const placement_t pose = get_pose_world(body);
            finite = finite && traffic_pose_finite(pose.position, pose.orientation);
        }
        for (const auto_ptr_t<physics_actor_dynamic_t>& wheel : c->wheel_bodies)
            if (wheel.get() && wheel->scene) {
                const placement_t pose = get_pose_world(wheel.get());
                finite = finite && traffic_pose_finite(pose.position, pose.orientation);
            }
        if (!finite)
            return n;
    }
    return -1;
}

} // namespace kelvo
