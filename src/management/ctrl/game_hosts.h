// The drive's side of the traffic's and the missions' host interfaces: what the AI traffic and
// the mission controllers ask of the running game, answered from the game controller, its
// player's actor and the actor's HUD state (`ghud_t`).
//
// The traffic host belongs to one game controller, which hands it to its traffic. The mission
// host is one object that the game process registers while it exists; it always answers for
// the current world controller, so a world without a game controller or without a player reads
// as "no actor" and the missions skip the actor's part.
#pragma once

#include "effects/packets/scene_light.h"
#include "management/ghud.h"
#include "mission/mission_ctrl.h"
#include "mission/mission_host.h"
#include "screens/ui_map.h"
#include "sound/sound.h"
#include "traffic/traffic.h"
#include "vehicle/actor/game_actor.h"
#include "world/controller.h"

#include <cstdint>

namespace kelvo {

class game_ctrl_u;
class debriefing_host_t;

// The traffic's view of a drive: the player's bus, the running mission, the lane routine.
class game_traffic_host_t : public traffic_host_t {
  public:
    explicit game_traffic_host_t(game_ctrl_u* ctrl) : ctrl(ctrl) {}
    // The player's bus: its pose, speed, blinkers, front and rear points and the map item the
    // ground probe last found under it; false without an alive actor with a bus.
    bool read_bus(traffic_bus_t& bus) override;
    // The mission manager holds a controller and its mission is not over.
    bool mission_running() override;
    // The game controller's lane routine; road_direction is the unit road tangent it found
    // (zero off roads).
    float bus_lane_position(const placement_t& placement, kdop_item_u* item,
                            vec3_t& road_direction) override;
    float end_lane_position(const placement_t& placement, kdop_item_u* item) override;
    bool bus_wrong_way() override;
    // To the running mission controller once; nothing once the mission is over.
    void score_event(uint32_t kind, const char* text, int32_t value) override;
    // The obstacle warning of the alive actor.
    void update_warning_level(float signed_dt) override;

    game_ctrl_u* ctrl;
};

// The wrong-way monitor's offences to the drive's running mission.
class game_police_scoring_t : public police_scoring_t {
  public:
    explicit game_police_scoring_t(game_ctrl_u* ctrl) : ctrl(ctrl) {}
    bool mission_running() const override;
    void scoring_event(uint32_t event, const char* text, float value) override;

    game_ctrl_u* ctrl;
};

// The HUD state as the missions drive it.
class game_mission_hud_t : public mission_hud_t {
  public:
    void add_message(const char* text, float points, int32_t priority) override;
    void set_score_target(int32_t score) override;
    void set_progress(uint32_t count, float t) override;
    void set_counter(float fraction, uint32_t count) override;
    void set_timer(float seconds) override;
    void set_stop_time(const char* text, bool inverse) override;
    void set_rating_levels(float a, float b, float c) override;
    void set_rolling_counter(float metres) override;
    void update_passenger_gauge(uint32_t waiting, uint32_t direction) override;

    ghud_t* hud = nullptr;
};

// The player's actor and its bus as the missions use them.
class game_mission_actor_t : public mission_actor_t {
  public:
    // The actor's HUD state, or null when it has none.
    mission_hud_t* hud() override;
    uint32_t door_state() override;
    float speed() override;
    void set_passenger_mood(float mood) override;
    float passengers() override;
    void add_passengers(float n) override;
    void remove_passengers(float n) override;
    float total_capacity() override;
    float seated_passengers() override;
    float standing_passengers() override;
    float seat_occupancy() override;
    // The named slots of the bus's selected sound set; a name or slot without a sound plays
    // nothing.
    void play_sound(const char* name) override;
    bool boarding_sound_playing() override;
    void set_boarding_sound(bool on) override;
    uint32_t ratio_count() override;
    float ratio(uint32_t index) override;
    int32_t gear() override;
    void set_gear(int32_t gear) override;
    float revolutions() override;
    void set_revolutions(float revolutions) override;
    void clear_blinkers() override;
    placement_t placement() override;
    void set_placement(const placement_t& placement) override;
    vec3_t front_point() override;
    void place_front_at(const placement_t& placement, float distance) override;
    void place_on_ground() override;
    // The world's camera becomes the actor's door camera.
    void activate_door_camera() override;
    void apply_sun_lights() override;

    game_actor_u* actor = nullptr;
    game_mission_hud_t hud_adapter;
};

// The running game around the mission: the current game controller's map, input, environment,
// clock overlay and mission manager.
class game_mission_host_t : public mission_host_t {
  public:
    ~game_mission_host_t() override;
    // The current game controller's alive player, or null.
    mission_actor_t* actor() override;
    uint32_t node_count() override;
    vec3_t node_position(uint32_t index) override;
    vec3_t node_direction(uint32_t index) override;
    void set_stop_look(uint32_t node, bool active) override;
    void set_stop_current(uint32_t node, bool current) override;
    void set_waiting_passengers(uint32_t node, uint32_t count) override;
    void set_passenger_model(uint32_t node, const char* path) override;
    // The translation of "ui_bus_stop<uid>", empty without one.
    void stop_name(uint32_t node, char* out, uint32_t size) override;
    bool stop_plate_radius(uint32_t node, float& radius) override;
    vec3_t focus_position() override;
    bool ground_probe(const vec3_t& from, float length, float& distance) override;
    void clear_key_events() override;
    bool horn_fired() override;
    bool horn_held() override;
    void door_key_name(char* out, uint32_t size) override;
    bool make_scene_light() override;
    void release_scene_light() override;
    parameter_packet_u* scene_light_packet() override;
    void apply_environment_rows(int32_t sun, int32_t sky) override;
    bool open_clock_overlay() override;
    void close_clock_overlay() override;
    bool clock_overlay_open() override;
    void set_overlay_view(uint32_t id, const char* text, bool visible) override;
    void set_sound_group(int32_t group) override;
    void play_clock_sound() override;
    void release_clock_sound() override;
    // The current game's mission manager holds a live debriefing table; a new table of the rows
    // (a fifth and later are dropped) replaces the one it held. Nothing without a game.
    bool has_debriefing_table() override;
    void set_debriefing_table(const mission_debriefing_row_t* rows, uint32_t count) override;
    void end_mission() override;
    // Drops the scene light, the overlay window and the clock sound.
    void release();

    game_mission_actor_t actor_adapter;
    owner_ptr_t<pp_scene_light_u> scene_light;
    owner_ptr_t<unit_base_t> clock_window;
    owner_ptr_t<sound_u> clock_sound;
};

// The running mission controller as the player's actor reports to it.
class game_actor_mission_t : public actor_mission_t {
  public:
    void score_event(uint32_t kind, const char* text, float value) override;
    // how 0: the bus turned over.
    void finish(int32_t how) override;
    void set_points_total(int32_t points) override;
    void on_player_ready() override;
    bool may_open_doors() override;
    bool shows_stop_panel() override;
    void on_doors_opening() override;
    bool is_last_stop() override;
    unit_base_t* unit() override;

    base_mission_ctrl_u* ctrl = nullptr;
};

// The player's actor as the HUD state reads it.
class game_ghud_player_t : public ghud_player_t {
  public:
    float vehicle_speed() override;
    uint32_t seated_passenger_count() override;
    uint32_t standing_passenger_count() override;
    uint32_t total_capacity() override;
    bool left_blinker_on() override;
    bool right_blinker_on() override;
    // The door state: 0 while the doors are shut.
    uint32_t stop_state() override;
    // The world's second camera becomes the actor's left or right mirror camera, updated once.
    void select_mirror_camera(int32_t side) override;
    // The driver camera has no head turn yet: nothing.
    void set_driver_glance(float glance) override {}
    ghud_t* hud() override;

    game_actor_u* actor = nullptr;
};

// The HUD's reading of unit when it is a game actor; null otherwise.
ghud_player_t* game_ghud_player(unit_base_t* unit);

// The game's mission host, registered by the game process.
mission_host_t* game_mission_host();
// The debriefing's host (mission/debriefing.h), registered by the game process.
debriefing_host_t* game_debriefing_host();
// The current game controller's running mission (a controller whose mission is not over) as
// the actor sees it; null otherwise.
actor_mission_t* game_actor_mission();
// The door camera's stop source: the running mission's camera of its current stop; false for a
// stop whose camera the mission does not give.
bool game_stop_camera(unit_base_t* mission, placement_t& out);
// The mini-map's markers of the current game's live mission controller: a stop marker at each
// of its time-table stops that lies on the map, or for the helicopter mission a stop marker at
// its next checkpoint and a target marker at its helicopter while it has one; their count (at
// most max).
uint32_t game_map_markers(map_marker_t* out, uint32_t max);
// The HUD state of an actor whose HUD the game made; null otherwise.
ghud_t* game_actor_hud_state(game_actor_u* actor);

} // namespace kelvo
