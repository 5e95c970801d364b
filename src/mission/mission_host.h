// What the mission controllers need of the player's actor, its HUD state and the running game.
// The game registers one host at start-up (mission_set_host); the controllers ask it for the
// actor every time they need it, so a drive without a player simply skips the actor's part.
#pragma once

#include "kernel/math/math_types.h"

#include <cstdint>

namespace kelvo {

class parameter_packet_u;

// The player's HUD state as the scoring and the stop cycle drive it.
class mission_hud_t {
  public:
    virtual ~mission_hud_t() = default;
    // A scoring message with the points it shows; the text is shown as it is.
    virtual void add_message(const char* text, float points, int32_t priority) = 0;
    // The score the rolling counter runs to.
    virtual void set_score_target(int32_t score) = 0;
    virtual void set_progress(uint32_t count, float t) = 0;
    virtual void set_counter(float fraction, uint32_t count) = 0;
    virtual void set_timer(float seconds) = 0;
    virtual void set_stop_time(const char* text, bool inverse) = 0;
    virtual void set_rating_levels(float a, float b, float c) = 0;
    virtual void set_rolling_counter(float metres) = 0;
    // direction 1 leaving, 2 or 3 boarding, 0 none.
    virtual void update_passenger_gauge(uint32_t waiting, uint32_t direction) = 0;
};

// Door states of the player's bus.
enum mission_door_t : uint32_t {
    MISSION_DOOR_CLOSED = 0,
    MISSION_DOOR_OPENING = 1,
    MISSION_DOOR_OPEN = 2,
    MISSION_DOOR_CLOSING = 3,
};

// The player's actor and its bus.
class mission_actor_t {
  public:
    virtual ~mission_actor_t() = default;
    // The HUD state, or null when the actor has none.
    virtual mission_hud_t* hud() = 0;
    virtual uint32_t door_state() = 0;
    // The bus's speed in metres per second.
    virtual float speed() = 0;
    virtual void set_passenger_mood(float mood) = 0;

    // Passengers on board: add caps at the bus's total capacity, remove stops at 0.
    virtual float passengers() = 0;
    virtual void add_passengers(float n) = 0;
    virtual void remove_passengers(float n) = 0;
    virtual float total_capacity() = 0;
    virtual float seated_passengers() = 0;
    virtual float standing_passengers() = 0;
    virtual float seat_occupancy() = 0;

    // Sounds of the bus's sound definition ("exit_request", "minus_bonus", "plus_bonus",
    // "next_stop", "current_stop"), each started unless it plays.
    virtual void play_sound(const char* name) = 0;
    // The looped "passenger_enter" sound.
    virtual bool boarding_sound_playing() = 0;
    virtual void set_boarding_sound(bool on) = 0;

    // The transmission: ratios (index 0 reverse), gear (-1 reverse, 0 neutral) and revolutions.
    virtual uint32_t ratio_count() = 0;
    virtual float ratio(uint32_t index) = 0;
    virtual int32_t gear() = 0;
    virtual void set_gear(int32_t gear) = 0;
    virtual float revolutions() = 0;
    virtual void set_revolutions(float revolutions) = 0;
    virtual void clear_blinkers() = 0;

    virtual placement_t placement() = 0;
    virtual void set_placement(const placement_t& placement) = 0;
    virtual vec3_t front_point() = 0;
    // Places the bus so that its front point lies at placement's position moved distance
    // metres along its local -z axis, with its orientation.
    virtual void place_front_at(const placement_t& placement, float distance) = 0;
    virtual void place_on_ground() = 0;
    virtual void activate_door_camera() = 0;
    // The lights follow the sun row in force.
    virtual void apply_sun_lights() = 0;
};

// One row of a debriefing table.
struct mission_debriefing_row_t {
    const char* text;
    uint32_t count;
    int32_t value;
    char format;
};

// The running game around the mission.
class mission_host_t {
  public:
    virtual ~mission_host_t() = default;
    // The player's actor, or null.
    virtual mission_actor_t* actor() = 0;

    // The world controller's node array.
    virtual uint32_t node_count() = 0;
    virtual vec3_t node_position(uint32_t index) = 0;
    virtual vec3_t node_direction(uint32_t index) = 0;
    // The bus stop item that node belongs to: its look, its current marker, the waiting
    // figures, its passenger model and its localised name.
    virtual void set_stop_look(uint32_t node, bool active) = 0;
    virtual void set_stop_current(uint32_t node, bool current) = 0;
    virtual void set_waiting_passengers(uint32_t node, uint32_t count) = 0;
    virtual void set_passenger_model(uint32_t node, const char* path) = 0;
    virtual void stop_name(uint32_t node, char* out, uint32_t size) = 0;
    // The plate radius of the stop definition of the bus stop item that node belongs to; false
    // (radius unchanged) when the node carries no live stop.
    virtual bool stop_plate_radius(uint32_t node, float& radius) = 0;
    // The world controller's focus position: where the player is.
    virtual vec3_t focus_position() = 0;
    // Activates the world's items around the vertical segment from `from` down length metres,
    // then casts a ray straight down from `from` for length metres against the physics scene:
    // true with the distance of the nearest hit; false when nothing is hit or the world has no
    // item tree or scene.
    virtual bool ground_probe(const vec3_t& from, float length, float& distance) = 0;

    // Clears the input core's key events of the frame.
    virtual void clear_key_events() = 0;
    // The "horn" impulse: fired since the last frame, held.
    virtual bool horn_fired() = 0;
    virtual bool horn_held() = 0;
    // The name of the key bound to the doors.
    virtual void door_key_name(char* out, uint32_t size) = 0;

    // A slave of the game's master scene light; false when it cannot be made.
    virtual bool make_scene_light() = 0;
    virtual void release_scene_light() = 0;
    // The scene light make_scene_light made, or null.
    virtual parameter_packet_u* scene_light_packet() = 0;
    virtual void apply_environment_rows(int32_t sun, int32_t sky) = 0;

    // The clock overlay window ("/ui/clock_overlay.sii", class "camera", name "obscura").
    virtual bool open_clock_overlay() = 0;
    virtual void close_clock_overlay() = 0;
    virtual bool clock_overlay_open() = 0;
    virtual void set_overlay_view(uint32_t id, const char* text, bool visible) = 0;
    virtual void set_sound_group(int32_t group) = 0;
    virtual void play_clock_sound() = 0;
    virtual void release_clock_sound() = 0;

    // Whether the mission manager holds a live debriefing table; a new table with rows.
    virtual bool has_debriefing_table() = 0;
    virtual void set_debriefing_table(const mission_debriefing_row_t* rows, uint32_t count) = 0;
    // The mission manager ends the mission (debriefing, reset_stops).
    virtual void end_mission() = 0;
};

// Null unregisters.
void mission_set_host(mission_host_t* host);
mission_host_t* mission_get_host();

} // namespace kelvo
