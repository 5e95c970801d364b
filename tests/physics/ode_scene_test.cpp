#include "ode_fixture.h"

#include "../kernel/sys_messages.h"
#include "physics/ode/ode_local.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace kelvo;

namespace {

using ode_scene_fixture_t = ode_fixture_t;

// Counts the contacts its shape is told of.
struct contact_count_t : physics_contact_listener_t {
    void on_contact(physics_shape_t* shape, physics_shape_t* other, const vec3_t&,
                    const vec3_t& normal) override {
        ++count;
        last_normal = normal;
    }
    uint32_t count = 0;
    vec3_t last_normal = {};
};

// A unit box dropped from 2 m onto a two-triangle floor at y = 0.
TEST_F(ode_scene_fixture_t, BoxComesToRestOnTrimeshFloorAndSleeps) {
    floor_mesh(0.0f, 10.0f);
    physics_actor_dynamic_t* body = body_at({0.3f, 2.0f, -0.2f});
    physics_shape_t* shape = box(body, {1.0f, 1.0f, 1.0f});
    contact_count_t contacts;
    shape->set_listener(&contacts);
    body->set_mass_box(1.0f, {1.0f, 1.0f, 1.0f});
    body->set_sleeping(false);
    uint32_t steps = 0;
    while (!body->is_sleeping() && steps < 300) {
        run_steps(1);
        ++steps;
    }
    EXPECT_TRUE(body->is_sleeping()) << "still awake after " << steps << " steps";
    // 5 steps below the thresholds put it to sleep once it has landed (about 20 steps).
    EXPECT_LT(steps, 90u);
    EXPECT_NEAR(get_step_pose_world(body).position.y, 0.5f, 0.02f);
    // The box is told of normals pointing from the floor towards itself.
    EXPECT_GT(contacts.count, 0u);
    EXPECT_NEAR(contacts.last_normal.y, 1.0f, 1e-3f);
}

// A ball dropped from 2 m on a fixed box: restitution is the product of the two bounces and
// counts only above 0.0001 (0.01 x 0.01 is not above it).
TEST_F(ode_scene_fixture_t, BouncesMultiply) {
    struct bounce_case_t {
        float ball, ground;
        bool rebounds;
    };
    const bounce_case_t cases[] = {{1.0f, 0.9f, true}, {0.01f, 0.01f, false}, {1.0f, 0.0f, false}};
    float x = 0.0f;
    for (const bounce_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ball << " x " << c.ground);
        scene->set_material(5, {c.ball, 0.0f, 0.0f});
        scene->set_material(6, {c.ground, 0.0f, 0.0f});
        box(nullptr, {4.0f, 1.0f, 4.0f}, {x, -0.5f, 0.0f}, 6);
        physics_actor_dynamic_t* ball = body_at({x, 2.0f, 0.0f});
        physics_shape_t* shape = new_shape();
        shape->set_material(5);
        shape->make_sphere(ball, 0.25f, nullptr);
        ball->set_mass_sphere(1.0f, 0.25f);
        ball->set_sleeping(false);
        float lowest = 10.0f, highest_after = 0.0f;
        for (int i = 0; i < 45; ++i) {
            run_steps(1);
            const float y = get_step_pose_world(ball).position.y;
            if (y < lowest)
                lowest = y;
            else if (lowest < 0.35f)
                highest_after = std::max(highest_after, y);
        }
        EXPECT_EQ(highest_after > 1.0f, c.rebounds) << highest_after;
        x += 10.0f;
    }
}

// The surface a contact is built with: friction 80 x 30, restitution the product of the
// bounces. Restitution counts only above 0.0001, in the single precision of the materials:
// 0.01 x 0.01 lands exactly on it, the next float above does not.
TEST_F(ode_scene_fixture_t, ContactSurfaceTakesTheMaterialProducts) {
    struct surface_case_t {
        const char* name;
        float bounce1, bounce2;
        bool bounces;
    };
    const surface_case_t cases[] = {
        {"0.01 x 0.01 is 0.0001", 0.01f, 0.01f, false},
        {"just above 0.0001", std::nextafter(0.0001f, 1.0f), 1.0f, true},
        {"0.5 x 0.9", 0.5f, 0.9f, true},
        {"no bounce on one side", 1.0f, 0.0f, false},
    };
    physics_shape_t* s1 = new_shape();
    physics_shape_t* s2 = new_shape();
    s1->set_material(5);
    s2->set_material(6);
    for (const surface_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        scene->set_material(5, {c.bounce1, 80.0f, 0.0f});
        scene->set_material(6, {c.bounce2, 30.0f, 0.0f});
        const dSurfaceParameters surface = ode_contact_surface(*scene, *s1, *s2);
        EXPECT_EQ(surface.mode, c.bounces ? int(dContactBounce) : 0);
        EXPECT_EQ(surface.bounce, dReal(c.bounce1 * c.bounce2));
        EXPECT_EQ(surface.mu, 2400.0);
        EXPECT_EQ(surface.mu2, 0.0);
        EXPECT_EQ(surface.bounce_vel, 0.0);
        EXPECT_EQ(surface.soft_erp, 0.0);
        EXPECT_EQ(surface.soft_cfm, 0.0);
    }
}

// A unit box on a floor box tilted 30 degrees about z: it slides unless the product of the two
// frictions holds it (80 x 30 = 2400; any factor 0 gives 0).
TEST_F(ode_scene_fixture_t, FrictionsMultiplyOnASlope) {
    struct slope_case_t {
        int32_t box_material, floor_material;
        bool sticks;
    };
    const slope_case_t cases[] = {
        {MAT_RUBBER, MAT_ROAD, true},
        {MAT_RUBBER, MAT_ICE, false},
        {MAT_ICE, MAT_ROAD, false},
    };
    const quat_t tilt = quat_from_axis_angle(30.0f * MATH_DEG_TO_RAD, {0.0f, 0.0f, 1.0f});
    const vec3_t normal = quat_rotate_vec3({0.0f, 1.0f, 0.0f}, tilt);
    float z = 0.0f;
    for (const slope_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box_material << " on " << c.floor_material);
        // The slope's surface passes through (0, 0, z); the box rests on it.
        physics_shape_t* slope = new_shape();
        slope->set_material(c.floor_material);
        slope->make_box(nullptr, {40.0f, 1.0f, 10.0f}, nullptr);
        slope->set_pose({vec3_t{0.0f, 0.0f, z} - normal * 0.5f, tilt});
        const vec3_t start = vec3_t{0.0f, 0.0f, z} + normal * 0.5f;
        physics_actor_dynamic_t* body = body_at(start);
        set_pose_world(body, {start, tilt});
        box(body, {1.0f, 1.0f, 1.0f}, {}, c.box_material);
        body->set_mass_box(1.0f, {1.0f, 1.0f, 1.0f});
        body->set_sleeping(false);
        run_steps(60);
        const float moved = vec3_length(get_step_pose_world(body).position - start);
        if (c.sticks)
            EXPECT_LT(moved, 0.05f);
        else
            EXPECT_GT(moved, 2.0f);
        z += 20.0f;
    }
}

// A box of group a overlapping a fixed box of group b for one step.
TEST_F(ode_scene_fixture_t, GroupTableDecidesWhichPairsMeet) {
    struct pair_case_t {
        int32_t a, b;
        bool meet;
    };
    const pair_case_t cases[] = {{2, 3, false}, {3, 2, false}, {7, 1, true},
                                 {1, 7, true},  {7, 7, false}, {3, 15, false},
                                 {0, 0, true},  {3, 8, false}, {3, 14, true}};
    float x = 0.0f;
    for (const pair_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " against " << c.b);
        box(nullptr, {1.0f, 1.0f, 1.0f}, {x, 0.0f, 0.0f}, MAT_ICE, c.b);
        physics_actor_dynamic_t* body = body_at({x, 0.8f, 0.0f});
        physics_shape_t* shape = box(body, {1.0f, 1.0f, 1.0f}, {}, MAT_ICE, c.a);
        contact_count_t contacts;
        shape->set_listener(&contacts);
        body->set_sleeping(false);
        run_steps(1);
        EXPECT_EQ(contacts.count != 0, c.meet);
        shape->set_listener(nullptr);
        body->set_sleeping(true);
        x += 10.0f;
    }
}

// A unit box dropped from 0.1 m onto a fixed box for one second. A pair of groups marked in
// no_response is still told to the listener but gets no contact force, so the box falls through.
TEST_F(ode_scene_fixture_t, NoResponsePairsAreReportedButPassThrough) {
    scene->no_response[4][5] = 1;
    scene->no_response[5][4] = 1;
    struct response_case_t {
        int32_t body_group, floor_group;
        bool passes;
    };
    const response_case_t cases[] = {{4, 5, true}, {5, 4, true}, {4, 6, false}, {6, 5, false}};
    float x = 0.0f;
    for (const response_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.body_group << " on " << c.floor_group);
        box(nullptr, {2.0f, 1.0f, 2.0f}, {x, -0.5f, 0.0f}, MAT_ICE, c.floor_group);
        physics_actor_dynamic_t* body = body_at({x, 0.6f, 0.0f});
        physics_shape_t* shape = box(body, {1.0f, 1.0f, 1.0f}, {}, MAT_ICE, c.body_group);
        contact_count_t contacts;
        shape->set_listener(&contacts);
        body->set_mass_box(1.0f, {1.0f, 1.0f, 1.0f});
        body->set_sleeping(false);
        run_steps(30);
        EXPECT_GT(contacts.count, 0u);
        const float y = get_step_pose_world(body).position.y;
        if (c.passes) {
            EXPECT_LT(y, -2.0f);
        } else {
            EXPECT_NEAR(y, 0.5f, 0.05f);
        }
        shape->set_listener(nullptr);
        x += 10.0f;
    }
}

// Two awake bodies overlapping without gravity; the first carries a box and a sphere that both
// overlap the second's box. A joint between the two bodies keeps their shapes apart; a joint of
// one to the world does not, and the contacts of one shape pair do not hide the other pair.
TEST_F(ode_scene_fixture_t, JointedBodiesNeverMeet) {
    scene->set_gravity({0.0f, 0.0f, 0.0f});
    enum joint_kind_t { JOINT_NONE, JOINT_BETWEEN, JOINT_TO_WORLD };
    struct joint_case_t {
        const char* name;
        joint_kind_t joint;
        bool meet;
    };
    const joint_case_t cases[] = {{"no joint", JOINT_NONE, true},
                                  {"ball joint between them", JOINT_BETWEEN, false},
                                  {"first joined to the world", JOINT_TO_WORLD, true}};
    float x = 0.0f;
    for (const joint_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        physics_actor_dynamic_t* a = body_at({x, 0.0f, 0.0f});
        physics_actor_dynamic_t* b = body_at({x + 0.8f, 0.0f, 0.0f});
        physics_shape_t* cube = box(a, {1.0f, 1.0f, 1.0f});
        physics_shape_t* ball = new_shape();
        ball->make_sphere(a, 0.5f, nullptr);
        box(b, {1.0f, 1.0f, 1.0f});
        if (c.joint != JOINT_NONE) {
            physics_actor_t* other = c.joint == JOINT_BETWEEN ? b : nullptr;
            ASSERT_TRUE(new_joint()->make_ball(a, other, {x + 0.4f, 0.0f, 0.0f}));
        }
        contact_count_t cube_contacts, ball_contacts;
        cube->set_listener(&cube_contacts);
        ball->set_listener(&ball_contacts);
        a->set_sleeping(false);
        b->set_sleeping(false);
        run_steps(1);
        EXPECT_EQ(cube_contacts.count != 0, c.meet);
        EXPECT_EQ(ball_contacts.count != 0, c.meet);
        cube->set_listener(nullptr);
        ball->set_listener(nullptr);
        a->set_sleeping(true);
        b->set_sleeping(true);
        x += 10.0f;
    }
}

TEST_F(ode_scene_fixture_t, OwnShapesAndFixedShapesNeverMeet) {
    physics_actor_dynamic_t* body = body_at({0.0f, 0.0f, 0.0f});
    physics_shape_t* first = box(body, {1.0f, 1.0f, 1.0f});
    box(body, {1.0f, 1.0f, 1.0f});
    physics_shape_t* fixed_a = box(nullptr, {1.0f, 1.0f, 1.0f}, {20.0f, 0.0f, 0.0f});
    box(nullptr, {1.0f, 1.0f, 1.0f}, {20.0f, 0.2f, 0.0f});
    contact_count_t own, fixed;
    first->set_listener(&own);
    fixed_a->set_listener(&fixed);
    scene->set_gravity({0.0f, 0.0f, 0.0f});
    body->set_sleeping(false);
    run_steps(2);
    EXPECT_EQ(own.count, 0u);
    EXPECT_EQ(fixed.count, 0u);
}

// A box thrown at 1e12 m/s is 3e10 m away after one step, past the 32-bit cells of the hash
// space, which would stop the program in the next collision pass: it is left out with one
// error, its body stopped, and the scene goes on stepping its other bodies.
TEST_F(ode_scene_fixture_t, AShapeCarriedOutOfReachIsLeftOut) {
    floor_mesh(0.0f, 10.0f);
    physics_actor_dynamic_t* runaway = body_at({0.0f, 2.0f, 0.0f});
    physics_shape_t* thrown = box(runaway, {1.0f, 1.0f, 1.0f});
    runaway->set_mass_box(1.0f, {1.0f, 1.0f, 1.0f});
    physics_actor_dynamic_t* other = body_at({3.0f, 2.0f, 0.0f});
    box(other, {1.0f, 1.0f, 1.0f});
    other->set_mass_box(1.0f, {1.0f, 1.0f, 1.0f});
    other->set_sleeping(false);
    runaway->set_sleeping(false);
    runaway->set_linear_velocity({1e12f, 0.0f, 0.0f});
    captured_messages_t log;
    run_steps(30);
    const std::vector<std::string> errors = log.texts(MSG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("[Ode] A shape at (3.3", 0), 0u) << errors[0];
    EXPECT_FALSE(thrown->is_enabled());
    EXPECT_TRUE(runaway->is_sleeping());
    // The other box fell onto the floor meanwhile.
    EXPECT_NEAR(get_step_pose_world(other).position.y, 0.5f, 0.05f);
}

// Rays straight down from y = 5: a fixed box whose top is at y = 1, a trimesh floor at y = 0.
TEST_F(ode_scene_fixture_t, RaysDownReportUpwardNormalsAndDistances) {
    physics_shape_t* floor = floor_mesh(0.0f, 10.0f);
    physics_shape_t* block = box(nullptr, {1.0f, 1.0f, 1.0f}, {3.0f, 0.5f, 0.0f}, MAT_ICE, 8);
    struct ray_case_t {
        const char* name;
        vec3_t origin;
        int32_t group;
        physics_shape_t* shape;
        float distance;
    };
    const ray_case_t cases[] = {
        {"box", {3.0f, 5.0f, 0.0f}, 0, block, 4.0f},
        {"floor", {-3.0f, 5.0f, 0.0f}, 0, floor, 5.0f},
        {"box seen by group 15", {3.0f, 5.0f, 0.0f}, 15, block, 4.0f},
        {"floor unseen by group 15", {-3.0f, 5.0f, 0.0f}, 15, nullptr, PHYSICS_RAY_FAR},
        {"beyond the length", {-3.0f, 20.0f, 0.0f}, 0, nullptr, PHYSICS_RAY_FAR},
    };
    for (const ray_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        physics_ray_collision_t hit;
        EXPECT_EQ(ray_closest_world(scene, c.group, c.origin, {0.0f, -1.0f, 0.0f}, 10.0f, hit),
                  c.shape != nullptr);
        EXPECT_EQ(hit.shape, c.shape);
        EXPECT_FLOAT_EQ(hit.distance, c.distance);
        if (!c.shape)
            continue;
        EXPECT_NEAR(hit.normal.x, 0.0f, 1e-5f);
        EXPECT_NEAR(hit.normal.y, 1.0f, 1e-5f);
        EXPECT_NEAR(hit.normal.z, 0.0f, 1e-5f);
        EXPECT_NEAR(hit.position.y, 5.0f - c.distance, 1e-5f);
    }

    // Every hit, nearest first; a disabled shape is not hit.
    array_dyn_t<physics_ray_collision_t> all;
    EXPECT_EQ(ray_all_world(scene, 0, {3.0f, 5.0f, 0.0f}, {0.0f, -2.0f, 0.0f}, 10.0f, all), 2u);
    ASSERT_EQ(all.count(), 2u);
    EXPECT_EQ(all[0].shape, block);
    EXPECT_EQ(all[1].shape, floor);
    EXPECT_NEAR(all[1].distance, 5.0f, 1e-5f);
    block->disable();
    physics_ray_collision_t hit;
    EXPECT_TRUE(ray_closest_world(scene, 0, {3.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 10.0f, hit));
    EXPECT_EQ(hit.shape, floor);
}

TEST_F(ode_scene_fixture_t, RaysHitActorShapesWithTheirNormal) {
    physics_actor_dynamic_t* body = body_at({0.0f, 2.0f, 0.0f});
    physics_shape_t* shape = box(body, {2.0f, 2.0f, 2.0f});
    // From the side, towards -x: the hit face looks along +x.
    physics_ray_collision_t hit;
    ASSERT_TRUE(ray_closest_world(scene, 0, {5.0f, 2.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, 10.0f, hit));
    EXPECT_EQ(hit.shape, shape);
    EXPECT_NEAR(hit.normal.x, 1.0f, 1e-5f);
    EXPECT_NEAR(hit.distance, 4.0f, 1e-5f);
}

TEST_F(ode_scene_fixture_t, CollectTrianglesOfTheFixedMeshesAShapeTouches) {
    floor_mesh(0.0f, 10.0f);
    // Overlapping the floor across the diagonal that splits its two triangles.
    physics_actor_dynamic_t* body = body_at({0.0f, 0.4f, 0.0f});
    physics_shape_t* probe = box(body, {1.0f, 1.0f, 1.0f});
    array_dyn_t<physics_triangle_t> triangles;
    EXPECT_EQ(scene->collect_triangles(probe, triangles), 2u);
    for (const physics_triangle_t& t : triangles)
        for (const vec3_t& v : t.vertex)
            EXPECT_EQ(v.y, 0.0f);

    set_position_world(body, {0.0f, 5.0f, 0.0f});
    array_dyn_t<physics_triangle_t> none;
    EXPECT_EQ(scene->collect_triangles(probe, none), 0u);
}

// Mesh counts and indices come from model files; ODE would stop the program or read past the
// arrays on each of these.
TEST_F(ode_scene_fixture_t, BadTriangleMeshesAreRefused) {
    const float vertices[] = {-5, 0, -5, 5, 0, -5, -5, 0, 5, 5, 0, 5};
    struct mesh_case_t {
        const char* name;
        uint32_t vertex_count;
        std::vector<uint32_t> indices;
    };
    const mesh_case_t cases[] = {
        {"partial triangle", 4, {0, 2, 1, 1, 2}},
        {"index past the vertices", 4, {0, 2, 1, 1, 2, 4}},
        {"no triangles", 4, {}},
        {"no vertices", 0, {0, 0, 0}},
    };
    for (const mesh_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        captured_messages_t log;
        physics_shape_t* shape = new_shape();
        EXPECT_FALSE(shape->init_trimesh(nullptr, vertices, c.vertex_count, c.indices.data(),
                                         uint32_t(c.indices.size())));
        EXPECT_EQ(shape->kind, PHYSICS_SHAPE_NONE);
        EXPECT_EQ(shape->get_backend_geom(), nullptr);
        EXPECT_EQ(log.texts(MSG_ERROR).size(), 1u);
    }
    // The last vertex is the highest index a mesh may name.
    physics_shape_t* floor = new_shape();
    const uint32_t indices[] = {0, 2, 1, 1, 2, 3};
    ASSERT_TRUE(floor->init_trimesh(nullptr, vertices, 4, indices, 6));
    physics_actor_dynamic_t* body = body_at({0.0f, 0.4f, 0.0f});
    box(body, {1.0f, 1.0f, 1.0f});
    body->set_sleeping(false);
    run_steps(3);
}

// Shapes' materials are written directly like their groups: one outside the table stops the
// program where the contact would read it.
TEST_F(ode_scene_fixture_t, MaterialOutsideTheTableStopsInTheContact) {
    box(nullptr, {1.0f, 1.0f, 1.0f});
    physics_actor_dynamic_t* body = body_at({0.0f, 0.8f, 0.0f});
    physics_shape_t* shape = box(body, {1.0f, 1.0f, 1.0f});
    body->set_sleeping(false);
    for (int32_t material : {99, -1, int32_t(PHYSICS_MATERIALS)}) {
        SCOPED_TRACE(material);
        shape->material = material;
        EXPECT_DEATH(run_steps(1), "physics material index out of range");
    }
    shape->material = int32_t(PHYSICS_MATERIALS) - 1;
    run_steps(1);
}

TEST_F(ode_scene_fixture_t, SolverSettingsAndGravity) {
    dWorldID world = static_cast<dWorldID>(scene->get_backend_world());
    EXPECT_DOUBLE_EQ(dWorldGetERP(world), 0.2);
    EXPECT_NEAR(dWorldGetCFM(world), 0.00001, 1e-12);
    EXPECT_EQ(dWorldGetQuickStepNumIterations(world), 20);
    EXPECT_EQ(dWorldGetAutoDisableSteps(world), 5);
    EXPECT_FLOAT_EQ(scene->get_gravity().y, -9.81f);
    EXPECT_EQ(scene->get_backend_world() != nullptr, true);
    EXPECT_NE(scene->get_static_space(), scene->get_actor_space());
    EXPECT_EQ(server->get_backend(), nullptr);
}

TEST(ode_messages, LibraryReportsBecomeEngineMessages) {
    physics_server_t* server = ode_create_server();
    ASSERT_NE(server, nullptr);
    captured_messages_t log;
    dMessage(7, "note %d", 3);
    EXPECT_TRUE(log.has("[Ode] 7: note 3", MSG_WARNING));
    EXPECT_DEATH(dError(2, "bad %s", "thing"), "\\[Ode\\] 2: bad thing");
    EXPECT_DEATH(dDebug(3, "internal"), "\\[Ode\\] 3: internal");
    delete server;
}

} // namespace
