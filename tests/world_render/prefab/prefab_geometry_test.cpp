// Prefab geometry: placement of the model on the slot-0 node, the part layout of pieces and
// strips, strip rows with profile heights and steps, boundary markers, the detached build, and
// vegetation that repeats on a rebuild.
#include "kernel/math/vector.h"
#include "render/draw/r_proto.h"
#include "segment/noise.h"
#include "segment/segment_cache.h"
#include "world_render/prefab/prefab_build_fixture.h"

#include <cmath>

namespace kelvo {
namespace {

class prefab_geometry_test : public prefab_build_fixture {};

float horizontal_distance(const vec3_t& a, const vec3_t& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

TEST_F(prefab_geometry_test, origin_node_lands_on_slot_0_turned_about_z_then_y) {
    const vec3_t slot0 = {100.0f, 5.0f, -40.0f};
    prefab_item_u* prefab = add_prefab(0, 1, 90, 30, slot0);
    prefab->update_placement();
    prefab_build_info_t info;
    prefab_compute_placement(info, prefab);
    const vec3_t& o = prefab_build_nodes[1];
    const mat4_t& m = info.placement;
    EXPECT_NEAR(m[0] * o.x + m[1] * o.y + m[2] * o.z + m[3], slot0.x, 1e-4f);
    EXPECT_NEAR(m[4] * o.x + m[5] * o.y + m[6] * o.z + m[7], slot0.y, 1e-4f);
    EXPECT_NEAR(m[8] * o.x + m[9] * o.y + m[10] * o.z + m[11], slot0.z, 1e-4f);

    segment_t* segment = new_segment();
    ASSERT_TRUE(prefab_build(segment, prefab, true));
    // Each vis vertex sits where the item's own placement (Z first, then Y) puts the model's.
    const vec3_t corners[4] = {{-40, 0, 40}, {40, 0, 40}, {40, 0, -40}, {-40, 0, -40}};
    ASSERT_EQ(segment->vertex_counts[0], 4u);
    for (uint32_t v = 0; v < 4; ++v) {
        const vec3_t want = prefab->to_world(corners[v]);
        const vec3_t got = vertex_position(segment->vertex_data[0][v]);
        EXPECT_NEAR(got.x, want.x, 1e-3f) << v;
        EXPECT_NEAR(got.y, want.y, 1e-3f) << v;
        EXPECT_NEAR(got.z, want.z, 1e-3f) << v;
        const vec3_t up = prefab->turn({0, 1, 0});
        EXPECT_NEAR(segment->vertex_data[0][v].normal[0], up.x, 1e-4f);
        EXPECT_NEAR(segment->vertex_data[0][v].normal[1], up.y, 1e-4f);
        EXPECT_EQ(segment->vertex_data[0][v].color >> 24, 0x40u) << "model alpha kept";
        EXPECT_EQ(segment->vertex_data[0][v].color & 0xFF,
                  (segment->vertex_data[0][v].color >> 8) & 0xFF);
    }
    EXPECT_EQ(segment->index_counts[0], 6u);
    EXPECT_EQ(segment->index_data[0][1], 2u);
}

// Origin 1: slot 0 is descriptor node 1 (no rows), slot 1 node 2 (2 rows), slot 2 node 0 (4
// rows). The empty strip keeps its part; the others follow in slot order.
TEST_F(prefab_geometry_test, strips_follow_the_slots_with_profile_rows_and_markers) {
    prefab_item_u* prefab = add_prefab(0, 1, 0, 0, {40.0f, 5.0f, 0.0f});
    set_node(prefab, 0, 4, 0, -1, 1.0f);
    set_node(prefab, 1, 0, 0);
    set_node(prefab, 2, 2, 0, -1, 0.5f);
    segment_t* segment = new_segment();
    ASSERT_TRUE(prefab_build(segment, prefab, true));
    ASSERT_EQ(segment->part_count, 4u);
    EXPECT_EQ(segment->vertex_counts[1], 0u);
    EXPECT_EQ(segment->protos[1], nullptr);
    EXPECT_EQ(segment->vertex_counts[2], 3u * 3u);
    EXPECT_EQ(segment->index_counts[2], 6u * 2u * 2u);
    EXPECT_EQ(segment->vertex_counts[3], 3u * 5u);
    EXPECT_EQ(segment->index_counts[3], 6u * 4u * 2u);
    ASSERT_NE(segment->protos[3], nullptr);
    EXPECT_EQ(segment->protos[3]->material.get(),
              world->resource_server->terrain_materials[1]->item);
    ASSERT_EQ(segment->marker_count, 2u * 3u + 2u * 3u);
    // Quads column by column: the first and the last of node 0's strip (5 vertices a column).
    const uint16_t first_quad[6] = {0, 5, 1, 1, 5, 6};
    const uint16_t last_quad[6] = {8, 13, 9, 9, 13, 14};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(segment->index_data[3][i], first_quad[i]) << i;
        EXPECT_EQ(segment->index_data[3][42 + i], last_quad[i]) << i;
    }

    // Node 0's strip: row r lies 2r out from the edge and h[r] x 1 above it; node 2's rows
    // carry half the heights.
    struct strip_case_t {
        uint32_t part, rows;
        float coefficient;
    };
    for (const strip_case_t& c : {strip_case_t{3, 4, 1.0f}, strip_case_t{2, 2, 0.5f}}) {
        const pnct_vertex_t* grid = segment->vertex_data[c.part];
        for (uint32_t k = 0; k < 3; ++k) {
            const vec3_t edge = vertex_position(grid[k * (c.rows + 1)]);
            EXPECT_FLOAT_EQ(edge.y, 5.0f);
            for (uint32_t r = 1; r <= c.rows; ++r) {
                const vec3_t v = vertex_position(grid[k * (c.rows + 1) + r]);
                EXPECT_NEAR(horizontal_distance(v, edge), 2.0f * float(r), 1e-3f)
                    << c.part << " " << k << " " << r;
                EXPECT_NEAR(v.y, 5.0f + c.coefficient * float(r), 1e-4f);
                EXPECT_GT(grid[k * (c.rows + 1) + r].normal[1], 0.0f);
                EXPECT_EQ(grid[k * (c.rows + 1) + r].color >> 24, 0xFFu);
            }
            // Every column's normals, the edge columns' too, lie across the climb of its rows.
            for (uint32_t r = 1; r < c.rows; ++r) {
                const vec3_t climb = vertex_position(grid[k * (c.rows + 1) + r + 1]) -
                                     vertex_position(grid[k * (c.rows + 1) + r - 1]);
                const float* n = grid[k * (c.rows + 1) + r].normal;
                EXPECT_NEAR(n[0] * climb.x + n[1] * climb.y + n[2] * climb.z, 0.0f, 1e-4f)
                    << c.part << " " << k << " " << r;
            }
        }
    }
    // Markers: node 2's strip (2 rows) 8 m out from the edge; node 0's at its fourth row.
    const pnct_vertex_t* marker = segment->markers();
    const pnct_vertex_t* grid2 = segment->vertex_data[2];
    const pnct_vertex_t* grid3 = segment->vertex_data[3];
    for (uint32_t k = 0; k < 3; ++k) {
        const vec3_t edge = vertex_position(grid2[k * 3]);
        EXPECT_NEAR(horizontal_distance(vertex_position(marker[2 * k]), edge), 8.0f, 1e-3f);
        EXPECT_NEAR(marker[2 * k].position[1], edge.y - 32.0f, 1e-4f);
        EXPECT_NEAR(marker[2 * k + 1].position[1], edge.y + 32.0f, 1e-4f);
        const vec3_t row3 = vertex_position(grid3[k * 5 + 3]);
        EXPECT_NEAR(marker[6 + 2 * k].position[0], row3.x, 1e-4f);
        EXPECT_NEAR(marker[6 + 2 * k].position[1], row3.y - 32.0f, 1e-4f);
        EXPECT_NEAR(marker[6 + 2 * k + 1].position[1], row3.y + 32.0f, 1e-4f);
    }
}

// The row count is a byte, the profile 64 entries: rows past entry 63 repeat it, and a strip
// too long for 16-bit indices gets fewer rows instead of failing the build.
TEST_F(prefab_geometry_test, rows_past_the_profile_repeat_its_last_entry) {
    prefab_item_u* prefab = add_prefab(0, 0, 0, 0, {-40.0f, 0.0f, 0.0f});
    set_node(prefab, 0, 200, 1);
    segment_t* segment = new_segment();
    ASSERT_TRUE(prefab_build(segment, prefab, true));
    const uint32_t part = 1; // slot 0 = node 0
    ASSERT_EQ(segment->vertex_counts[part], 3u * 201u);
    EXPECT_EQ(segment->marker_count, 2u * 3u);
    const pnct_vertex_t* grid = segment->vertex_data[part];
    for (uint32_t r : {62u, 63u, 64u, 100u, 200u}) {
        const vec3_t v = vertex_position(grid[r]);
        EXPECT_NEAR(v.y, r >= 63 ? 7.0f : 0.0f, 1e-4f) << r;
        EXPECT_NEAR(horizontal_distance(v, vertex_position(grid[0])), float(r), 1e-2f) << r;
    }
    EXPECT_EQ(prefab_strip_rows(prefab, 0, 400), 65535u / 400u - 1u);
    EXPECT_EQ(prefab_strip_rows(prefab, 0, 70000), 0u);
    EXPECT_EQ(prefab_strip_rows(prefab, 0, 0), 0u);
    EXPECT_EQ(prefab_strip_rows(prefab, PREFAB_NODES_MAX, 3), 0u);
}

TEST_F(prefab_geometry_test, detached_build_links_nothing_and_plants_nothing) {
    prefab_item_u* prefab = add_prefab(0, 0, 0, 0, {-40.0f, 2.0f, 0.0f});
    // Flat rows 2 m apart: the scheme's band of 1 to 9 m takes the quads of rows 0 to 4.
    for (uint32_t d = 0; d < 3; ++d)
        set_node(prefab, d, 6, 0, 0, 0.0f);
    // A node in a slot past the descriptor's count is not the prefab's.
    prefab->nodes[3] = base_ctrl_u::find_or_add_node(world->nodes, {500.0f, 90.0f, 500.0f});
    segment_t* detached = new_segment();
    ASSERT_TRUE(prefab_build(detached, prefab, true));
    EXPECT_EQ(detached->item.get(), nullptr);
    EXPECT_EQ(detached->sprites.count(), 0u);
    EXPECT_FLOAT_EQ(detached->reference_point.x, 0.0f);
    segment_cache_u* cache = world->main_cache();
    EXPECT_EQ(cache->pending_items.count(), 0u);

    segment_t* built = new_segment();
    ASSERT_TRUE(prefab_build(built, prefab, false));
    EXPECT_EQ(built->item.get(), prefab);
    EXPECT_EQ(built->kind, SEGMENT_PREFAB);
    ASSERT_EQ(cache->pending_items.count(), 1u);
    EXPECT_EQ(cache->pending_items[0].get(), prefab);
    EXPECT_NEAR(built->reference_point.y, 2.0f, 1e-4f);
    EXPECT_NEAR(built->reference_point.z, 40.0f / 3.0f, 1e-4f);
    ASSERT_GT(built->sprites.count(), 0u);
    // Without roads at its nodes a strip gets no noise: the same rows as detached.
    for (uint32_t part = 1; part < 4; ++part)
        for (uint32_t v = 0; v < built->vertex_counts[part]; ++v)
            ASSERT_NEAR(built->vertex_data[part][v].position[1],
                        detached->vertex_data[part][v].position[1], 1e-5f)
                << part << " " << v;
    for (const sprite_item_t& sprite : built->sprites) {
        EXPECT_EQ(sprite.vegetation_model, 0u);
        EXPECT_EQ(sprite.queue, nullptr);
        EXPECT_EQ(sprite.color >> 24, 0xFFu);
    }
    // Vertices of planted quads (rows 0 to 5) are darkened to 0.86 of their light.
    for (uint32_t part = 1; part < 4; ++part)
        for (uint32_t v = 0; v < built->vertex_counts[part]; ++v) {
            const pnct_vertex_t& vertex = built->vertex_data[part][v];
            const uint32_t lit = segment_t::light_grey_opaque(built, vertex_position(vertex));
            const uint32_t g =
                v % 7 <= 5 ? uint32_t(std::lround(float(lit & 0xFF) / 255.0f * 0.86f * 255.0f))
                           : lit & 0xFF;
            EXPECT_EQ(vertex.color, (lit & 0xFF000000u) | g * 0x010101u) << part << " " << v;
        }

    segment_t* again = new_segment();
    ASSERT_TRUE(prefab_build(again, prefab, false));
    ASSERT_EQ(again->sprites.count(), built->sprites.count());
    for (uint32_t s = 0; s < built->sprites.count(); ++s) {
        EXPECT_FLOAT_EQ(again->sprites[s].position.x, built->sprites[s].position.x);
        EXPECT_FLOAT_EQ(again->sprites[s].position.z, built->sprites[s].position.z);
    }
}

// Two points make one column pair, enough for vegetation; one point plants nothing.
TEST_F(prefab_geometry_test, vegetation_needs_two_terrain_points) {
    prefab_item_u* prefab = add_prefab(3, 0, 0, 0, {-40.0f, 0.0f, 0.0f});
    set_node(prefab, 0, 4, 0, 0, 0.0f);
    segment_t* segment = new_segment();
    ASSERT_TRUE(prefab_build(segment, prefab, false));
    EXPECT_EQ(segment->sprites.count(), 0u);
    set_node(prefab, 2, 4, 0, 0, 0.0f);
    ASSERT_TRUE(prefab_build(segment, prefab, false));
    EXPECT_GT(segment->sprites.count(), 0u);
}

// Noise reaches rows 2 and beyond; the first column takes the road at slot j, every other
// column the road at slot j - 1, each by the noise bits of the side that faces the prefab.
TEST_F(prefab_geometry_test, road_noise_bits_set_each_columns_amplitude) {
    struct noise_case_t {
        uint32_t flags_a, flags_b; // road at slot 0 (its end at the node), road at slot 2
        float amplitude_a, amplitude_b;
    };
    const noise_case_t cases[] = {
        {0x0, 0x0, 1.5f, 1.5f},
        {0x4, 0x1, 0.85f, 0.85f}, // right side of A, left side of B: the lower bits
        {0xC, 0x3, 0.0f, 0.0f},   // the higher bit wins
        {0x3, 0xC, 1.5f, 1.5f},   // the other sides' bits are not read
        {0x4, 0x2, 0.85f, 0.0f},  // each column its own road's amplitude
        {0x8, 0x0, 0.0f, 1.5f},
    };
    const float* noise = noise_table_a();
    ASSERT_NE(noise, nullptr);
    for (const noise_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags_a << " " << c.flags_b);
        prefab_item_u* prefab = add_prefab(0, 0, 0, 0, {-40.0f, 0.0f, 0.0f});
        set_node(prefab, 0, 4, 0);
        // Roads that end at slot 0's and slot 2's nodes (the prefab is their second link).
        for (uint32_t slot : {0u, 2u}) {
            node_item_u* node = prefab->nodes[slot].get();
            ASSERT_NE(node, nullptr);
            auto* road = static_cast<test_item_u*>(system.create_unit(&test_item_u::descriptor));
            road->type = KDOP_ITEM_ROAD;
            road->map_flags = slot == 0 ? c.flags_a : c.flags_b;
            world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(road));
            node->backward_item = road;
            node->forward_item = prefab;
        }
        segment_t* flat = new_segment();
        segment_t* rough = new_segment();
        ASSERT_TRUE(prefab_build(flat, prefab, true));
        ASSERT_TRUE(prefab_build(rough, prefab, false));
        for (uint32_t k = 0; k < 3; ++k)
            for (uint32_t r = 0; r <= 4; ++r) {
                const pnct_vertex_t& v = rough->vertex_data[1][k * 5 + r];
                const uint32_t x = uint32_t(std::lround(v.position[0])) & 255u;
                const uint32_t z = uint32_t(std::lround(v.position[2])) & 255u;
                const float amplitude = r < 2 ? 0.0f : k == 0 ? c.amplitude_a : c.amplitude_b;
                EXPECT_NEAR(v.position[1] - flat->vertex_data[1][k * 5 + r].position[1],
                            noise[x * 256 + z] * amplitude, 1e-4f)
                    << k << " " << r;
            }
        world->items.clear();
    }
}

TEST_F(prefab_geometry_test, table_indices_outside_their_tables_leave_the_prefab_unbuilt) {
    struct index_case_t {
        int32_t prefab;
        int16_t material, vegetation;
        uint32_t profile;
        const char* table;
    };
    const index_case_t cases[] = {{5, 0, -1, 0, "the prefab table"},
                                  {0, 3, -1, 0, "the terrain material table"},
                                  {0, 0, -1, 9, "the terrain profile table"},
                                  {0, 0, 4, 0, "the vegetation scheme table"}};
    for (const index_case_t& c : cases) {
        SCOPED_TRACE(c.table);
        prefab_item_u* prefab = add_prefab(0, 0, 0, 0, {-40.0f, 0.0f, 0.0f});
        // A rebuild that fails leaves the segment without its earlier geometry.
        segment_t* segment = new_segment();
        prefab->prefab = 0;
        ASSERT_TRUE(prefab_build(segment, prefab, false));
        messages.lines.clear();
        prefab->prefab = c.prefab;
        set_node(prefab, 0, 4, c.profile, c.vegetation);
        prefab->node_terrain_shader[0] = c.material;
        EXPECT_FALSE(prefab_build(segment, prefab, false));
        EXPECT_EQ(segment->part_count, 0u);
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_NE(errors()[0].find(c.table), std::string::npos) << errors()[0];
        world->items.clear();
    }
}

TEST_F(prefab_geometry_test, model_without_vis_fails_with_the_descriptor_name) {
    prefab_item_u* prefab = add_prefab(2, 0, 0, 0, {0.0f, 0.0f, 0.0f});
    segment_t* segment = new_segment();
    messages.lines.clear();
    EXPECT_FALSE(prefab_build(segment, prefab, false));
    EXPECT_EQ(errors(), std::vector<std::string>{"Part 'vis' not found in prefab /prefab/p2.kdd"});
}

TEST_F(prefab_geometry_test, builder_registers_with_the_prefab_items) {
    ASSERT_TRUE(prefab_builder_apply(0));
    ASSERT_NE(prefab_get_builder(), nullptr);
    prefab_item_u* prefab = add_prefab(0, 0, 0, 0, {-40.0f, 0.0f, 0.0f});
    set_node(prefab, 0, 4, 0);
    EXPECT_TRUE(prefab_get_builder()->fit_bounds(prefab));
    segment_t* segment = new_segment();
    ASSERT_TRUE(prefab_get_builder()->build_prefab(segment, prefab));
    EXPECT_EQ(segment->item.get(), prefab);
    EXPECT_TRUE(prefab_builder_apply(1));
    EXPECT_EQ(prefab_get_builder(), nullptr);
}

} // namespace
} // namespace kelvo
