// Prefab collision: the "coll" pieces, one mesh per terrain strip in its material's group, the
// boundary wall from the markers unless "No Boundary" is set, and a ball that comes to rest on
// the junction.
#include "kernel/math/vector.h"
#include "render/formats/material/r_substance.h"
#include "world_render/prefab/prefab_build_fixture.h"

namespace kelvo {
namespace {

class prefab_shapes_test : public prefab_build_fixture {
  protected:
    // A built prefab of entry 0 with the strips of nodes 0 (4 rows) and 2 (2 rows, one point
    // short of a wall triangle when points is 1); node 1 has none.
    segment_t* built(prefab_item_u* prefab) {
        set_node(prefab, 0, 4, 0);
        set_node(prefab, 1, 0, 0);
        set_node(prefab, 2, 2, 0);
        segment_t* segment = new_segment();
        EXPECT_TRUE(prefab_build(segment, prefab, false));
        return segment;
    }
};

TEST_F(prefab_shapes_test, coll_pieces_strips_and_wall) {
    struct wall_case_t {
        uint32_t flags;
        uint32_t shapes; // coll piece, two strips, wall
    };
    for (const wall_case_t& c : {wall_case_t{0, 4}, wall_case_t{PREFAB_NO_BOUNDARY, 3}}) {
        SCOPED_TRACE(c.flags);
        prefab_item_u* prefab = add_prefab(0, 0, 0, 0, {-40.0f, 3.0f, 0.0f});
        prefab->map_flags = c.flags;
        segment_t* segment = built(prefab);
        ASSERT_TRUE(prefab_create_model_shapes(segment, prefab));
        ASSERT_TRUE(prefab_create_shapes(segment, prefab));
        ASSERT_EQ(segment->shapes.count(), c.shapes);
        for (uint32_t s = 0; s < c.shapes; ++s) {
            const physics_shape_t* shape = segment->shapes[s].get();
            EXPECT_EQ(shape->kind, PHYSICS_SHAPE_TRIMESH) << s;
            EXPECT_EQ(shape->group, 8) << s;
            EXPECT_EQ(shape->material, 2) << s;
        }
        // The coll square: two triangles, the second and third index swapped.
        const physics_shape_t* coll = segment->shapes[0].get();
        ASSERT_EQ(coll->mesh_index_count, 6u);
        EXPECT_EQ(coll->mesh_indices[1], 1u);
        EXPECT_EQ(coll->mesh_indices[2], 2u);
        EXPECT_FLOAT_EQ(coll->mesh_vertices[1], 3.0f);
        // Strips: every strip triangle rewound.
        const physics_shape_t* strip = segment->shapes[1].get();
        ASSERT_EQ(strip->mesh_index_count, segment->index_counts[1]);
        for (uint32_t i = 0; i < strip->mesh_index_count; i += 3) {
            EXPECT_EQ(strip->mesh_indices[i + 1], segment->index_data[1][i + 2]);
            EXPECT_EQ(strip->mesh_indices[i + 2], segment->index_data[1][i + 1]);
        }
        if (c.flags == 0) {
            // The wall: the markers of both strips (3 columns each), 2 x 2 quads, numbered on
            // across the strips.
            const physics_shape_t* wall = segment->shapes[3].get();
            EXPECT_EQ(wall->mesh_vertex_count, 12u);
            ASSERT_EQ(wall->mesh_index_count, 24u);
            const uint32_t second[6] = {6, 7, 8, 8, 7, 9};
            for (uint32_t i = 0; i < 6; ++i)
                EXPECT_EQ(wall->mesh_indices[12 + i], second[i]) << i;
            EXPECT_FLOAT_EQ(wall->mesh_vertices[1], segment->markers()[0].position[1]);
        }
        segments.clear();
        world->items.clear();
    }
}

TEST_F(prefab_shapes_test, model_without_coll_makes_no_shapes) {
    prefab_item_u* prefab = add_prefab(1, 0, 0, 0, {-40.0f, 0.0f, 0.0f});
    segment_t* segment = built(prefab);
    EXPECT_FALSE(prefab_create_model_shapes(segment, prefab));
    EXPECT_EQ(segment->shapes.count(), 0u);
}

TEST_F(prefab_shapes_test, prefab_without_strips_has_neither_strip_nor_wall_shapes) {
    prefab_item_u* prefab = add_prefab(0, 0, 0, 0, {-40.0f, 0.0f, 0.0f});
    segment_t* segment = new_segment();
    ASSERT_TRUE(prefab_build(segment, prefab, false));
    EXPECT_TRUE(prefab_create_shapes(segment, prefab));
    EXPECT_EQ(segment->shapes.count(), 0u);
}

TEST_F(prefab_shapes_test, strips_collide_in_their_substances_group) {
    prefab_item_u* prefab = add_prefab(0, 0, 0, 0, {-40.0f, 0.0f, 0.0f});
    EXPECT_EQ(prefab_terrain_collision_group(prefab, 0), 8) << "a substance without a group";
    // The group the substance names, unless it is no collision group.
    const int32_t groups[][2] = {{11, 11}, {0, 0}, {-1, 8}, {int32_t(PHYSICS_GROUPS), 8}};
    for (const auto& g : groups) {
        substance_set_collision_group(0, &g[0]);
        EXPECT_EQ(prefab_terrain_collision_group(prefab, 0), g[1]) << g[0];
    }
    static const int32_t group = 11;
    substance_set_collision_group(0, &group);
    segment_t* segment = built(prefab);
    ASSERT_TRUE(prefab_create_shapes(segment, prefab));
    ASSERT_EQ(segment->shapes.count(), 3u);
    EXPECT_EQ(segment->shapes[0]->group, 11);
    EXPECT_EQ(segment->shapes[2]->group, 8) << "the wall";
    prefab->node_terrain_shader[0] = 7; // outside the table
    EXPECT_EQ(prefab_terrain_collision_group(prefab, 0), 8);
    EXPECT_EQ(prefab_terrain_collision_group(prefab, PREFAB_NODES_MAX), 8);
    substance_set_collision_group(0, nullptr);
}

// A strip of one point has markers but no wall triangles; the wall's numbering counts them.
TEST_F(prefab_shapes_test, single_point_strip_adds_markers_but_no_wall_triangles) {
    prefab_item_u* prefab = add_prefab(3, 0, 0, 0, {-40.0f, 0.0f, 0.0f});
    set_node(prefab, 0, 4, 0);
    set_node(prefab, 1, 3, 0);
    segment_t* segment = new_segment();
    ASSERT_TRUE(prefab_build(segment, prefab, false));
    ASSERT_EQ(segment->index_counts[1], 0u);
    ASSERT_TRUE(prefab_create_shapes(segment, prefab));
    ASSERT_EQ(segment->shapes.count(), 2u); // node 1's strip and the wall
    const physics_shape_t* wall = segment->shapes[1].get();
    EXPECT_EQ(wall->mesh_vertex_count, 2u + 6u);
    ASSERT_EQ(wall->mesh_index_count, 12u);
    EXPECT_EQ(wall->mesh_indices[0], 2u);
}

TEST_F(prefab_shapes_test, ball_dropped_on_the_junction_rests_on_its_surface) {
    prefab_item_u* prefab = add_prefab(0, 1, 45, 0, {40.0f, 6.0f, 0.0f});
    segment_t* segment = built(prefab);
    ASSERT_TRUE(prefab_create_model_shapes(segment, prefab));
    ASSERT_TRUE(prefab_create_shapes(segment, prefab));
    physics_scene_t* scene = world->physics_scene.get();
    prefab->update_placement();
    const vec3_t centre = prefab->to_world({0.0f, 0.0f, 0.0f});
    std::unique_ptr<physics_actor_dynamic_t> ball(scene->create_dynamic_actor());
    ASSERT_NE(ball, nullptr);
    ball->set_position({centre.x, centre.y + 3.0f, centre.z});
    std::unique_ptr<physics_shape_t> shape(scene->create_shape());
    ASSERT_TRUE(shape->make_sphere(ball.get(), 0.5f, nullptr));
    shape->group = 1;
    ball->set_mass_sphere(1.0f, 0.5f);
    ball->set_sleeping(false);
    for (uint32_t step = 0; step < 120; ++step)
        scene->advance(1.0f / 30.0f + 1e-6f);
    EXPECT_NEAR(ball->get_step_pose().position.y, 6.5f, 0.05f);
    EXPECT_NEAR(ball->get_step_pose().position.x, centre.x, 0.05f);
    shape.reset();
    ball.reset();
}

} // namespace
} // namespace kelvo
