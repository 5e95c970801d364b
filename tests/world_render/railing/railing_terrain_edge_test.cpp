// A terrain edge carries its right railing only, and its collision pieces become a shape of
// group 8 beside its strip.
#include "physics/physics.h"
#include "world_render/railing/railing_fixture.h"

namespace kelvo {
namespace {

using RailingTerrainEdge = railing_fixture;

TEST_F(RailingTerrainEdge, OnlyTheRightRailingIsPlacedAndMadeSolid) {
    road_item_u* edge = straight(0.0f, 48.0f, ROAD_TERRAIN_EDGE | 0x400);
    edge->right.quad_count = 4;
    ASSERT_EQ(edge->terrain_step_count(), 3u);
    segments.push_back(std::make_unique<segment_t>(false));
    segment_t* s = segments.back().get();
    ASSERT_TRUE(road_build_terrain(s, edge, true, defs));
    const uint32_t right = RAILING_PART_VISUAL, left = RAILING_PART_VISUAL + 1;
    EXPECT_GT(s->index_counts[right], 0u);
    EXPECT_NE(s->protos[right], nullptr);
    EXPECT_EQ(s->index_counts[left], 0u);
    EXPECT_GT(s->index_counts[RAILING_PART_COLLISION], 0u);
    EXPECT_EQ(s->index_counts[RAILING_PART_COLLISION + 1], 0u);
    // Three steps: a start, a centre and an end piece of equal boxes.
    EXPECT_EQ(s->index_counts[right] % 3, 0u);

    ASSERT_TRUE(road_create_terrain_shapes(s, edge, defs));
    ASSERT_EQ(s->shapes.count(), 2u); // the strip, the right railing's collision
    const physics_shape_t* railing = s->shapes[1].get();
    EXPECT_EQ(railing->group, 8);
    EXPECT_EQ(railing->mesh_index_count, s->index_counts[RAILING_PART_COLLISION]);
    EXPECT_EQ(railing->mesh_vertex_count, s->vertex_counts[RAILING_PART_COLLISION]);
    s->destroy_shapes();
}

} // namespace
} // namespace kelvo
