#include "../kernel/sys_messages.h"
#include "physics_fake.h"

#include "kernel/math/maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace kelvo;

namespace {

// One server with one fake scene at scale 1; the bodies move by their velocity each step.
class scene_fixture_t : public testing::Test {
  protected:
    void TearDown() override { delete scene; }

    fake_actor_t* create_body() {
        return static_cast<fake_actor_t*>(scene->create_dynamic_actor());
    }

    fake_server_t server;
    fake_scene_t* scene = server.create_fake_scene(1.0f);
};

TEST_F(scene_fixture_t, FixedStepsCountInSinglePrecision) {
    struct advance_case_t {
        const char* name;
        std::vector<float> calls;
        std::vector<uint32_t> steps_after; // total steps after each call
    };
    const float step = 1.0f / 30.0f;
    const advance_case_t cases[] = {
        // 0.1 - 2 x (1/30) in float is just below 1/30: no third step.
        {"a tenth", {0.1f}, {2}},
        // Time equal to one step waits for the next call.
        {"exactly one step", {step, 0.001f}, {0, 1}},
        {"two small calls", {0.02f, 0.02f}, {0, 1}},
        {"nothing", {0.0f}, {0}},
    };
    for (const advance_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        delete scene;
        scene = server.create_fake_scene(1.0f);
        for (size_t i = 0; i < c.calls.size(); ++i) {
            scene->advance(c.calls[i]);
            EXPECT_EQ(scene->steps, c.steps_after[i]) << "after call " << i;
        }
    }
    delete scene;
    scene = server.create_fake_scene(1.0f);
    scene->advance(0.1f);
    EXPECT_NEAR(scene->accumulator, 0.0333333f, 1e-6f);
    EXPECT_LT(scene->accumulator, scene->step_length);
}

TEST_F(scene_fixture_t, PauseAccumulatesNothingSoResumingDoesNotCatchUp) {
    scene->pause_count = 1;
    server.advance(1.0f);
    EXPECT_EQ(scene->steps, 0u);
    EXPECT_EQ(scene->accumulator, 0.0f);
    scene->pause_count = 0;
    server.advance(0.02f);
    EXPECT_EQ(scene->steps, 0u);
    server.advance(0.02f);
    EXPECT_EQ(scene->steps, 1u);
}

TEST_F(scene_fixture_t, StepRateAndStepLength) {
    scene->set_step_rate(60);
    EXPECT_EQ(scene->step_rate, 60u);
    EXPECT_FLOAT_EQ(scene->step_length, 1.0f / 60.0f);
    scene->set_step_length(0.01f);
    EXPECT_EQ(scene->step_rate, 60u);
    EXPECT_FLOAT_EQ(scene->step_length, 0.01f);
    scene->advance(0.035f);
    EXPECT_EQ(scene->steps, 3u);
}

// A step of no time would stop the backend, a NaN in the accumulator would freeze the scene
// for good and an infinite one would step forever: each is refused or ignored with an error.
TEST_F(scene_fixture_t, StepsWithoutTimeAndTimeThatIsNotFiniteAreRefused) {
    captured_messages_t log;
    scene->set_step_length(0.0f);
    scene->set_step_length(-0.01f);
    scene->set_step_length(std::nanf(""));
    scene->set_step_rate(0);
    EXPECT_EQ(scene->step_rate, 30u);
    EXPECT_FLOAT_EQ(scene->step_length, 1.0f / 30.0f);
    EXPECT_EQ(log.texts(MSG_ERROR).size(), 4u);

    for (float dt : {std::nanf(""), INFINITY, -INFINITY}) {
        SCOPED_TRACE(dt);
        scene->advance(dt);
        EXPECT_EQ(scene->steps, 0u);
        EXPECT_EQ(scene->accumulator, 0.0f);
    }
    EXPECT_EQ(log.texts(MSG_ERROR).size(), 7u);
    scene->advance(0.05f);
    EXPECT_EQ(scene->steps, 1u);
}

// Records the per-step calls of the scene in the order they happen.
struct step_log_t : physics_actor_listener_t, physics_controller_t {
    void on_step(physics_actor_t* actor) override {
        events.push_back("listener " +
                         std::to_string(static_cast<fake_actor_t*>(actor)->damping_calls));
    }
    void update() override { events.push_back("controller"); }
    void set_group(int32_t) override {}
    void set_position(const vec3_t&) override {}
    const placement_t& get_pose() override { return pose; }
    physics_actor_t* get_actor() override { return nullptr; }
    physics_shape_t* get_shape() override { return nullptr; }
    void activate() override {}
    void deactivate() override {}
    bool init(float, float, float) override { return true; }
    void set_move(const vec3_t&) override {}

    placement_t pose = {};
    std::vector<std::string> events;
};

TEST_F(scene_fixture_t, EachStepRunsControllerThenListenerThenDamping) {
    fake_actor_t* body = create_body();
    step_log_t log;
    body->set_listener(&log);
    body->damped = true;
    log.scene = scene;
    scene->controller = &log;
    scene->advance(0.07f);
    // The listener sees the damping count of the step before: damping runs after it.
    const std::vector<std::string> expected = {"controller", "listener 0", "controller",
                                               "listener 1"};
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(body->damping_calls, 2u);
    delete body;
}

TEST_F(scene_fixture_t, PosesInterpolateBetweenTheLastTwoSteps) {
    fake_actor_t* body = create_body();
    body->velocity = {3.0f, 0.0f, 0.0f}; // 0.1 per step
    scene->advance(0.05f);               // one step, half a step left
    EXPECT_NEAR(body->get_step_pose().position.x, 0.1f, 1e-6f);
    EXPECT_NEAR(body->previous_pose.position.x, 0.0f, 1e-6f);
    EXPECT_NEAR(body->get_pose().position.x, 0.05f, 1e-5f);

    const quat_t turned = quat_from_axis_angle(MATH_PI / 2, {0.0f, 1.0f, 0.0f});
    body->body_rotation = turned;
    scene->advance(1.0f / 30.0f); // the second step; still half a step left
    const quat_t halfway = quat_from_axis_angle(MATH_PI / 4, {0.0f, 1.0f, 0.0f});
    const quat_t shown = body->get_rotation();
    EXPECT_NEAR(shown.w, halfway.w, 1e-4f);
    EXPECT_NEAR(shown.y, halfway.y, 1e-4f);
    delete body;
}

TEST_F(scene_fixture_t, StepPoseIsTheActorOriginNotTheCentreOfMass) {
    fake_actor_t* body = create_body();
    body->mass_offset = {0.0f, 0.5f, 0.0f};
    const quat_t on_side = quat_from_axis_angle(MATH_PI / 2, {0.0f, 0.0f, 1.0f});
    body->body_rotation = on_side;
    body->body_position = {1.0f, 2.0f, 3.0f};
    scene->advance(0.04f);
    // The offset turned a quarter about z points along -x.
    const vec3_t p = body->get_step_pose().position;
    EXPECT_NEAR(p.x, 1.5f, 1e-5f);
    EXPECT_NEAR(p.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p.z, 3.0f, 1e-5f);
    delete body;
}

TEST_F(scene_fixture_t, BodyFallenFarBelowIsPutBackWhereItWas) {
    fake_actor_t* body = create_body();
    body->mass_offset = {0.0f, 0.5f, 0.0f};
    body->set_position({4.0f, 10.0f, 0.0f});
    scene->advance(0.04f);
    body->body_position = {4.0f, -50000.0f, 0.0f}; // the limit itself is outside
    scene->advance(1.0f / 30.0f);
    EXPECT_NEAR(body->get_step_pose().position.y, 10.0f, 1e-4f);
    EXPECT_NEAR(body->body_position.y, 10.5f, 1e-4f);

    body->body_position = {4.0f, -49999.0f, 0.0f};
    scene->advance(1.0f / 30.0f);
    EXPECT_NEAR(body->get_step_pose().position.y, -49999.5f, 1e-2f);
    delete body;
}

// A body moving +x by 1 per step; the ray along its motion first meets one of its own shapes,
// then a wall shape without actor.
TEST_F(scene_fixture_t, SweptTestSkipsOwnShapesAndThrowsBack) {
    fake_actor_t* body = create_body();
    physics_shape_t* own = scene->create_shape();
    own->make_box(body, {1.0f, 1.0f, 1.0f}, nullptr);
    physics_shape_t* wall = scene->create_shape();
    wall->make_box(nullptr, {0.1f, 5.0f, 5.0f}, nullptr);
    body->swept = true;
    body->swept_group = 15;
    body->set_position({2.0f, 0.0f, 0.0f});
    body->velocity = {30.0f, 0.0f, 0.0f};
    scene->hits = {{{2.1f, 0, 0}, {-1, 0, 0}, 0.1f, own}, {{2.6f, 0, 0}, {-1, 0, 0}, 0.6f, wall}};
    scene->advance(0.04f);

    ASSERT_EQ(scene->rays.size(), 1u);
    EXPECT_EQ(scene->rays[0].group, 15);
    EXPECT_NEAR(scene->rays[0].origin.x, 2.0f, 1e-5f);
    EXPECT_NEAR(scene->rays[0].direction.x, 1.0f, 1e-5f);
    EXPECT_NEAR(scene->rays[0].length, 1.0f, 1e-5f);
    EXPECT_NEAR(body->get_step_pose().position.x, 2.0f, 1e-5f);
    EXPECT_NEAR(body->previous_pose.position.x, 2.0f, 1e-5f);
    EXPECT_NEAR(body->velocity.x, -10.0f, 1e-4f);
    EXPECT_FALSE(body->is_sleeping());

    // Only its own shape on the way: the body keeps going.
    scene->hits = {{{2.1f, 0, 0}, {-1, 0, 0}, 0.1f, own}};
    body->velocity = {30.0f, 0.0f, 0.0f};
    scene->advance(1.0f / 30.0f);
    EXPECT_NEAR(body->get_step_pose().position.x, 3.0f, 1e-5f);
    delete own;
    delete wall;
    delete body;
}

TEST_F(scene_fixture_t, StaticActorCarriesItsShapes) {
    physics_actor_t* holder = scene->create_static_actor();
    physics_shape_t* mine = scene->create_shape();
    mine->make_box(holder, {1, 1, 1}, nullptr);
    physics_shape_t* other = scene->create_shape();
    other->make_box(nullptr, {1, 1, 1}, nullptr);
    const quat_t turned = quat_from_axis_angle(1.0f, {0.0f, 1.0f, 0.0f});
    holder->set_pose(
        {{5.0f, 1.0f, 0.0f}, {turned.w * 2, turned.x * 2, turned.y * 2, turned.z * 2}});
    EXPECT_EQ(mine->world_pose.position.x, 5.0f);
    EXPECT_NEAR(mine->world_pose.orientation.w, turned.w, 1e-6f); // normalised
    EXPECT_EQ(other->world_pose.position.x, 0.0f);
    EXPECT_NEAR(holder->previous_pose.orientation.y, turned.y, 1e-6f);
    EXPECT_EQ(scene->count_shapes_of(holder), 1u);
    EXPECT_TRUE(holder->is_sleeping());
    delete mine;
    delete other;
    delete holder;
}

} // namespace
