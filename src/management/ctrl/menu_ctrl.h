// The menu controller: behind the menu windows it shows a living scene of the menu map with a
// bus replaying a recorded drive, filmed by the menu camera or the bus's follow camera, and when
// the drive nears its end it fades to another scene, picked at random without repeating one
// before every scene was shown. It is the game's controller in game mode 1, made by "exit".
//
// Fade states: 0 none, 1 fading out (the picture darkens over the scene's fade_out_timer), 3
// switching the scene, 2 fading in (over the new scene's fade_in_timer).
#pragma once

#include "kernel/util/random.h"
#include "management/ctrl/game_ctrl.h"
#include "vehicle/camera/menu_camera.h"
#include "vehicle/vehicle_recorded.h"
#include "world/game_data.h"

#include <cstdint>

namespace kelvo {

namespace ui {
class handler_u;
}

inline constexpr float MENU_LOADING_SECONDS = 1.0f;
inline constexpr float MENU_BASE_DISTANCE = 15000.0f;
inline constexpr uint32_t MENU_SEGMENTS = 512;
inline constexpr uint32_t MENU_INTRO_FLAGS = 9;
inline constexpr uint32_t MENU_SHARED_FLAGS = 36;
// The longest fade a scene may ask for, in or out.
inline constexpr float MENU_FADE_MAX_SECONDS = 30.0f;

enum menu_fade_t : int32_t {
    MENU_FADE_NONE = 0,
    MENU_FADE_OUT = 1,
    MENU_FADE_IN = 2,
    MENU_FADE_SWITCH = 3,
};

// "menu_ctrl" (no reflected attributes).
class menu_ctrl_u : public game_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    // An environment, no loading phase of the drive, 512 segments, the menu camera and the
    // generator seeded with the time.
    explicit menu_ctrl_u(unit_system_t* system);
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // The menu camera, the bus, the scenes and the windows, then the game controller.
    void destroy() override;

    // With intro: the intro window only (its handler runs the rest with load_step). Otherwise
    // the world and its definitions, the scenes, the first scene, the menu map and the
    // windows, and the picture faded to black.
    bool init() override;
    // While ready: the game controller's update and the loading countdown; the bus's
    // surroundings; the fades.
    void update() override;
    void render() override;
    // The segment also leaves the targets of the bus's projectors.
    void segment_removed(segment_t* segment) override;
    // The bus's position plus its rear offset turned with it, 1.5 m up; the origin without it.
    vec3_t view_position() override;
    placement_t focus_placement() override;
    // The view volumes around the eye of the camera that films the scene: the menu camera may
    // stand far from the bus.
    void compute_view_kdops() override;

    // The next scene: its bus, recording, camera and environment rows.
    void select_scene_data();
    // The game viewport, the menu map, the traffic (frozen) and the menu windows.
    void load_ui_map();
    // The intro's steps: 0 the world, definitions and scenes and a first scene; 1 the menu
    // map; 2 ready.
    void load_step(int32_t stage);
    // The menu camera's overlay shown, fully black.
    void start_camera_fade();
    // The loading screen or the intro has ended: the scene fades in and the menu shows: the
    // mission selection with the mission just played when return_to_mission is set (and the
    // screens can show it), else the main menu.
    void show_menu();

    // The scenes of "/def/menu/scenes.sii" in place of those held; scenes whose numbers are not
    // all finite, or whose fade in or out is longer than MENU_FADE_MAX_SECONDS, are left out
    // with an error.
    void load_scenes();
    // The loaded scene at i when it is a live scene.
    menu_scene_data_u* scene_at(uint32_t i) const;
    menu_scene_data_u* scene() const;
    menu_camera_u* menu_camera() const;
    vehicle_recorded_u* vehicle() const;

    int32_t fade_state = MENU_FADE_NONE;
    float fade_timer = 0.0f;
    bool intro = false;
    bool return_to_mission = false;
    string_dyn_t<> mission_name;
    owner_ptr_t<vehicle_recorded_u> menu_vehicle;
    link_ptr_t<menu_scene_data_u> current_scene;
    owner_ptr_t<unit_base_t> main_menu_window;
    owner_ptr_t<unit_base_t> shared_menu_window;
    owner_ptr_t<unit_base_t> intro_window;
    bool ready = false;
    owner_ptr_t<menu_camera_u> camera_unit;
    float loading_countdown = MENU_LOADING_SECONDS;
    array_dyn_t<owner_ptr_t<unit_base_t>> scenes;
    array_dyn_t<uint32_t> unshown;
    mt19937_t random;
    // The recording the bus replays; held here, linked by the bus.
    owner_ptr_t<driver_recorder_u> recording;

  private:
    // Start-up steps 3 and 4: the world, its definitions and the scenes.
    void load_world_and_scenes();
    // The camera's fade, when there is a camera.
    void set_fade(float value);
};

// The screens' return to a mission: the main menu's mission selection (through the handler of
// the main menu's window) shows with that mission selected; false when it cannot be shown.
using menu_return_to_mission_fn = bool (*)(const char* mission, ui::handler_u* main_menu);
// The screens install it at start; null (the default) shows the main menu after a mission too.
void menu_set_return_to_mission(menu_return_to_mission_fn fn);

// The current controller when it is the menu controller, else null.
menu_ctrl_u* menu_ctrl_current();

// Releases a window the UI manager holds: hidden, unregistered, then let go.
void release_menu_window(owner_ptr_t<unit_base_t>& held);
// Loads the script's window into held (the window held before is released first); held stays
// empty without a UI manager or when the script does not load.
void load_menu_window(owner_ptr_t<unit_base_t>& held, const char* path, const char* name,
                      const char* window_class, uint32_t flags);

} // namespace kelvo
