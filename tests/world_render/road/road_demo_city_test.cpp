// The demo city of the staged data built as the game builds it: the map "/map/demo.mbd" loads
// over the staged world definitions, every road and junction is precached through the road and
// prefab builders (geometry, then physics shapes), and the built city is walked: every collision
// triangle that is ground faces up (the physics meshes are one-sided), the ground has no hole
// behind the junctions, the guard rails stand beside the carriageway, and the roads show their
// vegetation, markings and cracks.
#include "kernel/math/vector.h"
#include "kernel/util/bezier.h"
#include "physics/physics.h"
#include "world/item_models_fixture.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/map_file.h"
#include "world_render/prefab/prefab_builder.h"
#include "world_render/railing/railing.h"
#include "world_render/road/road_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace kelvo {
namespace {

class road_demo_city_test : public item_models_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(item_models_fixture::SetUp());
        for (const char* dir : {"def", "map", "model", "material", "system", "unit"})
            std::filesystem::copy(std::string(KELVO_DATA_BASE) + "/" + dir, folder / dir,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(road_builder_apply(0));
        ASSERT_TRUE(prefab_builder_apply(0));
        world->load_resource_server();
        ASSERT_NE(world->resource_server.get(), nullptr);
        ASSERT_TRUE(world->reserve_segments(256));
        file_t* file = fs_open("/map/demo.mbd");
        ASSERT_NE(file, nullptr);
        const bool loaded = load_map(world.get(), file, {0, 0, 0});
        delete file;
        ASSERT_TRUE(loaded);
        // Junctions first, as the bus's placement finds them; each road then welds its seams.
        for (kdop_item_type_t type : {KDOP_ITEM_PREFAB, KDOP_ITEM_ROAD})
            for (const owner_ptr_t<kdop_item_u>& item : world->items)
                if (item.get() && item->type_id() == type) {
                    item->precache();
                    ASSERT_NE(item->get_segment(), nullptr) << item->map_index();
                    ASSERT_TRUE(item->get_segment()->flags & SEGMENT_SHAPES) << item->map_index();
                }
    }
    void TearDown() override {
        world.reset();
        prefab_builder_apply(1);
        road_builder_apply(1);
        item_models_fixture::TearDown();
    }
};

// A road's railing pieces are closed solids: their undersides face down. Their shapes hold the
// vertices of a railing collision part.
bool railing_shape(const segment_t* segment, const physics_shape_t& shape) {
    if (segment->kind != SEGMENT_ROAD && segment->kind != SEGMENT_ROAD_TERRAIN)
        return false;
    for (uint32_t side = 0; side < RAILING_SIDES; ++side) {
        const uint32_t part = RAILING_PART_COLLISION + side;
        if (part < segment->part_count && segment->vertex_counts[part] > 0 &&
            shape.mesh_vertex_count == segment->vertex_counts[part] &&
            std::memcmp(shape.mesh_vertices, segment->vertex_data[part][0].position,
                        3 * sizeof(float)) == 0)
            return true;
    }
    return false;
}

// Walls stand steeper than this (sine of the slope of their normal): railings, boundary walls.
constexpr float WALL_NORMAL_Y = 0.2f;

// A ground triangle of the built city's collision and the item whose segment holds it.
struct ground_triangle_t {
    vec3_t a, b, c;
    vec3_t normal; // (b - a) x (c - a): up for the world's static faces
    const kdop_item_u* item;
};

std::vector<ground_triangle_t> ground_triangles(const base_ctrl_u& world) {
    std::vector<ground_triangle_t> out;
    for (const owner_ptr_t<kdop_item_u>& item : world.items) {
        segment_t* segment = item.get() ? item->get_segment() : nullptr;
        if (!segment)
            continue;
        for (const auto& shape : segment->shapes) {
            const float* v = shape->mesh_vertices;
            if (!v || railing_shape(segment, *shape))
                continue;
            for (uint32_t t = 0; t + 2 < shape->mesh_index_count; t += 3) {
                const uint32_t* i = shape->mesh_indices + t;
                ground_triangle_t g;
                g.a = {v[3 * i[0]], v[3 * i[0] + 1], v[3 * i[0] + 2]};
                g.b = {v[3 * i[1]], v[3 * i[1] + 1], v[3 * i[1] + 2]};
                g.c = {v[3 * i[2]], v[3 * i[2] + 1], v[3 * i[2] + 2]};
                const vec3_t u = g.b - g.a, w = g.c - g.a;
                g.normal = {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
                g.item = item.get();
                const float length = vec3_length(g.normal);
                if (length >= 1e-6f && std::fabs(g.normal.y) >= WALL_NORMAL_Y * length)
                    out.push_back(g);
            }
        }
    }
    return out;
}

// Some ground triangle covers the point seen from above.
bool ground_at(const std::vector<ground_triangle_t>& ground, float x, float z) {
    for (const ground_triangle_t& g : ground) {
        const float d1 = (g.b.x - g.a.x) * (z - g.a.z) - (g.b.z - g.a.z) * (x - g.a.x);
        const float d2 = (g.c.x - g.b.x) * (z - g.b.z) - (g.c.z - g.b.z) * (x - g.b.x);
        const float d3 = (g.a.x - g.c.x) * (z - g.c.z) - (g.a.z - g.c.z) * (x - g.c.x);
        if ((d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0))
            return true;
    }
    return false;
}

TEST_F(road_demo_city_test, every_ground_collision_triangle_faces_up) {
    const std::vector<ground_triangle_t> ground = ground_triangles(*world.get());
    uint32_t down = 0;
    std::ostringstream first_down;
    for (const ground_triangle_t& g : ground)
        if (g.normal.y < 0.0f && down++ < 5)
            first_down << " item " << g.item->map_index() << " type " << g.item->type_id()
                       << " at " << g.a.x << " " << g.a.y << " " << g.a.z << ";";
    EXPECT_GT(ground.size(), 4000u);
    EXPECT_EQ(down, 0u) << "of " << ground.size() << " ground triangles;" << first_down.str();
}

// The junctions' terrain strips, the corner fans among them, are lit from above: every normal
// off the junction's edge row points up.
TEST_F(road_demo_city_test, junction_terrain_normals_point_up) {
    uint32_t strips = 0;
    for (const owner_ptr_t<kdop_item_u>& item : world->items) {
        if (!item.get() || item->type_id() != KDOP_ITEM_PREFAB)
            continue;
        auto* prefab = static_cast<prefab_item_u*>(item.get());
        const segment_t* segment = prefab->get_segment();
        const uint32_t n = prefab->node_count();
        ASSERT_GE(segment->part_count, n);
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t part = segment->part_count - n + j;
            strips += segment->index_counts[part] > 0;
            for (uint32_t v = 0; v < segment->vertex_counts[part]; ++v)
                EXPECT_GT(segment->vertex_data[part][v].normal[1], 0.0f)
                    << "junction " << prefab->map_index() << " strip " << j << " vertex " << v;
        }
    }
    EXPECT_EQ(strips, 6u);
}

// Behind each junction (its straight edge, away from its stem) the ground reaches as far out as
// the terrain of the city roads beside it: 12.5 m of carriageway, kerb and sidewalk and 8 quads
// of 5 m from their centre lines.
TEST_F(road_demo_city_test, ground_behind_the_junctions_reaches_as_far_as_the_roads) {
    const std::vector<ground_triangle_t> ground = ground_triangles(*world.get());
    // T1's edge faces north (-z) at z = -150, T2's south at z = 150.
    for (const float side : {-1.0f, 1.0f})
        for (const float x : {-8.0f, 0.0f, 8.0f})
            for (float out = 11.0f; out <= 52.0f; out += 1.0f)
                EXPECT_TRUE(ground_at(ground, x, side * (150.0f + out)))
                    << "no ground at " << x << " " << side * (150.0f + out);
}

// The guard rail of the east edge stands beside the carriageway and its shoulder, not on the
// centre line.
TEST_F(road_demo_city_test, guard_rails_stand_beside_the_carriageway) {
    uint32_t railings = 0;
    for (const owner_ptr_t<kdop_item_u>& item : world->items) {
        segment_t* segment = item.get() ? item->get_segment() : nullptr;
        if (!segment || item->type_id() != KDOP_ITEM_ROAD)
            continue;
        auto* road = static_cast<road_item_u*>(item.get());
        vec3_t s, st, e, et;
        ASSERT_TRUE(road->curve(s, st, e, et));
        std::vector<vec3_t> centre;
        for (uint32_t i = 0; i <= 64; ++i) {
            vec3_t p;
            bezier_eval(s, st, e, et, float(i) / 64.0f, &p, nullptr);
            centre.push_back(p);
        }
        for (uint32_t side = 0; side < RAILING_SIDES; ++side) {
            const uint32_t part = RAILING_PART_COLLISION + side;
            if (part >= segment->part_count)
                continue;
            for (uint32_t v = 0; v < segment->vertex_counts[part]; ++v) {
                const float* p = segment->vertex_data[part][v].position;
                float nearest = 1e9f;
                for (const vec3_t& c : centre)
                    nearest = std::min(nearest, std::hypot(p[0] - c.x, p[2] - c.z));
                ++railings;
                ASSERT_GE(nearest, ROAD_LANE_WIDTH) << "road " << road->map_index();
            }
        }
    }
    EXPECT_GT(railings, 0u);
}

// The roads show what their looks and sides name: the verge's vegetation grows beside the
// country roads, the looks' centre lines are painted and the old road is cracked.
TEST_F(road_demo_city_test, roads_carry_their_vegetation_markings_and_cracks) {
    uint32_t verge_sprites = 0, marked = 0, cracked = 0;
    for (const owner_ptr_t<kdop_item_u>& item : world->items) {
        segment_t* segment = item.get() ? item->get_segment() : nullptr;
        if (!segment || item->type_id() != KDOP_ITEM_ROAD)
            continue;
        auto* road = static_cast<road_item_u*>(item.get());
        if (road->right.vegetation >= 0 || road->left.vegetation >= 0)
            verge_sprites += segment->sprites.count();
        marked += segment->part_has_proto(ROAD_PART_MARKINGS);
        cracked += (segment->flags & SEGMENT_CRACKS) != 0;
    }
    EXPECT_GT(verge_sprites, 100u);
    EXPECT_GT(marked, 10u);
    EXPECT_GT(cracked, 0u);
}

} // namespace
} // namespace kelvo
