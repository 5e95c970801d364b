// The traffic fixture with a physics scene set up as a world's (ODE, its collision groups), a
// controller side that records scoring events, and helpers for car bodies and fixed shapes.
#pragma once

#include "physics/ode_fixture.h"
#include "traffic/traffic_fixture.h"

#include <list>
#include <memory>

namespace kelvo {

class traffic_physics_fixture : public traffic_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(traffic_fixture::SetUp());
        world->physics_server.reset(ode_create_server());
        ASSERT_NE(world->physics_server.get(), nullptr);
        world->physics_scene.reset(world->physics_server->create_scene(1.0f));
        scene = world->physics_scene.get();
        ASSERT_NE(scene, nullptr);
        world_scene_setup(scene);
        traffic->host = &host;
    }
    // The test's own objects go before the traffic's, and all before the scene.
    void TearDown() override {
        fixed.clear();
        bodies.clear();
        traffic_fixture::TearDown();
    }

    // A car body as the pool builds one: a box of sides 0.3 m above the car's origin, mass 400,
    // the traffic's listener and groups; wheels of radius 0.35 at the corners (their bottoms
    // 0.1 m below the origin once they are lowered for a crash).
    void give_body(traffic_car_t* c, const vec3_t& sides = {2.0f, 1.5f, 4.0f}) {
        physics_actor_dynamic_t* body = scene->create_dynamic_actor();
        ASSERT_NE(body, nullptr);
        body->set_mass_box(400.0f, sides);
        physics_shape_t* shape = scene->create_shape();
        const placement_t local = {{0.0f, 0.5f * sides.y + 0.3f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}};
        ASSERT_TRUE(make_box_world(&local, shape, sides, body));
        c->shapes.prepend_copy(c->shapes.count(), shape);
        c->body.reset(body);
        c->box_size = sides;
        c->length_sq = sides.z * sides.z;
        traffic->bind_body_shapes(c, TRAFFIC_GROUP_CAR);
        set_pose_world(body, {c->position, c->rotation});
        c->wheel_radius = 0.35f;
        const vec3_t corners[4] = {{-0.8f, 0.35f, -1.3f},
                                   {0.8f, 0.35f, -1.3f},
                                   {-0.8f, 0.35f, 1.3f},
                                   {0.8f, 0.35f, 1.3f}};
        for (uint32_t i = 0; i < 4; ++i)
            c->wheel_locators[i] = corners[i];
        c->wheel_count = 4;
    }
    // A shape fixed in the world: a box of sides centred at position, in group.
    physics_shape_t* fixed_box(const vec3_t& sides, const vec3_t& position, int32_t group = 0) {
        fixed.emplace_back(scene->create_shape());
        physics_shape_t* shape = fixed.back().get();
        shape->group = group;
        shape->make_box(nullptr, sides, nullptr);
        shape->set_pose({position, {1.0f, 0.0f, 0.0f, 0.0f}});
        return shape;
    }
    // The ground plane y = 0 in a road group (driving cars pass through it).
    void ground() {
        fixed.emplace_back(scene->create_shape());
        fixed.back()->group = 8;
        fixed.back()->make_plane(nullptr, 0.0f, 1.0f, 0.0f, 0.0f, nullptr);
    }
    // A dynamic box of sides at position in group, with a velocity.
    physics_actor_dynamic_t* moving_box(const vec3_t& sides, const vec3_t& position,
                                        const vec3_t& velocity, int32_t group) {
        bodies.emplace_back();
        body_t& b = bodies.back();
        b.actor.reset(scene->create_dynamic_actor());
        b.actor->set_mass_box(1000.0f, sides);
        b.shape.reset(scene->create_shape());
        b.shape->group = group;
        b.shape->make_box(b.actor.get(), sides, nullptr);
        set_position_world(b.actor.get(), position);
        set_linear_velocity_world(b.actor.get(), velocity);
        return b.actor.get();
    }
    void drop_moving() { bodies.clear(); }

    // The shape is destroyed first (members go in reverse order).
    struct body_t {
        std::unique_ptr<physics_actor_dynamic_t> actor;
        std::unique_ptr<physics_shape_t> shape;
    };
    physics_scene_t* scene = nullptr;
    traffic_test_host_t host;
    std::vector<std::unique_ptr<physics_shape_t>> fixed;
    std::list<body_t> bodies;
};

} // namespace kelvo
