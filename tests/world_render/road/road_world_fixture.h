// Roads in a world that has run init (noise tables, scatter pattern, physics scene), beside the
// prefab table of the prefab build fixture: one road material, two looks (4 m carriageways
// without and with a 2 m half-width centre), three terrain profiles and three vegetation
// schemes (see SetUp). Roads are world items between nodes of the world's node array.
#pragma once

#include "kernel/math/vector.h"
#include "world/items/node_item.h"
#include "world/items/road_item.h"
#include "world_render/prefab/prefab_build_fixture.h"
#include "world_render/road/road_geometry.h"

#include <string>

namespace kelvo {

// Profile indices of the fixture: heights 0, 1, 2, ... 7 then 7, steps 2 m; heights 0 but a
// last (entry 63) of 7, steps 1 m; heights 0.5 j, steps 3 m with a last step of 9 m.
inline constexpr int16_t ROAD_PROFILE_RISING = 0;
inline constexpr int16_t ROAD_PROFILE_LAST = 1;
inline constexpr int16_t ROAD_PROFILE_HALF = 2;
// Noise off on both sides.
inline constexpr uint32_t ROAD_NO_NOISE = 0xA;

class road_world_fixture : public prefab_build_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(prefab_build_fixture::SetUp());
        write_file("/def/world/road.def",
                   "def roads { material_count: 1 material0: \"/material/a.mat|/material/a.mat\"\n"
                   "sidewalk_material_count: 1 sidewalk0: \"/material/a.mat\"\n"
                   "acc_material0: \"/material/a.mat\" road_cracks: \"/material/a.mat\"\n"
                   "road_look_count: 2\n"
                   "road_look_data0: \"4|0|0|1|false|0|0|false|1|0|false|plain\"\n"
                   "road_look_data1: \"4|2|0|1|false|0|0|false|1|0|false|centre\" }\n");
        std::string rising, last = "0", half, half_steps;
        for (uint32_t r = 0; r < 8; ++r)
            rising += (r ? ";" : "") + std::to_string(r);
        for (uint32_t r = 1; r < 63; ++r)
            last += ";0";
        last += ";7";
        for (uint32_t r = 0; r < 64; ++r) {
            half += (r ? ";" : "") + std::to_string(0.5f * float(r));
            half_steps += (r ? ";" : "") + std::string(r == 63 ? "9" : "3");
        }
        write_file("/def/world/terrain.def",
                   "def terrains { material_count: 2 material0: \"/material/a.mat\"\n"
                   "material1: \"/material/a.mat\" profile_count: 3\n"
                   "profile_name0: rising profile_height0: \"" +
                       rising +
                       "\" profile_step0: \"2\"\n profile_name1: last profile_height1: \"" + last +
                       "\" profile_step1: \"1\"\n profile_name2: half profile_height2: \"" + half +
                       "\" profile_step2: \"" + half_steps + "\" }\n");
        // Scheme 0: grass from 1 m to 9 m, cell 2 m, darkening; scheme 1 the same without;
        // scheme 2 from 100 m out; scheme 3 as scheme 1 with 16 m cells, which hold a 15 m
        // step in two cells.
        write_file("/def/world/vegetation.def",
                   "def vegetation { model_count: 1 model0: \"/model/tree.kmd\" scheme_count: 4\n"
                   "scheme0: \"grass|0|1|9|2|false|true|false|false\"\n"
                   "scheme1: \"plain|0|1|9|2|false|false|false|false\"\n"
                   "scheme2: \"far|0|100|200|2|false|true|false|false\"\n"
                   "scheme3: \"wide|0|1|9|16|false|false|false|false\" }\n");
        world->load_resource_server();
        ASSERT_NE(world->resource_server.get(), nullptr);
        ASSERT_EQ(world->resource_server->road_looks.count(), 2u);
        ASSERT_EQ(world->resource_server->terrain_profiles.count(), 3u);
        defs = road_defs_of(world->resource_server.get());
    }
    void TearDown() override {
        for (road_item_u* road : roads)
            road->segment = nullptr;
        roads.clear();
        prefab_build_fixture::TearDown();
    }

    // A road of the world's items from a to b (straight: both node directions along b - a);
    // both sides: profile, coefficient 1, quads, no vegetation.
    road_item_u* add_road(const vec3_t& a, const vec3_t& b, uint32_t flags = ROAD_NO_NOISE,
                          int16_t quads = 8, int16_t profile = ROAD_PROFILE_RISING) {
        auto* road = static_cast<road_item_u*>(system.create_unit(&road_item_u::descriptor));
        road->map_flags = flags;
        road->look = 0;
        road->road_shader = 0;
        road->center_shader = 1;
        for (road_side_t* side : {&road->right, &road->left}) {
            side->quad_count = quads;
            side->terrain_profile = profile;
            side->terrain_shader = 0;
            side->sidewalk = 0;
        }
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(road));
        world->number_items_and_nodes();
        node_item_u* start = base_ctrl_u::find_or_add_node(world->nodes, a);
        node_item_u* end = base_ctrl_u::find_or_add_node(world->nodes, b);
        vec3_t direction = b - a;
        vec3_normalize_safe(direction);
        if (!(start->node_flags & NODE_LINKED))
            start->direction = direction;
        if (!(end->node_flags & NODE_LINKED))
            end->direction = direction;
        road->link_nodes(start, end);
        roads.push_back(road);
        return road;
    }

    // The road built into a new segment that the road holds (so that neighbours find it).
    segment_t* build(road_item_u* road) {
        segment_t* segment = new_segment();
        EXPECT_TRUE(road->is_terrain_edge() ? road_build_terrain(segment, road, false, defs)
                                            : road_build(segment, road, false, defs));
        road->segment = segment;
        return segment;
    }

    // Vertex (section i, point j) of a road segment's strip of side 0 (right) or 1 (left).
    static const pnct_vertex_t& strip_vertex(const segment_t* s, const road_item_u* road,
                                             uint32_t side, uint32_t i, uint32_t j) {
        const uint32_t qr = road->side_cells(0), q = road->side_cells(side);
        const uint32_t n = road->is_terrain_edge() ? road->terrain_step_count() : road->step_count();
        const uint32_t first = side == 1 && qr ? (qr + 1) * (n + 1) : 0;
        return s->vertex_data[ROAD_TERRAIN_PART][first + i * (q + 1) + j];
    }

    road_defs_t defs;
    std::vector<road_item_u*> roads;
};

} // namespace kelvo
