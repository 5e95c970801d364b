// Projected decals over triangle heaps: the six-plane clip (inside, one edge crossing, the
// on-plane tolerance), texture coordinates from the box, strip-ordered sub-heaps, the heading,
// the tree walk's rejection and the 16-bit vertex limit.
#include "effects/decals/decal.h"
#include "kernel/math/quaternion.h"
#include "kernel/msg.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys_messages.h"
#include "kernel/util/triangle_subheap.h"
#include "render/draw/r_proto.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvo {
namespace {

// Positions and texture coordinates agree to this: the clip and the rotations round in float.
constexpr float TOLERANCE = 1e-5f;

struct vertex_t {
    float x, y, z, u, v;
};

// Geometry owned for the heap's views.
struct heap_geometry_t {
    std::vector<vec3_t> positions;
    std::vector<uint16_t> indices;
};

// A heap with one indexed sub-heap over the triangles.
void add_triangles(triangle_heap_t& heap, heap_geometry_t& g, const std::vector<vec3_t>& tris) {
    g.positions = tris;
    for (size_t i = 0; i < tris.size(); ++i)
        g.indices.push_back(uint16_t(i));
    ASSERT_TRUE(subheap_build(
        heap,
        array_adapter_t<vec3_t>(g.positions.data(), sizeof(vec3_t), uint32_t(g.positions.size())),
        array_adapter_t<uint16_t>(g.indices.data(), 2, uint32_t(g.indices.size()))));
}

std::vector<vertex_t> vertices_of(const decal_mesh_t& mesh) {
    std::vector<vertex_t> out;
    for (const decal_vertex_t& v : mesh.vertices)
        out.push_back({v.position.x, v.position.y, v.position.z, v.u, v.v});
    return out;
}
std::vector<uint16_t> indices_of(const decal_mesh_t& mesh) {
    return std::vector<uint16_t>(mesh.indices.begin(), mesh.indices.end());
}

void expect_vertices(const std::vector<vertex_t>& got, const std::vector<vertex_t>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].x, want[i].x, TOLERANCE);
        EXPECT_NEAR(got[i].y, want[i].y, TOLERANCE);
        EXPECT_NEAR(got[i].z, want[i].z, TOLERANCE);
        EXPECT_NEAR(got[i].u, want[i].u, TOLERANCE);
        EXPECT_NEAR(got[i].v, want[i].v, TOLERANCE);
    }
}

// The unit box at the origin, unturned, with the whole texture: u = 0.5 + x / 2,
// v = 0.5 + z / 2.
projected_decal_builder_t unit_box() {
    projected_decal_builder_t b;
    b.set_projection({{0, 0, 0}, {1, 1, 1}, {1, 0, 0, 0}});
    return b;
}

// One triangle into the unit box. Each clip walks the edges from the last vertex, so each plane
// that cuts nothing turns the polygon's order by one: six turn a triangle back to its own order,
// a quadrilateral cut by the second plane is turned four more times, back to that clip's order.
TEST(DecalClipTest, OneTriangle) {
    const float just_in = 1 + 5e-6f, just_out = 1 + 2e-5f;
    const float cut_z = 0.5f * (1 - 1 / just_out);
    const struct {
        const char* what;
        std::vector<vec3_t> triangle;
        std::vector<vertex_t> vertices;
        std::vector<uint16_t> indices;
    } cases[] = {
        {"inside",
         {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0, 0, 0.5f}},
         {{-0.5f, 0, -0.5f, 0.25f, 0.25f},
          {0.5f, 0, -0.5f, 0.75f, 0.25f},
          {0, 0, 0.5f, 0.5f, 0.75f}},
         {0, 1, 2}},
        // The edge from (2, 0, 0) to (0, 0, 0.5) comes back at (1, 0, 0.25), the one from
        // (0, 0, 0) to (2, 0, 0) leaves at (1, 0, 0): a quadrilateral of two fan triangles.
        {"one edge crossing",
         {{0, 0, 0}, {2, 0, 0}, {0, 0, 0.5f}},
         {{1, 0, 0.25f, 1, 0.625f},
          {0, 0, 0.5f, 0.5f, 0.75f},
          {0, 0, 0, 0.5f, 0.5f},
          {1, 0, 0, 1, 0.5f}},
         {0, 1, 2, 0, 2, 3}},
        {"a vertex within 1e-5 of a plane stays, without crossings",
         {{just_in, 0, 0}, {0, 0, 0}, {0, 0, 0.5f}},
         {{just_in, 0, 0, 0.5f + just_in / 2, 0.5f},
          {0, 0, 0, 0.5f, 0.5f},
          {0, 0, 0.5f, 0.5f, 0.75f}},
         {0, 1, 2}},
        {"a vertex just beyond the tolerance is cut off",
         {{just_out, 0, 0}, {0, 0, 0}, {0, 0, 0.5f}},
         {{0, 0, 0, 0.5f, 0.5f},
          {0, 0, 0.5f, 0.5f, 0.75f},
          {1, 0, cut_z, 1, 0.5f + cut_z / 2},
          {1, 0, 0, 1, 0.5f}},
         {0, 1, 2, 0, 2, 3}},
        {"outside", {{2, 0, 0}, {3, 0, 0}, {2, 0, 1}}, {}, {}},
        {"above the box", {{0, 1.5f, 0}, {0.5f, 1.5f, 0}, {0, 1.5f, 0.5f}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        triangle_heap_t heap;
        heap_geometry_t g;
        add_triangles(heap, g, c.triangle);
        projected_decal_builder_t b = unit_box();
        decal_mesh_t mesh;
        EXPECT_EQ(b.build(heap, mesh), !c.indices.empty());
        expect_vertices(vertices_of(mesh), c.vertices);
        EXPECT_EQ(indices_of(mesh), c.indices);
        EXPECT_EQ(b.mesh, nullptr);
    }
}

// Sub-heap 0 of heap over the geometry's views, with a tree of its own to be built.
triangle_subheap_t& indexed_subheap(triangle_heap_t& heap, heap_geometry_t& g) {
    EXPECT_TRUE(heap.subheaps.grow_by(1));
    triangle_subheap_t& sub = heap.subheaps[0];
    sub.vertices =
        array_adapter_t<vec3_t>(g.positions.data(), sizeof(vec3_t), uint32_t(g.positions.size()));
    sub.indices = array_adapter_t<uint16_t>(g.indices.data(), 2, uint32_t(g.indices.size()));
    sub.slot = 0;
    heap.changed = true;
    return sub;
}

// Leaf entries naming a triangle past the end of its sub-heap's indices, or a sub-heap that
// does not exist, are passed over.
TEST(DecalClipTest, EntriesPastTheIndicesArePassedOver) {
    heap_geometry_t g{{{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0, 0, 0.5f}}, {0, 1, 2, 0, 1, 2}};
    triangle_heap_t heap;
    triangle_subheap_t& sub = indexed_subheap(heap, g);
    kdop_tree_builder_t tree;
    for (uint32_t entry : {triangle_ref(0, 4), triangle_ref(0, 5), triangle_ref(1, 0)})
        ASSERT_TRUE(tree.add_item(entry, {0, 0, 0}, {-0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}));
    ASSERT_TRUE(tree.build(sub.tree));
    projected_decal_builder_t b = unit_box();
    decal_mesh_t mesh;
    EXPECT_FALSE(b.build(heap, mesh));
    EXPECT_EQ(mesh.vertices.count(), 0u);
}

// A sub-heap without indices is a strip: the triangle at an odd position is wound the other
// way, (d, d + 2, d + 1).
TEST(DecalClipTest, OddStripTriangleIsSwapped) {
    std::vector<vec3_t> strip = {
        {-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}};
    triangle_heap_t heap;
    ASSERT_TRUE(heap.subheaps.grow_by(1));
    triangle_subheap_t& sub = heap.subheaps[0];
    sub.vertices = array_adapter_t<vec3_t>(strip.data(), sizeof(vec3_t), 4);
    sub.slot = 0;
    kdop_tree_builder_t tree;
    ASSERT_TRUE(tree.add_item(triangle_ref(0, 1), {0, 0, 0}, {-0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}));
    ASSERT_TRUE(tree.build(sub.tree));
    heap.changed = true;

    projected_decal_builder_t b = unit_box();
    decal_mesh_t mesh;
    ASSERT_TRUE(b.build(heap, mesh));
    EXPECT_FALSE(heap.changed);
    expect_vertices(vertices_of(mesh), {{0.5f, 0, -0.5f, 0.75f, 0.25f},
                                        {0.5f, 0, 0.5f, 0.75f, 0.75f},
                                        {-0.5f, 0, 0.5f, 0.25f, 0.75f}});
}

// Turned by 90 degrees about y, the box's x axis points along world -z: texture u follows it,
// and the pieces come back to their world places. A pitch turns the search box only.
TEST(DecalClipTest, HeadingTurnsTheProjection) {
    const quat_t turned = quat_from_euler_deg({90, 0, 0});
    const vec3_t c = {10, 0, 0};
    triangle_heap_t heap;
    heap_geometry_t g;
    add_triangles(heap, g, {{10, 0, -0.5f}, {10.25f, 0, 0}, {10, 0, 0.25f}});
    projected_decal_builder_t b;
    // A box 4 wide along its x and 1 deep along its z.
    b.set_projection({c, {2, 1, 0.5f}, turned});
    b.texture_rect[0] = 0;
    b.texture_rect[2] = 2; // u from 0 at local x = -2 to 2 at +2
    decal_mesh_t mesh;
    ASSERT_TRUE(b.build(heap, mesh));
    // World (10, 0, -0.5) is local x = 0.5, (10.25, 0, 0) local z = 0.25, (10, 0, 0.25) local
    // x = -0.25; u = 1 + x / 2, v = 0.5 + z.
    expect_vertices(
        vertices_of(mesh),
        {{10, 0, -0.5f, 1.25f, 0.5f}, {10.25f, 0, 0, 1, 0.75f}, {10, 0, 0.25f, 0.875f, 0.5f}});
}

// The walk goes depth first, child 0 before child 1: the triangles come out in that order.
TEST(DecalClipTest, WalkTakesChildZeroFirst) {
    heap_geometry_t g{{{-0.9f, 0, -0.5f},
                       {-0.6f, 0, -0.5f},
                       {-0.9f, 0, 0.5f},
                       {0.6f, 0, -0.5f},
                       {0.9f, 0, -0.5f},
                       {0.6f, 0, 0.5f}},
                      {0, 1, 2, 3, 4, 5}};
    const std::vector<vec3_t>& positions = g.positions;
    triangle_heap_t heap;
    triangle_subheap_t& sub = indexed_subheap(heap, g);
    kdop_tree_builder_t tree;
    ASSERT_TRUE(
        tree.add_item(triangle_ref(0, 0), {-0.8f, 0, 0}, {-0.9f, 0, -0.5f}, {-0.6f, 0, 0.5f}));
    ASSERT_TRUE(tree.add_item(triangle_ref(0, 3), {0.8f, 0, 0}, {0.6f, 0, -0.5f}, {0.9f, 0, 0.5f}));
    ASSERT_TRUE(tree.build(sub.tree));
    const kdop_node_t* root = sub.tree.root;
    ASSERT_FALSE(kdop_is_leaf(root));
    ASSERT_TRUE(kdop_is_leaf(root->left));
    const uint32_t first = triangle_ref_index(kdop_leaf_values(root->left)[0]);

    projected_decal_builder_t b = unit_box();
    decal_mesh_t mesh;
    ASSERT_TRUE(b.build(heap, mesh));
    ASSERT_EQ(mesh.vertices.count(), 6u);
    EXPECT_EQ(mesh.vertices[0].position.x, positions[first].x);
    EXPECT_EQ(mesh.vertices[3].position.x, positions[3 - first].x);
}

// The top tree is built when the heap has none, changed or not, and rebuilt when the heap has
// changed: a sub-heap added later is found.
TEST(DecalClipTest, TopTreeIsBuiltWhenMissingAndRebuiltWhenChanged) {
    triangle_heap_t heap;
    heap_geometry_t first_g, second_g;
    add_triangles(heap, first_g, {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0, 0, 0.5f}});
    heap.changed = false;
    projected_decal_builder_t b = unit_box();
    decal_mesh_t first;
    ASSERT_TRUE(b.build(heap, first));
    EXPECT_EQ(first.vertices.count(), 3u);
    add_triangles(heap, second_g, {{-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {0, 0.5f, 0.5f}});
    ASSERT_TRUE(heap.changed);
    decal_mesh_t both;
    ASSERT_TRUE(b.build(heap, both));
    EXPECT_EQ(both.vertices.count(), 6u);
    EXPECT_FALSE(heap.changed);
}

// The walk takes only the triangles whose tree nodes meet the box's bounds; the box's full
// orientation widens those bounds.
TEST(DecalClipTest, WalkSkipsFarTriangles) {
    triangle_heap_t heap;
    heap_geometry_t near_g, far_g;
    add_triangles(heap, near_g, {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0, 0, 0.5f}});
    add_triangles(heap, far_g, {{50, 0, 50}, {51, 0, 50}, {50, 0, 51}});
    projected_decal_builder_t b = unit_box();
    EXPECT_EQ(b.bounds.max[0], 1);
    EXPECT_EQ(b.bounds.max[3], 1);
    decal_mesh_t mesh;
    ASSERT_TRUE(b.build(heap, mesh));
    EXPECT_EQ(mesh.vertices.count(), 3u);

    projected_decal_builder_t pitched;
    pitched.set_projection({{0, 0, 0}, {1, 1, 1}, quat_from_euler_deg({0, 45, 0})});
    EXPECT_NEAR(pitched.bounds.max[1], 1.41421356f, TOLERANCE);
}

// A mesh holding 65,532 vertices refuses a triangle of three (65,535 would pass 0xFFFE); with
// 65,531 it takes it.
TEST(DecalClipTest, SixteenBitLimit) {
    for (uint32_t before : {65531u, 65532u}) {
        SCOPED_TRACE(before);
        captured_messages_t messages;
        triangle_heap_t heap;
        heap_geometry_t g;
        add_triangles(heap, g, {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0, 0, 0.5f}});
        projected_decal_builder_t b = unit_box();
        decal_mesh_t mesh;
        ASSERT_TRUE(mesh.vertices.resize(before));
        const bool fits = before + 3 <= 0xFFFE;
        EXPECT_EQ(b.build(heap, mesh), fits);
        EXPECT_EQ(mesh.vertices.count(), fits ? before + 3 : before);
        EXPECT_EQ(messages.has("[projected_decal_builder_t::operator()] Decal index overflow!",
                               MSG_ERROR),
                  !fits);
    }
}

TEST(DecalMeshTest, SetColorPaintsEveryVertex) {
    decal_mesh_t mesh;
    ASSERT_TRUE(mesh.vertices.resize(3));
    mesh.set_color(0x80FF0000u);
    for (const decal_vertex_t& v : mesh.vertices)
        EXPECT_EQ(v.color, 0x80FF0000u);
}

// The proto draws straight from the mesh's arrays: its references read their addresses and
// counts at each draw, after any growth.
TEST(DecalMeshTest, ProtoReadsTheArraysWhenDrawn) {
    gfx_init();
    {
        decal_mesh_t mesh;
        ASSERT_NE(mesh.proto, nullptr);
        ASSERT_EQ(mesh.proto->streams.count(), 1u);
        ASSERT_EQ(mesh.proto->indices.count(), 1u);
        EXPECT_EQ(mesh.proto->streams[0].format->stride, sizeof(decal_vertex_t));
        EXPECT_EQ(mesh.proto->streams[0].span().count, 0u);
        triangle_heap_t heap;
        heap_geometry_t g;
        add_triangles(heap, g, {{0, 0, 0}, {2, 0, 0}, {0, 0, 0.5f}});
        projected_decal_builder_t b = unit_box();
        ASSERT_TRUE(b.build(heap, mesh));
        const r_data_span_t vertices = mesh.proto->streams[0].span();
        const r_data_span_t indices = mesh.proto->indices[0].span();
        EXPECT_EQ(vertices.start, reinterpret_cast<uintptr_t>(mesh.vertices.data()));
        EXPECT_EQ(vertices.count, 4u);
        EXPECT_EQ(indices.start, reinterpret_cast<uintptr_t>(mesh.indices.data()));
        EXPECT_EQ(indices.count, 6u);
    }
    gfx_done();
}

} // namespace
} // namespace kelvo
