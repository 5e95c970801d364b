/*
 * Runs a bus line stop by stop, with current_stop as the stop ahead and deviation as the distance
 * from the time table in seconds. With the doors closed, update first lets departure_step settle a
 * served stop and move current_stop on; stop_watch then handles the stop ahead. Doors that are not
 * closed mark that stop as served and run stop_step, which moves passengers out and then in. The
 * served flag is thus the link between arriving and leaving.
 */
#include "mission/bus_lane_mission_ctrl.h"

#include "kernel/math/maths.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "mission/mission.h"
#include "mission/mission_host.h"

#include <cmath>
#include <cstdio>

namespace kelvo {
namespace {

constexpr float ANNOUNCE_DELAY = 5.0f;

// Passenger counts are fractional because they move by rate times dt; this gives the whole number
// used for display and penalties. 2.5 becomes 3 and 0.49 becomes 0. Zero, negative values and NaN
// give 0, so the cast never sees a negative number.
uint32_t round_count(float v) {
    return v > 0.0f ? uint32_t(std::floor(v + 0.5f)) : 0u;
}

} // namespace

const unit_attribute_t bus_lane_mission_ctrl_u::attributes[] = {
    {&bus_lane_mission_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t bus_lane_mission_ctrl_u::descriptor = unit_describe(
    "bus_lane_mission_ctrl", "bus_lane_mission_ctrl_u", &unit_create<bus_lane_mission_ctrl_u>,
    &base_mission_ctrl_u::descriptor, bus_lane_mission_ctrl_u::attributes);

void bus_lane_mission_ctrl_u::destroy() {
    served.clear();
    destroy_attributes(&descriptor);
    base_mission_ctrl_u::destroy();
}

float bus_lane_mission_ctrl_u::leg_time(uint32_t stop) const {
    const mission_u* def = definition();
    return def ? def->driving_time_at(stop) + def->bus_stop_time_at(stop + 1) : 0.0f;
}

bool bus_lane_mission_ctrl_u::init() {
    mission_u* def = definition();
    if (def && !def->time_table.get()) {
        msg_error("[mission] %s: the mission has no time_table; it does not start.",
                  def->file_name.c_str());
        return false;
    }
    if (!base_mission_ctrl_u::init())
        return false;
    // The stops are served up to the first one that is not on the map: its stop zone, its
    // placing and its item do not exist.
    mission_host_t* host = mission_get_host();
    stop_count = stops_on_map(
        "[mission] Bus stop %u of the time table is not on the map; the mission ends before it.");
    def->bus_stop_cameras.resize(def->stop_count());
    // The clock runs from minus the allowed time up through zero: negative is early, positive
    // late. A first leg of 110 s starts it at -110, and it reaches 0 when the 110 s are used up.
    deviation = 0.0f - leg_time(0);
    // The bus starts at stop 0, so the first stop to serve is 1. With fewer than two stops on the
    // map there is no target and no stop left to serve.
    current_stop = 1;
    if (current_stop < stop_count)
        target_points.push_back(get_node_position(stop_node(current_stop)));
    // Legs in total and legs still to go: six stops give 5 and 5. The tests keep the unsigned
    // subtractions from wrapping when no stop is on the map.
    set_route_progress(stop_count > 0 ? stop_count - 1 : 0,
                       stop_count > current_stop ? stop_count - current_stop : 0);
    served.assign(stop_count, false);
    for (uint32_t i = 0; i < stop_count && host; ++i) {
        host->set_stop_look(stop_node(i), true);
        host->set_stop_current(stop_node(i), i == current_stop);
    }
    return true;
}

void bus_lane_mission_ctrl_u::reset_stops() {
    mission_host_t* host = mission_get_host();
    for (uint32_t i = 0; i < stop_count && host; ++i) {
        host->set_stop_look(stop_node(i), false);
        host->set_stop_current(stop_node(i), false);
    }
}

void bus_lane_mission_ctrl_u::update(float dt) {
    base_mission_ctrl_u::update(dt);
    mission_actor_t* player = actor();
    // Leaving is settled before stop_watch runs, so stop_watch already works with the next stop.
    // The call may repeat each frame while the doors are closed, since a stop not yet served makes
    // departure_step return.
    if (player && player->door_state() == MISSION_DOOR_CLOSED)
        departure_step();
    door_reminder(dt);
    mission_u* def = definition();
    if (!def)
        return;
    stop_watch(dt);
    deviation += dt;
    mission_hud_t* display = hud();
    if (display) {
        display->set_timer(deviation);
        // The message comes at most once per stop, when the time is used up, the doors are open
        // and less than half a passenger is left to leave or to board. departure_step arms it
        // again.
        if (go_message_pending && player->door_state() == MISSION_DOOR_OPEN && deviation > 0.0f &&
            exit_requests < 0.5f && def->entering_passengers_at(current_stop) < 0.5f) {
            display->set_stop_time("@@ui_go_message@@", true);
            go_message_pending = false;
        }
        display->set_rating_levels(seated_mood, standing_mood, boarding_mood);
    }
    if (announcement_timer > 0.0f) {
        announcement_timer -= dt;
        if (announcement_timer < 0.0f) {
            if (player)
                player->play_sound("next_stop");
            char name[128] = "";
            if (current_stop < stop_count)
                if (mission_host_t* host = mission_get_host())
                    host->stop_name(stop_node(current_stop), name, sizeof(name));
            name[sizeof(name) - 1] = '\0';
            score_event(great_next_stop_name, name, 0.0f);
        }
    }
}

void bus_lane_mission_ctrl_u::show_exit_counter(mission_hud_t* display) {
    mission_actor_t* player = actor();
    const uint32_t e = round_count(exit_requests);
    const uint32_t aboard = player ? round_count(player->passengers()) : 0;
    display->set_counter(aboard ? float(e) / float(aboard) : 0.0f, e);
}

// Settles a stop once its doors have closed, then points the mission at the next one. Order
// matters: the penalties, the time score and the leg are read with the old current_stop; the
// target, the leaving passengers and the announcement belong to the new one.
void bus_lane_mission_ctrl_u::departure_step() {
    if (current_stop >= stop_count) {
        finish(true);
        return;
    }
    if (!served[current_stop])
        return;
    mission_u* def = definition();
    mission_host_t* host = mission_get_host();
    if (round_count(exit_requests) > 0) {
        score_event(passengers_leave_penalty, "", exit_requests);
        exit_requests = 0.0f;
        if (mission_hud_t* display = hud())
            display->set_counter(0.0f, 0);
    }
    const float waiting = def->entering_passengers_at(current_stop);
    if (round_count(waiting) > 0) {
        score_event(passengers_enter_penalty, "", waiting);
        def->entering_passengers[current_stop] = 0.0f;
    }
    if (deviation < 0.0f)
        score_event(follow_time_table, "", 1.0f);
    // What is left of the old deviation carries over into the next leg. With 90 s ahead, leaving
    // at -10 gives -100 and leaving 15 s late gives -75, so lost time has to be made up.
    deviation -= leg_time(current_stop);
    if (host) {
        host->set_stop_look(stop_node(current_stop), true);
        host->set_stop_current(stop_node(current_stop), false);
    }
    ++current_stop;
    if (host && current_stop < stop_count) {
        host->set_stop_look(stop_node(current_stop), true);
        host->set_stop_current(stop_node(current_stop), true);
    }
    set_route_progress(stop_count - 1, stop_count - current_stop);
    if (current_stop >= stop_count)
        return;
    go_message_pending = true;
    const vec3_t target = get_node_position(stop_node(current_stop));
    if (target_points.empty())
        target_points.push_back(target);
    else
        target_points[0] = target;
    mission_actor_t* player = actor();
    const float aboard = player ? player->passengers() : 0.0f;
    exit_requests = std::min(def->max_leaving_passengers_at(current_stop), aboard);
    if (mission_hud_t* display = hud())
        show_exit_counter(display);
    announcement_timer = ANNOUNCE_DELAY;
    // At the final stop everybody has to leave, whatever the table's maximum; stop_step finishes
    // the mission once this count is down to 0.
    if (current_stop == stop_count - 1)
        exit_requests = aboard;
}

bool bus_lane_mission_ctrl_u::in_stop_zone() {
    return current_stop < stop_count && near_stop_point(current_stop);
}

void bus_lane_mission_ctrl_u::stop_watch(float dt) {
    if (current_stop >= stop_count)
        return;
    mission_u* def = definition();
    mission_host_t* host = mission_get_host();
    mission_actor_t* player = actor();
    if (host) {
        // A stop with its own sun and sky rows gets its waiting passengers only while sun_row and
        // sky_row match them; a stop beyond the table has nothing to match.
        const bool rows_in_force =
            current_stop >= def->sun_idx.count() ||
            (int32_t(def->sun_row_at(current_stop, uint32_t(sun_row))) == sun_row &&
             int32_t(def->sky_row_at(current_stop, uint32_t(sky_row))) == sky_row);
        if (rows_in_force)
            host->set_waiting_passengers(stop_node(current_stop),
                                         round_count(def->entering_passengers_at(current_stop)));
        // Nobody boards at the first and the last stop.
        host->set_waiting_passengers(stop_node(0), 0);
        // Set after the count for current_stop, so that a current stop that is also the last one
        // ends up with 0.
        host->set_waiting_passengers(stop_node(stop_count - 1), 0);
    }
    if (!player)
        return;
    if (mission_hud_t* display = hud())
        display->set_rolling_counter(
            std::sqrt(vec3_distance_sq(player->front_point(), stop_point(current_stop))));
    if (player->door_state() == MISSION_DOOR_CLOSED)
        return;
    // Done once per stop, in the first frame the doors are not closed. The flag then stays set and
    // is what lets departure_step move on.
    if (!served[current_stop]) {
        stop_reached();
        served[current_stop] = true;
    }
    if (host) {
        host->set_stop_look(stop_node(current_stop), true);
        host->set_stop_current(stop_node(current_stop), false);
    }
    stop_step(dt);
}

// Each call handles one phase and returns, so nobody boards while somebody still wants to leave.
// Amounts are fractions of passengers: at a boarding_rate of 2 and a dt of 0.05, 0.1 passenger
// moves per call, cut to what remains so that the counts end exactly at 0.
void bus_lane_mission_ctrl_u::stop_step(float dt) {
    base_mission_ctrl_u::stop_step(dt);
    mission_actor_t* player = actor();
    mission_u* def = definition();
    if (!player || !def || current_stop >= stop_count)
        return;
    mission_hud_t* display = hud();
    const bool has_entry = current_stop < def->entering_passengers.count();
    float waiting = def->entering_passengers_at(current_stop);
    if (player->door_state() != MISSION_DOOR_OPEN) {
        if (display)
            display->update_passenger_gauge(round_count(waiting), waiting > 2.0f ? 2 : 3);
        return;
    }
    if (!player->boarding_sound_playing())
        player->set_boarding_sound(true);
    if (exit_requests > 0.0f) {
        const float amount = std::min(boarding_rate * dt, exit_requests);
        exit_requests -= amount;
        player->remove_passengers(amount);
        if (display) {
            display->update_passenger_gauge(round_count(waiting), 1);
            show_exit_counter(display);
        }
        return;
    }
    if (is_last_stop()) {
        finish(true);
        return;
    }
    if (!environment_applied && current_stop < def->sun_idx.count())
        start_clock_overlay();
    // Boarding waits while clock_timer is 0 or more; leaving passengers were handled above and are
    // not held up.
    if (clock_timer >= 0.0f)
        return;
    if (waiting > 0.0f && has_entry) {
        const float amount = std::min(boarding_rate * dt, waiting);
        waiting -= amount;
        def->entering_passengers[current_stop] = waiting;
        const float before = player->passengers();
        player->add_passengers(amount);
        // Only who found room counts as boarded.
        const float boarded = player->passengers() - before;
        boarded_at_stop += boarded;
        const bool standing = player->seat_occupancy() >= 0.99f;
        float& mood = standing ? standing_mood : seated_mood;
        const float group = standing ? player->standing_passengers() : player->seated_passengers();
        if (group + amount > 0.0f)
            mood = (group * mood + amount * boarding_mood) / (group + amount);
        if (display) {
            display->update_passenger_gauge(round_count(waiting), waiting > 2.0f ? 2 : 3);
            if (player->passengers() >= player->total_capacity()) {
                // A full bus empties the stop's entry, so departure_step finds nobody waiting and
                // gives no penalty for people who had no room.
                def->entering_passengers[current_stop] = 0.0f;
                return;
            }
        }
        if (mission_host_t* host = mission_get_host())
            host->set_waiting_passengers(stop_node(current_stop), round_count(waiting));
        return;
    }
    player->set_boarding_sound(false);
    if (is_last_stop() && display)
        display->update_passenger_gauge(0, 0);
}

void bus_lane_mission_ctrl_u::stop_reached() {
    base_mission_ctrl_u::stop_reached();
    place_at_stop();
    if (mission_actor_t* player = actor())
        player->activate_door_camera();
}

void bus_lane_mission_ctrl_u::set_exit_requests(uint32_t n) {
    // Compared with the rounded count: with 2.6 requests left, 3 changes nothing and 4 raises the
    // number to 4.
    if (n <= round_count(exit_requests))
        return;
    exit_requests = float(n);
    mission_actor_t* player = actor();
    if (player)
        player->play_sound("exit_request");
    if (mission_hud_t* display = hud()) {
        const uint32_t aboard = round_count(player->passengers());
        display->set_counter(aboard ? float(n) / float(aboard) : 0.0f, n);
    }
}

void bus_lane_mission_ctrl_u::place_at_first_stop() {
    set_bus_at_first_stop();
}

bool bus_lane_mission_ctrl_u::get_time_table_text(std::vector<std::string>& names,
                                                  std::vector<std::string>& times) {
    const uint32_t left = stop_count > current_stop ? stop_count - current_stop : 0;
    names.assign(left, std::string());
    times.assign(left, std::string());
    mission_host_t* host = mission_get_host();
    // The times are counted from the stop ahead, which shows 00:00; each leg is added after its
    // row is written. Legs of 90 s and 75 s give 00:00, 01:30 and 02:45.
    float total = 0.0f;
    for (uint32_t i = 0; i < left; ++i) {
        const uint32_t d = current_stop + i;
        char name[128] = "";
        if (host)
            host->stop_name(stop_node(d), name, sizeof(name));
        name[sizeof(name) - 1] = '\0';
        names[i] = name;
        const uint32_t seconds = total > 0.0f ? uint32_t(std::floor(total)) : 0u;
        char text[16];
        std::snprintf(text, sizeof(text), "%02u:%02u", (seconds / 60u) % 60u, seconds % 60u);
        times[i] = text;
        total += leg_time(d);
    }
    return true;
}

// The table goes to the host before the base class ends the mission. The rows live only inside
// this block, so their pointer is good just for the call. 12 passengers bring 600, and a time
// score of 80 brings 800.
void bus_lane_mission_ctrl_u::finish(bool completed) {
    if (mission_host_t* host = mission_get_host()) {
        const uint32_t score = time_score();
        const mission_debriefing_row_t rows[4] = {
            {"@@ui_passengers_transported@@", passengers_transported,
             int32_t(50 * passengers_transported), '#'},
            {"@@ui_mission_time@@", score, int32_t(score * 1000u / 100u), '%'},
            {"@@ui_driving_bonus@@", bonus_count, int32_t(bonus_total), '#'},
            {"@@ui_driving_penalty@@", penalty_count, int32_t(penalty_total), '#'},
        };
        host->set_debriefing_table(rows, 4);
    }
    base_mission_ctrl_u::finish(completed);
}

} // namespace kelvo
