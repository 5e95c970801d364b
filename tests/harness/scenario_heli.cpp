// The helicopter mission ("map demo mission.heli") played the way a driver would: the
// helicopter is seen from behind the bus (one frame with it and one, of the same instant,
// without it, so the end-to-end test can tell it from sky and road); the bus follows it for a
// while and it flies on; the bus holds back far away and the mission scores the follow penalty
// every 10 s while the helicopter slows down to wait; the bus is set through each checkpoint
// gate from its approach side, each scoring its bonus; at the last stop the doors open and the
// mission finishes with its three debriefing rows. The roads are empty: no car can run into a
// bus that appears out of nowhere.
#include "harness/harness.h"
#include "harness/mission_steps.h"
#include "harness/projector.h"

#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "management/ctrl/game_ctrl.h"
#include "management/ctrl/mission_manager.h"
#include "management/game_proc.h"
#include "mission/debriefing.h"
#include "mission/mission.h"
#include "mission/mission_host.h"
#include "mission/prison_mission_ctrl.h"
#include "models/model_object.h"
#include "render/front/r_context.h"
#include "vehicle/actor/game_actor.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace kelvo::harness {
namespace {

constexpr double LOAD_LIMIT_S = 600.0;
constexpr double DOORS_LIMIT_S = 120.0;
// The bus stands this far short of the helicopter to look at it from behind.
constexpr float VIEW_BACK = 100.0f;
// Following: this far behind the helicopter, a second of game time per step.
constexpr float FOLLOW_BACK = 10.0f;
constexpr uint32_t FOLLOW_STEPS = 8;
// Holding back: 25 s out of the helicopter's 200 m circle.
constexpr double HOLD_BACK_S = 25.0;
// The bus is set this far before and beyond a gate's plane.
constexpr float GATE_SIDE = 12.0f;

prison_mission_ctrl_u* prison(harness_t& h) {
    mission_manager_u* missions = mission_manager(h);
    base_mission_ctrl_u* ctrl = missions ? missions->controller() : nullptr;
    return ctrl && ctrl->is_alive() && ctrl->is_kind_of(&prison_mission_ctrl_u::descriptor)
               ? static_cast<prison_mission_ctrl_u*>(ctrl)
               : nullptr;
}

void report_score(harness_t& h, const char* when) {
    if (prison_mission_ctrl_u* ctrl = prison(h))
        h.report("score %s: bonus %u %.0f penalty %u %.0f mission time %.1f s", when,
                 ctrl->bonus_count, ctrl->bonus_total, ctrl->penalty_count, ctrl->penalty_total,
                 ctrl->mission_time);
}

// The bus set at position facing along the flat dir, on the ground.
void set_bus(harness_t& h, const vec3_t& position, const vec3_t& dir) {
    vehicle_u* bus = h.bus();
    if (!bus)
        return;
    vec3_t at = position;
    at.y += 1.0f;
    bus->set_pose({at, heading_to(dir)});
    bus->place_on_ground();
}

// The helicopter's flat heading.
vec3_t helicopter_heading(const prison_mission_ctrl_u* ctrl) {
    return flat_forward(ctrl->helicopter_placement.orientation);
}

vec3_t on_ground(vec3_t p) {
    p.y = 0.0f;
    return p;
}

// With the game held still, the bus VIEW_BACK metres behind the helicopter along its heading
// and the camera behind the bus: the frame with the helicopter and the one without it.
void see_helicopter(harness_t& h, prison_mission_ctrl_u* ctrl) {
    pause(h, true);
    const vec3_t ahead = helicopter_heading(ctrl);
    set_bus(h, on_ground(ctrl->helicopter_placement.position) - ahead * VIEW_BACK, ahead);
    h.actor()->set_camera_mode(ACTOR_CAMERA_BEHIND);
    h.tick(3);

    base_camera_u* camera = h.actor()->active_camera();
    game_proc_t* game = h.game();
    uint32_t width = 0, height = 0;
    game->context->get_output_size(width, height);
    const projector_t projector(camera->placement(), game->main_viewport, height);
    model_geom_u* geom = ctrl->helicopter->model_geom.get();
    const aabox_t box = geom ? geom->get_bounding_box() : aabox_t{};
    screen_box_t shown;
    const placement_t& pose = ctrl->helicopter_placement;
    for (float x : {box.min.x, box.max.x})
        for (float y : {box.min.y, box.max.y})
            for (float z : {box.min.z, box.max.z})
                projector.add(shown, pose.position + quat_rotate_vec3({x, y, z}, pose.orientation));
    h.report("picture %u x %u", width, height);
    h.report("helicopter at %.1f %.1f %.1f", pose.position.x, pose.position.y, pose.position.z);
    h.report("helicopter box %.1f %.1f %.1f %.1f", shown.x0, shown.y0, shown.x1, shown.y1);
    const float top = float(height) - game->main_viewport.top;
    const float bottom = float(height) - game->main_viewport.bottom;
    h.check(geom && !shown.behind && shown.x0 >= game->main_viewport.left &&
                shown.x1 <= game->main_viewport.right && shown.y0 >= top && shown.y1 <= bottom &&
                shown.x1 - shown.x0 >= 4.0f,
            "the helicopter lies inside the game view");
    h.check(h.capture("heli"), "the frame with the helicopter is captured");
    // The same instant without the helicopter model.
    owner_ptr_t<model_object_u> kept(ctrl->helicopter.release());
    h.tick(2);
    h.check(h.capture("heli_hidden"), "the frame without the helicopter is captured");
    ctrl->helicopter = std::move(kept);
    pause(h, false);
}

// The bus keeps FOLLOW_BACK metres behind the helicopter: it flies on and nothing is scored.
void follow_helicopter(harness_t& h) {
    prison_mission_ctrl_u* ctrl = prison(h);
    const vec3_t start = ctrl->helicopter_placement.position;
    const uint32_t start_point = ctrl->way_point;
    const uint32_t penalties = ctrl->penalty_count;
    for (uint32_t i = 0; i < FOLLOW_STEPS && (ctrl = prison(h)); ++i) {
        const vec3_t ahead = helicopter_heading(ctrl);
        set_bus(h, on_ground(ctrl->helicopter_placement.position) - ahead * FOLLOW_BACK, ahead);
        h.wait_game(1.0);
    }
    if (!h.check(ctrl != nullptr, "the mission runs while the bus follows"))
        return;
    const vec3_t& now = ctrl->helicopter_placement.position;
    h.report("helicopter flew from %.1f %.1f %.1f to %.1f %.1f %.1f, way point %u to %u, "
             "speed %.1f",
             start.x, start.y, start.z, now.x, now.y, now.z, start_point, ctrl->way_point,
             ctrl->speed);
    h.check(vec3_distance_sq(start, now) > 400.0f, "the helicopter flies on while the bus follows");
    h.check(ctrl->speed > 20.0f, "the helicopter flies at full speed with the bus near");
    h.check(ctrl->penalty_count == penalties, "following scores no penalty");
}

// The bus waits at the mission's stop farthest from the helicopter for HOLD_BACK_S seconds.
void hold_back(harness_t& h) {
    prison_mission_ctrl_u* ctrl = prison(h);
    mission_u* def = ctrl->definition();
    uint32_t far_stop = 0;
    float far = -1.0f;
    for (uint32_t i = 0; i < ctrl->stop_count; ++i) {
        const float d = std::sqrt(vec3_distance_sq(ctrl->get_node_position(ctrl->stop_node(i)),
                                                   ctrl->helicopter_placement.position));
        if (d > far) {
            far = d;
            far_stop = i;
        }
    }
    h.report("holding back at stop %u, %.0f m from the helicopter", far_stop, far);
    if (!h.check(def && far > 250.0f, "a stop lies out of the helicopter's circle"))
        return;
    const uint32_t penalties = ctrl->penalty_count;
    const float total = ctrl->penalty_total;
    const uint32_t node = ctrl->stop_node(far_stop);
    set_bus(h, ctrl->get_node_position(node), flat_forward(ctrl->get_stop_orientation(node)));
    h.wait_game(HOLD_BACK_S);
    if (!h.check((ctrl = prison(h)) != nullptr, "the mission runs while the bus holds back"))
        return;
    h.report("holding back scored %u penalties, %.0f; helicopter speed %.2f",
             ctrl->penalty_count - penalties, ctrl->penalty_total - total, ctrl->speed);
    h.check(ctrl->penalty_count - penalties == 2 && ctrl->penalty_total - total == -20.0f,
            "holding back scores -10 every 10 s");
    h.check(ctrl->speed == 0.0f, "the helicopter waits for the bus");
}

// The bus set before each checkpoint gate on its approach side, then beyond it.
void pass_gates(harness_t& h) {
    prison_mission_ctrl_u* ctrl = prison(h);
    uint32_t passed = 0;
    const uint32_t gates = ctrl->stop_count - 2;
    while ((ctrl = prison(h)) && ctrl->current_stop + 1 < ctrl->stop_count) {
        const uint32_t stop = ctrl->current_stop;
        const vec3_t p = ctrl->checkpoint_position;
        const vec3_t s = ctrl->gate_plane.normal;
        const float bonus = ctrl->bonus_total;
        // Approach side: where the gate plane's normal points; then across the plane.
        set_bus(h, p + s * GATE_SIDE, -s);
        h.tick(2);
        const int32_t before = prison(h) ? prison(h)->gate_side : -2;
        set_bus(h, p - s * GATE_SIDE, -s);
        h.tick(2);
        if (!(ctrl = prison(h)))
            break;
        h.report("gate %u at %.1f %.1f %.1f: side before %d, bonus %+.0f, current stop %u", stop,
                 p.x, p.y, p.z, before, ctrl->bonus_total - bonus, ctrl->current_stop);
        char what[96];
        std::snprintf(what, sizeof what, "driving through gate %u scores +100", stop);
        if (!h.check(ctrl->current_stop == stop + 1 && ctrl->bonus_total - bonus == 100.0f, what))
            break;
        ++passed;
    }
    h.report("gates passed %u of %u", passed, gates);
    h.check(passed == gates, "every gate is passed in order");
}

// At the last stop: placed in its zone, the doors open and the mission finishes.
void finish_at_last_stop(harness_t& h) {
    prison_mission_ctrl_u* ctrl = prison(h);
    ctrl->place_at_stop();
    h.tick(2);
    const auto stands = [&] {
        vehicle_u* bus = h.bus();
        return bus && bus->speed * 3.6f <= ACTOR_DOOR_SPEED_KMH;
    };
    h.check(h.wait_until(stands, DOORS_LIMIT_S), "the bus stands at the last stop");
    h.check(prison(h) && prison(h)->in_stop_zone(), "the bus stands in the last stop's zone");
    report_score(h, "final");
    h.press(SDL_SCANCODE_RETURN);
    if (!h.check(h.wait_until([&] { return mission_over(h); }, DOORS_LIMIT_S),
                 "the doors open and the mission finishes"))
        return;
    mission_manager_u* missions = mission_manager(h);
    unit_base_t* table = missions ? missions->debriefing_table.get() : nullptr;
    auto* rows = table && table->is_kind_of(&debriefing_data_table_u::descriptor)
                     ? static_cast<debriefing_data_table_u*>(table)
                     : nullptr;
    h.check(rows && rows->row_count == 3, "the debriefing has three rows");
    for (uint32_t i = 0; rows && i < rows->row_count; ++i)
        if (const debriefing_data_u* row = rows->row(i))
            h.report("debriefing row %u \"%s\" count %u value %d format %c", i, row->text.c_str(),
                     row->count, row->value, row->format);
    if (h.check(h.wait_until([] { return hud_visible(3044); }, DOORS_LIMIT_S),
                "the debriefing rows count up to the total")) {
        for (uint32_t r = 0; r < 3; ++r)
            h.report("debriefing shows row %u: \"%s\" \"%s\" \"%s\"", r,
                     hud_text(3000 + 10 * r).c_str(), hud_text(3002 + 10 * r).c_str(),
                     hud_text(3004 + 10 * r).c_str());
        h.report("debriefing shows total \"%s\"", hud_text(3044).c_str());
        h.check(h.capture("heli_debriefing"), "the debriefing is captured");
    }
}

} // namespace

void play_heli(harness_t& h) {
    if (!h.begin_drive(LOAD_LIMIT_S))
        return;
    prison_mission_ctrl_u* ctrl = prison(h);
    if (!h.check(ctrl && ctrl->definition(), "the drive runs the helicopter mission") ||
        !h.check(ctrl->has_helicopter(), "the mission has its helicopter"))
        return;
    clear_traffic(h);
    h.report("mission %u stops, current stop %u, %zu way points", ctrl->stop_count,
             ctrl->current_stop, ctrl->way_points.size());
    report_score(h, "at the start");
    see_helicopter(h, ctrl);
    follow_helicopter(h);
    hold_back(h);
    pass_gates(h);
    finish_at_last_stop(h);
}

} // namespace kelvo::harness
