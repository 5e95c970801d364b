// Road terrain strips: profile heights and distances, noise, transitions from the previous road
// or prefab and into the next prefab (with the 64- and 32-entry profile tables), markers, the
// prefab stitching and the terrain-only edges.
#include "segment/segment_cache.h"
#include "world_render/road/road_world_fixture.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

class road_terrain_test : public road_world_fixture {
  protected:
    static vec3_t at(const pnct_vertex_t& v) { return vertex_position(v); }
    static float smooth(float s) { return 3.0f * s * s - 2.0f * s * s * s; }
};

// Without noise every strip point lies at the profile's distance and height (times the
// coefficient) beside the shoulder; markers stand 32 m below and above point 3, or 8 m out.
TEST_F(road_terrain_test, strips_follow_the_profile_without_noise) {
    struct case_t {
        int16_t quads;
        int16_t profile;
        float coefficient;
    } cases[] = {{8, ROAD_PROFILE_RISING, 1.0f},
                 {5, ROAD_PROFILE_RISING, 0.5f},
                 {2, ROAD_PROFILE_RISING, 1.0f},
                 {64, ROAD_PROFILE_LAST, 2.0f}};
    float x0 = 0.0f;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.quads);
        x0 += 1000.0f;
        road_item_u* road = add_road({x0, 0, 0}, {x0, 0, -60}, ROAD_NO_NOISE, c.quads, c.profile);
        road->right.profile_coef = road->left.profile_coef = c.coefficient;
        const segment_t* s = build(road);
        ASSERT_GT(s->part_count, ROAD_TERRAIN_PART);
        const ter_profile_t& p = world->resource_server->terrain_profiles[uint32_t(c.profile)];
        const uint32_t n = road->step_count();
        for (uint32_t side = 0; side < 2; ++side) {
            const float sign = side == 0 ? 1.0f : -1.0f;
            for (uint32_t i = 0; i <= n; ++i) {
                float d = 0.0f;
                for (uint32_t j = 0; j <= uint32_t(c.quads); ++j) {
                    // Points past the table's last entry repeat it.
                    const uint32_t e = std::min(j, TERRAIN_PROFILE_VALUES - 1);
                    const vec3_t v = at(strip_vertex(s, road, side, i, j));
                    EXPECT_NEAR(v.x, x0 + sign * (5.0f + d), 1e-3f) << side << " " << i << " " << j;
                    EXPECT_NEAR(v.y, j ? p.heights[e] * c.coefficient : 0.0f, 1e-4f)
                        << side << " " << i << " " << j;
                    EXPECT_NEAR(v.z, -60.0f * float(i) / float(n), 1e-3f);
                    d += p.steps[e];
                }
                const pnct_vertex_t* m = s->markers() + side * (2 * n + 2) + 2 * i;
                const vec3_t marker = c.quads >= 3
                                          ? at(strip_vertex(s, road, side, i, 3))
                                          : vec3_t{x0 + sign * 13.0f, 0.0f, at(m[0]).z};
                EXPECT_NEAR(m[0].position[0], marker.x, 1e-4f);
                EXPECT_NEAR(m[0].position[1], marker.y - 32.0f, 1e-4f);
                EXPECT_NEAR(m[1].position[1], marker.y + 32.0f, 1e-4f);
                EXPECT_NEAR(m[1].position[2], marker.z, 1e-4f);
            }
        }
        // Opaque grey light on every strip vertex.
        for (uint32_t v = 0; v < s->vertex_counts[ROAD_TERRAIN_PART]; ++v) {
            const uint32_t colour = s->vertex_data[ROAD_TERRAIN_PART][v].color;
            ASSERT_EQ(colour >> 24, 0xFFu);
            ASSERT_EQ((colour >> 16) & 0xFF, colour & 0xFF);
            ASSERT_GT(colour & 0xFF, 0u);
        }
    }
}

// Strip normals follow the slope of each side and lean towards the road (heights 0.5 m per
// 3 m step outwards).
TEST_F(road_terrain_test, strip_normals_lean_towards_the_road_on_both_sides) {
    road_item_u* road = add_road({0, 0, 0}, {0, 0, -60}, ROAD_NO_NOISE, 8, ROAD_PROFILE_HALF);
    const segment_t* s = build(road);
    const float length = std::sqrt(1.0f + 36.0f);
    for (uint32_t side = 0; side < 2; ++side)
        for (uint32_t i = 1; i < road->step_count(); ++i)
            for (uint32_t j = 2; j < 8; ++j) {
                const float* normal = strip_vertex(s, road, side, i, j).normal;
                EXPECT_NEAR(normal[0], (side == 0 ? -1.0f : 1.0f) / length, 1e-5f) << i << j;
                EXPECT_NEAR(normal[1], 6.0f / length, 1e-5f) << i << j;
                EXPECT_NEAR(normal[2], 0.0f, 1e-5f) << i << j;
            }
}

// Points 0 and 1 never get noise; section 0 takes the previous road's noise power.
TEST_F(road_terrain_test, noise_spares_the_inner_points_and_starts_with_the_previous_power) {
    road_item_u* previous = add_road({0, 0, 60}, {0, 0, 0}, 0x8 | 0x2); // right: 0 %
    road_item_u* road = add_road({0, 0, 0}, {0, 0, -60}, 0x2);        // right: 100 %
    const segment_t* s = build(road);
    const ter_profile_t& p = world->resource_server->terrain_profiles[0];
    uint32_t noisy = 0;
    for (uint32_t i = 0; i <= road->step_count(); ++i)
        for (uint32_t j = 0; j <= 8; ++j) {
            const float y = at(strip_vertex(s, road, 0, i, j)).y;
            if (i == 0 || j < 2)
                EXPECT_FLOAT_EQ(y, j ? p.heights[j] : 0.0f) << i << " " << j;
            else
                noisy += std::fabs(y - p.heights[j]) > 1e-3f;
        }
    EXPECT_GT(noisy, 8u);
    (void)previous;
}

// From the previous road's profile, heights blend with a smoothstep and distances linearly over
// the side's transition length (right 4 steps, left 8 here).
TEST_F(road_terrain_test, transitions_blend_heights_smoothly_and_distances_linearly) {
    add_road({0, 0, 150}, {0, 0, 0}, ROAD_NO_NOISE, 8, ROAD_PROFILE_LAST);
    road_item_u* road = add_road({0, 0, 0}, {0, 0, -149}, ROAD_NO_NOISE | 0x80 | 0x10);
    const segment_t* s = build(road);
    ASSERT_EQ(road->step_count(), 10u);
    for (uint32_t side = 0; side < 2; ++side) {
        const float length = side == 0 ? 4.0f : 8.0f;
        const float sign = side == 0 ? 1.0f : -1.0f;
        for (uint32_t i = 0; i <= 10; ++i) {
            const float s_lin = std::min(float(i) / length, 1.0f);
            for (uint32_t j = 1; j <= 8; ++j) {
                const vec3_t v = at(strip_vertex(s, road, side, i, j));
                // Previous: heights 0, steps 1; this: heights min(j, 7), steps 2.
                EXPECT_NEAR(v.y, smooth(s_lin) * float(std::min(j, 7u)), 1e-4f)
                    << side << " " << i << " " << j;
                EXPECT_NEAR(v.x, sign * (5.0f + float(j) * (1.0f + s_lin)), 1e-3f)
                    << side << " " << i << " " << j;
            }
        }
    }
}

class road_terrain_prefab_test : public road_terrain_test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(road_terrain_test::SetUp());
        // Entry 4: node 0 without terrain points, with its own tables: first pair heights
        // 100 + e and steps 1, second pair heights 10 + e and steps 4.
        write_prefab_model("/prefab/p4", true, true);
        model_write::prefab_t desc = junction(0);
        for (uint32_t e = 0; e < PREFAB_PROFILE_VALUES; ++e) {
            desc.nodes[0].profiles[0][0][e] = 100.0f + float(e);
            desc.nodes[0].profiles[0][1][e] = 1.0f;
            desc.nodes[0].profiles[1][0][e] = 10.0f + float(e);
            desc.nodes[0].profiles[1][1][e] = 4.0f;
        }
        write_file("/prefab/p4.kdd", model_write::write_prefab(desc));
        write_file("/def/world/prefab.def",
                   "def prefabs { prefab_count: 5 prefab0: \"/prefab/p0.kmd\"\n"
                   "prefab1: \"/prefab/p1.kmd\" prefab2: \"/prefab/p2.kmd\"\n"
                   "prefab3: \"/prefab/p3.kmd\" prefab4: \"/prefab/p4.kmd\" }\n");
        world->load_resource_server();
        ASSERT_EQ(world->resource_server->prefabs.count(), 5u);
        defs = road_defs_of(world->resource_server.get());
    }
    void TearDown() override {
        for (prefab_item_u* prefab : prefabs)
            prefab->segment = nullptr;
        road_terrain_test::TearDown();
    }
    prefab_item_u* prefab_at_west(int32_t entry) {
        prefab_item_u* prefab = add_prefab(entry, 0, 0, 0, prefab_build_nodes[0]);
        prefabs.push_back(prefab);
        return prefab;
    }
    std::vector<prefab_item_u*> prefabs;
};

// A road before a prefab reaches the profiles of the prefab's node pair exactly at its last
// section (right: node a's second, left: node b's first), blending from E = n - 16, at least 1.
TEST_F(road_terrain_prefab_test, a_road_before_a_prefab_reaches_its_profiles_at_the_last_section) {
    prefab_item_u* prefab = prefab_at_west(0);
    set_node(prefab, 0, 4, ROAD_PROFILE_RISING, -1, 3.0f);
    set_node(prefab, 1, 4, ROAD_PROFILE_RISING, -1, 0.5f);
    road_item_u* road = add_road({-100, 0, 0}, prefab_build_nodes[0], ROAD_NO_NOISE, 8,
                                 ROAD_PROFILE_LAST);
    const segment_t* s = build(road);
    const uint32_t n = road->step_count();
    ASSERT_EQ(n, 4u);
    for (uint32_t side = 0; side < 2; ++side) {
        const float coefficient = side == 0 ? 3.0f : 0.5f;
        for (uint32_t i = 0; i <= n; ++i) {
            // E = 1: section 0 keeps the road's profile, the last section takes the prefab's.
            const float blend = i == 0 ? 0.0f : float(i - 1) / float(n - 1);
            for (uint32_t j = 1; j <= 8; ++j) {
                const vec3_t v = at(strip_vertex(s, road, side, i, j));
                EXPECT_NEAR(v.y, smooth(blend) * coefficient * float(std::min(j, 7u)), 1e-4f)
                    << side << " " << i << " " << j;
                const float out = std::fabs(v.z);
                EXPECT_NEAR(out, 5.0f + float(j) * (1.0f + blend), 1e-3f)
                    << side << " " << i << " " << j;
            }
        }
    }
}

// A prefab node without terrain points lends its own 32-entry tables: points past entry 31
// repeat it, at the end of a road (right: the second pair) and at its start (left: the second
// pair of node a; right: node b's first profile of the prefab item).
TEST_F(road_terrain_prefab_test, a_node_without_terrain_points_lends_its_own_tables) {
    prefab_item_u* prefab = prefab_at_west(4);
    set_node(prefab, 1, 4, ROAD_PROFILE_RISING, -1, 2.0f);
    road_item_u* ending = add_road({-100, 0, 0}, prefab_build_nodes[0], ROAD_NO_NOISE, 40,
                                   ROAD_PROFILE_LAST);
    const segment_t* s = build(ending);
    const uint32_t n = ending->step_count();
    for (uint32_t j = 1; j <= 40; ++j) {
        const vec3_t v = at(strip_vertex(s, ending, 0, n, j));
        EXPECT_FLOAT_EQ(v.y, 10.0f + float(std::min(j, 31u))) << j;
        EXPECT_NEAR(v.z, 5.0f + 4.0f * float(j), 1e-3f) << j;
    }

    road_item_u* starting = add_road(prefab_build_nodes[0], {-40, 0, -100}, ROAD_NO_NOISE, 40,
                                     ROAD_PROFILE_LAST);
    ASSERT_EQ(road_previous_item(starting), prefab);
    s = build(starting);
    for (uint32_t j = 1; j <= 40; ++j) {
        EXPECT_FLOAT_EQ(at(strip_vertex(s, starting, 1, 0, j)).y, 10.0f + float(std::min(j, 31u)))
            << j;
        EXPECT_FLOAT_EQ(at(strip_vertex(s, starting, 0, 0, j)).y, 2.0f * float(std::min(j, 7u)))
            << j;
    }
}

// The prefab's build stitches the road's last terrain lines onto its strips: the road's strip
// columns take the prefab's row positions on both sides.
TEST_F(road_terrain_prefab_test, stitched_prefab_rows_equal_the_road_columns) {
    prefab_item_u* prefab = prefab_at_west(0);
    set_node(prefab, 0, 4, ROAD_PROFILE_RISING);
    set_node(prefab, 1, 4, ROAD_PROFILE_RISING);
    set_node(prefab, 2, 4, ROAD_PROFILE_RISING);
    road_item_u* road = add_road({-100, 0, 0}, prefab_build_nodes[0], 0, 6);
    const segment_t* s = build(road);
    segment_t* ps = new_segment();
    prefab->segment = ps;
    ASSERT_TRUE(prefab_build(ps, prefab, false));
    const uint32_t e = ps->part_count - 3, n = road->step_count();
    for (uint32_t r = 0; r <= 4; ++r) {
        const vec3_t right = at(strip_vertex(s, road, 0, n, r));
        const vec3_t left = at(strip_vertex(s, road, 1, n, r));
        const vec3_t prefab_right = at(ps->vertex_data[e][r]);
        const vec3_t prefab_left = at(ps->vertex_data[e + 1][2 * 5 + r]);
        EXPECT_EQ(right.x, prefab_right.x) << r;
        EXPECT_EQ(right.y, prefab_right.y) << r;
        EXPECT_EQ(right.z, prefab_right.z) << r;
        EXPECT_EQ(left.x, prefab_left.x) << r;
        EXPECT_EQ(left.y, prefab_left.y) << r;
        EXPECT_EQ(left.z, prefab_left.z) << r;
    }
}

// A terrain edge is one right strip along the centre curve with one step per quad size.
TEST_F(road_terrain_test, terrain_edges_build_one_right_strip) {
    struct case_t {
        uint32_t size_bits;
        float length;
        uint32_t steps;
    } cases[] = {{0x400, 10.0f, 1}, {0x400, 40.0f, 3}, {0x800, 25.0f, 3}, {0, 9.0f, 3}};
    float x0 = 0.0f;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.length);
        x0 += 1000.0f;
        road_item_u* edge = add_road({x0, 0, 0}, {x0, 0, -c.length},
                                     ROAD_TERRAIN_EDGE | ROAD_NO_NOISE | c.size_bits, 6);
        edge->left.vegetation = 0; // a terrain edge has no left strip
        ASSERT_EQ(edge->terrain_step_count(), c.steps);
        const segment_t* s = build(edge);
        EXPECT_EQ(s->kind, SEGMENT_ROAD_TERRAIN);
        EXPECT_EQ(s->part_count, 14u);
        EXPECT_EQ(s->vertex_counts[ROAD_TERRAIN_PART], 7 * (c.steps + 1));
        EXPECT_EQ(s->index_counts[ROAD_TERRAIN_PART], 6 * 6 * c.steps);
        EXPECT_EQ(s->marker_count, 2 * (c.steps + 1));
        EXPECT_NE(s->protos[ROAD_TERRAIN_PART], nullptr);
        for (uint32_t i = 0; i <= c.steps; ++i)
            for (uint32_t j = 0; j <= 6; ++j) {
                const vec3_t v = at(strip_vertex(s, edge, 0, i, j));
                EXPECT_NEAR(v.x, x0 + 2.0f * float(j), 1e-3f);
                EXPECT_NEAR(v.y, float(j), 1e-4f);
            }
        EXPECT_EQ(s->sprites.count(), 0u);
    }
    // One step from half a quad on.
    const struct {
        uint32_t size_bits;
        float length;
        uint32_t steps;
    } rounding[] = {{0x400, 8.0f, 1}, {0x400, 7.99f, 0}, {0x800, 6.0f, 1}, {0x800, 5.99f, 0},
                    {0, 2.0f, 1},     {0, 1.99f, 0},     {0, 4.01f, 2}};
    for (const auto& r : rounding) {
        road_item_u* edge = add_road({-500, 0, 0}, {-500, 0, -10}, ROAD_TERRAIN_EDGE | r.size_bits);
        edge->length = r.length;
        EXPECT_EQ(edge->terrain_step_count(), r.steps) << r.length;
    }
    // Shorter than half a quad: nothing. Steps past 16-bit indices: refused with a warning.
    road_item_u* short_edge = add_road({0, 0, 0}, {0, 0, -7}, ROAD_TERRAIN_EDGE | 0x400);
    EXPECT_FALSE(road_build_terrain(new_segment(), short_edge, true, defs));
    road_item_u* long_edge = add_road({0, 0, 100}, {0, 0, 200}, ROAD_TERRAIN_EDGE);
    long_edge->length = 1e12f;
    messages.lines.clear();
    segment_t* s = new_segment();
    EXPECT_FALSE(road_build_terrain(s, long_edge, true, defs));
    EXPECT_EQ(s->block, nullptr);
    EXPECT_EQ(messages.texts(MSG_WARNING).size(), 1u);
    long_edge->right.quad_count = 0; // no strip, but 2^32 sections of markers
    EXPECT_FALSE(road_build_terrain(new_segment(), long_edge, true, defs));
    EXPECT_EQ(messages.texts(MSG_WARNING).size(), 2u);
    long_edge->right.quad_count = 8;
    // Without its nodes an edge has no curve.
    owner_ptr_t<road_item_u> loose(
        static_cast<road_item_u*>(system.create_unit(&road_item_u::descriptor)));
    loose->map_flags = ROAD_TERRAIN_EDGE;
    loose->length = 30.0f;
    EXPECT_FALSE(road_build_terrain(new_segment(), loose.get(), true, defs));
    // A profile outside the table leaves the edge inert, with one error; a side without quads
    // never reads its profile.
    long_edge->length = 100.0f;
    long_edge->right.terrain_profile = 9;
    messages.lines.clear();
    EXPECT_FALSE(road_build_terrain(new_segment(), long_edge, true, defs));
    EXPECT_EQ(messages.texts(MSG_ERROR).size(), 1u);
    road_item_u* road = add_road({0, 0, 300}, {0, 0, 200}, ROAD_NO_NOISE);
    road->left.quad_count = 0;
    road->left.terrain_profile = 9;
    messages.lines.clear();
    EXPECT_TRUE(road_build(new_segment(), road, true, defs));
    for (const std::string& error : messages.texts(MSG_ERROR))
        EXPECT_EQ(error.find("profile"), std::string::npos) << error;
}

// A terrain edge's build links the item and queues it with the main cache; a rebuild into a
// scratch segment does neither.
TEST_F(road_terrain_test, a_terrain_edge_build_links_and_queues_the_item) {
    segment_cache_u* main = segment_get_world()->main_cache();
    ASSERT_NE(main, nullptr);
    const uint32_t pending = main->pending_items.count();
    road_item_u* edge = add_road({0, 0, 0}, {0, 0, -30}, ROAD_TERRAIN_EDGE | 0x400);
    segment_t* s = build(edge);
    EXPECT_EQ(s->item.get(), edge);
    EXPECT_FLOAT_EQ(s->reference_point.z, -15.0f);
    ASSERT_EQ(main->pending_items.count(), pending + 1);
    EXPECT_EQ(main->pending_items[pending].get(), edge);
    main->remove_item(edge);
    segment_t* scratch = new_segment();
    ASSERT_TRUE(road_build_terrain(scratch, edge, true, defs));
    EXPECT_EQ(scratch->item.get(), nullptr);
    EXPECT_EQ(main->pending_items.count(), pending);
}

// Roads switched on through the item (the builder the game registers, one after the other in
// either order) share position and normal at every seam vertex of both strips.
TEST_F(road_terrain_test, roads_switched_on_in_turn_are_welded_to_their_neighbours) {
    ASSERT_TRUE(road_builder_apply(0));
    ASSERT_TRUE(world->reserve_segments(8));
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "last road first" : "first road first");
        const float x = reverse ? 500.0f : 0.0f;
        // A bend: the strips of the three roads slope differently at their common lines.
        road_item_u* first = add_road({x, 0, 0}, {x, 0, -40}, 0, 8, ROAD_PROFILE_HALF);
        road_item_u* second = add_road({x, 0, -40}, {x + 30, 0, -70}, 0, 8, ROAD_PROFILE_RISING);
        road_item_u* third = add_road({x + 30, 0, -70}, {x + 30, 0, -110}, 0, 8, ROAD_PROFILE_HALF);
        std::vector<road_item_u*> order = {first, second, third};
        if (reverse)
            std::reverse(order.begin(), order.end());
        for (road_item_u* road : order) {
            road->activate(false);
            ASSERT_NE(road->get_segment(), nullptr);
        }
        for (const auto& [a, b] : {std::pair{first, second}, std::pair{second, third}})
            for (uint32_t side = 0; side < 2; ++side)
                for (uint32_t j = 0; j <= 8; ++j) {
                    SCOPED_TRACE(testing::Message() << "side " << side << " point " << j);
                    const pnct_vertex_t& end =
                        strip_vertex(a->get_segment(), a, side, a->step_count(), j);
                    const pnct_vertex_t& start = strip_vertex(b->get_segment(), b, side, 0, j);
                    for (int i = 0; i < 3; ++i) {
                        EXPECT_NEAR(end.position[i], start.position[i], 1e-5f);
                        EXPECT_NEAR(end.normal[i], start.normal[i], 1e-5f);
                    }
                }
    }
    road_builder_apply(1);
}

} // namespace
} // namespace kelvo
