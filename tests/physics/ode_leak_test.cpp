#include "physics/ode/ode_server.h"

#include "../kernel/sys_messages.h"
#include "kernel/mm/m_server.h"
#include "physics/physics_frames.h"

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

// Every kind of object ODE allocates for: bodies, plain and transform geoms, a triangle mesh
// with its copies, joints, contacts of a few steps, ray queries.
void build_and_step(physics_scene_t* scene) {
    scene->set_gravity({0.0f, -9.81f, 0.0f});
    const float vertices[] = {-5, 0, -5, 5, 0, -5, -5, 0, 5, 5, 0, 5};
    const uint32_t indices[] = {0, 2, 1, 1, 2, 3};
    auto_ptr_t<physics_shape_t> floor(scene->create_shape());
    floor->init_trimesh(nullptr, vertices, 4, indices, 6);
    auto_ptr_t<physics_shape_t> plane(scene->create_shape());
    plane->make_plane(nullptr, 0, 1, 0, -1, nullptr);
    auto_ptr_t<physics_actor_dynamic_t> chassis(scene->create_dynamic_actor());
    auto_ptr_t<physics_actor_dynamic_t> wheel(scene->create_dynamic_actor());
    set_position_world(chassis.get(), {0.0f, 1.0f, 0.0f});
    set_position_world(wheel.get(), {1.0f, 0.5f, 0.0f});
    auto_ptr_t<physics_shape_t> body_box(scene->create_shape());
    const placement_t up = {{0.0f, 0.3f, 0.0f}, {1, 0, 0, 0}};
    body_box->make_box(chassis.get(), {1.0f, 0.5f, 2.0f}, &up);
    auto_ptr_t<physics_shape_t> tyre(scene->create_shape());
    tyre->make_capsule(wheel.get(), 0.2f, 0.4f, nullptr);
    chassis->set_mass_box(100.0f, {1.0f, 0.5f, 2.0f});
    wheel->set_mass_sphere(10.0f, 0.4f);
    auto_ptr_t<physics_joint_t> axle(scene->create_joint());
    axle->make_hinge2(chassis.get(), wheel.get(), {1.0f, 0.5f, 0.0f}, {0, 1, 0}, {1, 0, 0});
    auto_ptr_t<physics_actor_t> sign(scene->create_static_actor());
    auto_ptr_t<physics_shape_t> pole(scene->create_shape());
    pole->make_sphere(sign.get(), 0.3f, &up);
    chassis->set_sleeping(false);
    wheel->set_sleeping(false);
    for (int i = 0; i < 5; ++i)
        scene->advance(1.0f / 30.0f + 0.001f);
    array_dyn_t<physics_ray_collision_t> hits;
    ray_all_world(scene, 0, {0.0f, 5.0f, 0.0f}, {0, -1, 0}, 10.0f, hits);
    array_dyn_t<physics_triangle_t> triangles;
    scene->collect_triangles(body_box.get(), triangles);
}

// The counted heap is exact: ODE's hooks report every block.
TEST(ode_memory, HundredScenesLeaveTheCountedHeapAsTheyFoundIt) {
    const size_t start = mm_sys_usage();
    physics_server_t* server = ode_create_server();
    ASSERT_NE(server, nullptr);
    EXPECT_GT(mm_sys_usage(), start); // the library's own data is counted
    size_t after_first = 0;
    for (int i = 0; i < 100; ++i) {
        physics_scene_t* scene = server->create_scene(1.0f);
        ASSERT_NE(scene, nullptr);
        build_and_step(scene);
        delete scene;
        if (i == 0)
            after_first = mm_sys_usage();
    }
    // Scenes do not pile up: whatever the library caches, it caches once.
    EXPECT_EQ(mm_sys_usage(), after_first);
    delete server;
    EXPECT_EQ(mm_sys_usage(), start);
}

// A scene deleted before its objects hands their ODE parts back; the objects are deleted later
// without touching the dead world.
TEST(ode_memory, LeftoversOfADeletedSceneAreReleased) {
    const size_t start = mm_sys_usage();
    physics_server_t* server = ode_create_server();
    physics_scene_t* scene = server->create_scene(1.0f);
    physics_actor_dynamic_t* body = scene->create_dynamic_actor();
    physics_shape_t* shape = scene->create_shape();
    shape->make_sphere(body, 1.0f, nullptr);
    physics_joint_t* joint = scene->create_joint();
    joint->make_ball(body, nullptr, {0, 0, 0});
    delete scene;
    delete joint;
    delete shape;
    delete body;
    delete server;
    EXPECT_EQ(mm_sys_usage(), start);
}

// The library stays open while a scene outlives its server, and a server made meanwhile neither
// opens it a second time nor closes it under the scene.
TEST(ode_memory, SceneOutlivingItsServerIsDeletedSafely) {
    const size_t start = mm_sys_usage();
    physics_server_t* server = ode_create_server();
    physics_scene_t* scene = server->create_scene(1.0f);
    build_and_step(scene);
    {
        captured_messages_t log;
        delete server;
        EXPECT_TRUE(log.has("[phys] Remove all scenes first.", MSG_ERROR));
    }
    delete scene;
    EXPECT_EQ(mm_sys_usage(), start);

    server = ode_create_server();
    scene = server->create_scene(1.0f);
    delete server;
    physics_server_t* next = ode_create_server();
    ASSERT_NE(next, nullptr);
    delete scene;
    physics_scene_t* fresh = next->create_scene(1.0f);
    build_and_step(fresh);
    delete fresh;
    delete next;
    EXPECT_EQ(mm_sys_usage(), start);
}

} // namespace
