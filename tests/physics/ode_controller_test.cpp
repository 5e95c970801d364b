// The character controller on ODE: the scene makes one and steps it, the capsule stays upright
// walking up a slope, damping brings it to rest on flat ground, a wish into the ground or
// without ground pushes nothing, and nearly zero wishes are no wish.
#include "kernel/math/quaternion.h"
#include "physics/ode/ode_local.h"
#include "physics/ode_fixture.h"

#include <cmath>

namespace kelvo {
namespace {

class ode_controller_fixture_t : public ode_fixture_t {
  protected:
    void TearDown() override {
        delete controller;
        ode_fixture_t::TearDown();
    }
    // A controller of 80 kg, 1 m long with radius 0.3, standing with its centre at position.
    ode_controller_t* make(const vec3_t& position) {
        controller = static_cast<ode_controller_t*>(scene->create_controller());
        EXPECT_NE(controller, nullptr);
        EXPECT_TRUE(controller->init(80.0f, 1.0f, 0.3f));
        controller->set_position(position);
        return controller;
    }
    float speed() {
        const vec3_t v = controller->get_actor()->get_linear_velocity();
        return std::sqrt(vec3_dot(v, v));
    }
    // Upright: the capsule's axis (local z) vertical.
    bool upright() {
        const vec3_t axis =
            quat_rotate_vec3({0.0f, 0.0f, 1.0f}, controller->get_pose().orientation);
        return std::fabs(std::fabs(axis.y) - 1.0f) < 1e-3f;
    }
    ode_controller_t* controller = nullptr;
};

TEST_F(ode_controller_fixture_t, SceneMakesAndStepsItsController) {
    ode_controller_t* c = make({0.0f, 5.0f, 0.0f});
    EXPECT_EQ(scene->controller, c);
    EXPECT_EQ(c->scene, scene);
    EXPECT_EQ(c->get_shape()->kind, PHYSICS_SHAPE_CAPSULE);
    EXPECT_EQ(c->get_shape()->get_actor(), c->get_actor());
    EXPECT_TRUE(c->get_actor()->swept);
    auto* body = static_cast<physics_actor_dynamic_t*>(c->get_actor());
    EXPECT_NEAR(body->get_mass(), 80.0f, 1e-3f);
    EXPECT_FALSE(body->get_auto_sleep());
    c->set_group(17);
    EXPECT_EQ(c->get_shape()->group, 17);
    EXPECT_EQ(c->get_actor()->swept_group, 17);
    // Switched out: asleep, still and without collision; the next step's update wakes it,
    // and switched in again it collides.
    set_linear_velocity_world(body, {1.0f, 0.0f, 0.0f});
    c->deactivate();
    EXPECT_TRUE(body->is_sleeping());
    EXPECT_FALSE(c->get_shape()->is_enabled());
    EXPECT_EQ(speed(), 0.0f);
    c->update();
    EXPECT_FALSE(body->is_sleeping());
    c->deactivate();
    c->activate();
    EXPECT_FALSE(body->is_sleeping());
    EXPECT_TRUE(c->get_shape()->is_enabled());
    // Deleting it clears the scene's controller, with its body and shape.
    const uint32_t before = scene->shapes.count();
    delete controller;
    controller = nullptr;
    EXPECT_EQ(scene->controller, nullptr);
    EXPECT_EQ(scene->shapes.count(), before - 1);
}

TEST_F(ode_controller_fixture_t, NearlyZeroWishIsNoWish) {
    ode_controller_t* c = make({0.0f, 5.0f, 0.0f});
    const struct {
        vec3_t move;
        bool moving;
    } cases[] = {{{0.01f, 0.02f, 0.0f}, false},
                 {{0.0f, 0.0f, 0.0f}, false},
                 {{0.02f, 0.02f, 0.02f}, true},
                 // Squared length exactly 0.001.
                 {{0.03f, std::nextafter(0.01f, 1.0f), 0.0f}, true},
                 {{1.0f, 0.0f, 0.0f}, true}};
    bool before = false;
    for (const auto& k : cases) {
        c->set_move(k.move);
        EXPECT_EQ(c->moving, k.moving);
        EXPECT_EQ(c->was_moving, before);
        before = k.moving;
    }
}

TEST_F(ode_controller_fixture_t, DampingStopsItOnFlatGround) {
    box(nullptr, {40.0f, 1.0f, 40.0f}, {0.0f, -0.5f, 0.0f}, MAT_ROAD);
    ode_controller_t* c = make({0.0f, 0.85f, 0.0f});
    run_steps(30);
    EXPECT_GT(c->ground_timer, 0.0f);
    set_linear_velocity_world(static_cast<physics_actor_dynamic_t*>(c->get_actor()),
                              {3.0f, 0.0f, 0.0f});
    run_steps(30);
    EXPECT_LT(speed(), 0.01f);
    const float x = c->get_pose().position.x;
    EXPECT_GT(x, 0.1f);
    EXPECT_LT(x, 3.0f);
    run_steps(30);
    EXPECT_NEAR(c->get_pose().position.x, x, 1e-3f);
    EXPECT_TRUE(upright());
}

TEST_F(ode_controller_fixture_t, WalksUpASlopeUpright) {
    // A ramp rising 15 degrees along +x.
    physics_shape_t* ramp = new_shape();
    ramp->set_material(MAT_ROAD);
    ramp->make_box(nullptr, {60.0f, 1.0f, 20.0f}, nullptr);
    const quat_t tilt = quat_from_axis_angle(15.0f * 3.14159265f / 180.0f, {0.0f, 0.0f, 1.0f});
    ramp->set_pose({{0.0f, -0.5f, 0.0f}, tilt});
    ode_controller_t* c = make({0.0f, 1.0f, 0.0f});
    run_steps(20);
    const vec3_t start = c->get_pose().position;
    EXPECT_GT(c->ground_timer, 0.0f); // standing on the ramp
    c->set_move({2.0f, 0.0f, 0.0f});
    run_steps(90);
    const vec3_t end = c->get_pose().position;
    EXPECT_GT(end.x - start.x, 3.0f);
    EXPECT_GT(end.y - start.y, 0.5f); // it climbed
    EXPECT_NEAR(end.z, start.z, 0.05f);
    EXPECT_TRUE(upright());
}

// Standing on ground without a wish: a slow body is stopped and, unless it was moving before,
// put back where the step before left it in x and z (pinned against sliding).
TEST_F(ode_controller_fixture_t, SlowBodyOnGroundStopsAndIsPinned) {
    scene->set_gravity({0.0f, 0.0f, 0.0f});
    ode_controller_t* c = make({0.0f, 5.0f, 0.0f});
    auto* body = static_cast<physics_actor_dynamic_t*>(c->get_actor());
    const vec3_t slope = {0.0f, 0.7f, 0.714f};
    const struct {
        const char* name;
        vec3_t normal;
        float speed; // along x, damped to 0.8 of it before the check
        bool was_moving;
        float after; // speed along x after the update
        bool pinned;
    } cases[] = {
        {"slow", {0.0f, 1.0f, 0.0f}, 0.2f, false, 0.0f, true},
        {"was moving", {0.0f, 1.0f, 0.0f}, 0.2f, true, 0.0f, false},
        {"fast", {0.0f, 1.0f, 0.0f}, 0.4f, false, 0.32f, false},
        {"steep", slope, 0.2f, false, 0.16f, false},
        {"steepest ground", {0.6f, 0.8f, 0.0f}, 0.2f, false, 0.0f, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        c->set_position({0.0f, 5.0f, 0.0f});
        c->set_move(k.was_moving ? vec3_t{1.0f, 0.0f, 0.0f} : vec3_t{0.0f, 0.0f, 0.0f});
        c->set_move({0.0f, 0.0f, 0.0f});
        body->previous_pose = {{1.0f, 7.0f, 2.0f}, body->get_step_pose().orientation};
        c->ground_timer = 0.5f;
        c->ground_normal = k.normal;
        set_linear_velocity_world(body, {k.speed, 0.0f, 0.0f});
        c->update();
        EXPECT_NEAR(body->get_linear_velocity().x, k.after, 1e-4f);
        const vec3_t p = c->get_pose().position;
        EXPECT_EQ(p.x, k.pinned ? 1.0f : 0.0f);
        EXPECT_EQ(p.y, 5.0f);
        EXPECT_EQ(p.z, k.pinned ? 2.0f : 0.0f);
        EXPECT_TRUE(upright());
    }
}

TEST_F(ode_controller_fixture_t, NoForceIntoTheGroundOrWithoutGround) {
    scene->set_gravity({0.0f, 0.0f, 0.0f});
    ode_controller_t* c = make({0.0f, 5.0f, 0.0f});
    auto* body = static_cast<physics_actor_dynamic_t*>(c->get_actor());
    // No contact for more than 0.5 s: only damping and the upright turn. Horizontal and
    // rising speeds are damped; falling is not slowed.
    c->set_move({3.0f, 0.0f, 0.0f});
    const struct {
        vec3_t before, after;
    } speeds[] = {{{1.0f, -2.0f, 0.5f}, {0.8f, -2.0f, 0.4f}},
                  {{0.0f, 1.0f, -1.0f}, {0.0f, 0.8f, -0.8f}}};
    for (const auto& k : speeds) {
        set_linear_velocity_world(body, k.before);
        body->set_angular_velocity({0.0f, 2.0f, 0.0f});
        c->update();
        const vec3_t v = body->get_linear_velocity();
        EXPECT_NEAR(v.x, k.after.x, 1e-4f);
        EXPECT_NEAR(v.y, k.after.y, 1e-4f);
        EXPECT_NEAR(v.z, k.after.z, 1e-4f);
        EXPECT_EQ(body->get_force().x, 0.0f);
        EXPECT_TRUE(upright());
    }
    // A fresh ground contact below, and a wish straight down into it: no force either.
    c->ground_timer = 0.5f;
    c->ground_normal = {0.0f, 1.0f, 0.0f};
    c->set_move({0.0f, -2.0f, 0.0f});
    c->update();
    EXPECT_EQ(body->get_force().x, 0.0f);
    EXPECT_EQ(body->get_force().y, 0.0f);
    // The same contact with a wish along the ground pushes along it; on a slope along the
    // slope.
    c->ground_timer = 0.5f;
    c->ground_normal = {0.0f, 1.0f, 0.0f};
    c->set_move({2.0f, 0.0f, 0.0f});
    c->update();
    EXPECT_GT(body->get_force().x, 0.0f);
    EXPECT_NEAR(body->get_force().y, 0.0f, 1e-3f);
    c->ground_timer = 0.5f;
    c->ground_normal = {0.6f, 0.8f, 0.0f};
    c->update();
    EXPECT_GT(body->get_force().x, 0.0f);
    EXPECT_NEAR(body->get_force().y / body->get_force().x, -0.75f, 1e-4f);
}

// A wish along the ground normal (straight up): a slow body on trusted ground is stopped, a
// fast one or one whose contact has run out keeps its (damped) speed. A contact reported as
// no ground counts as flat ground.
TEST_F(ode_controller_fixture_t, WishAlongTheNormalStopsASlowBody) {
    scene->set_gravity({0.0f, 0.0f, 0.0f});
    ode_controller_t* c = make({0.0f, 5.0f, 0.0f});
    auto* body = static_cast<physics_actor_dynamic_t*>(c->get_actor());
    const float step = scene->step_length;
    const vec3_t up = {0.0f, 1.0f, 0.0f};
    const struct {
        const char* name;
        float timer;
        vec3_t normal;
        float speed; // along x, damped to 0.8 of it before the check
        float after;
    } cases[] = {
        {"slow", 0.5f, up, 0.2f, 0.0f},
        {"no ground", 0.5f, {0.0f, -0.1f, 0.0f}, 0.2f, 0.0f},
        {"fast", 0.5f, up, 0.5f, 0.4f},
        {"just fast", 0.5f, up, 0.3125f, 0.25f}, // damped to a squared speed of 0.0625
        {"contact runs out now", step, up, 0.2f, 0.0f},
        {"contact ran out", 0.01f, up, 0.2f, 0.16f},
    };
    c->set_move({0.0f, 2.0f, 0.0f});
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        c->ground_timer = k.timer;
        c->ground_normal = k.normal;
        set_linear_velocity_world(body, {k.speed, 0.0f, 0.0f});
        c->update();
        EXPECT_NEAR(body->get_linear_velocity().x, k.after, 1e-6f);
    }
}

} // namespace
} // namespace kelvo
