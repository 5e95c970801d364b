// Terrain and stamp parts of road segments: how many parts a road's terrain and stamps take,
// which part each cell is drawn in, the strip indices of both windings, the corners cleared for
// partly covered cells, the protos with their materials and the blends made once per build,
// and stamps that name no usable template or material.
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "segment/segment_fixture.h"
#include "world_render/build/blend_material.h"
#include "world_render/build/road_stamps.h"

namespace kelvo {

namespace {

constexpr uint32_t STAMP_MATERIALS = 5; // entry 0 and terrain materials 0 .. 3

struct stamp_setup_t {
    int32_t template_index, shader, along, across;
};

class RoadStamps : public segment_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(segment_fixture::SetUp());
        for (uint32_t m = 0; m < STAMP_MATERIALS; ++m) {
            terrain[m] = material_of(effect);
            terrain_items[m] = terrain[m].get();
        }
        // 0: three cells along (whole, lower corners, one lower corner); 1: one cell, upper
        // corners; 2: three whole cells across.
        set_template(templates[0], 3, 1, {15, 3, 1});
        // Template 1 carries a cell past its size, which is never read.
        set_template(templates[1], 1, 1, {12, 15});
        set_template(templates[2], 1, 3, {15, 15, 15});
        defs.terrain_materials = terrain_items;
        defs.terrain_material_count = STAMP_MATERIALS;
        defs.templates = templates;
        defs.template_count = 3;
        defs.blend_cache = &blend_cache;
    }
    void TearDown() override {
        segments.clear();
        blend_cache.table.clear();
        blend_cache.materials.clear();
        for (c_item_ptr_t& m : terrain)
            m = nullptr;
        segment_fixture::TearDown();
    }

    static void set_template(stamp_template_t& t, uint32_t width, uint32_t height,
                             std::vector<uint32_t> cells) {
        t.width = width;
        t.height = height;
        ASSERT_TRUE(t.cells.resize(uint32_t(cells.size())));
        for (uint32_t i = 0; i < cells.size(); ++i)
            t.cells[i] = cells[i];
    }

    void set_road(uint32_t right, uint32_t left, int32_t right_shader, int32_t left_shader,
                  const std::vector<stamp_setup_t>& setups) {
        stamps.clear();
        for (const stamp_setup_t& s : setups) {
            road_stamp_t stamp;
            stamp.template_index = s.template_index;
            stamp.shader = s.shader;
            stamp.along = s.along;
            stamp.across = s.across;
            stamps.push_back(stamp);
        }
        road.right_cells = right;
        road.left_cells = left;
        road.right_shader = right_shader;
        road.left_shader = left_shader;
        road.stamps = stamps.data();
        road.stamp_count = uint32_t(stamps.size());
    }

    // Assigns the parts and builds them into a new segment of the kind whose terrain part holds
    // the grid (colour words 0x80FFFFFF) and room for every cell's indices.
    segment_t* build_cells(int32_t kind, uint32_t steps) {
        segments.push_back(std::make_unique<segment_t>(false));
        segment_t* s = segments.back().get();
        s->kind = kind;
        context = {};
        context.steps = steps;
        road_assign_stamp_parts(road, s, context, defs);
        const bool left = kind == SEGMENT_ROAD && road.left_cells;
        const uint32_t vertices = (road.right_cells ? (road.right_cells + 1) * (steps + 1) : 0) +
                                  (left ? (road.left_cells + 1) * (steps + 1) : 0);
        cells_total = steps * (road.right_cells + (left ? road.left_cells : 0));
        std::vector<uint32_t> v(ROAD_TERRAIN_PART + context.terrain_parts, 0);
        std::vector<uint32_t> n(v.size(), 0);
        v[ROAD_TERRAIN_PART] = vertices;
        n[ROAD_TERRAIN_PART] = 6 * cells_total;
        EXPECT_TRUE(s->alloc_parts(uint32_t(v.size()), v.data(), n.data(), 0));
        for (uint32_t k = 0; k < vertices; ++k)
            s->vertex_data[ROAD_TERRAIN_PART][k] = {{0, 0, 0}, {0, 1, 0}, 0x80FFFFFFu, {0, 0}};
        uint16_t* start = s->index_data[ROAD_TERRAIN_PART];
        EXPECT_EQ(road_build_stamp_cells(s, context, defs, road, start), start + 6 * cells_total);
        return s;
    }

    static std::vector<uint16_t> indices(const segment_t* s, uint32_t part) {
        const uint16_t* p = s->index_data[ROAD_TERRAIN_PART + part];
        return {p, p + s->index_counts[ROAD_TERRAIN_PART + part]};
    }
    // The cached blend of terrain entry top over entry bottom.
    c_item_t* blend_of(uint32_t top, uint32_t bottom) {
        auto unit = [&](uint32_t m) {
            return static_cast<material_u*>(terrain_items[m]->unit.get());
        };
        return road_blend_material(blend_cache, unit(top), unit(bottom), true).get()->item;
    }
    static c_item_t* material(const segment_t* s, uint32_t part) {
        const r_proto_t* p = s->protos[ROAD_TERRAIN_PART + part];
        return p ? p->material.get() : nullptr;
    }

    c_item_ptr_t terrain[STAMP_MATERIALS];
    c_item_t* terrain_items[STAMP_MATERIALS] = {};
    stamp_template_t templates[3];
    road_blend_cache_t blend_cache;
    road_stamp_defs_t defs;
    std::vector<road_stamp_t> stamps;
    road_stamp_road_t road;
    road_build_context_t context;
    uint32_t cells_total = 0;
};

TEST_F(RoadStamps, PartsPerStripMaterialAndPerStampShaderAndSide) {
    struct case_t {
        const char* what;
        int32_t kind;
        uint32_t right, left;
        int32_t right_shader, left_shader;
        std::vector<stamp_setup_t> stamps;
        uint32_t parts;
        int32_t left_base;
        std::vector<int32_t> stamp_parts;
    };
    const case_t cases[] = {
        {"one shader on both sides", SEGMENT_ROAD, 3, 2, 0, 0, {}, 1, 0, {}},
        {"two shaders", SEGMENT_ROAD, 3, 2, 0, 1, {}, 2, 1, {}},
        {"two shaders, road terrain", SEGMENT_ROAD_TERRAIN, 3, 2, 0, 1, {}, 1, 0, {}},
        {"left cells only", SEGMENT_ROAD, 0, 2, 0, 1, {}, 1, 0, {}},
        {"no cells", SEGMENT_ROAD, 0, 0, 0, 1, {}, 0, 0, {}},
        {"no cells, stamps", SEGMENT_ROAD, 0, 0, 0, 1, {{0, 2, 0, 1}, {1, 2, 0, 2}}, 2, 0, {0, 0}},
        // Same shader and side share; the other side, another shader or across 0 do not.
        {"stamps",
         SEGMENT_ROAD,
         3,
         2,
         0,
         1,
         {{0, 2, 1, 2},
          {1, 2, 2, -1},
          {1, 2, 1, 3},
          {2, 3, 0, 3},
          {0, 2, 0, 0},
          {0, 2, 0, 0},
          {0, 2, 0, -4}},
         12,
         1,
         {2, 4, 2, 6, 8, 10, 4}},
        {"road terrain skips left stamps",
         SEGMENT_ROAD_TERRAIN,
         3,
         2,
         0,
         1,
         {{0, 2, 0, -1}, {0, 2, 0, 1}, {0, 2, 0, -2}, {0, 2, 0, 2}, {0, 2, 0, 0}},
         5,
         0,
         {-1, 1, -1, 1, 3}},
        // Unset or outside their tables: template -1 and 3, shader -1 and 4 (entry 5); a later
        // usable stamp with their shader and side takes parts of its own.
        {"unusable stamps",
         SEGMENT_ROAD,
         3,
         2,
         0,
         0,
         {{-1, 0, 0, 1}, {3, 0, 0, 1}, {0, -1, 0, 1}, {0, 4, 0, 1}, {0, 0, 0, 1}},
         3,
         0,
         {-1, -1, -1, -1, 1}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        messages.lines.clear();
        set_road(c.right, c.left, c.right_shader, c.left_shader, c.stamps);
        segment_t s(false);
        s.kind = c.kind;
        road_build_context_t ctx;
        ctx.left_base_part = 7;
        road_assign_stamp_parts(road, &s, ctx, defs);
        EXPECT_EQ(ctx.terrain_parts, c.parts);
        EXPECT_EQ(ctx.right_base_part, 0);
        EXPECT_EQ(ctx.left_base_part, c.left_base);
        std::vector<int32_t> parts;
        for (const road_stamp_t& st : stamps)
            parts.push_back(st.part);
        EXPECT_EQ(parts, c.stamp_parts);
        // The first unusable stamp is named, the others counted.
        const size_t unusable = std::string(c.what) == "unusable stamps" ? 2 : 0;
        EXPECT_EQ(messages.texts(MSG_WARNING).size(), unusable);
    }
    EXPECT_EQ(messages.texts(MSG_WARNING)[0],
              "[game] Road stamp 0 names template -1 and terrain material 0, which are unset or "
              "outside their tables (3 templates, 4 terrain materials); the stamp is skipped.");
}

TEST_F(RoadStamps, CellsTakeTheirStampsPartsInOrderAndPartlyCoveredCellsClearTheirCorners) {
    // 3 steps; right strip 3 cells (shader 0, vertices 0 .. 15), left strip 2 cells (shader 1,
    // vertices 16 .. 27). Stamp 0 puts template 0 along rows 0 .. 2 of right column 1; stamp 2
    // (same shader and side: stamp 0's parts) completes row 1 there with template 1; stamp 3
    // covers right columns 1 .. 3 of row 0 (column 3 lies outside the grid); stamp 1 puts
    // template 1 on row 2 of left column 0.
    set_road(3, 2, 0, 1, {{0, 2, 1, 2}, {1, 2, 2, -1}, {1, 2, 1, 2}, {2, 3, 0, 3}});
    segment_t* s = build_cells(SEGMENT_ROAD, 3);
    ASSERT_EQ(context.terrain_parts, 8u);

    // Right cells by row: 0 6 6 / 0 2 0 / 0 3 0; left cells: 1 1 / 1 1 / 5 1.
    const std::vector<uint32_t> counts = {30, 30, 6, 6, 0, 6, 12, 0};
    uint32_t offset = 0;
    for (uint32_t p = 0; p < counts.size(); ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(s->index_counts[ROAD_TERRAIN_PART + p], counts[p]);
        EXPECT_EQ(s->index_data[ROAD_TERRAIN_PART + p], s->index_data[ROAD_TERRAIN_PART] + offset);
        offset += counts[p];
        EXPECT_EQ(s->vertex_data[ROAD_TERRAIN_PART + p], s->vertex_data[ROAD_TERRAIN_PART]);
        EXPECT_EQ(s->vertex_counts[ROAD_TERRAIN_PART + p], 28u);
    }
    // Right cells wind h, h + c + 1, h + 1; left cells h, h + 1, h + c + 1.
    const std::vector<uint16_t> right_base = indices(s, 0), left_base = indices(s, 1);
    EXPECT_EQ(std::vector<uint16_t>(right_base.begin(), right_base.begin() + 12),
              (std::vector<uint16_t>{0, 4, 1, 1, 4, 5, 4, 8, 5, 5, 8, 9}));
    EXPECT_EQ(std::vector<uint16_t>(left_base.begin(), left_base.begin() + 6),
              (std::vector<uint16_t>{16, 17, 19, 19, 17, 20}));
    EXPECT_EQ(indices(s, 2), (std::vector<uint16_t>{5, 9, 6, 6, 9, 10}));
    EXPECT_EQ(indices(s, 3), (std::vector<uint16_t>{9, 13, 10, 10, 13, 14}));
    EXPECT_EQ(indices(s, 5), (std::vector<uint16_t>{22, 23, 25, 25, 23, 26}));
    EXPECT_EQ(indices(s, 6), (std::vector<uint16_t>{1, 5, 2, 2, 5, 6, 2, 6, 3, 3, 6, 7}));

    // Row 2 of right column 1 (mask 1) clears its corner (row 3, column 2); left row 2 column 0
    // (mask 12) its two row-2 corners. Row 1 of right column 1 ends whole: nothing cleared.
    for (uint32_t k = 0; k < 28; ++k) {
        const bool cleared = k == 14 || k == 22 || k == 23;
        EXPECT_EQ(s->vertex_data[ROAD_TERRAIN_PART][k].color, cleared ? 0u : 0x80FFFFFFu) << k;
    }

    // Terrain material m is entry m + 1; blends of the stamp over its side's material.
    ASSERT_EQ(blend_cache.materials.count(), 3u);
    const std::vector<c_item_t*> expected = {terrain_items[1], terrain_items[2], terrain_items[3],
                                             blend_of(3, 1),   terrain_items[3], blend_of(3, 2),
                                             terrain_items[4], blend_of(4, 1)};
    EXPECT_EQ(blend_cache.materials.count(), 3u); // the lookups found the blends the build made
    for (uint32_t p = 0; p < expected.size(); ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(material(s, p), expected[p]);
        EXPECT_EQ(s->protos[ROAD_TERRAIN_PART + p]->packets, &kind_packets[1]);
        // The proto draws its own part's indices.
        EXPECT_EQ(s->protos[ROAD_TERRAIN_PART + p]->indices[0].reserved, ROAD_TERRAIN_PART + p);
    }
}

TEST_F(RoadStamps, OneBlendServesEveryStampOfTheSameShaderOverTheSameSideMaterial) {
    // Both sides shader 0: the two stamps take two pairs, the blend is made once.
    set_road(2, 2, 0, 0, {{1, 2, 0, 1}, {1, 2, 0, -1}});
    segment_t* s = build_cells(SEGMENT_ROAD, 2);
    ASSERT_EQ(context.terrain_parts, 5u);
    ASSERT_EQ(blend_cache.materials.count(), 1u);
    EXPECT_EQ(material(s, 2), blend_of(3, 1));
    EXPECT_EQ(material(s, 4), blend_of(3, 1));
    EXPECT_EQ(indices(s, 2), (std::vector<uint16_t>{0, 3, 1, 1, 3, 4}));
    EXPECT_EQ(indices(s, 4), (std::vector<uint16_t>{9, 10, 12, 12, 10, 13}));
}

TEST_F(RoadStamps, StampsOfARoadWithoutTerrainCellsMakeTheirProtosAtTheirOwnParts) {
    set_road(0, 0, 0, 1, {{0, 2, 0, 1}});
    segment_t* s = build_cells(SEGMENT_ROAD, 2);
    ASSERT_EQ(context.terrain_parts, 2u);
    EXPECT_EQ(material(s, 0), terrain_items[3]);
    EXPECT_EQ(material(s, 1), blend_of(3, 1));
    EXPECT_EQ(blend_cache.materials.count(), 1u);
    EXPECT_EQ(s->index_counts[ROAD_TERRAIN_PART], 0u);
}

TEST_F(RoadStamps, AStampReachingPastTheRoadEdgePaintsOnlyItsOwnStrip) {
    // Five whole cells across, centred on right column 0: columns -2 .. 2.
    set_template(templates[2], 1, 5, {15, 15, 15, 15, 15});
    set_road(2, 2, 0, 0, {{2, 2, 0, 1}});
    segment_t* s = build_cells(SEGMENT_ROAD, 1);
    ASSERT_EQ(context.terrain_parts, 3u);
    EXPECT_EQ(indices(s, 0), (std::vector<uint16_t>{6, 7, 9, 9, 7, 10, 7, 8, 10, 10, 8, 11}));
    EXPECT_EQ(indices(s, 1), (std::vector<uint16_t>{0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5}));
}

TEST_F(RoadStamps, RoadTerrainSegmentsBuildTheRightStripOnly) {
    set_road(2, 2, 0, 1, {{2, 2, 0, -1}, {1, 3, 1, 1}});
    segment_t* s = build_cells(SEGMENT_ROAD_TERRAIN, 2);
    ASSERT_EQ(context.terrain_parts, 3u);
    EXPECT_EQ(stamps[0].part, -1);
    EXPECT_EQ(s->index_counts[ROAD_TERRAIN_PART], 18u);
    EXPECT_EQ(indices(s, 2), (std::vector<uint16_t>{3, 6, 4, 4, 6, 7}));
    EXPECT_EQ(material(s, 0), terrain_items[1]);
    EXPECT_EQ(material(s, 1), terrain_items[4]);
    ASSERT_EQ(blend_cache.materials.count(), 1u);
    EXPECT_EQ(material(s, 2), blend_of(4, 1));
    EXPECT_EQ(blend_cache.materials.count(), 1u);
}

// 100,000 stamps, the first one usable, the others unset: the build uses the first
// ROAD_STAMPS_MAX with one error for the rest, and names one unusable stamp and counts the others.
TEST_F(RoadStamps, ARoadUsesItsFirstStampsUpToTheLimitWithOneError) {
    std::vector<stamp_setup_t> setups(100000, stamp_setup_t{-1, 0, 0, 1});
    setups[0] = {0, 3, 1, 1};
    set_road(2, 1, 0, 0, setups);
    segment_t* s = build_cells(SEGMENT_ROAD, 3);
    // (The test's effects make no blend: the effect manager says so.)
    std::vector<std::string> game_errors;
    for (const std::string& line : messages.texts(MSG_ERROR))
        if (line.rfind("[game]", 0) == 0)
            game_errors.push_back(line);
    EXPECT_EQ(game_errors, std::vector<std::string>{"[game] A road carries 100000 stamps; those "
                                                    "past the first 256 are dropped."});
    EXPECT_EQ(messages.texts(MSG_WARNING),
              (std::vector<std::string>{
                  "[game] Road stamp 1 names template -1 and terrain material 0, which are unset "
                  "or outside their tables (3 templates, 4 terrain materials); the stamp is "
                  "skipped.",
                  "[game] 254 more road stamps of the road are unset or outside their tables; "
                  "they are skipped."}));
    EXPECT_EQ(stamps[0].part, 1);
    EXPECT_EQ(stamps[ROAD_STAMPS_MAX].part, -1);
    EXPECT_EQ(material(s, 1), terrain_items[4]);

    // Exactly the limit, one of them unusable: all are used, one warning names it.
    setups.assign(ROAD_STAMPS_MAX, stamp_setup_t{0, 3, 1, 1});
    setups[1] = {-1, 0, 0, 1};
    set_road(2, 1, 0, 0, setups);
    messages.lines.clear();
    build_cells(SEGMENT_ROAD, 3);
    EXPECT_EQ(messages.texts(MSG_WARNING).size(), 1u);
    EXPECT_EQ(stamps[ROAD_STAMPS_MAX - 1].part, 1);
    for (const std::string& line : messages.texts(MSG_ERROR))
        EXPECT_NE(line.rfind("[game]", 0), 0u) << line;
}

TEST_F(RoadStamps, UnusableStampsAndAnUnknownSideMaterialDrawNothingOfTheirOwn) {
    // The right side's shader 6 lies outside the terrain materials; the left one, -1, takes
    // entry 0.
    set_road(2, 1, 6, -1, {{-1, 2, 0, 1}, {0, 9, 0, 1}, {5, 2, 0, -1}});
    segment_t* s = build_cells(SEGMENT_ROAD, 2);
    ASSERT_EQ(context.terrain_parts, 2u);
    EXPECT_EQ(messages.texts(MSG_WARNING).size(), 2u);
    EXPECT_EQ(s->protos[ROAD_TERRAIN_PART], nullptr);
    EXPECT_EQ(material(s, 1), terrain_items[0]);
    EXPECT_EQ(s->index_counts[ROAD_TERRAIN_PART], 24u);
    EXPECT_EQ(s->index_counts[ROAD_TERRAIN_PART + 1], 12u);
    EXPECT_EQ(blend_cache.materials.count(), 0u);
    const std::vector<std::string> errors = messages.texts(MSG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "[game] A road's terrain refers to terrain material entry 7, but the "
                         "table holds 5 entries; it stays inert.");
}

TEST_F(RoadStamps, PartsAndGridsSmallerThanTheRoadSaysAreFatal) {
    set_road(2, 0, 0, 0, {{0, 2, 0, 1}});
    segment_t* s = build_cells(SEGMENT_ROAD, 2);
    // The context lost the stamp's blend part.
    road_build_context_t short_parts = context;
    short_parts.terrain_parts = 2;
    EXPECT_DEATH(
        road_build_stamp_cells(s, short_parts, defs, road, s->index_data[ROAD_TERRAIN_PART]),
        "A stamp's parts lie beyond the terrain parts.");
    // One more cell than the grid holds.
    road.right_cells = 3;
    EXPECT_DEATH(road_build_stamp_cells(s, context, defs, road, s->index_data[ROAD_TERRAIN_PART]),
                 "The terrain part holds fewer vertices than the road's cells and steps take.");
}

} // namespace
} // namespace kelvo
