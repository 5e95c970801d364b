// The missions' host in the game: the current game controller's player and HUD, its map nodes
// and bus stops, the input, the environment, the clock overlay and the mission manager. The
// actor's side: the running mission controller as the player's actor reports to it.
#include "effects/packets/rpp_packets.h"
#include "input/input.h"
#include "management/ctrl/game_ctrl.h"
#include "management/ctrl/game_hosts.h"
#include "management/game_bindings.h"
#include "management/ghud.h"
#include "mission/debriefing.h"
#include "mission/mission.h"
#include "mission/prison_mission_ctrl.h"
#include "physics/physics_frames.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/markup/localize.h"
#include "ui/templates/ui_template.h"
#include "units/unit_system.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_storage.h"
#include "world/base_ctrl.h"
#include "world/items/bus_stop_item.h"
#include "world/items/node_item.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace kelvo {
namespace {

// The one impulse that horn_fired and horn_held both read, so the press and the hold always refer
// to the same input.
constexpr uint32_t HORN_IMPULSE = 163;
constexpr const char* CLOCK_OVERLAY_SCRIPT = "/ui/clock_overlay.sii";
constexpr const char* CLOCK_SOUND = "/sound/ui/clock_tick.ogg";
constexpr uint32_t CLOCK_SOUND_FLAGS = 2;
constexpr int32_t CLOCK_SOUND_GROUP = 20;

// Looked up afresh by each host call that needs it, because the current world can change between
// calls and a kept pointer would go stale. The kind test must come before the cast: a world run by
// another sort of controller then reads as no game instead of being misread as one.
game_ctrl_u* current_game() {
    base_ctrl_u* world = base_ctrl_current();
    return world && world->is_alive() && world->is_kind_of(&game_ctrl_u::descriptor)
               ? static_cast<game_ctrl_u*>(world)
               : nullptr;
}

// A player that still has a pointer but is no longer alive counts as absent, so callers need a
// single null test.
game_actor_u* current_actor() {
    game_ctrl_u* game = current_game();
    game_actor_u* actor = game ? game->player.get() : nullptr;
    return actor && actor->is_alive() ? actor : nullptr;
}

// Accepts a null actor, and gives null for a bus that is no longer alive. The gear, engine,
// blinker and placement calls below go through it, so without a bus their setters do nothing and
// their getters return a neutral value.
vehicle_u* current_bus(game_actor_u* actor) {
    vehicle_u* bus = actor ? actor->get_vehicle() : nullptr;
    return bus && bus->is_alive() ? bus : nullptr;
}

// The index comes from mission data and is checked against the current world's node count: with 10
// nodes, 9 is the last valid index and 10 gives null. A dead node also gives null.
node_item_u* world_node(uint32_t index) {
    game_ctrl_u* game = current_game();
    if (!game || index >= game->nodes.count())
        return nullptr;
    node_item_u* node = game->nodes[index].get();
    return node && node->is_alive() ? node : nullptr;
}

// The bus stop that node carries: the node's forward item when it is a live stop.
bus_stop_item_u* stop_at(uint32_t index) {
    node_item_u* node = world_node(index);
    kdop_item_u* item = node ? node->forward_item.get() : nullptr;
    return item && item->is_alive() && item->is_kind_of(&bus_stop_item_u::descriptor)
               ? static_cast<bus_stop_item_u*>(item)
               : nullptr;
}

// The mission's sounds by name: slots of the bus's selected sound set.
struct mission_sound_t {
    const char* name;
    // A pointer to member, so the table names a slot without having a sound set at hand;
    // mission_sound applies it to whichever set the actor has selected at the time of the call.
    owner_ptr_t<unit_base_t> sound_group_data_u::*slot;
};
const mission_sound_t mission_sounds[] = {
    {"exit_request", &sound_group_data_u::exit_request},
    {"minus_bonus", &sound_group_data_u::minus_bonus},
    {"plus_bonus", &sound_group_data_u::plus_bonus},
    {"next_stop", &sound_group_data_u::next_stop},
    {"current_stop", &sound_group_data_u::current_stop},
    {"passenger_enter", &sound_group_data_u::passenger_enter},
};

// The created sound of the named slot of the actor's selected sound set; null when the name is
// no mission sound or the set has none there.
sound_u* mission_sound(game_actor_u* actor, const char* name) {
    // Reads the actor without a test, so it must not be null. The set is read on every call, which
    // lets a changed selection take effect with the next sound.
    unit_base_t* set = actor->sound_set.get();
    if (!name || !set || !set->is_alive() || !set->is_kind_of(&sound_group_data_u::descriptor))
        return nullptr;
    for (const mission_sound_t& sound : mission_sounds) {
        if (std::strcmp(sound.name, name) != 0)
            continue;
        // The first matching name decides the result: an empty slot, a dead one or one of another
        // kind ends the search with null. The sound itself may also be null when the slot's data
        // holds none.
        unit_base_t* slot = (static_cast<sound_group_data_u*>(set)->*sound.slot).get();
        return slot && slot->is_alive() && slot->is_kind_of(&sound_data_u::descriptor)
                   ? static_cast<sound_data_u*>(slot)->sound.get()
                   : nullptr;
    }
    return nullptr;
}

void copy_text(char* out, uint32_t size, const char* text) {
    if (!out || size == 0)
        return;
    // Cuts the text to the buffer and always terminates it: "hello" into a size of 4 leaves "hel".
    // The text is passed as an argument to "%s", so a percent sign in a translation is copied and
    // not read as a format.
    std::snprintf(out, size, "%s", text ? text : "");
}

// Static objects, so whatever units the host owns would stay until the program's static
// destruction unless release() or the single release calls drop them earlier.
game_mission_host_t the_host;
game_actor_mission_t the_actor_mission;

} // namespace

// ---- the HUD ----

void game_mission_hud_t::add_message(const char* text, float points, int32_t priority) {
    // The forwarding calls of this adapter use hud untested. They are valid only on the adapter
    // that game_mission_actor_t::hud() returned as non-null, since that call fills the pointer.
    hud->add_message(text, points, priority);
}

void game_mission_hud_t::set_score_target(int32_t score) {
    hud->score_target = score;
}

void game_mission_hud_t::set_progress(uint32_t count, float t) {
    hud->set_progress(count, t);
}

void game_mission_hud_t::set_counter(float fraction, uint32_t count) {
    hud->set_counter(fraction, count);
}

void game_mission_hud_t::set_timer(float seconds) {
    hud->set_timer(seconds);
}

void game_mission_hud_t::set_stop_time(const char* text, bool inverse) {
    hud->set_stop_time(text, inverse);
}

void game_mission_hud_t::set_rating_levels(float a, float b, float c) {
    hud->set_rating_levels(a, b, c);
}

void game_mission_hud_t::set_rolling_counter(float metres) {
    hud->set_rolling_counter(metres);
}

void game_mission_hud_t::update_passenger_gauge(uint32_t waiting, uint32_t direction) {
    hud->update_passenger_gauge(waiting, direction);
}

// ---- the actor ----

mission_hud_t* game_mission_actor_t::hud() {
    // The HUD state is looked up again on each call and written into the one adapter this actor
    // has. An adapter pointer kept from an earlier call therefore follows the latest lookup, and
    // holds a null HUD once a lookup finds none.
    hud_adapter.hud = game_actor_hud_state(actor);
    return hud_adapter.hud ? &hud_adapter : nullptr;
}

uint32_t game_mission_actor_t::door_state() {
    // Calls that read the actor directly, like this one, need actor to be set;
    // game_mission_host_t::actor() guarantees that for the pointer it returns.
    return actor->door_state;
}

float game_mission_actor_t::speed() {
    return actor->vehicle_speed();
}

void game_mission_actor_t::set_passenger_mood(float mood) {
    actor->passenger_mood = mood;
}

float game_mission_actor_t::passengers() {
    return actor->passengers;
}

void game_mission_actor_t::add_passengers(float n) {
    actor->add_passengers(n);
}

void game_mission_actor_t::remove_passengers(float n) {
    actor->remove_passengers(n);
}

float game_mission_actor_t::total_capacity() {
    driveable_vehicle_data_u* data = actor->vehicle_definition();
    // The capacity comes from the vehicle's definition and not from the live bus. Without a
    // definition it is 0, so a caller that divides by it has to handle that case.
    return data ? float(data->total_capacity) : 0.0f;
}

float game_mission_actor_t::seated_passengers() {
    return actor->get_seated_passengers();
}

float game_mission_actor_t::standing_passengers() {
    return actor->get_standing_passengers();
}

float game_mission_actor_t::seat_occupancy() {
    return actor->get_seat_occupancy();
}

void game_mission_actor_t::play_sound(const char* name) {
    if (sound_u* sound = mission_sound(actor, name))
        sound->play();
}

bool game_mission_actor_t::boarding_sound_playing() {
    const sound_u* sound = mission_sound(actor, "passenger_enter");
    // Judged by the sound's requested flag, not by what is audible at this moment. A missing sound
    // reads as not playing.
    return sound && (sound->flags & SND_REQUESTED) != 0;
}

void game_mission_actor_t::set_boarding_sound(bool on) {
    sound_u* sound = mission_sound(actor, "passenger_enter");
    // With no sound in the slot neither branch runs, so switching boarding on or off is harmless
    // for a sound set that lacks it.
    if (sound && on)
        sound->play();
    else if (sound)
        sound->stop();
}

uint32_t game_mission_actor_t::ratio_count() {
    vehicle_u* bus = current_bus(actor);
    driveable_vehicle_data_u* data = bus ? bus->driveable_data() : nullptr;
    // The count is taken from the transmission data and includes entry 0, which ratio() treats as
    // reverse. With 5 entries a caller walks indices 0 to 4: reverse, then gears 1 to 4. It is 0
    // when the bus or its transmission data is missing.
    auto* t = data ? vehicle_unit_as<transmission_data_u>(data->transmission_data) : nullptr;
    return t ? t->ratios.count() : 0;
}

float game_mission_actor_t::ratio(uint32_t index) {
    vehicle_u* bus = current_bus(actor);
    if (!bus)
        return 0.0f;
    // Index 0 is reverse.
    return bus->gear_ratio(index == 0 ? -1 : int32_t(index));
}

int32_t game_mission_actor_t::gear() {
    vehicle_u* bus = current_bus(actor);
    return bus ? bus->gear : 0;
}

void game_mission_actor_t::set_gear(int32_t gear) {
    if (vehicle_u* bus = current_bus(actor))
        bus->gear = gear;
}

float game_mission_actor_t::revolutions() {
    vehicle_u* bus = current_bus(actor);
    return bus ? bus->engine_rpm : 0.0f;
}

void game_mission_actor_t::set_revolutions(float revolutions) {
    if (vehicle_u* bus = current_bus(actor))
        bus->engine_rpm = revolutions;
}

void game_mission_actor_t::clear_blinkers() {
    if (vehicle_u* bus = current_bus(actor)) {
        bus->left_blinker = false;
        bus->right_blinker = false;
    }
}

placement_t game_mission_actor_t::placement() {
    vehicle_u* bus = current_bus(actor);
    // Without a bus this is a default placement, which cannot be told apart from a real pose by
    // its value alone.
    return bus ? bus->get_pose() : placement_t{};
}

void game_mission_actor_t::set_placement(const placement_t& placement) {
    if (vehicle_u* bus = current_bus(actor))
        bus->set_pose(placement);
}

vec3_t game_mission_actor_t::front_point() {
    vehicle_u* bus = current_bus(actor);
    return bus ? bus->get_front_point() : vec3_t{0.0f, 0.0f, 0.0f};
}

void game_mission_actor_t::place_front_at(const placement_t& placement, float distance) {
    if (vehicle_u* bus = current_bus(actor))
        bus->place_ahead_of(placement, distance);
}

void game_mission_actor_t::place_on_ground() {
    if (vehicle_u* bus = current_bus(actor))
        bus->place_on_ground();
}

void game_mission_actor_t::activate_door_camera() {
    actor->show_door_camera();
}

void game_mission_actor_t::apply_sun_lights() {
    actor->apply_environment_lights();
}

// ---- the game ----

game_mission_host_t::~game_mission_host_t() = default;

mission_actor_t* game_mission_host_t::actor() {
    // The host has a single actor adapter and each call points it at the player of the moment.
    // Fetch it again for each use: a pointer kept from before shares the same object, and its
    // actor becomes null as soon as a later call finds no live player.
    actor_adapter.actor = current_actor();
    return actor_adapter.actor ? &actor_adapter : nullptr;
}

uint32_t game_mission_host_t::node_count() {
    game_ctrl_u* game = current_game();
    return game ? game->nodes.count() : 0;
}

vec3_t game_mission_host_t::node_position(uint32_t index) {
    node_item_u* node = world_node(index);
    return node ? node->position : vec3_t{0.0f, 0.0f, 0.0f};
}

vec3_t game_mission_host_t::node_direction(uint32_t index) {
    node_item_u* node = world_node(index);
    // The fallback has length 1, unlike the zero vector of node_position, so code that normalises
    // or projects on the direction does not meet a zero length.
    return node ? node->direction : vec3_t{1.0f, 0.0f, 0.0f};
}

void game_mission_host_t::set_stop_look(uint32_t node, bool active) {
    // The stop setters take a node index, not a stop index. A node whose forward item is not a
    // live bus stop is skipped silently.
    if (bus_stop_item_u* stop = stop_at(node))
        stop->set_active(active);
}

void game_mission_host_t::set_stop_current(uint32_t node, bool current) {
    if (bus_stop_item_u* stop = stop_at(node))
        stop->set_current(current);
}

void game_mission_host_t::set_waiting_passengers(uint32_t node, uint32_t count) {
    if (bus_stop_item_u* stop = stop_at(node))
        stop->set_waiting_passengers(count);
}

void game_mission_host_t::set_passenger_model(uint32_t node, const char* path) {
    if (bus_stop_item_u* stop = stop_at(node))
        stop->set_passenger_model(path);
}

void game_mission_host_t::stop_name(uint32_t node, char* out, uint32_t size) {
    // Cleared first, so each early return below leaves an empty string and not the buffer's old
    // content.
    copy_text(out, size, "");
    bus_stop_item_u* stop = stop_at(node);
    if (!stop || !localize_translate)
        return;
    // A stop with uid 42 asks for "ui_bus_stop42". The prefix has 11 characters and a 32-bit uid
    // at most 10 digits, so with the terminator 22 of the 32 bytes are enough.
    char token[32];
    std::snprintf(token, sizeof token, "ui_bus_stop%u", stop->uid);
    copy_text(out, size, localize_translate(token));
}

bool game_mission_host_t::stop_plate_radius(uint32_t node, float& radius) {
    bus_stop_item_u* stop = stop_at(node);
    if (!stop)
        return false;
    // Written only for a live stop; on false the caller's value is unchanged.
    radius = stop->get_plate_radius();
    return true;
}

vec3_t game_mission_host_t::focus_position() {
    game_ctrl_u* game = current_game();
    return game ? game->focus_placement().position : vec3_t{0.0f, 0.0f, 0.0f};
}

bool game_mission_host_t::ground_probe(const vec3_t& from, float length, float& distance) {
    game_ctrl_u* game = current_game();
    // Both the geometry tree and the physics scene are needed: the first to find the items around
    // the probe, the second to cast the ray. On any failure distance keeps its old value.
    if (!game || !game->item_trees[ITEM_TREE_GEOMETRY].root || !game->physics_scene.get())
        return false;
    // Must come before the ray. It activates the items along the downward path, from the start to
    // length below it, so that the ray can meet the ground there even when nothing had activated
    // it yet.
    game->activate_items_near(from, {0.0f, -length, 0.0f}, {0.0f, 0.0f, 0.0f});
    physics_ray_collision_t hit;
    // The direction has length 1, so hit.distance is in world units below from: a probe from
    // height 10 over ground at height 7 gives 3, provided length reaches that far.
    if (!ray_closest_world(game->physics_scene.get(), 0, from, {0.0f, -1.0f, 0.0f}, length, hit))
        return false;
    distance = hit.distance;
    return true;
}

void game_mission_host_t::clear_key_events() {
    inp_clear_key_events();
}

bool game_mission_host_t::horn_fired() {
    // Asks for the firing of the impulse, whereas horn_held reads its present value and counts
    // anything other than zero as held.
    return inp_impulse_fired(HORN_IMPULSE);
}

bool game_mission_host_t::horn_held() {
    return inp_get_impulse_value(HORN_IMPULSE) != 0.0f;
}

void game_mission_host_t::door_key_name(char* out, uint32_t size) {
    if (out && size)
        door_key_text(out, size);
}

bool game_mission_host_t::make_scene_light() {
    // The new light replaces the one held before, and a failed creation leaves the host without
    // any, so scene_light_packet() then returns null.
    scene_light = rpp_create_scene_light();
    pp_scene_light_u* light = scene_light.get();
    if (!light)
        return false;
    // The master has to be set before follow_master, which takes its values from it.
    light->set_master(rpp_sun_light.get());
    light->follow_master();
    return true;
}

void game_mission_host_t::release_scene_light() {
    scene_light.reset();
}

parameter_packet_u* game_mission_host_t::scene_light_packet() {
    return scene_light.get();
}

void game_mission_host_t::apply_environment_rows(int32_t sun, int32_t sky) {
    game_ctrl_u* game = current_game();
    // The environment belongs to the current game controller, so the rows are lost without notice
    // when there is no game or it has no environment.
    environment_u* env = game ? game->environment.get() : nullptr;
    if (!env)
        return;
    env->set_sun(uint32_t(sun));
    env->set_sky(uint32_t(sky));
}

bool game_mission_host_t::open_clock_overlay() {
    ui::process_t* manager = ui::manager();
    if (!manager)
        return false;
    ui::window_u* window = manager->load_script(CLOCK_OVERLAY_SCRIPT, "obscura", "camera", 0);
    // Stored before the test, so a failed load also clears the previous window and
    // clock_overlay_open() answers false instead of reporting an old overlay.
    clock_window = window;
    if (!window)
        return false;
    manager->show_window(window, 0);
    return true;
}

void game_mission_host_t::close_clock_overlay() {
    clock_window.reset();
}

bool game_mission_host_t::clock_overlay_open() {
    unit_base_t* window = clock_window.get();
    // Holding the pointer is not enough: a window that has died while the host still refers to it
    // must read as closed.
    return window && window->is_alive();
}

void game_mission_host_t::set_overlay_view(uint32_t id, const char* text, bool visible) {
    auto* window = ui::unit_as<ui::window_u>(clock_window.get());
    ui::view_u* view = window ? window->find_view(id, false) : nullptr;
    if (!view)
        return;
    // A null text leaves the shown text alone and changes only the visibility, while an empty
    // string blanks it. A view that is not a text view ignores the text but still gets its
    // visibility.
    if (text)
        if (auto* shown = ui::unit_as<ui::text_common_u>(view)) {
            shown->value = text;
            // The value is assigned directly, so the view has to be told that its content changed.
            shown->on_change(ui::CHANGE_CONTENT);
        }
    view->set_visible(visible);
}

void game_mission_host_t::set_sound_group(int32_t group) {
    snd_set_active_group(group);
}

void game_mission_host_t::play_clock_sound() {
    // Each call creates a new sound, and the assignment replaces the one held. The host keeps it
    // because it owns the sound; a local owner would drop it on return, just after play().
    clock_sound = snd_create_sound(CLOCK_SOUND, CLOCK_SOUND_FLAGS, CLOCK_SOUND_GROUP);
    if (sound_u* sound = clock_sound.get())
        sound->play();
}

void game_mission_host_t::release_clock_sound() {
    clock_sound.reset();
}

bool game_mission_host_t::has_debriefing_table() {
    game_ctrl_u* game = current_game();
    mission_manager_u* manager = game ? game->mission_manager.get() : nullptr;
    unit_base_t* table = manager ? manager->debriefing_table.get() : nullptr;
    // A table that is held but no longer alive counts as none.
    return table && table->is_alive();
}

void game_mission_host_t::set_debriefing_table(const mission_debriefing_row_t* rows,
                                               uint32_t count) {
    game_ctrl_u* game = current_game();
    mission_manager_u* manager = game ? game->mission_manager.get() : nullptr;
    unit_system_t* system = get_default_unit_system();
    if (!manager || !system)
        return;
    // The table is filled completely while this local owns it. If the creation fails, the manager
    // keeps its former table and the local owner has nothing to release.
    owner_ptr_t<unit_base_t> made(system->create_unit(&debriefing_data_table_u::descriptor));
    auto* table = static_cast<debriefing_data_table_u*>(made.get());
    if (!table)
        return;
    for (uint32_t i = 0; i < count; ++i)
        table->add_row(rows[i].text, rows[i].count, rows[i].value, rows[i].format);
    // The move comes last, after the rows are added through the raw pointer, so the manager never
    // holds a half-filled table. A count of 0 still replaces the old table, with one that has no
    // rows.
    manager->debriefing_table = std::move(made);
}

void game_mission_host_t::end_mission() {
    game_ctrl_u* game = current_game();
    if (mission_manager_u* manager = game ? game->mission_manager.get() : nullptr)
        manager->end_mission();
}

void game_mission_host_t::release() {
    // Each reset also works on an empty pointer, so release() can be called repeatedly or with
    // only some of the three made.
    scene_light.reset();
    clock_window.reset();
    clock_sound.reset();
}

// ---- the actor's mission ----

void game_actor_mission_t::score_event(uint32_t kind, const char* text, float value) {
    // The calls of this adapter use ctrl untested; it is set by game_actor_mission() just before
    // the adapter is handed out. A null text becomes an empty string, so the controller always
    // receives a string.
    ctrl->score_event(mission_score_t(kind), text ? text : "", value);
}

void game_actor_mission_t::finish(int32_t how) {
    // Only zero is told apart: 0 passes false, and every other value passes true.
    ctrl->finish(how != 0);
}

void game_actor_mission_t::set_points_total(int32_t points) {
    // Overwrites the total instead of adding to it, so the actor must pass the whole sum: 5 and
    // then 8 leaves 8, not 13.
    ctrl->penalty_total = float(points);
}

void game_actor_mission_t::on_player_ready() {
    ctrl->place_at_first_stop();
}

bool game_actor_mission_t::may_open_doors() {
    return ctrl->in_stop_zone();
}

bool game_actor_mission_t::shows_stop_panel() {
    return ctrl->shows_stop_message();
}

void game_actor_mission_t::on_doors_opening() {
    ctrl->doors_opening();
}

bool game_actor_mission_t::is_last_stop() {
    return ctrl->is_last_stop();
}

unit_base_t* game_actor_mission_t::unit() {
    return ctrl;
}

bool game_stop_camera(unit_base_t* mission, placement_t& out) {
    auto* ctrl =
        mission && mission->is_alive() && mission->is_kind_of(&base_mission_ctrl_u::descriptor)
            ? static_cast<base_mission_ctrl_u*>(mission)
            : nullptr;
    mission_u* definition = ctrl ? ctrl->definition() : nullptr;
    // The current stop can lie beyond the camera list: with 2 cameras, stop index 2 is refused.
    // The test comes before the indexing below.
    if (!definition || ctrl->current_stop >= definition->bus_stop_cameras.count())
        return false;
    // Written even when the result turns out false, so a caller may use out only after true.
    out = definition->bus_stop_cameras[ctrl->current_stop];
    // The controller pads the stops without a camera with the identity placement.
    const vec3_t& p = out.position;
    const quat_t& q = out.orientation;
    // The comparison is exact because the padding is an exact constant. Position (0, 0, 0) with
    // rotation w = 1 means no camera; a difference in a single component makes it a real one.
    return !(p.x == 0.0f && p.y == 0.0f && p.z == 0.0f && q.w == 1.0f && q.x == 0.0f &&
             q.y == 0.0f && q.z == 0.0f);
}

mission_host_t* game_mission_host() {
    return &the_host;
}

actor_mission_t* game_actor_mission() {
    game_ctrl_u* game = current_game();
    mission_manager_u* manager = game ? game->mission_manager.get() : nullptr;
    // A manager can still hold its controller after the mission is over, so the flag is tested
    // first and the actor then sees no mission. The shared adapter is pointed at the controller
    // anew on each call and should not be kept.
    base_mission_ctrl_u* ctrl = manager && !manager->mission_over ? manager->controller() : nullptr;
    if (!ctrl || !ctrl->is_alive())
        return nullptr;
    the_actor_mission.ctrl = ctrl;
    return &the_actor_mission;
}

uint32_t game_map_markers(map_marker_t* out, uint32_t max) {
    game_ctrl_u* game = current_game();
    mission_manager_u* manager = game ? game->mission_manager.get() : nullptr;
    // Unlike game_actor_mission(), this does not look at mission_over, so the markers stay on the
    // map as long as the controller is alive.
    base_mission_ctrl_u* ctrl = manager ? manager->controller() : nullptr;
    mission_u* definition = ctrl && ctrl->is_alive() ? ctrl->definition() : nullptr;
    if (!definition)
        return 0;
    uint32_t n = 0;
    // The helicopter mission marks its next checkpoint and, while it flies, its helicopter.
    if (ctrl->is_kind_of(&prison_mission_ctrl_u::descriptor)) {
        // Point 0 is the next checkpoint and point 1 the helicopter. The size is tested before
        // each access, and n against max before each write, so a max of 1 yields the checkpoint
        // alone.
        auto* prison = static_cast<prison_mission_ctrl_u*>(ctrl);
        if (n < max && !prison->target_points.empty())
            out[n++] = {0, MAP_STOP_COLOUR, prison->target_points[0]};
        if (n < max && prison->target_points.size() > 1 && prison->has_helicopter())
            out[n++] = {2, MAP_TARGET_COLOUR, prison->target_points[1]};
        return n;
    }
    // Stops whose node is missing or dead are skipped without leaving a gap: of three stops with
    // the second one dead, out[0] and out[1] hold the first and the third, and the result is 2.
    for (uint32_t i = 0; i < definition->stop_count() && n < max; ++i)
        if (node_item_u* node = world_node(definition->stop_node(i)))
            out[n++] = {0, MAP_STOP_COLOUR, node->position};
    return n;
}

} // namespace kelvo
