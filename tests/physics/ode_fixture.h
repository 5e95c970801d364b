// One ODE server and one scene set up as a world starts one: scale 1, 30 steps a second,
// gravity -9.81, the five contact materials and the collision-group table of the world.
#pragma once

#include "kernel/math/maths.h"
#include "physics/ode/ode_server.h"
#include "physics/physics_frames.h"

#include <gtest/gtest.h>

#include <ode/ode.h>

namespace kelvo {

// Material indices of the world: friction 0, 80, 30, 10, 10, no bounce.
enum : int32_t { MAT_ICE = 0, MAT_RUBBER = 1, MAT_ROAD = 2 };

inline void world_collide_set(physics_scene_t* scene, int32_t a, int32_t b, uint8_t on) {
    scene->collide[a][b] = on;
    scene->collide[b][a] = on;
}

// The table a world installs: 15 and 16 see only 8-14, 17 only 3 and 4, 7 only 1; 2 misses
// 3-5 and 3 misses 8-13.
inline void world_scene_setup(physics_scene_t* scene) {
    scene->set_step_rate(30);
    scene->move_origin({0.0f, 0.0f, 0.0f});
    scene->set_gravity({0.0f, -9.81f * scene->inv_scale, 0.0f});
    const float frictions[] = {0.0f, 80.0f, 30.0f, 10.0f, 10.0f};
    for (uint32_t i = 0; i < 5; ++i)
        scene->set_material(i, {0.0f, frictions[i], 0.0f});
    for (int32_t g = 0; g < 32; ++g)
        world_collide_set(scene, 15, g, 0);
    for (int32_t g = 8; g <= 14; ++g)
        world_collide_set(scene, 15, g, 1);
    for (int32_t g = 8; g <= 13; ++g)
        world_collide_set(scene, 3, g, 0);
    for (int32_t g : {3, 4, 5})
        world_collide_set(scene, 2, g, 0);
    for (int32_t g = 0; g < 32; ++g)
        world_collide_set(scene, 7, g, 0);
    world_collide_set(scene, 7, 1, 1);
    for (int32_t g = 0; g < 32; ++g)
        world_collide_set(scene, 16, g, 0);
    for (int32_t g = 8; g <= 14; ++g)
        world_collide_set(scene, 16, g, 1);
    for (int32_t g = 0; g < 32; ++g)
        world_collide_set(scene, 17, g, 0);
    for (int32_t g : {3, 4})
        world_collide_set(scene, 17, g, 1);
}

class ode_fixture_t : public testing::Test {
  protected:
    void SetUp() override {
        server = ode_create_server();
        ASSERT_NE(server, nullptr);
        scene = server->create_scene(1.0f);
        ASSERT_NE(scene, nullptr);
        world_scene_setup(scene);
    }
    void TearDown() override {
        for (physics_joint_t* joint : joints)
            delete joint;
        for (physics_shape_t* shape : shapes)
            delete shape;
        for (physics_actor_t* actor : actors)
            delete actor;
        delete scene;
        delete server;
    }

    // Objects made here are deleted by the fixture.
    physics_actor_dynamic_t* body_at(const vec3_t& position) {
        physics_actor_dynamic_t* body = scene->create_dynamic_actor();
        actors.push_back(body);
        set_position_world(body, position);
        return body;
    }
    physics_shape_t* new_shape() {
        shapes.push_back(scene->create_shape());
        return shapes.back();
    }
    physics_joint_t* new_joint() {
        joints.push_back(scene->create_joint());
        return joints.back();
    }
    // A box of the given sizes on body (its first shape, centred) or fixed at position.
    physics_shape_t* box(physics_actor_t* body, const vec3_t& sizes, const vec3_t& position = {},
                         int32_t material = MAT_ICE, int32_t group = 0) {
        physics_shape_t* shape = new_shape();
        shape->group = group;
        shape->set_material(material);
        shape->make_box(body, sizes, nullptr);
        if (!body)
            shape->set_pose({position, {1, 0, 0, 0}});
        return shape;
    }
    // A square floor of two triangles at height y, 2 x half wide, fixed in the world.
    physics_shape_t* floor_mesh(float y, float half, int32_t material = MAT_ICE) {
        const float vertices[] = {-half, y, -half, half, y, -half, -half, y, half, half, y, half};
        const uint32_t indices[] = {0, 2, 1, 1, 2, 3};
        physics_shape_t* shape = new_shape();
        shape->set_material(material);
        EXPECT_TRUE(shape->init_trimesh(nullptr, vertices, 4, indices, 6));
        return shape;
    }
    void run_steps(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            server->advance(1.0f / 30.0f + 1e-6f);
    }

    physics_server_t* server = nullptr;
    physics_scene_t* scene = nullptr;
    std::vector<physics_actor_t*> actors;
    std::vector<physics_shape_t*> shapes;
    std::vector<physics_joint_t*> joints;
};

} // namespace kelvo
