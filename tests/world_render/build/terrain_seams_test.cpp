// Seams between terrain strips: two roads welded end to start, road ends and starts welded to
// prefab strips, which vertex moves, whose light and whose preferred normal the weld takes, and
// the pairs that are never welded.
#include "kernel/math/vector.h"
#include "segment/segment_fixture.h"
#include "world_render/build/terrain_normals.h"

#include <cstring>

namespace kelvo {

// The baked light the welds see: a grey that depends on the point, and a record of which
// segment was asked where.
struct seam_light_call_t {
    const segment_t* segment;
    // Held by value, so the record still shows where the vertex stood after the weld has moved it.
    vec3_t point;
};
std::vector<seam_light_call_t> seam_light_calls;

// The three colour bytes are equal and the alpha byte stays 0, so a caller can OR in the alpha it
// expects. Vertex 6 of road 1 sits at (1, 0.75, 6): 16 + 3 + 6 = 25, which gives 0x191919. Vertex
// 0 of road 2 gives 32, or 0x202020, so the grey tells which side lent its light.
uint32_t seam_grey_at(const vec3_t& p) {
    const uint32_t g = uint32_t(int32_t(p.x * 16.0f + p.y * 4.0f + p.z) & 0xFF);
    return g * 0x010101u;
}

uint32_t seam_light_stand_in(const segment_t* segment, const vec3_t& point) {
    seam_light_calls.push_back({segment, point});
    return seam_grey_at(point);
}

namespace {

vec3_t seam_unit(vec3_t v) {
    vec3_normalize(v);
    return v;
}

vec3_t seam_position(const pnct_vertex_t& v) {
    return {v.position[0], v.position[1], v.position[2]};
}

// Builds items with hand-made segments in which a vertex's position names its item and index, so a
// test can read from the result which vertex moved where. Tests take copies with vertices() before
// a weld and compare them with at() afterwards.
class TerrainSeams : public segment_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(segment_fixture::SetUp());
        seam_light_calls.clear();
        // Installed after the base fixture is up and the call list is empty, so that each test
        // starts from no recorded calls.
        terrain_seams_set_light(seam_light_stand_in);
    }
    void TearDown() override {
        // The light function outlives the fixture object, so it is reset here; otherwise later
        // tests in the same process would go on recording into this list.
        terrain_seams_set_light(nullptr);
        segment_fixture::TearDown();
    }

    // A road item whose segment's terrain part holds its right and left strips; vertex i of
    // road id sits at (id, i / 8, i) with normal n and alpha i.
    segment_test_item_u* road(float id, uint32_t right, uint32_t left, uint32_t steps,
                      uint32_t terrain_steps = 0, uint32_t flags = 0, vec3_t n = {0, 1, 0}) {
        segment_test_item_u* item = new_item();
        item->cells[0] = right;
        item->cells[1] = left;
        item->steps = steps;
        item->terrain_steps = terrain_steps;
        item->flags_word = flags;
        // A terrain-only road has its grid laid out by terrain steps, any other road by road
        // steps; the number that is not used has no effect on the vertex count.
        const uint32_t s = (flags & SEGMENT_ITEM_TERRAIN_ONLY) ? terrain_steps : steps;
        // The right strip comes first and the left one follows it, each with cells + 1 vertices
        // per line and s + 1 lines. With right 2, left 3 and 2 steps that is 3 x 3 + 4 x 3 = 21
        // vertices, the left strip starting at 9. A right strip of 0 cells takes no vertices,
        // while a left strip of 0 cells still takes one per line.
        const uint32_t vertices = (right ? right + 1 : 0) * (s + 1) + (left + 1) * (s + 1);
        // The parts before the terrain part get a single vertex each and no part gets indices, as
        // the checks look only at vertices.
        std::vector<uint32_t> v(ROAD_TERRAIN_PART + 1, 1), i(ROAD_TERRAIN_PART + 1, 0);
        v[ROAD_TERRAIN_PART] = vertices;
        fill(item, v, i, id, n);
        return item;
    }

    // A prefab item whose part 1 holds count vertices (the same numbering as roads).
    segment_test_item_u* prefab(float id, uint32_t count, vec3_t n = {0, 1, 0}) {
        segment_test_item_u* item = new_item();
        fill(item, {1, count}, {0, 0}, id, n);
        return item;
    }

    void fill(segment_test_item_u* item, const std::vector<uint32_t>& v, const std::vector<uint32_t>& i,
              float id, vec3_t n) {
        segments.push_back(std::make_unique<segment_t>(false));
        segment_t* s = segments.back().get();
        ASSERT_TRUE(s->alloc_parts(uint32_t(v.size()), v.data(), i.data(), 0));
        for (uint32_t p = 0; p < s->part_count; ++p)
            for (uint32_t k = 0; k < v[p]; ++k)
                s->vertex_data[p][k] = {{id, float(k) / 8.0f, float(k)},
                                        {n.x, n.y, n.z},
                                        (k << 24) | 0x123456u,
                                        {0, 0}};
        // The fixture's segments list owns the segment; the item only points at it, so a test may
        // set the pointer to null and restore it later.
        item->segment = s;
    }

    // Returns a copy, which serves as the state before a weld; at() returns a reference into the
    // live segment instead.
    static std::vector<pnct_vertex_t> vertices(segment_test_item_u* item, uint32_t part) {
        segment_t* s = item->segment;
        return {s->vertex_data[part], s->vertex_data[part] + s->vertex_counts[part]};
    }
    static pnct_vertex_t& at(segment_test_item_u* item, uint32_t part, uint32_t i) {
        return item->segment->vertex_data[part][i];
    }
};

// Compares bits, not values within a tolerance, since welded vertices must coincide exactly to
// leave no gap. Colour is left out because the two sides keep different alphas.
bool seam_same_bytes(const pnct_vertex_t& a, const pnct_vertex_t& b) {
    return memcmp(a.position, b.position, sizeof a.position) == 0 &&
           memcmp(a.normal, b.normal, sizeof a.normal) == 0;
}

TEST_F(TerrainSeams, TwoRoadsShareTheirBorderVerticesOverTheCellsBothHave) {
    // Right 2 and 2 cells (3 pairs), left 3 and 5 cells (4 pairs).
    segment_test_item_u* a = road(1, 2, 3, 2, 0, 0, seam_unit({0.6f, 0.8f, 0.0f}));
    // B has more left cells and more steps than A, so the test fails if one road's sizes are used
    // to index the other's grid.
    segment_test_item_u* b = road(2, 2, 5, 4, 0, 0, seam_unit({0.0f, 0.8f, 0.6f}));
    const auto a_before = vertices(a, ROAD_TERRAIN_PART);
    const auto b_before = vertices(b, ROAD_TERRAIN_PART);
    weld_road_terrain_seam(a, b);

    struct pair_t {
        uint32_t a, b; // vertex of A's last line and of B's first line
    };
    std::vector<pair_t> pairs;
    for (uint32_t r = 0; r <= 2; ++r)
        pairs.push_back({2 * 3 + r, r}); // right strips: A's line 2, B's line 0
    for (uint32_t r = 0; r <= 3; ++r)
        pairs.push_back({9 + 2 * 4 + r, 15 + r}); // left strips start after 3 x 3 and 3 x 5
    // The unnormalized sum of the two normals, (0.6, 0.8, 0) + (0, 0.8, 0.6); normalized it is
    // about (0.33, 0.88, 0.33).
    const vec3_t sum = seam_unit({0.6f, 1.6f, 0.6f});
    std::vector<bool> a_moved(a_before.size()), b_moved(b_before.size());
    for (size_t p = 0; p < pairs.size(); ++p) {
        SCOPED_TRACE(p);
        const pnct_vertex_t& va = at(a, ROAD_TERRAIN_PART, pairs[p].a);
        const pnct_vertex_t& vb = at(b, ROAD_TERRAIN_PART, pairs[p].b);
        EXPECT_TRUE(seam_same_bytes(va, vb));
        EXPECT_EQ(seam_position(va).x, 2.0f) << "A moves onto B";
        EXPECT_NEAR(va.normal[0], sum.x, 1e-6f);
        EXPECT_NEAR(va.normal[1], sum.y, 1e-6f);
        EXPECT_NEAR(va.normal[2], sum.z, 1e-6f);
        // The light of A's vertex where it stood, each alpha kept.
        const uint32_t grey = seam_grey_at(seam_position(a_before[pairs[p].a]));
        EXPECT_EQ(va.color, (a_before[pairs[p].a].color & 0xFF000000u) | grey);
        EXPECT_EQ(vb.color, (b_before[pairs[p].b].color & 0xFF000000u) | grey);
        a_moved[pairs[p].a] = b_moved[pairs[p].b] = true;
    }
    // The 36 bytes reach past position and normal, so a stray write to the colour of an unpaired
    // vertex is caught as well.
    for (size_t i = 0; i < a_before.size(); ++i) {
        if (!a_moved[i]) {
            EXPECT_EQ(memcmp(&a_before[i], &at(a, ROAD_TERRAIN_PART, uint32_t(i)), 36), 0) << i;
        }
    }
    for (size_t i = 0; i < b_before.size(); ++i) {
        if (!b_moved[i]) {
            EXPECT_EQ(memcmp(&b_before[i], &at(b, ROAD_TERRAIN_PART, uint32_t(i)), 36), 0) << i;
        }
    }
    // One light query per pair: 3 on the right and 4 on the left make 7.
    ASSERT_EQ(seam_light_calls.size(), pairs.size());
    for (const seam_light_call_t& call : seam_light_calls)
        EXPECT_EQ(call.segment, a->segment);
}

TEST_F(TerrainSeams, TerrainOnlyRoadsWeldTheirRightStripsAlongTheirTerrainSteps) {
    // 1 road step, 3 terrain steps: A's last line is terrain line 3.
    segment_test_item_u* a = road(1, 2, 2, 1, 3, SEGMENT_ITEM_TERRAIN_ONLY);
    segment_test_item_u* b = road(2, 2, 2, 1, 3, SEGMENT_ITEM_TERRAIN_ONLY);
    const auto b_before = vertices(b, ROAD_TERRAIN_PART);
    weld_road_terrain_seam(a, b);
    for (uint32_t r = 0; r <= 2; ++r)
        EXPECT_TRUE(seam_same_bytes(at(a, ROAD_TERRAIN_PART, 3 * 3 + r), b_before[r])) << r;
    EXPECT_EQ(seam_light_calls.size(), 3u) << "the left strips stay apart";
}

TEST_F(TerrainSeams, MixedOrUnbuiltPairsAreNeverWelded) {
    struct case_t {
        const char* what;
        bool a_terrain_only, b_terrain_only, a_built, b_parts;
    };
    for (const case_t& c : {case_t{"terrain-only and normal", true, false, true, true},
                            case_t{"normal and terrain-only", false, true, true, true},
                            case_t{"A without a segment", false, false, false, true},
                            case_t{"B's segment without parts", false, false, true, false}}) {
        SCOPED_TRACE(c.what);
        // Steps and terrain steps are both 2, so every road has the same 18-vertex grid and only
        // the flag or the missing geometry can stop the weld.
        segment_test_item_u* a =
            road(1, 2, 2, 2, 2, c.a_terrain_only ? uint32_t(SEGMENT_ITEM_TERRAIN_ONLY) : 0u);
        segment_test_item_u* b =
            road(2, 2, 2, 2, 2, c.b_terrain_only ? uint32_t(SEGMENT_ITEM_TERRAIN_ONLY) : 0u);
        const auto a_before = vertices(a, ROAD_TERRAIN_PART);
        if (!c.a_built)
            a->segment = nullptr;
        if (!c.b_parts)
            b->segment->release_geometry();
        weld_road_terrain_seam(a, b);
        // Puts back the pointer cleared above so the vertices can be compared. Road A was filled
        // just before road B, so its segment is the last but one in the list.
        a->segment = a->segment ? a->segment : segments[segments.size() - 2].get();
        EXPECT_EQ(memcmp(a_before.data(), a->segment->vertex_data[ROAD_TERRAIN_PART],
                         a_before.size() * sizeof(pnct_vertex_t)),
                  0);
        EXPECT_TRUE(seam_light_calls.empty());
    }
}

TEST_F(TerrainSeams, OppositeNormalsGiveThePreferredOneInsteadOfTheirZeroSum) {
    // The preferred normal is A's while it does not point down, else B's.
    struct case_t {
        vec3_t a, b, expected;
    };
    // In the third case A's normal is level (y = 0), which counts as not pointing down, so A's is
    // kept. In the fourth A's y is -0.6, so B's is taken.
    for (const case_t& c :
         {case_t{{0, 1, 0}, {0, -1, 0}, {0, 1, 0}}, case_t{{0, -1, 0}, {0, 1, 0}, {0, 1, 0}},
          case_t{{1, 0, 0}, {-1, 0, 0}, {1, 0, 0}},
          case_t{{0, -0.6f, 0.8f}, {0, 0.6f, -0.8f}, {0, 0.6f, -0.8f}}}) {
        // One right cell and one step give right-strip lines of vertices 0, 1 and 2, 3, so A's
        // last line starts at 2.
        segment_test_item_u* a = road(1, 1, 0, 1, 0, 0, c.a);
        segment_test_item_u* b = road(2, 1, 0, 1, 0, 0, c.b);
        weld_road_terrain_seam(a, b);
        for (uint32_t r = 0; r <= 1; ++r) {
            const pnct_vertex_t& v = at(b, ROAD_TERRAIN_PART, r);
            EXPECT_NEAR(v.normal[0], c.expected.x, 1e-6f);
            EXPECT_NEAR(v.normal[1], c.expected.y, 1e-6f);
            EXPECT_NEAR(v.normal[2], c.expected.z, 1e-6f);
            EXPECT_TRUE(seam_same_bytes(v, at(a, ROAD_TERRAIN_PART, 2 + r)));
        }
    }
}

TEST_F(TerrainSeams, RoadEndsAndStartsWeldOneStripToConsecutivePrefabVertices) {
    // Road: right 2, left 3 cells, 2 steps; the left strip starts at vertex 9.
    struct case_t {
        bool end;         // weld_road_end_to_prefab, else weld_road_start_to_prefab
        bool flag;        // left_side at the end, right_side at the start
        uint32_t count;   // asked for; limited to the strip's cells
        uint32_t first;   // prefab vertex
        uint32_t road_at; // road vertex of r = 0
        uint32_t pairs;
    };
    // The number of pairs is the smaller of count and the strip's cells, plus one. Asking for 5 on
    // the left strip of 3 cells gives 4 pairs, road 17 to 20 with prefab 4 to 7; asking for 1 on
    // the right strip gives 2 pairs.
    for (const case_t& c : {case_t{true, true, 5, 4, 9 + 2 * 4, 4}, // left strip, last line
                            case_t{true, false, 1, 0, 2 * 3, 2},    // right strip, last line
                            case_t{false, true, 2, 6, 0, 3},        // right strip, first line
                            case_t{false, false, 9, 2, 9, 4}}) {    // left strip, first line
        SCOPED_TRACE(testing::Message() << (c.end ? "end" : "start") << " flag " << c.flag);
        seam_light_calls.clear();
        segment_test_item_u* r = road(1, 2, 3, 2, 0, 0, {0, 1, 0});
        segment_test_item_u* p = prefab(5, 10, seam_unit({1, 1, 0}));
        const auto road_before = vertices(r, ROAD_TERRAIN_PART);
        const auto prefab_before = vertices(p, 1);
        if (c.end)
            weld_road_end_to_prefab(r, p, 1, c.count, c.first, c.flag);
        else
            weld_road_start_to_prefab(r, p, 1, c.count, c.first, c.flag);
        // An ASSERT, because the loop below indexes the recorded calls by pair.
        ASSERT_EQ(seam_light_calls.size(), c.pairs);
        for (uint32_t k = 0; k < c.pairs; ++k) {
            SCOPED_TRACE(k);
            const pnct_vertex_t& rv = at(r, ROAD_TERRAIN_PART, c.road_at + k);
            const pnct_vertex_t& pv = at(p, 1, c.first + k);
            EXPECT_TRUE(seam_same_bytes(rv, pv));
            // At the end the road moves and lends its light; at the start the prefab does.
            const pnct_vertex_t& mover =
                c.end ? road_before[c.road_at + k] : prefab_before[c.first + k];
            const pnct_vertex_t& keeper =
                c.end ? prefab_before[c.first + k] : road_before[c.road_at + k];
            EXPECT_EQ(memcmp(rv.position, keeper.position, 12), 0);
            EXPECT_EQ(seam_light_calls[k].segment, c.end ? r->segment : p->segment);
            // The light must be asked for at the mover's old position, before the vertex is moved
            // onto the keeper.
            EXPECT_EQ(memcmp(&seam_light_calls[k].point, mover.position, 12), 0);
            EXPECT_EQ(pv.color & 0x00FFFFFFu, seam_grey_at(seam_position(mover)));
            // Only the colour is taken over; the alpha is still the prefab vertex's own index as
            // set by fill.
            EXPECT_EQ(pv.color >> 24, c.first + k);
        }
        // The prefab vertex right after the welded run stays as it was, which shows that the run
        // does not go one too far.
        EXPECT_EQ(memcmp(&at(p, 1, c.first + c.pairs), &prefab_before[c.first + c.pairs], 36), 0);
    }
}

TEST_F(TerrainSeams, PrefabWeldsRefuseRangesOutsideThePrefabAndSkipTerrainOnlyRoads) {
    struct case_t {
        const char* what;
        uint32_t part, count, first;
        uint32_t flags;
        bool warned;
    };
    // A run needs one vertex more than its cells: 3 cells from vertex 7 reach vertex 10, one past
    // the ten there are. The huge count is cut to the road's 3 cells and still runs from 9 to 12;
    // adding 1 to it uncut would wrap to 0 in 32 bits.
    for (const case_t& c :
         {case_t{"part beyond the segment", 2, 1, 0, 0, true},
          case_t{"range beyond the part", 1, 3, 8, 0, true},
          case_t{"range one past the part", 1, 3, 7, 0, true},
          case_t{"count beyond the part", 1, 0xFFFFFFFFu, 9, 0, true},
          case_t{"terrain-only road", 1, 1, 0, SEGMENT_ITEM_TERRAIN_ONLY, false}}) {
        SCOPED_TRACE(c.what);
        // The flag is false at the end and true at the start, which selects the right strip in
        // both calls.
        for (bool end : {true, false}) {
            messages.lines.clear();
            segment_test_item_u* r = road(1, 3, 3, 2, 2, c.flags);
            segment_test_item_u* p = prefab(5, 10);
            const auto road_before = vertices(r, ROAD_TERRAIN_PART);
            const auto prefab_before = vertices(p, 1);
            if (end)
                weld_road_end_to_prefab(r, p, c.part, c.count, c.first, false);
            else
                weld_road_start_to_prefab(r, p, c.part, c.count, c.first, true);
            EXPECT_EQ(memcmp(road_before.data(), r->segment->vertex_data[ROAD_TERRAIN_PART],
                             road_before.size() * 36),
                      0);
            EXPECT_EQ(memcmp(prefab_before.data(), p->segment->vertex_data[1], 360), 0);
            // A refused range warns exactly once, whereas a terrain-only road is skipped silently.
            // The lines are cleared before each weld, so earlier warnings do not count.
            EXPECT_EQ(messages.texts(MSG_WARNING).size(), c.warned ? 1u : 0u);
        }
    }
    // Either side unbuilt.
    for (bool end : {true, false})
        for (int unbuilt = 0; unbuilt < 2; ++unbuilt) {
            segment_test_item_u* r = road(1, 3, 3, 2);
            segment_test_item_u* p = prefab(5, 10);
            (unbuilt ? p : r)->segment->release_geometry();
            if (end)
                weld_road_end_to_prefab(r, p, 1, 1, 0, false);
            else
                weld_road_start_to_prefab(r, p, 1, 1, 0, true);
        }
    EXPECT_TRUE(seam_light_calls.empty());
    // The last vertex of the part is inside.
    segment_test_item_u* r = road(1, 3, 3, 2);
    segment_test_item_u* p = prefab(5, 10);
    // Three cells from vertex 6 use vertices 6 to 9, and 9 is the last of the ten.
    weld_road_end_to_prefab(r, p, 1, 3, 6, false);
    EXPECT_EQ(seam_light_calls.size(), 4u);
}

TEST_F(TerrainSeams, ARoadGridSmallerThanItsCellsAndStepsIsFatal) {
    segment_test_item_u* a = road(1, 2, 2, 2);
    segment_test_item_u* b = road(2, 2, 2, 2);
    // The grids were built for 2 left cells and hold 18 vertices, but 3 left cells need 9 + 12 =
    // 21. Both roads are raised because the weld covers only the cells both have.
    b->cells[1] = 3;
    a->cells[1] = 3;
    EXPECT_DEATH(weld_road_terrain_seam(a, b),
                 "The road's terrain grid is smaller than its cells and steps say.");
    // A segment that ends before the terrain part.
    segment_test_item_u* c = road(3, 2, 2, 2);
    // Its cells and steps match those of the road before it, but its last part is the one just
    // before the terrain part. EXPECT_DEATH runs the weld in a child process, so the test itself
    // goes on.
    segment_test_item_u* d = new_item();
    d->cells[0] = d->cells[1] = 2;
    d->steps = 2;
    fill(d, std::vector<uint32_t>(ROAD_TERRAIN_PART, 1),
         std::vector<uint32_t>(ROAD_TERRAIN_PART, 0), 4, {0, 1, 0});
    EXPECT_DEATH(weld_road_terrain_seam(c, d),
                 "The road's terrain grid is smaller than its cells and steps say.");
}

TEST_F(TerrainSeams, OppositeNormalsAtAPrefabSeamTakeTheSideThatDoesNotPointDown) {
    // At a road's end the prefab's normal is preferred, at its start the road's, while it does
    // not point down.
    struct case_t {
        bool end;
        vec3_t road_n, prefab_n, expected;
    };
    // The level normals of the first and third cases do not point down on either side, so they
    // show which side is preferred; in the other two the preferred side points down and the
    // opposite one wins.
    for (const case_t& c : {case_t{true, {-1, 0, 0}, {1, 0, 0}, {1, 0, 0}},
                            case_t{true, {0, 1, 0}, {0, -1, 0}, {0, 1, 0}},
                            case_t{false, {-1, 0, 0}, {1, 0, 0}, {-1, 0, 0}},
                            case_t{false, {0, -1, 0}, {0, 1, 0}, {0, 1, 0}}}) {
        segment_test_item_u* r = road(1, 1, 1, 1, 0, 0, c.road_n);
        segment_test_item_u* p = prefab(5, 4, c.prefab_n);
        if (c.end)
            weld_road_end_to_prefab(r, p, 1, 1, 0, false);
        else
            weld_road_start_to_prefab(r, p, 1, 1, 0, true);
        // One cell makes two pairs; this is the prefab vertex of the second.
        const pnct_vertex_t& v = at(p, 1, 1);
        EXPECT_NEAR(v.normal[0], c.expected.x, 1e-6f);
        EXPECT_NEAR(v.normal[1], c.expected.y, 1e-6f);
        EXPECT_NEAR(v.normal[2], c.expected.z, 1e-6f);
    }
}

} // namespace
} // namespace kelvo
