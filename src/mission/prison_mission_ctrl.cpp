/*
 * Runs a mission in which the bus drives through the time table's entries as checkpoints while a
 * helicopter flies ahead along the nodes of a quest item. init checks the definition before it
 * starts the base mission, then sets up the first gate, the helicopter, its sound and its dust. On
 * every update the focus position is tested against the current gate, and a passage moves
 * current_stop on and builds the next gate. The last entry has no gate: there the mission ends
 * when the doors open. The helicopter is optional; without way points or a model the checkpoints
 * work the same and its steps are skipped.
 */
#include "mission/prison_mission_ctrl.h"

#include "effects/packets/rpp_packets.h"
#include "effects/particles/particles.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"
#include "kernel/util/bezier.h"
#include "mission/mission.h"
#include "mission/mission_host.h"
#include "models/model_desc.h"
#include "models/model_object.h"
#include "models/model_resource.h"
#include "sound/sound.h"
#include "units/unit_names.h"
#include "world/items/mission_items.h"
#include "world/items/node_item.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace kelvo {
namespace {

constexpr const char* HELICOPTER_MODEL = "/model/misc/vehicles/heli.kmd";
constexpr const char* HELICOPTER_ANIM = "/model/misc/vehicles/heli_a.kma";
constexpr const char* ROTOR_SOUND = "/sound/mover/heli1.ogg";
constexpr uint32_t ROTOR_SOUND_FLAGS = SND_POSITIONAL | SND_LOOPED;
constexpr int32_t ROTOR_SOUND_GROUP = 10;
constexpr const char* DUST_UNIT = "chopper.particles";

// Squared, because helicopter_step compares it with vec3_distance_sq and so needs no square root.
constexpr float FOLLOW_RANGE_SQ = 200.0f * 200.0f;
constexpr float TOP_SPEED = 25.0f;
// From rest the helicopter reaches TOP_SPEED after 25 / 5 = 5 s, and it needs the same 5 s to
// stop.
constexpr float ACCELERATION = 5.0f;
// Seconds out of range before a follow_chopper event. follow_timer counts up from -FOLLOW_PERIOD
// and the event falls due at 0.
constexpr float FOLLOW_PERIOD = 10.0f;
// Below these a time, a length or a speed counts as none.
constexpr float PATH_EPSILON = 0.0005f;
constexpr float DUST_PROBE = 25.0f;
constexpr float DUST_LOW = 20.0f;
// A first load beyond this is no passenger count (the HUD counts it in 32 bits).
constexpr float MAX_LOAD = 1.0e6f;

// The model of the game's data, with the default packets, a model packet of its own, the scene
// light and the vehicle light, and its rotor animation looping.
model_object_u* make_data_helicopter(parameter_packet_u* scene_light) {
    // Without the memory server there are no resources to load.
    if (!mm_get_manager())
        return nullptr;
    model_desc_u* desc = get_model_desc_resource(string(HELICOPTER_MODEL));
    if (!desc || !desc->is_alive())
        return nullptr;
    // The owner releases an object of another kind on the early return below; only a model object
    // is taken out of it.
    owner_ptr_t<unit_base_t> made(desc->create_object(0, 0, nullptr, false));
    if (!made.get() || !made->is_kind_of(&model_object_u::descriptor))
        return nullptr;
    auto* object = static_cast<model_object_u*>(made.release());
    if (auto* packets = new (std::nothrow) r_packet_list_t) {
        init_default_model_packets(packets);
        if (scene_light)
            pp_list_set_scene_light(packets, scene_light);
        pp_list_set_truck_light(packets, rpp_truck_light.get());
        object->set_parameter_packets(packets, rpp_new_model_packet(packets));
    }
    if (model_anim_u* anim = get_model_anim_resource(string(HELICOPTER_ANIM))) {
        const int32_t state = object->add_anim(anim, 1.0f);
        // A negative state means the animation was not added, and the cast would turn it into a
        // huge index.
        if (state >= 0)
            object->loop_anim_forever(uint32_t(state));
    }
    return object;
}

// Never null, since the setter puts the default back for a null maker; init calls it without a
// check.
prison_helicopter_maker_t helicopter_maker = &make_data_helicopter;

// Looking along direction (heading and pitch); identity for a zero direction.
quat_t look_along(const vec3_t& direction) {
    if (vec3_dot(direction, direction) <= 0.0f)
        return quat_t{1.0f, 0.0f, 0.0f, 0.0f};
    return quat_from_euler_deg(vec3_to_euler_deg(direction));
}

// Signed distance, positive on the side the normal points to. It is in metres only for a unit
// normal, which build_gate provides.
float plane_distance(const plane_t& plane, const vec3_t& x) {
    return vec3_dot(plane.normal, x) + plane.d;
}

} // namespace

// Affects only missions whose init runs afterwards; a helicopter already made stays.
void prison_mission_set_helicopter_maker(prison_helicopter_maker_t maker) {
    helicopter_maker = maker ? maker : &make_data_helicopter;
}

const unit_attribute_t prison_mission_ctrl_u::attributes[] = {
    {&prison_mission_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t prison_mission_ctrl_u::descriptor = unit_describe(
    "prison_mission_ctrl", "prison_mission_ctrl_u", &unit_create<prison_mission_ctrl_u>,
    &base_mission_ctrl_u::descriptor, prison_mission_ctrl_u::attributes);

prison_mission_ctrl_u::prison_mission_ctrl_u(unit_system_t* system) : base_mission_ctrl_u(system) {
    // Driving offences never count in this mission.
    offence_level = 0;
    // Without the memory server there is no unit system for sounds.
    if (mm_get_unit_system())
        rotor_sound = snd_create_sound(ROTOR_SOUND, ROTOR_SOUND_FLAGS, ROTOR_SOUND_GROUP);
}

prison_mission_ctrl_u::~prison_mission_ctrl_u() = default;

void prison_mission_ctrl_u::destroy() {
    helicopter.reset();
    rotor_sound.reset();
    dust.reset();
    way_points.clear();
    destroy_attributes(&descriptor);
    base_mission_ctrl_u::destroy();
}

bool prison_mission_ctrl_u::has_helicopter() const {
    return helicopter.get() != nullptr;
}

// Empty nodes are skipped, so an index into way_points need not be the node's index in the quest
// item. An empty result is logged but does not stop the mission; init then makes no helicopter.
void prison_mission_ctrl_u::read_way_points() {
    way_points.clear();
    mission_u* def = definition();
    unit_base_t* unit = def ? def->quest_point.get() : nullptr;
    if (unit && unit->is_alive() && unit->is_kind_of(&quest_point_item_u::descriptor)) {
        auto* quest = static_cast<quest_point_item_u*>(unit);
        for (uint32_t i = 0; i < quest->nodes.count(); ++i)
            if (const node_item_u* node = quest->nodes[i].get())
                way_points.push_back({node->position, node->direction});
    }
    if (way_points.empty())
        msg_error("[prison] Missing quest item to get the helicopter points from.");
}

bool prison_mission_ctrl_u::init() {
    mission_u* def = definition();
    // A null definition falls through to the base init, which is fatal for it. That is why def is
    // used without a check after that call.
    if (def) {
        if (!def->time_table.get()) {
            msg_error("[prison] Missing time table - list of checkpoints to drive through.");
            return false;
        }
        if (def->entering_passengers.count() == 0) {
            msg_error("[prison] %s: the mission has no entering_passengers; it does not start.",
                      def->file_name.c_str());
            return false;
        }
        const float load = def->entering_passengers[0];
        // The finite test is needed for NaN, which would pass both comparisons. A load of 0 is
        // accepted.
        if (!std::isfinite(load) || load < 0.0f || load > MAX_LOAD) {
            msg_error("[prison] %s: entering_passengers[0] is not a passenger count; it does not "
                      "start.",
                      def->file_name.c_str());
            return false;
        }
        const uint32_t on_map = stops_on_map("[prison] Checkpoint %u of the time table is not "
                                             "on the map; the mission ends before it.");
        // Entry 0 is where the bus starts and entry 1 is the first target, so one entry leaves
        // nothing to drive to. With exactly two, entry 1 is already the last one and no gate is
        // built.
        if (on_map < 2) {
            msg_error("[prison] %s: fewer than two entries of the time table are on the map; the "
                      "mission does not start.",
                      def->file_name.c_str());
            return false;
        }
        // Entries from the first unmapped one on are cut off. If entry 3 of 5 is not on the map,
        // stop_count is 3 and entry 2 ends the mission.
        stop_count = on_map;
    }
    if (!base_mission_ctrl_u::init())
        return false;
    mission_host_t* host = mission_get_host();

    read_way_points();
    // The maker may answer null, so everything later asks has_helicopter instead of looking at
    // way_points. A helicopter in turn implies at least one way point, which the use of
    // way_points[0] below relies on.
    if (!way_points.empty())
        helicopter = helicopter_maker(host ? host->scene_light_packet() : nullptr);
    if (has_helicopter()) {
        if (sound_u* sound = rotor_sound.get()) {
            sound->params.min_distance = 100.0f;
            sound->params.max_distance = 450.0f;
            sound->flags |= SND_CHANGED;
            sound->play();
        }
    }

    // get_stop_camera is fatal outside this array, so a definition with fewer cameras than stops
    // is filled up. The array is never shortened.
    if (def->bus_stop_cameras.count() < def->stop_count())
        def->bus_stop_cameras.resize(def->stop_count());
    // Entry 0 is left out because the bus starts there and it is no checkpoint.
    for (uint32_t i = 1; i < stop_count && host; ++i) {
        host->set_stop_look(stop_node(i), false);
        host->set_stop_current(stop_node(i), true);
    }
    current_stop = 1;
    build_gate();
    set_route_progress(stop_count - 1, stop_count - current_stop);

    // The next checkpoint, then the helicopter (only when there is one).
    target_points.assign(1, get_node_position(stop_node(current_stop)));
    if (has_helicopter()) {
        const way_point_t& first = way_points[0];
        way_point = 0;
        helicopter_placement = {first.position, look_along(first.direction)};
        segment_start = segment_end = first.position;
        start_tangent = end_tangent = first.direction;
        // Any value from 1 on marks a finished segment. The first moving pass of advance_path
        // therefore goes straight to way point 1, starting from the position and tangent set here.
        segment_t = 2.0f;
        place_helicopter();
    }
    passenger_load = def->entering_passengers[0];

    if (has_helicopter()) {
        unit_t* found = unit_find_by_name(string(DUST_UNIT));
        if (found && found->is_alive() && found->is_kind_of(&particle_set_u::descriptor)) {
            // The named unit serves only as a template; the mission places, steps and draws its
            // own copy.
            unit_base_t* copy = found->clone();
            if (copy && copy->is_kind_of(&particle_set_u::descriptor)) {
                dust = static_cast<particle_set_u*>(copy);
                dust->setup_hookup(nullptr, helicopter_placement, model_class_map_t());
                particle_set_use_eye_packets(dust.get());
            } else if (copy) {
                // Taking ownership here releases a copy that is of the wrong kind.
                owner_ptr_t<unit_base_t> refused(copy);
            }
        }
    }
    return true;
}

// Sets up three vertical planes for the current checkpoint. The node's direction d runs across the
// route, and the two bounds keep a strip reaching radius to each side of the node along d. The
// gate plane through the node splits that strip. With the node at the origin, d = (0, 0, -1) and
// radius 8, the strip is z from -8 to 8, s is (1, 0, 0), and a passage goes from positive x to x
// <= 0.
void prison_mission_ctrl_u::build_gate() {
    if (current_stop + 1 >= stop_count)
        return;
    mission_host_t* host = mission_get_host();
    const uint32_t k = stop_node(current_stop);
    float radius = 0.0f;
    if (!host || !host->stop_plate_radius(k, radius) || !std::isfinite(radius)) {
        msg_error("[prison] Failed to query %uth checkpoint in route.", current_stop);
        return;
    }
    const vec3_t direction = host->node_direction(k);
    // Dropping the height makes the gate independent of slopes and of the height of the focus. A
    // vertical direction leaves nothing to normalise and is refused.
    vec3_t d = {direction.x, 0.0f, direction.z};
    if (!vec3_normalize_safe(d)) {
        msg_error("[prison] The %uth checkpoint in route has vertical orientation.", current_stop);
        return;
    }
    const vec3_t p = get_node_position(k);
    const vec3_t s = {-d.z, 0.0f, d.x};
    checkpoint_position = p;
    gate_plane = {s, -vec3_dot(s, p)};
    front_bound = {d, -vec3_dot(d, p) + radius};
    back_bound = {-d, vec3_dot(d, p) + radius};
}

// Answers -1 outside the strip, 0 on the approach side and 1 on the gate plane or beyond it.
int32_t prison_mission_ctrl_u::gate_side_of(const vec3_t& x) const {
    if (plane_distance(front_bound, x) < 0.0f || plane_distance(back_bound, x) < 0.0f)
        return -1;
    return plane_distance(gate_plane, x) <= 0.0f ? 1 : 0;
}

void prison_mission_ctrl_u::update(float dt) {
    base_mission_ctrl_u::update(dt);
    // Adding 1 on the left avoids the unsigned wrap that stop_count - 1 would have with no stops.
    if (current_stop + 1 < stop_count)
        checkpoint_step();
    else if (current_stop < stop_count)
        last_entry_step();
    door_reminder(dt);
    if (model_object_u* model = helicopter.get()) {
        model->advance_anims(dt);
        model->update_deformation();
    }
    helicopter_step(dt);
    if (mission_hud_t* display = hud()) {
        display->set_timer(mission_time);
        display->update_passenger_gauge(0, 0);
        // The HUD gets the reverse of each mood: a full mood of 1 shows as level 0.
        display->set_rating_levels(1.0f - seated_mood, 1.0f - standing_mood, 1.0f - boarding_mood);
    }
}

void prison_mission_ctrl_u::checkpoint_step() {
    mission_host_t* host = mission_get_host();
    if (!host)
        return;
    const vec3_t focus = host->focus_position();
    if (mission_hud_t* display = hud())
        display->set_rolling_counter(std::sqrt(vec3_distance_sq(focus, checkpoint_position)));
    const int32_t side = gate_side_of(focus);
    // Only a direct change from 0 to 1 counts. Driving round the strip gives -1 in between, and
    // crossing from the far side gives 1 then 0, so neither passes the checkpoint.
    const bool passed = side == 1 && gate_side == 0;
    gate_side = side;
    if (!passed)
        return;
    // The stored side belongs to the old gate. Resetting it means the focus must first be seen on
    // the approach side of the next gate.
    gate_side = -1;
    // The old stop's marker has to be cleared before current_stop moves on, while the gate, target
    // and progress below need the new index. With 5 stops, passing entry 1 leaves 3 of 4
    // remaining.
    host->set_stop_look(stop_node(current_stop), false);
    host->set_stop_current(stop_node(current_stop), false);
    ++current_stop;
    build_gate();
    target_points[0] = get_node_position(stop_node(current_stop));
    set_route_progress(stop_count - 1, stop_count - current_stop);
    score_event(great_next_checkpoint, "", 0.0f);
}

void prison_mission_ctrl_u::last_entry_step() {
    mission_actor_t* player = actor();
    if (!player || player->door_state() == MISSION_DOOR_CLOSED)
        return;
    if (mission_host_t* host = mission_get_host()) {
        host->set_stop_look(stop_node(current_stop), false);
        host->set_stop_current(stop_node(current_stop), false);
    }
    base_mission_ctrl_u::stop_reached();
    // The stop counts as reached once the doors leave the closed state, but the mission ends only
    // when they are fully open. Later updates with open doors may come here again; finish ignores
    // repeated calls.
    if (player->door_state() == MISSION_DOOR_OPEN)
        finish(true);
}

// The helicopter waits for the player: it speeds up while the focus is within 200 m and brakes to
// a halt otherwise. Without a host its own position stands in for the focus, so it counts as
// followed.
void prison_mission_ctrl_u::helicopter_step(float dt) {
    if (!has_helicopter())
        return;
    mission_host_t* host = mission_get_host();
    const vec3_t focus = host ? host->focus_position() : helicopter_placement.position;
    if (vec3_distance_sq(focus, helicopter_placement.position) < FOLLOW_RANGE_SQ) {
        speed = std::min(TOP_SPEED, speed + ACCELERATION * dt);
        follow_timer = -FOLLOW_PERIOD;
    } else {
        speed = std::max(0.0f, speed - ACCELERATION * dt);
        // Tested before dt is added, so the event comes on the update after the timer reaches 0.
        // Staying away repeats it about every 10 s, and coming back into range restarts the full
        // period.
        if (follow_timer >= 0.0f) {
            score_event(follow_chopper, "", 0.0f);
            follow_timer = -FOLLOW_PERIOD;
        }
        follow_timer += dt;
    }
    if (advance_path(dt)) {
        // segment_t can be 2 as the mark of a finished segment, so it is clamped to the end of the
        // curve.
        const float t = clamp_ref(segment_t, 0.0f, 1.0f);
        // Control points a third of the length along the tangents turn end points and tangents
        // into a cubic Bezier curve. A 30 m segment has them 10 m from its ends if the tangents
        // are unit vectors.
        const float third = segment_length / 3.0f;
        const vec3_t c1 = segment_start + start_tangent * third;
        const vec3_t c2 = segment_end - end_tangent * third;
        helicopter_placement.position = bezier_point(segment_start, c1, c2, segment_end, t);
        vec3_t heading = bezier_derivative(segment_start, c1, c2, segment_end, t);
        // Only the horizontal part is used, so the helicopter stays level while it climbs. On a
        // purely vertical stretch it keeps its last orientation.
        heading.y = 0.0f;
        if (vec3_normalize_safe(heading))
            helicopter_placement.orientation = look_along(heading);
        place_helicopter();
    }
    dust_step(dt);
}

// Spends dt along the path, carrying what is left over a segment's end into the next one. At 25
// m/s a 50 m segment takes e = 2 s, so a step of 0.1 s adds 0.05 to segment_t. The call that runs
// past the last way point still answers true, with the segment's start on that point, so the final
// position is placed; later calls answer false.
bool prison_mission_ctrl_u::advance_path(float dt) {
    const uint32_t n = uint32_t(way_points.size());
    if (way_point >= n)
        return false;
    if (speed < PATH_EPSILON || dt <= 0.0f)
        return true;
    float c = dt;
    // Every pass ends a segment, moves to the next way point or uses up the time.
    for (uint32_t pass = 0; pass < 4 * n + 8; ++pass) {
        if (segment_t >= 1.0f) {
            ++way_point;
            segment_t = 0.0f;
            segment_start = segment_end;
            start_tangent = end_tangent;
            if (way_point >= n)
                break;
            segment_end = way_points[way_point].position;
            // The path leaves a way point towards the one after it, and the next segment starts
            // with the same tangent, so there is no kink. The last way point has no successor and
            // keeps the previous tangent.
            if (way_point + 1 < n) {
                vec3_t ahead = way_points[way_point + 1].position - segment_end;
                if (vec3_normalize_safe(ahead))
                    end_tangent = ahead;
            }
            segment_length = curve_length(end_tangent, start_tangent, segment_start, segment_end);
            // Written as a negation so that a NaN length is skipped as well as one too short to
            // fly.
            if (!(segment_length >= PATH_EPSILON))
                segment_t = 2.0f;
        } else {
            const float e = segment_length / speed;
            if (e < PATH_EPSILON) {
                segment_t = 2.0f;
            } else {
                const float h = std::min(c, e * (1.0f - segment_t));
                segment_t += h / e;
                // Snapping to 1 keeps rounding from leaving a tiny rest of a segment. It skips at
                // most 0.05 percent, or 5 cm of a 100 m segment.
                if (segment_t > 0.9995f)
                    segment_t = 1.0f;
                c -= h;
                if (c < PATH_EPSILON)
                    break;
            }
        }
        if (c <= 0.0f)
            break;
    }
    return true;
}

void prison_mission_ctrl_u::place_helicopter() {
    if (model_object_u* model = helicopter.get())
        model->node.set_local(helicopter_placement);
    // Slot 0 belongs to the checkpoint and slot 1 to the helicopter, so both must exist before
    // slot 1 is written.
    if (target_points.size() < 2)
        target_points.resize(2);
    target_points[1] = helicopter_placement.position;
    if (sound_u* sound = rotor_sound.get())
        sound->set_position(helicopter_placement.position);
}

void prison_mission_ctrl_u::dust_step(float dt) {
    particle_set_u* emitter = dust.get();
    if (!emitter)
        return;
    mission_host_t* host = mission_get_host();
    float distance = 0.0f;
    const vec3_t from = helicopter_placement.position;
    emitter->emitting = host && host->ground_probe(from, DUST_PROBE, distance);
    if (emitter->emitting) {
        // Above 20 m the emitter sinks below the ground by 2 m for each further metre. At a height
        // of 23 m it lies 6 m under the surface, and at the probe's limit of 25 m it lies 10 m
        // under.
        const float lowered = distance > DUST_LOW ? 2.0f * (distance - DUST_LOW) : 0.0f;
        placement_t at = {{from.x, from.y - distance - lowered, from.z},
                          helicopter_placement.orientation};
        emitter->node.set_local(at);
    }
    // Stepped even while nothing is emitted, so the set's time goes on when the ground is out of
    // reach.
    emitter->step(dt);
}

void prison_mission_ctrl_u::render() {
    if (model_object_u* model = helicopter.get())
        if (model->is_in_view())
            model->draw();
    // Drawn whether or not the helicopter is in view, because the dust can lie up to 35 m below
    // it.
    if (particle_set_u* emitter = dust.get())
        emitter->draw();
}

void prison_mission_ctrl_u::finish(bool completed) {
    if (finished)
        return;
    finished = true;
    // The rows must be handed over before the base finish, which passes the debriefing on to the
    // mission manager.
    if (mission_host_t* host = mission_get_host()) {
        const uint32_t score = time_score();
        const mission_debriefing_row_t rows[3] = {
            {"@@ui_mission_time@@", score, int32_t(score * 1000u / 100u), '%'},
            {"@@ui_driving_bonus@@", bonus_count, int32_t(bonus_total), '#'},
            {"@@ui_driving_penalty@@", penalty_count, int32_t(penalty_total), '#'},
        };
        host->set_debriefing_table(rows, 3);
    }
    base_mission_ctrl_u::finish(completed);
}

void prison_mission_ctrl_u::place_at_first_stop() {
    if (!set_bus_at_first_stop())
        return;
    // Not null here, because set_bus_at_first_stop answers false without a player.
    mission_actor_t* player = actor();
    player->add_passengers(passenger_load);
    if (mission_hud_t* display = hud())
        display->set_counter(1.0f, uint32_t(std::floor(passenger_load + 0.5f)));
}

bool prison_mission_ctrl_u::in_stop_zone() {
    // Only the last entry is a place to stop. The test for stops comes first so that stop_count -
    // 1 cannot wrap round.
    return stop_count > 0 && current_stop == stop_count - 1 && near_stop_point(current_stop);
}

void prison_mission_ctrl_u::score_event(mission_score_t kind, const char* text, float value) {
    // Lets through checkpoints, the helicopter reminder, crashes and the kinds after
    // perfect_stop_bonus, such as plain_message. Everything else, including red lights and the
    // mile bonuses, is dropped without reaching the base. A new kind added at the end of the enum
    // would pass.
    const bool passes = kind == great_next_checkpoint || kind == follow_chopper ||
                        kind == obstacle_crash || kind == vehicle_crash ||
                        kind > perfect_stop_bonus;
    if (passes)
        base_mission_ctrl_u::score_event(kind, text, value);
}

} // namespace kelvo
