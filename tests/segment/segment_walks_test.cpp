// Part walks: which parts give solid triangles by segment kind, the day and night switch of the
// building effects on shared materials, and the editor's cross-section lines.
#include "kernel/util/triangle_subheap.h"
#include "render/lines/lines.h"
#include "segment/segment_fixture.h"

#include <algorithm>

namespace kelvo {
namespace {

class SegmentWalksTest : public segment_fixture {
  protected:
    // The parts of s whose indices were fed to the partition, in order.
    static std::vector<uint32_t> fed_parts(const segment_t* s) {
        triangle_heap_t heap;
        segment_t::collect_solid_triangles(s, heap);
        std::vector<uint32_t> out;
        for (const triangle_subheap_t& sub : heap.subheaps)
            for (uint32_t part = 0; part < s->part_count; ++part)
                if (sub.indices.base == reinterpret_cast<uint8_t*>(s->index_data[part]))
                    out.push_back(part);
        return out;
    }
    effect_u* effect_with(uint32_t flags) {
        effect_u* e = effect_from(effect_text("dry", DRY_VERTEX_COLOR, "arb2", 1));
        e->flags = flags;
        return e;
    }
    effect_u* effect_of(c_item_t* material) {
        return material_lock_t(material).data()->effect.get();
    }
};

TEST_F(SegmentWalksTest, RoadPartsGiveSolidTrianglesByTheirRoleAndTheCracksPartNever) {
    materials[1] = material_of(effect_with(0x10)); // not solid
    std::vector<part_spec_t> parts(14, part_spec_t{4, 6});
    parts[3].proto = false;  // a surface part without proto
    parts[5].material = 1;   // a railing that is not solid
    parts[7].proto = false;  // strip parts without protos
    parts[11].proto = false; // the start patch, drawn by the extra proto
    segment_t* s = build(new_item(), SEGMENT_ROAD, parts);
    s->extra_proto = s->create_part_proto(11, materials[0].get(), 0);

    const std::vector<uint32_t> without_cracks = {0, 1, 2, 6, 8, 11, 12, 13};
    EXPECT_EQ(fed_parts(s), without_cracks);
    s->flags |= SEGMENT_CRACKS;
    EXPECT_EQ(fed_parts(s), (std::vector<uint32_t>{0, 1, 2, 6, 8, 11, 12}));

    // Road terrain: parts 12 and up; prefab: every solid part with a proto; others nothing.
    s->kind = SEGMENT_ROAD_TERRAIN;
    EXPECT_EQ(fed_parts(s), (std::vector<uint32_t>{12, 13}));
    s->kind = SEGMENT_PREFAB;
    EXPECT_EQ(fed_parts(s), (std::vector<uint32_t>{0, 1, 2, 4, 6, 8, 9, 10, 12, 13}));
    s->kind = SEGMENT_BUILDINGS;
    EXPECT_TRUE(fed_parts(s).empty());
    EXPECT_TRUE(fed_parts(build(new_item(), SEGMENT_ROAD, {})).empty());
    // A drawn part without indices gives nothing.
    EXPECT_EQ(fed_parts(build(new_item(), SEGMENT_PREFAB, {{4, 6}, {4, 0}})),
              (std::vector<uint32_t>{0}));
    // A road of five parts has no strip parts: none is looked for past its arrays.
    EXPECT_EQ(fed_parts(build(new_item(), SEGMENT_ROAD, std::vector<part_spec_t>(5, {4, 6}))),
              (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST_F(SegmentWalksTest, DayAndNightSwitchTheSharedMaterialsThatCarryTheMarks) {
    world.effects[BUILDING_FX_DAY] = effect_with(0x10000000);
    world.effects[BUILDING_FX_NIGHT] = effect_with(0x20000000);
    world.effects[BUILDING_FX_ENV_DAY] = effect_with(0x40000000);
    world.effects[BUILDING_FX_ENV_NIGHT] = effect_with(0x80000000);
    materials[0] = material_of(world.effects[BUILDING_FX_NIGHT]);
    materials[1] = material_of(world.effects[BUILDING_FX_ENV_NIGHT]);
    c_item_ptr_t plain = material_of(effect);

    segment_t* a = build(new_item(), SEGMENT_BUILDINGS, {{4, 6, true, 0}, {4, 6, true, 1}});
    segment_t* b = build(new_item(), SEGMENT_MODEL, {{4, 6, true, 0}});
    a->protos[1]->set_material(plain.get());

    segment_t::switch_day_night(b, true);
    // The material is shared: a's part 0 switched with b's.
    EXPECT_EQ(effect_of(materials[0].get()), world.effects[BUILDING_FX_DAY]);
    EXPECT_EQ(effect_of(materials[1].get()), world.effects[BUILDING_FX_ENV_NIGHT]);
    EXPECT_EQ(effect_of(plain.get()), effect);

    a->protos[1]->set_material(materials[1].get());
    segment_t::switch_day_night(a, true);
    segment_t::switch_day_night(a, true);
    EXPECT_EQ(effect_of(materials[0].get()), world.effects[BUILDING_FX_DAY]);
    EXPECT_EQ(effect_of(materials[1].get()), world.effects[BUILDING_FX_ENV_DAY]);

    segment_t::switch_day_night(a, false);
    EXPECT_EQ(effect_of(materials[0].get()), world.effects[BUILDING_FX_NIGHT]);
    EXPECT_EQ(effect_of(materials[1].get()), world.effects[BUILDING_FX_ENV_NIGHT]);
}

class SegmentLinesTest : public SegmentWalksTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SegmentWalksTest::SetUp());
        write_file("/lfx/dry.vcol.over.rfx", effect_text("dry", DRY_VERTEX_COLOR, "arb2", 1));
        r_effect_man_add_folder("/lfx");
        r_effect_man_activate(&context, GFX_PATH_ARB2);
        lines_init();
        context.on_vertex_stream = [this](const r_stream_set_t& s) {
            const auto* v = reinterpret_cast<const gfx_line_vertex_t*>(s.entries[0].offset);
            for (uint32_t i = 0; i < s.vertex_count; ++i)
                drawn.push_back(v[i]);
        };
    }
    void TearDown() override {
        lines_done();
        SegmentWalksTest::TearDown();
    }
    // The lines drawn as (x of start, x of end) pairs of marker numbers, and their colours.
    std::vector<std::pair<int, int>> lines_of(const segment_t* s, segment_test_item_u* item) {
        drawn.clear();
        segment_t::draw_debug_lines(s, item);
        lines_draw(&context);
        std::vector<std::pair<int, int>> out;
        colors.clear();
        for (size_t i = 0; i + 1 < drawn.size(); i += 2) {
            out.emplace_back(int(drawn[i].position.x), int(drawn[i + 1].position.x));
            colors.push_back(drawn[i].color);
        }
        return out;
    }
    static std::vector<std::pair<int, int>> quad(int a) {
        const int b = a + 1, c = a + 2, d = a + 3;
        return {{a, b}, {b, c}, {c, a}, {c, b}, {b, d}, {d, c}};
    }
    static std::vector<std::pair<int, int>> quads(std::initializer_list<int> firsts) {
        std::vector<std::pair<int, int>> out;
        for (int a : firsts)
            for (const auto& line : quad(a))
                out.push_back(line);
        return out;
    }

    std::vector<gfx_line_vertex_t> drawn;
    std::vector<uint32_t> colors;
};

TEST_F(SegmentLinesTest, RoadSidesDrawSixLinesPerStepFromTheirOwnMarkers) {
    segment_test_item_u* item = new_item();
    item->steps = 2;
    item->terrain_steps = 1;
    segment_t* s = build(item, SEGMENT_ROAD, {{4, 6}}, 12); // 2n + 2 = 6 per side

    EXPECT_EQ(lines_of(s, item), quads({0, 2, 6, 8}));
    EXPECT_EQ(colors, std::vector<uint32_t>(24, 0xff0000ffu));

    item->flags_word = SEGMENT_ITEM_HALF_STEP;
    item->cells[0] = 0; // the right side has no cells
    EXPECT_EQ(lines_of(s, item), quads({6, 8}));
    EXPECT_EQ(colors, std::vector<uint32_t>(12, 0xff00ffffu));

    item->flags_word = SEGMENT_ITEM_NO_BOUNDARY;
    EXPECT_TRUE(lines_of(s, item).empty());

    // Road terrain: the right side only, with the terrain step count.
    item->flags_word = 0;
    item->cells[0] = 1;
    s->kind = SEGMENT_ROAD_TERRAIN;
    EXPECT_EQ(lines_of(s, item), quads({0}));

    // Counts past the markers held never read past them.
    item->terrain_steps = 1000;
    EXPECT_EQ(lines_of(s, item).size(), 5u * 6u);
}

TEST_F(SegmentLinesTest, PrefabNodesAdvanceTwoMarkersPerTerrainPoint) {
    segment_test_item_u* item = new_item();
    // From origin 1: a single point (no lines, 2 markers), no quads (skipped), three points.
    item->nodes = {{3, 1}, {5, 0}, {1, 2}};
    item->origin = 2;
    segment_t* s = build(item, SEGMENT_PREFAB, {{4, 6}}, 8);
    EXPECT_EQ(lines_of(s, item), quads({2, 4}));

    item->flags_word = SEGMENT_ITEM_TERRAIN_ONLY;
    EXPECT_TRUE(lines_of(s, item).empty());

    segment_t* empty = build(item, SEGMENT_PREFAB, {});
    EXPECT_TRUE(lines_of(empty, item).empty());
    EXPECT_TRUE(messages.has("Empty segment ! (edge 7)", MSG_WARNING));
}

} // namespace
} // namespace kelvo
