// The replayed bus on the world's real physics scene (ODE): the end of a replay, the entries'
// gears, switches and velocities, entries that cannot be applied, free-rolling wheels, the
// link through clone and destroy, a drive replayed from its recorded velocities, and the load
// of recording files with its limits.
#include "effects/packets/rpp_packets.h"
#include "vehicle/vehicle_recorded.h"
#include "vehicle_fixture.h"

#include <ode/ode.h>

#include <cstring>
#include <string>

namespace kelvo {
namespace {

class vehicle_recorded_test : public demo_bus_fixture {
  protected:
    bool reference_drivetrain() const override { return true; }
    void TearDown() override {
        vehicles.clear();
        recorders.clear();
        rpp_truck_light.reset();
        demo_bus_fixture::TearDown();
    }

    vehicle_recorded_u* make_recorded() {
        auto* v = static_cast<vehicle_recorded_u*>(units.create_unit(&vehicle_recorded_u::descriptor));
        vehicles.emplace_back(v);
        EXPECT_TRUE(v->load(world->physics_scene.get(), bus));
        return v;
    }
    // A recording of count default entries (no velocity, no input, first gear), held by the
    // test.
    driver_recorder_u* make_recorder(uint32_t count) {
        auto* r = static_cast<driver_recorder_u*>(units.create_unit(&driver_recorder_u::descriptor));
        recorders.emplace_back(r);
        for (uint32_t i = 0; i < count; ++i)
            r->entries.prepend_move(r->entries.count(), owner_ptr_t<unit_base_t>(units.create_unit(
                                                            &driver_recorder_entry_u::descriptor)));
        return r;
    }
    static driver_recorder_entry_u* entry(driver_recorder_u* r, uint32_t i) {
        return static_cast<driver_recorder_entry_u*>(r->entries[i].get());
    }
    // One physics step of the world's scene.
    void step() {
        physics_scene_t* scene = world->physics_scene.get();
        scene->advance(scene->step_length * 1.001f);
    }
    // The text of a recording of count default entries, padded with spaces to size bytes.
    static std::string recording_text(uint32_t count, size_t size = 0) {
        std::string refs, units;
        for (uint32_t i = 0; i < count; ++i) {
            refs += " entries[]: .e" + std::to_string(i) + "\n";
            units += "driver_recorder_entry : .e" + std::to_string(i) + " {\n}\n";
        }
        const std::string text = "driver_recorder : .r {\n" + refs +
                                 " initial_placement: (1, 2, 3) (1; 0, 0, 0)\n}\n" + units + "}\n";
        const std::string head = "SiiNunit\n{\n";
        const size_t pad = size > head.size() + text.size() ? size - head.size() - text.size() : 0;
        return head + std::string(pad, ' ') + text;
    }
    uint32_t count_errors(const std::string& part) const {
        uint32_t n = 0;
        for (const std::string& line : errors())
            n += line.find(part) != std::string::npos;
        return n;
    }

    std::vector<owner_ptr_t<driver_recorder_u>> recorders;
};

TEST_F(vehicle_recorded_test, replay_ends_when_its_entries_run_out) {
    vehicle_recorded_u* v = make_recorded();
    const float dt = world->physics_scene->step_length;
    ASSERT_FLOAT_EQ(dt, 1.0f / 30.0f);
    driver_recorder_u* five = make_recorder(5);
    driver_recorder_u* empty = make_recorder(0);
    struct case_t {
        driver_recorder_u* recorder;
        uint32_t position;
        float t;
        bool ending;
    };
    const case_t cases[] = {
        {five, 2, 0.2f, true},      // 3 entries, 0.1 s left
        {five, 2, 0.05f, false},
        {five, 2, 3.0f * dt, true}, // exactly the time left
        {five, 2, 2.9f * dt, false},
        {five, 0, 0.1f, false},
        {five, 5, 0.0f, true},
        {five, 9, 0.0f, true}, // a position past the end is no time left
        {empty, 0, 0.0f, true},
        {nullptr, 0, 0.0f, true}, // no link
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.position << " t " << c.t);
        v->recorder = c.recorder;
        if (c.recorder)
            c.recorder->position = c.position;
        EXPECT_EQ(v->is_replay_ending(c.t), c.ending);
    }

    // Replayed to the end, the bus coasts and the replay stays ending; a recording destroyed
    // while linked is a missing link.
    v->start_replay(five);
    EXPECT_EQ(five->position, 0u);
    EXPECT_FALSE(v->is_replay_ending(0.1f));
    for (int i = 0; i < 5; ++i)
        step();
    EXPECT_EQ(five->position, 5u);
    EXPECT_TRUE(v->is_replay_ending(0.0f));
    step();
    EXPECT_EQ(five->position, 5u);
    v->start_replay(five);
    recorders[0].reset();
    EXPECT_TRUE(v->is_replay_ending(0.0f));
    step();
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(vehicle_recorded_test, start_replay_puts_the_bus_at_the_initial_placement) {
    vehicle_recorded_u* v = make_recorded();
    driver_recorder_u* r = make_recorder(3);
    r->position = 2;
    r->initial_placement = {{4.0f, 1.0f, -6.0f}, quat_from_axis_angle(0.5f, {0.0f, 1.0f, 0.0f})};
    v->start_replay(r);
    EXPECT_EQ(v->recorder.get(), r);
    EXPECT_EQ(r->position, 0u);
    const placement_t pose = get_step_pose_world(v->chassis.get());
    EXPECT_TRUE(vec3_near(pose.position, r->initial_placement.position));
    const quat_t& a = pose.orientation;
    const quat_t& b = r->initial_placement.orientation;
    EXPECT_NEAR(std::fabs(a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z), 1.0f, 1e-5f);
    // No recording: unlinked, the bus stays.
    v->start_replay(nullptr);
    EXPECT_EQ(v->recorder.get(), nullptr);
    EXPECT_TRUE(vec3_near(get_step_pose_world(v->chassis.get()).position, pose.position));
}

// Ratios -4.2 (reverse), 4.5, 2.6, 1.6, 1.0; the bus starts in first gear at 1500 rpm.
TEST_F(vehicle_recorded_test, entry_gear_selects_a_gear_the_transmission_has) {
    struct case_t {
        uint32_t gear;
        int32_t want;
        float rpm;
    };
    const case_t cases[] = {
        {0xFFFFFFFFu, -1, 1500.0f * -4.2f / 4.5f}, // reverse, rescaled to ratios[0]
        {0, 0, 0.0f},
        {2, 2, 1500.0f * 2.6f / 4.5f},
        {4, 4, 1500.0f * 1.0f / 4.5f}, // the last ratio
        {5, 1, 1500.0f},               // one past it: kept
        {0xFFFFFFFEu, 1, 1500.0f},     // -2: kept
        {0x80000000u, 1, 1500.0f},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << "gear " << c.gear);
        vehicle_recorded_u* v = make_recorded();
        ASSERT_EQ(v->gear, 1);
        v->engine_rpm = 1500.0f;
        driver_recorder_u* r = make_recorder(1);
        entry(r, 0)->gear = c.gear;
        v->start_replay(r);
        step();
        EXPECT_EQ(v->gear, c.want);
        EXPECT_NEAR(v->engine_rpm, c.rpm, 0.01f);
        vehicles.clear();
    }
}

TEST_F(vehicle_recorded_test, entry_sets_inputs_velocities_and_switches) {
    rpp_truck_light =
        static_cast<pp_truck_light_u*>(units.create_unit(&pp_truck_light_u::descriptor));
    add_ground(0.0f);
    vehicle_recorded_u* v = make_recorded();
    driver_recorder_u* r = make_recorder(4);
    r->initial_placement.position = {0.0f, 0.2f, 0.0f};
    driver_recorder_entry_u* first = entry(r, 0);
    first->linear_velocity = {1.0f, -0.5f, -12.0f};
    first->angular_velocity = {0.0f, 0.3f, 0.0f};
    first->throttle = 0.7f;
    first->brake = 0.6f;
    first->steering = 0.4f;
    first->flags = RECORDER_FLAG_HEADLIGHTS | RECORDER_FLAG_LEFT_BLINKER;
    entry(r, 1)->flags = RECORDER_FLAG_HEADLIGHTS | RECORDER_FLAG_RIGHT_BLINKER;
    entry(r, 2)->flags = RECORDER_FLAG_HEADLIGHTS;
    // A slow entry with the brake pressed: the replay does not hold the bus.
    entry(r, 3)->linear_velocity = {0.0f, 0.0f, -0.2f};
    entry(r, 3)->brake = 1.0f;
    v->start_replay(r);

    step();
    EXPECT_TRUE(vec3_near(v->chassis->get_linear_velocity(), first->linear_velocity));
    EXPECT_TRUE(vec3_near(v->chassis->get_angular_velocity(), first->angular_velocity));
    EXPECT_FLOAT_EQ(v->throttle, 0.7f);
    EXPECT_FLOAT_EQ(v->brake, 0.6f);
    EXPECT_FLOAT_EQ(v->steering, 0.4f);
    EXPECT_FLOAT_EQ(v->steering_factor[0], 0.44f);
    // Low beam, without the light packet: the headlight switch of a replay does not light the
    // scene.
    EXPECT_TRUE(v->lights_on);
    EXPECT_TRUE(v->low_beam);
    EXPECT_FLOAT_EQ(rpp_truck_light->diffuse.x, 0.0f);
    EXPECT_TRUE(v->left_blinker);
    // The light flags of the step: lights, brake, left blinker; no blinker hold time.
    EXPECT_EQ(v->light_flags,
              VEHICLE_LIGHT_ON | VEHICLE_LIGHT_BRAKE | VEHICLE_LIGHT_LEFT_BLINKER);
    EXPECT_FLOAT_EQ(v->left_blinker_hold, 0.0f);

    step();
    EXPECT_TRUE(v->lights_on);
    EXPECT_FALSE(v->low_beam); // high beam
    EXPECT_FALSE(v->left_blinker);
    EXPECT_TRUE(v->right_blinker);
    step();
    EXPECT_FALSE(v->lights_on);
    step();
    EXPECT_TRUE(vec3_near(v->chassis->get_linear_velocity(), {0.0f, 0.0f, -0.2f}));
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(vehicle_recorded_test, unusable_entry_is_skipped_and_reported_once) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    vehicle_recorded_u* v = make_recorded();
    driver_recorder_u* r = make_recorder(6);
    r->path = "/demo/rec.sii";
    for (uint32_t i = 0; i < 6; ++i) {
        entry(r, i)->linear_velocity = {0.0f, 0.0f, -5.0f};
        entry(r, i)->throttle = 0.5f;
        entry(r, i)->gear = 2;
    }
    entry(r, 1)->linear_velocity.x = nan;
    entry(r, 2)->throttle = inf;
    entry(r, 2)->gear = 3;
    entry(r, 3)->angular_velocity.y = RECORDER_MAX_SPIN * 2.0f;
    entry(r, 4)->steering = nan;
    entry(r, 5)->linear_velocity.z = -RECORDER_MAX_SPEED * 2.0f;
    v->start_replay(r);
    step();
    ASSERT_EQ(v->gear, 2);
    for (int i = 1; i < 6; ++i) {
        SCOPED_TRACE(i);
        step();
        // The entry is not applied: the inputs and the gear stay, the bodies coast.
        EXPECT_FLOAT_EQ(v->throttle, 0.5f);
        EXPECT_FLOAT_EQ(v->steering, 0.0f);
        EXPECT_EQ(v->gear, 2);
        const vec3_t lin = v->chassis->get_linear_velocity();
        const vec3_t ang = v->chassis->get_angular_velocity();
        EXPECT_TRUE(std::isfinite(lin.x) && std::fabs(lin.z) < 10.0f);
        EXPECT_LT(std::fabs(ang.y), 1.0f);
    }
    EXPECT_EQ(errors(),
              std::vector<std::string>{"[gam] The recorded demo /demo/rec.sii: entry 1: "
                                       "linear_velocity is not finite or beyond its limit; the "
                                       "entry is not applied."});
}

TEST_F(vehicle_recorded_test, wheels_roll_freely_and_a_wheel_without_radius_does_not_spin) {
    add_ground(0.0f);
    for (const float radius : {0.5f, 0.0f}) {
        SCOPED_TRACE(radius);
        vehicle_recorded_u* v = make_recorded();
        v->driveable_data()->wheel_radius = radius;
        driver_recorder_u* r = make_recorder(30);
        r->initial_placement.position = {0.0f, 0.1f, 0.0f};
        for (uint32_t i = 0; i < 30; ++i)
            entry(r, i)->linear_velocity = {0.0f, 0.0f, -10.0f};
        v->start_replay(r);
        for (int i = 0; i < 30; ++i)
            step();
        for (uint32_t w = 0; w < VEHICLE_WHEELS; ++w) {
            SCOPED_TRACE(w);
            // 10 m/s forward on wheels of 0.5 m: 20 rad/s, the spin angle turning backwards.
            EXPECT_NEAR(v->wheel_angular_velocity[w], radius > 0.0f ? 20.0f : 0.0f, 0.5f);
            EXPECT_TRUE(std::isfinite(v->wheel_spin_angle[w]));
            EXPECT_EQ(v->wheel_spin_angle[w] != 0.0f, radius > 0.0f);
        }
        vehicles.clear();
    }
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(vehicle_recorded_test, clone_leaves_the_link_and_destroy_releases_it) {
    vehicle_recorded_u* v = make_recorded();
    driver_recorder_u* r = make_recorder(2);
    const uint32_t refs = r->ref_count;
    v->start_replay(r);
    EXPECT_EQ(r->ref_count, refs + 1);

    owner_ptr_t<unit_base_t> copy(v->clone());
    ASSERT_NE(copy.get(), nullptr);
    ASSERT_EQ(copy->get_descriptor(), &vehicle_recorded_u::descriptor);
    auto* twin = static_cast<vehicle_recorded_u*>(copy.get());
    EXPECT_EQ(twin->recorder.get(), nullptr);
    EXPECT_NE(twin->chassis.get(), nullptr); // built on the source's scene
    EXPECT_EQ(r->ref_count, refs + 1);
    copy.reset();

    vehicles.clear();
    EXPECT_TRUE(r->is_alive());
    EXPECT_EQ(r->ref_count, refs);
    EXPECT_EQ(r->position, 0u);
}

// A drive on the flat ground recorded after every step (the chassis velocities and the inputs),
// replayed from where it started: the replayed bus follows the driven one closely, and two
// replays are the same to the bit.
TEST_F(vehicle_recorded_test, recorded_drive_replays_along_its_path) {
    add_ground(0.0f, 300.0f, 300.0f);
    vehicle_4wheel_u* driven = make_vehicle(bus);
    driven->set_pose({{0.0f, 0.5f, 0.0f}, quat_identity()});
    driven->brake = 1.0f;
    for (int i = 0; i < 30; ++i)
        step();
    driven->brake = 0.0f;
    driven->throttle = 0.8f;
    driver_recorder_u* r = make_recorder(0);
    r->initial_placement = get_step_pose_world(driven->chassis.get());
    std::vector<vec3_t> path;
    for (int i = 0; i < 150; ++i) {
        driven->set_steering(i < 60 ? 0.0f : 0.3f);
        step();
        auto* e = static_cast<driver_recorder_entry_u*>(
            units.create_unit(&driver_recorder_entry_u::descriptor));
        r->entries.prepend_move(r->entries.count(), owner_ptr_t<unit_base_t>(e));
        e->linear_velocity = driven->chassis->get_linear_velocity();
        e->angular_velocity = driven->chassis->get_angular_velocity();
        e->throttle = driven->throttle;
        e->steering = driven->steering;
        e->gear = uint32_t(driven->gear);
        path.push_back(get_step_pose_world(driven->chassis.get()).position);
    }
    ASSERT_GT(vec3_length(path.back() - path.front()), 20.0f);
    vehicles.clear();

    std::vector<placement_t> replays[2];
    for (std::vector<placement_t>& poses : replays) {
        // The solver reorders its constraints by the physics engine's one random sequence.
        dRandSetSeed(0);
        vehicle_recorded_u* v = make_recorded();
        v->start_replay(r);
        for (size_t i = 0; i < path.size(); ++i) {
            step();
            poses.push_back(get_step_pose_world(v->chassis.get()));
        }
        vehicles.clear();
    }
    float farthest = 0.0f;
    for (size_t i = 0; i < path.size(); ++i) {
        farthest = std::fmax(farthest, vec3_length(replays[0][i].position - path[i]));
        ASSERT_EQ(std::memcmp(&replays[0][i], &replays[1][i], sizeof(placement_t)), 0) << i;
    }
    EXPECT_LT(farthest, 1.0f);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(vehicle_recorded_test, load_keeps_a_recording_within_its_limits) {
    const std::string failed = "[gam] Failed to read the recorded demo.";
    write_file("/rec/full.sii", recording_text(RECORDER_MAX_ENTRIES));
    owner_ptr_t<driver_recorder_u> full = driver_recorder_load("/rec/full.sii");
    ASSERT_NE(full.get(), nullptr);
    EXPECT_EQ(full->entries.count(), RECORDER_MAX_ENTRIES);
    EXPECT_STREQ(full->path.c_str(), "/rec/full.sii");
    EXPECT_TRUE(vec3_near(full->initial_placement.position, {1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(errors(), std::vector<std::string>{});
    full.reset();

    write_file("/rec/long.sii", recording_text(RECORDER_MAX_ENTRIES + 1));
    EXPECT_EQ(driver_recorder_load("/rec/long.sii").get(), nullptr);
    EXPECT_EQ(errors(), (std::vector<std::string>{"[gam] /rec/long.sii: 36001 entries, more than "
                                                  "36000.",
                                                  failed}));
    messages.lines.clear();

    // A file of the largest size loads; one byte more is not read.
    write_file("/rec/big.sii", recording_text(1, RECORDER_MAX_FILE_BYTES));
    owner_ptr_t<driver_recorder_u> big = driver_recorder_load("/rec/big.sii");
    EXPECT_NE(big.get(), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{});
    write_file("/rec/big.sii", recording_text(1, RECORDER_MAX_FILE_BYTES + 1));
    EXPECT_EQ(driver_recorder_load("/rec/big.sii").get(), nullptr);
    EXPECT_EQ(errors(),
              (std::vector<std::string>{
                  "load_unit_tree() - The file (/rec/big.sii) is too large: 16777217 bytes (at "
                  "most 16777216).",
                  "load_unit_tree() - Failed to load unit tree from file (/rec/big.sii)", failed}));
    messages.lines.clear();

    // A missing file, another class, a start the physics cannot place.
    write_file("/rec/other.sii", "SiiNunit\n{\ndriver_recorder_entry : .e {\n}\n}\n");
    write_file("/rec/nan.sii",
               "SiiNunit\n{\ndriver_recorder : .r {\n initial_placement: (&7fc00000, 0, 0) "
               "(1; 0, 0, 0)\n}\n}\n");
    write_file("/rec/zero.sii",
               "SiiNunit\n{\ndriver_recorder : .r {\n initial_placement: (0, 0, 0) "
               "(0; 0, 0, 0)\n}\n}\n");
    for (const char* path : {"/rec/none.sii", "/rec/other.sii", "/rec/nan.sii", "/rec/zero.sii"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(driver_recorder_load(path).get(), nullptr);
        EXPECT_EQ(count_errors(failed), 1u);
        EXPECT_GE(errors().size(), 2u);
        messages.lines.clear();
    }
}

} // namespace
} // namespace kelvo
