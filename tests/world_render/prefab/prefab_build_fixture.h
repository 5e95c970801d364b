// A world with a prefab table of four three-node junctions, whose models have a flat 80 m
// "vis" and "coll" square (entries 0 and 3), "vis" only (1) or "coll" only (2); entry 3 has a
// single terrain point at node 0 and two at node 2. Beside them a terrain material, two terrain
// profiles and one vegetation scheme; the world has run init (noise tables, scatter pattern,
// physics scene).
//
// Descriptor nodes: 0 west (-40, 0, 0), 1 east (40, 0, 0), 2 south (0, 0, 40), each with three
// terrain points along the edge from its road's corner to the previous node's.
#pragma once

#include "physics/physics.h"
#include "world/item_models_fixture.h"
#include "world/items/prefab_item.h"
#include "world_render/prefab/prefab_builder.h"

#include <memory>
#include <string>
#include <vector>

namespace kelvo {

inline const vec3_t prefab_build_nodes[3] = {{-40, 0, 0}, {40, 0, 0}, {0, 0, 40}};
// The roads at the nodes are 10 m wide: each edge runs from the corner of node d's road to the
// corner of the previous node's road.
inline const vec3_t prefab_build_edges[3][3] = {{{-40, 0, 5}, {-7, 0, 7}, {-5, 0, 40}},
                                                {{40, 0, -5}, {0, 0, -5}, {-40, 0, -5}},
                                                {{5, 0, 40}, {7, 0, 7}, {40, 0, 5}}};

class prefab_build_fixture : public item_models_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(item_models_fixture::SetUp());
        write_prefab_model("/prefab/p0", true, true);
        write_prefab_model("/prefab/p1", true, false);
        write_prefab_model("/prefab/p2", false, true);
        write_prefab_model("/prefab/p3", true, true);
        write_file("/prefab/p0.kdd", model_write::write_prefab(junction(3)));
        write_file("/prefab/p1.kdd", model_write::write_prefab(junction(3)));
        write_file("/prefab/p2.kdd", model_write::write_prefab(junction(3)));
        write_file("/prefab/p3.kdd", model_write::write_prefab(junction(1, 2)));
        write_file("/def/world/prefab.def",
                   "def prefabs { prefab_count: 4 prefab0: \"/prefab/p0.kmd\"\n"
                   "prefab1: \"/prefab/p1.kmd\" prefab2: \"/prefab/p2.kmd\"\n"
                   "prefab3: \"/prefab/p3.kmd\" }\n");
        // Profile 0: heights 0, 1, 2, ... and steps of 2 m; profile 1: a last height of 7 at
        // entry 63, steps of 1 m.
        std::string rising, last = "0";
        for (uint32_t r = 0; r < 8; ++r)
            rising += (r ? ";" : "") + std::to_string(r);
        for (uint32_t r = 1; r < 63; ++r)
            last += ";0";
        last += ";7";
        write_file("/def/world/terrain.def",
                   "def terrains { material_count: 1 material0: \"/material/a.mat\"\n"
                   "profile_count: 2 profile_name0: rising profile_height0: \"" +
                       rising +
                       "\" profile_step0: \"2\"\n profile_name1: last profile_height1: \"" + last +
                       "\" profile_step1: \"1\" }\n");
        write_model("/model/tree", {"body"});
        write_file("/def/world/vegetation.def",
                   "def vegetation { model_count: 1 model0: \"/model/tree.kmd\" scheme_count: 1\n"
                   "scheme0: \"grass|0|1|9|2|false|true|false|false\" }\n");
        world->load_resource_server();
        ASSERT_NE(world->resource_server.get(), nullptr);
        ASSERT_EQ(world->resource_server->prefabs.count(), 4u);
        ASSERT_NE(world->resource_server->prefabs[0].descriptor.get(), nullptr);
    }
    void TearDown() override {
        segments.clear();
        extra.clear();
        item_models_fixture::TearDown();
    }

    // The junction with three terrain points per node, but first_points at node 0 and
    // last_points at node 2.
    static model_write::prefab_t junction(uint32_t first_points, uint32_t last_points = 3) {
        model_write::prefab_t desc;
        for (uint32_t d = 0; d < 3; ++d) {
            model_write::prefab_node_t node;
            node.position = prefab_build_nodes[d];
            for (uint32_t k = 0; k < (d == 0 ? first_points : d == 2 ? last_points : 3); ++k) {
                node.terrain_points.push_back(prefab_build_edges[d][k]);
                node.terrain_normals.push_back({0, 1, 0});
            }
            desc.nodes.push_back(node);
        }
        return desc;
    }
    // A model with a "vis" and a "coll" part, each a flat 80 m square at y = 0.
    void write_prefab_model(const std::string& path, bool vis, bool coll) {
        using namespace model_write;
        geometry_t g;
        descriptor_t d;
        d.material_count = 1;
        d.looks = {"default"};
        d.materials = {{"/material/a.mat"}};
        d.variants = {"default"};
        if (vis) {
            piece_t piece = make_quad(80.0f, 80.0f);
            piece.colors.assign(piece.positions.size(), 0x40FFFFFF);
            g.pieces.push_back(piece);
            g.parts.push_back({"vis", 1, 0, 0, 0});
            d.parts.push_back({});
        }
        if (coll) {
            g.pieces.push_back(make_quad(80.0f, 80.0f));
            g.parts.push_back({"coll", 1, uint32_t(g.pieces.size() - 1), 0, 0});
            d.parts.push_back({});
        }
        write_file(path + ".kmg", write_geometry(g));
        write_file(path + ".kmd", write_descriptor(d));
    }

    // A prefab of the entry in the world's items with slot 0 on a node at slot0; the other
    // slots get nodes where the descriptor places them.
    prefab_item_u* add_prefab(int32_t entry, int16_t origin, int16_t y, int16_t z,
                              const vec3_t& slot0) {
        auto* prefab = static_cast<prefab_item_u*>(system.create_unit(&prefab_item_u::descriptor));
        prefab->prefab = entry;
        prefab->origin = origin;
        prefab->y_rotation = y;
        prefab->z_rotation = z;
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(prefab));
        world->number_items_and_nodes();
        prefab->link_nodes(base_ctrl_u::find_or_add_node(world->nodes, slot0), nullptr);
        return prefab;
    }
    // Settings of descriptor node d: rows, profile, vegetation scheme, profile coefficient.
    static void set_node(prefab_item_u* prefab, uint32_t d, uint32_t rows, uint32_t profile,
                         int16_t vegetation = -1, float coefficient = 1.0f) {
        prefab->node_terrain[d] = rows | profile << 8;
        prefab->node_vegetation[d] = vegetation;
        prefab->node_profile_coef[d] = coefficient;
    }
    // A new segment outside the pool, destroyed before the world.
    segment_t* new_segment() {
        segments.push_back(std::make_unique<segment_t>(false));
        return segments.back().get();
    }

    std::vector<std::unique_ptr<segment_t>> segments;
    std::vector<std::unique_ptr<physics_shape_t>> extra;
};

inline vec3_t vertex_position(const pnct_vertex_t& v) {
    return {v.position[0], v.position[1], v.position[2]};
}

} // namespace kelvo
