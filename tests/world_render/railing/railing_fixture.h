// Railings on road segments: a world whose definitions hold one road look (4 m carriageways,
// and a second look with a 1 m centre half width), a terrain material, and railing models made
// of box pieces: every piece a 0.1 m wide box along z, the 15 m pieces over z 0 .. 15 and the
// 5 m pieces over z 0 .. 5, told apart by the height of their centre (RAILING_HEIGHT).
#pragma once

#include "world/item_models_fixture.h"
#include "world/items/node_item.h"
#include "world_render/railing/railing.h"
#include "world_render/road/road_geometry.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kelvo {

// The y of the box centre of a piece: [half step][collision][piece].
inline constexpr float RAILING_HEIGHT[2][2][RAILING_PIECES] = {
    {{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}},
    {{11.0f, 12.0f, 13.0f}, {14.0f, 15.0f, 16.0f}},
};
inline constexpr const char* RAILING_NAMES[2][2][RAILING_PIECES] = {
    {{"start15m", "center15m", "end15m"}, {"startcol15m", "centercol15m", "endcol15m"}},
    {{"start5m", "center5m", "end5m"}, {"startcol5m", "centercol5m", "endcol5m"}},
};

// The index total of 5,400 such centre pieces passes 32 bits.
inline constexpr uint32_t RAILING_TRIANGLE_REPEATS = 266667;

class railing_fixture : public item_models_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(item_models_fixture::SetUp());
        write_file("/def/world/road.def",
                   "def roads { material_count: 1 material0: \"/material/a.mat|/material/a.mat\"\n"
                   "sidewalk_material_count: 1 sidewalk0: \"/material/a.mat\"\n"
                   "acc_material0: \"/material/a.mat\" road_cracks: \"/material/a.mat\"\n"
                   "road_look_count: 2\n"
                   "road_look_data0: \"4|0|0|0|false|0|0|false|1|0|false|Plain\"\n"
                   "road_look_data1: \"4|1|0|0|false|0|0|false|2|0|false|Centre\" }\n");
        write_file("/def/world/terrain.def",
                   "def terrains { material_count: 1 material0: \"/material/a.mat\"\n"
                   "profile_count: 1 profile_name0: flat profile_height0: \"0\"\n"
                   "profile_step0: \"1\" }\n");
        for (uint32_t k = 0; k < RAILING_KINDS; ++k)
            write_railing("/model/rail" + std::to_string(k), RailingKind(k));
        // Entries: 0 complete, 1 without center5m, 2 with a flat center15m, 3 without end15m,
        // 4 with a center5m part of no pieces, 5 with a center15m of one triangle drawn
        // RAILING_TRIANGLE_REPEATS times (and single-triangle 15 m collision pieces), 6 .. 17
        // missing, 18 complete (the tunnel railing).
        std::string def = "def railings { model_count: 19\n";
        for (uint32_t k = 0; k < RAILING_KINDS; ++k)
            def += "model" + std::to_string(k) + ": \"/model/rail" + std::to_string(k) + ".kmd\"\n";
        def += "model18: \"/model/rail0.kmd\" }\n";
        write_file("/def/world/railing.def", def);
        world->load_resource_server();
        ASSERT_NE(world->resource_server.get(), nullptr);
        ASSERT_EQ(world->resource_server->railing_models.count(), 19u);
        defs = road_defs_of(world->resource_server.get());
    }
    void TearDown() override {
        segments.clear();
        roads.clear();
        nodes.clear();
        item_models_fixture::TearDown();
    }

    enum RailingKind : uint32_t {
        RAILING_COMPLETE,
        RAILING_NO_CENTER5M,
        RAILING_FLAT_CENTER15M,
        RAILING_NO_END15M,
        RAILING_EMPTY_CENTER5M,
        RAILING_MANY_INDICES,
        RAILING_KINDS,
    };

    static model_write::piece_t box_piece(float length, float height, bool flat) {
        model_write::piece_t piece = model_write::make_box(0.1f, 0.2f, flat ? 0.0f : length);
        for (vec3_t& at : piece.positions)
            at = {at.x, at.y + height, at.z + (flat ? 0.0f : length / 2)};
        return piece;
    }

    // The geometry with a descriptor of one look of material a and no part attributes.
    void write_railing_model(const std::string& path, const model_write::geometry_t& g) {
        using attributes_t = std::vector<model_write::attribute_t>;
        const model_write::descriptor_t d{1,
                                          {"default"},
                                          {{"/material/a.mat"}},
                                          {"default"},
                                          std::vector<attributes_t>(g.parts.size())};
        write_file(path + ".kmg", model_write::write_geometry(g));
        write_file(path + ".kmd", model_write::write_descriptor(d));
    }

    void write_railing(const std::string& path, RailingKind kind) {
        using namespace model_write;
        geometry_t g;
        for (uint32_t h = 0; h < 2; ++h)
            for (uint32_t c = 0; c < 2; ++c)
                for (uint32_t p = 0; p < RAILING_PIECES; ++p) {
                    const std::string name = RAILING_NAMES[h][c][p];
                    if ((kind == RAILING_NO_CENTER5M && name == "center5m") ||
                        (kind == RAILING_NO_END15M && name == "end15m"))
                        continue;
                    if (kind == RAILING_EMPTY_CENTER5M && name == "center5m") {
                        g.parts.push_back({name, 0, uint32_t(g.pieces.size()), 0, 0});
                        continue;
                    }
                    // Its 15 m collision pieces are single triangles.
                    if (kind == RAILING_MANY_INDICES && h == 0 && (c == 1 || name == "center15m")) {
                        piece_t triangle;
                        triangle.positions = {{0, 1, 0}, {0, 2, 0}, {0, 1, 15}};
                        const uint32_t repeats = c == 1 ? 1 : RAILING_TRIANGLE_REPEATS;
                        for (uint32_t k = 0; k < repeats; ++k)
                            triangle.indices.insert(triangle.indices.end(), {0, 1, 2});
                        g.pieces.push_back(triangle);
                        g.parts.push_back({name, 1, uint32_t(g.pieces.size() - 1), 0, 0});
                        continue;
                    }
                    const bool flat = kind == RAILING_FLAT_CENTER15M && name == "center15m";
                    g.pieces.push_back(box_piece(h ? 5.0f : 15.0f, RAILING_HEIGHT[h][c][p], flat));
                    g.parts.push_back({name, 1, uint32_t(g.pieces.size() - 1), 0, 0});
                }
        write_railing_model(path, g);
    }

    node_item_u* node(const vec3_t& position, const vec3_t& direction) {
        nodes.emplace_back(static_cast<node_item_u*>(system.create_unit(&node_item_u::descriptor)));
        nodes.back()->position = position;
        nodes.back()->direction = direction;
        return nodes.back().get();
    }
    // A road between the nodes of the given length, with railing 0 on both sides.
    road_item_u* road(node_item_u* a, node_item_u* b, float length, uint32_t flags = 0) {
        roads.emplace_back(static_cast<road_item_u*>(system.create_unit(&road_item_u::descriptor)));
        road_item_u* r = roads.back().get();
        r->map_flags = flags;
        r->look = 0;
        r->road_shader = 0;
        r->center_shader = 0;
        r->right.terrain_shader = r->left.terrain_shader = 0;
        r->right.quad_count = r->left.quad_count = 0;
        r->right.railing = r->left.railing = 0;
        r->link_nodes(a, b);
        r->length = length;
        return r;
    }
    // A straight road along -z starting at z0.
    road_item_u* straight(float z0, float length, uint32_t flags = 0) {
        return road(node({0, 0, z0}, {0, 0, -1}), node({0, 0, z0 - length}, {0, 0, -1}), length,
                    flags);
    }
    segment_t* built(road_item_u* r) {
        segments.push_back(std::make_unique<segment_t>(false));
        segment_t* s = segments.back().get();
        EXPECT_TRUE(road_build(s, r, true, defs));
        return s;
    }

    std::vector<std::string> warnings() const { return messages.texts(MSG_WARNING); }

    road_defs_t defs;
    std::vector<std::unique_ptr<segment_t>> segments;
    std::vector<owner_ptr_t<road_item_u>> roads;
    std::vector<owner_ptr_t<node_item_u>> nodes;
};

inline vec3_t railing_position(const pnct_vertex_t& v) {
    return {v.position[0], v.position[1], v.position[2]};
}

} // namespace kelvo
