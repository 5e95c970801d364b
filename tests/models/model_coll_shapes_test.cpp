// Physics shapes from model collision on ODE: one shape per primitive in file order with the
// file's poses, materials and surfaces, attached to an actor or placed in the world; meshes
// with widened indices; shapes that find no room leave the scene; a box model dropped on a
// mesh model's shapes comes to rest.
#include "../physics/ode_fixture.h"
#include "models/model_coll_shapes.h"
#include "models/model_fixture.h"

#include <cmath>

namespace kelvo {
namespace {

bool same_point(const vec3_t& a, const vec3_t& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

class ModelCollShapesTest : public model_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(model_fixture::SetUp());
        server = ode_create_server();
        ASSERT_NE(server, nullptr);
        scene = server->create_scene(1.0f);
        ASSERT_NE(scene, nullptr);
        world_scene_setup(scene);
    }
    void TearDown() override {
        for (physics_shape_t* shape : shapes)
            delete shape;
        delete actor;
        delete scene;
        delete server;
        model_fixture::TearDown();
    }
    model_coll_u* load(const model_write::collision_t& c, const char* path = "/m/c.kmc") {
        write_file(path, model_write::write_collision(c));
        return get_model_coll_resource(path);
    }
    // A box of sides (2, 1, 2) at (1, 0, 0) of material 1, a sphere of radius 0.5 at (0, 2, 0)
    // and a 10 x 10 floor mesh of two triangles at y = 0 of material 0.
    static model_write::collision_t sample() {
        using namespace model_write;
        collision_t c;
        c.materials = {MAT_ROAD, MAT_RUBBER};
        primitive_t box;
        box.material = 1;
        box.surface = 0.25f;
        box.centre = {1, 0, 0};
        box.sides = {2, 1, 2};
        primitive_t sphere;
        sphere.kind = MODEL_PRIM_SPHERE;
        sphere.centre = {0, 2, 0};
        sphere.radius = 0.5f;
        primitive_t mesh;
        mesh.kind = MODEL_PRIM_MESH;
        mesh.surface = 0.75f;
        c.primitives = {box, sphere, mesh};
        c.meshes = {{{{-5, 0, -5}, {5, 0, -5}, {-5, 0, 5}, {5, 0, 5}}, {0, 2, 1, 1, 2, 3}}};
        return c;
    }

    physics_server_t* server = nullptr;
    physics_scene_t* scene = nullptr;
    physics_actor_dynamic_t* actor = nullptr;
    array_dyn_t<physics_shape_t*> shapes;
};

TEST_F(ModelCollShapesTest, OneShapePerPrimitiveOnAnActor) {
    model_coll_u* coll = load(sample());
    ASSERT_NE(coll, nullptr);
    actor = scene->create_dynamic_actor();
    ASSERT_TRUE(physics_shapes_from_collision(scene, actor, shapes, coll));
    ASSERT_EQ(shapes.count(), 3u);
    const int32_t kinds[] = {PHYSICS_SHAPE_BOX, PHYSICS_SHAPE_SPHERE, PHYSICS_SHAPE_TRIMESH};
    const int32_t materials[] = {MAT_RUBBER, MAT_ROAD, MAT_ROAD};
    const float surfaces[] = {0.25f, 0.0f, 0.75f};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(shapes[i]->kind, kinds[i]) << i;
        EXPECT_EQ(shapes[i]->material, materials[i]) << i;
        EXPECT_EQ(shapes[i]->surface, surfaces[i]) << i;
        EXPECT_EQ(shapes[i]->actor, actor) << i;
    }
    EXPECT_TRUE(same_point(shapes[0]->local_pose.position, {1, 0, 0}));
    EXPECT_EQ(shapes[0]->params[0], 2.0f);
    EXPECT_TRUE(same_point(shapes[1]->local_pose.position, {0, 2, 0}));
    // The mesh: two triangles, its indices widened to 32 bits.
    EXPECT_EQ(shapes[2]->mesh_vertex_count, 4u);
    ASSERT_EQ(shapes[2]->mesh_index_count, 6u);
    const uint32_t wide[] = {0, 2, 1, 1, 2, 3};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(shapes[2]->mesh_indices[i], wide[i]);
    EXPECT_EQ(scene->count_shapes_of(actor), 3u);
}

TEST_F(ModelCollShapesTest, WithoutActorShapesArePlacedInTheWorld) {
    model_coll_u* coll = load(sample());
    ASSERT_NE(coll, nullptr);
    ASSERT_TRUE(physics_shapes_from_collision(scene, nullptr, shapes, coll));
    ASSERT_EQ(shapes.count(), 3u);
    EXPECT_EQ(shapes[0]->actor, nullptr);
    EXPECT_TRUE(same_point(shapes[0]->world_position(), {1, 0, 0}));
    EXPECT_TRUE(same_point(shapes[1]->world_position(), {0, 2, 0}));
    EXPECT_EQ(shapes[1]->params[0], 0.5f);
}

// A placement moves, scales and turns every primitive: positions through the rotation, a
// primitive's own turn after the placement's, a plane's equation through the whole placement.
TEST_F(ModelCollShapesTest, PlacementTurnsScalesAndMovesThePrimitives) {
    model_write::collision_t c = sample();
    // The box turned a quarter about x; a plane x = 1.
    c.primitives[0].orientation = quat_from_axis_angle(MATH_PI / 2, {1, 0, 0});
    // A capsule at (0, 0, 1), before a plane x = 1.
    model_write::primitive_t capsule;
    capsule.kind = MODEL_PRIM_CAPSULE;
    capsule.centre = {0, 0, 1};
    c.primitives.push_back(capsule);
    model_write::primitive_t plane;
    plane.kind = MODEL_PRIM_PLANE;
    plane.plane = {1, 0, 0, 1};
    c.primitives.push_back(plane);
    model_coll_u* coll = load(c);
    ASSERT_NE(coll, nullptr);
    collision_shape_builder_t builder;
    builder.scene = scene;
    builder.output = &shapes;
    builder.position = {10, 0, 0};
    builder.scale = 2;
    builder.rotation = quat_from_axis_angle(MATH_PI / 2, {0, 1, 0}); // x to -z, z to x
    ASSERT_TRUE(coll->visit_primitives(builder));
    ASSERT_EQ(shapes.count(), 5u);
    auto near = [](const vec3_t& a, const vec3_t& b) {
        return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f &&
               std::fabs(a.z - b.z) < 1e-4f;
    };
    const vec3_t up = {0, 1, 0};
    // The box: (1, 0, 0) x 2 turned to (0, 0, -2); its up goes to z by its own turn, then to
    // x by the placement's.
    EXPECT_TRUE(near(shapes[0]->world_position(), {10, 0, -2}));
    EXPECT_TRUE(near(quat_rotate_vec3(up, shapes[0]->world_rotation()), {1, 0, 0}));
    EXPECT_EQ(shapes[0]->params[0], 4.0f);
    // The sphere and the mesh carry the placement's rotation.
    EXPECT_TRUE(near(shapes[1]->world_position(), {10, 4, 0}));
    EXPECT_EQ(shapes[1]->params[0], 1.0f);
    const vec3_t x = {1, 0, 0};
    for (uint32_t i : {1u, 2u}) {
        EXPECT_TRUE(near(quat_rotate_vec3(x, shapes[i]->world_rotation()), {0, 0, -1})) << i;
    }
    EXPECT_TRUE(near(shapes[2]->world_position(), {10, 0, 0}));
    // The capsule: (0, 0, 1) x 2 turned to (2, 0, 0), radius and length doubled.
    EXPECT_EQ(shapes[3]->kind, PHYSICS_SHAPE_CAPSULE);
    EXPECT_TRUE(near(shapes[3]->world_position(), {12, 0, 0}));
    EXPECT_EQ(shapes[3]->params[0], 1.0f);
    EXPECT_EQ(shapes[3]->params[1], 2.0f);
    // The plane x = 1 of the model: x = 2 once scaled, turned to -z = 2; the move along x
    // keeps it there.
    const float equation[] = {0, 0, -1, 2};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(shapes[4]->params[k], equation[k], 1e-5f) << k;
}

// With an actor the shapes keep the primitives' poses on it: the placement is not used.
TEST_F(ModelCollShapesTest, ActorShapesIgnoreThePlacement) {
    model_coll_u* coll = load(sample());
    ASSERT_NE(coll, nullptr);
    actor = scene->create_dynamic_actor();
    collision_shape_builder_t builder;
    builder.scene = scene;
    builder.actor = actor;
    builder.output = &shapes;
    builder.position = {10, 0, 0};
    builder.rotation = quat_from_axis_angle(MATH_PI / 2, {0, 1, 0});
    ASSERT_TRUE(coll->visit_primitives(builder));
    ASSERT_EQ(shapes.count(), 3u);
    EXPECT_TRUE(same_point(shapes[0]->local_pose.position, {1, 0, 0}));
    EXPECT_TRUE(same_point(shapes[2]->local_pose.position, {0, 0, 0}));
    EXPECT_EQ(shapes[2]->local_pose.orientation.w, 1.0f);
    // Nor is the body moved by it.
    scene->set_gravity({0, 0, 0});
    actor->set_mass_box(10.0f, {1, 1, 1});
    server->advance(1.0f / 30.0f + 1e-6f);
    EXPECT_TRUE(same_point(get_pose_world(actor).position, {0, 0, 0}));
}

// A target that cannot grow: the shapes past its room are deleted, leaving the scene.
TEST_F(ModelCollShapesTest, ShapesWithoutRoomLeaveTheScene) {
    model_coll_u* coll = load(sample());
    ASSERT_NE(coll, nullptr);
    array_local_t<physics_shape_t*, 2> two;
    EXPECT_TRUE(physics_shapes_from_collision(scene, nullptr, two, coll));
    ASSERT_EQ(two.count(), 2u);
    EXPECT_EQ(scene->shapes.count(), 2u);
    for (physics_shape_t* shape : two)
        shapes.prepend_copy(shapes.count(), shape);
}

TEST_F(ModelCollShapesTest, BoxModelComesToRestOnMeshModel) {
    model_write::collision_t floor = sample();
    floor.primitives = {floor.primitives[2]};
    model_write::collision_t crate;
    crate.materials = {MAT_ROAD};
    crate.primitives.resize(1);
    crate.primitives[0].sides = {1, 1, 1};
    model_coll_u* floor_coll = load(floor, "/m/floor.kmc");
    model_coll_u* crate_coll = load(crate, "/m/crate.kmc");
    ASSERT_NE(floor_coll, nullptr);
    ASSERT_NE(crate_coll, nullptr);
    ASSERT_TRUE(physics_shapes_from_collision(scene, nullptr, shapes, floor_coll));
    actor = scene->create_dynamic_actor();
    actor->set_mass_box(10.0f, {1, 1, 1});
    set_position_world(actor, {0.0f, 3.0f, 0.0f});
    actor->set_sleeping(false);
    ASSERT_TRUE(physics_shapes_from_collision(scene, actor, shapes, crate_coll));
    ASSERT_EQ(shapes.count(), 2u);
    for (uint32_t i = 0; i < 120; ++i)
        server->advance(1.0f / 30.0f + 1e-6f);
    const vec3_t v = actor->get_linear_velocity();
    EXPECT_LT(vec3_dot(v, v), 1e-4f);
    EXPECT_NEAR(get_pose_world(actor).position.y, 0.5f, 0.05f);
}

} // namespace
} // namespace kelvo
