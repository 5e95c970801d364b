// Road collision: the shapes of every road configuration face up (walls stand vertical), carry
// their material's group and surface 2, a ray cast down finds the road's height, a ball rests on
// a terrain strip, a wall stops a box unless "No Boundary" is set, railing pieces keep their
// triangles and terrain edges get their strip only.
#include "physics/physics.h"
#include "render/formats/material/r_substance.h"
#include "world_render/road/road_world_fixture.h"

#include <memory>

namespace kelvo {
namespace {

class road_shapes_test : public road_world_fixture {
  protected:
    void TearDown() override {
        substance_set_collision_group(0, nullptr);
        road_world_fixture::TearDown();
    }
    static vec3_t mesh_vertex(const physics_shape_t* shape, uint32_t i) {
        const float* v = shape->mesh_vertices + 3 * shape->mesh_indices[i];
        return {v[0], v[1], v[2]};
    }
    // The unit normal of triangle t of a mesh; zero for a degenerate one.
    static vec3_t face_normal(const physics_shape_t* shape, uint32_t t) {
        const vec3_t a = mesh_vertex(shape, 3 * t), b = mesh_vertex(shape, 3 * t + 1),
                     c = mesh_vertex(shape, 3 * t + 2);
        vec3_t n = vec3_cross(c - a, b - a); // (b - a) x (c - a)
        vec3_normalize_safe(n);
        return n;
    }
    physics_scene_t* scene() { return world->physics_scene.get(); }

    // Steps the scene for seconds.
    void run(float seconds) {
        for (uint32_t step = 0; step < uint32_t(seconds * 30.0f); ++step)
            scene()->advance(1.0f / 30.0f + 1e-6f);
    }
};

// Shapes in order: right strip and wall, left strip and wall, the surface, the centre strip.
TEST_F(road_shapes_test, every_triangle_faces_up_and_walls_stand_vertical) {
    static const int32_t group = 11;
    substance_set_collision_group(0, &group);
    struct case_t {
        const char* name;
        int32_t look;
        uint32_t flags;
        int16_t right_quads, left_quads;
        uint32_t surface_strips;
        std::vector<char> kinds; // s strip, w wall, r road surface, c centre strip
    } cases[] = {
        {"plain", 0, 0, 8, 8, 1, {'s', 'w', 's', 'w', 'r'}},
        {"centre strip", 1, 0, 8, 8, 2, {'s', 'w', 's', 'w', 'r', 'c'}},
        {"city", 0, ROAD_CITY, 8, 8, 3, {'s', 'w', 's', 'w', 'r'}},
        {"city, centre strip", 1, ROAD_CITY, 8, 8, 4, {'s', 'w', 's', 'w', 'r', 'c'}},
        {"no boundary", 0, ROAD_NO_BOUNDARY, 8, 2, 1, {'s', 's', 'r'}},
        {"left terrain only", 1, 0, 0, 3, 2, {'s', 'w', 'r', 'c'}},
        {"no terrain", 0, 0, 0, 0, 1, {'r'}},
    };
    float x0 = 0.0f;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        x0 += 1000.0f;
        road_item_u* road = add_road({x0, 0, 0}, {x0, 0, -60}, c.flags, c.right_quads);
        road->look = c.look;
        road->left.quad_count = c.left_quads;
        segment_t* s = build(road);
        ASSERT_TRUE(road_create_shapes(s, road, defs));
        EXPECT_NE(s->flags & SEGMENT_SHAPES, 0u);
        ASSERT_EQ(s->shapes.count(), c.kinds.size());
        const uint32_t n = road->step_count();
        for (uint32_t i = 0; i < c.kinds.size(); ++i) {
            const physics_shape_t* shape = s->shapes[i].get();
            const char kind = c.kinds[i];
            EXPECT_EQ(shape->kind, PHYSICS_SHAPE_TRIMESH);
            EXPECT_EQ(shape->material, 2);
            EXPECT_EQ(shape->group, kind == 'w' ? 8 : 11) << kind;
            const uint32_t triangles = shape->mesh_index_count / 3;
            if (kind == 'w')
                EXPECT_EQ(triangles, 2 * n);
            if (kind == 'r')
                EXPECT_EQ(triangles, 2 * n * c.surface_strips);
            for (uint32_t t = 0; t < triangles; ++t) {
                const vec3_t normal = face_normal(shape, t);
                if (kind == 'w')
                    EXPECT_NEAR(normal.y, 0.0f, 1e-6f) << t;
                else
                    EXPECT_GT(normal.y, 0.5f) << kind << " " << t;
            }
        }
    }
}

// A ray cast down at 20 points over the road (carriageways, centre strip, city sidewalks) finds
// the road 0.5 m up (and the sidewalk 0.2 m above that).
TEST_F(road_shapes_test, a_ray_cast_down_finds_the_road_height) {
    struct case_t {
        const char* name;
        int32_t look;
        uint32_t flags;
    } cases[] = {{"plain", 0, 0}, {"centre strip", 1, 0}, {"city", 0, ROAD_CITY}};
    float x0 = 0.0f;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        x0 += 1000.0f;
        road_item_u* road = add_road({x0, 0, 0}, {x0, 0, -60}, c.flags);
        road->look = c.look;
        road->right.height_offset = road->left.height_offset = 50;
        segment_t* s = build(road);
        ASSERT_TRUE(road_create_shapes(s, road, defs));
        // The city road's point 6 m left lies on its sidewalk.
        const bool city = c.flags == ROAD_CITY;
        const float across[5] = {city ? -6.0f : -4.5f, -2.0f, 0.0f, 1.5f, 3.9f};
        for (uint32_t a = 0; a < 5; ++a)
            for (uint32_t z = 0; z < 4; ++z) {
                physics_ray_collision_t hit;
                const vec3_t origin = {x0 + across[a], 40.0f, -5.0f - 15.0f * float(z)};
                ASSERT_TRUE(scene()->ray_closest(1, origin, {0, -1, 0}, 100.0f, hit))
                    << across[a] << " " << z;
                EXPECT_NEAR(hit.position.y, city && a == 0 ? 0.7f : 0.5f, 1e-4f)
                    << across[a] << " " << z;
            }
    }
}

TEST_F(road_shapes_test, a_ball_dropped_on_a_terrain_strip_rests_on_it) {
    road_item_u* road = add_road({0, 0, 0}, {0, 0, -60});
    road->right.profile_coef = 0.0f;
    segment_t* s = build(road);
    ASSERT_TRUE(road_create_shapes(s, road, defs));
    // Over the strip's point 2 of section 2, 4 m beyond the strip's base.
    const vec3_t ground = vertex_position(strip_vertex(s, road, 0, 2, 2));
    std::unique_ptr<physics_actor_dynamic_t> ball(scene()->create_dynamic_actor());
    ASSERT_NE(ball, nullptr);
    ball->set_position({ground.x, ground.y + 3.0f, ground.z});
    std::unique_ptr<physics_shape_t> shape(scene()->create_shape());
    ASSERT_TRUE(shape->make_sphere(ball.get(), 0.5f, nullptr));
    shape->group = 1;
    ball->set_mass_sphere(1.0f, 0.5f);
    ball->set_sleeping(false);
    run(4.0f);
    const vec3_t rest = ball->get_step_pose().position;
    EXPECT_NEAR(rest.y, ground.y + 0.5f, 0.1f);
    EXPECT_NEAR(rest.z, ground.z, 0.05f);
    EXPECT_NEAR(rest.x, ground.x, 0.05f);
    shape.reset();
    ball.reset();
}

// A box pushed across the flat right strip stops at the wall 6 m out (point 3), and slides past
// it with "No Boundary".
TEST_F(road_shapes_test, a_wall_stops_a_box_sliding_off_the_road) {
    for (uint32_t flags : {uint32_t(ROAD_NO_NOISE), uint32_t(ROAD_NO_NOISE | ROAD_NO_BOUNDARY)}) {
        SCOPED_TRACE(flags);
        road_item_u* road = add_road({0, 0, 0}, {0, 0, -60}, flags, 8);
        road->right.profile_coef = 0.0f;
        segment_t* s = build(road);
        ASSERT_TRUE(road_create_shapes(s, road, defs));
        std::unique_ptr<physics_actor_dynamic_t> box(scene()->create_dynamic_actor());
        ASSERT_NE(box, nullptr);
        box->set_position({1.0f, 0.6f, -30.0f});
        std::unique_ptr<physics_shape_t> shape(scene()->create_shape());
        ASSERT_TRUE(shape->make_box(box.get(), {1.0f, 1.0f, 1.0f}, nullptr));
        shape->group = 1;
        box->set_mass_box(100.0f, {1.0f, 1.0f, 1.0f});
        box->set_sleeping(false);
        box->set_linear_velocity({25.0f, 0.0f, 0.0f});
        float farthest = 0.0f;
        for (uint32_t step = 0; step < 90; ++step) {
            scene()->advance(1.0f / 30.0f + 1e-6f);
            farthest = std::max(farthest, box->get_step_pose().position.x);
        }
        if (flags & ROAD_NO_BOUNDARY)
            EXPECT_GT(farthest, 12.0f);
        else
            EXPECT_LT(farthest, 11.0f);
        shape.reset();
        box.reset();
        s->destroy_shapes();
    }
}

// Railing collision parts keep their triangles as drawn, in group 8; a terrain edge gets its
// strip and its railing part, never a wall.
TEST_F(road_shapes_test, railing_parts_and_terrain_edges) {
    static const int32_t group = 11;
    substance_set_collision_group(0, &group);
    road_item_u* road = add_road({0, 0, 0}, {0, 0, -60}, ROAD_NO_NOISE, 0);
    segment_t* s = build(road);
    pnct_vertex_t railing[4] = {};
    const float corners[4][3] = {{1, 0, 0}, {1, 1, 0}, {1, 0, -1}, {1, 1, -1}};
    for (uint32_t v = 0; v < 4; ++v)
        std::copy(corners[v], corners[v] + 3, railing[v].position);
    uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    s->vertex_data[10] = railing;
    s->vertex_counts[10] = 4;
    s->index_data[10] = indices;
    s->index_counts[10] = 6;
    ASSERT_TRUE(road_create_shapes(s, road, defs));
    ASSERT_EQ(s->shapes.count(), 2u); // surface, left railing
    const physics_shape_t* piece = s->shapes[1].get();
    EXPECT_EQ(piece->group, 8);
    ASSERT_EQ(piece->mesh_index_count, 6u);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(piece->mesh_indices[i], indices[i]);
    EXPECT_EQ(piece->mesh_vertices[4], 1.0f);
    s->destroy_shapes();
    s->vertex_counts[10] = s->index_counts[10] = 0;

    road_item_u* edge = add_road({100, 0, 0}, {100, 0, -40}, ROAD_TERRAIN_EDGE | 0x400, 6);
    segment_t* t = build(edge);
    t->vertex_data[9] = railing;
    t->vertex_counts[9] = 4;
    t->index_data[9] = indices;
    t->index_counts[9] = 6;
    ASSERT_TRUE(road_create_terrain_shapes(t, edge, defs));
    ASSERT_EQ(t->shapes.count(), 2u); // strip, right railing
    EXPECT_EQ(t->shapes[0]->group, 11);
    EXPECT_EQ(t->shapes[0]->mesh_index_count, 6u * 6u * 3u);
    EXPECT_EQ(t->shapes[1]->group, 8);
    t->destroy_shapes();
    t->vertex_counts[9] = t->index_counts[9] = 0;
    edge->length = 7.0f;
    EXPECT_FALSE(road_create_terrain_shapes(t, edge, defs));
}

// The material groups: the substance's group, 8 when it names none or an index lies outside its
// table.
TEST_F(road_shapes_test, material_groups_follow_the_substance) {
    road_item_u* road = add_road({0, 0, 0}, {0, 0, -60});
    EXPECT_EQ(road_material_col_group(road, defs), 8);
    EXPECT_EQ(terrain_material_col_group(road, 2, defs), 8);
    static const int32_t group = 5;
    substance_set_collision_group(0, &group);
    EXPECT_EQ(road_material_col_group(road, defs), 5);
    for (uint32_t side = 0; side < 3; ++side)
        EXPECT_EQ(terrain_material_col_group(road, side, defs), 5) << side;
    road->road_shader = 1;
    road->left.terrain_shader = 2;
    road->center_shader = -1;
    EXPECT_EQ(road_material_col_group(road, defs), 8);
    EXPECT_EQ(terrain_material_col_group(road, 0, defs), 5);
    EXPECT_EQ(terrain_material_col_group(road, 1, defs), 8);
    EXPECT_EQ(terrain_material_col_group(road, 2, defs), 8);
}

} // namespace
} // namespace kelvo
