// The player of a driving game: `game_actor_u` owns the driven bus, the HUD state, its own
// cameras and the driving controls' state. Each frame it drives the bus from the controls, runs
// the doors, picks the camera, raises scoring events at junctions and when the bus tips over,
// and keeps an odometer; the missions move passengers on and off through it.
//
// What the actor needs of later subsystems it reaches through `actor_services_t`, which the
// game registers at start-up: the HUD (owned through `actor_hud_t`), the running mission
// (`actor_mission_t`), the viewport's near distance, and the sounds, animations and extras of
// the player's bus. Without registered services the actor drives without HUD, mission, sounds
// or door animations.
#pragma once

#include "effects/family/offscreen_store.h"
#include "k3core/collections/arrays.h"
#include "kernel/math/math_types.h"
#include "models/model_inst.h"
#include "units/unit_ptr.h"
#include "units/units.h"
#include "vehicle/vehicle_controls.h"
#include "vehicle/vehicle_storage.h"

#include <cstdint>
#include <memory>

namespace kelvo {

class base_camera_u;
class debug_camera_u;
class door_camera_u;
class mirror_camera_u;
class actor_front_camera_u;
class driveable_vehicle_data_u;
class kdop_item_u;
class physics_shape_t;
struct r_context_base_t;
class vehicle_parts_t;
class vehicle_4wheel_u;
class vehicle_u;
namespace ui {
class window_u;
}

// Camera modes.
enum actor_camera_mode_t : uint32_t {
    ACTOR_CAMERA_DEBUG = 0,
    ACTOR_CAMERA_BEHIND = 1,
    ACTOR_CAMERA_FRONT = 2,
    ACTOR_CAMERA_START = 3,
    ACTOR_CAMERA_DRIVER = 4,
};

// Door states; they change only in this order, back to closed.
enum actor_door_state_t : uint32_t {
    ACTOR_DOORS_CLOSED = 0,
    ACTOR_DOORS_OPENING = 1,
    ACTOR_DOORS_OPEN = 2,
    ACTOR_DOORS_CLOSING = 3,
};

// Scoring events the actor raises.
enum actor_event_t : uint32_t {
    ACTOR_EVENT_BLINKER = 8,
    ACTOR_EVENT_DOORS_REFUSED = 11,
    ACTOR_EVENT_RED_LIGHT = 14,
    ACTOR_EVENT_GREEN_LIGHT = 15,
};

// The doors open at or below this speed (km/h).
inline constexpr float ACTOR_DOOR_SPEED_KMH = 5.0f;
// A tipped-over bus sets the mission's points total to this and finishes it.
inline constexpr int32_t ACTOR_TIP_OVER_POINTS = -50000;
// The wheel must be turned beyond this for the blinker bonus.
inline constexpr float ACTOR_BLINKER_STEERING = 0.55f;
// The bus's colour, red in the lowest byte.
inline constexpr uint32_t ACTOR_PAINT_COLOUR = 0xFF0B0B8Bu;
// The bus used when the mission names none.
inline constexpr const char* ACTOR_DEFAULT_VEHICLE = "vehicle.schoolbus1";

// The running mission controller as the actor uses it.
class actor_mission_t {
  public:
    virtual ~actor_mission_t() = default;
    // A scoring event with its text and value.
    virtual void score_event(uint32_t kind, const char* text, float value) = 0;
    virtual void finish(int32_t how) = 0;
    virtual void set_points_total(int32_t points) = 0;
    virtual void on_player_ready() = 0;
    virtual bool may_open_doors() = 0;
    virtual bool shows_stop_panel() = 0;
    virtual void on_doors_opening() = 0;
    virtual bool is_last_stop() = 0;
    // The mission controller unit the door camera follows.
    virtual unit_base_t* unit() = 0;
};

// The actor's HUD state. The defaults do nothing.
class actor_hud_t {
  public:
    virtual ~actor_hud_t() = default;
    // The per-frame step of the actor's update.
    virtual void update(float dt) {}
    // The step of the game controller's always-step (it runs while the game is paused).
    virtual void animate(float dt) {}
    // speed in miles per hour, the shown engine rpm, the brake pedal, the gear.
    virtual void update_gauges(float mph, float rpm, float brake, int32_t gear, float dt) {}
    // The view that shows only while driving (1020) becomes visible.
    virtual void show_drive_view() {}
    // The stop panel opens (timer 0, panel state 2, the time table refreshed, flag set) or
    // closes (the passenger gauge refreshed, timer 0, both panel views parked, panel state 3,
    // flag cleared).
    virtual void open_stop_panel() {}
    virtual void close_stop_panel() {}
    // A message, the HUD window, and the start of the drive.
    virtual void message(const char* text, float value, int32_t priority) {}
    virtual ui::window_u* window() { return nullptr; }
    virtual void begin_drive() {}
    // Releases the window and links.
    virtual void release() {}
};

class game_actor_u;

// What the actor needs of the game and of the player's sounds, animations and extras. The
// defaults do nothing: no HUD, no mission, no sounds, no animated model.
class actor_services_t {
  public:
    virtual ~actor_services_t() = default;
    // A new HUD (its window loaded), owned by the actor; null for none.
    virtual actor_hud_t* create_hud() { return nullptr; }
    // The current world controller is the driving game's.
    virtual bool world_is_game() { return false; }
    // The running mission controller, or null.
    virtual actor_mission_t* mission() { return nullptr; }
    virtual void set_viewport_near(float distance) {}
    // Sounds: created with the bus, stepped each frame, the doors' and passengers' one-shots.
    virtual void create_sounds(game_actor_u* actor) {}
    virtual void update_sounds(game_actor_u* actor, float dt) {}
    virtual void play_door_sound(game_actor_u* actor, bool open) {}
    virtual void stop_passenger_enter(game_actor_u* actor) {}
    virtual void play_passenger_scream(game_actor_u* actor) {}
    // The animated model, wipers, the warning overlay and the passenger figures.
    virtual void create_attached_model(game_actor_u* actor) {}
    virtual void prepare_wipers(game_actor_u* actor) {}
    virtual void apply_wipers_switch(game_actor_u* actor) {}
    virtual void advance_attached_anims(game_actor_u* actor, float dt) {}
    virtual void update_warning_blink(game_actor_u* actor, float dt) {}
    virtual void update_passenger_figures(game_actor_u* actor) {}
    // The door animations on the animated model: add one (open or close) at its first frame,
    // -1 when there is none; play it to its last frame; ask whether it finished; remove it.
    virtual int32_t add_door_anim(game_actor_u* actor, bool open) { return -1; }
    virtual void play_door_anim(game_actor_u* actor, int32_t handle) {}
    virtual bool door_anim_finished(game_actor_u* actor, int32_t handle) { return true; }
    virtual void remove_door_anim(game_actor_u* actor, int32_t handle) {}
    // Releases the parts above that the actor holds (before its cameras go).
    virtual void release_parts(game_actor_u* actor) {}
};

// The collision handling of the player's bus (`game_actor_u::on_collision`), for
// `vehicle_set_parts`.
vehicle_parts_t* actor_collision_parts();

// Ends a running animation of model at the last frame of its current cycle; the frame that
// ends a cycle carries on to the end of the next one. Nothing for an animation without frames.
void stop_anim_at_cycle_end(model_inst_u* model, uint32_t anim);

// Null restores the defaults.
void actor_set_services(actor_services_t* services);
actor_services_t* actor_get_services();

// "game_actor_glass": registered beside the actor; the game never makes one.
class game_actor_glass_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit game_actor_glass_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
};

// "game_actor" (no attributes, never saved).
class game_actor_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    // The HUD, the cameras, the input configuration.
    explicit game_actor_u(unit_system_t* system);
    ~game_actor_u() override;
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    unit_base_t* clone() const override;
    void destroy() override;

    // Builds the bus of definition, or of "vehicle.schoolbus1" at the world's start; false,
    // with "Unable to find initial truck.", when there is neither: the actor then has no bus.
    virtual bool init(unit_base_t* definition);
    // One frame of driving.
    virtual void update();
    // Moves and turns the debug camera from the look and move impulses.
    virtual void update_fly_camera();
    // 1.5 m above the rear end of the bus; the origin without one.
    virtual vec3_t get_position();
    void set_camera_mode(uint32_t mode);
    // The door camera becomes the world's camera when it has the current stop's camera to
    // show; false, the camera unchanged, when it has none.
    bool show_door_camera();
    // The lights and wipers of the environment's sun row and rain.
    void apply_environment_lights();
    void load_input_config();

    // The driven bus, or null.
    virtual vehicle_u* get_vehicle();
    driveable_vehicle_data_u* vehicle_definition();
    // The vehicle's speed (m/s), 0 without one.
    float vehicle_speed();

    // Passengers.
    void add_passengers(float n);
    void remove_passengers(float n);
    uint32_t get_passenger_count();
    float get_seated_passengers();
    float get_standing_passengers();
    uint32_t get_seated_passenger_count();
    uint32_t get_standing_passenger_count();
    float get_seat_occupancy();
    bool is_over_capacity();

    // The HUD as the game controller reaches it. The steps the game controller calls are
    // virtual, so that its frame can be checked with a recording actor.
    virtual void hud_update(float dt);
    virtual void hud_message(const char* text, float value, int32_t priority);
    virtual ui::window_u* hud_window();
    virtual void hud_begin_drive();

    // The door toggle (the "door" impulse) and the camera toggle (behind <-> driver).
    void toggle_door();
    void toggle_camera();

    // The camera the frame renders from (the world's active camera), or null.
    base_camera_u* active_camera();

    std::unique_ptr<actor_hud_t> hud;
    owner_ptr_t<vehicle_4wheel_u> vehicle;
    bool wipers_on = false;
    uint32_t paint_colour = ACTOR_PAINT_COLOUR;
    float drive_time = 0.0f;
    float drive_distance = 0.0f;
    owner_ptr_t<mirror_camera_u> mirror_camera_left;
    owner_ptr_t<mirror_camera_u> mirror_camera_right;
    owner_ptr_t<actor_front_camera_u> front_camera;
    owner_ptr_t<debug_camera_u> debug_camera;
    uint32_t door_state = ACTOR_DOORS_CLOSED;
    float passenger_mood = 0.0f;
    bool input_enabled = true;
    bool warning_overlay_hidden = true;
    uint32_t camera_mode = ACTOR_CAMERA_BEHIND;
    owner_ptr_t<door_camera_u> door_camera;
    int32_t wiper_anim = -1, door_open_anim = -1, door_close_anim = -1;
    float shown_rpm = 0.0f;
    float crash_cooldown = 0.0f;
    placement_t last_ground_placement;
    vehicle_controls_t controls;
    float passengers = 0.0f;
    uint32_t passenger_figures = 0;
    link_ptr_t<kdop_item_u> last_item;
    link_ptr_t<kdop_item_u> last_signal_junction;
    bool start_hold = true;
    // Set once a tipped-over bus has finished the mission: it is finished only once.
    bool tip_over_finished = false;
    // Set while the bus drives against its lane (the game controller's lane monitor).
    bool wrong_way = false;

    // Sounds and collisions (actor_sounds.cpp). The five-slot engine, the horn, the reverse
    // beeper, the blinker tick, the air brakes, the scraping and the passengers' mood follow
    // the bus each frame; contacts play crash sounds, shake the camera and raise the obstacle
    // penalty at most once per 0.25 s without contact.
    // Both sets of the definition get their sounds; the outside set is selected.
    void create_sounds();
    void select_sound_set();
    void update_sounds(float dt);
    void on_collision(physics_shape_t* other, const vec3_t& point, float impact_speed);
    void play_random(array_dyn_t<owner_ptr_t<unit_base_t>>& sounds, const vec3_t& point);
    // The smoothed engine speed (x 0.63) and throttle; each call advances them by dt.
    float get_shown_rpm(float dt);
    float get_engine_load(float dt);
    void play_exit_request_sound();
    void play_next_stop_sound();
    void play_current_stop_sound();
    void play_plus_bonus_sound();
    void play_minus_bonus_sound();
    // The definition's outside door sound; the hard-braking scream; stops passenger_enter.
    void play_door_sound(bool open);
    void play_passenger_scream();
    void stop_passenger_enter();
    // Stops the sounds of the selected set and lets it go.
    void release_sounds();

    link_ptr_t<sound_group_data_u> sound_set;
    float engine_load = 0.0f;
    uint32_t scratch_index = 0;
    vec3_t crash_position = {0.0f, 0.0f, 0.0f};
    float air_release_timer = 0.0f;

    // Extras of the bus (actor_extras.cpp): the animated model with wipers and doors, the
    // passenger figures and the obstacle warning overlay.
    void create_attached_model();
    void prepare_wipers();
    void apply_wipers_switch();
    void advance_attached_anims(float dt);
    void update_passenger_figures();
    void update_warning_level(float delta);
    void update_warning_blink(float dt);
    // The opacity the overlay is drawn with now; 0 while it is hidden.
    float warning_overlay_opacity() const;
    // The render step's part (actor_overlay.cpp): the attached model on the bus, drawn when
    // in view; the screen rectangle of the body's box copied into the overlay store; the copy
    // drawn back over the scene while the overlay shows.
    void update_attached_model(r_context_base_t* context);
    void update_overlay_area(r_context_base_t* context);
    void draw_warning_overlay(r_context_base_t* context);
    // The screen rectangle (overlay_rect order) of the body's box seen by the world camera;
    // false without a body geometry or a camera.
    bool project_overlay_rect(int32_t out[4]);
    // The door animation (open or close) added at its first frame, -1 when there is none; it
    // is played to its last frame; finished once it no longer runs.
    int32_t add_door_anim(bool open);
    void play_door_anim(int32_t handle);
    bool door_anim_finished(int32_t handle);
    void remove_door_anim(int32_t handle);
    void release_attached_model();

    owner_ptr_t<model_inst_u> attached_model;
    float warning_level = 0.0f;
    float blink_on_time = 0.0f;
    float blink_period = 0.0f;
    float blink_timer = 0.0f;
    std::unique_ptr<offscreen_store_t> overlay_store;
    // x minimum, x maximum, y maximum, y minimum.
    int32_t overlay_rect[4] = {2147483647, -2147483647 - 1, -2147483647 - 1, 2147483647};

    // A scoring event (empty text, value 0) to the running mission; nothing without one.
    void score_event(uint32_t kind);
    // Moves the bus to the debug camera while that camera is the active mode.
    void debug_teleport();

  private:
    // What the driving controls ask of the actor.
    struct controls_host_t : vehicle_controls_host_t {
        uint32_t door_state() override { return actor->door_state; }
        uint32_t passenger_count() override { return actor->get_passenger_count(); }
        void score_event(uint32_t kind) override { actor->score_event(kind); }
        void play_passenger_scream() override;
        void shake_camera(uint32_t kind) override;
        void toggle_door() override { actor->toggle_door(); }
        void toggle_camera() override { actor->toggle_camera(); }
        void toggle_wipers() override;
        void switch_lights(uint32_t which) override;
        void debug_teleport() override { actor->debug_teleport(); }
        game_actor_u* actor = nullptr;
    };
    controls_host_t host;

    static float frame_dt();
    bool build_vehicle(driveable_vehicle_data_u* definition, const placement_t& at);
    void activate_camera(base_camera_u* camera);
    base_camera_u* definition_camera(uint32_t mode);
    void update_effect_flags();
    void update_doors();
    void update_blinker_bonus();
    void check_traffic_light();
    void release_cameras();
};

} // namespace kelvo
