// The game controller: the world container of a drive. Besides the map it owns the AI traffic,
// the environment, the player's actor, the mission manager with the running mission, the
// wrong-way monitor and the bug-report window. The commands "map" and "preview" make it the
// current controller and start it with start_game; the game process then runs its always-step,
// update, pre-render and render every frame until the next controller change destroys it.
//
// A drive is "loading" from construction until its first update has run and 3 s of wall time
// have passed since its construction (the map's load counts towards them; capped frame steps
// would stretch them on slow first frames): the loading screen then asks for a key, and its
// slide-out calls end_loading, which starts the drive's HUD.
#pragma once

#include "effects/environment/environment.h"
#include "management/ctrl/mission_manager.h"
#include "traffic/traffic.h"
#include "vehicle/actor/game_actor.h"
#include "world/base_ctrl.h"

#include <cstdint>
#include <memory>

namespace kelvo {

class game_proc_t;
struct r_context_t;
struct r_drawable_t;

inline constexpr float GAME_LANE_WIDTH = 4.5f;
inline constexpr float GAME_LOADING_SECONDS = 3.0f;
inline constexpr float GAME_HELP_HINT_SECONDS = 3.0f;
// The reflection cubes: the sky-only water and generic cubes are redrawn every 2 s and 5 s,
// three faces of the vehicle cube every frame.
inline constexpr float GAME_WATER_CUBE_SECONDS = 2.0f;
inline constexpr float GAME_GENERIC_CUBE_SECONDS = 5.0f;
inline constexpr float GAME_CUBE_FAR = 80.0f;
inline constexpr float GAME_SKY_CUBE_FOV = 90.0f;
inline constexpr float GAME_VEHICLE_CUBE_FOV = 107.0f;

// "game_ctrl" (no reflected attributes).
class game_ctrl_u : public base_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit game_ctrl_u(unit_system_t* system);
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Releases the bug-report window, the environment, the player, the wrong-way monitor, the
    // traffic and the mission manager, then the world.
    void destroy() override;

    // Empties the input's key events, then the world's start-up.
    bool init() override;
    void update() override;
    void always_step() override;
    void render() override;
    // The reflection cubes while reflections are on: the water cube when its countdown runs
    // out, the vehicle cube, the generic cube when its countdown runs out and the water cube
    // was not drawn in the same frame.
    void pre_render() override;

    unit_base_t* get_actor() override { return player.get(); }
    unit_base_t* get_player() override { return player.get(); }
    void traffic_add_road(kdop_item_u* item) override;
    void traffic_remove_road(kdop_item_u* item) override;
    void traffic_add_prefab(kdop_item_u* item) override;
    void traffic_remove_prefab(kdop_item_u* item) override;
    placement_t focus_placement() override;
    quat_t focus_rotation() override;
    vec3_t view_position() override;

    // The road chains of the traffic: a road (unless it carries no traffic) or a prefab item was
    // built or went.
    // Builds the drive: the world's start-up and definitions, the game viewport, the map, the
    // quest points, traffic, environment, player, the mission (its first sun and sky rows and
    // its bus), the reflections, the wrong-way monitor, the bug-report window, the start region
    // around the bus, and the bus put on the ground. A map that is missing or cannot be read is
    // logged and the drive is left ("exit" is posted): the start stops there.
    void start_game(const char* map_path, const char* mission_name);
    // Reads the map file into the world. False, with "Map %s doesn't exist !" or "Error loading
    // map %s", when it cannot.
    bool read_map(const char* path);
    // "g_reflection" into reflections_on and the game process's reflection aliases.
    void apply_reflection_cvar();
    // The loading screen has slid out: the HUD shows, the help hint counts down.
    void end_loading();
    // The signed lane of the bus on a road item (0 for other items and inside the central
    // strip; negative on the positive side of the curve); with watch, updates the wrong-way
    // monitor and the player's wrong-way flag (the bus's own position; its front and rear
    // points are placed without). road_direction, when given, receives the road's tangent at
    // the closest point (not normalised; zero off roads).
    float bus_lane_position(const placement_t& bus, kdop_item_u* item,
                            vec3_t* road_direction = nullptr, bool watch = true);

    // The world once more into context for a second view (picture-in-picture, map overlay):
    // sky, the items of the second view, traffic, the mission, sprites, leaves, flares, rain and
    // snow (mirrored turns the winding of flares and precipitation), flushed. The view's camera
    // packets are the caller's.
    void render_secondary_view(r_context_t* context, bool mirrored);
    // The traffic (timed as the frame's traffic part) and the running mission into the queues.
    void render_traffic_and_mission();
    // Sprites, leaves and flares, then rain and snow (mirrored turns the winding of flares and
    // precipitation; secondary marks a second view).
    void render_effects(bool mirrored, bool secondary);
    // The six faces of a sky-only cube into drawable (nothing on the fixed-function paths 1 and
    // 19, or without a drawable).
    void render_sky_cube(r_drawable_t* drawable);
    // Three faces of the vehicle cube, alternating between {2, 5, 4} and {3, 0, 1}: the sky and
    // the static geometry within 80 m of the view position.
    void render_vehicle_cube(r_drawable_t* drawable);

    float lane_width = GAME_LANE_WIDTH;
    owner_ptr_t<mission_manager_u> mission_manager;
    owner_ptr_t<police_ctrl_u> police;
    // The monitor's offences to the running mission.
    std::unique_ptr<police_scoring_t> police_scoring;
    owner_ptr_t<environment_u> environment;
    owner_ptr_t<traffic_u> traffic;
    // What the traffic asks of this drive; made with the traffic.
    std::unique_ptr<traffic_host_t> traffic_host;
    bool loading = true;
    // The wall clock (world services) when the drive was made; the loading screen's prompt
    // waits for GAME_LOADING_SECONDS after it.
    uint64_t loading_since_us = 0;
    // The game process was told that the loading has ended.
    bool loading_reported = false;
    owner_ptr_t<game_actor_u> player;
    owner_ptr_t<unit_base_t> bug_report_window;
    bool reflections_on = false;
    float generic_cube_countdown = 0.0f;
    float water_cube_countdown = 0.0f;
    bool help_hint_pending = false;
    float help_hint_countdown = 0.0f;
    bool vehicle_cube_second_set = false;

  private:
    // The drawable activated with the render path and a viewport over it (near 1, far 80)
    // pushed; false when there is nothing to draw into.
    bool begin_cube(r_drawable_t* drawable, float fov_deg);
    // One face: its surface, depth and stencil cleared, the camera at the view position turned
    // to the face, the sky, and the batches of geometry when given.
    void draw_cube_face(r_drawable_t* drawable, uint32_t face, segment_cache_cube_u* geometry);
    void end_cube(r_drawable_t* drawable);
};

// The world services of the game: the game process's frame step and unit array, the vehicle
// storages, the missions, the texture scrolling and the paging pause. game_proc_t registers it
// while it exists.
world_services_t* game_world_services();

} // namespace kelvo
