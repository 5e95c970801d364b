// Road segments: step counts, the parts every road configuration counts and fills, the
// cross-section geometry (carriageway edges, texture spreads, painted lines), cracks, the start
// patch, protos with their packet lists, definition indices outside their tables and parts
// that 16-bit indices cannot address.
#include "kernel/math/vector.h"
#include "render/draw/r_proto.h"
#include "segment/noise.h"
#include "segment/segment_fixture.h"
#include "world/items/node_item.h"
#include "world_render/road/road_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvo {

namespace {

// Entry 0 is the not-found material, so shader m draws entry m + 1: road shader 1 uses
// road_materials[2]. The highest valid shader is therefore 8, and 9 already points one past the
// table, which the tests use as a bad index.
constexpr uint32_t ROAD_MATERIALS = 10; // not-found entry and road shaders 0 .. 8
// With the same shift as the road shaders, terrain shaders 0 to 2 are valid; centre shader 2 draws
// the last entry, terrain[3].
constexpr uint32_t TERRAIN_MATERIALS = 4;

// Short form of a look for the tests' case tables, which set_look spreads over a road_look_t. The
// tables fill it by position, so reordering the members would silently change what the cases test.
struct look_setup_t {
    // Metres from the middle of the road: centre is half the centre strip and width the
    // carriageway beyond it, so {4, 1} puts the road edge at 5 on each side.
    float width = 4.0f, centre = 0.0f;
    // 0 draws no line of that kind. The marking cases expect solid edges for edge kind 1 and
    // dashed for 2, a pair of lines for centre kind 1 and a single dashed one for 3.
    int32_t edge_kind = 0, centre_kind = 0;
    bool second = false, third = false, one_way = false;
};

// A prefab at a road's node, with a segment of its own.
class road_geometry_prefab_u : public kdop_item_u {
  public:
    // Only declared here, because its definition needs unit_create of the complete class; it
    // follows below the class.
    static const unit_descriptor_t descriptor;
    // The prefab has no attributes of its own, so the list holds just its end mark.
    static inline const unit_attribute_t attributes[] = {
        {&road_geometry_prefab_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit road_geometry_prefab_u(unit_system_t* system) : kdop_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Returns a plain member so that a test can make the prefab claim to be a road and check that
    // the builder does not take the claim for a road_item_u.
    kdop_item_type_t type_id() const override { return type; }
    const char* display_name() const override { return "Prefab"; }
    uint32_t node_count() const override { return 0; }
    node_item_u* get_node(uint32_t) override { return nullptr; }
    void link_nodes(node_item_u*, node_item_u*) override {}
    segment_t* get_segment() override { return segment; }
    void ai_advance_vehicle(traffic_vehicle_t*, float) override {}
    void ai_precache_vehicle(traffic_vehicle_t*) override {}
    void ai_fill_vehicle_offsets(traffic_vehicle_t*) override {}

    // Borrowed from the fixture's segment list; the tests set it back to null before the prefab
    // goes away.
    segment_t* segment = nullptr;
    kdop_item_type_t type = KDOP_ITEM_PREFAB;
};
inline const unit_descriptor_t road_geometry_prefab_u::descriptor = unit_describe(
    "road_geometry_prefab", "road_geometry_prefab_u", &unit_create<road_geometry_prefab_u>,
    &kdop_item_u::descriptor, road_geometry_prefab_u::attributes);

// Fixture with small material, look and profile tables of known size, so that valid and invalid
// indices can be picked exactly. Tests make roads between nodes, change their fields and then
// either call road_build or run the element builders one by one through build_over_sentinel. The
// lists own what they hold until TearDown, so the raw pointers the helpers return stay good for
// the whole test.
class RoadGeometry : public segment_fixture {
  protected:
    // The tables are filled completely before defs_changed takes their addresses at the end. The
    // noise tables acquired here are released in TearDown.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(segment_fixture::SetUp());
        ASSERT_TRUE(noise_tables_acquire());
        // owned keeps each item alive while the table entry refers to the item's unit. Each entry
        // gets an item of its own, so a test can tell from a proto's material which entry it came
        // from.
        for (uint32_t m = 0; m < ROAD_MATERIALS; ++m) {
            owned.push_back(material_of(effect));
            road_materials.emplace_back(unit_of(owned.back()));
            owned.push_back(material_of(effect));
            road_materials2.emplace_back(unit_of(owned.back()));
            owned.push_back(material_of(effect));
            sidewalks.emplace_back(unit_of(owned.back()));
        }
        for (uint32_t m = 0; m < TERRAIN_MATERIALS; ++m) {
            owned.push_back(material_of(effect));
            terrain.emplace_back(unit_of(owned.back()));
        }
        owned.push_back(material_of(effect));
        acc.emplace_back(unit_of(owned.back()));
        owned.push_back(material_of(effect));
        cracks = unit_of(owned.back());
        // Looks 0 to 3 exist; the tests use look 4 as the first index outside the table.
        looks.resize(4);
        set_look(0, {});
        profiles.resize(1);
        // A profile that rises by 0.25 per value, so the terrain strips have height. The check for
        // written markers depends on this, since it takes a height of 0 as unwritten.
        for (uint32_t j = 0; j < TERRAIN_PROFILE_VALUES; ++j) {
            profiles[0].heights[j] = 0.25f * float(j);
            profiles[0].steps[j] = 2.0f;
        }
        // Has to come last: defs stores the vectors' data pointers, and a vector that grows
        // afterwards would leave them dangling.
        defs_changed();
    }
    // Users go before what they use: segments before the roads they may be linked to, roads before
    // their nodes, the cached blends and the table entries before the items in owned. The base
    // fixture is taken down last.
    void TearDown() override {
        segments.clear();
        roads.clear();
        nodes.clear();
        blends.table.clear();
        blends.materials.clear();
        road_materials.clear();
        road_materials2.clear();
        sidewalks.clear();
        terrain.clear();
        acc.clear();
        owned.clear();
        noise_tables_release();
        segment_fixture::TearDown();
    }

    // The cast is unchecked, so the item must hold a material_u. The pointer carries no reference;
    // the item has to outlive it.
    static material_u* unit_of(const c_item_ptr_t& item) {
        return static_cast<material_u*>(item->unit.get());
    }

    // Overwrites an existing entry in place, so defs.looks stays valid without another
    // defs_changed. Roads read the look when they are built, which lets a test change look 1
    // between cases. The index must be below looks.size().
    void set_look(uint32_t index, const look_setup_t& s) {
        road_look_t& l = looks[index];
        l.side_width = s.width;
        l.centre_half_width = s.centre;
        // The two U values of the carriageway texture. A two-way look runs from 0.9 at both road
        // edges to 0.1 at the middle; a one-way look runs from 0.9 on the right through 0.5 to 0.1
        // on the left.
        l.param_f3 = 0.1f;
        l.param_f4 = 0.9f;
        // third and second go to flag_b and flag_c, in the reverse of the order they have in
        // look_setup_t.
        l.flag_b = s.third;
        l.param_i1 = s.edge_kind;
        l.param_i2 = s.centre_kind;
        l.flag_c = s.second;
        l.one_way = s.one_way;
    }

    // Points defs at the fixture's tables again. Call it after a table changes its size, or to
    // undo a test's own edits such as an accessory count of 0.
    void defs_changed() {
        // Starts from empty, which also drops the transition masks; a test that needs them sets
        // them after this call.
        defs = {};
        defs.looks = looks.data();
        defs.look_count = uint32_t(looks.size());
        defs.road_materials = road_materials.data();
        defs.road_material_count = uint32_t(road_materials.size());
        defs.road_materials2 = road_materials2.data();
        defs.road_material2_count = uint32_t(road_materials2.size());
        defs.sidewalk_materials = sidewalks.data();
        defs.sidewalk_material_count = uint32_t(sidewalks.size());
        defs.terrain_materials = terrain.data();
        defs.terrain_material_count = uint32_t(terrain.size());
        defs.acc_materials = acc.data();
        defs.acc_material_count = uint32_t(acc.size());
        defs.road_cracks = cracks;
        defs.blend_cache = &blends;
        defs.terrain_profiles = profiles.data();
        defs.terrain_profile_count = uint32_t(profiles.size());
    }

    // The fixture owns the node. The returned pointer survives growth of the list, since the list
    // moves only the owning pointers and not the nodes.
    node_item_u* node(const vec3_t& position, const vec3_t& direction) {
        nodes.emplace_back(static_cast<node_item_u*>(system.create_unit(&node_item_u::descriptor)));
        nodes.back()->position = position;
        nodes.back()->direction = direction;
        return nodes.back().get();
    }

    // A road between the nodes; its length is set afterwards when given.
    road_item_u* road(node_item_u* a, node_item_u* b, uint32_t flags = 0, float length = 0.0f) {
        roads.emplace_back(static_cast<road_item_u*>(system.create_unit(&road_item_u::descriptor)));
        road_item_u* r = roads.back().get();
        r->map_flags = flags;
        // Valid entries for every index the builder looks up, so a plain road builds without
        // errors and a test spoils just the one index it is about.
        r->look = 0;
        r->road_shader = 1;
        r->right.terrain_shader = 0;
        r->left.terrain_shader = 0;
        r->right.sidewalk = 0;
        r->left.sidewalk = 0;
        r->center_shader = 1;
        // Roads that share a node become neighbours here: a road whose end node is this road's
        // start node is its previous road, from which widths, heights and the start patch are
        // taken.
        r->link_nodes(a, b);
        if (length > 0.0f)
            r->length = length;
        return r;
    }

    // A straight road along -z from the origin.
    road_item_u* straight(float length, uint32_t flags = 0) {
        // The nodes are new, so the road has no neighbours and gets neither blends nor a start
        // patch. Offsets to the right of the road are +x, which lets the tests compare x
        // coordinates directly.
        return road(node({0, 0, 0}, {0, 0, -1}), node({0, 0, -length}, {0, 0, -1}), flags, length);
    }

    // Segments live until TearDown. Each is allocated on its own, so earlier pointers stay valid
    // when the list grows.
    segment_t* new_segment() {
        segments.push_back(std::make_unique<segment_t>(false));
        return segments.back().get();
    }

    // The element builders over parts whose vertices were filled with a sentinel first (and the
    // indices, but for the terrain and stamp parts, which the preparation writes).
    segment_t* build_over_sentinel(road_item_u* r, road_build_t& build) {
        segment_t* s = new_segment();
        build = {};
        // The step count is the caller's to set; the counting and every element builder size their
        // work by it.
        build.steps = r->step_count();
        // Unchecked, so only roads with a look inside the table may be passed.
        const road_look_t& look = looks[uint32_t(r->look)];
        road_section_params_t params;
        EXPECT_TRUE(road_get_section_params(params, r, look, defs, build.steps));
        // On refusal the segment comes back without a block, which callers check before they read
        // any part.
        if (!road_prepare_parts(s, r, build, look, defs))
            return s;
        for (uint32_t p = 0; p < s->part_count; ++p) {
            // Bytes of 0xFF make each float a NaN and each index 65,535. A vertex that no builder
            // writes then fails the isnan check, and an index left over fails the range check
            // against the part's vertex count.
            std::memset(s->vertex_data[p], 0xFF, s->vertex_counts[p] * sizeof(pnct_vertex_t));
            if (p < ROAD_TERRAIN_PART || p >= ROAD_TERRAIN_PART + build.extra_parts)
                std::memset(s->index_data[p], 0xFF, s->index_counts[p] * sizeof(uint16_t));
        }
        // The same segment passes through all the builders, each writing its own parts. Together
        // they have to cover everything that road_prepare_parts counted, or some of the sentinel
        // remains.
        road_build_surface(s, build, params);
        road_build_kerbs(s, build, params);
        road_build_markings(s, build, params, look);
        road_build_terrain_strips(s, build, params, r, defs);
        road_build_start_patch(s, build, r, look, defs, 7);
        road_build_cracks(s, build, params, r, 7);
        return s;
    }

    static vec3_t pos(const pnct_vertex_t& v) {
        return {v.position[0], v.position[1], v.position[2]};
    }

    // Works the parameters out afresh on each call, so a test can change a road or its neighbour
    // and compare the results line by line. A failure is recorded, but the call still returns.
    road_section_params_t params_of(road_item_u* r) {
        road_section_params_t p;
        EXPECT_TRUE(
            road_get_section_params(p, r, looks[uint32_t(r->look)], defs, r->step_count()));
        return p;
    }

    // The errors that name a road.
    std::vector<std::string> road_errors() const {
        // Picks errors by the text "Road ", so messages from other modules do not disturb the
        // counts. Tests clear messages.lines first to count a single build.
        std::vector<std::string> out;
        for (const std::string& m : messages.texts(MSG_ERROR))
            if (m.find("Road ") != std::string::npos)
                out.push_back(m);
        return out;
    }

    std::vector<c_item_ptr_t> owned;
    std::vector<material_tie_t> road_materials, road_materials2, sidewalks, terrain, acc;
    // Borrowed: the item stays alive through owned.
    material_u* cracks = nullptr;
    std::vector<road_look_t> looks;
    std::vector<ter_profile_t> profiles;
    // Shared by the builds of one test; TearDown empties it before the materials go.
    road_blend_cache_t blends;
    road_defs_t defs;
    std::vector<owner_ptr_t<node_item_u>> nodes;
    std::vector<owner_ptr_t<road_item_u>> roads;
};

// A step is 15 m, or 5 m with ROAD_HALF_STEP. Lengths below half a step give 0; longer ones round
// up, so 15.1 m takes 2 steps and 10.1 m in half steps takes 3. A huge length is held at
// UINT32_MAX and a NaN gives 0, so neither reaches an undefined conversion to an integer.
TEST_F(RoadGeometry, StepCountsRoundUpFromHalfAStep) {
    struct case_t {
        float length;
        uint32_t flags;
        uint32_t steps;
    } cases[] = {
        {7.4f, 0, 0},
        {7.6f, 0, 1},
        {15.0f, 0, 1},
        {15.1f, 0, 2},
        {2.4f, ROAD_HALF_STEP, 0},
        {2.6f, ROAD_HALF_STEP, 1},
        {10.0f, ROAD_HALF_STEP, 2},
        {10.1f, ROAD_HALF_STEP, 3},
        {1e30f, 0, UINT32_MAX},
        {std::nanf(""), 0, 0},
    };
    for (const case_t& c : cases) {
        road_item_u* r = straight(10.0f, c.flags);
        // Set on the road itself while its nodes stay 10 m apart: the step count follows the
        // stored length and not the distance between the nodes.
        r->length = c.length;
        EXPECT_EQ(r->step_count(), c.steps) << c.length;
    }
    // A road without its nodes has no curve.
    roads.emplace_back(static_cast<road_item_u*>(system.create_unit(&road_item_u::descriptor)));
    // 30 m would be 2 steps, so the refusal that follows comes from the absent nodes and not from
    // the length.
    roads.back()->length = 30.0f;
    EXPECT_FALSE(road_build(new_segment(), roads.back().get(), true, defs));
    // 7.4 m gives 0 steps, and a road without steps is refused even though its nodes are in place.
    road_item_u* short_road = straight(7.4f);
    EXPECT_FALSE(road_build(new_segment(), short_road, true, defs));
}

// Every configuration: the parts written hold exactly what was counted, every index addresses
// its own part, no vertex keeps the sentinel and the terrain strips hold their quads' grids.
TEST_F(RoadGeometry, EveryConfigurationFillsExactlyTheCountedParts) {
    // Each row switches on one element or a mix of them, since the counting and the filling are
    // separate code and must agree for every mix.
    struct case_t {
        const char* name;
        look_setup_t look;
        uint32_t flags;
        float length;
        bool patch;
        // Counts outside 0 to 64 are clamped: the last row's 70 becomes 64 and its -4 becomes 0,
        // which leaves that side without a strip.
        int16_t right_quads = 8, left_quads = 8;
        int16_t left_shader = 0; // another shader than the right one's gives a part of its own
    } cases[] = {
        {"plain", {}, 0, 40.0f, false},
        {"centre strip", {6.0f, 2.0f}, 0, 40.0f, false},
        {"city", {4.0f, 0.0f}, ROAD_CITY, 40.0f, false},
        {"city centre 0 m sidewalks", {4.0f, 1.5f}, ROAD_CITY | 0xF00, 40.0f, false},
        {"centre line 1", {4.0f, 0.0f, 0, 1}, 0, 40.0f, false},
        {"centre line 2", {4.0f, 1.0f, 0, 2}, 0, 40.0f, false},
        {"edge lines 1", {4.0f, 1.0f, 1, 0}, 0, 40.0f, false},
        {"edge 2, second lane", {9.0f, 1.0f, 2, 1, true}, 0, 40.0f, false},
        {"second and third lanes", {13.5f, 1.0f, 1, 1, true, true}, 0, 40.0f, false},
        {"cracks", {9.0f, 1.0f}, ROAD_CRACKS, 100.0f, false},
        {"cracks, half step", {9.0f, 1.0f}, ROAD_CRACKS | ROAD_HALF_STEP, 31.0f, false},
        {"half step city", {4.0f, 1.0f, 1, 1, true}, ROAD_HALF_STEP | ROAD_CITY, 12.0f, false},
        {"start patch", {4.0f, 1.0f, 1, 2}, ROAD_CITY | ROAD_CRACKS, 40.0f, true},
        {"no terrain", {}, 0, 40.0f, false, 0, 0},
        {"right terrain only", {}, 0, 40.0f, false, 5, 0},
        {"left terrain only", {4.0f, 1.0f}, ROAD_CRACKS, 100.0f, false, 0, 3},
        {"64 quads, own left part", {}, 0, 40.0f, false, 64, 64, 2},
        {"more than 64 quads", {}, 0, 40.0f, false, 70, -4},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share entry 1; it is read again by each build, so overwriting it here is
        // enough.
        set_look(1, c.look);
        node_item_u* a = node({0, 0, 0}, {0, 0, -1});
        node_item_u* b = node({0, 0, -c.length}, {0, 0, -1});
        // A start patch needs a previous road with another road shader, so one with shader 3 is
        // made to end at this road's start node; the road itself has shader 1.
        if (c.patch) {
            road_item_u* previous = road(node({0, 0, 30}, {0, 0, -1}), a);
            previous->road_shader = 3;
        }
        road_item_u* r = road(a, b, c.flags, c.length);
        r->look = 1;
        r->right.quad_count = c.right_quads;
        r->left.quad_count = c.left_quads;
        r->left.terrain_shader = c.left_shader;
        road_build_t build;
        const segment_t* s = build_over_sentinel(r, build);
        // A refused preparation leaves the block null, and the part arrays below could not be
        // read.
        ASSERT_NE(s->block, nullptr);
        EXPECT_EQ(build.start_patch, c.patch);
        const uint32_t n = build.steps;
        const uint32_t qr = r->side_cells(0), ql = r->side_cells(1);
        EXPECT_EQ(qr, uint32_t(std::clamp<int16_t>(c.right_quads, 0, 64)));
        EXPECT_EQ(ql, uint32_t(std::clamp<int16_t>(c.left_quads, 0, 64)));
        // One part when either side has a strip, and a second one when both do and their shaders
        // differ. The right shader is 0 here, so any other left shader splits them: the row with
        // left shader 2 gives 2 parts.
        const uint32_t terrain_parts = (qr || ql) + (qr && ql && c.left_shader != 0);
        EXPECT_EQ(build.extra_parts, terrain_parts);
        // The fixed parts are the first 13; terrain parts follow them, and the cracks, if there
        // are any, come last.
        EXPECT_EQ(s->part_count, 13 + terrain_parts + (build.crack_vertices ? 1 : 0));
        // A strip of q quads has q + 1 vertices on each of the n + 1 sections. The plain 40 m road
        // has 3 steps and 8 quads a side: 9 * 4 + 9 * 4 = 72.
        const uint32_t strip_vertices = (qr ? (qr + 1) * (n + 1) : 0) + (ql ? (ql + 1) * (n + 1) : 0);
        EXPECT_EQ(s->vertex_counts[ROAD_TERRAIN_PART], strip_vertices);
        uint32_t vertices = 0, indices = 0;
        for (uint32_t p = 0; p < s->part_count; ++p) {
            // The terrain parts share the first terrain part's vertices.
            if (p <= ROAD_TERRAIN_PART || p >= ROAD_TERRAIN_PART + terrain_parts)
                vertices += s->vertex_counts[p];
            indices += s->index_counts[p];
            // Checks against the part's own vertex count, so indices count from the start of their
            // part. It also catches the 0xFFFF sentinel.
            for (uint32_t i = 0; i < s->index_counts[p]; ++i)
                ASSERT_LT(s->index_data[p][i], s->vertex_counts[p]) << "part " << p;
            for (uint32_t v = 0; v < s->vertex_counts[p]; ++v)
                for (float x : s->vertex_data[p][v].position)
                    ASSERT_FALSE(std::isnan(x)) << "part " << p << " vertex " << v;
        }
        EXPECT_EQ(vertices, build.vertex_total);
        // The carriageways leave their first step to the patch.
        EXPECT_EQ(indices, build.index_total - (c.patch ? 12 : 0));
        EXPECT_EQ(s->marker_count, 4 * (n + 1));
        // Markers of the sides with a strip are written; the others stay at the origin.
        for (uint32_t m = 0; m < s->marker_count; ++m) {
            // Two markers per section and side, the right side's first. With 3 steps that is 16
            // markers: 0 to 7 are the right side's and 8 to 15 the left side's.
            const bool written = (m < 2 * n + 2 ? qr : ql) > 0;
            EXPECT_EQ(s->markers()[m].position[1] != 0.0f, written) << "marker " << m;
        }
    }
}

// Carriageway edges stand exactly w + c from the curve, also while c blends from the previous
// road's look, and the two-way look mirrors the texture while a one-way look spreads it once.
TEST_F(RoadGeometry, CarriagewaysFollowTheBlendedCentreAndSpreadTheirTexture) {
    // The previous road has centre 1 and this one 3, so the centre half width runs from 1 at the
    // shared node to 3 at the far end. The side width differs too, but the edges are expected at
    // 3.5 + c throughout: only the centre is blended.
    set_look(1, {4.0f, 1.0f});
    set_look(2, {3.5f, 3.0f, 0, 0, false, false, true});
    node_item_u* a = node({0, 0, 0}, {0, 0, -1});
    road_item_u* previous = road(node({0, 0, 20}, {0, 0, -1}), a);
    previous->look = 1;
    // Height offsets are in centimetres: 50 here and 150 on the next road make the right height
    // climb from 0.5 m to 1.5 m along the road.
    previous->right.height_offset = 50;
    // No length is given, so the road keeps the one from linking. It turns right and climbs 2 m,
    // which tests the offsets on a real curve.
    road_item_u* r = road(a, node({40, 2, -60}, {1, 0, 0}));
    r->look = 2;
    r->right.height_offset = 150;
    const road_section_params_t p = params_of(r);
    EXPECT_TRUE(p.width_blend);
    EXPECT_TRUE(p.height_blend);
    road_build_t build;
    const segment_t* s = build_over_sentinel(r, build);
    // Vertices in one strip, two on each of the steps + 1 sections. The right carriageway starts
    // at 0 and the left one at k.
    const uint32_t k = 2 * build.steps + 2;
    const pnct_vertex_t* road_part = s->vertex_data[ROAD_PART_CARRIAGEWAY];
    uint32_t sections = 0;
    for (road_section_walk_t walk(p, build.steps); !walk.done(); walk.advance(), ++sections) {
        const road_section_t& x = walk.section();
        const uint32_t i = 2 * x.index;
        // Linear from 1 to 3 over the sections: halfway along the road it is 2.
        const float c = 1.0f + 2.0f * float(x.index) / float(build.steps);
        EXPECT_NEAR(x.centre, c, 1e-4f);
        EXPECT_NEAR(x.right_height, 0.5f + float(x.index) / float(build.steps), 1e-4f);
        // Each side has its own height, so the distances are measured from the curve point raised
        // by that side's height.
        const vec3_t r0 = {x.point.x, x.point.y + x.right_height, x.point.z};
        const vec3_t l0 = {x.point.x, x.point.y + x.left_height, x.point.z};
        EXPECT_NEAR(vec3_length(pos(road_part[i]) - r0), 3.5f + c, 1e-4f);
        EXPECT_NEAR(vec3_length(pos(road_part[i + 1]) - r0), c, 1e-4f);
        EXPECT_NEAR(vec3_length(pos(road_part[k + i]) - l0), c, 1e-4f);
        EXPECT_NEAR(vec3_length(pos(road_part[k + i + 1]) - l0), 3.5f + c, 1e-4f);
        // One-way: right edge Uo, centre Um, left edge Ui.
        EXPECT_FLOAT_EQ(road_part[i].tex_coord[0], 0.9f);
        EXPECT_FLOAT_EQ(road_part[i + 1].tex_coord[0], 0.5f);
        EXPECT_FLOAT_EQ(road_part[k + i + 1].tex_coord[0], 0.1f);
        // V goes up by 3 per section, whatever the length of the curve between two sections.
        EXPECT_FLOAT_EQ(road_part[i].tex_coord[1], 3.0f * float(x.index));
    }
    EXPECT_EQ(sections, build.steps + 1);
    // The same look, or a previous look outside the table, blends no width.
    for (int32_t previous_look : {2, 4}) {
        // Look 2 is this road's own, so there is no difference to blend; look 4 lies outside the
        // table and is ignored. The height blend depends on the offsets alone and stays.
        previous->look = previous_look;
        EXPECT_FALSE(params_of(r).width_blend) << previous_look;
        EXPECT_TRUE(params_of(r).height_blend) << previous_look;
    }
    // A valid look 0 must count as a previous look: the blend starts from its centre, 0.5.
    set_look(0, {4.0f, 0.5f});
    previous->look = 0;
    EXPECT_TRUE(params_of(r).width_blend);
    EXPECT_FLOAT_EQ(params_of(r).centre, 0.5f);
    // A left height of its own blends the heights too.
    previous->right.height_offset = r->right.height_offset;
    // Both right offsets are now 150 and the left ones are equal as well, so nothing is left to
    // blend.
    EXPECT_FALSE(params_of(r).height_blend);
    previous->left.height_offset = 30;
    EXPECT_TRUE(params_of(r).height_blend);
    EXPECT_FLOAT_EQ(params_of(r).left_height, 0.3f);

    // Two-way and without a centre strip: no blends, both edges Uo, the centre Ui.
    set_look(3, {4.0f, 0.0f});
    // The height offsets of the two roads still differ on the left, yet with a centre of 0 neither
    // the width nor the height blends.
    r->look = 3;
    EXPECT_FALSE(params_of(r).width_blend);
    EXPECT_FALSE(params_of(r).height_blend);
    // Replaces the earlier segment and build, so the step count and vertex pointers below belong
    // to the new look.
    s = build_over_sentinel(r, build);
    road_part = s->vertex_data[ROAD_PART_CARRIAGEWAY];
    EXPECT_EQ(s->vertex_counts[ROAD_PART_CENTRE_BANDS], 0u);
    EXPECT_FLOAT_EQ(road_part[0].tex_coord[0], 0.9f);
    EXPECT_FLOAT_EQ(road_part[1].tex_coord[0], 0.1f);
    EXPECT_FLOAT_EQ(road_part[2 * build.steps + 2].tex_coord[0], 0.1f);
    EXPECT_FLOAT_EQ(road_part[2 * build.steps + 3].tex_coord[0], 0.9f);
    // With no centre strip the inner edges of both carriageways meet, so they have to give exactly
    // the same x.
    EXPECT_EQ(pos(road_part[1]).x, pos(road_part[2 * build.steps + 2]).x);
}

// The lines of each kind at their offsets from the centre strip's edge, with their bands.
TEST_F(RoadGeometry, MarkingsLieAtTheLaneOffsetsWithTheirBands) {
    // One painted line as its two edges on the first section. a is the edge further right and is
    // written first, so on the left side a is the one nearer to the middle.
    struct line_t {
        float a, b; // signed offsets along S at section 0
        // U at edge a and at edge b, which choose the band of the marking texture.
        float ua, ub;
    };
    // Offsets follow from centre and width. For {9, 1} the edge line is centred on 1 + 9 = 10 and
    // the lane line on 1 + 4.5 = 5.5, each 0.16 m wide; the centre pair lies 0.04 m to 0.24 m
    // outside the centre strip.
    struct case_t {
        const char* name;
        look_setup_t look;
        std::vector<line_t> lines;
    } cases[] = {
        {"double centre, solid edges, two lanes",
         {9.0f, 1.0f, 1, 1, true},
         {{1.24f, 1.04f, 1.0f, 0.7421875f},
          {-1.04f, -1.24f, 1.0f, 0.7421875f},
          {10.08f, 9.92f, 0.265625f, 0.0f},
          {-9.92f, -10.08f, 0.265625f, 0.0f},
          {5.58f, 5.42f, 0.578125f, 0.328125f},
          {-5.42f, -5.58f, 0.578125f, 0.328125f}}},
        {"double centre without a centre strip",
         {4.0f, 0.0f, 0, 1},
         {{0.24f, 0.04f, 1.0f, 0.7421875f}, {-0.04f, -0.24f, 1.0f, 0.7421875f}}},
        {"dashed centre, dashed edges, three lanes",
         {13.5f, 0.5f, 2, 3, true, true},
         {{0.58f, 0.42f, 0.578125f, 0.328125f},
          {14.08f, 13.92f, 0.578125f, 0.328125f},
          {-13.92f, -14.08f, 0.578125f, 0.328125f},
          {9.58f, 9.42f, 0.578125f, 0.328125f},
          {-9.42f, -9.58f, 0.578125f, 0.328125f},
          {5.08f, 4.92f, 0.328125f, 0.578125f},
          {-4.92f, -5.08f, 0.328125f, 0.578125f}}},
        {"lane lines without edge lines",
         {9.0f, 0.0f, 0, 0, true},
         {{4.58f, 4.42f, 0.578125f, 0.328125f}, {-4.42f, -4.58f, 0.578125f, 0.328125f}}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        set_look(1, c.look);
        // 44 m gives 3 steps, so section 1 exists for the V check.
        road_item_u* r = straight(44.0f);
        r->look = 1;
        road_build_t build;
        const segment_t* s = build_over_sentinel(r, build);
        const uint32_t k = 2 * build.steps + 2;
        // The lines are strips of k vertices one after another in a single part, in the order of
        // the case's list.
        ASSERT_EQ(s->vertex_counts[ROAD_PART_MARKINGS], k * c.lines.size());
        const pnct_vertex_t* m = s->vertex_data[ROAD_PART_MARKINGS];
        for (size_t l = 0; l < c.lines.size(); ++l) {
            // Section 0: S = +x on a road along -z; section 1 has V 3, the lines half of it
            // unless double solid.
            EXPECT_NEAR(m[l * k].position[0], c.lines[l].a, 1e-5f) << l;
            EXPECT_NEAR(m[l * k + 1].position[0], c.lines[l].b, 1e-5f) << l;
            EXPECT_FLOAT_EQ(m[l * k].tex_coord[0], c.lines[l].ua) << l;
            EXPECT_FLOAT_EQ(m[l * k + 1].tex_coord[0], c.lines[l].ub) << l;
            // Vertex 2 of a line is the first one on section 1. A ua of 1 marks the centre pair,
            // whose V rises by 3; the other lines rise by 1.5.
            EXPECT_FLOAT_EQ(m[l * k + 2].tex_coord[1], c.lines[l].ua == 1.0f ? 3.0f : 1.5f);
        }
    }
}

// Shoulders of an ordinary road, sidewalks and kerbs of a city road.
TEST_F(RoadGeometry, ShouldersSidewalksAndKerbsMeetTheRoadEdge) {
    // Centre 1 and width 4 put the road edge at 5, from which all the offsets below are counted.
    set_look(1, {4.0f, 1.0f});
    road_item_u* plain = straight(30.0f);
    plain->look = 1;
    road_build_t build;
    const segment_t* s = build_over_sentinel(plain, build);
    const pnct_vertex_t* right = s->vertex_data[ROAD_PART_SHOULDER_RIGHT];
    const pnct_vertex_t* left = s->vertex_data[ROAD_PART_SHOULDER_LEFT];
    // Vertices run from right to left on both sides, so vertex 0 is the outer edge of the right
    // shoulder but the inner edge of the left one.
    EXPECT_FLOAT_EQ(right[0].position[0], 6.0f);
    EXPECT_FLOAT_EQ(right[1].position[0], 5.0f);
    EXPECT_FLOAT_EQ(right[0].tex_coord[0], 0.9f - 0.0625f);
    // The colour's top byte goes from 0 at the road edge to 255 at the shoulder's outer edge, one
    // metre out.
    EXPECT_EQ(right[0].color >> 24, 255u);
    EXPECT_EQ(right[1].color >> 24, 0u);
    EXPECT_FLOAT_EQ(left[0].position[0], -5.0f);
    EXPECT_FLOAT_EQ(left[1].position[0], -6.0f);
    EXPECT_EQ(s->vertex_counts[ROAD_PART_KERBS], 0u);

    // City: right 2 m sidewalk from 1 m beyond the edge, 0.2 m up; left 0 m: zero width, no
    // proto, the kerb still ends there.
    road_item_u* city = straight(30.0f, ROAD_CITY | 0x800 | 0x300);
    // 0x800 puts 2 in the right side's pair of width bits and 0x300 puts 3 in the left side's,
    // where 3 stands for 0 m.
    city->look = 1;
    s = build_over_sentinel(city, build);
    const uint32_t k = 2 * build.steps + 2;
    right = s->vertex_data[ROAD_PART_SHOULDER_RIGHT];
    left = s->vertex_data[ROAD_PART_SHOULDER_LEFT];
    // The sidewalk begins 1 m beyond the edge, at 5 + 1 = 6, and with its 2 m ends at 8. The metre
    // between is left to the kerb.
    EXPECT_FLOAT_EQ(right[0].position[0], 8.0f);
    EXPECT_FLOAT_EQ(right[1].position[0], 6.0f);
    EXPECT_FLOAT_EQ(right[1].position[1], 0.2f);
    EXPECT_FLOAT_EQ(right[0].tex_coord[0], 0.5f);
    EXPECT_FLOAT_EQ(left[0].position[0], -6.0f);
    EXPECT_FLOAT_EQ(left[1].position[0], -6.0f);
    EXPECT_NE(s->protos[ROAD_PART_SHOULDER_RIGHT], nullptr);
    // The left sidewalk's vertices are still written, both at -6, so the part keeps its size; only
    // the proto is left out, as there is nothing to draw.
    EXPECT_EQ(s->protos[ROAD_PART_SHOULDER_LEFT], nullptr);
    const pnct_vertex_t* kerb = s->vertex_data[ROAD_PART_KERBS];
    // Strip by strip at section 0: a and b across, U 0 at the sidewalk to 1 at the road.
    const float expected[6][2][3] = {
        {{6.0f, 0.2f, 0.0f}, {5.5f, 0.2f, 1 / 3.0f}},
        {{5.5f, 0.2f, 1 / 3.0f}, {5.5f, 0, 2 / 3.0f}},
        {{5.5f, 0, 2 / 3.0f}, {5.0f, 0, 1.0f}},
        {{-5.0f, 0, 1.0f}, {-5.5f, 0, 2 / 3.0f}},
        {{-5.5f, 0, 2 / 3.0f}, {-5.5f, 0.2f, 1 / 3.0f}},
        {{-5.5f, 0.2f, 1 / 3.0f}, {-6.0f, 0.2f, 0.0f}},
    };
    // Three strips on each side, top, face and foot, laid from right to left across the road.
    // Neighbouring strips have vertices of their own at the shared edge, so each can have its own
    // normal.
    for (uint32_t strip = 0; strip < 6; ++strip)
        for (uint32_t side = 0; side < 2; ++side) {
            const pnct_vertex_t& v = kerb[strip * k + side];
            EXPECT_FLOAT_EQ(v.position[0], expected[strip][side][0]) << strip << side;
            EXPECT_FLOAT_EQ(v.position[1], expected[strip][side][1]) << strip << side;
            EXPECT_FLOAT_EQ(v.tex_coord[0], expected[strip][side][2]) << strip << side;
        }
    // The right face looks at the road (-S), the top edge is bevelled.
    EXPECT_FLOAT_EQ(kerb[k + 1].normal[0], -1.0f);
    // The normal at the top edge lies halfway between up and towards the road, hence the square
    // root of one half in both components.
    EXPECT_NEAR(kerb[1].normal[0], -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(kerb[1].normal[1], std::sqrt(0.5f), 1e-6f);
}

// Cracks come in rows of two quads, and how many rows fit depends on the step count. The lengths
// give 7, 8, 6, 1 and 3 steps; the last two are too short for any row.
TEST_F(RoadGeometry, CrackRowsAndTheirRepeatableQuads) {
    struct case_t {
        float length;
        uint32_t flags;
        uint32_t rows;
    } cases[] = {
        {104.0f, 0, 3},             // 7 steps: rows 1, 3, 5
        {119.0f, 0, 4},             // 8 steps: rows 0, 2, 4, 6
        {29.0f, ROAD_HALF_STEP, 1}, // 6 half steps: row 3
        {14.0f, 0, 0},              // one step
        {14.0f, ROAD_HALF_STEP, 0}, // three half steps
    };
    // Carriageways from 1 m to 10 m leave room for a 4 m quad at varying offsets; the bounds below
    // come from these two numbers.
    set_look(1, {9.0f, 1.0f});
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.length);
        road_item_u* r = straight(c.length, c.flags | ROAD_CRACKS);
        r->look = 1;
        segment_t* s = new_segment();
        ASSERT_TRUE(road_build(s, r, true, defs));
        // The flag follows the road's ROAD_CRACKS and not the number of rows: it is set for the
        // roads too short to have any.
        EXPECT_NE(s->flags & SEGMENT_CRACKS, 0u);
        // Behind the right and left strips' one terrain part.
        ASSERT_EQ(s->part_count, c.rows ? 15u : 14u);
        if (!c.rows)
            continue;
        // 13 fixed parts and one terrain part come first. Giving the sides different terrain
        // shaders would move the cracks to 15.
        const uint32_t part = 14;
        // Two quads in a row, each with 4 vertices and 6 indices, and no vertices shared between
        // them.
        ASSERT_EQ(s->vertex_counts[part], 8 * c.rows);
        EXPECT_EQ(s->index_counts[part], 12 * c.rows);
        EXPECT_NE(s->protos[part], nullptr);
        // Every quad is 4 m by 4 m on the carriageway between the strip's edge and 4 m before
        // the road edge.
        const pnct_vertex_t* v = s->vertex_data[part];
        for (uint32_t q = 0; q < 2 * c.rows; ++q) {
            // Vertices 4q and 4q + 1 lie on the same section, across the road, and 4q + 2 lies 4 m
            // further along it, towards -z.
            const float x0 = v[4 * q].position[0], x1 = v[4 * q + 1].position[0];
            EXPECT_NEAR(std::fabs(x1 - x0), 4.0f, 1e-4f);
            EXPECT_GE(std::fabs(x0), 1.0f - 1e-4f);
            EXPECT_LE(std::fabs(x1), 10.0f + 1e-4f);
            EXPECT_NEAR(v[4 * q + 2].position[2] - v[4 * q].position[2], -4.0f, 1e-4f);
        }
        EXPECT_EQ(s->index_data[part][0], 0);
        EXPECT_EQ(s->index_data[part][1], 2);
        // Index 7 is the second index of quad 1, which owns vertices 4 to 7. It takes that quad's
        // second vertex where quad 0 takes its third, so the two quads do not share one index
        // pattern.
        EXPECT_EQ(s->index_data[part][7], 5);
        // The same item index gives the same cracks.
        segment_t* again = new_segment();
        ASSERT_TRUE(road_build(again, r, true, defs));
        EXPECT_EQ(std::memcmp(again->vertex_data[part], v, 8 * c.rows * sizeof(pnct_vertex_t)), 0);
    }
    road_item_u* plain = straight(40.0f);
    segment_t* s = new_segment();
    // Set beforehand to show that a build without cracks clears the flag when a segment is filled
    // again.
    s->flags = SEGMENT_CRACKS;
    ASSERT_TRUE(road_build(s, plain, true, defs));
    EXPECT_EQ(s->flags & SEGMENT_CRACKS, 0u);
}

// Checks the patch at the start of a road whose shader differs from the previous road's: which
// indices move to it, which vertices it copies, and which textures and coordinates its blend
// material reads.
TEST_F(RoadGeometry, TheStartPatchTakesTheFirstStepWithAMaskBlend) {
    owned.push_back(create_material());
    // The pointer in owned keeps its own reference, so the one from create_material is given back,
    // or the item would outlive the test.
    owned.back()->drop_reference();
    c_item_t* masks[3] = {owned.back().get(), nullptr, nullptr};
    owned.push_back(create_material());
    owned.back()->drop_reference();
    masks[1] = owned.back().get();
    owned.push_back(create_material());
    owned.back()->drop_reference();
    masks[2] = owned.back().get();
    // Set after SetUp's defs_changed, which clears the transitions. One mask for each entry lets
    // the test read from the blend which one was chosen.
    for (uint32_t i = 0; i < 3; ++i)
        defs.transitions[i] = masks[i];
    // Road shader m draws texture stand-in m, so the blend shows which road gave which set.
    std::vector<c_item_ptr_t> textures;
    for (uint32_t m = 0; m + 1 < ROAD_MATERIALS; ++m) {
        // textures[m] belongs to shader m while the material sits at m + 1, behind the not-found
        // entry. The lock is a temporary and is held just for the one assignment.
        textures.push_back(create_material());
        textures.back()->drop_reference();
        material_lock_t(road_materials[m + 1]->item).data()->texture[0] = textures.back();
    }
    struct case_t {
        // Equal shaders give no patch. Shader 0 and shader 8, the two ends of the valid range,
        // must blend like the others.
        int32_t shader, previous_shader;
        bool patch;
        uint32_t mask; // item index 7 in the fixture's world
        int16_t left_railing = -1;
        bool blended = true; // the patch gets its blend proto
    } cases[] = {{1, 1, false, 0},
                 {1, 3, true, 1},
                 {0, 3, true, 1},
                 {2, 7, true, 2, ROAD_TUNNEL_RAILING},
                 {8, 2, true, 2},
                 // This road's shader past the list: the patch is counted, nothing reads it.
                 {ROAD_MATERIALS - 1, 1, true, 0, -1, false}};
    set_look(1, {7.0f, 1.0f});
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.previous_shader);
        node_item_u* a = node({0, 0, 0}, {0, 0, -1});
        road_item_u* previous = road(node({0, 0, 30}, {0, 0, -1}), a);
        previous->road_shader = c.previous_shader;
        // 44 m gives 3 steps, the n used in the counts below.
        road_item_u* r = road(a, node({0, 0, -44}, {0, 0, -1}), 0, 44.0f);
        r->road_shader = c.shader;
        r->look = 1;
        r->left.railing = c.left_railing;
        segment_t* s = new_segment();
        ASSERT_TRUE(road_build(s, r, true, defs));
        const uint32_t n = 3;
        // Both strips have 6 indices per step, 12 * 3 = 36 in all. The patch takes the first step
        // of both, which leaves 24.
        EXPECT_EQ(s->index_counts[ROAD_PART_CARRIAGEWAY], c.patch ? 12 * n - 12 : 12 * n);
        EXPECT_EQ(s->index_counts[ROAD_PART_START_PATCH], c.patch ? 12u : 0u);
        // The patch replaces carriageway only; the shoulders keep all their steps.
        EXPECT_EQ(s->index_counts[ROAD_PART_SHOULDER_RIGHT], 6 * n);
        // A shader outside the table still has its patch counted, with 12 indices, but gets no
        // blend, and the remaining checks are skipped.
        ASSERT_EQ(s->extra_proto != nullptr, c.patch && c.blended);
        if (!s->extra_proto)
            continue;
        // The carriageway's steps 1 .. n-1 of each strip; the patch copies step 0 of both.
        EXPECT_EQ(s->index_data[ROAD_PART_CARRIAGEWAY][0], 2);
        // The right strip has 2 steps left, 12 indices, so index 12 opens the left strip. That
        // strip's vertices start at 2 * 3 + 2 = 8, and its step 1 starts at 10.
        EXPECT_EQ(s->index_data[ROAD_PART_CARRIAGEWAY][12], 2 * n + 2 + 2);
        const pnct_vertex_t* patch = s->vertex_data[ROAD_PART_START_PATCH];
        const pnct_vertex_t* road_part = s->vertex_data[ROAD_PART_CARRIAGEWAY];
        // Four vertices are the two sections around step 0. They must match the carriageway's byte
        // for byte, or a seam would show where the patch ends.
        EXPECT_EQ(std::memcmp(patch, road_part, 4 * sizeof(pnct_vertex_t)), 0);
        EXPECT_EQ(std::memcmp(patch + 4, road_part + 2 * n + 2, 4 * sizeof(pnct_vertex_t)), 0);
        // The railing is on the left in the tunnel case, while the proto test puts it on the
        // right: a tunnel railing on either side is enough for the scene-light list.
        const r_proto_t* proto = s->extra_proto;
        EXPECT_EQ(
            proto->packets,
            &kind_packets[c.left_railing == ROAD_TUNNEL_RAILING ? SEGMENT_PACKETS_SCENE_LIGHT
                                                                : SEGMENT_PACKETS_VEHICLE_LIGHT]);
        const material_t* blend = material_peek(proto->material.get());
        ASSERT_NE(blend, nullptr);
        // Layer 0 is the previous road's texture, layer 1 the mask and layer 2 this road's own, so
        // the blend goes from the old surface to the new one.
        EXPECT_EQ(blend->texture[1].get(), masks[c.mask]);
        EXPECT_EQ(blend->texture[0].get(), textures[uint32_t(c.previous_shader)].get());
        EXPECT_EQ(blend->texture[2].get(), textures[uint32_t(c.shader)].get());
        ASSERT_EQ(proto->streams.count(), 2u);
        // Width class 1: the mask spans each carriageway once.
        const auto* mask = reinterpret_cast<const float*>(proto->streams[1].data);
        EXPECT_EQ(proto->streams[1].count, 8u);
        // Set 1 reads the mask, sets 0 and 2 the patch vertices' own coordinates.
        const r_vertex_format_t* mask_format = proto->streams[1].format;
        ASSERT_EQ(mask_format->element_count, 1u);
        EXPECT_EQ(mask_format->elements[0].slot, uint32_t(R_ATTR_TEXCOORD0 + 1));
        const r_vertex_format_t* patch_format = proto->streams[0].format;
        ASSERT_EQ(patch_format->element_count, 5u);
        EXPECT_EQ(patch_format->elements[3].slot, uint32_t(R_ATTR_TEXCOORD0));
        EXPECT_EQ(patch_format->elements[4].slot, uint32_t(R_ATTR_TEXCOORD0 + 2));
        // The coordinates come after 28 bytes: position and normal with 12 each and the colour
        // with 4. Set 2 reads the same bytes as the carriageway texture does.
        EXPECT_EQ(patch_format->elements[4].offset(), 28u);
        // With two floats per vertex, mask[2] is the U of vertex 1, the right carriageway's inner
        // edge, and mask[8] that of vertex 4, the left one's inner edge. The mask ends at one and
        // starts again at the other.
        EXPECT_FLOAT_EQ(mask[2], 1.0f);
        EXPECT_FLOAT_EQ(mask[8], 0.0f);
    }
}

// Protos and packet lists; a tunnel railing selects the scene-light lists. Every definition
// index outside its table leaves its element without a proto and names the road once.
TEST_F(RoadGeometry, ProtosFollowTheTablesAndBadIndicesLeaveTheirElementOut) {
    // Lines of both kinds are switched on so that the markings have something to draw and get a
    // proto.
    set_look(1, {4.0f, 1.0f, 1, 1});
    road_item_u* r = straight(30.0f);
    r->look = 1;
    // Differs from the terrain shader 0, so the centre strip and its bands use another material
    // than the shoulders, as checked below.
    r->center_shader = 2;
    segment_t* s = new_segment();
    ASSERT_TRUE(road_build(s, r, true, defs));
    for (uint32_t p : {0u, 1u, 2u, 3u, 5u}) {
        ASSERT_NE(s->protos[p], nullptr) << p;
        EXPECT_EQ(s->protos[p]->packets, &kind_packets[SEGMENT_PACKETS_VEHICLE_LIGHT]) << p;
    }
    EXPECT_EQ(s->protos[ROAD_PART_CARRIAGEWAY]->material.get(), road_materials[2]->item);
    EXPECT_EQ(s->protos[ROAD_PART_CENTRE_STRIP]->material.get(), terrain[3]->item);
    // Markings use the fixture's plain packet list while the surfaces use the vehicle-light one;
    // with a tunnel railing both change to the scene-light list.
    EXPECT_EQ(s->protos[ROAD_PART_MARKINGS]->packets, &packets);
    EXPECT_EQ(s->protos[ROAD_PART_SHOULDER_RIGHT]->material.get(),
              s->protos[ROAD_PART_SHOULDER_LEFT]->material.get());
    EXPECT_NE(s->protos[ROAD_PART_CENTRE_BANDS]->material.get(),
              s->protos[ROAD_PART_SHOULDER_RIGHT]->material.get());
    EXPECT_EQ(s->protos[ROAD_PART_START_PATCH], nullptr);
    // Spheres of drawn parts only.
    EXPECT_GT(s->part_radii[ROAD_PART_CARRIAGEWAY], 15.0f);
    // The road runs from z 0 to -30, so the sphere's centre is at -15 and its radius has to exceed
    // 15 to hold the width too.
    EXPECT_NEAR(s->part_centres[ROAD_PART_CARRIAGEWAY].z, -15.0f, 1e-4f);
    EXPECT_EQ(s->part_radii[ROAD_PART_START_PATCH], 0.0f);
    EXPECT_EQ(s->part_radii[ROAD_PART_KERBS], 0.0f);

    r->right.railing = ROAD_TUNNEL_RAILING;
    s = new_segment();
    ASSERT_TRUE(road_build(s, r, true, defs));
    EXPECT_EQ(s->protos[ROAD_PART_CARRIAGEWAY]->packets,
              &kind_packets[SEGMENT_PACKETS_SCENE_LIGHT]);
    EXPECT_EQ(s->protos[ROAD_PART_MARKINGS]->packets, &kind_packets[SEGMENT_PACKETS_SCENE_LIGHT]);
    // Undone because the same road is built again further down, without accessory materials.
    r->right.railing = -1;

    struct case_t {
        const char* name;
        // A plain function pointer is enough, as the lambdas capture nothing; each changes one
        // index of a road that is otherwise valid.
        void (*spoil)(road_item_u*);
        // Parts that lose their proto. The road shader takes four with it, as the shoulders and
        // centre bands draw from the road table too; a bad sidewalk on the left costs just the
        // left one.
        std::vector<uint32_t> without;
    } cases[] = {
        {"road shader", [](road_item_u* x) { x->road_shader = 9; }, {0, 1, 2, 3}},
        {"terrain shader", [](road_item_u* x) { x->right.terrain_shader = -2; }, {0}},
        {"centre shader", [](road_item_u* x) { x->center_shader = 40; }, {2, 5}},
        {"sidewalk",
         [](road_item_u* x) {
             x->map_flags |= ROAD_CITY;
             x->left.sidewalk = 9;
         },
         {1}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        road_item_u* bad = straight(30.0f);
        bad->look = 1;
        bad->center_shader = 2;
        c.spoil(bad);
        messages.lines.clear();
        s = new_segment();
        // A bad index does not fail the build: the geometry is complete and just the affected
        // elements are not drawn.
        ASSERT_TRUE(road_build(s, bad, true, defs));
        for (uint32_t p : c.without) {
            EXPECT_EQ(s->protos[p], nullptr) << p;
            EXPECT_EQ(s->part_radii[p], 0.0f) << p;
        }
        EXPECT_NE(s->protos[4], nullptr);
        // One error for each bad index, not for each part: the road shader leaves out four parts
        // and still reports once.
        EXPECT_EQ(road_errors().size(), 1u);
    }

    // A city road reads its terrain shaders only for centre bands of the same shader.
    road_item_u* city = straight(30.0f, ROAD_CITY);
    // Centre shader 2 and terrain shader -2 differ, so the bad terrain shaders are not looked up
    // and no error is given.
    city->look = 1;
    city->center_shader = 2;
    city->right.terrain_shader = city->left.terrain_shader = -2;
    messages.lines.clear();
    s = new_segment();
    ASSERT_TRUE(road_build(s, city, true, defs));
    EXPECT_EQ(road_errors().size(), 0u);
    EXPECT_NE(s->protos[ROAD_PART_CENTRE_BANDS], nullptr);

    // A look without lines makes no marking proto; without accessory materials the markings are
    // left undrawn with an error.
    set_look(2, {4.0f, 1.0f});
    road_item_u* unmarked = straight(30.0f);
    unmarked->look = 2;
    s = new_segment();
    ASSERT_TRUE(road_build(s, unmarked, true, defs));
    EXPECT_EQ(s->protos[ROAD_PART_MARKINGS], nullptr);
    // Cuts the table by its count alone; r still has look 1 with lines, so the absence of a proto
    // comes from the absent material. defs_changed restores the count.
    defs.acc_material_count = 0;
    messages.lines.clear();
    s = new_segment();
    ASSERT_TRUE(road_build(s, r, true, defs));
    EXPECT_EQ(s->protos[ROAD_PART_MARKINGS], nullptr);
    EXPECT_EQ(road_errors().size(), 1u);
    defs_changed();

    road_item_u* no_look = straight(30.0f);
    // An index past the look table fails the whole build, since without a look there are no widths
    // to build from.
    no_look->look = 4;
    messages.lines.clear();
    EXPECT_FALSE(road_build(new_segment(), no_look, true, defs));
    EXPECT_EQ(road_errors().size(), 1u);
}

// Indices are 16 bits wide, so a part may not need more than 65,535. Both limits are tried with
// the longest road that fits and then one a step longer.
TEST_F(RoadGeometry, PartsPastSixteenBitIndicesAreRefused) {
    // 12 vertices per section on a city road: 5,461 steps pass 65,535.
    road_item_u* r = straight(27300.0f, ROAD_CITY | ROAD_HALF_STEP);
    // Without terrain strips the kerbs are the largest part, so it is their limit that is met.
    r->right.quad_count = r->left.quad_count = 0;
    ASSERT_EQ(r->step_count(), 5460u);
    segment_t* s = new_segment();
    EXPECT_TRUE(road_build(s, r, true, defs));
    // 5,460 steps have 5,461 sections, and 5,461 * 12 = 65,532. One more step would need 65,544.
    EXPECT_EQ(s->vertex_counts[ROAD_PART_KERBS], 65532u);
    r->length = 27305.0f;
    messages.lines.clear();
    s = new_segment();
    EXPECT_FALSE(road_build(s, r, true, defs));
    // The refusal comes before the block is allocated, so the segment is left empty and not half
    // built.
    EXPECT_EQ(s->block, nullptr);
    ASSERT_EQ(messages.texts(MSG_WARNING).size(), 1u);
    // The road refuses itself before its parts are counted: the warning names it.
    EXPECT_NE(messages.texts(MSG_WARNING)[0].find("Road "), std::string::npos)
        << messages.texts(MSG_WARNING)[0];
    // The step count is held at UINT32_MAX here, and the refusal must come before any product of
    // it can wrap round to a small size.
    r->length = 1e12f;
    EXPECT_FALSE(road_build(new_segment(), r, true, defs));

    // The terrain strips share one part: 65 vertices per section on the right side.
    road_item_u* t = straight(15100.0f);
    t->right.quad_count = 64;
    t->left.quad_count = 0;
    ASSERT_EQ(t->step_count(), 1007u);
    s = new_segment();
    EXPECT_TRUE(road_build(s, t, true, defs));
    // 1,007 steps have 1,008 sections, and 1,008 * 65 = 65,520.
    EXPECT_EQ(s->vertex_counts[ROAD_TERRAIN_PART], 65520u);
    // 1,008 steps, and the left strip adds 2 vertices to each of the 1,009 sections: 1,009 * 67 =
    // 67,603, above the limit.
    t->length = 15110.0f;
    t->left.quad_count = 1;
    messages.lines.clear();
    s = new_segment();
    EXPECT_FALSE(road_build(s, t, true, defs));
    EXPECT_EQ(s->block, nullptr);
    EXPECT_EQ(messages.texts(MSG_WARNING).size(), 1u);
}

// A road with its segment has its built neighbours' vertices refilled in the main cache.
TEST_F(RoadGeometry, BuiltNeighboursAreRefilledInTheMainCache) {
    // Three roads in a row over four nodes; the middle one is the road whose neighbours are
    // refilled.
    node_item_u* a = node({0, 0, 30}, {0, 0, -1});
    node_item_u* b = node({0, 0, 0}, {0, 0, -1});
    node_item_u* c = node({0, 0, -30}, {0, 0, -1});
    node_item_u* d = node({0, 0, -60}, {0, 0, -1});
    road_item_u* previous = road(a, b, 0, 30.0f);
    road_item_u* r = road(b, c, 0, 30.0f);
    road_item_u* next = road(c, d, 0, 30.0f);
    for (road_item_u* neighbour : {previous, next}) {
        neighbour->segment = new_segment();
        // Built as full builds and not as scratch ones, so that they are queued with the main
        // cache; flush_pending then clears the queue and the refill list starts empty.
        ASSERT_TRUE(road_build(neighbour->segment, neighbour, false, defs));
    }
    main->flush_pending();
    ASSERT_EQ(main->vertex_refill_list.count(), 0u);
    segment_t* s = new_segment();
    ASSERT_TRUE(road_build(s, r, true, defs));
    EXPECT_EQ(main->vertex_refill_list.count(), 0u); // the road has no segment yet
    // The refresh works from the road's own segment, which road_build leaves for the caller to
    // set.
    r->segment = s;
    for (road_item_u* built : {previous, next}) {
        // The other neighbour's segment is hidden for the moment, so an entry in the refill list
        // can only come from the neighbour under test.
        segment_t* other = (built == previous ? next : previous)->segment;
        (built == previous ? next : previous)->segment = nullptr;
        road_refresh_neighbour_seams(r);
        EXPECT_GT(main->vertex_refill_list.count(), 0u);
        // Works off the list, so the next pass again starts from an empty one.
        main->refill();
        (built == previous ? next : previous)->segment = other;
    }
    // The segments belong to the fixture's list, so the roads let go of them before the list frees
    // them.
    for (road_item_u* item : {previous, r, next})
        item->segment = nullptr;

    // An item that only claims the road type is no previous road: no patch, no blends.
    {
        owner_ptr_t<road_geometry_prefab_u> impostor(static_cast<road_geometry_prefab_u*>(
            system.create_unit(&road_geometry_prefab_u::descriptor)));
        // The type number says road but the object is no road_item_u; reading road fields from it
        // would read foreign memory, so the builder has to check the class itself.
        impostor->type = KDOP_ITEM_ROAD;
        set_look(1, {4.0f, 1.0f});
        r->look = 1;
        // Differs from the previous road's offset, so a genuine previous road would blend the
        // heights; without that the check below would prove nothing.
        r->right.height_offset = 40;
        b->backward_item = impostor.get();
        EXPECT_FALSE(params_of(r).height_blend);
        road_build_t counted;
        // road_count_parts reads the step count and does not work it out; 30 m is 2 steps.
        counted.steps = 2;
        road_count_parts(counted, r, looks[1], defs);
        EXPECT_FALSE(counted.start_patch);
        // Put back before the impostor is destroyed at the end of the block. The check after it
        // shows that the same road does blend with its real neighbour.
        b->backward_item = previous;
        EXPECT_TRUE(params_of(r).height_blend);
    }

    // Prefabs on either side are refilled as well.
    for (node_item_u* at : {b, c}) {
        owner_ptr_t<road_geometry_prefab_u> prefab(static_cast<road_geometry_prefab_u*>(
            system.create_unit(&road_geometry_prefab_u::descriptor)));
        prefab->segment = new_segment();
        // The prefab borrows road geometry, as any built segment will do. It is a scratch build,
        // so the link to the item and the place in the cache's queue are made by hand below.
        ASSERT_TRUE(road_build(prefab->segment, r, true, defs));
        prefab->segment->item = prefab.get();
        main->queue_item(prefab.get());
        main->flush_pending();
        if (at == b)
            b->backward_item = prefab.get();
        else
            c->forward_item = prefab.get();
        r->segment = s;
        road_refresh_neighbour_seams(r);
        EXPECT_GT(main->vertex_refill_list.count(), 0u);
        main->refill();
        r->segment = nullptr;
        // The cache has to forget the prefab before it is destroyed at the end of this pass.
        main->remove_item(prefab.get());
        prefab->segment = nullptr;
    }
}

// The game module's load step registers the builder with the road items and takes it away.
TEST_F(RoadGeometry, TheLoadStepRegistersTheBuilder) {
    // Here the road calls the builder itself through build_segment, with the module's own tables
    // and not the fixture's defs.
    road_item_u* r = straight(30.0f);
    r->look = -1; // none: a road builds nothing, a terrain edge its terrain alone
    segment_t* s = new_segment();
    ASSERT_TRUE(road_builder_apply(0));
    // A look of -1 means none and is refused without an error, unlike look 4 in the table test,
    // which is reported.
    EXPECT_FALSE(r->build_segment(s));
    EXPECT_EQ(road_errors().size(), 0u);
    // Terrain-only edges go to the terrain builder, which finds no profile table here.
    r->map_flags = ROAD_TERRAIN_EDGE;
    messages.lines.clear();
    EXPECT_FALSE(r->build_segment(s));
    ASSERT_EQ(road_errors().size(), 1u);
    EXPECT_NE(road_errors()[0].find("terrain profile"), std::string::npos);
    ASSERT_TRUE(road_builder_apply(1));
    // The same road gave an error a moment ago. Silence now shows that no builder is called any
    // more.
    messages.lines.clear();
    EXPECT_FALSE(r->build_segment(s));
    EXPECT_EQ(road_errors().size(), 0u);
}

// A full build links the item, centres the segment and queues the item with the main cache.
TEST_F(RoadGeometry, ABuildLinksTheItemAndQueuesItWithTheMainCache) {
    // The third argument of road_build tells a full build (false) from a scratch build (true),
    // which leaves the item unlinked and the cache's queue alone.
    road_item_u* r = straight(30.0f);
    segment_t* s = new_segment();
    ASSERT_TRUE(road_build(s, r, false, defs));
    EXPECT_EQ(s->item.get(), r);
    EXPECT_EQ(s->kind, SEGMENT_ROAD);
    // Half of the 30 m road, which runs towards -z.
    EXPECT_FLOAT_EQ(s->reference_point.z, -15.0f);
    ASSERT_EQ(main->pending_items.count(), 1u);
    EXPECT_EQ(main->pending_items[0].get(), r);

    // The count stays at 1 below: the scratch build adds nothing to the queue left by the full
    // one.
    segment_t* scratch = new_segment();
    ASSERT_TRUE(road_build(scratch, straight(30.0f), true, defs));
    EXPECT_EQ(scratch->item.get(), nullptr);
    EXPECT_EQ(main->pending_items.count(), 1u);
}

} // namespace

} // namespace kelvo
