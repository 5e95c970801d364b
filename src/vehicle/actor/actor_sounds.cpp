// The player's bus sounds and its collision handling.
#include "input/input.h"
#include "kernel/util/random.h"
#include "physics/physics.h"
#include "sound/sound.h"
#include "vehicle/actor/game_actor.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_data.h"
#include "vehicle/vehicle_storage.h"

#include <algorithm>
#include <cstdint>

namespace kelvo {
namespace {

constexpr float KMH = 3.6f;
constexpr float ENGINE_VOLUME = 0.33f;
constexpr uint32_t IMPULSE_HORN = 163;
// Seconds after the last contact during which a further contact counts as the same crash.
constexpr float COOLDOWN = 0.25f;
constexpr uint32_t EVENT_OBSTACLE = 13;
// Obstacles of these collision groups cost no points in on_collision.
constexpr int32_t TRAFFIC_GROUP_A = 3, TRAFFIC_GROUP_B = 4;
// The largest finite float, so such an obstacle passes every size threshold.
constexpr float UNLIMITED_VOLUME = 3.4028235e38f;
constexpr float SMALL_OBSTACLE = 4.0f;  // cubic metres
constexpr float LOW_IMPACT = 8.9408f;   // 20 miles per hour, m/s
constexpr float HIGH_IMPACT = 26.8224f; // 60 miles per hour, m/s

float clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}

// The created sound of a slot, or null.
sound_u* slot_sound(unit_base_t* slot) {
    sound_data_u* data = live_as<sound_data_u>(slot);
    return data ? data->sound.get() : nullptr;
}

void play(unit_base_t* slot) {
    if (sound_u* s = slot_sound(slot))
        s->play();
}

void stop(unit_base_t* slot) {
    if (sound_u* s = slot_sound(slot))
        s->stop();
}

// Changed parameters go together with SND_CHANGED; the same holds for each write to params in this
// file.
void set_volume(unit_base_t* slot, float volume) {
    if (sound_u* s = slot_sound(slot)) {
        s->params.volume = volume;
        s->flags |= SND_CHANGED;
    }
}

void set_frequency(unit_base_t* slot, float frequency) {
    if (sound_u* s = slot_sound(slot)) {
        s->params.frequency = frequency;
        s->flags |= SND_CHANGED;
    }
}

// An index below n drawn from the 15-bit generator.
uint32_t random_index(uint32_t n) {
    // The product is taken in 64 bits, then scaled down: a draw of 20000 with n = 4 gives 80000 /
    // 32768 = 2. The result stays below n; for n = 0 it is 0, which is no valid index, so callers
    // test the count first.
    return uint32_t((uint64_t(uint32_t(crt_rand())) * n) / 32768u);
}

// Where rpm lies between the layer's rpm range, 0 to 1; an empty range is a step at max_rpm.
float layer_fraction(const sound_engine_data_u* layer, float rpm) {
    const float range = layer->max_rpm - layer->min_rpm;
    // Written as a negation so that a reversed range takes this path as well as an empty one.
    if (!(range > 0.0f))
        return rpm >= layer->max_rpm ? 1.0f : 0.0f;
    // A layer from 600 to 2100 rpm gives 0.5 at 1350 rpm.
    return clamp01((rpm - layer->min_rpm) / range);
}

float layer_frequency(const sound_engine_data_u* layer, float t) {
    return layer->min_frequency + t * (layer->max_frequency - layer->min_frequency);
}

// Every sound of a set the actor plays continuously stops.
void stop_all(sound_group_data_u* set) {
    stop(set->horn.get());
    stop(set->change_gear.get());
    for (uint32_t i = 0; i < set->air_brake.count(); ++i)
        stop(set->air_brake[i].get());
    for (uint32_t i = 0; i < set->crash_scratch.count(); ++i)
        stop(set->crash_scratch[i].get());
    stop(set->high_freq.get());
    stop(set->low_freq.get());
    stop(set->tick.get());
    stop(set->idle.get());
}

// The volume of the obstacle hit, in cubic metres; triangle meshes count as unlimited.
float obstacle_volume(const physics_shape_t* other) {
    if (other->kind == PHYSICS_SHAPE_TRIMESH)
        return UNLIMITED_VOLUME;
    return compute_shape_volume(other);
}

// Passes the collision reports of a vehicle on to the actor that drives it. It holds no state, so
// one shared object serves every actor; reports for anything but a live game_actor_u are ignored.
class actor_collisions_t : public vehicle_parts_t {
  public:
    void report_collision(unit_base_t* actor, vehicle_u*, physics_shape_t* other,
                          const vec3_t& position, const vec3_t&, float impact_speed) override {
        if (game_actor_u* player = live_as<game_actor_u>(actor))
            player->on_collision(other, position, impact_speed);
    }
};

actor_collisions_t the_collisions;

} // namespace

// The object is static: callers must not delete it.
vehicle_parts_t* actor_collision_parts() {
    return &the_collisions;
}

// Creates the sounds of both groups before select_sound_set starts the engine layers, since a slot
// without a created sound is skipped silently.
void game_actor_u::create_sounds() {
    if (driveable_vehicle_data_u* d = vehicle_definition()) {
        if (auto* inside = live_as<sound_group_data_u>(d->sdata_int.get()))
            inside->create_sounds();
        if (auto* outside = live_as<sound_group_data_u>(d->sdata_ext.get()))
            outside->create_sounds();
    }
    select_sound_set();
}

// Makes the exterior group of the current vehicle the active set. The old set is stopped while
// sound_set still points to it; afterwards its sounds could no longer be reached from here.
void game_actor_u::select_sound_set() {
    driveable_vehicle_data_u* d = vehicle_definition();
    if (!vehicle.get() || !d)
        return;
    if (sound_group_data_u* current = live_as<sound_group_data_u>(sound_set.get()))
        stop_all(current);
    // The index and the cooldown refer to the old set's sounds and contacts.
    scratch_index = 0;
    crash_cooldown = 0.0f;
    sound_group_data_u* set = live_as<sound_group_data_u>(d->sdata_ext.get());
    sound_set = set;
    if (!set)
        return;
    set_volume(set->passenger_happy.get(), 1.0f);
    set_volume(set->passenger_unhappy.get(), 1.0f);
    set_volume(set->passenger_enter.get(), 1.0f);
    // The engine layers start silent and run on together; update_sounds then only shifts their
    // volumes and frequencies, so there is no audible jump at the start.
    for (unit_base_t* layer :
         {set->high_freq.get(), set->tick.get(), set->idle.get(), set->low_freq.get()})
        set_volume(layer, 0.0f);
    for (unit_base_t* layer :
         {set->high_freq.get(), set->tick.get(), set->idle.get(), set->low_freq.get()})
        play(layer);
}

void game_actor_u::release_sounds() {
    if (sound_group_data_u* set = live_as<sound_group_data_u>(sound_set.get()))
        stop_all(set);
    sound_set.reset();
}

// Follows the engine speed at no more than 800 rpm per second up and 400 down, and returns 63
// percent of it. From 1000 towards 2000 with dt 0.1, shown_rpm becomes 1080 and the result is
// 680.4. Each call moves shown_rpm, so the number of calls in a frame affects how fast it follows.
float game_actor_u::get_shown_rpm(float dt) {
    const float r = vehicle.get() ? vehicle->engine_rpm : 0.0f;
    if (r > shown_rpm)
        shown_rpm = std::min(shown_rpm + 800.0f * dt, r);
    else
        shown_rpm = std::max(shown_rpm - 400.0f * dt, r);
    return shown_rpm * 0.63f;
}

// Smooths the throttle into a load for the engine volumes. Like get_shown_rpm it changes its state
// on each call.
float game_actor_u::get_engine_load(float dt) {
    vehicle_u* bus = vehicle.get();
    const float u = bus ? bus->throttle : 0.0f;
    const float clutch = bus ? bus->clutch : 0.0f;
    // A pressed clutch or a lower throttle lets the load fall, but not below the throttle: 0.8
    // with throttle 0.5 and dt 0.1 goes to 0.62, then to 0.5.
    if (clutch > 0.05f || u < engine_load) {
        engine_load -= 1.8f * dt;
        if (engine_load < u)
            engine_load = u;
    } else {
        engine_load = std::min(engine_load + 1.7f * dt, u);
    }
    return engine_load;
}

// Sets all continuous sounds for one frame: engine layers from rpm and load, then scratching,
// passengers, horn, air brake, reverse and blinker. It needs a selected set and a bus. update()
// calls it before it counts crash_cooldown down.
void game_actor_u::update_sounds(float dt) {
    sound_group_data_u* set = live_as<sound_group_data_u>(sound_set.get());
    vehicle_u* bus = vehicle.get();
    if (!set || !bus)
        return;
    const vec3_t p = bus->get_pose().position;
    const vec3_t velocity =
        bus->chassis.get() ? bus->chassis->get_linear_velocity() : vec3_t{0.0f, 0.0f, 0.0f};
    // Moves a sound to a point and gives it the velocity of the chassis, or zero without one.
    auto place = [&](unit_base_t* slot, const vec3_t& at) {
        if (sound_u* s = slot_sound(slot)) {
            s->params.position = at;
            s->params.velocity = velocity;
            s->flags |= SND_CHANGED;
        }
    };
    const float kmh = bus->speed * KMH;

    for (unit_base_t* layer :
         {set->high_freq.get(), set->low_freq.get(), set->tick.get(), set->idle.get()})
        place(layer, p);
    if (auto* idle = live_as<sound_engine_data_u>(set->idle.get())) {
        const float rpm = get_shown_rpm(dt);
        // The idle layer fades out as the rpm rises and is silent from max_rpm on. A max_rpm of 0
        // or less also gives silence and avoids the division.
        const float share = idle->max_rpm > 0.0f ? clamp01(rpm / idle->max_rpm) : 1.0f;
        set_volume(idle, (1.0f - share) * ENGINE_VOLUME);
    }
    if (auto* tick = live_as<sound_engine_data_u>(set->tick.get())) {
        const float t = layer_fraction(tick, get_shown_rpm(dt));
        // t = 0.5 at full load gives 0.8 of the engine volume, 0.264. The cap keeps a loaded
        // engine at high rpm from exceeding ENGINE_VOLUME.
        set_volume(tick, std::min(t + 0.3f * get_engine_load(dt), 1.0f) * ENGINE_VOLUME);
        set_frequency(tick, layer_frequency(tick, t));
    }
    if (auto* high = live_as<sound_engine_data_u>(set->high_freq.get())) {
        const float t = layer_fraction(high, get_shown_rpm(dt));
        set_volume(high, std::min(1.3f * t + 0.5f * get_engine_load(dt), 1.0f) * ENGINE_VOLUME);
        set_frequency(high, layer_frequency(high, t));
    }
    // This layer keeps a constant volume; only its frequency follows the rpm.
    if (auto* low = live_as<sound_engine_data_u>(set->low_freq.get())) {
        const float t = layer_fraction(low, get_shown_rpm(dt));
        set_frequency(low, layer_frequency(low, t));
        set_volume(low, ENGINE_VOLUME);
    }

    const uint32_t scratches = set->crash_scratch.count();
    if (scratches > 0) {
        // The index is kept between frames and must fit the present count before it is used.
        if (scratch_index >= scratches)
            scratch_index = 0;
        unit_base_t* scratch = set->crash_scratch[scratch_index].get();
        // Each contact renews the cooldown, so scratching lasts as long as contacts keep coming
        // and the bus moves.
        if (crash_cooldown > 0.0f && kmh > 1.0f) {
            play(scratch);
            place(scratch, crash_position);
        } else {
            stop(scratch);
            // Drawn only while nothing scratches, so the sound stays the same throughout one
            // scrape and varies between scrapes.
            scratch_index = random_index(scratches);
        }
    }

    // Passengers are heard only with the doors not closed and at least five aboard. One mood sound
    // stops before or as the other plays; a mood of exactly 0.5 counts as unhappy.
    if (passengers >= 5.0f && door_state != ACTOR_DOORS_CLOSED) {
        if (passenger_mood > 0.5f) {
            play(set->passenger_happy.get());
            stop(set->passenger_unhappy.get());
        } else {
            stop(set->passenger_happy.get());
            play(set->passenger_unhappy.get());
        }
    } else {
        stop(set->passenger_happy.get());
        stop(set->passenger_unhappy.get());
    }

    if (inp_get_impulse_value(IMPULSE_HORN) != 0.0f) {
        play(set->horn.get());
        place(set->horn.get(), p);
    } else {
        stop(set->horn.get());
    }

    // While braking, about one frame in five sets the timer back to a full second, so the hiss
    // usually comes about a second after the brake is let go.
    if (bus->brake > 0.1f && float(crt_rand()) / 32767.0f > 0.8f)
        air_release_timer = 1.0f;
    if (air_release_timer > 0.0f) {
        air_release_timer -= dt;
        const uint32_t n = set->air_brake.count();
        if (n > 0) {
            unit_base_t* release = set->air_brake[random_index(n)].get();
            // The timer was above zero before the subtraction, so this holds only in the frame
            // where it passes zero and the hiss plays once.
            if (air_release_timer < 0.0f) {
                play(release);
                place(release, p);
            }
        }
    }

    if (bus->gear == -1)
        play(set->reverse.get());
    else
        stop(set->reverse.get());
    if (bus->left_blinker || bus->right_blinker)
        play(set->blinker.get());
    else
        stop(set->blinker.get());
}

// Plays one sound of the list, picked at random, at a world point with the velocity of the bus. An
// empty list or an empty slot plays nothing.
void game_actor_u::play_random(array_dyn_t<owner_ptr_t<unit_base_t>>& sounds, const vec3_t& point) {
    const uint32_t n = sounds.count();
    if (n == 0)
        return;
    unit_base_t* slot = sounds[random_index(n)].get();
    if (sound_u* s = slot_sound(slot)) {
        s->play();
        s->params.position = point;
        vehicle_u* bus = vehicle.get();
        s->params.velocity = bus && bus->chassis.get() ? bus->chassis->get_linear_velocity()
                                                       : vec3_t{0.0f, 0.0f, 0.0f};
        s->flags |= SND_CHANGED;
    }
}

// Handles one reported contact. The first contact after a quiet spell brings the crash sound, the
// penalty and a strong shake; each contact, first or not, renews the cooldown and the point that
// update_sounds scratches at.
void game_actor_u::on_collision(physics_shape_t* other, const vec3_t& point, float impact_speed) {
    sound_group_data_u* set = live_as<sound_group_data_u>(sound_set.get());
    if (!set)
        return;
    const float kmh = vehicle_speed() * KMH;
    // Tested before the cooldown is renewed below; renewing it first would suppress every crash.
    if (crash_cooldown <= 0.0f) {
        if (kmh > 15.0f) {
            play_random(set->crash_metal, point);
            if (get_passenger_count() > 0)
                play_random(set->passenger_scream, point);
        }
        actor_mission_t* mission = actor_get_services()->mission();
        if (mission && other && other->group != TRAFFIC_GROUP_A &&
            other->group != TRAFFIC_GROUP_B) {
            const char* text = "@@ui_obstacle_crash_small_object@@";
            float value = -10.0f;
            // From 4 cubic metres up the impact speed decides: 5 m/s costs 50 points, 15 m/s 100
            // and 30 m/s 200. Smaller obstacles cost 10 at any speed.
            if (obstacle_volume(other) >= SMALL_OBSTACLE) {
                text = "@@ui_obstacle_crash_medium@@";
                value = -100.0f;
                if (impact_speed < LOW_IMPACT) {
                    text = "@@ui_obstacle_crash_low@@";
                    value = -50.0f;
                }
                if (impact_speed > HIGH_IMPACT) {
                    text = "@@ui_obstacle_crash_high@@";
                    value = -200.0f;
                }
            }
            mission->score_event(EVENT_OBSTACLE, text, value);
        }
        if (base_camera_u* camera = active_camera())
            camera->shake(3);
    }
    // Lasting contact keeps pushing the end out, so leaning on a wall is penalised once rather
    // than every frame.
    crash_cooldown = COOLDOWN;
    crash_position = point;
    if (controls.force_feedback)
        controls.start_crash_feedback();
    if (kmh > 1.0f)
        if (base_camera_u* camera = active_camera())
            camera->shake(1);
}

void game_actor_u::play_exit_request_sound() {
    if (auto* set = live_as<sound_group_data_u>(sound_set.get()))
        play(set->exit_request.get());
}

void game_actor_u::play_next_stop_sound() {
    if (auto* set = live_as<sound_group_data_u>(sound_set.get()))
        play(set->next_stop.get());
}

void game_actor_u::play_current_stop_sound() {
    if (auto* set = live_as<sound_group_data_u>(sound_set.get()))
        play(set->current_stop.get());
}

void game_actor_u::play_plus_bonus_sound() {
    if (auto* set = live_as<sound_group_data_u>(sound_set.get()))
        play(set->plus_bonus.get());
}

void game_actor_u::play_minus_bonus_sound() {
    if (auto* set = live_as<sound_group_data_u>(sound_set.get()))
        play(set->minus_bonus.get());
}

// Takes the sound from the vehicle definition's exterior group, not from sound_set, so it does not
// depend on the selection.
void game_actor_u::play_door_sound(bool open) {
    driveable_vehicle_data_u* d = vehicle_definition();
    auto* outside = d ? live_as<sound_group_data_u>(d->sdata_ext.get()) : nullptr;
    if (outside)
        play(open ? outside->door_open.get() : outside->door_close.get());
}

// The scream comes from the position of the bus, or from the origin when there is none.
void game_actor_u::play_passenger_scream() {
    if (auto* set = live_as<sound_group_data_u>(sound_set.get()))
        play_random(set->passenger_scream,
                    get_vehicle() ? get_vehicle()->get_pose().position : vec3_t{0.0f, 0.0f, 0.0f});
}

void game_actor_u::stop_passenger_enter() {
    if (auto* set = live_as<sound_group_data_u>(sound_set.get()))
        stop(set->passenger_enter.get());
}

} // namespace kelvo
