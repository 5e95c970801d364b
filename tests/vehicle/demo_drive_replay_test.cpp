// The recorded demo drives on the demo city of the staged data (ODE, headless): the recordings
// the build wrote hold 40 to 90 s of finite entries with switch presses, and a drive recorded in
// process replays from its start placement the same way every time, close to the poses the
// recorder saw.
#include "demo_drive.h"

#include "kernel/math/vector.h"
#include "physics/physics.h"
#include "physics/physics_frames.h"
#include "ufs/ufs.h"
#include "units/sii/unit_load.h"
#include "units/unit_system.h"
#include "vehicle/vehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace kelvo {
namespace {

class demo_drive_replay_test : public ::testing::Test {
  protected:
    void SetUp() override {
        city = std::make_unique<demo_city_t>(KELVO_DATA_BASE);
        ASSERT_TRUE(city->ok) << city->messages.errors << " error lines";
    }
    void TearDown() override { city.reset(); }

    owner_ptr_t<unit_base_t> read_recording(const char* path) {
        owner_ptr_t<unit_base_t> unit;
        if (file_t* file = fs_open(path)) {
            unit_load_t reader(file, city->units.get());
            unit = load_unit_checked(reader, &driver_recorder_u::descriptor);
            delete file;
        }
        return unit;
    }

    std::unique_ptr<demo_city_t> city;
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
        uint32_t turning_without_blinker = 0;
        for (uint32_t i = 0; i < made.entries.count(); ++i) {
            const vec3_t at = drive.poses[i].position;
            const vec3_t lane = demo_lane_at(demo_lane_distance_of(at)).position;
            farthest = std::fmax(farthest, std::hypot(at.x - lane.x, at.z - lane.z));
            const auto* e = static_cast<const driver_recorder_entry_u*>(made.entries[i].get());
            blinker ^= (e->flags & RECORDER_FLAG_RIGHT_BLINKER) != 0;
            turning_without_blinker += std::fabs(e->steering) > 0.2f && !blinker;
        }
        EXPECT_LT(farthest, 1.0f);
        EXPECT_EQ(turning_without_blinker, 0u);
        float covered = demo_lane_distance_of(drive.poses.back().position) -
                        demo_lane_distance_of(drive.poses.front().position);
        EXPECT_GT(covered, plan.seconds * 6.0f);
    }
}

} // namespace
} // namespace kelvo
