/*
 * Drives shapes, bodies and joints through the engine's physics interface, then reads ODE's own
 * geoms, bodies and joints through their backend handles to check what really reached the library.
 * Objects come from the fixture's helpers, which record them so that joints, shapes and actors are
 * deleted before the scene and the server; static actors have no helper and are added to the actor
 * list by hand. Tests of refused input capture the message log and count the errors. They then
 * step the world, because a bad value or a half-made object inside ODE would show up there.
 */
#include "ode_fixture.h"

#include "../kernel/sys_messages.h"
#include "physics/ode/ode_local.h"

#include <cmath>
#include <cstring>
#include <functional>

using namespace kelvo;

namespace {

using ode_objects_fixture_t = ode_fixture_t;

// The cast is unchecked. It holds because the shapes here come from a scene of ode_create_server.
ode_shape_t* as_ode(physics_shape_t* shape) {
    return static_cast<ode_shape_t*>(shape);
}

// A shape at its body's own origin can be an ODE geom directly on the body, while an offset or
// turned one needs a transform geom around an inner geom. The cases sit on both sides of the
// limit, which compares the squared offset with 0.0001 times the squared size.
TEST_F(ode_objects_fixture_t, OffsetShapesUseTransformGeomsOnlyWhenSignificant) {
    physics_actor_dynamic_t* body = body_at({0.0f, 0.0f, 0.0f});
    // Keep the centre of mass where it is: the rule that moves it has its own test.
    body->set_mass_offset({0.0f, 0.0f, 0.001f});
    // The rotation alone has to cause the wrapping here: once the mass offset is taken off, this
    // case has no offset left.
    const quat_t turned = quat_from_axis_angle(0.01f, {0.0f, 1.0f, 0.0f});
    struct offset_case_t {
        const char* name;
        int32_t kind;
        vec3_t offset; // local position; the mass offset (0, 0, 0.001) is taken off
        quat_t rotation;
        bool wrapped;
    };
    // Each z equals the mass offset, so x alone is left to measure. For the sphere of radius 1,
    // 0.005 squared is 0.000025, below the limit of 0.0001, while 0.02 squared is 0.0004, above
    // it. The unit box has a limit of 0.0003, so its 0.01 squared, 0.0001, stays unwrapped.
    const offset_case_t cases[] = {
        {"sphere 0.000025 < 0.0001",
         PHYSICS_SHAPE_SPHERE,
         {0.005f, 0, 0.001f},
         {1, 0, 0, 0},
         false},
        {"sphere 0.0004", PHYSICS_SHAPE_SPHERE, {0.02f, 0, 0.001f}, {1, 0, 0, 0}, true},
        {"box turned a little", PHYSICS_SHAPE_BOX, {0, 0, 0.001f}, turned, true},
        {"box offset below its size", PHYSICS_SHAPE_BOX, {0.01f, 0, 0.001f}, {1, 0, 0, 0}, false},
        // A capsule measures by its length alone (2 here: 0.0004), not by its radius (0.5) or
        // its length with the caps (3).
        {"capsule 0.0003, above its radius",
         PHYSICS_SHAPE_CAPSULE,
         {0.0173f, 0, 0.001f},
         {1, 0, 0, 0},
         false},
        {"capsule 0.00042, below its length with the caps",
         PHYSICS_SHAPE_CAPSULE,
         {0.0205f, 0, 0.001f},
         {1, 0, 0, 0},
         true},
        {"capsule offset by its length",
         PHYSICS_SHAPE_CAPSULE,
         {0.03f, 0, 0.001f},
         {1, 0, 0, 0},
         true},
    };
    for (const offset_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        physics_shape_t* shape = new_shape();
        const placement_t local = {c.offset, c.rotation};
        if (c.kind == PHYSICS_SHAPE_SPHERE)
            shape->make_sphere(body, 1.0f, &local);
        else if (c.kind == PHYSICS_SHAPE_BOX)
            shape->make_box(body, {1.0f, 1.0f, 1.0f}, &local); // threshold 3 x 0.0001
        else
            shape->make_capsule(body, 2.0f, 0.5f, &local); // threshold 4 x 0.0001
        // The outer geom is the one tied to the body in both forms. When wrapped, it is the
        // transform and the inner geom holds the local position.
        ode_shape_t* ode = as_ode(shape);
        EXPECT_EQ(ode->inner_geom != nullptr, c.wrapped);
        EXPECT_EQ(dGeomGetClass(ode->geom) == dGeomTransformClass, c.wrapped);
        // The user data leads from a geom back to its shape. Outer and inner geom both carry it,
        // so the shape is found whichever of the two a lookup holds.
        EXPECT_EQ(dGeomGetData(ode->geom), shape);
        if (c.wrapped && ode->inner_geom) {
            EXPECT_EQ(dGeomGetData(ode->inner_geom), shape);
            EXPECT_NEAR(dGeomGetPosition(ode->inner_geom)[0], c.offset.x, 1e-6);
        }
        EXPECT_EQ(dGeomGetBody(ode->geom), static_cast<dBodyID>(body->get_backend_body()));
    }
}

// A body whose first shape is a box at local (0, 0.5, 0):
//      [box]   <- centre of mass, body position
//        |
//        o     <- actor origin
TEST_F(ode_objects_fixture_t, FirstOffsetShapeCarriesTheCentreOfMass) {
    physics_actor_dynamic_t* body = body_at({1.0f, 2.0f, 3.0f});
    // A new dynamic actor starts asleep. Tests that need motion wake it first with
    // set_sleeping(false).
    EXPECT_TRUE(body->is_sleeping());
    physics_shape_t* first = new_shape();
    const placement_t up = {{0.0f, 0.5f, 0.0f}, {1, 0, 0, 0}};
    first->make_box(body, {1.0f, 1.0f, 1.0f}, &up);
    // The first shape's offset becomes the mass offset, so the ODE body moves up to y = 2 + 0.5 =
    // 2.5 while the actor's origin stays at y = 2.
    EXPECT_EQ(body->mass_offset.y, 0.5f);
    EXPECT_EQ(as_ode(first)->inner_geom, nullptr); // sits at the body's origin
    // ODE returns a pointer into the body's own data, so the later checks through centre read the
    // current position without asking again.
    const dReal* centre = dBodyGetPosition(static_cast<dBodyID>(body->get_backend_body()));
    EXPECT_NEAR(centre[1], 2.5, 1e-6);

    physics_shape_t* second = new_shape();
    const placement_t side = {{1.0f, 0.0f, 0.0f}, {1, 0, 0, 0}};
    // Only the first shape sets the mass offset. This one is placed relative to it: (1, 0, 0) less
    // (0, 0.5, 0) gives (1, -0.5, 0), hence the -0.5 in y below.
    second->make_sphere(body, 0.2f, &side);
    EXPECT_EQ(body->mass_offset.y, 0.5f);
    ASSERT_NE(as_ode(second)->inner_geom, nullptr);
    EXPECT_NEAR(dGeomGetPosition(as_ode(second)->inner_geom)[1], -0.5, 1e-6);

    // The actor's pose still names its origin after steps; turning it swings the centre of mass
    // about that origin.
    run_steps(1);
    // One awake step under gravity would drop the body by about 9.81 / 900 = 0.011 m, so this
    // tolerance also requires that it still sleeps.
    EXPECT_NEAR(body->get_step_pose().position.y, 2.0f, 1e-5f);
    // A quarter turn about z takes the mass offset (0, 0.5, 0) to (-0.5, 0, 0). With the origin at
    // (1, 2, 3), the centre lands at x = 1 - 0.5 = 0.5 and y = 2.
    body->set_rotation(quat_from_axis_angle(MATH_PI / 2, {0.0f, 0.0f, 1.0f}));
    EXPECT_NEAR(centre[0], 0.5, 1e-5);
    EXPECT_NEAR(centre[1], 2.0, 1e-5);
    EXPECT_NEAR(body->get_step_pose().position.x, 1.0f, 1e-6f);

    // A fixed shape never moves a centre of mass; a static actor has none.
    physics_actor_t* holder = scene->create_static_actor();
    actors.push_back(holder);
    set_position_world(holder, {5.0f, 0.0f, 0.0f});
    physics_shape_t* fixed = new_shape();
    fixed->make_box(holder, {1.0f, 1.0f, 1.0f}, &up);
    EXPECT_EQ(holder->mass_offset.y, 0.0f);
    EXPECT_NEAR(dGeomGetPosition(as_ode(fixed)->geom)[0], 5.0, 1e-6);
}

// set_mass replaces the mass alone, unlike the box, sphere and capsule setters, which give mass
// and inertia together. For 2 kg and sides 1, 2, 3 the first diagonal term is 2 / 12 x (4 + 9),
// about 2.17; scaled along with the mass to 8 kg it would be four times that.
TEST_F(ode_objects_fixture_t, SetMassKeepsTheInertia) {
    physics_actor_dynamic_t* body = body_at({0.0f, 0.0f, 0.0f});
    body->set_mass_box(2.0f, {1.0f, 2.0f, 3.0f});
    dMass before;
    dBodyGetMass(static_cast<dBodyID>(body->get_backend_body()), &before);
    body->set_mass(8.0f);
    dMass after;
    dBodyGetMass(static_cast<dBodyID>(body->get_backend_body()), &after);
    EXPECT_FLOAT_EQ(body->get_mass(), 8.0f);
    // ODE stores the inertia in rows of four values, so elements 0 and 5 are the first two terms
    // of the diagonal.
    EXPECT_DOUBLE_EQ(after.I[0], before.I[0]);
    EXPECT_DOUBLE_EQ(after.I[5], before.I[5]);
    body->set_mass_sphere(3.0f, 0.5f);
    EXPECT_FLOAT_EQ(body->get_mass(), 3.0f);
    body->set_mass_capsule(4.0f, 2.0f, 0.5f);
    EXPECT_FLOAT_EQ(body->get_mass(), 4.0f);
}

TEST_F(ode_objects_fixture_t, ForcesVelocitiesAndDamping) {
    physics_actor_dynamic_t* body = body_at({0.0f, 10.0f, 0.0f});
    body->set_mass_box(1.0f, {1.0f, 1.0f, 1.0f});
    body->set_gravity_mode(false);
    EXPECT_FALSE(body->get_gravity_mode());
    EXPECT_TRUE(body->get_auto_sleep());
    body->set_sleeping(false);
    body->set_linear_velocity({1.0f, 0.0f, 0.0f});
    body->set_angular_velocity({0.0f, 2.0f, 0.0f});
    // One call keeps 0.99 of the linear and 0.95 of the angular velocity: 1 becomes 0.99 and 2
    // becomes 1.9.
    body->apply_damping();
    EXPECT_FLOAT_EQ(body->get_linear_velocity().x, 0.99f);
    EXPECT_FLOAT_EQ(body->get_angular_velocity().y, 1.9f);
    // The body is not turned, so its own axes match the world's and the two forces can be read
    // back separately in x and y. Nothing steps in this test; a step would clear the accumulated
    // forces and torques.
    body->add_force({1.0f, 0.0f, 0.0f});
    body->add_rel_force({0.0f, 2.0f, 0.0f});
    EXPECT_FLOAT_EQ(body->get_force().x, 1.0f);
    EXPECT_FLOAT_EQ(body->get_force().y, 2.0f);
    body->set_force({0.0f, 0.0f, 0.0f});
    body->add_torque({0.0f, 0.0f, 3.0f});
    EXPECT_FLOAT_EQ(body->get_torque().z, 3.0f);
    body->set_torque({0.0f, 0.0f, 0.0f});
    // A force at a point in the actor's axes turns about the centre of mass.
    body->set_mass_offset({0.0f, 1.0f, 0.0f});
    body->add_force_at_rel_pos({1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f});
    EXPECT_NEAR(body->get_torque().z, 0.0f, 1e-6f); // applied at the centre of mass itself
    body->add_rel_force_at_rel_pos({1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    EXPECT_NEAR(body->get_torque().z, -1.0f, 1e-6f); // at (0, 1, 0) from the centre: r x f = -z
}

// Limits are given as axis index, high stop, low stop. The test reads them back with ODE's getters
// for each joint type, since every type has its own set of parameters.
TEST_F(ode_objects_fixture_t, JointLimitsAnchorsAndMotors) {
    physics_actor_dynamic_t* a = body_at({0.0f, 1.0f, 0.0f});
    physics_actor_dynamic_t* b = body_at({0.0f, 2.0f, 0.0f});
    a->set_mass_box(1.0f, {1, 1, 1});
    b->set_mass_box(1.0f, {1, 1, 1});

    physics_joint_t* hinge = new_joint();
    ASSERT_TRUE(hinge->make_hinge(a, b, {0.0f, 1.5f, 0.0f}, {1.0f, 0.0f, 0.0f}));
    dJointID h = static_cast<dJointID>(hinge->get_backend_joint());
    // A hinge has a single axis, index 0. Limits for index 1 are ignored and the stop stays at
    // ODE's infinity, which the check for more than 1e30 recognises.
    hinge->set_limits(1, 0.3f, -0.3f);
    EXPECT_GT(dJointGetHingeParam(h, dParamHiStop), 1e30);
    hinge->set_limits(0, 0.3f, -0.3f);
    EXPECT_FLOAT_EQ(float(dJointGetHingeParam(h, dParamHiStop)), 0.3f);
    EXPECT_FLOAT_EQ(float(dJointGetHingeParam(h, dParamLoStop)), -0.3f);
    EXPECT_NEAR(hinge->get_anchor().y, 1.5f, 1e-6f);

    physics_joint_t* wheel = new_joint();
    ASSERT_TRUE(wheel->make_hinge2(a, b, {0.0f, 1.5f, 0.0f}, {0, 1, 0}, {1, 0, 0}));
    dJointID w = static_cast<dJointID>(wheel->get_backend_joint());
    // On a hinge-2, index 1 selects the second parameter group, whose names end in 2. The first
    // axis must stay without a stop, as the check of dParamHiStop shows.
    wheel->set_limits(1, 0.2f, -0.1f);
    EXPECT_FLOAT_EQ(float(dJointGetHinge2Param(w, dParamHiStop2)), 0.2f);
    EXPECT_FLOAT_EQ(float(dJointGetHinge2Param(w, dParamLoStop2)), -0.1f);
    EXPECT_GT(dJointGetHinge2Param(w, dParamHiStop), 1e30);
    wheel->set_suspension_erp(0.4f);
    wheel->set_suspension_cfm(0.01f);
    EXPECT_FLOAT_EQ(float(dJointGetHinge2Param(w, dParamSuspensionERP)), 0.4f);
    EXPECT_FLOAT_EQ(float(dJointGetHinge2Param(w, dParamSuspensionCFM)), 0.01f);

    physics_joint_t* slider = new_joint();
    ASSERT_TRUE(slider->make_slider(a, nullptr, {}, {0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(slider->kind, PHYSICS_JOINT_SLIDER);
    // A slider has no anchor point, so the query answers with a zero vector.
    const vec3_t none = slider->get_anchor();
    EXPECT_EQ(none.x + none.y + none.z, 0.0f);

    physics_joint_t* motor = new_joint();
    ASSERT_TRUE(motor->make_linear_motor(a, nullptr, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}));
    // The three velocities go to the three axes in order, so z arrives as dParamVel3. The force
    // limit is practically unbounded from the start and needs no call of its own.
    motor->set_motor_velocities({1.0f, 2.0f, 3.0f});
    dJointID m = static_cast<dJointID>(motor->get_backend_joint());
    EXPECT_FLOAT_EQ(float(dJointGetLMotorParam(m, dParamVel3)), 3.0f);
    EXPECT_GT(dJointGetLMotorParam(m, dParamFMax2), 1e38);

    physics_joint_t* turn = new_joint();
    ASSERT_TRUE(turn->make_angular_motor(b, nullptr, {0, 1, 0}));
    EXPECT_FLOAT_EQ(
        float(dJointGetAMotorParam(static_cast<dJointID>(turn->get_backend_joint()), dParamFMax3)),
        1.0f);
    physics_joint_t* ball = new_joint();
    ASSERT_TRUE(ball->make_ball(b, nullptr, {0.0f, 3.0f, 0.0f}));
    EXPECT_NEAR(ball->get_anchor().y, 3.0f, 1e-6f);
    physics_joint_t* cross = new_joint();
    ASSERT_TRUE(cross->make_universal(a, b, {0, 1.5f, 0}, {1, 0, 0}, {0, 0, 1}));
    cross->set_limits(0, 0.5f, -0.5f);
    // Waking a is enough: ODE enables the sleeping bodies that are joined to an awake one when it
    // steps, so b and its joints take part too.
    a->set_sleeping(false);
    run_steps(10); // every kind steps without a library error
}

// A light wheel on a hinge-2 to a heavy chassis, steered by a torque about the first axis: the
// stops at +-0.2 rad hold it.
TEST_F(ode_objects_fixture_t, Hinge2StopsHold) {
    // Without gravity the steering torque is the only load, so the angle depends on the torque and
    // the stops alone.
    scene->set_gravity({0.0f, 0.0f, 0.0f});
    physics_actor_dynamic_t* chassis = body_at({0.0f, 1.0f, 0.0f});
    // The chassis has to act as a nearly fixed base. Its inertia about y is 2000 / 12 x (4 + 16),
    // about 3333, against 0.4 x 20 x 0.16 = 1.28 for the wheel, so the reaction hardly turns it.
    chassis->set_mass_box(2000.0f, {2.0f, 1.0f, 4.0f});
    physics_actor_dynamic_t* wheel = body_at({1.5f, 1.0f, 0.0f});
    physics_shape_t* tyre = new_shape();
    tyre->make_sphere(wheel, 0.4f, nullptr);
    wheel->set_mass_sphere(20.0f, 0.4f);
    physics_joint_t* joint = new_joint();
    ASSERT_TRUE(init_hinge2_world(joint, chassis, wheel, {1.5f, 1.0f, 0.0f}, {0, 1, 0}, {1, 0, 0}));
    joint->set_limits(0, 0.2f, -0.2f);
    dJointID j = static_cast<dJointID>(joint->get_backend_joint());
    // The joint is not reset between the directions: the second run starts at the stop the first
    // one reached and has to cross to the other.
    for (float direction : {1.0f, -1.0f}) {
        float extreme = 0.0f;
        for (int i = 0; i < 90; ++i) {
            // Both bodies are woken before each step, since auto sleep could otherwise take a
            // wheel resting at its stop out of the simulation. The torque is added again each time
            // because ODE clears it after a step.
            wheel->set_sleeping(false);
            chassis->set_sleeping(false);
            wheel->add_torque({0.0f, 20.0f * direction, 0.0f});
            run_steps(1);
            extreme = std::max(extreme, float(std::fabs(dJointGetHinge2Angle1(j))));
        }
        // The stop is soft (error reduction 0.2 a step): it may be overrun for a few steps,
        // while the same torque without stops turns the wheel by radians.
        EXPECT_NEAR(std::fabs(dJointGetHinge2Angle1(j)), 0.2f, 0.03f);
        EXPECT_LT(extreme, 0.35f);
    }
}

TEST_F(ode_objects_fixture_t, Hinge2WithParallelAxesOrOneBodyIsRefused) {
    physics_actor_dynamic_t* chassis = body_at({0.0f, 1.0f, 0.0f});
    physics_actor_dynamic_t* wheel = body_at({1.0f, 1.0f, 0.0f});
    physics_actor_t* holder = scene->create_static_actor();
    actors.push_back(holder);
    captured_messages_t log;
    // Parallel axes of different length, opposite axes, and a zero axis. The first pair shows that
    // length must not matter when the directions are compared.
    const vec3_t bad[][2] = {
        {{0, 1, 0}, {0, 2, 0}}, {{0, 1, 0}, {0, -1, 0}}, {{0, 0, 0}, {1, 0, 0}}};
    for (const auto& axes : bad) {
        physics_joint_t* joint = new_joint();
        EXPECT_FALSE(joint->make_hinge2(chassis, wheel, {1, 1, 0}, axes[0], axes[1]));
        EXPECT_EQ(joint->get_backend_joint(), nullptr);
        EXPECT_EQ(joint->kind, PHYSICS_JOINT_NONE);
        joint->set_limits(0, 1.0f, -1.0f); // nothing to set, nothing breaks
    }
    EXPECT_EQ(log.count("[Ode] Hinge-2 joint refused: its axes are parallel or zero.", MSG_ERROR),
              3u);
    // A null actor and a static one are each tried in both places, which gives the four errors
    // counted below. The cast gives the braced list a single element type.
    for (physics_actor_t* other : {static_cast<physics_actor_t*>(nullptr), holder}) {
        EXPECT_FALSE(new_joint()->make_hinge2(other, wheel, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}));
        EXPECT_FALSE(new_joint()->make_hinge2(wheel, other, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}));
    }
    EXPECT_EQ(log.count("[Ode] Hinge-2 joint refused: it needs two dynamic actors.", MSG_ERROR),
              4u);
    // The refused joints are still objects of the scene, so a step checks that none of them left
    // anything behind in the world.
    run_steps(2);
}

// Values ODE would stop the program on are refused with one error each and change nothing: the
// body keeps its pose and mass, a refused make leaves its shape or joint without a kind.
TEST_F(ode_objects_fixture_t, DegenerateValuesAreRefusedBeforeTheyReachOde) {
    physics_actor_dynamic_t* body = body_at({0.0f, 5.0f, 0.0f});
    box(body, {1.0f, 1.0f, 1.0f});
    body->set_mass_box(2.0f, {1.0f, 1.0f, 1.0f});
    physics_actor_t* holder = scene->create_static_actor();
    actors.push_back(holder);
    box(holder, {1.0f, 1.0f, 1.0f});
    physics_shape_t* fixed = box(nullptr, {1.0f, 1.0f, 1.0f}, {5.0f, 0.0f, 0.0f});
    const float nan = std::nanf("");
    const placement_t nan_offset = {{nan, 0.0f, 0.0f}, {1, 0, 0, 0}};
    const placement_t zero_turn = {{0.0f, 1.0f, 0.0f}, {0, 0, 0, 0}};
    // Each answers whether the operation claimed success or left a kind behind.
    struct refusal_case_t {
        const char* name;
        std::function<bool()> act;
    };
    // True means failure for both helpers: either the call claimed success or the object kept a
    // trace of it. The table can then expect false from each case.
    const auto made = [](bool result, physics_shape_t* shape) {
        return result || shape->kind != PHYSICS_SHAPE_NONE;
    };
    const auto joined = [](bool result, physics_joint_t* joint) {
        return result || joint->kind != PHYSICS_JOINT_NONE || joint->get_backend_joint();
    };
    // The setters return nothing, so their cases use the comma operator to answer false after the
    // call. For them the evidence is the error count and the unchanged body, both checked in the
    // loop.
    const refusal_case_t cases[] = {
        {"pose with zero rotation", [&] { return body->set_pose(zero_turn), false; }},
        {"pose with NaN rotation",
         [&] {
             return body->set_pose({{0, 5, 0}, {nan, 0, 0, 0}}), false;
         }},
        {"pose with NaN position", [&] { return body->set_pose(nan_offset), false; }},
        {"zero rotation",
         [&] {
             return body->set_rotation({0, 0, 0, 0}), false;
         }},
        {"NaN position",
         [&] {
             return body->set_position({0, nan, 0}), false;
         }},
        {"static actor zero rotation",
         [&] {
             return holder->set_rotation({0, 0, 0, 0}), false;
         }},
        {"mass 0", [&] { return body->set_mass(0.0f), false; }},
        {"mass below 0", [&] { return body->set_mass(-1.0f), false; }},
        {"mass NaN", [&] { return body->set_mass(nan), false; }},
        {"mass box of size 0",
         [&] {
             return body->set_mass_box(1.0f, {0, 0, 0}), false;
         }},
        {"flat mass box",
         [&] {
             // A single side of zero is enough for a refusal, even though the other two are
             // positive.
             return body->set_mass_box(1.0f, {1, 0, 1}), false;
         }},
        {"mass box of mass 0",
         [&] {
             return body->set_mass_box(0.0f, {1, 1, 1}), false;
         }},
        {"mass sphere of radius 0", [&] { return body->set_mass_sphere(1.0f, 0.0f), false; }},
        {"mass sphere of mass below 0", [&] { return body->set_mass_sphere(-1.0f, 1.0f), false; }},
        {"mass capsule of radius 0",
         [&] { return body->set_mass_capsule(1.0f, 1.0f, 0.0f), false; }},
        {"mass capsule of negative length",
         [&] { return body->set_mass_capsule(1.0f, -1.0f, 0.5f), false; }},
        {"NaN mass offset",
         [&] {
             return body->set_mass_offset({nan, 0, 0}), false;
         }},
        {"sphere of negative radius",
         [&] {
             physics_shape_t* s = new_shape();
             return made(s->make_sphere(body, -1.0f, nullptr), s);
         }},
        {"box of negative size",
         [&] {
             physics_shape_t* s = new_shape();
             return made(s->make_box(nullptr, {1, -1, 1}, nullptr), s);
         }},
        {"capsule of negative length",
         [&] {
             physics_shape_t* s = new_shape();
             return made(s->make_capsule(body, -1.0f, 0.5f, nullptr), s);
         }},
        {"shape at a NaN offset",
         [&] {
             physics_shape_t* s = new_shape();
             return made(s->make_box(body, {1, 1, 1}, &nan_offset), s);
         }},
        {"shape turned by zero",
         [&] {
             physics_shape_t* s = new_shape();
             return made(s->make_sphere(nullptr, 1.0f, &zero_turn), s);
         }},
        {"fixed shape turned by zero", [&] { return fixed->set_pose(zero_turn), false; }},
        // Finite, but beyond what the hash spaces index: ODE would stop the program at the
        // next step.
        {"pose 1e20 m away", [&] { return body->set_pose({{1e20f, 5, 0}, {1, 0, 0, 0}}), false; }},
        {"static actor 3e8 m away",
         [&] {
             // The shortest of the distances refused in this table, so the limit for a position is
             // no higher than 3e8 m.
             return holder->set_position({0, 0, 3e8f}), false;
         }},
        {"fixed shape 1e20 m away",
         [&] {
             return fixed->set_pose({{0, -1e20f, 0}, {1, 0, 0, 0}}), false;
         }},
        {"shape at an offset of 1e20 m",
         [&] {
             const placement_t far = {{0, 0, 1e20f}, {1, 0, 0, 0}};
             physics_shape_t* s = new_shape();
             return made(s->make_sphere(body, 1.0f, &far), s);
         }},
        {"box 1e30 m long",
         [&] {
             physics_shape_t* s = new_shape();
             return made(s->make_box(nullptr, {1, 1, 1e30f}, nullptr), s);
         }},
        {"ray without direction",
         [&] {
             physics_ray_collision_t hit;
             // The start lies above the body's box at y = 5 and well within 20 m of it, so a ray
             // with a default downward direction would report a hit.
             return scene->ray_closest(0, {0, 10, 0}, {0, 0, 0}, 20.0f, hit);
         }},
        {"rays without direction",
         [&] {
             array_dyn_t<physics_ray_collision_t> hits;
             scene->ray_all(0, {0, 10, 0}, {0, 0, 0}, 20.0f, hits);
             return hits.count() != 0;
         }},
        {"actor joined to itself",
         [&] {
             physics_joint_t* j = new_joint();
             return joined(j->make_ball(body, body, {0, 5, 0}), j);
         }},
        {"hinge without axis",
         [&] {
             physics_joint_t* j = new_joint();
             return joined(j->make_hinge(body, nullptr, {0, 5, 0}, {0, 0, 0}), j);
         }},
        {"motor axis NaN",
         [&] {
             physics_joint_t* j = new_joint();
             return joined(j->make_angular_motor(body, nullptr, {nan, 1, 0}), j);
         }},
    };
    // Copies taken before the first case. A reference to the pose would follow a wrong change and
    // the comparison would still pass.
    const placement_t pose = body->get_step_pose();
    const float mass = body->get_mass();
    for (const refusal_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log for each case, so the count of one means exactly one error from that
        // operation, not a total over the table.
        captured_messages_t log;
        EXPECT_FALSE(c.act());
        EXPECT_EQ(log.texts(MSG_ERROR).size(), 1u);
        // Compared byte for byte, so even a rotation that was merely normalised again would be
        // noticed.
        EXPECT_EQ(memcmp(&body->get_step_pose(), &pose, sizeof(pose)), 0);
        EXPECT_EQ(body->get_mass(), mass);
    }
    // The loop compares only the body, so the fixed shape, which was also handed a zero rotation,
    // is checked here.
    EXPECT_EQ(fixed->world_pose.orientation.w, 1.0f);
    body->set_sleeping(false);
    run_steps(3); // nothing bad reached the library

    // A placement made without values is the identity and passes.
    captured_messages_t log;
    body->set_pose(placement_t{});
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(body->get_step_pose().orientation.w, 1.0f);
    run_steps(1);
}

} // namespace

// Hands every motion value of an actor a non-finite one, from a function the refusals can name
// (outside the unnamed namespace, so that the program exports its name).
__attribute__((noinline)) void hand_in_not_finite(physics_actor_dynamic_t* body);
void hand_in_not_finite(physics_actor_dynamic_t* body) {
    // Only y is NaN, so a check that looked at the first component alone would let it pass.
    const vec3_t nan = {0.0f, std::nanf(""), 0.0f};
    const vec3_t one = {1.0f, 0.0f, 0.0f};
    body->set_linear_velocity(nan);
    body->set_angular_velocity(nan);
    body->add_force(nan);
    body->add_rel_force(nan);
    body->set_force(nan);
    // The calls with a point alternate between a bad force and a bad point, because either
    // argument on its own must cause the refusal.
    body->add_force_at_pos(nan, one);
    body->add_force_at_rel_pos(one, nan);
    body->add_rel_force_at_pos(nan, one);
    body->add_rel_force_at_rel_pos(one, nan);
    body->add_torque(nan);
    body->add_rel_torque(nan);
    body->set_torque(nan);
}

namespace {

// Nothing non-finite reaches ODE: each value is refused, and each call site is named once.
TEST_F(ode_objects_fixture_t, NonFiniteMotionNeverReachesTheLibrary) {
    physics_actor_dynamic_t* body = body_at({0.0f, 3.0f, 0.0f});
    body->set_sleeping(false);
    captured_messages_t log;
    hand_in_not_finite(body);
    const std::vector<std::string> errors = log.texts(MSG_ERROR);
    // One error for each of the twelve calls in the helper. A call added or removed there changes
    // both counts in this test.
    EXPECT_EQ(errors.size(), 12u);
    for (const std::string& e : errors)
        EXPECT_NE(e.find(": not finite, from hand_in_not_finite("), std::string::npos) << e;
    // The text holds the caller's full signature, so renaming the helper, changing its parameter
    // or moving it into a namespace means changing this string.
    EXPECT_EQ(errors.front(),
              "[Ode] Refused linear velocity: not finite, from "
              "hand_in_not_finite(kelvo::physics_actor_dynamic_t*).");
    // The same twelve call sites run again. They have been reported already, so the count stays at
    // 12.
    hand_in_not_finite(body);
    EXPECT_EQ(log.texts(MSG_ERROR).size(), 12u);
    run_steps(3);
    // A NaN velocity or force that got through would have spread to the position during the steps
    // above.
    const dReal* at = dBodyGetPosition(static_cast<ode_actor_t*>(body)->body);
    EXPECT_TRUE(std::isfinite(at[0]) && std::isfinite(at[1]) && std::isfinite(at[2]));
}

// Planes are fixed in the world: an actor is refused, a local pose moves the equation, and
// moving one afterwards is refused (ODE would stop the program).
TEST_F(ode_objects_fixture_t, PlanesStayFixedInTheWorld) {
    captured_messages_t log;
    physics_actor_dynamic_t* body = body_at({0.0f, 3.0f, 0.0f});
    physics_shape_t* on_actor = new_shape();
    EXPECT_FALSE(on_actor->make_plane(body, 0, 1, 0, 0, nullptr));
    EXPECT_EQ(on_actor->get_backend_geom(), nullptr);
    physics_actor_t* holder = scene->create_static_actor();
    actors.push_back(holder);
    EXPECT_FALSE(new_shape()->make_plane(holder, 0, 1, 0, 0, nullptr));

    // y = 0 raised by 2 and tilted: a x + b y + c z = d with d = 2 for the untilted normal.
    physics_shape_t* ground = new_shape();
    const placement_t raised = {{0.0f, 2.0f, 0.0f}, {1, 0, 0, 0}};
    // The pose is folded into the equation when the plane is made: the normal stays (0, 1, 0) and
    // d becomes 0 + 1 x 2 = 2.
    ASSERT_TRUE(ground->make_plane(nullptr, 0, 1, 0, 0, &raised));
    dVector4 plane;
    dGeomPlaneGetParams(as_ode(ground)->geom, plane);
    EXPECT_NEAR(plane[1], 1.0, 1e-6);
    EXPECT_NEAR(plane[3], 2.0, 1e-6);
    ground->set_pose({{0.0f, 5.0f, 0.0f}, {1, 0, 0, 0}});
    ground->set_position({0.0f, 5.0f, 0.0f});
    // A valid half turn about x, so the refusal comes from the shape being a plane and not from
    // the value. With the two calls before it, this makes the three errors counted next.
    ground->set_rotation({0.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_EQ(log.count("[Ode] A plane can not be moved.", MSG_ERROR), 3u);
    EXPECT_EQ(log.count("[Ode] A plane can not belong to an actor.", MSG_ERROR), 2u);

    // A ball dropped on it stops at the raised height.
    physics_shape_t* ball = new_shape();
    ball->make_sphere(body, 0.5f, nullptr);
    body->set_mass_sphere(1.0f, 0.5f);
    body->set_sleeping(false);
    // 60 steps are 2 s. The ball's lower side starts 0.5 m above the plane and falls that far in
    // about 0.32 s, which leaves the rest of the time for it to settle.
    run_steps(60);
    // The plane's height 2 plus the radius 0.5. Had the refused moves taken effect, the ball could
    // not rest here.
    EXPECT_NEAR(get_step_pose_world(body).position.y, 2.5f, 0.03f);
}

// The post is made while its actor is still at the origin and the actor is moved afterwards, so
// the shape has to follow a later move and not just start in the right place.
TEST_F(ode_objects_fixture_t, StaticActorMovesItsShapes) {
    physics_actor_t* holder = scene->create_static_actor();
    actors.push_back(holder);
    physics_shape_t* post = new_shape();
    post->make_box(holder, {1.0f, 4.0f, 1.0f}, nullptr);
    set_pose_world(holder, {{7.0f, 2.0f, 0.0f}, {1, 0, 0, 0}});
    physics_ray_collision_t hit;
    // No step runs between the move and the ray, so the new pose must already count for queries.
    // Left at the origin, the post would reach only to x = 0.5 and the ray at x = 7 would miss it.
    EXPECT_TRUE(ray_closest_world(scene, 0, {7.0f, 10.0f, 0.0f}, {0, -1, 0}, 20.0f, hit));
    EXPECT_EQ(hit.shape, post);
    EXPECT_NEAR(hit.distance, 6.0f, 1e-5f); // the top of the 4 m post at y = 4
}

} // namespace
