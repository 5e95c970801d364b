// The player's bus sounds over the sounds' own request flags and parameters (no device), and
// its collision handling against a recording mission: crash sounds, shakes, the cool-down and
// the obstacle penalty.
#include "../vehicle_fixture.h"

#include "input/input.h"
#include "kernel/util/random.h"
#include "vehicle/actor/game_actor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

// Records each scored event as "kind text value", the value cut to a whole number, so that a test
// compares whole events as strings, such as "13 @@ui_obstacle_crash_low@@ -50". The other
// callbacks do nothing or give a fixed answer.
struct penalty_mission_t : actor_mission_t {
    void score_event(uint32_t kind, const char* text, float value) override {
        events.push_back(std::to_string(kind) + " " + text + " " + std::to_string(int(value)));
    }
    void finish(int32_t) override {}
    void set_points_total(int32_t) override {}
    void on_player_ready() override {}
    bool may_open_doors() override { return true; }
    bool shows_stop_panel() override { return false; }
    void on_doors_opening() override {}
    bool is_last_stop() override { return false; }
    unit_base_t* unit() override { return nullptr; }
    std::vector<std::string> events;
};

// Hands out the recording mission until with_mission is cleared; from then on mission() returns
// null, which is how a test plays without a mission.
struct penalty_services_t : actor_services_t {
    actor_mission_t* mission() override { return with_mission ? &running : nullptr; }
    penalty_mission_t running;
    bool with_mission = true;
};

// A full outside set; engine layers with rpm ranges that the shown rpm (x 0.63) meets at
// round engine speeds: 1000 rpm shows 630, 2000 shows 1260.
const char* const FULL_SET =
    "SiiNunit\n{\n"
    "sound_group_data : t {\n"
    " idle: t.idle\n tick: t.tick\n low_freq: t.low\n high_freq: t.high\n"
    " horn: t.horn\n reverse: t.reverse\n blinker: t.blinker\n"
    " air_brake[]: t.air0\n air_brake[]: t.air1\n"
    " crash_metal[]: t.metal0\n crash_metal[]: t.metal1\n crash_metal[]: t.metal2\n"
    " crash_scratch[]: t.scratch0\n crash_scratch[]: t.scratch1\n"
    " passenger_scream[]: t.scream\n"
    " passenger_happy: t.happy\n passenger_unhappy: t.unhappy\n passenger_enter: t.enter\n"
    " next_stop: t.next\n exit_request: t.exit\n current_stop: t.current\n"
    " plus_bonus: t.plus\n minus_bonus: t.minus\n"
    "}\n"
    "sound_engine_data : t.idle {\n name: \"/idle.ogg\"\n max_rpm: 1260\n}\n"
    "sound_engine_data : t.tick {\n name: \"/tick.ogg\"\n min_frequency: 0.5\n"
    " max_frequency: 1.5\n min_rpm: 0\n max_rpm: 1260\n}\n"
    "sound_engine_data : t.low {\n name: \"/low.ogg\"\n min_frequency: 1\n"
    " max_frequency: 2\n min_rpm: 0\n max_rpm: 2520\n}\n"
    "sound_engine_data : t.high {\n name: \"/high.ogg\"\n min_frequency: 1\n"
    " max_frequency: 3\n min_rpm: 630\n max_rpm: 1890\n}\n"
    "sound_data : t.horn {\n name: \"/horn.ogg\"\n}\n"
    "sound_data : t.reverse {\n name: \"/reverse.ogg\"\n}\n"
    "sound_data : t.blinker {\n name: \"/blinker.ogg\"\n}\n"
    "sound_data : t.air0 {\n name: \"/air0.ogg\"\n}\n"
    "sound_data : t.air1 {\n name: \"/air1.ogg\"\n}\n"
    "sound_data : t.metal0 {\n name: \"/metal0.ogg\"\n}\n"
    "sound_data : t.metal1 {\n name: \"/metal1.ogg\"\n}\n"
    "sound_data : t.metal2 {\n name: \"/metal2.ogg\"\n}\n"
    "sound_data : t.scratch0 {\n name: \"/scratch0.ogg\"\n}\n"
    "sound_data : t.scratch1 {\n name: \"/scratch1.ogg\"\n}\n"
    "sound_data : t.scream {\n name: \"/scream.ogg\"\n}\n"
    "sound_data : t.happy {\n name: \"/happy.ogg\"\n}\n"
    "sound_data : t.unhappy {\n name: \"/unhappy.ogg\"\n}\n"
    "sound_data : t.enter {\n name: \"/enter.ogg\"\n}\n"
    "sound_data : t.next {\n}\n"
    "sound_data : t.exit {\n name: \"/exit.ogg\"\n}\n"
    "sound_data : t.current {\n name: \"/current.ogg\"\n}\n"
    "sound_data : t.plus {\n name: \"/plus.ogg\"\n}\n"
    "sound_data : t.minus {\n name: \"/minus.ogg\"\n}\n"
    "}\n";

// The cast is unchecked, so the slot must hold a sound unit; the engine layers are read through
// the same base type. The result is null for an entry that got no sound, such as next_stop in the
// full set.
sound_u* sound_of(const owner_ptr_t<unit_base_t>& slot) {
    return static_cast<sound_data_u*>(slot.get())->sound.get();
}

// Reads the flag through sound_of() without a null check, so the entry must have its sound.
bool requested(const owner_ptr_t<unit_base_t>& slot) {
    return (sound_of(slot)->flags & SND_REQUESTED) != 0;
}

// The entries of an array whose play is requested.
std::vector<uint32_t> requested_entries(array_dyn_t<owner_ptr_t<unit_base_t>>& sounds) {
    // The indices come out in ascending order, so a result can be compared with a literal list,
    // and its size tells how many entries are requested at once.
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < sounds.count(); ++i)
        if (requested(sounds[i]))
            out.push_back(i);
    return out;
}

// The demo bus with its actor, whose current sound set is replaced by FULL_SET. Tests write the
// vehicle's and the actor's fields directly, call one update or contact, and read the outcome from
// the sounds' flags, the camera's shake and the recorded events.
class actor_sounds_test : public demo_bus_fixture {
  protected:
    void SetUp() override {
        // A fatal failure inside the base SetUp returns from that call only; the macro makes this
        // SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(demo_bus_fixture::SetUp());
        inp_init();
        bank.register_type(&game_actor_u::descriptor);
        // The services are a member of the fixture and end with it, so TearDown has to withdraw
        // this pointer again.
        actor_set_services(&svc);
        add_ground(0.0f);
        actor = static_cast<game_actor_u*>(units.create_unit(&game_actor_u::descriptor));
        ASSERT_NE(actor.get(), nullptr);
        static_cast<vehicle_ctrl_u*>(world.get())->actor = actor.get();
        ASSERT_TRUE(actor->init(bus));
        write_file("/full.sii", FULL_SET);
        group_unit = read_unit("/full.sii", &sound_group_data_u::descriptor);
        set = static_cast<sound_group_data_u*>(group_unit.get());
        ASSERT_NE(set, nullptr);
        // Gives the entries the sound objects that sound_of() reads; before this call the helpers
        // would have nothing to look at.
        set->create_sounds();
        // Assigned directly, because select_sound_set() would pick the outside set of the bus
        // definition instead.
        actor->sound_set = set;
        camera = static_cast<actor_behind_camera_u*>(actor->active_camera());
        ASSERT_NE(camera, nullptr);
        // Confirms the unchecked cast above before a test reads shake_kind through it.
        ASSERT_TRUE(camera->is_kind_of(&actor_behind_camera_u::descriptor));
    }
    void TearDown() override {
        // A test may end with the horn impulse still pressed, so it is released here while the
        // input is still up.
        inp_get_impulse(163)->value = 0.0f;
        // The actor goes first, since it refers to the sound set and may have been handed the
        // obstacle shapes. The deferred destroys are then flushed before the services, the input
        // and the base fixture go away.
        actor.reset();
        group_unit.reset();
        shapes.clear();
        unit_flush_deferred_destroy();
        actor_set_services(nullptr);
        inp_shutdown();
        demo_bus_fixture::TearDown();
    }
    // An obstacle box of the sizes in collision group.
    physics_shape_t* obstacle(const vec3_t& sizes, int32_t group) {
        physics_shape_t* shape = world->physics_scene->create_shape();
        // The list owns the shape, so the returned pointer stays good until TearDown and a test
        // can create a new obstacle for each row.
        shapes.emplace_back(shape);
        EXPECT_TRUE(shape->make_box(nullptr, sizes, nullptr));
        shape->group = group;
        return shape;
    }
    // The vehicle keeps its speed in metres per second: 20 km/h is stored as about 5.56.
    void set_kmh(float kmh) { actor->get_vehicle()->speed = kmh / 3.6f; }

    penalty_services_t svc;
    owner_ptr_t<game_actor_u> actor;
    owner_ptr_t<unit_base_t> group_unit;
    // Borrowed from group_unit, which owns the set; not to be used after TearDown has reset that.
    sound_group_data_u* set = nullptr;
    actor_behind_camera_u* camera = nullptr;
    std::vector<auto_ptr_t<physics_shape_t>> shapes;
};

TEST_F(actor_sounds_test, selecting_the_outside_set_starts_the_engine_silently) {
    // The demo definition's outside set has the idle layer only.
    actor->create_sounds();
    auto* outside = static_cast<sound_group_data_u*>(bus->sdata_ext.get());
    ASSERT_EQ(actor->sound_set.get(), outside);
    sound_u* idle = sound_of(outside->idle);
    ASSERT_NE(idle, nullptr);
    // The sound is requested at volume 0; its level comes later, when update_sounds() works it out
    // from the rpm.
    EXPECT_TRUE(idle->flags & SND_REQUESTED);
    EXPECT_EQ(idle->params.volume, 0.0f);
    // The inside set got its sounds but is not played.
    auto* inside = static_cast<sound_group_data_u*>(bus->sdata_int.get());
    // Checked first because requested() would go through a null sound.
    ASSERT_NE(sound_of(inside->idle), nullptr);
    EXPECT_FALSE(requested(inside->idle));

    // Leaving a set stops its engine, horn and scraping and clears the cool-down.
    actor->sound_set = set;
    // Started by hand, so that there is something for the change of set to stop.
    sound_of(set->horn)->play();
    sound_of(set->idle)->play();
    sound_of(set->crash_scratch[1])->play();
    // Both values differ from zero so that the reset shows; index 1 matches the scraping entry
    // started above.
    actor->crash_cooldown = 0.2f;
    actor->scratch_index = 1;
    actor->select_sound_set();
    EXPECT_FALSE(requested(set->horn));
    EXPECT_FALSE(requested(set->idle));
    EXPECT_FALSE(requested(set->crash_scratch[1]));
    EXPECT_EQ(actor->crash_cooldown, 0.0f);
    EXPECT_EQ(actor->scratch_index, 0u);
    EXPECT_EQ(actor->sound_set.get(), outside);
}

TEST_F(actor_sounds_test, engine_layers_follow_the_shown_rpm) {
    struct row_t {
        float rpm;
        float idle, tick, tick_f, high, high_f, low_f; // volumes before the 0.33 factor
    };
    // Traced for 2000 rpm, shown as 1260: idle has reached its max_rpm and is silent, tick is at
    // its upper end with 1.5, high_freq is halfway from 630 to 1890 and so at 1 + 0.5 * 2 = 2, and
    // low_freq is halfway to 2520 at 1.5. At 4000 rpm the shown 2520 lies past the upper limits of
    // idle, tick and high_freq, whose values hold there.
    const row_t rows[] = {
        {0.0f, 1.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f},
        {1000.0f, 0.5f, 0.5f, 1.0f, 0.0f, 1.0f, 1.25f},
        {2000.0f, 0.0f, 1.0f, 1.5f, 0.65f, 2.0f, 1.5f},
        {4000.0f, 0.0f, 1.0f, 1.5f, 1.0f, 3.0f, 2.0f},
    };
    vehicle_u* v = actor->get_vehicle();
    // With no throttle and a load of 0 the load stays put, so the rows differ by rpm alone.
    v->throttle = 0.0f;
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.rpm);
        v->engine_rpm = r.rpm;
        actor->shown_rpm = r.rpm; // settled: the smoothing holds it
        actor->engine_load = 0.0f;
        actor->update_sounds(0.02f);
        EXPECT_NEAR(sound_of(set->idle)->params.volume, r.idle * 0.33f, 1e-5f);
        EXPECT_NEAR(sound_of(set->tick)->params.volume, r.tick * 0.33f, 1e-5f);
        EXPECT_NEAR(sound_of(set->tick)->params.frequency, r.tick_f, 1e-5f);
        EXPECT_NEAR(sound_of(set->high_freq)->params.volume, r.high * 0.33f, 1e-5f);
        EXPECT_NEAR(sound_of(set->high_freq)->params.frequency, r.high_f, 1e-5f);
        EXPECT_NEAR(sound_of(set->low_freq)->params.frequency, r.low_f, 1e-5f);
        // The low layer keeps its full volume in all rows; only its frequency follows the rpm.
        EXPECT_NEAR(sound_of(set->low_freq)->params.volume, 0.33f, 1e-5f);
        EXPECT_TRUE(vec3_near(sound_of(set->tick)->params.position, v->get_pose().position));
    }
}

// Equal range ends leave no width to divide by, so plain interpolation would give infinity or no
// number at all.
TEST_F(actor_sounds_test, layers_with_empty_rpm_ranges_stay_finite) {
    // Layers whose rpm range is empty (the definition's defaults are 0 to 0) switch at max_rpm.
    auto* idle = static_cast<sound_engine_data_u*>(set->idle.get());
    auto* tick = static_cast<sound_engine_data_u*>(set->tick.get());
    idle->max_rpm = 0.0f;
    tick->min_rpm = tick->max_rpm = 630.0f;
    vehicle_u* v = actor->get_vehicle();
    for (float rpm : {0.0f, 1000.0f}) {
        v->engine_rpm = actor->shown_rpm = rpm;
        actor->engine_load = 0.0f;
        actor->update_sounds(0.02f);
        // Silent even at 0 rpm: a max_rpm of 0 is already reached there.
        EXPECT_EQ(sound_of(set->idle)->params.volume, 0.0f);
        // 1000 rpm shows 630, exactly the switching point, and counts as past it: full volume and
        // max_frequency. At 0 rpm the layer is silent at min_frequency.
        EXPECT_FLOAT_EQ(sound_of(set->tick)->params.volume, rpm > 0.0f ? 0.33f : 0.0f);
        EXPECT_FLOAT_EQ(sound_of(set->tick)->params.frequency, rpm > 0.0f ? 1.5f : 0.5f);
    }
}

TEST_F(actor_sounds_test, air_brake_releases_about_a_second_after_the_brake) {
    vehicle_u* v = actor->get_vehicle();
    // At the start no brake has been let go: no release.
    v->brake = 0.0f;
    // Five frames make 1.5 s, longer than the full timer of one second, so a timer armed by
    // mistake would have run out and played.
    for (int frame = 0; frame < 5; ++frame)
        actor->update_sounds(0.3f);
    EXPECT_TRUE(requested_entries(set->air_brake).empty());
    v->brake = 1.0f;
    // A fifth of the frames re-arm the timer while the brake is held (frames of no time keep
    // it at its full second).
    for (int i = 0; i < 200 && actor->air_release_timer != 1.0f; ++i)
        actor->update_sounds(0.0f);
    // 200 frames are far more than one re-arm in five needs, so a miss here points at the arming
    // and not at bad luck.
    ASSERT_EQ(actor->air_release_timer, 1.0f);
    v->brake = 0.0f;
    // The timer runs 1.0, 0.7, 0.4, 0.1 and then below zero. Each pass checks before it steps, so
    // silence is expected up to the fourth update, and that update must play the release.
    for (int frame = 0; frame < 4; ++frame) {
        EXPECT_TRUE(requested_entries(set->air_brake).empty()) << frame;
        actor->update_sounds(0.3f);
    }
    const std::vector<uint32_t> played = requested_entries(set->air_brake);
    // Either of the two entries may be the one played, so the count is fixed but the index is
    // taken from the result.
    ASSERT_EQ(played.size(), 1u);
    EXPECT_TRUE(
        vec3_near(sound_of(set->air_brake[played[0]])->params.position, v->get_pose().position));
}

// The calls build on one another, as shown_rpm and engine_load carry over. shown_rpm stays on the
// engine's scale and only the returned value has the factor 0.63.
TEST_F(actor_sounds_test, shown_rpm_and_engine_load_smoothing) {
    vehicle_u* v = actor->get_vehicle();
    v->engine_rpm = 1000.0f;
    actor->shown_rpm = 0.0f;
    EXPECT_FLOAT_EQ(actor->get_shown_rpm(0.5f), 400.0f * 0.63f);  // rises 800 per second
    // 400 + 800 would be 1200, so the rise is cut at the engine's 1000.
    EXPECT_FLOAT_EQ(actor->get_shown_rpm(1.0f), 1000.0f * 0.63f); // not beyond the engine
    v->engine_rpm = 0.0f;
    EXPECT_FLOAT_EQ(actor->get_shown_rpm(1.0f), 600.0f * 0.63f); // falls 400 per second
    // 600 - 5 * 400 would be negative; the fall ends at the engine's 0.
    EXPECT_FLOAT_EQ(actor->get_shown_rpm(5.0f), 0.0f);

    v->throttle = 1.0f;
    v->clutch = 0.0f;
    actor->engine_load = 0.0f;
    // The load rises by 1.7 per second: 0.5 * 1.7 = 0.85. The next half second would give 1.7 and
    // is held at the pedal's 1.0.
    EXPECT_FLOAT_EQ(actor->get_engine_load(0.5f), 0.85f);
    EXPECT_FLOAT_EQ(actor->get_engine_load(0.5f), 1.0f);
    v->throttle = 0.2f;
    // The load falls by 1.8 per second: 1.0 - 0.25 * 1.8 = 0.55. A full second more would pass the
    // pedal, so it stops at 0.2.
    EXPECT_FLOAT_EQ(actor->get_engine_load(0.25f), 0.55f);
    EXPECT_FLOAT_EQ(actor->get_engine_load(1.0f), 0.2f);
    // With the clutch open a pressed pedal lifts the load at once.
    v->clutch = 0.5f;
    v->throttle = 0.9f;
    // At the normal rate the load would only reach 0.2 + 0.1 * 1.7 = 0.37; the jump to 0.9 shows
    // that the rate is bypassed.
    EXPECT_FLOAT_EQ(actor->get_engine_load(0.1f), 0.9f);
}

TEST_F(actor_sounds_test, horn_reverse_blinker_and_mood_follow_their_state) {
    vehicle_u* v = actor->get_vehicle();
    // This impulse is the horn's input; the test writes its value in place of a key press.
    inp_get_impulse(163)->value = 1.0f;
    actor->update_sounds(0.02f);
    ASSERT_TRUE(requested(set->horn));
    // Held: the request stays set from frame to frame, nothing stops it in between.
    for (int i = 0; i < 3; ++i) {
        sound_of(set->horn)->flags &= ~SND_CHANGED;
        actor->update_sounds(0.02f);
        EXPECT_TRUE(requested(set->horn));
    }
    inp_get_impulse(163)->value = 0.0f;
    actor->update_sounds(0.02f);
    EXPECT_FALSE(requested(set->horn));

    // Gear -1 asks for the reverse sound and gear 1 ends it; one blinker side is enough for the
    // blinker sound.
    v->gear = -1;
    v->right_blinker = true;
    actor->update_sounds(0.02f);
    EXPECT_TRUE(requested(set->reverse));
    EXPECT_TRUE(requested(set->blinker));
    v->gear = 1;
    v->right_blinker = false;
    actor->update_sounds(0.02f);
    EXPECT_FALSE(requested(set->reverse));
    EXPECT_FALSE(requested(set->blinker));

    struct row_t {
        float passengers;
        uint32_t doors;
        float mood;
        bool happy, unhappy;
    };
    // Four passengers are too few and closed doors keep five quiet. With five aboard and the doors
    // open or opening, the mood picks one sound: 0.9 is happy, 0.5 and 0.2 are unhappy.
    const row_t rows[] = {
        {4.0f, ACTOR_DOORS_OPEN, 0.9f, false, false},
        {5.0f, ACTOR_DOORS_CLOSED, 0.9f, false, false},
        {5.0f, ACTOR_DOORS_OPENING, 0.5f, false, true},
        {5.0f, ACTOR_DOORS_OPEN, 0.9f, true, false},
        {5.0f, ACTOR_DOORS_OPEN, 0.2f, false, true},
    };
    // The rows share one actor, so each also checks the switch from the one before: the unhappy
    // sound of the third row has to be stopped in the fourth.
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.passengers + r.mood);
        actor->passengers = r.passengers;
        actor->door_state = r.doors;
        actor->passenger_mood = r.mood;
        actor->update_sounds(0.02f);
        EXPECT_EQ(requested(set->passenger_happy), r.happy);
        EXPECT_EQ(requested(set->passenger_unhappy), r.unhappy);
    }
}

TEST_F(actor_sounds_test, random_choices_draw_from_the_15_bit_generator) {
    // Indices (r x n) / 32768 of the engine's generator, seeded alike: every entry is met and
    // none lies past the array.
    std::vector<uint32_t> expected, got;
    crt_srand(7);
    for (int i = 0; i < 40; ++i)
        expected.push_back(uint32_t((uint64_t(crt_rand()) * 3) / 32768));
    // The same seed replays the same numbers, so play_random() must draw exactly once per call; an
    // extra draw would shift the choices after it. A draw of 20000, for example, gives 60000 /
    // 32768 = 1.
    crt_srand(7);
    for (int i = 0; i < 40; ++i) {
        // Requests stay set until stopped, so without this the entries of earlier passes would add
        // up and the count of one would fail.
        for (uint32_t e = 0; e < 3; ++e)
            sound_of(set->crash_metal[e])->stop();
        actor->play_random(set->crash_metal, {1.0f, 2.0f, 3.0f});
        const std::vector<uint32_t> entries = requested_entries(set->crash_metal);
        ASSERT_EQ(entries.size(), 1u);
        got.push_back(entries[0]);
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(vec3_near(sound_of(set->crash_metal[got.back()])->params.position, {1, 2, 3}));

    // An empty array plays nothing.
    set->passenger_scream.clear();
    // With no entries there is no valid index, so the call has to return before it picks one.
    actor->play_random(set->passenger_scream, {0, 0, 0});
}

TEST_F(actor_sounds_test, collisions_by_speed_and_the_cool_down) {
    physics_shape_t* wall = obstacle({1.0f, 1.0f, 2.0f}, 5);
    struct row_t {
        float kmh;
        float passengers;
        bool metal, scream;
    };
    // The impact passed is 3.0 in all rows, so it is the speed of the bus that brings the metal
    // sound, from somewhere between 14 and 16 km/h. The scream needs that speed and a passenger as
    // well.
    const row_t rows[] = {
        {14.0f, 3.0f, false, false},
        {16.0f, 0.0f, true, false},
        {16.0f, 3.0f, true, true},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.kmh + r.passengers);
        for (uint32_t e = 0; e < 3; ++e)
            sound_of(set->crash_metal[e])->stop();
        sound_of(set->passenger_scream[0])->stop();
        camera->shake_kind = CAMERA_SHAKE_NONE;
        // A cool-down still running from the row before would turn this crash into a mere contact.
        actor->crash_cooldown = 0.0f;
        actor->passengers = r.passengers;
        set_kmh(r.kmh);
        actor->on_collision(wall, {4.0f, 1.0f, -2.0f}, 3.0f);
        EXPECT_EQ(requested_entries(set->crash_metal).size(), r.metal ? 1u : 0u);
        EXPECT_EQ(requested(set->passenger_scream[0]), r.scream);
        // The crash shake and the cool-down come with a fresh contact even at 14 km/h, where no
        // metal sound plays.
        EXPECT_EQ(camera->shake_kind, CAMERA_SHAKE_CRASH);
        EXPECT_FLOAT_EQ(actor->crash_cooldown, 0.25f);
        EXPECT_TRUE(vec3_near(actor->crash_position, {4.0f, 1.0f, -2.0f}));
    }
    // The contact scrapes while the cool-down runs and the bus moves.
    set_kmh(14.0f);
    // Picks the second scraping entry. The 0.25 s left by the last row is still running, and the
    // sound is placed at the crash_position stored by that contact.
    actor->scratch_index = 1;
    actor->update_sounds(0.02f);
    EXPECT_EQ(requested_entries(set->crash_scratch), std::vector<uint32_t>{1});
    EXPECT_TRUE(vec3_near(sound_of(set->crash_scratch[1])->params.position, {4.0f, 1.0f, -2.0f}));
    actor->crash_cooldown = 0.0f;
    actor->update_sounds(0.02f);
    EXPECT_TRUE(requested_entries(set->crash_scratch).empty());

    // Contacts every 0.1 s keep the cool-down alive: one crash, one penalty; only 0.25 s
    // without contact lets the next contact count again.
    svc.running.events.clear();
    actor->crash_cooldown = 0.0f;
    set_kmh(20.0f);
    int crashes = 0;
    for (int i = 0; i < 10; ++i) {
        for (uint32_t e = 0; e < 3; ++e)
            sound_of(set->crash_metal[e])->stop();
        camera->shake_kind = CAMERA_SHAKE_NONE;
        actor->on_collision(wall, {0, 0, 0}, 3.0f);
        crashes += int(requested_entries(set->crash_metal).size());
        EXPECT_EQ(camera->shake_kind, i == 0 ? CAMERA_SHAKE_CRASH : CAMERA_SHAKE_CONTACT);
        // Time is passed by hand: 0.25 - 0.1 leaves 0.15 at the next contact, which sets it back
        // to 0.25. It therefore never runs out inside the loop.
        actor->crash_cooldown -= 0.1f;
    }
    EXPECT_EQ(crashes, 1);
    EXPECT_EQ(svc.running.events.size(), 1u);
    // The loop leaves 0.15, which drops to -0.05 here; with the cool-down used up the next contact
    // scores again.
    actor->crash_cooldown -= 0.2f; // 0.3 s after the last contact
    actor->on_collision(wall, {0, 0, 0}, 3.0f);
    EXPECT_EQ(svc.running.events.size(), 2u);

    // A standing bus gets no contact shake.
    set_kmh(0.5f);
    // The contact just above has restarted the cool-down, so this one can only be a repeated
    // contact, and at 0.5 km/h that shakes nothing.
    camera->shake_kind = CAMERA_SHAKE_NONE;
    actor->on_collision(wall, {0, 0, 0}, 3.0f);
    EXPECT_EQ(camera->shake_kind, CAMERA_SHAKE_NONE);
}

TEST_F(actor_sounds_test, obstacle_penalty_by_volume_speed_and_group) {
    struct row_t {
        vec3_t sizes;
        int32_t group;
        float impact;
        const char* event; // "" for none
    };
    // The volume is the product of the sizes: 1 * 1 * 2 = 2 m3 is small and costs 10 at either
    // impact, while 2 * 2 * 2.5 = 10 m3 is graded by impact in metres per second. 20 miles per
    // hour is 20 * 0.44704 = 8.9408 and 60 is 26.8224. Groups 3 and 4 cost nothing.
    const row_t rows[] = {
        {{1.0f, 1.0f, 2.0f}, 5, 5.0f, "13 @@ui_obstacle_crash_small_object@@ -10"},
        {{1.0f, 1.0f, 2.0f}, 5, 30.0f, "13 @@ui_obstacle_crash_small_object@@ -10"},
        {{2.0f, 2.0f, 2.5f}, 5, 5.0f, "13 @@ui_obstacle_crash_low@@ -50"},
        {{2.0f, 2.0f, 2.5f}, 5, 15.0f, "13 @@ui_obstacle_crash_medium@@ -100"},
        {{2.0f, 2.0f, 2.5f}, 5, 30.0f, "13 @@ui_obstacle_crash_high@@ -200"},
        // 20 and 60 miles per hour themselves are medium.
        {{2.0f, 2.0f, 2.5f}, 5, 8.9408f, "13 @@ui_obstacle_crash_medium@@ -100"},
        {{2.0f, 2.0f, 2.5f}, 5, 26.8224f, "13 @@ui_obstacle_crash_medium@@ -100"},
        {{2.0f, 1.0f, 2.0f}, 5, 5.0f, "13 @@ui_obstacle_crash_low@@ -50"}, // 4 m3 is not small
        {{2.0f, 2.0f, 2.5f}, 3, 30.0f, ""},
        {{2.0f, 2.0f, 2.5f}, 4, 30.0f, ""},
    };
    // Fast enough for the metal sound in each row; the penalty is graded by the impact argument
    // and not by this speed.
    set_kmh(20.0f);
    for (const row_t& r : rows) {
        SCOPED_TRACE(std::to_string(r.group) + " " + std::to_string(r.impact));
        svc.running.events.clear();
        for (uint32_t e = 0; e < 3; ++e)
            sound_of(set->crash_metal[e])->stop();
        camera->shake_kind = CAMERA_SHAKE_NONE;
        // Cleared so that each row counts as a first contact; otherwise only the first one would
        // score.
        actor->crash_cooldown = 0.0f;
        actor->on_collision(obstacle(r.sizes, r.group), {0, 0, 0}, r.impact);
        // An empty event text stands for an empty record, not for an event with no text.
        EXPECT_EQ(svc.running.events,
                  *r.event ? std::vector<std::string>{r.event} : std::vector<std::string>{});
        // Traffic vehicles still crash and shake.
        EXPECT_EQ(requested_entries(set->crash_metal).size(), 1u);
        EXPECT_EQ(camera->shake_kind, CAMERA_SHAKE_CRASH);
    }
    // The ground's triangle mesh counts as unlimited; no mission, no penalty.
    svc.running.events.clear();
    actor->crash_cooldown = 0.0f;
    // The mesh is not small, and an impact of 5 is below 8.9408, hence the low penalty.
    actor->on_collision(ground.get(), {0, 0, 0}, 5.0f);
    EXPECT_EQ(svc.running.events, std::vector<std::string>{"13 @@ui_obstacle_crash_low@@ -50"});
    svc.with_mission = false;
    actor->crash_cooldown = 0.0f;
    actor->on_collision(ground.get(), {0, 0, 0}, 5.0f);
    // Still the single event of the call before, since the record was not cleared in between.
    EXPECT_EQ(svc.running.events.size(), 1u);
}

TEST_F(actor_sounds_test, without_a_sound_set_nothing_happens) {
    // Only the actor lets go of the set; group_unit still owns it, so its horn can be read at the
    // end.
    actor->sound_set.reset();
    svc.running.events.clear();
    set_kmh(30.0f);
    // With a set, this 12 m3 box would score and shake. Nothing happening, not even a cool-down,
    // shows that the handling ends before those steps when there is no set.
    actor->on_collision(obstacle({2, 2, 3}, 5), {0, 0, 0}, 5.0f);
    EXPECT_TRUE(svc.running.events.empty());
    EXPECT_EQ(camera->shake_kind, CAMERA_SHAKE_NONE);
    EXPECT_EQ(actor->crash_cooldown, 0.0f);
    inp_get_impulse(163)->value = 1.0f;
    actor->update_sounds(0.02f);
    EXPECT_FALSE(requested(set->horn));
}

TEST_F(actor_sounds_test, announcements_and_the_collision_registration) {
    actor->play_exit_request_sound();
    actor->play_current_stop_sound();
    actor->play_plus_bonus_sound();
    actor->play_minus_bonus_sound();
    // The list holds pointers, so the owning slots themselves stay where they are.
    for (auto* slot : {&set->exit_request, &set->current_stop, &set->plus_bonus, &set->minus_bonus})
        EXPECT_TRUE(requested(*slot));
    actor->play_next_stop_sound(); // a slot without a sound is skipped
    EXPECT_EQ(sound_of(set->next_stop), nullptr);
    // The doors' close stops the boarding sound.
    sound_of(set->passenger_enter)->play();
    // The sound was started by hand just before, so the cleared request can only come from this
    // call.
    actor->stop_passenger_enter();
    EXPECT_FALSE(requested(set->passenger_enter));

    // The vehicle's chassis contacts reach the actor through the registered handling.
    vehicle_set_parts(actor_collision_parts());
    svc.running.events.clear();
    // Calls the registered handling as the vehicle would, with a contact point, a normal and an
    // impact of 2. The box of 1 m3 is small, so 10 points are taken although this test sets no
    // speed.
    vehicle_get_parts()->report_collision(actor.get(), actor->get_vehicle(), obstacle({1, 1, 1}, 5),
                                          {0, 0, 0}, {0, 1, 0}, 2.0f);
    EXPECT_EQ(svc.running.events,
              std::vector<std::string>{"13 @@ui_obstacle_crash_small_object@@ -10"});
}

} // namespace
} // namespace kelvo
