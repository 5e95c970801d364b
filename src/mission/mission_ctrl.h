// The base of the mission controllers ("base_mission_ctrl", "bus_lane_mission_ctrl",
// "prison_mission_ctrl") as the game shell reaches it: the mission manager creates a controller
// by the type name its definition names, links the definition, and drives it through these
// operations; the game controller updates and draws it while the mission runs.
//
// The base owns what every mission shares: the stop counter, the mission clock, the scoring
// events with their points, messages, sounds and passenger moods, the mile bonuses, the exit
// requests of upset passengers, the boarding speed and the horn, the clock overlay that switches
// the time of day between stops, placing the bus on a stop, the time score and the hand-over to
// the debriefing. It reaches the actor, its HUD and the game through the registered
// mission_host_t (mission/mission_host.h).
#pragma once

#include "k3core/strings/strings.h"
#include "kernel/math/math_types.h"
#include "units/units.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

class unit_bank_t;
class mission_u;
class mission_actor_t;
class mission_hud_t;
class mission_host_t;

// The kind of a scoring event.
enum mission_score_t : uint32_t {
    passengers_leave_penalty = 0,
    passengers_enter_penalty = 1,
    follow_time_table = 2,
    driving_offence = 3,
    great_next_stop = 4,
    great_next_stop_name = 5,
    great_next_checkpoint = 6,
    use_blinkers = 7,
    great_blinkers = 8,
    great_blinkers_road = 9,
    follow_chopper = 10,
    open_door_penalty = 11,
    intensive_braking = 12,
    obstacle_crash = 13,
    red_light_offence = 14,
    green_light_bonus = 15,
    vehicle_crash = 16,
    mile_without_crash = 17,
    mile_without_offence = 18,
    mile_without_unhappy = 19,
    mile_without_any = 20,
    perfect_stop_bonus = 21,
    plain_message = 22,
};
inline constexpr uint32_t MISSION_SCORE_KINDS = 23;

// One mile in metres.
inline constexpr float MISSION_MILE = 1609.344f;

// "base_mission_ctrl" (named).
class base_mission_ctrl_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit base_mission_ctrl_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Releases the mission link and the file text, then the attributes.
    void destroy() override;

    // Starts the mission; called once, after the stops were resolved. Fatal without a live
    // definition. A definition without a first sun and sky row cannot start: the error names
    // its file, nothing is changed, and false is answered.
    virtual bool init();
    // Lets the stops of the map go back to their idle look after the mission ended.
    virtual void reset_stops() {}
    // One step of the running mission (dt in seconds): clock, moods, mile bonuses.
    virtual void update(float dt);
    // Queues what the mission shows in the world.
    virtual void render() {}
    // Hands the debriefing rows to the mission manager, which ends the mission.
    virtual void finish(bool completed);
    virtual void place_at_first_stop() {}
    virtual bool in_stop_zone() { return false; }
    virtual bool shows_stop_message() { return true; }
    // The names and planned times of the stops still ahead; false when the mission has none.
    virtual bool get_time_table_text(std::vector<std::string>& names,
                                     std::vector<std::string>& times) {
        return false;
    }
    virtual bool is_enabled() { return true; }
    virtual void doors_opening() {}
    virtual void restart_from_stop();
    virtual void score_event(mission_score_t kind, const char* text, float value);
    virtual bool is_last_stop() { return stop_count > 0 && current_stop >= stop_count - 1; }
    virtual void set_exit_requests(uint32_t n) { exit_requests = float(n); }
    // The doors have been opened at the current stop.
    virtual void stop_reached();
    // Every frame while the doors are not closed at a stop: boarding rate, horn, clock overlay.
    virtual void stop_step(float dt);

    // The definition, or null when the link is gone.
    mission_u* definition() const;
    // The node index of time-table stop index (fatal outside the table or the node array).
    uint32_t stop_node(uint32_t index) const;
    vec3_t get_node_position(uint32_t node) const;
    // Looking along the node's direction.
    quat_t get_node_orientation(uint32_t node) const;
    // How a bus stands at a stop: the node's orientation turned by -pi/2 about the vertical.
    quat_t get_stop_orientation(uint32_t node) const;
    // Where the front of the bus should stand at time-table stop index.
    vec3_t stop_point(uint32_t index) const;
    // The bus's front point within 6 m of stop index's stop point (false without a player).
    bool near_stop_point(uint32_t index) const;
    // Sets the bus onto stop 0's anchor node; false without a player or a stop.
    bool set_bus_at_first_stop();
    // The number of time-table stops before the first one that is not on the map. When the
    // table is cut, message (one %u: the index of that stop) is logged as an error.
    uint32_t stops_on_map(const char* message) const;
    // The door-camera placement of the current stop (fatal outside the array).
    placement_t get_stop_camera() const;
    // Shows remaining and the fraction done; a new stop starts with boarding mood 1 and a
    // fresh environment check.
    void set_route_progress(uint32_t total, uint32_t remaining);
    // Sets the bus onto the current stop and scores the perfect-stop bonus.
    void place_at_stop();
    // 0 ... 100: 100 up to time_limit, 0 from time_limit + bonus_time_limit on.
    uint32_t time_score() const;
    void apply_environment_rows(int32_t sun, int32_t sky);
    // Starts the overlay that shows time passing when the current stop asks for other rows.
    void start_clock_overlay();
    void lower_seated_mood(float amount);
    void lower_standing_mood(float amount);
    // The open-door reminder of the bus-lane and helicopter missions.
    void door_reminder(float dt);

    // The mission definition (`mission_u`).
    link_ptr_t<unit_base_t> mission;
    // The virtual path of the definition's file.
    string_heap_t mission_file;
    std::vector<vec3_t> target_points;
    int32_t offence_level = 2;
    float penalty_total = 0.0f;
    uint32_t penalty_count = 0;
    uint32_t stop_count = 0;
    uint32_t current_stop = 0;
    float mission_time = 0.0f;
    uint32_t passengers_transported = 0;
    float bonus_total = 0.0f;
    uint32_t bonus_count = 0;
    bool scene_light = false;
    float blinker_lock = 0.0f;
    float seated_mood = 1.0f;
    float standing_mood = 1.0f;
    float boarding_mood = 1.0f;
    float exit_requests = 0.0f;
    float boarded_at_stop = 0.0f;
    uint32_t restart_stop = 0;
    float boarding_rate = 2.0f;
    float clock_timer = -1.0f;
    bool environment_applied = false;
    int32_t sun_row = -1;
    int32_t sky_row = -1;
    uint32_t clock_frame = 0;
    float mile_distance = 0.0f;
    bool mile_flags[4] = {true, true, true, true};
    mission_score_t mile_kinds[4] = {mile_without_any, mile_without_unhappy, mile_without_offence,
                                     mile_without_crash};
    float door_reminder_period = 6.0f;
    float door_reminder_timer = 6.0f;
    // The 15-bit generator of the unhappy exits (0 ... 32767).
    int (*rand15)() = nullptr;

  protected:
    mission_actor_t* actor() const;
    // The actor's HUD, or null.
    mission_hud_t* hud() const;
    void lower_mood(float& mood, float amount, uint32_t on_board);
    void set_fade(float f);
    void clock_overlay_step(float dt);
};

// What the mission manager needs of the debriefing, registered by it. The debriefing unit
// itself is created by its type name, "mission_debriefing".
class debriefing_ops_t {
  public:
    virtual ~debriefing_ops_t() = default;
    // Stores path as the high-score file of table.
    virtual void set_high_score_path(unit_base_t* table, const string& path) = 0;
    // Starts debriefing over table for the mission of that unit name.
    virtual void start(unit_base_t* table, unit_base_t* debriefing, const string& mission) = 0;
    // One frame of a running debriefing (dt in seconds), also while the game is paused.
    virtual void update(unit_base_t* debriefing, float dt) = 0;
    // The debriefing's panel is in: the sequence starts revealing its rows.
    virtual void reveal_rows(unit_base_t* debriefing) = 0;
};

// Registers "base_mission_ctrl", "bus_lane_mission_ctrl", "prison_mission_ctrl" and the
// debriefing's three types
// (mission/debriefing.h) with bank.
void mission_ctrl_register_types(unit_bank_t* bank);

// Null unregisters.
void debriefing_set_ops(debriefing_ops_t* ops);
debriefing_ops_t* debriefing_get_ops();

} // namespace kelvo
