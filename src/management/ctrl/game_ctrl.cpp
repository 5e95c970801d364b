/*
 * Runs a drive: start_game builds it from the map, traffic, environment, player, mission and
 * police, and update then advances these parts. render draws the main view, render_secondary_view
 * draws the scene from the second camera, and pre_render refreshes the reflection cubes. The
 * environment acts as the sign that a drive exists: without it, update stops after its base step
 * and the drawing methods return early. The loading flag holds back the HUD and the mission until
 * end_loading. bus_lane_position places the bus on a road and feeds the police monitor. The
 * services object near the top gives the world code access to the game's time, units and loaders.
 */
#include "management/ctrl/game_ctrl.h"

#include "effects/environment/weather.h"
#include "effects/family/omb_effect.h"
#include "effects/family/projector.h"
#include "effects/packets/rpp_packets.h"
#include "input/input.h"
#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"
#include "kernel/math/bounds.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "kernel/sys/frame_parts.h"
#include "kernel/sys/sys.h"
#include "management/ctrl/game_hosts.h"
#include "management/game_proc.h"
#include "mission/mission.h"
#include "render/draw/r_proto.h"
#include "render/front/r_context.h"
#include "render/front/r_device.h"
#include "render/front/r_viewport.h"
#include "render/lines/lines.h"
#include "screens/bug_report.h"
#include "sound/sound.h"
#include "ufs/ufs.h"
#include "ui/core/ui_manager.h"
#include "units/unit_system.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_storage.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/map_file.h"
#include "world_render/queues/world_queues.h"

#include <cmath>

namespace kelvo {
namespace {

constexpr uint32_t SCROLL_CLOCKS = 4;
// The periods of the texture-scroll clocks, in seconds; 0 stands still.
constexpr float SCROLL_PERIODS[SCROLL_CLOCKS] = {0.0f, 3.0f, 0.0f, 0.0f};
// Half extents, so the box around the bus measures 20 x 60 x 20. update activates items in a box
// of the same size as the bus moves.
constexpr vec3_t START_REGION_HALF = {10.0f, 30.0f, 10.0f};
// Each step halves the range of the curve parameter, so 25 steps narrow it to 2^-25, about
// 0.00000003.
constexpr uint32_t BISECTION_STEPS = 25;
constexpr int32_t HELP_HINT_PRIORITY = 3;
constexpr uint32_t BUG_REPORT_FLAGS = 1;

float game_time_step() {
    return float(sys_game_dt());
}

// The bug report window's handler learns where the bus stands, so a report says where it was.
void place_bug_report(unit_base_t* window, const vec3_t& at) {
    auto* report = live_as<ui::window_u>(window);
    if (auto* handler = report ? live_as<bug_report_hdl_u>(report->handler()) : nullptr)
        handler->position = at;
}

// The controller's steps advance by the world's frame step (the game's time step in the game).
float frame_dt() {
    return world_get_services()->frame_step();
}

// A unit of the named type in the default unit system, when the bank knows the type and it can
// be made (an abstract class makes nothing).
unit_base_t* create_by_type(const char* type_name, const unit_descriptor_t* wanted) {
    unit_system_t* system = get_default_unit_system();
    const unit_descriptor_t* type =
        system && system->bank ? system->bank->find(string(type_name)) : nullptr;
    // The class test is what makes the static_casts in start_game valid. An unknown type, a type
    // that cannot be created or one of the wrong class all give null, and the callers test for
    // that.
    if (!type || !type->create || (wanted && !unit_descriptor_t::is_derived_from(type, wanted)))
        return nullptr;
    return system->create_unit(type);
}

// Left squared because comparing distances needs no root; bus_lane_position takes a single root at
// the end.
float dist_sq(const vec3_t& a, const vec3_t& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

vec3_t bezier_point(const vec3_t p[4], float t) {
    const float u = 1.0f - t;
    const float a = u * u * u, b = 3.0f * u * u * t, c = 3.0f * u * t * t, d = t * t * t;
    return {a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x,
            a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y,
            a * p[0].z + b * p[1].z + c * p[2].z + d * p[3].z};
}

// The derivative of bezier_point by t, not a unit vector: at t = 0 it is 3 * (p[1] - p[0]).
vec3_t bezier_tangent(const vec3_t p[4], float t) {
    const float u = 1.0f - t;
    const float a = 3.0f * u * u, b = 6.0f * u * t, c = 3.0f * t * t;
    return {a * (p[1].x - p[0].x) + b * (p[2].x - p[1].x) + c * (p[3].x - p[2].x),
            a * (p[1].y - p[0].y) + b * (p[2].y - p[1].y) + c * (p[3].y - p[2].y),
            a * (p[1].z - p[0].z) + b * (p[2].z - p[1].z) + c * (p[3].z - p[2].z)};
}

road_item_u* as_live_road(kdop_item_u* item) {
    return item && item->type_id() == KDOP_ITEM_ROAD && item->is_kind_of(&road_item_u::descriptor)
               ? static_cast<road_item_u*>(item)
               : nullptr;
}

// The game's world services.
class game_services_t : public world_services_t {
  public:
    float frame_step() override { return game_time_step(); }
    owner_units_t* game_units() override {
        game_proc_t* game = game_proc_get();
        return game ? &game->world_units : nullptr;
    }
    unit_base_t* create_vehicle_storage(const char* directory) override {
        return vehicle_storage_create(directory);
    }
    void load_missions(owner_units_t& out, const char* directory) override {
        mission_load_directory(out, directory);
    }
    // Each clock runs modulo its period and feeds one translation element of the global
    // texture-coordinate packet: clocks 0 and 1 elements 3 and 7 of matrix_0, clocks 2 and 3
    // those of matrix_1.
    void scroll_uv(float dt) override {
        ombpp_texcoordinate_u* packet = rpp_texcoordinate.get();
        float* elements[SCROLL_CLOCKS] = {};
        // Without a packet the pointers stay null: the clocks still advance, but nothing is
        // written.
        if (packet) {
            elements[0] = &packet->matrix_0[3];
            elements[1] = &packet->matrix_0[7];
            elements[2] = &packet->matrix_1[3];
            elements[3] = &packet->matrix_1[7];
        }
        for (uint32_t i = 0; i < SCROLL_CLOCKS; ++i) {
            // Just clock 1 has a period, 3 seconds. From 2.9 a step of 0.2 gives fmod(3.1, 3) =
            // 0.1, and 0.1 / 3, about 0.033, goes to matrix_0[7]. The other clocks skip the
            // division by zero and write 0.
            const float period = std::fabs(SCROLL_PERIODS[i]);
            float value = 0.0f;
            if (period >= 0.00001f) {
                clocks[i] = std::fmod(clocks[i] + dt, period);
                // fmod keeps the sign of its first argument, so a negative step could leave the
                // clock below zero; adding the period brings it back into range.
                if (clocks[i] < 0.0f)
                    clocks[i] += period;
                // Divided by the signed period, while the wrap uses its absolute value, so a
                // negative period would scroll the other way.
                value = clocks[i] / SCROLL_PERIODS[i];
            }
            if (elements[i])
                *elements[i] = value;
        }
    }
    int32_t freeze_count() override {
        game_proc_t* game = game_proc_get();
        return game ? int32_t(game->pause[GAME_PAUSE_PAGING]) : 0;
    }

    float clocks[SCROLL_CLOCKS] = {};
};

// One object with static lifetime, whose address game_world_services hands out: callers must not
// delete it, and the clocks keep running from one drive to the next.
game_services_t the_services;

} // namespace

world_services_t* game_world_services() {
    return &the_services;
}

const unit_attribute_t game_ctrl_u::attributes[] = {
    {&game_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t game_ctrl_u::descriptor =
    unit_describe("game_ctrl", "game_ctrl_u", &unit_create<game_ctrl_u>, &base_ctrl_u::descriptor,
                  game_ctrl_u::attributes);

game_ctrl_u::game_ctrl_u(unit_system_t* system) : base_ctrl_u(system) {
    // update measures the loading time from this moment, so it starts with the controller's
    // construction and not with start_game.
    loading_since_us = world_get_services()->wall_time_us();
    reserve_segments(1022);
    min_view_depth = 20.0f;
}

// Traffic and police go before traffic_host and police_scoring, because they hold bare pointers to
// these helpers. The base class is destroyed last, after the members that work on this controller
// have been released.
void game_ctrl_u::destroy() {
    bug_report_window.reset();
    environment.reset();
    player.reset();
    police.reset();
    police_scoring.reset();
    traffic.reset();
    traffic_host.reset();
    mission_manager.reset();
    base_ctrl_u::destroy();
}

bool game_ctrl_u::init() {
    inp_clear_key_events();
    return base_ctrl_u::init();
}

bool game_ctrl_u::read_map(const char* path) {
    if (!fs_file_exists(string(path))) {
        msg_error("Map %s doesn't exist !", path);
        return false;
    }
    file_t* file = fs_open(string(path));
    const bool ok = file && load_map(this, file, {0.0f, 0.0f, 0.0f});
    // Deleting null does nothing, so a failed open can share this path with a failed load.
    delete file;
    if (!ok) {
        // A half-read map is no map.
        clear_map();
        msg_error("Error loading map %s", path);
    }
    return ok;
}

// The order matters: definitions, vehicles and missions are loaded before the map, and the mission
// starts before the player is set up, because it may name the vehicle. If the map cannot be read,
// the method posts "exit" and returns before it creates the traffic, environment and player.
void game_ctrl_u::start_game(const char* map_path, const char* mission_name) {
    init();
    load_definition_units();
    load_driveable_vehicles();
    load_missions();
    load_ai_vehicles();
    load_resource_server();
    game_proc_t* game = game_proc_get();
    if (game)
        game->setup_game_viewport(game->main_viewport);

    if (!read_map(map_path)) {
        // Without a map there is no drive to load: the loading screen would wait for ever.
        cmd_post("exit", GAME_QUEUE_ID);
        return;
    }
    // Runs after read_map, so that the controller passed to each mission already holds the map.
    // Units of another class in the list are skipped.
    for (const owner_ptr_t<unit_base_t>& held : missions)
        if (unit_base_t* unit = held.get(); unit && unit->is_kind_of(&mission_u::descriptor))
            static_cast<mission_u*>(unit)->link_quest_point(this);

    traffic = static_cast<traffic_u*>(create_by_type("traffic", &traffic_u::descriptor));
    if (traffic_u* cars = traffic.get()) {
        // The traffic unit gets a bare pointer, so the member owns the host and must outlive that
        // use. The host is in place before init runs.
        traffic_host = std::make_unique<game_traffic_host_t>(this);
        cars->host = traffic_host.get();
        cars->init();
    }
    environment = environment_u::create();
    player = static_cast<game_actor_u*>(create_by_type("game_actor", &game_actor_u::descriptor));

    mission_manager =
        static_cast<mission_manager_u*>(create_by_type("mission_manager", &mission_manager_u::descriptor));
    unit_base_t* vehicle_data = nullptr;
    if (mission_manager_u* manager = mission_manager.get()) {
        manager->start_mission(string(mission_name ? mission_name : ""), this);
        base_mission_ctrl_u* ctrl = manager->controller();
        // The controller may be missing, or linked to something other than a mission_u. Then
        // vehicle_data stays null, the environment keeps its own sun and sky, and the player is
        // initialised without vehicle data.
        unit_base_t* linked = ctrl ? ctrl->mission.get() : nullptr;
        if (linked && linked->is_kind_of(&mission_u::descriptor)) {
            auto* mission = static_cast<mission_u*>(linked);
            // A mission without rows keeps the environment's own.
            if (environment_u* env = environment.get()) {
                if (mission->sun_idx.count())
                    env->set_sun(mission->sun_idx[0]);
                if (mission->sky_idx.count())
                    env->set_sky(mission->sky_idx[0]);
            }
            vehicle_data = mission->vehicle_data.get();
        }
    }
    if (game_actor_u* actor = player.get())
        actor->init(vehicle_data);
    apply_reflection_cvar();
    police = static_cast<police_ctrl_u*>(create_by_type("police_ctrl", &police_ctrl_u::descriptor));
    // When the type cannot be made by name, the monitor is created straight from its class
    // descriptor in this controller's own unit system.
    if (!police.get())
        police = static_cast<police_ctrl_u*>(
            get_unit_system(system_index())->create_unit(&police_ctrl_u::descriptor));
    if (police_ctrl_u* monitor = police.get()) {
        police_scoring = std::make_unique<game_police_scoring_t>(this);
        monitor->scoring = police_scoring.get();
    }
    if (ui::process_t* manager = ui::manager())
        bug_report_window = manager->load_script("/ui/bugreport.sii", "bugreport", "system_04",
                                                 BUG_REPORT_FLAGS);

    // The start region around the bus.
    vehicle_u* bus = player.get() ? player->get_vehicle() : nullptr;
    // Without a bus the region is centred on the origin.
    const vec3_t p = bus ? bus->get_pose().position : vec3_t{0.0f, 0.0f, 0.0f};
    const kdop_t region = kdop_box(p, START_REGION_HALF);
    // No camera has been placed yet, so view and keep volumes alike start as the box around the
    // bus, which lets the activation below work before the first frame.
    for (uint32_t i = 0; i < 3; ++i) {
        view_volumes[i] = region;
        keep_volumes[i] = region;
    }
    if (item_trees[ITEM_TREE_GEOMETRY].root || item_trees[ITEM_TREE_ACTIVE].root) {
        activation_time = 0.0f;
        activate_items_in_region(item_trees[ITEM_TREE_ACTIVE].root);
    }
    // Follows the activation, so the items around the bus are active when it is put on the ground.
    if (bus)
        bus->place_on_ground();
}

void game_ctrl_u::apply_reflection_cvar() {
    const cvar_t* cvar = cvar_find("g_reflection");
    // A missing variable counts as reflections off.
    reflections_on = cvar && cvar->get_int() != 0;
    if (game_proc_t* game = game_proc_get())
        game->switch_reflections(!reflections_on);
    // pre_render subtracts its time step and tests for zero or less, so the generic cube is due at
    // its next run, unless the water cube is drawn in that same run.
    generic_cube_countdown = 0.0f;
}

// Clearing the loading flag lets always_step update the HUD and lets update step the mission. The
// help hint is not shown here: its countdown is set, and update shows the message once the time
// has run out.
void game_ctrl_u::end_loading() {
    if (game_actor_u* actor = player.get())
        actor->hud_begin_drive();
    help_hint_pending = true;
    help_hint_countdown = GAME_HELP_HINT_SECONDS;
    loading = false;
    msg_info("[game] The drive starts.");
}

// Kept apart from update, so the HUD and an open debriefing advance without depending on the
// environment test there.
void game_ctrl_u::always_step() {
    const float dt = frame_dt();
    if (!loading)
        if (game_actor_u* actor = player.get())
            actor->hud_update(dt);
    mission_manager_u* manager = mission_manager.get();
    debriefing_ops_t* ops = debriefing_get_ops();
    if (manager && ops && manager->debriefing.get())
        ops->update(manager->debriefing.get(), dt);
}

void game_ctrl_u::update() {
    // The base step comes before the environment test, so it runs even when no drive has been
    // built.
    base_ctrl_u::update();
    environment_u* env = environment.get();
    if (!env)
        return;
    const float dt = frame_dt();
    env->update();
    if (game_actor_u* actor = player.get()) {
        if (help_hint_pending) {
            help_hint_countdown -= dt;
            // Shown once: the pending flag is cleared together with the message, and end_loading
            // has to set it again for another.
            if (help_hint_countdown <= 0.0f) {
                actor->hud_message("@@ui_press_f1@@", 0.0f, HELP_HINT_PRIORITY);
                help_hint_countdown = 0.0f;
                help_hint_pending = false;
            }
        }
        const frame_part_scope_t part(FRAME_PART_PHYSICS);
        actor->update();
    }
    if (traffic_u* cars = traffic.get()) {
        const frame_part_scope_t part(FRAME_PART_TRAFFIC);
        cars->update(dt);
    }
    // Compares wall-clock microseconds, so a limit of 2.5 seconds would be 2500000. The reported
    // flag is needed because loading stays true until end_loading is called; without it,
    // loading_ended would be called again on each later update.
    if (loading && !loading_reported &&
        world_get_services()->wall_time_us() - loading_since_us >=
            uint64_t(GAME_LOADING_SECONDS * 1e6f)) {
        loading_reported = true;
        if (game_proc_t* game = game_proc_get())
            game->loading_ended();
    }
    mission_manager_u* manager = mission_manager.get();
    // The mission controller is left alone both while loading and once the mission is over.
    if (!loading && manager && !manager->mission_over)
        if (base_mission_ctrl_u* ctrl = manager->controller())
            ctrl->update(dt);
    if (game_actor_u* actor = player.get())
        if (vehicle_u* bus = actor->get_vehicle()) {
            const placement_t at = bus->get_pose();
            // Centred on the bus and not on the camera, so the surroundings of the bus stay active
            // wherever the view is.
            activate_items_near(at.position, {-10.0f, -30.0f, -10.0f}, {10.0f, 30.0f, 10.0f});
            place_bug_report(bug_report_window.get(), at.position);
        }
    game_proc_t* game = game_proc_get();
    // The scene advances after the player, traffic and mission have had their step. A pause count
    // above zero holds back this call but not the steps above; without a game process there is no
    // count to respect.
    if (physics_scene.get() && (!game || game->pause[GAME_PAUSE_UPDATE] == 0)) {
        const frame_part_scope_t part(FRAME_PART_PHYSICS);
        physics_scene->advance(dt);
    }
}

// Draws back to front in stages: sky, world with traffic and mission, bus, effects, warning
// overlay, then lines. Each flush ends a stage, so what is queued later is drawn over it. Without
// a graphics context the listener, the visibility, and the traffic and mission calls are still
// handled, and the method returns before the first flush.
void game_ctrl_u::render() {
    environment_u* env = environment.get();
    if (!env)
        return;
    // The fly camera moves before the view is updated, so the placement used below is this
    // frame's.
    if (game_actor_u* actor = player.get())
        actor->update_fly_camera();
    base_camera_u* view = camera.get() && camera->is_kind_of(&base_camera_u::descriptor)
                              ? static_cast<base_camera_u*>(camera.get())
                              : nullptr;
    if (view)
        view->update(frame_dt());
    game_proc_t* game = game_proc_get();
    r_context_base_t* context = game ? game->context : nullptr;
    if (context) {
        context->clear_color({0.0f, 0.0f, 0.0f, 1.0f});
        context->clear(true, true, true);
        if (view)
            rpp_set_camera(view->placement(), false);
        env->render_sky(context);
    }
    if (game_actor_u* actor = player.get())
        if (vehicle_u* bus = actor->get_vehicle()) {
            // The listener sits 6.5 m behind the bus's placement, turned with it.
            placement_t listener = bus->get_pose();
            const vec3_t back = quat_rotate_vec3({0.0f, 0.0f, -6.5f}, listener.orientation);
            listener.position = {listener.position.x + back.x, listener.position.y + back.y,
                                 listener.position.z + back.z};
            snd_set_listener(listener, {0.0f, 0.0f, 0.0f});
        }
    update_world_visibility();
    render_traffic_and_mission();
    if (!context)
        return;
    gfx_flush_queues(context);
    // The bus: its shadow and headlight beams, then its body and wheels.
    if (vehicle_u* bus = player.get() ? player->get_vehicle() : nullptr) {
        bus->update_shadow_projector(context);
        bus->update_beam_projector(context);
        // Draws the shadow and the beams before the body is queued. With a single flush for both,
        // their order would be left to the queues.
        gfx_flush_queues(context);
        bus->update_visuals(context);
        player->update_attached_model(context);
        gfx_flush_queues(context);
        // The screen area of the bus, for the obstacle warning drawn over the scene below.
        if (!player->warning_overlay_hidden)
            player->update_overlay_area(context);
    }
    // The game pointer needs no test here: the context came from it, and a null context has
    // already returned.
    rpp_set_viewport(game->main_viewport, context);
    render_effects(false, false);
    if (game_actor_u* actor = player.get())
        actor->draw_warning_overlay(context);
    gfx_flush_queues(context);
    if (physics_scene.get())
        physics_scene->debug_draw();
    gfx_flush_queues(context);
    lines_draw(context);
}

// Neither clears nor sets a viewport, so the caller must have prepared the target. The mirrored
// flag goes to the camera and on to the flares, rain and snow.
void game_ctrl_u::render_secondary_view(r_context_t* context, bool mirrored) {
    environment_u* env = environment.get();
    if (!env || !context)
        return;
    // The view is drawn from the second camera; without one there is nothing to show.
    unit_base_t* second = second_camera.get();
    // The liveness and class tests come before the cast; a camera that is dying or of another
    // class leaves the view undrawn.
    if (!second || !second->is_alive() || !second->is_kind_of(&base_camera_u::descriptor))
        return;
    auto* view = static_cast<base_camera_u*>(second);
    view->update(frame_dt());
    rpp_set_camera(view->placement(), mirrored);
    env->render_sky(context);
    update_view_items();
    // The bus as seen from outside (its own mirrors show its flank). The obstacle warning's
    // screen area stays the main view's.
    if (vehicle_u* bus = player.get() ? player->get_vehicle() : nullptr) {
        bus->update_visuals(context);
        if (game_proc_t* game = game_proc_get())
            player->update_attached_model(game->context);
    }
    if (traffic_u* cars = traffic.get())
        cars->render(false);
    if (mission_manager_u* manager = mission_manager.get())
        if (base_mission_ctrl_u* ctrl = manager->controller())
            ctrl->render();
    render_effects(mirrored, true);
    gfx_flush_queues(context);
}

void game_ctrl_u::render_traffic_and_mission() {
    if (traffic_u* cars = traffic.get()) {
        const frame_part_scope_t part(FRAME_PART_TRAFFIC);
        // False asks for the ordinary detail; draw_cube_face passes true for the lowest.
        cars->render(false);
    }
    if (mission_manager_u* manager = mission_manager.get())
        if (base_mission_ctrl_u* ctrl = manager->controller())
            ctrl->render();
}

// The main view passes false for both flags. A secondary view passes true for the second one,
// which just the rain and snow receive.
void game_ctrl_u::render_effects(bool mirrored, bool secondary) {
    world_render_sprites(this);
    world_render_leaves(this);
    world_render_flares(this, mirrored);
    if (environment_u* env = environment.get()) {
        if (env->rain.get())
            env->rain->render(mirrored, secondary);
        if (env->snow.get())
            env->snow->render(mirrored, secondary);
    }
}

// Spreads the cube work over frames: the two sky cubes run on countdowns, while the vehicle cube
// gets half its faces at each call. With reflections off the countdowns stand still.
void game_ctrl_u::pre_render() {
    if (!reflections_on)
        return;
    game_proc_t* game = game_proc_get();
    if (!game)
        return;
    const float dt = frame_dt();
    bool water_drawn = false;
    water_cube_countdown -= dt;
    if (water_cube_countdown <= 0.0f) {
        render_sky_cube(game->cube_maps[GAME_REFLECTION_WATER].drawable);
        water_cube_countdown = GAME_WATER_CUBE_SECONDS;
        water_drawn = true;
    }
    render_vehicle_cube(game->cube_maps[GAME_REFLECTION_VEHICLE].drawable);
    // Never two sky cubes in one frame: the generic one waits for the next.
    generic_cube_countdown -= dt;
    if (generic_cube_countdown <= 0.0f && !water_drawn) {
        render_sky_cube(game->cube_maps[GAME_REFLECTION_GENERIC].drawable);
        generic_cube_countdown = GAME_GENERIC_CUBE_SECONDS;
    }
}

// On false nothing has been changed and the caller must stop. On true the drawable is active and a
// view has been pushed, and the caller has to undo both with end_cube.
bool game_ctrl_u::begin_cube(r_drawable_t* drawable, float fov_deg) {
    game_proc_t* game = game_proc_get();
    environment_u* env = environment.get();
    if (!drawable || !game || !game->context || !env)
        return false;
    const uint32_t path = game->render_path;
    // The fixed-function paths draw no cube maps.
    if (path == 1 || path == 19)
        return false;
    drawable->activate(gfx_path_t(path));
    uint32_t width = 0, height = 0;
    drawable->get_size(width, height);
    viewport_t view;
    view.left = 0.0f;
    view.right = float(width);
    view.bottom = 0.0f;
    view.top = float(height);
    view.z_near = 1.0f;
    view.z_far = GAME_CUBE_FAR;
    view.fov_deg = fov_deg;
    rpp_set_viewport(view, game->context);
    gfx_view_push(view);
    return true;
}

// Must run between a successful begin_cube and end_cube: begin_cube has tested the game, its
// context and the environment, which are used here without a test. Null geometry gives a face with
// sky alone.
void game_ctrl_u::draw_cube_face(r_drawable_t* drawable, uint32_t face,
                                 segment_cache_cube_u* geometry) {
    game_proc_t* game = game_proc_get();
    drawable->surface_begin_update(r_surface_type_t(R_SURFACE_CUBE_POS_X + face));
    game->context->clear(false, true, true);
    placement_t camera;
    camera.position = view_position();
    cube_face_orientation(face, camera.orientation);
    rpp_set_camera(camera, false);
    environment->render_sky(game->context);
    if (geometry) {
        geometry->cull();
        geometry->queue_batches();
        // The vehicle cube also shows the traffic, at its lowest detail.
        if (traffic_u* cars = traffic.get())
            cars->render(true);
        // The queued batches must be drawn before the surface update ends, or they would land in
        // whatever is drawn next.
        gfx_flush_queues(game->context);
    }
    drawable->surface_end_update();
}

// Undoes begin_cube in reverse order: the view first, then the drawable.
void game_ctrl_u::end_cube(r_drawable_t* drawable) {
    gfx_view_pop();
    drawable->deactivate();
}

void game_ctrl_u::render_sky_cube(r_drawable_t* drawable) {
    if (!begin_cube(drawable, GAME_SKY_CUBE_FOV))
        return;
    // Draws six faces in one call, the load pre_render avoids doubling.
    for (uint32_t face = 0; face < 6; ++face)
        draw_cube_face(drawable, face, nullptr);
    end_cube(drawable);
}

void game_ctrl_u::render_vehicle_cube(r_drawable_t* drawable) {
    // Offsets from R_SURFACE_CUBE_POS_X. The two sets cover faces 0 to 5 without overlap, so a
    // complete refresh takes two calls.
    static constexpr uint32_t FACE_SETS[2][3] = {{2, 5, 4}, {3, 0, 1}};
    if (!begin_cube(drawable, GAME_VEHICLE_CUBE_FOV))
        return;
    // The static geometry around the bus joins the cube's own segment cache.
    array_dyn_t<link_ptr_t<segment_item_u>> nearby;
    collect_segments_near(view_position(), nearby);
    // Without a cache the faces show the sky alone, with no geometry or traffic.
    segment_cache_cube_u* cache = segment_cache_cube.get();
    if (cache)
        cache->age_and_rebuild();
    for (uint32_t face : FACE_SETS[vehicle_cube_second_set ? 1 : 0])
        draw_cube_face(drawable, face, cache);
    end_cube(drawable);
    // Flipped just after a successful draw, so a call that begin_cube turned down does not skip a
    // set.
    vehicle_cube_second_set = !vehicle_cube_second_set;
}

namespace {

// Adding and removing both go through this filter, so a road that was kept from the traffic is not
// taken out of it either.
road_item_u* traffic_road(kdop_item_u* item) {
    road_item_u* road = as_live_road(item);
    return road && !(road->item_flags() & ROAD_NO_TRAFFIC) ? road : nullptr;
}

prefab_item_u* traffic_prefab(kdop_item_u* item) {
    return item && item->is_alive() && item->is_kind_of(&prefab_item_u::descriptor)
               ? static_cast<prefab_item_u*>(item)
               : nullptr;
}

} // namespace

void game_ctrl_u::traffic_add_road(kdop_item_u* item) {
    if (traffic_u* cars = traffic.get())
        if (road_item_u* road = traffic_road(item))
            cars->add_road_item(road);
}

void game_ctrl_u::traffic_remove_road(kdop_item_u* item) {
    if (traffic_u* cars = traffic.get())
        if (road_item_u* road = traffic_road(item))
            cars->remove_road_item(road);
}

void game_ctrl_u::traffic_add_prefab(kdop_item_u* item) {
    if (traffic_u* cars = traffic.get())
        if (prefab_item_u* prefab = traffic_prefab(item))
            cars->add_prefab_item(prefab);
}

void game_ctrl_u::traffic_remove_prefab(kdop_item_u* item) {
    if (traffic_u* cars = traffic.get())
        if (prefab_item_u* prefab = traffic_prefab(item))
            cars->remove_prefab_item(prefab);
}

// Without a player or a bus this is a default placement, so callers need no null test.
placement_t game_ctrl_u::focus_placement() {
    vehicle_u* bus = player.get() ? player->get_vehicle() : nullptr;
    return bus ? bus->get_pose() : placement_t{};
}

quat_t game_ctrl_u::focus_rotation() {
    return focus_placement().orientation;
}

// The player's position, not the camera's; the reflection cubes are drawn from here. Without a
// player it is the origin.
vec3_t game_ctrl_u::view_position() {
    return player.get() ? player->get_position() : vec3_t{0.0f, 0.0f, 0.0f};
}

// Returns the signed lane the bus is in, or 0 when the item is not a usable road or the bus is
// within the centre strip. It finds the nearest point of the road's curve by bisection, turns the
// distance from it into a lane number and gives that a sign by side. With watch set, it also
// compares the lane with the heading, sets the player's wrong_way flag and feeds the police
// monitor.
float game_ctrl_u::bus_lane_position(const placement_t& bus, kdop_item_u* item,
                                     vec3_t* road_direction, bool watch) {
    // Cleared first, so the early returns leave the caller a defined vector.
    if (road_direction)
        *road_direction = {0.0f, 0.0f, 0.0f};
    road_item_u* road = as_live_road(item);
    if (!road)
        return 0.0f;
    vec3_t p[4];
    // The call fills p[1] and p[2] with the end tangents, which are then turned into control
    // points. With ends at x = 0 and 30 and tangents of 10, the control points lie at 10 and 20.
    if (!road->curve(p[0], p[1], p[3], p[2]))
        return 0.0f;
    // Control points from the end points and their tangents (scaled by length / 3).
    p[1] = {p[0].x + p[1].x, p[0].y + p[1].y, p[0].z + p[1].z};
    p[2] = {p[3].x - p[2].x, p[3].y - p[2].y, p[3].z - p[2].z};
    node_item_u* end = road->end_node.get();
    road_item_u* next = end ? as_live_road(end->forward_item.get()) : nullptr;

    const vec3_t& at = bus.position;
    float low = 0.0f, high = 1.0f, mid = 0.5f;
    vec3_t low_point = p[0], high_point = p[3], point = p[0], tangent = bezier_tangent(p, 0.0f);
    // The end farther from the bus moves to the middle. On a straight road from 0 to 30 with the
    // bus at 9, the distances 9 and 21 pull the high end to 15; then 9 and 6 pull the low end to
    // 7.5, and so on towards t = 0.3.
    for (uint32_t step = 0; step < BISECTION_STEPS; ++step) {
        mid = 0.5f * (low + high);
        point = bezier_point(p, mid);
        tangent = bezier_tangent(p, mid);
        if (dist_sq(at, high_point) > dist_sq(at, low_point)) {
            high = mid;
            high_point = point;
        } else {
            low = mid;
            low_point = point;
        }
    }
    // The caller gets the tangent before it is normalised, so its length is not 1.
    if (road_direction)
        *road_direction = tangent;
    // The curve's derivative is as long as the road; the heading is a cosine, so that the
    // monitor's weighted time is at most the time step.
    vec3_normalize_safe(tangent);
    // The bus faces along its local -z axis. The heading is 1 when it drives along the road's
    // direction, -1 when it drives against it and 0 straight across.
    const vec3_t forward = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, bus.orientation);
    const float heading = forward.x * tangent.x + forward.y * tangent.y + forward.z * tangent.z;
    const float d = std::sqrt(std::fmin(dist_sq(at, low_point), dist_sq(at, high_point)));
    const vec3_t off = {at.x - point.x, at.y - point.y, at.z - point.z};
    const bool positive_side = off.x * tangent.z + off.y * tangent.y - off.z * tangent.x > 0.0f;

    const road_look_t* look = road_item_u::get_road_look(road);
    float c = look ? look->centre_half_width : 0.0f;
    if (next) {
        const road_look_t* next_look = road_item_u::get_road_look(next);
        const float next_c = next_look ? next_look->centre_half_width : 0.0f;
        c += (1.0f - mid) * (next_c - c);
    }
    if (c > std::fabs(d))
        return 0.0f;
    // Puts lane centres on whole numbers. With a half width of 1 and lanes 4 wide, a distance of 3
    // gives (3 - 1) / 4 + 0.5 = 1, and 7 gives 2.
    float lane = (d - c) / lane_width + 0.5f;
    if (positive_side)
        lane = -lane;
    if (look && look->one_way) {
        const int32_t n = look->lanes;
        // Renumbers a one-way road so that lanes on both sides of the middle count as positive.
        // With two lanes the shift is 1: lane 1 becomes 2, while lane -1 becomes 0 and is then
        // raised to 1.
        lane += float(n / 2 + n % 2);
        if (lane <= 0.0f)
            lane += 1.0f;
    }

    // Only the bus's own position watches the lanes: its front and rear points would feed
    // the monitor two more times a frame, and one of them reset it.
    if (!watch)
        return lane;
    game_actor_u* actor = player.get();
    // Cleared before the test, so the flag drops as soon as the bus is back on its own side.
    if (actor)
        actor->wrong_way = false;
    // Equal signs mean the bus drives on the side that fits its direction: lane 1 with heading 1,
    // or lane -1 with heading -1. That resets the monitor's time; lane -1 with heading 1 goes on
    // to the checks below.
    if (lane * heading >= 0.0f) {
        if (police_ctrl_u* monitor = police.get())
            monitor->timer = 0.0f;
        return lane;
    }
    const int32_t opposite = look ? look->param_i4 : 0;
    // Such a road is exempt: driving against its direction neither adds time nor sets the flag.
    const bool single_lane_one_way = look && opposite == 0 && look->lanes == 1 && look->one_way &&
                                     (road->item_flags() & ROAD_NO_TRAFFIC);
    // Beyond the opposite lanes the bus no longer counts as being in them: with one opposite lane,
    // positions from 2 outwards are left out.
    if (!single_lane_one_way && std::fabs(lane) < float(opposite + 1)) {
        // The square weights the time by how directly the bus drives against the lane: head-on
        // counts in full, while at 60 degrees to the road the heading is 0.5 and a quarter of the
        // step counts.
        if (police_ctrl_u* monitor = police.get())
            monitor->update(heading * heading * frame_dt());
        if (actor)
            actor->wrong_way = true;
    }
    return lane;
}

} // namespace kelvo
