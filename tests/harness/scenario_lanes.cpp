// The wrong-way monitor in the demo drive: the bus starts the demo mission at stop 1 and is
// carried along the loop, frame by frame on the ground, the way a driver keeping
// to the lane would take it: through the north-east and south-east bends in its own lane, then
// standing in its lane, then back the other way near the centre line, against the traffic.
// Every driving offence the monitor raises to the mission is counted and reported.
//
// The bus is carried rather than steered by the keys: at the frame rate of the sanitizer build
// the keyboard steering cannot hold a lane through a 30 m bend. Everything after the bus's pose
// is the game's own: the ground probe under the bus, the traffic's check of the bus, the lane
// routine, the monitor and the mission.
#include "harness/harness.h"

#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/util/bezier.h"
#include "management/ctrl/game_ctrl.h"
#include "vehicle/vehicle.h"
#include "world/controller.h"
#include "world/items/road_item.h"

#include <cmath>

namespace kelvo::harness {
namespace {

// The lane test reads the bus's place and heading, not its speed: the bends are taken at twice
// town speed, which halves the frames the sanitizer build spends on them.
constexpr float BENDS_SPEED = 24.0f;  // m/s
constexpr float SPEED = 12.0f;        // m/s, about 43 km/h
constexpr float LANE_OFFSET = 2.25f;  // the demo roads' lane 1, right of the centre line
constexpr float WRONG_OFFSET = 1.5f;  // against the traffic, inside the opposite lane
constexpr double BENDS_S = 20.0;      // 480 m: past both bends of the east side
constexpr double STAND_S = 3.0;       // six times the monitor's 0.5 s before an offence
constexpr double WRONG_WAY_S = 13.0;  // offences after 0.5 s and 11 s against the lane
constexpr uint32_t WRONG_WAY_OFFENCES = 2;

// Counts the monitor's offences and hands them on to the mission.
class offence_counter_t : public police_scoring_t {
  public:
    bool mission_running() const override { return next && next->mission_running(); }
    void scoring_event(uint32_t event, const char* text, float value) override {
        ++count;
        if (next)
            next->scoring_event(event, text, value);
    }
    police_scoring_t* next = nullptr;
    uint32_t count = 0;
};

road_item_u* as_road(kdop_item_u* item) {
    return item && item->is_alive() && item->type_id() == KDOP_ITEM_ROAD &&
                   item->is_kind_of(&road_item_u::descriptor)
               ? static_cast<road_item_u*>(item)
               : nullptr;
}

// The lane a driver follows: along the loop's roads from the road under the bus, forward
// (the roads' own direction) or backward, offset to the right of the direction of travel.
class lane_path_t {
  public:
    lane_path_t(road_item_u* road, bool forward, float offset)
        : road(road), forward(forward), offset(offset) {}

    // Moves distance metres on; false when the loop ends before.
    bool advance(float distance) {
        travelled += distance;
        for (uint32_t hops = 0; road && travelled > road->length; ++hops) {
            if (hops > 8)
                return false;
            travelled -= road->length;
            node_item_u* node = forward ? road->end_node.get() : road->start_node.get();
            road = node ? as_road(forward ? node->forward_item.get() : node->backward_item.get())
                        : nullptr;
        }
        return road != nullptr;
    }

    // The point of the lane and the direction of travel there.
    bool at(vec3_t& point, vec3_t& direction) const {
        vec3_t s, st, e, et;
        if (!road || !road->curve(s, st, e, et) || !(road->length > 0.0f))
            return false;
        const float t = std::fmin(travelled / road->length, 1.0f);
        bezier_eval(s, st, e, et, forward ? t : 1.0f - t, &point, &direction);
        if (!forward)
            direction = direction * -1.0f;
        direction.y = 0.0f;
        if (!vec3_normalize_safe(direction))
            return false;
        const vec3_t right = {-direction.z, 0.0f, direction.x};
        point = point + right * offset;
        return true;
    }

    road_item_u* road;
    bool forward;
    float offset;
    float travelled = 0.0f;
};

// Carries the bus along the path for seconds of game time at SPEED (0: standing), its chassis
// height above the lane kept; false when the path ran out.
bool carry(harness_t& h, lane_path_t& path, float height, double seconds, float speed) {
    const double end = h.game_time() + seconds;
    double last = h.game_time();
    while (h.game_time() < end) {
        vehicle_u* bus = h.bus();
        if (!bus)
            return false;
        const double now = h.game_time();
        if (!path.advance(float(now - last) * speed))
            return false;
        last = now;
        vec3_t point, direction;
        if (!path.at(point, direction))
            return false;
        bus->set_pose({{point.x, point.y + height, point.z}, quat_from_direction(direction)});
        bus->hold_still();
        h.tick();
    }
    return true;
}

} // namespace

void play_lanes(harness_t& h) {
    if (!h.begin_drive())
        return;
    game_ctrl_u* drive = h.drive();
    police_ctrl_u* police = drive ? drive->police.get() : nullptr;
    vehicle_u* bus = h.bus();
    if (!h.check(police && bus, "the drive has its wrong-way monitor and bus"))
        return;
    offence_counter_t counter;
    counter.next = police->scoring;
    police->scoring = &counter;

    // The mission put the bus at stop 1 in its lane, facing along the road.
    road_item_u* road = as_road(bus->ground_item.get());
    const placement_t start = bus->get_pose();
    if (!h.check(road != nullptr, "the bus stands on a road at stop 1")) {
        police->scoring = counter.next;
        return;
    }
    vec3_t s, st, e, et;
    road->curve(s, st, e, et);
    const vec3_t forward = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, start.orientation);
    const bool along = vec3_dot(forward, e - s) > 0.0f;
    // The path starts at the road's beginning; it is moved on to the bus.
    lane_path_t path(road, along, LANE_OFFSET);
    const vec3_t from = along ? s : e;
    path.travelled = std::sqrt(vec3_distance_sq({from.x, 0.0f, from.z},
                                                {start.position.x, 0.0f, start.position.z}));
    vec3_t point, direction;
    path.at(point, direction);
    const float height = start.position.y - point.y;
    h.report("bus at %.2f %.2f %.2f on road %u, along %d", start.position.x, start.position.y,
             start.position.z, road->map_index(), along);

    const bool bends = carry(h, path, height, BENDS_S, BENDS_SPEED);
    h.check(bends, "the bus is carried through the bends");
    h.report("in lane through the bends: %u offences, at %.1f %.1f", counter.count,
             h.bus()->get_pose().position.x, h.bus()->get_pose().position.z);
    h.check(counter.count == 0, "no offence in the lane through the bends");

    const bool stood = carry(h, path, height, STAND_S, 0.0f);
    h.report("standing in the lane: %u offences", counter.count);
    h.check(stood && counter.count == 0, "no offence standing in the lane");

    // Turned round on the same road, near the centre line on the far side: the wrong way.
    lane_path_t back(path.road, !path.forward, -WRONG_OFFSET);
    back.travelled = path.road->length - path.travelled;
    const uint32_t before = counter.count;
    const bool wrong = carry(h, back, height, WRONG_WAY_S, SPEED);
    h.check(wrong, "the bus is carried back against the traffic");
    h.report("the wrong way for %.0f s: %u offences", WRONG_WAY_S, counter.count - before);
    h.check(counter.count - before == WRONG_WAY_OFFENCES,
            "one offence when the bus turns against the lane and one after each pause");
    police->scoring = counter.next;
}

} // namespace kelvo::harness
