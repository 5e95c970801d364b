// The demo mission driven stop to stop: at each stop of the time table the bus is set into the
// stop's zone the way the mission places it, the doors open on the door key, the passengers
// leave and board, the doors close as soon as they have, and the bus leaves the zone for the
// next stop once it is announced (with the bus's next-stop sound), until the mission finishes at
// the last stop. The roads are empty: no car can run into a bus that appears out of nowhere.
// Each stop's state, the debriefing rows the controller hands over and its score are reported.
// Then the debriefing: its rows count up to the total, a typed name and Enter put the total
// into the mission's high-score table, and the button "KELVO_HARNESS_DEBRIEF" names is
// pressed: Leave (the default) returns to the mission selection, "replay" drives again.
#include "harness/harness.h"
#include "harness/menu_steps.h"
#include "harness/mission_steps.h"

#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "management/ctrl/game_ctrl.h"
#include "management/ctrl/game_hosts.h"
#include "management/ctrl/menu_ctrl.h"
#include "management/ctrl/mission_manager.h"
#include "management/game_proc.h"
#include "management/ghud.h"
#include "mission/bus_lane_mission_ctrl.h"
#include "mission/mission.h"
#include "mission/mission_host.h"
#include "screens/game_hud.h"
#include "screens/mission_selection.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"
#include "vehicle/actor/game_actor.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_storage.h"
#include "world/game_data.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace kelvo::harness {
namespace {

// Wall limits: the sanitizer build runs the game at a few frames per second.
constexpr double LOAD_LIMIT_S = 600.0;
constexpr double DOORS_LIMIT_S = 120.0;
constexpr double STOP_LIMIT_S = 300.0;
// The high-score file of the demo mission, whose definition is "/def/route/demo.sii".
constexpr const char* HIGH_SCORES = "/home/save/demo.sii";

// The game's mission host with a recorder in front: it keeps the debriefing table the
// controller hands over (the game itself keeps none yet) and reports its rows and the end of
// the mission; everything else goes to the game's host as it is.
class recording_host_t : public mission_host_t {
  public:
    mission_actor_t* actor() override { return game->actor(); }
    uint32_t node_count() override { return game->node_count(); }
    vec3_t node_position(uint32_t index) override { return game->node_position(index); }
    vec3_t node_direction(uint32_t index) override { return game->node_direction(index); }
    void set_stop_look(uint32_t node, bool active) override { game->set_stop_look(node, active); }
    void set_stop_current(uint32_t node, bool current) override {
        game->set_stop_current(node, current);
    }
    void set_waiting_passengers(uint32_t node, uint32_t count) override {
        game->set_waiting_passengers(node, count);
    }
    void set_passenger_model(uint32_t node, const char* path) override {
        game->set_passenger_model(node, path);
    }
    void stop_name(uint32_t node, char* out, uint32_t size) override {
        game->stop_name(node, out, size);
    }
    bool stop_plate_radius(uint32_t node, float& radius) override {
        return game->stop_plate_radius(node, radius);
    }
    vec3_t focus_position() override { return game->focus_position(); }
    bool ground_probe(const vec3_t& from, float length, float& distance) override {
        return game->ground_probe(from, length, distance);
    }
    void clear_key_events() override { game->clear_key_events(); }
    bool horn_fired() override { return game->horn_fired(); }
    bool horn_held() override { return game->horn_held(); }
    void door_key_name(char* out, uint32_t size) override { game->door_key_name(out, size); }
    bool make_scene_light() override { return game->make_scene_light(); }
    void release_scene_light() override { game->release_scene_light(); }
    parameter_packet_u* scene_light_packet() override { return game->scene_light_packet(); }
    void apply_environment_rows(int32_t sun, int32_t sky) override {
        game->apply_environment_rows(sun, sky);
    }
    bool open_clock_overlay() override { return game->open_clock_overlay(); }
    void close_clock_overlay() override { game->close_clock_overlay(); }
    bool clock_overlay_open() override { return game->clock_overlay_open(); }
    void set_overlay_view(uint32_t id, const char* text, bool visible) override {
        game->set_overlay_view(id, text, visible);
    }
    void set_sound_group(int32_t group) override { game->set_sound_group(group); }
    void play_clock_sound() override { game->play_clock_sound(); }
    void release_clock_sound() override { game->release_clock_sound(); }

    bool has_debriefing_table() override { return tables > 0; }
    void set_debriefing_table(const mission_debriefing_row_t* rows, uint32_t count) override {
        ++tables;
        front->report("debriefing table %u: %u rows", tables, count);
        for (uint32_t i = 0; i < count; ++i)
            front->report("debriefing row %u \"%s\" count %u value %d format %c", i,
                          rows[i].text ? rows[i].text : "", rows[i].count, rows[i].value,
                          rows[i].format);
        game->set_debriefing_table(rows, count);
    }
    void end_mission() override {
        ++ends;
        front->report("the mission ends");
        game->end_mission();
    }

    mission_host_t* game = nullptr;
    harness_t* front = nullptr;
    uint32_t tables = 0;
    uint32_t ends = 0;
};

recording_host_t recorder;

bus_lane_mission_ctrl_u* bus_lane(harness_t& h) {
    mission_manager_u* missions = mission_manager(h);
    base_mission_ctrl_u* ctrl = missions ? missions->controller() : nullptr;
    return ctrl && ctrl->is_alive() && ctrl->is_kind_of(&bus_lane_mission_ctrl_u::descriptor)
               ? static_cast<bus_lane_mission_ctrl_u*>(ctrl)
               : nullptr;
}

float on_board(harness_t& h) {
    game_actor_u* player = h.actor();
    return player ? player->passengers : 0.0f;
}

void report_score(harness_t& h, const char* when) {
    if (bus_lane_mission_ctrl_u* ctrl = bus_lane(h))
        h.report("score %s: bonus %u %.0f penalty %u %.0f mission time %.1f s", when,
                 ctrl->bonus_count, ctrl->bonus_total, ctrl->penalty_count, ctrl->penalty_total,
                 ctrl->mission_time);
}

// The sound of the bus's selected set in slot is requested (started and not yet over).
bool sound_requested(harness_t& h, owner_ptr_t<unit_base_t> sound_group_data_u::*slot) {
    game_actor_u* player = h.actor();
    sound_group_data_u* set = player ? player->sound_set.get() : nullptr;
    unit_base_t* data = set ? (set->*slot).get() : nullptr;
    sound_u* sound = data && data->is_kind_of(&sound_data_u::descriptor)
                         ? static_cast<sound_data_u*>(data)->sound.get()
                         : nullptr;
    return sound && (sound->flags & SND_REQUESTED) != 0;
}

// Sets the bus ahead along its own forward axis, on the ground: out of the stop's zone.
void drive_off(harness_t& h, float metres) {
    vehicle_u* bus = h.bus();
    if (!bus)
        return;
    placement_t pose = bus->get_pose();
    pose.position = pose.position + quat_rotate_vec3({0.0f, 0.0f, -metres}, pose.orientation);
    bus->set_pose(pose);
    bus->place_on_ground();
}

// Waits until pred holds, within limit seconds of wall time; the check's text is what with the
// stop's number.
bool awaited(harness_t& h, const std::function<bool()>& pred, double limit, const char* what,
             uint32_t stop) {
    char text[128];
    std::snprintf(text, sizeof text, what, stop);
    return h.check(h.wait_until(pred, limit), text);
}

// One stop: in, doors open, leaving and boarding, then (unless the mission ended there) the
// doors close at once and the bus leaves. False when it stalled.
bool serve_stop(harness_t& h, uint32_t stop) {
    bus_lane_mission_ctrl_u* ctrl = bus_lane(h);
    mission_u* def = ctrl ? ctrl->definition() : nullptr;
    if (!def)
        return h.check(false, "the mission runs");
    h.report("stop %u arrive: on board %.2f exit requests %.2f waiting %.2f deviation %.1f s", stop,
             on_board(h), ctrl->exit_requests, def->entering_passengers_at(stop), ctrl->deviation);
    ctrl->place_at_stop();
    // The bus settles on its wheels (its speed is the physics step's, so it shows only after a
    // step); the driver opens the doors once it stands in the zone.
    h.tick(2);
    const auto stands = [&] {
        vehicle_u* bus = h.bus();
        return bus && bus->speed * 3.6f <= ACTOR_DOOR_SPEED_KMH;
    };
    if (!awaited(h, stands, DOORS_LIMIT_S, "the bus comes to a stand at stop %u", stop))
        return false;
    const auto in_zone = [&] { return bus_lane(h) && bus_lane(h)->in_stop_zone(); };
    if (!awaited(h, in_zone, 0.0, "the bus stands in the zone of stop %u", stop))
        return false;
    h.press(SDL_SCANCODE_RETURN);
    const auto open = [&] { return mission_over(h) || door_state(h) == ACTOR_DOORS_OPEN; };
    if (!awaited(h, open, DOORS_LIMIT_S, "the doors open at stop %u", stop))
        return false;
    const auto served = [&] {
        bus_lane_mission_ctrl_u* now = bus_lane(h);
        return now && stop < now->served.size() && now->served[stop];
    };
    awaited(h, served, 0.0, "stop %u is served", stop);

    // Leaving, then boarding; at the last stop the mission finishes once everybody has left.
    const auto boarded = [&] {
        bus_lane_mission_ctrl_u* now = bus_lane(h);
        return mission_over(h) || !now ||
               (now->exit_requests <= 0.0f && def->entering_passengers_at(stop) <= 0.0f);
    };
    if (!awaited(h, boarded, STOP_LIMIT_S, "the passengers of stop %u have left and boarded",
                 stop) ||
        !(ctrl = bus_lane(h)))
        return false;
    h.report("stop %u served: on board %.2f exit requests %.2f waiting %.2f transported %u "
             "deviation %.1f s",
             stop, on_board(h), ctrl->exit_requests, def->entering_passengers_at(stop),
             ctrl->passengers_transported, ctrl->deviation);
    if (mission_over(h))
        return true;

    // The doors close as soon as everybody is on board, before the time table's departure.
    const float penalties = ctrl->penalty_total;
    h.press(SDL_SCANCODE_RETURN);
    const auto departed = [&] { return !bus_lane(h) || bus_lane(h)->current_stop > stop; };
    if (!awaited(h, departed, DOORS_LIMIT_S, "the bus departs from stop %u", stop) ||
        !(ctrl = bus_lane(h)))
        return false;
    h.report("stop %u depart: deviation %.1f s, penalty %.0f, next stop %u exit requests %.2f",
             stop, ctrl->deviation, ctrl->penalty_total - penalties, ctrl->current_stop,
             ctrl->exit_requests);
    drive_off(h, 30.0f);
    // The next stop is announced five seconds after the departure.
    const auto announced = [&] { return !bus_lane(h) || bus_lane(h)->announcement_timer <= 0.0f; };
    if (awaited(h, announced, STOP_LIMIT_S, "the stop after %u is announced", stop))
        awaited(
            h, [&] { return sound_requested(h, &sound_group_data_u::next_stop); }, 0.0,
            "the bus plays the next-stop sound after stop %u", stop);
    return true;
}

// The HUD window's handler.
game_hud_u* hud_handler() {
    ghud_t* hud = hud_state();
    ui::window_u* window = hud ? hud->window() : nullptr;
    return window ? ui::unit_as<game_hud_u>(window->handler()) : nullptr;
}

// The demo mission's high-score table as saved, best first.
void report_high_scores(harness_t& h) {
    owner_ptr_t<high_score_data_table_u> table(high_score_load(string(HIGH_SCORES)));
    for (uint32_t i = 0; table.get() && i < table->data_table.count(); ++i)
        if (const high_score_data_u* row = table->row(i))
            h.report("high score %u: \"%s\" %d", i + 1, row->player_name.c_str(), row->score);
}

// Leave returns to the menus on the mission selection, with the mission just played selected
// and its high-score row.
void leave_debriefing(harness_t& h) {
    h.press(SDL_SCANCODE_RETURN);
    if (!h.check(
            h.wait_until([] { return menu_ctrl_current() && selection_still(); }, LOAD_LIMIT_S),
            "Leave opens the menus on the mission selection"))
        return;
    mission_selection_u* screen = selection();
    string_heap_t chosen;
    if (mission_u* mission = screen ? screen->selected_mission() : nullptr)
        mission->get_name(chosen);
    h.report("selected mission after the debriefing: \"%s\"", chosen.c_str());
    h.report("high score row 1 after the debriefing: \"%s\"", shown_text("missions", 210).c_str());
    h.check(!game_paused(h), "the game is not paused in the menus");
    h.check(h.capture("debriefing_left"), "the mission selection is captured");
}

// Replay drives the mission again.
void replay_debriefing(harness_t& h) {
    h.press(SDL_SCANCODE_RIGHT);
    h.wait_game(0.3);
    h.press(SDL_SCANCODE_RETURN);
    // The panels leave, then the same mission loads again.
    if (!h.check(h.wait_until([&] { return !h.drive() || h.drive()->loading; }, LOAD_LIMIT_S),
                 "Replay leaves the drive") ||
        !h.begin_drive(LOAD_LIMIT_S))
        return;
    game_proc_t* game = h.game();
    h.report("replayed mission \"%s\"", game ? game->mission_name.c_str() : "");
    h.check(bus_lane(h) && !mission_over(h), "the replayed mission runs");
    h.check(!game_paused(h), "the replayed drive is not paused");
}

} // namespace

void play_debriefing(harness_t& h, bool replay) {
    if (!h.check(h.wait_until([] { return hud_state() && hud_state()->debriefing_state >= 3; },
                              STOP_LIMIT_S),
                 "the debriefing panel comes in"))
        return;
    h.check(game_paused(h), "the game pauses for the debriefing");
    if (!h.check(h.wait_until([] { return hud_visible(3044); }, STOP_LIMIT_S),
                 "the debriefing rows count up to the total"))
        return;
    for (uint32_t r = 0; r < 4; ++r)
        h.report("debriefing shows row %u: \"%s\" \"%s\" \"%s\"", r,
                 hud_text(3000 + 10 * r).c_str(), hud_text(3002 + 10 * r).c_str(),
                 hud_text(3004 + 10 * r).c_str());
    h.report("debriefing shows total \"%s\"", hud_text(3044).c_str());
    h.check(hud_visible(3200), "the name line of the first high score shows");
    h.check(h.capture("debriefing"), "the debriefing is captured");
    h.type_text("ada");
    h.press(SDL_SCANCODE_RETURN);
    if (!h.check(h.wait_until([] { return hud_state() && hud_state()->debriefing_state == 6; },
                              STOP_LIMIT_S),
                 "the name is taken and the debriefing's buttons come in"))
        return;
    game_hud_u* handler = hud_handler();
    h.check(handler && handler->debriefing_ready && handler->name_entered,
            "the debriefing is over");
    h.check(!hud_visible(3200), "the name line is hidden again");
    report_high_scores(h);
    h.report("debriefing high score row 1: \"%s\"", hud_text(3100).c_str());
    h.check(h.capture("debriefing_done"), "the debriefing's end is captured");
    if (replay)
        replay_debriefing(h);
    else
        leave_debriefing(h);
}

bool drive_mission(harness_t& h) {
    recorder.game = game_mission_host();
    recorder.front = &h;
    recorder.tables = recorder.ends = 0;
    bus_lane_mission_ctrl_u* ctrl = bus_lane(h);
    if (!h.check(ctrl && ctrl->definition(), "the drive runs the bus-lane mission"))
        return false;
    mission_set_host(&recorder);
    clear_traffic(h);
    h.report("mission %u stops, current stop %u, deviation %.1f s", ctrl->stop_count,
             ctrl->current_stop, ctrl->deviation);
    report_score(h, "at the start");

    const uint32_t stops = ctrl->stop_count;
    uint32_t reached = 0;
    for (uint32_t stop = ctrl->current_stop; stop < stops && !mission_over(h); ++stop) {
        ctrl = bus_lane(h);
        char what[96];
        std::snprintf(what, sizeof what, "stop %u is the mission's current stop", stop);
        if (!h.check(ctrl && ctrl->current_stop == stop, what))
            break;
        if (!serve_stop(h, stop))
            break;
        ++reached;
        report_score(h, "after the stop");
    }
    h.report("stops reached %u of %u", reached, stops > 0 ? stops - 1 : 0);
    h.check(stops > 1 && reached == stops - 1, "every stop after the first is reached in order");
    h.check(mission_over(h) && recorder.ends == 1, "the mission ends once, at the last stop");
    if ((ctrl = bus_lane(h)) != nullptr) {
        h.check(ctrl->current_stop == stops - 1 && ctrl->exit_requests <= 0.0f &&
                    on_board(h) <= 0.0f,
                "the mission finished completed: everybody has left at the last stop");
        report_score(h, "final");
    }
    h.check(recorder.tables == 1, "the controller hands over one debriefing table");
    mission_set_host(game_mission_host());
    return true;
}

void play_mission(harness_t& h) {
    if (!h.begin_drive(LOAD_LIMIT_S) || !drive_mission(h))
        return;
    const char* choice = getenv("KELVO_HARNESS_DEBRIEF");
    play_debriefing(h, choice && strcmp(choice, "replay") == 0);
}

} // namespace kelvo::harness
