// The recorded demo drives on the demo city of the staged data (ODE, headless): the recordings
// the build wrote hold 40 to 90 s of finite entries with switch presses, and a drive recorded in
// process replays from its start placement the same way every time, close to the poses the
// recorder saw.
#include "demo_drive.h"

#include "kernel/math/vector.h"
#include "physics/physics.h"
#include "physics/physics_frames.h"
#include "support/byte_mutations.h"
#include "support/temp_folder.h"
#include "ufs/ufs.h"
#include "units/sii/unit_load.h"
#include "units/sii/unit_save.h"
#include "units/unit_system.h"
#include "vehicle/vehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace kelvo {
namespace {

class demo_drive_replay_test : public ::testing::Test {
  protected:
    void SetUp() override {
        city = std::make_unique<demo_city_t>(KELVO_DATA_BASE);
        ASSERT_TRUE(city->ok) << city->messages.errors << " error lines";
        scratch = ufs_mount(false, temp.path().string().c_str(), FS_TYPE_HOST_DIR, "/t", 1);
        ASSERT_NE(scratch, nullptr);
    }
    void TearDown() override {
        if (scratch) {
            ufs_get_device()->unmount(scratch);
            delete scratch;
        }
        city.reset();
    }

    owner_ptr_t<unit_base_t> read_recording(const char* path) {
        owner_ptr_t<unit_base_t> unit;
        if (file_t* file = fs_open(path)) {
            unit_load_t reader(file, city->units.get());
            unit = load_unit_checked(reader, &driver_recorder_u::descriptor);
            delete file;
        }
        return unit;
    }

    // Replays recorder on a new replay bus from its start placement: the chassis's pose after
    // each physics step, for one step more than the recording has entries (an entry applied
    // after a step moves the bus in the next one).
    std::vector<placement_t> replay(driver_recorder_u* recorder) {
        std::vector<placement_t> poses;
        owner_ptr_t<vehicle_recorded_u> bus(static_cast<vehicle_recorded_u*>(
            city->units->create_unit(&vehicle_recorded_u::descriptor)));
        EXPECT_NE(bus.get(), nullptr);
        if (!bus.get() || !bus->load(city->scene(), city->bus))
            return poses;
        demo_city_t::reset_solver();
        bus->start_replay(recorder);
        for (uint32_t k = 0; k <= recorder->entries.count(); ++k) {
            city->step();
            poses.push_back(get_step_pose_world(bus->chassis.get()));
        }
        EXPECT_TRUE(bus->is_replay_ending(0.0f));
        bus.reset();
        unit_flush_deferred_destroy();
        return poses;
    }

    temp_folder_t temp{"demo_drive_replay_"};
    std::unique_ptr<demo_city_t> city;
    fs_device_t* scratch = nullptr;
};

bool finite(const vec3_t& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Each recording of the build: 40 to 90 s at 30 steps a second, every number finite and every
// input in its range, a forward gear or reverse, and at least one press of the headlight switch
// and of a blinker switch.
TEST_F(demo_drive_replay_test, staged_recordings_hold_40_to_90_seconds_with_switch_presses) {
    for (const demo_drive_plan_t& plan : DEMO_DRIVES) {
        SCOPED_TRACE(plan.path);
        owner_ptr_t<unit_base_t> unit = read_recording(plan.path);
        ASSERT_NE(unit.get(), nullptr);
        auto* recorder = static_cast<driver_recorder_u*>(unit.get());
        const uint32_t n = recorder->entries.count();
        EXPECT_GE(n, 40u * 30u);
        EXPECT_LE(n, 90u * 30u);
        uint32_t headlights = 0, blinkers = 0, bad = 0;
        for (uint32_t i = 0; i < n; ++i) {
            auto* e = static_cast<driver_recorder_entry_u*>(recorder->entries[i].get());
            ASSERT_NE(e, nullptr) << i;
            const int32_t gear = int32_t(e->gear);
            bad += !finite(e->linear_velocity) || !finite(e->angular_velocity) ||
                   !(e->throttle >= 0.0f && e->throttle <= 1.0f) ||
                   !(e->brake >= 0.0f && e->brake <= 1.0f) ||
                   !(e->steering >= -1.0f && e->steering <= 1.0f) || gear < -1 || gear > 6 ||
                   gear == 0 || (e->flags & ~7u) != 0;
            headlights += (e->flags & RECORDER_FLAG_HEADLIGHTS) != 0;
            blinkers +=
                (e->flags & (RECORDER_FLAG_LEFT_BLINKER | RECORDER_FLAG_RIGHT_BLINKER)) != 0;
        }
        EXPECT_EQ(bad, 0u);
        EXPECT_GE(headlights, 1u);
        EXPECT_GE(blinkers, 1u);
        const placement_t& start = recorder->initial_placement;
        EXPECT_TRUE(finite(start.position));
        // On the loop's lane, not at the origin.
        EXPECT_GT(std::fabs(start.position.x) + std::fabs(start.position.z), 100.0f);
    }
}

// Every call of the city's step runs exactly one physics step, the first one too.
TEST_F(demo_drive_replay_test, each_step_runs_one_physics_step) {
    struct counter_t : physics_actor_listener_t {
        void on_step(physics_actor_t*) override { ++steps; }
        int steps = 0;
    } counter;
    auto_ptr_t<physics_actor_dynamic_t> body(city->scene()->create_dynamic_actor());
    ASSERT_NE(body.get(), nullptr);
    body->set_listener(&counter);
    for (int n = 1; n <= 3; ++n) {
        city->step();
        EXPECT_EQ(counter.steps, n);
    }
}

// The drives as the build recorded them, driven again in process: the same entries bit for bit;
// the bus keeps within a metre of the loop's lane and goes round it, and its right blinker is
// on wherever it turns.
TEST_F(demo_drive_replay_test, drives_follow_the_lane_and_match_the_staged_recordings) {
    for (const demo_drive_plan_t& plan : DEMO_DRIVES) {
        SCOPED_TRACE(plan.path);
        const demo_recording_t drive = demo_drive_record(*city, plan);
        ASSERT_NE(drive.recorder.get(), nullptr);
        owner_ptr_t<unit_base_t> unit = read_recording(plan.path);
        ASSERT_NE(unit.get(), nullptr);
        const auto* staged = static_cast<driver_recorder_u*>(unit.get());
        const driver_recorder_u& made = *drive.recorder.get();
        ASSERT_EQ(made.entries.count(), staged->entries.count());
        ASSERT_EQ(drive.poses.size(), size_t(made.entries.count()));
        EXPECT_EQ(
            std::memcmp(&made.initial_placement, &staged->initial_placement, sizeof(placement_t)),
            0);
        uint32_t differ = 0;
        for (uint32_t i = 0; i < made.entries.count(); ++i) {
            const auto* a = static_cast<const driver_recorder_entry_u*>(made.entries[i].get());
            const auto* b = static_cast<const driver_recorder_entry_u*>(staged->entries[i].get());
            differ += std::memcmp(&a->linear_velocity, &b->linear_velocity, sizeof(vec3_t)) ||
                      std::memcmp(&a->angular_velocity, &b->angular_velocity, sizeof(vec3_t)) ||
                      std::memcmp(&a->throttle, &b->throttle, sizeof(float)) ||
                      std::memcmp(&a->brake, &b->brake, sizeof(float)) ||
                      std::memcmp(&a->steering, &b->steering, sizeof(float)) ||
                      a->gear != b->gear || a->flags != b->flags;
        }
        EXPECT_EQ(differ, 0u);

        float farthest = 0.0f;
        bool blinker = false;
        uint32_t presses = 0;
        uint32_t turning_without_blinker = 0;
        for (uint32_t i = 0; i < made.entries.count(); ++i) {
            const vec3_t at = drive.poses[i].position;
            const vec3_t lane = demo_lane_at(demo_lane_distance_of(at)).position;
            farthest = std::fmax(farthest, std::hypot(at.x - lane.x, at.z - lane.z));
            const auto* e = static_cast<const driver_recorder_entry_u*>(made.entries[i].get());
            blinker ^= (e->flags & RECORDER_FLAG_RIGHT_BLINKER) != 0;
            presses += (e->flags & RECORDER_FLAG_RIGHT_BLINKER) != 0;
            turning_without_blinker += std::fabs(e->steering) > 0.2f && !blinker;
        }
        EXPECT_LT(farthest, 1.0f);
        EXPECT_EQ(turning_without_blinker, 0u);
        EXPECT_GE(presses, 2u) << "on before a corner, off after it";
        float covered = demo_lane_distance_of(drive.poses.back().position) -
                        demo_lane_distance_of(drive.poses.front().position);
        // At the cruising speed between the corners.
        EXPECT_GT(covered, plan.seconds * 7.5f);
    }
}

// A recording of the build replayed twice from its start placement puts the chassis at the same
// bits every step, and within a metre of where the recorder saw it: the pose after replay step
// k + 2 against the recorder's after entry k (the first replay step runs before any entry).
TEST_F(demo_drive_replay_test, staged_recordings_replay_the_same_and_close_to_the_drive) {
    for (const demo_drive_plan_t& plan : DEMO_DRIVES) {
        SCOPED_TRACE(plan.path);
        const demo_recording_t drive = demo_drive_record(*city, plan);
        owner_ptr_t<unit_base_t> unit = read_recording(plan.path);
        ASSERT_NE(unit.get(), nullptr);
        auto* staged = static_cast<driver_recorder_u*>(unit.get());
        ASSERT_EQ(drive.poses.size(), size_t(staged->entries.count()));
        const std::vector<placement_t> first = replay(staged);
        const std::vector<placement_t> second = replay(staged);
        ASSERT_EQ(first.size(), drive.poses.size() + 1);
        ASSERT_EQ(second.size(), first.size());
        uint32_t differ = 0;
        for (size_t k = 0; k < first.size(); ++k)
            differ += std::memcmp(&first[k], &second[k], sizeof(placement_t)) != 0;
        EXPECT_EQ(differ, 0u);
        float farthest = 0.0f;
        for (size_t k = 0; k + 1 < first.size(); ++k)
            farthest = std::fmax(farthest, std::sqrt(vec3_distance_sq(first[k + 1].position,
                                                                      drive.poses[k].position)));
        EXPECT_LT(farthest, 1.0f);
        printf("%s: the replay is at most %.3f m from the recorded drive\n", plan.path,
               double(farthest));
    }
}

// Recordings are read through driver_recorder_load: one of 36,000 entries (20 minutes) loads,
// one of 36,001 is refused with the message of a recording that cannot be read.
TEST_F(demo_drive_replay_test, recordings_load_up_to_twenty_minutes) {
    for (const uint32_t entries : {RECORDER_MAX_ENTRIES, RECORDER_MAX_ENTRIES + 1}) {
        SCOPED_TRACE(entries);
        owner_ptr_t<driver_recorder_u> made(static_cast<driver_recorder_u*>(
            city->units->create_unit(&driver_recorder_u::descriptor)));
        for (uint32_t i = 0; i < entries; ++i)
            made->entries.prepend_move(i, owner_ptr_t<unit_base_t>(city->units->create_unit(
                                              &driver_recorder_entry_u::descriptor)));
        unit_base_t* root = made.get();
        ASSERT_TRUE(unit_save_file("/t/long.sii", UTM_OWNED_LOCAL, &root, 1));
        made.reset();
        unit_flush_deferred_destroy();
        city->messages.errors = 0;
        owner_ptr_t<driver_recorder_u> read = driver_recorder_load("/t/long.sii");
        if (entries == RECORDER_MAX_ENTRIES) {
            ASSERT_NE(read.get(), nullptr);
            EXPECT_EQ(read->entries.count(), entries);
            EXPECT_EQ(city->messages.errors, 0u);
        } else {
            EXPECT_EQ(read.get(), nullptr);
            EXPECT_GE(city->messages.errors, 1u);
        }
    }
}

// A build-time recording damaged by seeded byte flips, cuts and insertions, and by digits of its
// numbers changed (the reals are written as their bits: any value, not a number and infinities
// among them), either is refused or replays to its end with a finite chassis pose, never a
// crash or a hang.
TEST_F(demo_drive_replay_test, damaged_recordings_are_refused_or_replay) {
    const std::string valid = read_host_file(std::string(KELVO_DATA_BASE) + DEMO_DRIVES[0].path);
    ASSERT_FALSE(valid.empty());
    std::mt19937 random(20261216);
    uint32_t refused = 0, replayed = 0;
    for (int n = 0; n < 24; ++n) {
        SCOPED_TRACE(n);
        write_host_file(temp.path() / "damaged.sii",
                        mutate_bytes(random, valid, 2, [&random](std::string& text, size_t at) {
                            const size_t real = text.find('&', at);
                            if (real != std::string::npos && real + 8 < text.size())
                                text[real + 1 + random() % 8] = "0123456789abcdef"[random() % 16];
                        }));
        owner_ptr_t<driver_recorder_u> recorder = driver_recorder_load("/t/damaged.sii");
        if (!recorder.get()) {
            ++refused;
            continue;
        }
        ++replayed;
        const std::vector<placement_t> poses = replay(recorder.get());
        ASSERT_FALSE(poses.empty());
        const placement_t& end = poses.back();
        EXPECT_TRUE(finite(end.position) && std::isfinite(end.orientation.w))
            << end.position.x << " " << end.position.y << " " << end.position.z;
    }
    EXPECT_GT(refused, 0u);
    EXPECT_GT(replayed, 0u);
}

} // namespace
} // namespace kelvo
