// The drive's physics: the game controller's update advances its scene by the frame time in the
// scene's fixed steps, each followed by the actors' step listeners (the bus's vehicle step and
// the crashed cars' wheels run there), and the interpolated poses follow.
#include "management/ctrl/game_ctrl.h"
#include "physics/physics_frames.h"
#include "world/environment_fixture.h"

#include <memory>

namespace kelvo {
namespace {

class physics_step_counter_t : public physics_actor_listener_t {
  public:
    void on_step(physics_actor_t*) override { ++steps; }
    int steps = 0;
};

class game_ctrl_physics_test : public environment_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(environment_fixture::SetUp());
        write_tables();
        world.reset(); // the drive is the current controller
        drive = static_cast<game_ctrl_u*>(system.create_unit(&game_ctrl_u::descriptor));
        ASSERT_NE(drive.get(), nullptr);
        ASSERT_TRUE(drive->init());
        drive->environment = environment_u::create();
        ASSERT_NE(drive->environment.get(), nullptr);
        ASSERT_NE(drive->physics_scene.get(), nullptr);
    }
    void TearDown() override {
        body.reset();
        drive.reset();
        unit_flush_deferred_destroy();
        environment_fixture::TearDown();
    }

    owner_ptr_t<game_ctrl_u> drive;
    std::unique_ptr<physics_actor_dynamic_t> body;
};

// A moving body with a step listener: a frame of 0.11 s is three steps of 1/30 s, two frames
// of 1/60 s one more, and the pose read back has moved.
TEST_F(game_ctrl_physics_test, update_runs_the_scene_in_fixed_steps_with_listeners) {
    physics_scene_t* scene = drive->physics_scene.get();
    body.reset(scene->create_dynamic_actor());
    ASSERT_NE(body, nullptr);
    body->set_mass_box(100.0f, {1.0f, 1.0f, 1.0f});
    physics_step_counter_t counter;
    body->set_listener(&counter);
    set_position_world(body.get(), {0.0f, 100.0f, 0.0f});
    set_linear_velocity_world(body.get(), {0.0f, 0.0f, -3.0f});

    services.step = 0.11f;
    drive->update();
    EXPECT_EQ(counter.steps, 3);
    EXPECT_LT(get_step_pose_world(body.get()).position.z, -0.25f);
    services.step = 1.0f / 60.0f;
    drive->update();
    drive->update();
    EXPECT_EQ(counter.steps, 4);
    body->set_listener(nullptr);
}

} // namespace
} // namespace kelvo
