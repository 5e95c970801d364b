#include "kernel/math/bounds.h"
#include "kernel/math/vector.h"
#include "kernel/util/kdop_tree.h"
#include "kernel/util/triangle_subheap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace kelvo {
namespace {

struct box_t {
    uint32_t value;
    vec3_t min;
    vec3_t max;
};

vec3_t centre_of(const box_t& b) {
    return {(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f};
}

// The five-axis bounds of every corner of a box.
kdop_t box_kdop(const box_t& b) {
    kdop_t k = kdop_empty();
    for (unsigned i = 0; i < 8; ++i) {
        kdop_grow(k, {(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y,
                      (i & 4) ? b.max.z : b.min.z});
    }
    return k;
}

bool contains(const kdop_t& outer, const kdop_t& inner) {
    for (unsigned i = 0; i < 5; ++i) {
        if (inner.min[i] < outer.min[i] || inner.max[i] > outer.max[i]) {
            return false;
        }
    }
    return true;
}

std::vector<const kdop_node_t*> leaves_of(const kdop_node_t* node) {
    if (kdop_is_leaf(node)) {
        return {node};
    }
    std::vector<const kdop_node_t*> out = leaves_of(node->left);
    const std::vector<const kdop_node_t*> right = leaves_of(node->right);
    out.insert(out.end(), right.begin(), right.end());
    return out;
}

std::vector<uint32_t> values_of(const kdop_node_t* leaf) {
    const uint32_t* v = kdop_leaf_values(leaf);
    return std::vector<uint32_t>(v, v + kdop_leaf_count(leaf));
}

// Checks the structure of a built tree: records inside the buffer and aligned, every inner
// record the exact union of its children, and returns the number of records.
size_t check_structure(const kdop_tree_t& tree, const kdop_node_t* node) {
    const auto* at = reinterpret_cast<const uint8_t*>(node);
    EXPECT_TRUE(at >= tree.data && at + KDOP_NODE_SIZE <= tree.data + tree.size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % KDOP_RECORD_ALIGN, 0u);
    if (kdop_is_leaf(node)) {
        EXPECT_EQ(node->right, nullptr);
        return 1;
    }
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(node->bounds.min[i],
                  std::min(node->left->bounds.min[i], node->right->bounds.min[i]));
        EXPECT_EQ(node->bounds.max[i],
                  std::max(node->left->bounds.max[i], node->right->bounds.max[i]));
    }
    return 1 + check_structure(tree, node->left) + check_structure(tree, node->right);
}

void add_boxes(kdop_tree_builder_t& builder, const std::vector<box_t>& boxes) {
    for (const box_t& b : boxes) {
        ASSERT_TRUE(builder.add_item(b.value, centre_of(b), b.min, b.max));
    }
}

TEST(UtilKdopTest, OneItemGivesOneWidenedLeaf) {
    kdop_tree_builder_t builder;
    const box_t box = {77, {1, 2, 3}, {5, 4, 4}};
    add_boxes(builder, {box});
    kdop_tree_t tree;
    ASSERT_TRUE(builder.build(tree));
    ASSERT_NE(tree.root, nullptr);
    EXPECT_TRUE(kdop_is_leaf(tree.root));
    EXPECT_EQ(tree.size, 64u);
    EXPECT_EQ(kdop_leaf_count(tree.root), 1);
    EXPECT_EQ(kdop_leaf_values(tree.root)[0], 77u);
    // x, y, z, (x + z) / 2 and (x - z) / 2 over the box, widened by 1 on every side.
    const float min[5] = {0, 1, 2, 1, -2.5f};
    const float max[5] = {6, 5, 5, 5.5f, 2};
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(tree.root->bounds.min[i], min[i]) << i;
        EXPECT_EQ(tree.root->bounds.max[i], max[i]) << i;
    }
    EXPECT_EQ(builder.item_count(), 0u);

    // No items: an empty tree, and the previous buffer is freed.
    ASSERT_TRUE(builder.build(tree));
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(tree.data, nullptr);
    EXPECT_EQ(tree.size, 0u);
}

TEST(UtilKdopTest, ItemsSpreadAlongZSplitOnZFirst) {
    //   z:  0     10     20     30     (x = y = 0 for all; values 1-4)
    kdop_tree_builder_t builder;
    std::vector<box_t> boxes;
    for (uint32_t i = 0; i < 4; ++i) {
        const float z = 30.0f - 10.0f * i; // added in descending z
        boxes.push_back({4 - i, {-1, -1, z - 1}, {1, 1, z + 1}});
    }
    add_boxes(builder, boxes);
    kdop_tree_t tree;
    ASSERT_TRUE(builder.build(tree));
    ASSERT_FALSE(kdop_is_leaf(tree.root));
    // Split at the mean z = 15: the first part (left) holds z 0 and 10, in their list order.
    std::vector<uint32_t> left;
    for (const kdop_node_t* leaf : leaves_of(tree.root->left)) {
        for (uint32_t v : values_of(leaf)) {
            left.push_back(v);
        }
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(check_structure(tree, tree.root), 7u);
    // Records are written depth first, right subtree before left.
    EXPECT_LT(tree.root->right, tree.root->left);
    kdop_tree_free(tree);
}

// The values in the first part (the root's left subtree), sorted.
std::vector<uint32_t> first_part_values(const kdop_tree_t& tree) {
    std::vector<uint32_t> values;
    for (const kdop_node_t* leaf : leaves_of(tree.root->left)) {
        for (uint32_t v : values_of(leaf)) {
            values.push_back(v);
        }
    }
    std::sort(values.begin(), values.end());
    return values;
}

// Point-like items (values 1, 2, ...) at the centres given, split down to one item per leaf.
void build_points(kdop_tree_t& tree, const std::vector<vec3_t>& centres) {
    kdop_tree_builder_t builder;
    builder.min_extent = -1.0f;
    builder.max_leaf_items = 1;
    for (size_t i = 0; i < centres.size(); ++i) {
        ASSERT_TRUE(builder.add_item(uint32_t(i + 1), centres[i], centres[i], centres[i]));
    }
    ASSERT_TRUE(builder.build(tree));
    ASSERT_NE(tree.root, nullptr);
}

TEST(UtilKdopTest, SplitRules) {
    // A centre right at the split value (the mean x, 8) belongs to the first part.
    kdop_tree_t tree;
    build_points(tree, {{0, 0, 0}, {24, 0, 0}, {8, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(first_part_values(tree), (std::vector<uint32_t>{1, 3, 4}));

    // Ties of spread: y wins over an equal x, z over an equal y or x. In each case the wanted
    // axis puts item 2 first, the other axis of the tie item 1.
    const std::vector<vec3_t> ties[] = {
        {{0, 8, 0}, {8, 0, 0}}, // x = y > z: y
        {{0, 0, 8}, {0, 8, 0}}, // y = z > x: z
        {{0, 0, 8}, {8, 0, 0}}, // x = z > y: z
    };
    for (const std::vector<vec3_t>& centres : ties) {
        SCOPED_TRACE(testing::Message() << centres[0].y << " " << centres[1].y);
        build_points(tree, centres);
        EXPECT_EQ(first_part_values(tree), std::vector<uint32_t>{2});
    }
    kdop_tree_free(tree);
}

TEST(UtilKdopTest, BuiltTreeHoldsEveryItemInsideItsLeaf) {
    std::mt19937 rng(31337);
    std::uniform_real_distribution<float> pos(-500, 500);
    std::uniform_real_distribution<float> size(0.1f, 40);
    std::vector<box_t> boxes;
    for (uint32_t i = 0; i < 3000; ++i) {
        const vec3_t c = {pos(rng), pos(rng) * 0.1f, pos(rng)};
        const vec3_t h = {size(rng), size(rng), size(rng)};
        boxes.push_back({i, c - h, c + h});
    }
    kdop_tree_builder_t builder;
    builder.min_extent = 8.0f;
    builder.max_leaf_items = 4;
    add_boxes(builder, boxes);
    kdop_tree_t tree;
    ASSERT_TRUE(builder.build(tree));
    const size_t records = check_structure(tree, tree.root);

    std::map<uint32_t, int> seen;
    size_t bytes = (records - leaves_of(tree.root).size()) * KDOP_NODE_SIZE;
    for (const kdop_node_t* leaf : leaves_of(tree.root)) {
        const std::vector<uint32_t> values = values_of(leaf);
        ASSERT_FALSE(values.empty());
        bytes += (KDOP_LEAF_VALUES_OFFSET + 4 * values.size() + 7) / 8 * 8;
        kdop_t items = kdop_empty();
        for (uint32_t v : values) {
            ++seen[v];
            EXPECT_TRUE(contains(leaf->bounds, box_kdop(boxes[v]))) << "item " << v;
            const kdop_t k = box_kdop(boxes[v]);
            for (unsigned i = 0; i < 5; ++i) {
                items.min[i] = std::min(items.min[i], k.min[i]);
                items.max[i] = std::max(items.max[i], k.max[i]);
            }
        }
        // Padded by exactly 1.0 beyond its items.
        for (unsigned i = 0; i < 5; ++i) {
            EXPECT_FLOAT_EQ(leaf->bounds.min[i], items.min[i] - 1.0f);
            EXPECT_FLOAT_EQ(leaf->bounds.max[i], items.max[i] + 1.0f);
        }
        // More than 4 items only where the centres leave nothing to split.
        if (values.size() > 4) {
            for (uint32_t v : values) {
                EXPECT_LE(boxes[v].max.x - boxes[v].min.x, 8.0f);
            }
        }
    }
    EXPECT_EQ(seen.size(), boxes.size());
    for (const auto& [value, count] : seen) {
        EXPECT_EQ(count, 1) << value;
    }
    EXPECT_EQ(tree.size, bytes);
    kdop_tree_free(tree);
}

// After a split each part is judged by its own extent: the tight cluster on the low side stays
// one leaf of six, the spread items on the high side split down to leaves of two.
TEST(UtilKdopTest, EachPartIsJudgedByItsOwnExtent) {
    std::vector<box_t> boxes;
    for (uint32_t i = 0; i < 12; ++i) {
        const bool clustered = i % 2 == 0; // interleaved, so the split moves items
        const float x = clustered ? 0.2f * float(i) : 1000.0f + 10.0f * float(i);
        const float h = clustered ? 0.25f : 1.0f;
        boxes.push_back({i, {x - h, -h, -h}, {x + h, h, h}});
    }
    kdop_tree_builder_t builder;
    builder.min_extent = 8.0f;
    builder.max_leaf_items = 2;
    add_boxes(builder, boxes);
    kdop_tree_t tree;
    ASSERT_TRUE(builder.build(tree));
    std::vector<std::vector<uint32_t>> leaves;
    for (const kdop_node_t* leaf : leaves_of(tree.root))
        leaves.push_back(values_of(leaf));
    ASSERT_FALSE(leaves.empty());
    EXPECT_EQ(leaves[0], (std::vector<uint32_t>{0, 2, 4, 6, 8, 10}));
    for (size_t k = 1; k < leaves.size(); ++k) {
        EXPECT_LE(leaves[k].size(), 2u) << k;
        for (uint32_t v : leaves[k])
            EXPECT_EQ(v % 2, 1u) << k;
    }
    kdop_tree_free(tree);
}

TEST(UtilKdopTest, UnsplittableRangesFallBackToHalves) {
    // Eight identical items: the mean split puts all of them first, so halves are taken.
    kdop_tree_builder_t builder;
    builder.min_extent = -1.0f;
    for (uint32_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(builder.add_item(i, {1, 1, 1}, {0, 0, 0}, {2, 2, 2}));
    }
    kdop_tree_t tree;
    ASSERT_TRUE(builder.build(tree));
    const std::vector<const kdop_node_t*> leaves = leaves_of(tree.root);
    ASSERT_EQ(leaves.size(), 8u);
    // Halves keep list order: leaves from left to right hold 0..7.
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(values_of(leaves[i]), std::vector<uint32_t>{i});
    }

    // An odd count: the first n / 2 items form the first part.
    for (uint32_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(builder.add_item(i, {1, 1, 1}, {0, 0, 0}, {2, 2, 2}));
    }
    ASSERT_TRUE(builder.build(tree));
    EXPECT_EQ(first_part_values(tree), (std::vector<uint32_t>{0, 1}));

    // A split chooser that fails keeps the range as one leaf.
    builder.split = [](void*, const kdop_items_t&, uint32_t*, float*) { return false; };
    for (uint32_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(builder.add_item(i, {float(i) * 10, 0, 0}, {float(i) * 10, 0, 0},
                                     {float(i) * 10 + 1, 1, 1}));
    }
    ASSERT_TRUE(builder.build(tree));
    EXPECT_TRUE(kdop_is_leaf(tree.root));
    EXPECT_EQ(kdop_leaf_count(tree.root), 8);
    kdop_tree_free(tree);
}

TEST(UtilKdopTest, LeafCountNeverPassesSixteenBits) {
    // 70,000 items at one point may all stay together by extent, but a leaf counts only 65,535.
    kdop_tree_builder_t builder;
    builder.min_extent = 10.0f;
    builder.max_leaf_items = 100000;
    for (uint32_t i = 0; i < 70000; ++i) {
        ASSERT_TRUE(builder.add_item(i, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}));
    }
    kdop_tree_t tree;
    ASSERT_TRUE(builder.build(tree));
    ASSERT_FALSE(kdop_is_leaf(tree.root));
    EXPECT_EQ(kdop_leaf_count(tree.root->left) + kdop_leaf_count(tree.root->right), 70000);
    kdop_tree_free(tree);
}

// A flat grid of quads in the x-z plane, two triangles each; y is the height.
struct grid_mesh_t {
    std::vector<vec3_t> vertices;
    std::vector<uint16_t> indices;

    grid_mesh_t(unsigned cells, float cell_size, const vec3_t& origin) {
        for (unsigned z = 0; z <= cells; ++z) {
            for (unsigned x = 0; x <= cells; ++x) {
                vertices.push_back({origin.x + x * cell_size, origin.y + float((x * z) % 3),
                                    origin.z + z * cell_size});
            }
        }
        for (unsigned z = 0; z < cells; ++z) {
            for (unsigned x = 0; x < cells; ++x) {
                const uint16_t a = uint16_t(z * (cells + 1) + x);
                const uint16_t b = uint16_t(a + 1);
                const uint16_t c = uint16_t(a + cells + 1);
                const uint16_t d = uint16_t(c + 1);
                for (uint16_t i : {a, b, c, b, d, c}) {
                    indices.push_back(i);
                }
            }
        }
    }
    array_adapter_t<vec3_t> vertex_view() {
        return {vertices.data(), sizeof(vec3_t), uint32_t(vertices.size())};
    }
    array_adapter_t<uint16_t> index_view() {
        return {indices.data(), sizeof(uint16_t), uint32_t(indices.size())};
    }
};

TEST(UtilKdopTest, SubheapLeavesHoldTriangleReferences) {
    grid_mesh_t mesh(12, 3.0f, {100, 0, -50});
    triangle_heap_t heap;
    ASSERT_TRUE(subheap_build(heap, mesh.vertex_view(), mesh.index_view()));
    ASSERT_EQ(heap.subheaps.count(), 1u);
    EXPECT_TRUE(heap.changed);
    const triangle_subheap_t& s = heap.subheaps[0];
    EXPECT_EQ(s.slot, 0);
    ASSERT_NE(s.tree.root, nullptr);
    check_structure(s.tree, s.tree.root);

    std::vector<int> seen(mesh.indices.size() / 3);
    for (const kdop_node_t* leaf : leaves_of(s.tree.root)) {
        kdop_t exact = kdop_empty();
        for (uint32_t ref : values_of(leaf)) {
            EXPECT_EQ(triangle_ref_slot(ref), 0u);
            const uint32_t first = triangle_ref_index(ref);
            ASSERT_EQ(first % 3, 0u);
            ++seen[first / 3];
            for (uint32_t k = 0; k < 3; ++k) {
                kdop_grow(exact, mesh.vertices[mesh.indices[first + k]]);
            }
        }
        // Grown over the vertices themselves, without padding.
        for (unsigned i = 0; i < 5; ++i) {
            EXPECT_EQ(leaf->bounds.min[i], exact.min[i]);
            EXPECT_EQ(leaf->bounds.max[i], exact.max[i]);
        }
    }
    for (int count : seen) {
        EXPECT_EQ(count, 1);
    }
}

TEST(UtilKdopTest, TopTreeDescendsIntoSubheaps) {
    std::vector<grid_mesh_t> meshes;
    for (int i = 0; i < 5; ++i) {
        meshes.emplace_back(3 + i, 2.0f, vec3_t{i * 40.0f, 0, i % 2 * 40.0f});
    }
    triangle_heap_t heap;
    size_t triangles = 0;
    for (grid_mesh_t& m : meshes) {
        ASSERT_TRUE(subheap_build(heap, m.vertex_view(), m.index_view()));
        triangles += m.indices.size() / 3;
    }
    ASSERT_TRUE(subheap_build_top(heap));
    ASSERT_NE(heap.top.root, nullptr);

    // Every sub-heap root is linked from the top tree, and walking down reaches every triangle
    // of every sub-heap once.
    std::map<uint32_t, int> refs;
    for (const kdop_node_t* leaf : leaves_of(heap.top.root)) {
        for (uint32_t ref : values_of(leaf)) {
            ++refs[ref];
        }
    }
    EXPECT_EQ(refs.size(), triangles);
    for (const auto& [ref, count] : refs) {
        EXPECT_EQ(count, 1);
        EXPECT_LT(triangle_ref_slot(ref), meshes.size());
    }
    // The top records are inner records only: the sub-heap roots stand in for its leaves.
    EXPECT_EQ(heap.top.size, (meshes.size() - 1) * KDOP_NODE_SIZE);
}

// Sub-heaps with the same point-like bounds still get a top leaf each: the top tree has no
// minimum extent.
TEST(UtilKdopTest, TopTreeSplitsIdenticalPointLikeSubheaps) {
    grid_mesh_t mesh(1, 0.0f, {5, 5, 5});
    for (vec3_t& v : mesh.vertices) {
        v = {5, 5, 5};
    }
    triangle_heap_t heap;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(subheap_build(heap, mesh.vertex_view(), mesh.index_view()));
    }
    ASSERT_TRUE(subheap_build_top(heap));
    std::map<uint32_t, int> slots;
    for (const kdop_node_t* leaf : leaves_of(heap.top.root)) {
        for (uint32_t ref : values_of(leaf)) {
            ++slots[triangle_ref_slot(ref)];
        }
    }
    EXPECT_EQ(slots, (std::map<uint32_t, int>{{0, 2}, {1, 2}, {2, 2}}));
    EXPECT_EQ(heap.top.size, 2 * KDOP_NODE_SIZE);
}

TEST(UtilKdopTest, SlotsRunOutAtTwoHundredFiftyFiveAndFreedSlotsComeFirst) {
    grid_mesh_t mesh(1, 1.0f, {0, 0, 0});
    triangle_heap_t heap;
    for (uint32_t i = 0; i < TRIANGLE_SUBHEAP_MAX; ++i) {
        ASSERT_TRUE(subheap_build(heap, mesh.vertex_view(), mesh.index_view())) << i;
        EXPECT_EQ(heap.subheaps[i].slot, int32_t(i));
    }
    EXPECT_FALSE(subheap_build(heap, mesh.vertex_view(), mesh.index_view()));
    EXPECT_EQ(heap.subheaps.count(), 255u);
    // The triangle references carry the slot.
    EXPECT_EQ(triangle_ref_slot(kdop_leaf_values(leaves_of(heap.subheaps[254].tree.root)[0])[0]),
              254u);

    // Clearing frees every slot; the last freed number is taken first, also in a full set.
    subheap_clear(heap);
    EXPECT_EQ(heap.subheaps[3].slot, -1);
    EXPECT_EQ(heap.subheaps[3].tree.root, nullptr);
    heap.changed = false;
    ASSERT_TRUE(subheap_build(heap, mesh.vertex_view(), mesh.index_view()));
    EXPECT_EQ(heap.subheaps[254].slot, 254);
    EXPECT_TRUE(heap.changed);
    ASSERT_TRUE(subheap_build(heap, mesh.vertex_view(), mesh.index_view()));
    EXPECT_EQ(heap.subheaps[253].slot, 253);
    EXPECT_EQ(heap.subheaps.count(), 255u);
    ASSERT_TRUE(subheap_build_top(heap));
    EXPECT_EQ(leaves_of(heap.top.root).size(), 2u);
}

TEST(UtilKdopTest, SubheapRefusesIndexPositionsBeyondTwentyFourBits) {
    // The view is never read: the length alone is refused.
    uint16_t indices[3] = {0, 0, 0};
    vec3_t vertex = {0, 0, 0};
    triangle_heap_t heap;
    const array_adapter_t<uint16_t> too_long(indices, 0, 0x1000000 + 6);
    EXPECT_FALSE(subheap_build(heap, {&vertex, sizeof(vertex), 1}, too_long));
    EXPECT_EQ(heap.subheaps.count(), 0u);
    EXPECT_FALSE(heap.changed);
}

} // namespace
} // namespace kelvo
