/*
 * Checks the conversion between world coordinates and a scene's shifted, scaled physics frame.
 * Positions lose the origin and are then scaled, lengths, velocities, forces and joint axes are
 * only scaled, and ray directions pass unchanged. The fixture builds a fake server and scene and
 * moves the origin before a test body runs. A test then calls a world helper, reads what reached
 * the fake actor, joint, shape or scene, and in several cases converts it back. The last test
 * stands apart and checks a trapezoid weight with plain numbers.
 */
#include "physics_fake.h"

#include "physics/physics_frames.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelvo;

namespace {

// Compares component by component, so a failure names the axis that is off.
void expect_vec3(const vec3_t& got, const vec3_t& want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// A scene whose physics frame starts at world (10, 0, 0), one physics unit being 2 world units:
//   world (14, 2, 0)  <->  physics (2, 1, 0)
class shifted_frame_t : public testing::Test {
  protected:
    void SetUp() override { scene->move_origin({10.0f, 0.0f, 0.0f}); }
    // The scene has to go before the server member is destroyed, because a server that still lists
    // scenes logs an error.
    void TearDown() override { delete scene; }

    // Declared before scene, whose initialiser calls it; members are initialised in declaration
    // order.
    fake_server_t server;
    fake_scene_t* scene = server.create_fake_scene(2.0f);
};

TEST_F(shifted_frame_t, PositionsRoundTripThroughTheCachedWorldPose) {
    EXPECT_FLOAT_EQ(scene->inv_scale, 0.5f);
    auto* body = static_cast<fake_actor_t*>(scene->create_dynamic_actor());
    // (14 - 10) / 2 = 2 and 2 / 2 = 1; the origin is taken off before scaling.
    set_position_world(body, {14.0f, 2.0f, 0.0f});
    expect_vec3(body->get_step_pose().position, {2.0f, 1.0f, 0.0f});
    const placement_t& first = get_pose_world(body);
    expect_vec3(first.position, {14.0f, 2.0f, 0.0f});

    // The same record, overwritten by the next call.
    set_pose_world(body, {{20.0f, 0.0f, 4.0f}, {1, 0, 0, 0}});
    const placement_t& second = get_pose_world(body);
    EXPECT_EQ(&first, &second);
    // Reads through the old reference on purpose: it now shows the second pose. Callers who need
    // both values must copy the first.
    expect_vec3(first.position, {20.0f, 0.0f, 4.0f});
    // (20 - 10) / 2 = 5 and 4 / 2 = 2.
    expect_vec3(body->get_pose().position, {5.0f, 0.0f, 2.0f});
    expect_vec3(get_step_pose_world(body).position, {20.0f, 0.0f, 4.0f});
    delete body;
}

TEST_F(shifted_frame_t, LengthsVelocitiesAndForcesScaleAndWake) {
    auto* body = static_cast<fake_actor_t*>(scene->create_dynamic_actor());
    ASSERT_TRUE(body->is_sleeping());
    // A velocity is a difference, so the origin plays no part: 4 * 0.5 = 2, not (4 - 10) * 0.5.
    set_linear_velocity_world(body, {4.0f, 0.0f, -2.0f});
    EXPECT_FALSE(body->is_sleeping());
    expect_vec3(body->velocity, {2.0f, 0.0f, -1.0f});
    // Put back to sleep so that the next call has to wake the body by itself.
    body->set_sleeping(true);
    add_rel_force_world(body, {0.0f, 8.0f, 0.0f});
    EXPECT_FALSE(body->is_sleeping());
    expect_vec3(body->force, {0.0f, 4.0f, 0.0f});
    body->set_sleeping(true);
    add_force_world(body, {2.0f, 0.0f, 0.0f});
    EXPECT_FALSE(body->is_sleeping());
    // The force adds up: (1, 0, 0) joins the (0, 4, 0) left by the relative force above.
    expect_vec3(body->force, {1.0f, 4.0f, 0.0f});

    physics_shape_t* box = scene->create_shape();
    const placement_t at = {{12.0f, 0.0f, 0.0f}, {1, 0, 0, 0}};
    // The sizes are halved, while the position also loses the origin: (12 - 10) / 2 = 1.
    make_box_world(&at, box, {2.0f, 4.0f, 6.0f}, body);
    expect_vec3({box->params[0], box->params[1], box->params[2]}, {1.0f, 2.0f, 3.0f});
    expect_vec3(box->local_pose.position, {1.0f, 0.0f, 0.0f});
    physics_shape_t* ball = scene->create_shape();
    // Both the pose and the actor may be null; the radius is still scaled, 3 * 0.5 = 1.5.
    make_sphere_world(nullptr, ball, nullptr, 3.0f);
    EXPECT_FLOAT_EQ(ball->params[0], 1.5f);
    physics_shape_t* capsule = scene->create_shape();
    make_capsule_world(nullptr, capsule, body, 8.0f, 1.0f);
    EXPECT_FLOAT_EQ(capsule->params[0], 0.5f); // radius
    EXPECT_FLOAT_EQ(capsule->params[1], 4.0f); // length

    struct mass_case_t {
        int32_t type;
        fake_actor_t::mass_call_t expected;
    };
    // Sizes (2, 4, 6) become (1, 2, 3) in physics units while the mass of 5 is not scaled. The
    // sphere takes its radius from x, and the plane expects no mass call at all.
    const mass_case_t masses[] = {
        {PHYSICS_SHAPE_SPHERE, {5.0f, 1.0f, 0, 0, 1}},
        {PHYSICS_SHAPE_BOX, {5.0f, 1.0f, 2.0f, 3.0f, 2}},
        {PHYSICS_SHAPE_CAPSULE, {5.0f, 2.0f, 1.0f, 0, 4}}, // length sizes.y, radius sizes.x
        {PHYSICS_SHAPE_PLANE, {0, 0, 0, 0, 0}},
    };
    for (const mass_case_t& c : masses) {
        SCOPED_TRACE(c.type);
        // Cleared for each case, otherwise the plane would show the capsule's call.
        body->mass_call = {};
        set_mass_from_shape(body, {2.0f, 4.0f, 6.0f}, 5.0f, c.type);
        EXPECT_EQ(body->mass_call.type, c.expected.type);
        EXPECT_FLOAT_EQ(body->mass_call.mass, c.expected.mass);
        EXPECT_FLOAT_EQ(body->mass_call.a, c.expected.a);
        EXPECT_FLOAT_EQ(body->mass_call.b, c.expected.b);
        EXPECT_FLOAT_EQ(body->mass_call.c, c.expected.c);
    }
    delete box;
    delete ball;
    delete capsule;
    delete body;
}

TEST_F(shifted_frame_t, RaysConvertOnTheWayInAndOut) {
    physics_shape_t* wall = scene->create_shape();
    wall->make_box(nullptr, {1, 1, 1}, nullptr);
    // Scripted in physics units, as a backend would answer: position 3 and distance 2 come back as
    // 3 * 2 + 10 = 16 and 2 * 2 = 4.
    scene->hits = {{{3.0f, 0.0f, 0.0f}, {-1, 0, 0}, 2.0f, wall}};
    physics_ray_collision_t hit;
    EXPECT_TRUE(ray_closest_world(scene, 16, {12.0f, 0.0f, 0.0f}, {1, 0, 0}, 10.0f, hit));
    EXPECT_EQ(scene->query_group, 16);
    expect_vec3(scene->rays[0].origin, {1.0f, 0.0f, 0.0f});
    expect_vec3(scene->rays[0].direction, {1.0f, 0.0f, 0.0f});
    // 10 world units are 5 physics units; the direction above keeps its length of 1.
    EXPECT_FLOAT_EQ(scene->rays[0].length, 5.0f);
    expect_vec3(hit.position, {16.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(hit.distance, 4.0f);
    EXPECT_EQ(hit.shape, wall);

    // Nothing hit: the empty record is converted too, so it holds the frame's origin.
    scene->hits.clear();
    EXPECT_FALSE(ray_closest_world(scene, 0, {12.0f, 0.0f, 0.0f}, {1, 0, 0}, 10.0f, hit));
    EXPECT_EQ(hit.shape, nullptr);
    expect_vec3(hit.position, {10.0f, 0.0f, 0.0f});

    // Every hit converted, then sorted again nearest first.
    scene->hits = {{{4.0f, 0, 0}, {-1, 0, 0}, 3.0f, wall}, {{2.0f, 0, 0}, {-1, 0, 0}, 1.0f, wall}};
    array_dyn_t<physics_ray_collision_t> all;
    // The farther hit is scripted first, so the order below proves the sort. Distances 1 and 3
    // become 2 and 6, positions 2 and 4 become 14 and 18.
    EXPECT_EQ(ray_all_world(scene, 1, {12.0f, 0.0f, 0.0f}, {1, 0, 0}, 10.0f, all), 2u);
    EXPECT_FLOAT_EQ(all[0].distance, 2.0f);
    expect_vec3(all[0].position, {14.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(all[1].distance, 6.0f);
    expect_vec3(all[1].position, {18.0f, 0.0f, 0.0f});
    delete wall;
}

TEST_F(shifted_frame_t, Hinge2AnchorIsAPositionAndAxesAreScaled) {
    auto* joint = static_cast<fake_joint_t*>(scene->create_joint());
    // The anchor is shifted and scaled, (14 - 10) / 2 = 2, but the axes are only halved. Null
    // actors are accepted.
    init_hinge2_world(joint, nullptr, nullptr, {14.0f, 2.0f, 0.0f}, {0, 2, 0}, {2, 0, 0});
    EXPECT_EQ(joint->kind, PHYSICS_JOINT_HINGE2);
    expect_vec3(joint->anchor, {2.0f, 1.0f, 0.0f});
    expect_vec3(joint->axes[0], {0.0f, 1.0f, 0.0f});
    expect_vec3(joint->axes[1], {1.0f, 0.0f, 0.0f});
    delete joint;
}

TEST_F(shifted_frame_t, ShapeWorldPoseCombinesActorAndLocalPose) {
    auto* body = static_cast<fake_actor_t*>(scene->create_dynamic_actor());
    const quat_t quarter = quat_from_axis_angle(MATH_PI / 2, {0.0f, 1.0f, 0.0f});
    set_pose_world(body, {{14.0f, 2.0f, 0.0f}, quarter});
    physics_shape_t* box = scene->create_shape();
    const placement_t local = {{1.0f, 0.0f, 0.0f}, quarter};
    box->make_box(body, {1, 1, 1}, &local);
    // Local x turned a quarter about y points along -z.
    expect_vec3(box->world_position(), {14.0f, 2.0f, -1.0f});
    const quat_t half = box->world_rotation();
    // Two quarter turns about y make a half turn, whose y part is 1 or -1. Both signs mean the
    // same rotation, so the sign is dropped.
    EXPECT_NEAR(std::fabs(half.y), 1.0f, 1e-5f);
    expect_vec3(box->world_pose.position, {14.0f, 2.0f, -1.0f});

    // A world velocity along -z is the body's own +x.
    body->velocity = {0.0f, 0.0f, -1.0f};
    // The velocity is turned back by the actor's orientation and keeps its length; the scale does
    // not enter.
    expect_vec3(get_local_linear_velocity(body), {1.0f, 0.0f, 0.0f});
    delete box;
    delete body;
}

TEST_F(shifted_frame_t, MovingTheOriginKeepsWorldPositions) {
    auto* body = static_cast<fake_actor_t*>(scene->create_dynamic_actor());
    set_position_world(body, {14.0f, 2.0f, 0.0f});
    physics_shape_t* fixed = scene->create_shape();
    fixed->make_box(nullptr, {1, 1, 1}, nullptr);
    fixed->set_pose({{20.0f, 0.0f, 0.0f}, {1, 0, 0, 0}});
    // With the origin back at zero, world 14 is physics 14 / 2 = 7. Both the stored pose and the
    // body must follow, or the next step would start from the old frame.
    scene->move_origin({0.0f, 0.0f, 0.0f});
    expect_vec3(body->get_step_pose().position, {7.0f, 1.0f, 0.0f});
    expect_vec3(body->body_position, {7.0f, 1.0f, 0.0f});
    expect_vec3(get_pose_world(body).position, {14.0f, 2.0f, 0.0f});
    // This shape has no actor, and the 20 set before the move is still 20 after it.
    expect_vec3(fixed->world_position(), {20.0f, 0.0f, 0.0f});
    delete fixed;
    delete body;
}

TEST(physics_frames, TrapezoidWeight) {
    // The weight climbs from 0 to 10, stays at 1 up to 20 and falls to 0 at 30. At 5 it is 5 / 10
    // = 0.5, and at 25 it is (30 - 25) / 10 = 0.5.
    const trapezoid_t t = {0.0f, 10.0f, 20.0f, 30.0f};
    const struct {
        float x, weight;
    } cases[] = {{-1.0f, 0.0f}, {0.0f, 0.0f},  {5.0f, 0.5f},  {10.0f, 1.0f}, {15.0f, 1.0f},
                 {20.0f, 1.0f}, {25.0f, 0.5f}, {30.0f, 0.0f}, {35.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_FLOAT_EQ(trapezoid_weight(t, c.x), c.weight);
    }
}

} // namespace
