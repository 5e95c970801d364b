// The demo city of the staged data built as the game builds it: the map "/map/demo.mbd" loads
// over the staged world definitions, every road and junction is precached through the road and
// prefab builders (geometry, then physics shapes), and the built city is walked: every collision
// triangle that is ground faces up (the physics meshes are one-sided), the ground has no hole
// behind the junctions, the guard rails stand beside the carriageway, and the roads show their
// vegetation, markings and cracks.
#include "../../../tools/demo_missions.h"
#include "kernel/math/vector.h"
#include "kernel/util/bezier.h"
#include "physics/physics.h"
#include "world/item_models_fixture.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/map_file.h"
#include "world_render/prefab/prefab_builder.h"
#include "world_render/railing/railing.h"
#include "world_render/build/terrain_normals.h"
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
        missions = demo_mission_stand_ins(&system);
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
        missions.clear();
        prefab_builder_apply(1);
        road_builder_apply(1);
        item_models_fixture::TearDown();
    }

    std::vector<owner_ptr_t<unit_base_t>> missions;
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
    EXPECT_GT(ground.size(), 3000u);
    EXPECT_EQ(down, 0u) << "of " << ground.size() << " ground triangles;" << first_down.str();
}

// The junctions' terrain strips are lit from above: every normal off the junction's edge row
// points up. The demo city's junctions have a strip behind their straight edge only; given rows
// at their other nodes too, the fans out of their inner corners point up as well.
TEST_F(road_demo_city_test, junction_terrain_normals_point_up) {
    uint32_t strips = 0;
    for (const owner_ptr_t<kdop_item_u>& item : world->items) {
        if (!item.get() || item->type_id() != KDOP_ITEM_PREFAB)
            continue;
        auto* prefab = static_cast<prefab_item_u*>(item.get());
        for (uint32_t d = 0; d < prefab->node_count(); ++d)
            if ((prefab->node_terrain[d] & 0xFF) == 0)
                prefab->node_terrain[d] |= 2;
        prefab->rebuild();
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

// A drawn ground triangle of the built city: terrain (the strips beside roads and junctions) or
// surface (carriageways, kerbs, sidewalks and shoulders).
struct drawn_triangle_t {
    vec3_t a, b, c;
    const kdop_item_u* item;
    uint32_t part;
    bool terrain;
};

void add_drawn_part(std::vector<drawn_triangle_t>& out, const segment_t* segment,
                    const kdop_item_u* item, uint32_t part, bool terrain) {
    const pnct_vertex_t* v = segment->vertex_data[part];
    const uint16_t* index = segment->index_data[part];
    for (uint32_t t = 0; t + 2 < segment->index_counts[part]; t += 3) {
        drawn_triangle_t d;
        const float* p[3] = {v[index[t]].position, v[index[t + 1]].position,
                             v[index[t + 2]].position};
        d.a = {p[0][0], p[0][1], p[0][2]};
        d.b = {p[1][0], p[1][1], p[1][2]};
        d.c = {p[2][0], p[2][1], p[2][2]};
        const vec3_t u = d.b - d.a, w = d.c - d.a;
        const vec3_t normal = {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z,
                               u.x * w.y - u.y * w.x};
        const float length = vec3_length(normal);
        if (length < 1e-6f || std::fabs(normal.y) < WALL_NORMAL_Y * length)
            continue;
        d.item = item;
        d.part = part;
        d.terrain = terrain;
        out.push_back(d);
    }
}

std::vector<drawn_triangle_t> drawn_ground(const base_ctrl_u& world) {
    std::vector<drawn_triangle_t> out;
    for (const owner_ptr_t<kdop_item_u>& item : world.items) {
        const segment_t* segment = item.get() ? item->get_segment() : nullptr;
        if (!segment || !segment->index_data)
            continue;
        if (item->type_id() == KDOP_ITEM_ROAD) {
            for (uint32_t part : {ROAD_PART_SHOULDER_RIGHT, ROAD_PART_SHOULDER_LEFT,
                                  ROAD_PART_CARRIAGEWAY, ROAD_PART_CENTRE_STRIP,
                                  ROAD_PART_KERBS})
                if (part < segment->part_count)
                    add_drawn_part(out, segment, item.get(), part, false);
            // The terrain strips and their stamps share the first terrain part's vertices.
            for (uint32_t part = ROAD_TERRAIN_PART; part < segment->part_count &&
                 segment->vertex_data[part] == segment->vertex_data[ROAD_TERRAIN_PART];
                 ++part)
                add_drawn_part(out, segment, item.get(), part, true);
        } else if (item->type_id() == KDOP_ITEM_PREFAB) {
            const uint32_t n = static_cast<const prefab_item_u*>(item.get())->node_count();
            for (uint32_t part = 0; part < segment->part_count; ++part)
                add_drawn_part(out, segment, item.get(), part, part + n >= segment->part_count);
        }
    }
    return out;
}

// Seen from above, the triangle covers the point (x, z); y is its height there.
bool covers(const drawn_triangle_t& g, float x, float z, float& y) {
    const float d1 = (g.b.x - g.a.x) * (z - g.a.z) - (g.b.z - g.a.z) * (x - g.a.x);
    const float d2 = (g.c.x - g.b.x) * (z - g.b.z) - (g.c.z - g.b.z) * (x - g.b.x);
    const float d3 = (g.a.x - g.c.x) * (z - g.c.z) - (g.a.z - g.c.z) * (x - g.c.x);
    if (!((d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0)))
        return false;
    const float area = d1 + d2 + d3;
    y = (d2 * g.a.y + d3 * g.b.y + d1 * g.c.y) / area;
    return true;
}

// The ground is drawn once and whole: no point of the city is covered by two terrain strips
// (they would cut through each other and flicker) or by terrain above a road, junction or
// sidewalk surface (grass over the paving), and the town inside the loop, up to the loop's
// corners, has no hole the sky shows through. Terrain may pass under a surface: where a city
// road meets a corner without sidewalks, the welded seam of their strips runs under the
// sidewalk's end.
TEST_F(road_demo_city_test, the_ground_is_drawn_once) {
    const std::vector<drawn_triangle_t> drawn = drawn_ground(*world.get());
    ASSERT_GT(drawn.size(), 4000u);
    // The triangles by the 4 m cells their bounds touch.
    constexpr float CELL = 4.0f, LOW = -300.0f;
    constexpr int CELLS = 150;
    std::vector<std::vector<uint32_t>> cells(CELLS * CELLS);
    const auto cell_of = [&](float v) {
        return std::clamp(int((v - LOW) / CELL), 0, CELLS - 1);
    };
    for (uint32_t i = 0; i < drawn.size(); ++i) {
        const drawn_triangle_t& g = drawn[i];
        const int x0 = cell_of(std::min({g.a.x, g.b.x, g.c.x}));
        const int x1 = cell_of(std::max({g.a.x, g.b.x, g.c.x}));
        const int z0 = cell_of(std::min({g.a.z, g.b.z, g.c.z}));
        const int z1 = cell_of(std::max({g.a.z, g.b.z, g.c.z}));
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x)
                cells[z * CELLS + x].push_back(i);
    }
    // Sample points 1 m apart, off the 0.5 m grid the geometry is laid on.
    uint32_t twice = 0, over_surface = 0, holes = 0;
    std::ostringstream where;
    for (float z = LOW + 0.37f; z < -LOW; z += 1.0f)
        for (float x = LOW + 0.37f; x < -LOW; x += 1.0f) {
            const drawn_triangle_t* terrain = nullptr;
            float terrain_y = 0.0f;
            std::vector<std::pair<const drawn_triangle_t*, float>> surfaces;
            bool point_twice = false;
            for (uint32_t i : cells[cell_of(z) * CELLS + cell_of(x)]) {
                float y;
                if (!covers(drawn[i], x, z, y))
                    continue;
                if (!drawn[i].terrain) {
                    surfaces.push_back({&drawn[i], y});
                } else if (terrain) {
                    if (!point_twice && twice++ < 5)
                        where << "\n two strips at " << x << " " << z << ": items "
                              << terrain->item->map_index() << " and "
                              << drawn[i].item->map_index();
                    point_twice = true;
                } else {
                    terrain = &drawn[i];
                    terrain_y = y;
                }
            }
            if (!terrain && surfaces.empty() && std::fabs(x) < 195.0f &&
                std::fabs(z) < 137.5f && holes++ < 5)
                where << "\n no ground at " << x << " " << z;
            for (const auto& [surface, y] : surfaces)
                if (terrain && terrain_y > y) {
                    if (over_surface++ < 5)
                        where << "\n terrain of item " << terrain->item->map_index() << " at "
                              << x << " " << terrain_y << " " << z << " over part "
                              << surface->part << " of item " << surface->item->map_index()
                              << " at height " << y;
                    break;
                }
        }
    EXPECT_EQ(twice, 0u) << where.str();
    EXPECT_EQ(over_surface, 0u) << where.str();
    EXPECT_EQ(holes, 0u) << where.str();
}

} // namespace
} // namespace kelvo
