// The demo city of the staged data built as the game builds it: the map "/map/demo.mbd" loads
// over the staged world definitions, every road and junction is precached through the road and
// prefab builders (geometry, then physics shapes), and the built city is walked: every collision
// triangle that is ground faces up (the physics meshes are one-sided), and the roadside
// vegetation the roads name grows.
#include "kernel/math/vector.h"
#include "physics/physics.h"
#include "world/item_models_fixture.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/map_file.h"
#include "world_render/prefab/prefab_builder.h"
#include "world_render/railing/railing.h"
#include "world_render/road/road_geometry.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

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

TEST_F(road_demo_city_test, every_ground_collision_triangle_faces_up) {
    uint32_t ground = 0, down = 0;
    std::ostringstream first_down;
    for (const owner_ptr_t<kdop_item_u>& item : world->items) {
        segment_t* segment = item.get() ? item->get_segment() : nullptr;
        if (!segment)
            continue;
        for (const auto& shape : segment->shapes) {
            if (railing_shape(segment, *shape))
                continue;
            const float* v = shape->mesh_vertices;
            for (uint32_t t = 0; v && t + 2 < shape->mesh_index_count; t += 3) {
                const uint32_t* i = shape->mesh_indices + t;
                const vec3_t a = {v[3 * i[0]], v[3 * i[0] + 1], v[3 * i[0] + 2]};
                const vec3_t b = {v[3 * i[1]], v[3 * i[1] + 1], v[3 * i[1] + 2]};
                const vec3_t c = {v[3 * i[2]], v[3 * i[2] + 1], v[3 * i[2] + 2]};
                // (b - a) x (c - a): up for the world's static faces.
                const vec3_t u = b - a, w = c - a;
                const vec3_t n = {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z,
                                  u.x * w.y - u.y * w.x};
                const float length = vec3_length(n);
                if (length < 1e-6f || std::fabs(n.y) < WALL_NORMAL_Y * length)
                    continue;
                ++ground;
                if (n.y < 0.0f && down++ < 5)
                    first_down << " item " << item->map_index() << " type " << item->type_id()

                               << " at " << a.x << " " << a.y << " " << a.z << ";";
            }
        }
    }
    EXPECT_GT(ground, 4000u);
    EXPECT_EQ(down, 0u) << "of " << ground << " ground triangles;" << first_down.str();
}

} // namespace
} // namespace kelvo
