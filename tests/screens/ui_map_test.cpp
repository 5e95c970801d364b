// The mini-map's road batches from a small road graph in a test world (strips, widths,
// sidewalks, colours, half steps, skipped kinds, the rebuild distance, batch splitting) and the
// overlay's markers, border arrows, camera orientation and bus arrow.
#include "kernel/math/bounds.h"
#include "kernel/math/quaternion.h"
#include "screens/ui_map.h"
#include "world/items/node_item.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/map_file.h"
#include "world/prefab_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kelvo {
namespace {

struct quad_t {
    vec3_t corners[4];
    uint32_t colour;
    float u[4], v[4];
};

std::vector<quad_t> quads_of(const ui_map_batches_t& batches) {
    std::vector<quad_t> out;
    for (const auto_ptr_t<ui_map_segment_t>& s : batches.segments) {
        const ui_map_segment_t* segment = s.get();
        for (uint32_t q = 0; q * 4 < segment->vertex_count; ++q) {
            quad_t quad;
            for (uint32_t i = 0; i < 4; ++i) {
                const ui::pct_vertex_t& v = segment->vertices[4 * q + i];
                quad.corners[i] = {v.x, v.y, v.z};
                quad.u[i] = v.u;
                quad.v[i] = v.v;
            }
            quad.colour = segment->vertices[4 * q].color;
            out.push_back(quad);
        }
    }
    return out;
}

void expect_corners(const quad_t& quad, const std::vector<vec3_t>& want, const char* what) {
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(quad.corners[i].x, want[i].x, 1e-3f) << what << " corner " << i;
        EXPECT_NEAR(quad.corners[i].y, want[i].y, 1e-3f) << what << " corner " << i;
        EXPECT_NEAR(quad.corners[i].z, want[i].z, 1e-3f) << what << " corner " << i;
    }
}

std::vector<map_marker_t> mission_points;

uint32_t test_markers(map_marker_t* out, uint32_t max) {
    uint32_t n = 0;
    for (const map_marker_t& m : mission_points)
        if (n < max)
            out[n++] = m;
    return n;
}

class UiMapTest : public prefab_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(prefab_fixture::SetUp());
        world->resource_server =
            static_cast<resource_server_u*>(units.create_unit(&resource_server_u::descriptor));
        ASSERT_NE(world->resource_server.get(), nullptr);
        // Look 0 is 7 m wide, look 1 13.5 m.
        for (float width : {7.0f, 13.5f}) {
            auto& table = world->resource_server->road_looks;
            ASSERT_TRUE(table.grow_by(1));
            table[table.count() - 1].side_width = width;
        }
        map = static_cast<ui_map_u*>(units.create_unit(&ui_map_u::descriptor));
        overlay = static_cast<ui_map_overlay_u*>(units.create_unit(&ui_map_overlay_u::descriptor));
        ASSERT_NE(map.get(), nullptr);
        ASSERT_NE(overlay.get(), nullptr);
    }
    void TearDown() override {
        ui_map_set_markers(nullptr);
        map.reset();
        overlay.reset();
        prefab_fixture::TearDown();
    }

    // A road from a to b in the world, with bounds around its ends and the trees rebuilt.
    road_item_u* road(const vec3_t& a, const vec3_t& b, int32_t look = 0, uint32_t flags = 0) {
        auto* r = static_cast<road_item_u*>(create_new_item(KDOP_ITEM_ROAD));
        EXPECT_NE(r, nullptr);
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(r));
        r->look = look;
        r->map_flags = flags;
        r->link_nodes(add_node(a), add_node(b));
        r->bounds = kdop_empty();
        kdop_grow(r->bounds, a);
        kdop_grow(r->bounds, b);
        world->number_items_and_nodes();
        world->build_item_trees();
        return r;
    }

    owner_ptr_t<ui_map_u> map;
    owner_ptr_t<ui_map_overlay_u> overlay;
};

// A lone 7 m road is drawn dimmed, 7 m to each side; a city road adds its sidewalks (12 m on the
// left for setting 1, none on the right for setting 3); in a chain the middle road is bright
// and a road ends with the half widths of the road beyond it.
TEST_F(UiMapTest, RoadStripsWidthsAndColours) {
    road_item_u* lone = road({0, 5, 0}, {100, 5, 0});
    map->add_road(lone);
    std::vector<quad_t> quads = quads_of(map->segments);
    ASSERT_EQ(quads.size(), 1u);
    expect_corners(quads[0], {{0, 0, 7}, {0, 0, -7}, {100, 0, 7}, {100, 0, -7}}, "lone");
    EXPECT_EQ(quads[0].colour, MAP_DIM_ROAD_COLOUR);
    EXPECT_EQ(quads[0].u[1], 1.0f);
    EXPECT_EQ(quads[0].v[2], 1.0f);

    map->segments.clear();
    lone->map_flags = 0x80000 | 0x100 | 0xC00;
    map->add_road(lone);
    quads = quads_of(map->segments);
    expect_corners(quads[0], {{0, 0, 7}, {0, 0, -19}, {100, 0, 7}, {100, 0, -19}}, "city");
    const map_half_widths_t w = ui_map_u::half_widths(lone);
    EXPECT_EQ(w.left, 19.0f);
    EXPECT_EQ(w.right, 7.0f);

    // A chain 1000 ... 1100 ... 1200 ... 1300 along +x, the last of look 1.
    map->segments.clear();
    road_item_u* first = road({1000, 0, 0}, {1100, 0, 0});
    road_item_u* middle = road({1100, 0, 0}, {1200, 0, 0});
    road({1200, 0, 0}, {1300, 0, 0}, 1);
    map->add_road(first);
    map->add_road(middle);
    quads = quads_of(map->segments);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].colour, MAP_DIM_ROAD_COLOUR) << "nothing before the first road";
    EXPECT_EQ(quads[1].colour, MAP_ROAD_COLOUR);
    expect_corners(quads[1], {{1100, 0, 7}, {1100, 0, -7}, {1200, 0, 13.5f}, {1200, 0, -13.5f}},
                   "middle");

    // Hidden in the map dims a road; hidden with no traffic, or terrain, leaves it out.
    const struct {
        uint32_t flags;
        size_t quads;
        uint32_t colour;
    } kinds[] = {{0x2000000, 1, MAP_DIM_ROAD_COLOUR},
                 {0x2000000 | 0x400000, 0, 0},
                 {0x10000, 0, 0},
                 {0x400000, 1, MAP_ROAD_COLOUR}};
    for (const auto& k : kinds) {
        map->segments.clear();
        middle->map_flags = k.flags;
        map->add_road(middle);
        quads = quads_of(map->segments);
        ASSERT_EQ(quads.size(), k.quads) << std::hex << k.flags;
        if (k.quads)
            EXPECT_EQ(quads[0].colour, k.colour) << std::hex << k.flags;
    }
}

// A half-step road is two quads meeting at its curve's middle.
TEST_F(UiMapTest, HalfStepRoadIsTwoQuads) {
    road_item_u* r = road({0, 0, 0}, {0, 0, -100}, 0, 0x1000000);
    r->get_node(0)->direction = {0, 0, -1};
    r->get_node(1)->direction = {0, 0, -1};
    map->add_road(r);
    const std::vector<quad_t> quads = quads_of(map->segments);
    ASSERT_EQ(quads.size(), 2u);
    // Heading -z the right side is +x.
    expect_corners(quads[0], {{7, 0, 0}, {-7, 0, 0}, {7, 0, -50}, {-7, 0, -50}}, "first half");
    expect_corners(quads[1], {{7, 0, -50}, {-7, 0, -50}, {7, 0, -100}, {-7, 0, -100}},
                   "second half");
}

// The roads are rebuilt from the world's tree only after more than 200 m of movement or an
// invalidation, within range of the centre.
TEST_F(UiMapTest, RebuildDistanceAndRange) {
    road({0, 0, 0}, {100, 0, 0});
    road({5000, 0, 0}, {5100, 0, 0});
    map->range = 2000.0f;
    map->set_view({0, 0, 0}, {1, 0, 0, 0});
    EXPECT_EQ(map->segments.quad_count(), 1u) << "the far road is outside the box";

    road({150, 0, 0}, {250, 0, 0});
    map->set_view({199, 0, 0}, {1, 0, 0, 0});
    EXPECT_EQ(map->segments.quad_count(), 1u) << "199 m: no rebuild";
    map->set_view({0, 0, 201}, {1, 0, 0, 0});
    EXPECT_EQ(map->segments.quad_count(), 2u) << "201 m: rebuilt";
    EXPECT_EQ(map->built_centre.z, 201.0f);

    road({300, 0, 0}, {400, 0, 0});
    map->set_view({0, 0, 201}, {1, 0, 0, 0});
    EXPECT_EQ(map->segments.quad_count(), 2u);
    map->invalidate_roads();
    EXPECT_EQ(map->built_centre.x, MAP_FAR_CENTRE);
    map->set_view({0, 0, 201}, {1, 0, 0, 0});
    EXPECT_EQ(map->segments.quad_count(), 3u);

    map->rebuild(nullptr);
    EXPECT_EQ(map->segments.quad_count(), 0u) << "without a world the map is empty";
}

// The road batches take 1212 quads each, the overlay's 1213; every quad is two triangles.
TEST_F(UiMapTest, BatchesSplitAtTheirLimit) {
    const vec3_t corners[4] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    const float uv[4][2] = {};
    for (auto [limit, per_batch] :
         {std::pair{MAP_ROAD_VERTEX_LIMIT, 1212u}, std::pair{MAP_OVERLAY_VERTEX_LIMIT, 1213u}}) {
        ui_map_batches_t batches(limit);
        for (uint32_t i = 0; i < per_batch + 1; ++i)
            ASSERT_TRUE(batches.add_quad(corners, 1, uv));
        ASSERT_EQ(batches.segments.count(), 2u) << limit;
        const ui_map_segment_t* s = batches.segments[0].get();
        EXPECT_EQ(s->vertex_count, per_batch * 4) << limit;
        EXPECT_EQ(s->index_count, per_batch * 6) << limit;
        EXPECT_EQ(s->index_pair.count, per_batch * 6);
        EXPECT_EQ(batches.segments[1].get()->vertex_count, 4u);
        const uint16_t last[6] = {s->indices[s->index_count - 6], s->indices[s->index_count - 5],
                                  s->indices[s->index_count - 4], s->indices[s->index_count - 3],
                                  s->indices[s->index_count - 2], s->indices[s->index_count - 1]};
        const uint16_t v = uint16_t(s->vertex_count - 4);
        const uint16_t want[6] = {
            v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 3)};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(last[i], want[i]) << limit;
    }
}

// Range 1000 (c = 480): a stop 400 m ahead is a square at its place; stops 2 km away are border
// arrows pulled in along their direction to |x| <= 1.23 c and |z| <= c; a second mission
// marker goes to the marker batches.
TEST_F(UiMapTest, OverlayMarkersAndBorderArrows) {
    mission_points = {
        {0, MAP_STOP_COLOUR, {0, 7, -400}},    {0, MAP_STOP_COLOUR, {0, 0, -2000}},
        {0, MAP_STOP_COLOUR, {2000, 0, 0}},    {0, MAP_STOP_COLOUR, {2000, 0, -2000}},
        {2, MAP_TARGET_COLOUR, {100, 0, 100}},
    };
    ui_map_set_markers(&test_markers);
    overlay->range = 1000.0f;
    overlay->update({0, 3, 0}, {1, 0, 0, 0}, 1.0f);

    const std::vector<quad_t> routes = quads_of(overlay->routes);
    ASSERT_EQ(routes.size(), 4u);
    expect_corners(routes[0], {{-100, 7, -500}, {100, 7, -500}, {-100, 7, -300}, {100, 7, -300}},
                   "near stop");
    EXPECT_EQ(routes[0].u[1], 0.5f);
    EXPECT_EQ(routes[0].v[0], 0.51f) << "kind 0 cell";
    const vec3_t border[3] = {{0, 0, -480}, {590.4f, 0, 0}, {480, 0, -480}};
    for (int i = 0; i < 3; ++i) {
        const quad_t& q = routes[1 + i];
        const vec3_t mid = {(q.corners[0].x + q.corners[3].x) / 2, 0,
                            (q.corners[0].z + q.corners[3].z) / 2};
        EXPECT_NEAR(mid.x, border[i].x, 1e-2f) << i;
        EXPECT_NEAR(mid.z, border[i].z, 1e-2f) << i;
        EXPECT_EQ(q.u[0], 0.5f) << "kind 3 cell";
        EXPECT_EQ(q.v[2], 0.49f);
        EXPECT_EQ(q.colour, MAP_STOP_COLOUR);
        // The arrow's top edge (corners 0 and 1) points toward the stop.
        const float tx = (q.corners[0].x + q.corners[1].x) / 2 - mid.x;
        const float tz = (q.corners[0].z + q.corners[1].z) / 2 - mid.z;
        EXPECT_GT(tx * border[i].x + tz * border[i].z, 0.0f) << i;
    }
    const std::vector<quad_t> marks = quads_of(overlay->markers);
    ASSERT_EQ(marks.size(), 1u);
    overlay->update({0, 3, 0}, {1, 0, 0, 0}, 1.0f);
    EXPECT_EQ(overlay->routes.quad_count(), 4u) << "rebuilt, not added to";
    EXPECT_EQ(overlay->markers.quad_count(), 1u);
    EXPECT_EQ(marks[0].colour, MAP_TARGET_COLOUR);
    EXPECT_EQ(marks[0].v[2], 0.49f) << "kind 2 cell";
}

// The camera looks down with the bus heading up the view; the bus arrow is a quad 100 m long
// at height 1, present only while the bus is lower than c.
TEST_F(UiMapTest, OverlayOrientationAndBusArrow) {
    overlay->range = 1000.0f;
    overlay->update({10, 5, 20}, {1, 0, 0, 0}, 1.0f);
    EXPECT_NEAR(overlay->orientation.w, 0.7071068f, 1e-5f);
    EXPECT_NEAR(overlay->orientation.x, 0.7071068f, 1e-5f);
    EXPECT_NEAR(overlay->orientation.y, 0.0f, 1e-5f);
    EXPECT_NEAR(overlay->orientation.z, 0.0f, 1e-5f);
    EXPECT_EQ(overlay->centre.y, 0.0f);
    std::vector<quad_t> arrows = quads_of(overlay->arrows);
    ASSERT_EQ(arrows.size(), 1u);
    // Heading -z, side +x scaled by 0.8.
    expect_corners(arrows[0], {{-70, 1, -80}, {90, 1, -80}, {-70, 1, 120}, {90, 1, 120}}, "arrow");
    EXPECT_EQ(arrows[0].colour, MAP_ARROW_COLOUR);

    // Turned by 90 degrees about y the heading and the map's turn follow.
    const float h = 0.70710678f;
    overlay->update({0, 0, 0}, {h, 0, h, 0}, 1.0f);
    arrows = quads_of(overlay->arrows);
    ASSERT_EQ(arrows.size(), 1u);
    const float fx = (arrows[0].corners[0].x + arrows[0].corners[1].x) / 2;
    EXPECT_NEAR(fx, -100.0f, 1e-3f) << "heading -x";

    // At every heading the map's camera (the conjugate) looks straight down, with its up axis
    // along the bus's heading and its right axis to the bus's right.
    for (float degrees : {0.0f, 30.0f, 90.0f, 135.0f, 180.0f, 260.0f, -45.0f}) {
        const quat_t bus = quat_from_axis_angle(degrees * 0.017453292f, {0, 1, 0});
        overlay->update({5, 0, 5}, bus, 1.0f);
        const quat_t camera = quat_conjugate(overlay->orientation);
        const vec3_t look = quat_rotate_vec3({0, 0, -1}, camera);
        const vec3_t up = quat_rotate_vec3({0, 1, 0}, camera);
        const vec3_t right = quat_rotate_vec3({1, 0, 0}, camera);
        const vec3_t ahead = quat_rotate_vec3({0, 0, -1}, bus);
        const vec3_t side = quat_rotate_vec3({1, 0, 0}, bus);
        EXPECT_NEAR(look.y, -1.0f, 1e-4f) << degrees;
        EXPECT_NEAR(up.x, ahead.x, 1e-4f) << degrees;
        EXPECT_NEAR(up.z, ahead.z, 1e-4f) << degrees;
        EXPECT_NEAR(right.x, side.x, 1e-4f) << degrees;
        EXPECT_NEAR(right.z, side.z, 1e-4f) << degrees;
    }

    overlay->update({0, 480, 0}, {1, 0, 0, 0}, 1.0f);
    EXPECT_EQ(overlay->arrows.quad_count(), 0u);
}

// A T junction joins its nodes 0 and 1, each widened by the road attached there; it is left
// out when hidden in the map or when a node has no road.
TEST_F(UiMapTest, PrefabJoinsItsRoads) {
    load_prefabs({t_junction()});
    for (float width : {7.0f, 13.5f}) {
        auto& table = world->resource_server->road_looks;
        ASSERT_TRUE(table.grow_by(1));
        table[table.count() - 1].side_width = width;
    }
    auto* prefab = static_cast<prefab_item_u*>(units.create_unit(&prefab_item_u::descriptor));
    prefab->prefab = 0;
    world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(prefab));
    prefab->link_nodes(add_node({100, 0, 100}), nullptr);
    ASSERT_EQ(prefab->node_count(), 3u);
    const vec3_t west = prefab->get_node(0)->position, east = prefab->get_node(1)->position;
    road({west.x - 100, 0, west.z}, west);
    map->add_prefab(prefab);
    EXPECT_EQ(map->segments.quad_count(), 0u) << "node 1 has no road";

    road(east, {east.x + 100, 0, east.z}, 1);
    prefab->bounds = kdop_empty();
    kdop_grow(prefab->bounds, west);
    kdop_grow(prefab->bounds, east);
    world->build_item_trees();
    map->centre = {100, 0, 100};
    map->rebuild(world.get());
    EXPECT_EQ(map->segments.quad_count(), 3u) << "two roads and the junction";
    map->segments.clear();
    map->add_prefab(prefab);
    const std::vector<quad_t> quads = quads_of(map->segments);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].colour, MAP_ROAD_COLOUR);
    EXPECT_EQ(quads[0].u[2], 0.5f);
    const float widths[4] = {7, 7, 13.5f, 13.5f};
    const vec3_t at[4] = {west, west, east, east};
    for (int i = 0; i < 4; ++i) {
        const float dx = quads[0].corners[i].x - at[i].x, dz = quads[0].corners[i].z - at[i].z;
        EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), widths[i], 1e-3f) << i;
    }

    map->segments.clear();
    prefab->map_flags |= PREFAB_HIDDEN_IN_UI_MAP;
    map->add_prefab(prefab);
    EXPECT_EQ(map->segments.quad_count(), 0u);
}

} // namespace
} // namespace kelvo
