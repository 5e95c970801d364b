/*
 * Runs the world shown behind the menu windows, as a game controller that loads a map, keeps one
 * scene at a time and draws it with fades between scenes. init either loads everything at once or
 * shows only the intro window, in which case load_step does the loading in stages. Both ways meet
 * in select_scene_data, which picks a scene and sets up its bus, recording, camera and
 * environment; the definitions and the scene list must be loaded before it. update moves
 * fade_state on and calls it again at full black, while render draws through the chosen camera
 * once ready is set.
 */
#include "management/ctrl/menu_ctrl.h"

#include "effects/packets/rpp_packets.h"
#include "input/input.h"
#include "kernel/math/quaternion.h"
#include "kernel/msg.h"
#include "kernel/sys/sys.h"
#include "management/game_proc.h"
#include "render/front/r_context.h"
#include "render/front/r_matrix.h"
#include "render/lines/lines.h"
#include "screens/base_menu.h"
#include "sound/sound.h"
#include "traffic/traffic.h"
#include "ufs/ufs.h"
#include "ui/core/ui_manager.h"
#include "units/sii/unit_load.h"
#include "units/unit_names.h"
#include "units/unit_system.h"
#include "vehicle/vehicle_data.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace kelvo {
namespace {

constexpr const char* MENU_MAP = "/map/ui.mbd";
constexpr const char* SCENES_FILE = "/def/menu/scenes.sii";
constexpr const char* INTRO_SCRIPT = "/ui/intro.sii";
constexpr float VIEW_RAISE = 1.5f;
// The region around the bus whose items are kept active, as the drive does around its bus.
constexpr vec3_t ACTIVE_CORNER_A = {-10.0f, -30.0f, -10.0f};
// Mirrors corner A, so the box spans 20 by 60 by 20 around the bus. update passes only the bus's
// position with it, not its heading.
constexpr vec3_t ACTIVE_CORNER_B = {10.0f, 30.0f, 10.0f};

float frame_dt() {
    return world_get_services()->frame_step();
}

// The entry at (draw x count) / 2^32 of a pool of count entries.
uint32_t draw_index(mt19937_t& random, uint32_t count) {
    // count must be above zero; select_scene_data refills unshown or tests feasible_buses before
    // it draws. With count 5, a draw at half the range gives 2.5, which is entry 2.
    return random.next_below(count);
}

ui::window_u* as_window(unit_base_t* unit) {
    return live_as<ui::window_u>(unit);
}

// Null until the screens install one, so show_menu tests it before calling. It belongs to no
// controller and outlives each of them.
menu_return_to_mission_fn return_hook = nullptr;

// The fade of the scene that is longer than a fade may take, by its field name; null when
// neither is.
const char* overlong_fade(const menu_scene_data_u& scene) {
    // A fade of exactly the maximum passes. When both are too long only the fade in is named, as
    // it is tested first.
    if (scene.fade_in_timer > MENU_FADE_MAX_SECONDS)
        return "fade_in_timer";
    if (scene.fade_out_timer > MENU_FADE_MAX_SECONDS)
        return "fade_out_timer";
    return nullptr;
}

} // namespace

void menu_set_return_to_mission(menu_return_to_mission_fn fn) {
    return_hook = fn;
}

// Hiding and removing need the window alive, so they come before the reset. An empty holder is
// fine, and held is empty afterwards even without a UI manager.
void release_menu_window(owner_ptr_t<unit_base_t>& held) {
    if (ui::window_u* window = as_window(held.get()))
        if (ui::process_t* manager = ui::manager()) {
            manager->hide_window(window);
            manager->remove_window(window);
        }
    held.reset();
}

void load_menu_window(owner_ptr_t<unit_base_t>& held, const char* path, const char* name,
                      const char* window_class, uint32_t flags) {
    release_menu_window(held);
    if (ui::process_t* manager = ui::manager())
        held = manager->load_script(path, name, window_class, flags);
}

const unit_attribute_t menu_ctrl_u::attributes[] = {
    {&menu_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t menu_ctrl_u::descriptor =
    unit_describe("menu_ctrl", "menu_ctrl_u", &unit_create<menu_ctrl_u>, &game_ctrl_u::descriptor,
                  menu_ctrl_u::attributes);

menu_ctrl_u* menu_ctrl_current() {
    return live_as<menu_ctrl_u>(controller_current());
}

menu_ctrl_u::menu_ctrl_u(unit_system_t* system) : game_ctrl_u(system) {
    // The constructor only prepares the unit; map, scenes and windows wait for init or load_step.
    environment = environment_u::create();
    loading = false;
    reserve_segments(MENU_SEGMENTS);
    min_view_depth = MENU_BASE_DISTANCE;
    // Without a unit system the camera stays empty, which is why its users test menu_camera() for
    // null.
    camera_unit = static_cast<menu_camera_u*>(
        system ? system->create_unit(&menu_camera_u::descriptor) : nullptr);
    // The seed counts whole seconds, so two controllers made within the same second draw the same
    // order of scenes and buses.
    random.seed(uint32_t(std::time(nullptr)));
}

// Lets go of users before what they use: the bus before the recording it links, and the link to
// the current scene before the array that owns the scenes. The base class goes last, since the bus
// was loaded into its physics scene.
void menu_ctrl_u::destroy() {
    camera_unit.reset();
    menu_vehicle.reset();
    recording.reset();
    current_scene.reset();
    scenes.clear();
    unshown.clear();
    release_menu_window(main_menu_window);
    release_menu_window(shared_menu_window);
    release_menu_window(intro_window);
    game_ctrl_u::destroy();
}

menu_scene_data_u* menu_ctrl_u::scene_at(uint32_t i) const {
    return i < scenes.count() ? live_as<menu_scene_data_u>(scenes[i].get()) : nullptr;
}

menu_scene_data_u* menu_ctrl_u::scene() const {
    return current_scene.get();
}

menu_camera_u* menu_ctrl_u::menu_camera() const {
    return camera_unit.get();
}

vehicle_recorded_u* menu_ctrl_u::vehicle() const {
    return menu_vehicle.get();
}

// 1 is a black picture and 0 a clear one.
void menu_ctrl_u::set_fade(float value) {
    if (menu_camera_u* view = menu_camera())
        view->set_fade(value);
}

bool menu_ctrl_u::init() {
    apply_reflection_cvar();
    // Without its script the intro is left out: the menus start as they do after a drive.
    if (intro && !fs_file_exists(string(INTRO_SCRIPT)))
        intro = false;
    if (intro) {
        if (ui::process_t* manager = ui::manager()) {
            intro_window = manager->load_script(INTRO_SCRIPT, "intro", "menu", MENU_INTRO_FLAGS);
            if (ui::window_u* window = as_window(intro_window.get()))
                manager->show_window(window, 0);
        }
        // Until a loading stage sets this again, update skips the game controller and render draws
        // nothing.
        ready = false;
        // The intro hands over itself: no loading screen waits for the countdown.
        loading_countdown = 0.0f;
        return true;
    }
    load_world_and_scenes();
    // This draw and the one below each take a scene out of unshown; with five scenes, three are
    // left when the menu opens, and the second one drawn is the one shown.
    select_scene_data();
    snd_set_active_group(MENU_SOUND_GROUP);
    select_scene_data();
    load_ui_map();
    // The picture stays black from here until show_menu starts the fade in.
    start_camera_fade();
    return true;
}

// The definitions must be in before a scene is selected, because select_scene_data finds the bus
// by its unit name.
void menu_ctrl_u::load_world_and_scenes() {
    game_ctrl_u::init();
    load_definition_units();
    load_driveable_vehicles();
    load_missions();
    load_ai_vehicles();
    load_resource_server();
    load_scenes();
}

void menu_ctrl_u::load_scenes() {
    // unshown holds indexes into scenes, so it is emptied together with the array and refilled at
    // the next selection.
    current_scene.reset();
    scenes.clear();
    unshown.clear();
    load_filtered_unit_array(SCENES_FILE, &menu_scene_data_u::descriptor, scenes);
    // A scene whose numbers are not all finite, or whose fade would keep the picture dark for
    // longer than a fade may take, cannot be played: it is left out.
    for (uint32_t i = scenes.count(); i-- > 0;) {
        menu_scene_data_u* scene = scene_at(i);
        if (!scene)
            continue;
        string_heap_t name;
        scene->get_name(name);
        // Tested before the fade lengths, because a NaN would pass the comparison with the
        // maximum.
        if (!scene->numbers_finite())
            msg_error("[gam] The menu scene %s holds a number that is not finite; it is left out.",
                      name.c_str());
        else if (const char* field = overlong_fade(*scene))
            msg_error("[gam] %s: the menu scene %s has its %s above %g s; it is left out.",
                      SCENES_FILE, name.c_str(), field, double(MENU_FADE_MAX_SECONDS));
        else
            continue;
        // Walking from the end keeps this sound: an entry that moves when i is removed comes from
        // a higher index and has already been checked.
        scenes.remove(i);
    }
}

// The stages must run in order, since the map is read into the world that stage 0 sets up. Other
// numbers do nothing.
void menu_ctrl_u::load_step(int32_t stage) {
    switch (stage) {
    case 0:
        load_world_and_scenes();
        select_scene_data();
        break;
    case 1:
        load_ui_map();
        break;
    case 2:
        // load_ui_map has already set this in stage 1; setting it again changes nothing.
        ready = true;
        break;
    default:
        break;
    }
}

void menu_ctrl_u::load_ui_map() {
    if (game_proc_t* game = game_proc_get())
        game->setup_game_viewport(game->main_viewport);
    // A missing map leaves an empty world behind the menus.
    read_map(MENU_MAP);
    ready = true;
    traffic = live_as<traffic_u>(
        get_default_unit_system() ? get_default_unit_system()->create_unit(&traffic_u::descriptor)
                                  : nullptr);
    if (traffic_u* cars = traffic.get()) {
        cars->init();
        cars->frozen = 1;
    }
    if (ui::process_t* manager = ui::manager()) {
        // Both windows are only loaded here; show_menu shows the main one later.
        shared_menu_window =
            manager->load_script("/ui/shared_menu.sii", "shared", "menu", MENU_SHARED_FLAGS);
        main_menu_window = manager->load_script("/ui/main_menu.sii", "main", "menu", 0);
    }
}

void menu_ctrl_u::start_camera_fade() {
    menu_camera_u* view = menu_camera();
    if (!view)
        return;
    if (ui::window_u* window = as_window(view->overlay_window.get()))
        if (ui::process_t* manager = ui::manager())
            manager->show_window(window, 0);
    // The fade is drawn by the overlay window, so a camera without one has nothing to darken the
    // picture with.
    view->set_fade(1.0f);
}

void menu_ctrl_u::show_menu() {
    fade_state = MENU_FADE_IN;
    menu_scene_data_u* shown = scene();
    // Without a scene the timer is zero and the next update clears the picture at once.
    fade_timer = shown ? shown->fade_in_timer : 0.0f;
    ui::process_t* manager = ui::manager();
    ui::window_u* main = as_window(main_menu_window.get());
    // The hook runs only when a return was asked for and the main window is live. If it returns
    // true it has shown its own screen, and the main menu stays hidden.
    const bool returned = return_to_mission && return_hook && main &&
                          return_hook(mission_name.c_str(), main->handler());
    if (manager && main && !returned)
        manager->show_window(main, 0);
    release_menu_window(intro_window);
    if (manager)
        manager->set_pointer(0);
}

void menu_ctrl_u::select_scene_data() {
    if (scenes.count() == 0) {
        // The menus work without a scene: the menu map is shown without a bus.
        msg_error("Valid main menu scenes are missing!");
        current_scene.reset();
        return;
    }
    // Starts a new round once each scene has been drawn. The last scene of one round can therefore
    // be the first of the next, and a single scene simply repeats.
    if (unshown.count() == 0) {
        if (!unshown.grow_by(scenes.count()))
            return;
        for (uint32_t i = 0; i < scenes.count(); ++i)
            unshown[i] = i;
    }
    const uint32_t at = draw_index(random, unshown.count());
    const uint32_t index = unshown[at];
    // Removing the drawn entry prevents repeats within a round: from {0, 1, 2, 3} a draw of 2
    // leaves {0, 1, 3}.
    unshown.remove(at);
    menu_scene_data_u* next = scene_at(index);
    current_scene = next;
    // The old bus goes before the recording, because it links the recording without owning it.
    menu_vehicle.reset();
    recording.reset();
    menu_camera_u* view = menu_camera();
    if (view)
        view->scene = next;
    if (!next)
        return;

    driveable_vehicle_data_u* definition = nullptr;
    const char* bus_name = "";
    if (next->feasible_buses.count()) {
        bus_name = next->feasible_buses[draw_index(random, next->feasible_buses.count())].c_str();
        definition = live_as<driveable_vehicle_data_u>(unit_find_by_name(string(bus_name)));
    }
    // Not fatal: the scene plays on without a bus.
    if (!definition)
        msg_error("Unable to find the menu vehicle %s", bus_name);
    unit_system_t* system = get_unit_system(system_index());
    if (definition && system) {
        menu_vehicle =
            static_cast<vehicle_recorded_u*>(system->create_unit(&vehicle_recorded_u::descriptor));
        vehicle_recorded_u* bus = menu_vehicle.get();
        // A bus that fails to load is dropped at once, so that vehicle() returns either a loaded
        // bus or null.
        if (bus && bus->load(physics_scene.get(), definition)) {
            if (model_object_u* body = bus->body()) {
                vehicle_set_part_shown(body, "traffic", true);
                vehicle_set_part_shown(body, "number", false);
            }
        } else {
            menu_vehicle.reset();
        }
    }
    if (vehicle_recorded_u* bus = vehicle()) {
        recording = driver_recorder_load(next->recorded_drive_data.c_str());
        if (driver_recorder_u* drive = recording.get())
            bus->start_replay(drive);
    }
    if (view)
        view->time = 0.0f;
    base_camera_u* follow = nullptr;
    if (vehicle_recorded_u* bus = vehicle())
        if (driveable_vehicle_data_u* own = bus->driveable_data()) {
            if (auto* behind = live_as<actor_camera_u>(own->camera_behind.get())) {
                // The target is set before the camera is activated. The camera belongs to the
                // bus's own data, so a scene without a bus has no follow camera, and render then
                // uses a default placement.
                behind->target = bus;
                behind->activate();
                follow = behind;
            }
        }
    if (next->use_follow_camera)
        camera = follow;
    else
        camera = view;
    if (environment_u* env = environment.get()) {
        env->fade_out_precipitation();
        // 0xFFFFFFFF means the scene names no row, and the sun of the scene before stays. The sky
        // below works the same way.
        if (next->sun_idx != 0xFFFFFFFFu)
            env->set_sun(next->sun_idx);
        if (next->sky_idx != 0xFFFFFFFFu)
            env->set_sky(next->sky_idx);
    }
}

void menu_ctrl_u::update() {
    const float dt = frame_dt();
    if (ready) {
        game_ctrl_u::update();
        if (loading_countdown > 0.0f) {
            loading_countdown -= dt;
            if (loading_countdown <= 0.0f) {
                // Held at exactly zero so that loading_ended is called once. From 1.0 with steps
                // of 0.4 the countdown goes 0.6, 0.2, then below zero, and the call comes on the
                // third update.
                loading_countdown = 0.0f;
                if (game_proc_t* game = game_proc_get())
                    game->loading_ended();
            }
        }
    }
    menu_scene_data_u* shown = scene();
    if (vehicle_recorded_u* bus = vehicle()) {
        activate_items_near(bus->get_pose().position, ACTIVE_CORNER_A, ACTIVE_CORNER_B);
        // A fade out of no length starts when the drive has ended.
        if (fade_state == MENU_FADE_NONE && shown &&
            bus->is_replay_ending(std::max(0.0f, shown->fade_out_timer))) {
            fade_state = MENU_FADE_OUT;
            fade_timer = shown->fade_out_timer;
        }
    }
    // Each update handles one state, so the switch comes an update after full black and the
    // loading of the new scene is hidden.
    switch (fade_state) {
    case MENU_FADE_OUT: {
        const float length = shown ? shown->fade_out_timer : 0.0f;
        // A fade of no length ends at once.
        if (fade_timer <= 0.0f || length <= 0.0f) {
            set_fade(1.0f);
            fade_state = MENU_FADE_SWITCH;
            fade_timer = shown ? shown->fade_in_timer : 0.0f;
        } else {
            // The timer counts down while the darkness grows: with a length of 2 s and 0.5 s left
            // this gives 0.75.
            set_fade(1.0f - fade_timer / length);
        }
        break;
    }
    case MENU_FADE_SWITCH:
        select_scene_data();
        // The selection has replaced the scene, so the pointer is read again before its fade
        // length is used.
        shown = scene();
        fade_state = MENU_FADE_IN;
        fade_timer = shown ? shown->fade_in_timer : 0.0f;
        break;
    case MENU_FADE_IN: {
        const float length = shown ? shown->fade_in_timer : 0.0f;
        if (fade_timer <= 0.0f || length <= 0.0f) {
            set_fade(0.0f);
            fade_state = MENU_FADE_NONE;
        } else {
            // Runs the other way from the fade out: with 1.5 s of 2 s left the picture is still
            // 0.75 dark.
            set_fade(fade_timer / length);
        }
        break;
    }
    default:
        break;
    }
    // Counted down after use, so a fade out begins at zero darkness on its first update.
    if (fade_state != MENU_FADE_NONE)
        fade_timer -= dt;
}

void menu_ctrl_u::render() {
    if (!ready)
        return;
    environment_u* env = environment.get();
    base_camera_u* view = live_as<base_camera_u>(camera.get());
    // The camera moves here rather than in update, before its placement is read for both the
    // picture and the listener.
    if (view)
        view->update(frame_dt());
    const placement_t at = view ? view->placement() : placement_t{};
    game_proc_t* game = game_proc_get();
    r_context_base_t* context = game ? game->context : nullptr;
    if (context) {
        context->clear_color({0.0f, 0.0f, 0.0f, 1.0f});
        context->clear(true, true, true);
        rpp_set_camera(at, false);
        if (env)
            env->render_sky(context);
    }
    snd_set_listener(at, {0.0f, 0.0f, 0.0f});
    update_world_visibility();
    render_traffic_and_mission();
    // Without a context the listener, visibility and traffic above are still handled; only the
    // drawing below is left out.
    if (!context)
        return;
    vehicle_recorded_u* bus = vehicle();
    if (bus)
        bus->update_visuals(context);
    // game cannot be null here, since the context was taken from it.
    rpp_set_viewport(game->main_viewport, context);
    render_effects(false, false);
    gfx_flush_queues(context);
    if (physics_scene.get())
        physics_scene->debug_draw();
    if (bus) {
        bus->update_shadow_projector(context);
        bus->update_beam_projector(context);
        // A second flush, for what the projector updates queued after the first.
        gfx_flush_queues(context);
    }
    lines_draw(context);
}

// The projectors keep their own lists of segments, so a segment left in them would still be a
// target after its removal.
void menu_ctrl_u::segment_removed(segment_t* segment) {
    game_ctrl_u::segment_removed(segment);
    if (vehicle_recorded_u* bus = vehicle())
        for (owner_ptr_t<projected_texture_u>* projector :
             {&bus->shadow_projector, &bus->low_beam_projector, &bus->high_beam_projector})
            if (projected_texture_u* texture = projector->get())
                texture->remove_target(segment);
}

vec3_t menu_ctrl_u::view_position() {
    vehicle_recorded_u* bus = vehicle();
    if (!bus)
        return {0.0f, 0.0f, 0.0f};
    // With the bus at (100, 5, 200), not turned, and a rear offset of (0, 1, 6), the result is
    // (100, 7.5, 206).
    const placement_t pose = bus->get_pose();
    const vec3_t rear = quat_rotate_vec3(bus->rear_point_offset, pose.orientation);
    return {pose.position.x + rear.x, pose.position.y + rear.y + VIEW_RAISE,
            pose.position.z + rear.z};
}

void menu_ctrl_u::compute_view_kdops() {
    vec3_t eye;
    // The eye comes from the graphics state, not from view_position, which follows the bus. render
    // sets its camera before it updates visibility, so this is the current frame's eye.
    gfx_get_eye_position(eye);
    compute_view_kdops_from(eye);
}

placement_t menu_ctrl_u::focus_placement() {
    vehicle_recorded_u* bus = vehicle();
    return bus ? bus->get_pose() : placement_t{};
}

} // namespace kelvo
