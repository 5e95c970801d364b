/*
 * Runs the player's bus from creation to release. init finds a definition, has the vehicle built
 * and points the world's camera at it; from then on update is the frame step, taking input through
 * the controls to the bus and then working out doors, bonuses, penalties and effects from the
 * state of the bus. Sounds, attached model, mission and HUD are reached through a replaceable
 * services object. Many functions accept a missing bus, world, mission or HUD and then do nothing
 * or return a neutral value.
 */
#include "vehicle/actor/game_actor.h"

#include "effects/environment/environment.h"
#include "input/input.h"
#include "kernel/cvar/cvar.h"
#include "kernel/math/quaternion.h"
#include "kernel/msg.h"
#include "kernel/sys/sys.h"
#include "units/unit_names.h"
#include "units/unit_system.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_data.h"
#include "world/base_ctrl.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/light_timer.h"

#include <algorithm>
#include <cmath>

namespace kelvo {
namespace {

actor_services_t default_services;
// Not owned, and not null: actor_set_services puts the default object in place of a null argument.
actor_services_t* services = &default_services;

constexpr float KMH = 3.6f;
constexpr float MPH_PER_KMH = 0.621371f;
// Near distances of the viewport. set_camera_mode uses the smaller one for the driver's view and
// the other for the rest.
constexpr float NEAR_DEFAULT = 1.0f;
constexpr float NEAR_DRIVER = 0.25f;
// Lifts the start point of the default vehicle above the map's position.
constexpr float START_RAISE = 2.0f;
// Offsets of the mirror cameras from the first two front wheels, in the vehicle's axes.
constexpr vec3_t MIRROR_LEFT = {-0.85f, 1.5f, 0.0f};
constexpr vec3_t MIRROR_RIGHT = {0.85f, 1.5f, 0.0f};
constexpr float POSITION_RAISE = 1.5f;

// Effect flag bits of the vehicle, read by the body's particle hookups.
constexpr uint32_t EFFECT_EXHAUST = 0x01;
constexpr uint32_t EFFECT_ROUGH = 0x02;
constexpr uint32_t EFFECT_DUST = 0x04;
constexpr uint32_t EFFECT_SPRAY = 0x08;
constexpr uint32_t EFFECT_SKID = 0x10;

// Fly camera impulses.
constexpr uint32_t IMPULSE_MLEFT = 110, IMPULSE_MRIGHT = 111, IMPULSE_MLOOKUP = 112,
                   IMPULSE_MLOOKDOWN = 113;

float impulse_value(uint32_t number) {
    return inp_get_impulse_value(number);
}

bool impulse_held(uint32_t number) {
    return inp_get_impulse_value(number) != 0.0f;
}

// Rounds halves up, 2.5 to 3. The argument must not be negative, because the result is unsigned.
uint32_t round_count(float x) {
    return uint32_t(std::floor(x + 0.5f));
}

// A camera of the actor's unit system, owned by the actor.
template <class T> T* make_camera(unit_system_t* system) {
    // The cast relies on the descriptor of T creating a T. Without a system there is no camera, so
    // users test the pointers.
    return system ? static_cast<T*>(system->create_unit(&T::descriptor)) : nullptr;
}

// Only cameras derived from actor_camera_u have a target; a missing camera or one of another kind
// is passed over.
void set_target(unit_base_t* camera, vehicle_u* vehicle) {
    if (auto* follower = live_as<actor_camera_u>(camera))
        follower->target = vehicle;
}

} // namespace

void actor_set_services(actor_services_t* s) {
    services = s ? s : &default_services;
}

actor_services_t* actor_get_services() {
    return services;
}

// Just the end marker: the class adds no attributes of its own.
const unit_attribute_t game_actor_u::attributes[] = {
    {&game_actor_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t game_actor_u::descriptor =
    unit_describe("game_actor", "game_actor_u", &unit_create<game_actor_u>, &unit_t::descriptor,
                  game_actor_u::attributes);

const unit_attribute_t game_actor_glass_u::attributes[] = {
    {&game_actor_glass_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t game_actor_glass_u::descriptor =
    unit_describe("game_actor_glass", "game_actor_glass_u", &unit_create<game_actor_glass_u>,
                  &unit_t::descriptor, game_actor_glass_u::attributes);

game_actor_u::game_actor_u(unit_system_t* system) : unit_t(system) {
    // The controls call back through host, which needs the actor before the first read_controls.
    host.actor = this;
    hud.reset(services->create_hud());
    // The HUD may be missing, and its drive view is shown only when the world is a game.
    if (hud && services->world_is_game())
        hud->show_drive_view();
    debug_camera = make_camera<debug_camera_u>(system);
    mirror_camera_left = make_camera<mirror_camera_u>(system);
    mirror_camera_right = make_camera<mirror_camera_u>(system);
    front_camera = make_camera<actor_front_camera_u>(system);
    door_camera = make_camera<door_camera_u>(system);
    load_input_config();
}

game_actor_u::~game_actor_u() = default;

// Makes a fresh actor of the same class. Vehicle, passengers and door state are not carried over;
// the new actor needs its own init.
unit_base_t* game_actor_u::clone() const {
    unit_system_t* system = get_unit_system(system_index());
    return system ? system->create_unit(&descriptor) : nullptr;
}

// Releases what the actor holds before the base class marks the unit destroyed. The force feedback
// stops first, and the vehicle is gone by the time release_parts runs, so the services cannot rely
// on get_vehicle there.
void game_actor_u::destroy() {
    controls.stop_force_feedback();
    if (hud)
        hud->release();
    vehicle.reset();
    services->release_parts(this);
    release_cameras();
    unit_t::destroy();
}

void game_actor_u::release_cameras() {
    door_camera.reset();
    front_camera.reset();
    mirror_camera_left.reset();
    mirror_camera_right.reset();
    debug_camera.reset();
}

void game_actor_u::load_input_config() {
    controls.load_input_config();
}

vehicle_u* game_actor_u::get_vehicle() {
    return vehicle.get();
}

// The definition held by the bus itself, or null without a bus. Capacities, cameras and animations
// are read through it, so callers must test the result.
driveable_vehicle_data_u* game_actor_u::vehicle_definition() {
    vehicle_u* bus = vehicle.get();
    return bus ? bus->driveable_data() : nullptr;
}

float game_actor_u::vehicle_speed() {
    vehicle_u* bus = vehicle.get();
    return bus ? bus->speed : 0.0f;
}

// Builds the bus and starts the game view. Without a definition unit the default vehicle is looked
// up and put at the map's position; a unit of the wrong kind fails and does not fall back to the
// default.
bool game_actor_u::init(unit_base_t* definition_unit) {
    base_ctrl_u* world = base_ctrl_current();
    placement_t start;
    driveable_vehicle_data_u* definition = nullptr;
    if (definition_unit) {
        definition = live_as<driveable_vehicle_data_u>(definition_unit);
    } else {
        definition = live_as<driveable_vehicle_data_u>(
            unit_find_by_name(string(ACTOR_DEFAULT_VEHICLE)));
        if (world)
            start.position = world->map_vector;
        start.position.y += START_RAISE;
    }
    if (!definition) {
        msg_error("Unable to find initial truck.");
        return false;
    }
    if (!build_vehicle(definition, start))
        return false;
    vehicle->set_paint_colour(paint_colour);
    // The lights and wipers are set from the environment only when a mission runs. This must
    // follow build_vehicle, which creates the bus and prepares the wipers.
    if (actor_mission_t* mission = services->mission()) {
        mission->on_player_ready();
        apply_environment_lights();
        if (door_camera.get())
            door_camera->mission = mission->unit();
    }
    camera_mode = ACTOR_CAMERA_BEHIND;
    services->set_viewport_near(NEAR_DEFAULT);
    if (world) {
        // The world must have its camera before active_camera is asked, since that reads it back
        // from the world.
        world->camera = definition_camera(ACTOR_CAMERA_BEHIND);
        activate_camera(active_camera());
    }
    return true;
}

// Replaces the bus by a new one at the given placement and connects cameras, sounds and the
// attached model to it. A definition with too few front wheels is refused before the old bus is
// touched; any later failure leaves the actor without a bus.
bool game_actor_u::build_vehicle(driveable_vehicle_data_u* definition, const placement_t& at) {
    base_ctrl_u* world = base_ctrl_current();
    // The mirrors sit beside the first front pair.
    if (definition->fwheel_positions.count() < 2) {
        msg_error("The player's vehicle has fewer than two front wheels.");
        return false;
    }
    unit_system_t* system = get_unit_system(system_index());
    vehicle.reset();
    auto* bus = system ? static_cast<vehicle_4wheel_u*>(
                             system->create_unit(&vehicle_4wheel_u::descriptor))
                       : nullptr;
    if (!bus)
        return false;
    vehicle = bus;
    bus->use_truck_light = false;
    if (!bus->load(world ? world->physics_scene.get() : nullptr, definition)) {
        vehicle.reset();
        return false;
    }
    // The cameras are taken from the data the loaded bus holds, which is also what
    // definition_camera reads later.
    driveable_vehicle_data_u* own = bus->driveable_data();
    for (unit_base_t* camera :
         {own->camera_behind.get(), own->camera_driver.get(), own->camera_front.get(),
          own->camera_door.get(), own->camera_start.get()})
        set_target(camera, bus);
    set_target(front_camera.get(), bus);
    set_target(mirror_camera_left.get(), bus);
    set_target(mirror_camera_right.get(), bus);
    const vec3_t& left = own->fwheel_positions[0];
    const vec3_t& right = own->fwheel_positions[1];
    // A left wheel at x = -1.0, y = 0.5 puts the mirror at x = -1.85, y = 2.0.
    if (mirror_camera_u* mirror = mirror_camera_left.get())
        mirror->offset = {left.x + MIRROR_LEFT.x, left.y + MIRROR_LEFT.y, left.z + MIRROR_LEFT.z};
    if (mirror_camera_u* mirror = mirror_camera_right.get())
        mirror->offset = {right.x + MIRROR_RIGHT.x, right.y + MIRROR_RIGHT.y,
                          right.z + MIRROR_RIGHT.z};
    // The pose comes before the line that stores last_ground_placement, so the saved placement
    // starts at the spawn point.
    bus->set_pose(at);
    services->create_sounds(this);
    last_ground_placement = bus->get_pose();
    // The order matters: the wiper animation is added to the attached model, so the model must be
    // there first.
    services->create_attached_model(this);
    services->prepare_wipers(this);
    bus->set_paint_colour(paint_colour);
    return true;
}

// Whatever camera the world shows now, which may differ from camera_mode while the door camera is
// up.
base_camera_u* game_actor_u::active_camera() {
    base_ctrl_u* world = base_ctrl_current();
    return world ? live_as<base_camera_u>(world->camera.get()) : nullptr;
}

void game_actor_u::activate_camera(base_camera_u* camera) {
    if (camera)
        camera->activate();
}

// Null for a camera the definition lacks and for modes it does not provide, such as the debug
// view.
base_camera_u* game_actor_u::definition_camera(uint32_t mode) {
    driveable_vehicle_data_u* d = vehicle_definition();
    if (!d)
        return nullptr;
    switch (mode) {
    case ACTOR_CAMERA_BEHIND:
        return live_as<base_camera_u>(d->camera_behind.get());
    case ACTOR_CAMERA_FRONT:
        return live_as<base_camera_u>(d->camera_front.get());
    case ACTOR_CAMERA_START:
        return live_as<base_camera_u>(d->camera_start.get());
    case ACTOR_CAMERA_DRIVER:
        return live_as<base_camera_u>(d->camera_driver.get());
    default:
        return nullptr;
    }
}

// Switches the view and remembers the mode. update_doors also calls it with the current mode to
// take the view back from the door camera.
void game_actor_u::set_camera_mode(uint32_t mode) {
    camera_mode = mode;
    // Reset first, so that leaving the driver's view restores the default distance.
    services->set_viewport_near(NEAR_DEFAULT);
    base_ctrl_u* world = base_ctrl_current();
    if (world) {
        if (mode == ACTOR_CAMERA_DEBUG) {
            world->camera = debug_camera.get();
            // The fly camera starts at the bus instead of where it was last left.
            if (debug_camera_u* fly = debug_camera.get(); fly && vehicle.get())
                fly->fly_position = vehicle->get_pose().position;
        } else if (mode <= ACTOR_CAMERA_DRIVER) {
            world->camera = definition_camera(mode);
            if (mode == ACTOR_CAMERA_DRIVER)
                services->set_viewport_near(NEAR_DRIVER);
        }
    }
    activate_camera(active_camera());
}

// Switches between the views from behind and from the driver's seat; in other modes it does
// nothing. It is blocked until the doors are closed, as the door camera may hold the view.
void game_actor_u::toggle_camera() {
    if (door_state != ACTOR_DOORS_CLOSED)
        return;
    const uint32_t next = camera_mode == ACTOR_CAMERA_BEHIND   ? ACTOR_CAMERA_DRIVER
                          : camera_mode == ACTOR_CAMERA_DRIVER ? ACTOR_CAMERA_BEHIND
                                                               : camera_mode;
    // A camera the vehicle does not define is never switched to: the view keeps following.
    if (next != camera_mode && definition_camera(next))
        set_camera_mode(next);
}

void game_actor_u::score_event(uint32_t kind) {
    if (actor_mission_t* mission = services->mission())
        mission->score_event(kind, "", 0.0f);
}

// Moves the bus to the fly camera, in debug view only. The heading of the camera is not taken
// over.
void game_actor_u::debug_teleport() {
    vehicle_u* bus = vehicle.get();
    debug_camera_u* fly = debug_camera.get();
    if (!bus || !fly || camera_mode != ACTOR_CAMERA_DEBUG)
        return;
    placement_t at;
    at.position = fly->fly_position;
    bus->set_pose(at);
    bus->set_position(fly->fly_position);
}

void game_actor_u::controls_host_t::play_passenger_scream() {
    services->play_passenger_scream(actor);
}

void game_actor_u::controls_host_t::shake_camera(uint32_t kind) {
    if (base_camera_u* camera = actor->active_camera())
        camera->shake(int32_t(kind));
}

// The flag must flip before the call, which compares it with the running animation and may set it
// back.
void game_actor_u::controls_host_t::toggle_wipers() {
    actor->wipers_on = !actor->wipers_on;
    services->apply_wipers_switch(actor);
}

void game_actor_u::controls_host_t::switch_lights(uint32_t which) {
    if (vehicle_u* bus = actor->vehicle.get())
        bus->switch_lights(int32_t(which));
}

void game_actor_u::apply_environment_lights() {
    environment_u* env = environment_u::current();
    vehicle_u* bus = vehicle.get();
    if (!env)
        return;
    // A sun row outside the table leaves the lights as they are.
    if (bus && env->current_sun < env->sun_table.size()) {
        const bool lamps = env->sun_table[env->current_sun].lamps;
        // The flags are set first, then apply_beam_light puts them into effect.
        bus->lights_on = lamps;
        bus->low_beam = lamps;
        bus->apply_beam_light();
    }
    // Any rain at all asks for the wipers, whatever the switch was before.
    wipers_on = env->rain_intensity > 0.0f;
    services->apply_wipers_switch(this);
}

// The frame step of the world's process.
float game_actor_u::frame_dt() {
    return world_get_services()->frame_step();
}

// One frame of the actor. Controls come first, so that everything after them works with this
// frame's input and the door and start holds can override it.
void game_actor_u::update() {
    const float dt = frame_dt();
    vehicle_u* bus = vehicle.get();
    if (input_enabled)
        controls.read_controls(bus, &host, dt);
    // Runs even with input disabled; only the reading of the controls is switched off.
    controls.update_gearbox(bus);
    if (hud) {
        hud->update(dt);
        // The speed goes from m/s through km/h to miles per hour: 10 m/s shows as about 22.4.
        hud->update_gauges(vehicle_speed() * KMH * MPH_PER_KMH, get_shown_rpm(dt),
                           controls.brake_pedal, bus ? bus->gear : 0, dt);
    }
    update_effect_flags();
    // Before update_doors, so that an animation ending in this frame is noticed in the same frame.
    services->advance_attached_anims(this, dt);
    update_doors();
    update_blinker_bonus();
    if (bus) {
        // After read_controls, so a released pedal cannot free the bus while the doors are not
        // closed.
        if (door_state != ACTOR_DOORS_CLOSED)
            bus->brake = 1.0f;
        // Tipping over ends the mission once; the flag keeps later frames from finishing it again.
        // It is set only if there was a mission to finish.
        if (!bus->is_upright() && !tip_over_finished)
            if (actor_mission_t* mission = services->mission()) {
                mission->set_points_total(ACTOR_TIP_OVER_POINTS);
                mission->finish(0);
                tip_over_finished = true;
            }
        // Remembers the last placement with the bus upright, all wheels down and ground group 9 or
        // 10 beneath it.
        if (bus->is_upright() && (bus->ground_group == 9 || bus->ground_group == 10) &&
            bus->all_wheels_touched)
            last_ground_placement = bus->get_pose();
    }
    services->update_sounds(this, dt);
    // The time uses the game clock's step, while the distance below uses the frame step of the
    // world.
    drive_time += float(sys_game_dt());
    drive_distance += dt * vehicle_speed();
    controls.update_force_feedback(bus, dt);
    check_traffic_light();
    services->update_warning_blink(this, dt);
    crash_cooldown -= dt;
    // The bus is pinned at the start until the throttle first passes 0.1; after that the hold does
    // not return from here.
    if (bus && start_hold) {
        bus->hold_still();
        if (bus->throttle > 0.1f)
            start_hold = false;
    }
    controls.advance_shift_timer(dt);
}

// Sets or clears the vehicle's effect bits one by one, so bits that are not handled here keep
// their value.
void game_actor_u::update_effect_flags() {
    vehicle_u* bus = vehicle.get();
    if (!bus)
        return;
    const float kmh = bus->speed * KMH;
    uint32_t& flags = bus->effect_flags;
    // Uses shown_rpm unscaled, unlike the gauge, which gets 63 percent of it. Reverse gear gives
    // no exhaust effect.
    if (shown_rpm < 1400.0f && bus->throttle > 0.1f && bus->gear >= 0)
        flags |= EFFECT_EXHAUST;
    else
        flags &= ~EFFECT_EXHAUST;
    environment_u* env = environment_u::current();
    bool sheltered = false;
    if (env)
        if (const weather_area_t* area = env->no_weather())
            sheltered = area->contains_point(bus->get_pose().position);
    // Spray needs rain above 0.3, more than 15 km/h and a position outside the area without
    // weather.
    if (env && !sheltered && kmh > 15.0f && env->rain_intensity > 0.3f)
        flags |= EFFECT_SPRAY;
    else
        flags &= ~EFFECT_SPRAY;
    if (kmh > 15.0f) {
        if (bus->slip_ratio[2] > 0.5f)
            flags |= EFFECT_SKID;
        else
            flags &= ~EFFECT_SKID;
        // Cleared before the ground group is looked at, so moving from dust to rough ground does
        // not leave both bits set.
        flags &= ~(EFFECT_DUST | EFFECT_ROUGH);
        const int32_t g = bus->ground_group;
        if (g == 10 || g == 12)
            flags |= EFFECT_DUST;
        if (g == 11 || g == 13 || g == 14)
            flags |= EFFECT_ROUGH;
    } else {
        flags &= ~EFFECT_SKID;
    }
}

// Starts opening or closing; update_doors completes the change. The states run closed, opening,
// open, closing and back to closed, and a call during a movement is ignored.
void game_actor_u::toggle_door() {
    actor_mission_t* mission = services->mission();
    vehicle_u* bus = vehicle.get();
    if (door_state == ACTOR_DOORS_CLOSED) {
        // A refusal by the mission is reported as an event. A missing bus or too much speed,
        // tested next, is passed over silently.
        if (mission && !mission->may_open_doors()) {
            mission->score_event(ACTOR_EVENT_DOORS_REFUSED, "", 0.0f);
            return;
        }
        if (!bus || bus->speed * KMH > ACTOR_DOOR_SPEED_KMH)
            return;
        if (mission)
            mission->on_doors_opening();
        show_door_camera();
        if (mission && mission->shows_stop_panel() && hud)
            hud->open_stop_panel();
        // A handle of -1 is fine: update_doors then treats the opening as finished at its next
        // call.
        door_open_anim = services->add_door_anim(this, true);
        if (door_open_anim >= 0)
            services->play_door_anim(this, door_open_anim);
        services->play_door_sound(this, true);
        door_state = ACTOR_DOORS_OPENING;
    } else if (door_state == ACTOR_DOORS_OPEN) {
        // At the last stop the doors stay open.
        if (mission && mission->is_last_stop())
            return;
        show_door_camera();
        // This animation was added by update_doors when the opening ended.
        if (door_close_anim >= 0)
            services->play_door_anim(this, door_close_anim);
        services->play_door_sound(this, false);
        door_state = ACTOR_DOORS_CLOSING;
        services->stop_passenger_enter(this);
    }
}

bool game_actor_u::show_door_camera() {
    base_ctrl_u* world = base_ctrl_current();
    door_camera_u* door = door_camera.get();
    // Without a stop camera to copy the door camera has no placement: the view stays.
    if (!world || !door || !door->follow_stop())
        return false;
    // camera_mode is left alone, so the former view can be restored when the doors have closed.
    world->camera = door;
    return true;
}

// Advances the door states and holds the bus in place in all of them except closed. A moving door
// waits for its animation; without one it moves on at once.
void game_actor_u::update_doors() {
    vehicle_u* bus = vehicle.get();
    if (door_state != ACTOR_DOORS_CLOSED && bus)
        bus->hold_still();
    switch (door_state) {
    case ACTOR_DOORS_OPENING:
        if (door_open_anim >= 0) {
            if (!services->door_anim_finished(this, door_open_anim))
                return;
            // Removed and then set to -1, so that advance_attached_anims does not go on using a
            // dead handle.
            services->remove_door_anim(this, door_open_anim);
        }
        door_open_anim = -1;
        // The closing animation is prepared now, paused, for toggle_door to play.
        door_close_anim = services->add_door_anim(this, false);
        door_state = ACTOR_DOORS_OPEN;
        break;
    case ACTOR_DOORS_OPEN:
        if (bus)
            bus->throttle = 0.0f;
        break;
    case ACTOR_DOORS_CLOSING:
        if (door_close_anim >= 0) {
            if (!services->door_anim_finished(this, door_close_anim))
                return;
            services->remove_door_anim(this, door_close_anim);
        }
        door_close_anim = -1;
        // Takes the view back from the door camera, including the near distance of the driver's
        // view.
        set_camera_mode(camera_mode);
        door_state = ACTOR_DOORS_CLOSED;
        if (hud)
            hud->close_stop_panel();
        break;
    default:
        break;
    }
}

// Rewards steering with the matching blinker on a junction: positive steering goes with the left
// one, negative with the right.
void game_actor_u::update_blinker_bonus() {
    vehicle_u* bus = vehicle.get();
    if (!bus)
        return;
    auto* junction = live_as<prefab_item_u>(bus->ground_item.get());
    if (!junction || junction->type_id() != KDOP_ITEM_PREFAB)
        return;
    const float steering = controls.steering;
    const bool signalled = (bus->left_blinker && steering > ACTOR_BLINKER_STEERING) ||
                           (bus->right_blinker && steering < -ACTOR_BLINKER_STEERING);
    // Only the last rewarded junction is remembered, so staying on it pays once, while returning
    // after another rewarded one pays again.
    if (!signalled || last_signal_junction.get() == junction)
        return;
    score_event(ACTOR_EVENT_BLINKER);
    last_signal_junction = junction;
}

// Judges the light at the moment the bus passes from a road straight onto a junction with traffic
// lights. In other frames the ground item has not changed and nothing is scored.
void game_actor_u::check_traffic_light() {
    vehicle_u* bus = vehicle.get();
    if (!bus)
        return;
    kdop_item_u* item = bus->ground_item.get();
    kdop_item_u* previous = last_item.get();
    if (item == previous)
        return;
    // Stored before the tests below, so each change of item is judged only once.
    last_item = item;
    if (!item || item->type_id() != KDOP_ITEM_PREFAB || !previous ||
        previous->type_id() != KDOP_ITEM_ROAD)
        return;
    auto* road = live_as<road_item_u>(previous);
    auto* junction = live_as<prefab_item_u>(item);
    if (!road || !junction || !(junction->item_flags() & PREFAB_TRAFFIC_LIGHTS))
        return;
    const uint32_t n = junction->node_count();
    if (n == 0)
        return;
    // The node shared by the road and the junction tells which arm the bus came from.
    node_item_u* ends[2] = {road->start_node.get(), road->end_node.get()};
    int32_t entry = -1;
    for (uint32_t i = 0; i < n && entry < 0; ++i) {
        node_item_u* node = junction->get_node(i);
        if (node && (node == ends[0] || node == ends[1]))
            entry = int32_t(i);
    }
    // A road that meets none of the junction's nodes enters no light group.
    if (entry < 0)
        return;
    // The junction's origin rotates the numbering of its nodes: with 4 nodes, origin 1 and entry 3
    // give light 0.
    const uint32_t light = (uint32_t(int32_t(junction->origin)) + uint32_t(entry)) % n;
    base_ctrl_u* world = base_ctrl_current();
    if (!world)
        return;
    traffic_light_timer_u* timer = n == 3 ? world->light_timer_6.get() : world->light_timer_4.get();
    // Three arms each have their own group on the six-phase timer; otherwise every second light
    // shares one of two groups.
    const uint32_t group = n == 3 ? light : light % 2;
    if (!timer)
        return;
    const uint32_t phase = timer->state;
    // Group g is green in phase 2g and unscored in phase 2g + 1; the remaining phases are red.
    // Light 3 of a four-way junction is group 1: green in phase 2, unscored in 3, red in 0 and 1.
    if (phase == 2 * group + 1)
        return;
    // Entering in reverse counts as red even in the green phase.
    const bool green = phase == 2 * group && bus->gear != -1;
    score_event(green ? ACTOR_EVENT_GREEN_LIGHT : ACTOR_EVENT_RED_LIGHT);
}

// Steers the free camera from the keys. The bus is not involved until debug_teleport brings it
// here.
void game_actor_u::update_fly_camera() {
    debug_camera_u* fly = debug_camera.get();
    if (!input_enabled || !fly)
        return;
    // The angles are (heading, pitch, roll): the turn keys move x, the look keys y.
    vec3_t& angles = fly->fly_angles;
    angles.x += impulse_value(IMPULSE_MLEFT) - impulse_value(IMPULSE_MRIGHT);
    // Keeps the heading within one turn: -5 becomes 355. fmod keeps the sign of its argument, so
    // 360 is added first.
    angles.x = std::fmod(angles.x + 360.0f, 360.0f);
    angles.y += impulse_value(IMPULSE_MLOOKUP) - impulse_value(IMPULSE_MLOOKDOWN);
    const cvar_t* speed = cvar_find("g_flyspeed");
    // Without the variable the speed is 0 and the camera only turns.
    const float s = (speed ? cvar_get_float(speed) : 0.0f) * frame_dt();
    vec3_t v = {0.0f, 0.0f, 0.0f};
    if (impulse_held(VEHICLE_IMPULSE_FORWARD))
        v.z -= s;
    if (impulse_held(VEHICLE_IMPULSE_BACKWARD))
        v.z += s;
    if (impulse_held(VEHICLE_IMPULSE_LEFT))
        v.x -= s;
    if (impulse_held(VEHICLE_IMPULSE_RIGHT))
        v.x += s;
    // The step is built in camera axes, with forward along negative z, then turned by the angles,
    // so looking up and moving forward climbs.
    const vec3_t move = quat_rotate_vec3(v, quat_from_euler_deg(angles));
    fly->fly_position = {fly->fly_position.x + move.x, fly->fly_position.y + move.y,
                         fly->fly_position.z + move.z};
}

// A point at the rear of the bus, raised by POSITION_RAISE along the world's y axis. The offset is
// turned with the bus first; without a bus the origin is returned.
vec3_t game_actor_u::get_position() {
    vehicle_u* bus = vehicle.get();
    if (!bus)
        return {0.0f, 0.0f, 0.0f};
    const placement_t pose = bus->get_pose();
    const vec3_t rear = quat_rotate_vec3(bus->rear_point_offset, pose.orientation);
    return {pose.position.x + rear.x, pose.position.y + rear.y + POSITION_RAISE,
            pose.position.z + rear.z};
}

// Passengers are a fractional number, capped at the total capacity. Without a definition the
// capacity is 0, which empties the bus. Only the upper limit is applied here; remove_passengers
// keeps the lower one.
void game_actor_u::add_passengers(float n) {
    driveable_vehicle_data_u* d = vehicle_definition();
    const float capacity = d ? float(d->total_capacity) : 0.0f;
    passengers = std::min(passengers + n, capacity);
    services->update_passenger_figures(this);
}

void game_actor_u::remove_passengers(float n) {
    passengers = std::max(passengers - n, 0.0f);
    services->update_passenger_figures(this);
}

uint32_t game_actor_u::get_passenger_count() {
    return round_count(passengers);
}

// Seats fill first: with 30 seats, 34.6 passengers are 30 seated and 4.6 standing, and the
// standing count rounds to 5.
float game_actor_u::get_seated_passengers() {
    driveable_vehicle_data_u* d = vehicle_definition();
    return std::min(passengers, d ? float(d->capacity_sitting) : 0.0f);
}

float game_actor_u::get_standing_passengers() {
    driveable_vehicle_data_u* d = vehicle_definition();
    return std::max(passengers - (d ? float(d->capacity_sitting) : 0.0f), 0.0f);
}

uint32_t game_actor_u::get_seated_passenger_count() {
    return round_count(get_seated_passengers());
}

uint32_t game_actor_u::get_standing_passenger_count() {
    return round_count(get_standing_passengers());
}

// The share of taken seats, from 0 to 1; a bus without seats gives 0 instead of dividing by zero.
float game_actor_u::get_seat_occupancy() {
    driveable_vehicle_data_u* d = vehicle_definition();
    const float seats = d ? float(d->capacity_sitting) : 0.0f;
    return seats == 0.0f ? 0.0f : std::min(passengers, seats) / seats;
}

// With no definition the limit is 0, so any passengers count as too many.
bool game_actor_u::is_over_capacity() {
    driveable_vehicle_data_u* d = vehicle_definition();
    return passengers > (d ? float(d->total_capacity) : 0.0f);
}

void game_actor_u::hud_update(float dt) {
    if (hud)
        hud->animate(dt);
}

void game_actor_u::hud_message(const char* text, float value, int32_t priority) {
    if (hud)
        hud->message(text, value, priority);
}

// Null without a HUD; the window remains the HUD's own.
ui::window_u* game_actor_u::hud_window() {
    return hud ? hud->window() : nullptr;
}

void game_actor_u::hud_begin_drive() {
    if (hud)
        hud->begin_drive();
}

} // namespace kelvo
