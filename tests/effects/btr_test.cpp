// ".btr" k-DOP trees: the loaded layout (sizes, child order, z negated, bounds), files that end
// inside their tree, trees deeper than any stack, relocation when the memory manager moves the
// block, the module hold, and seeded mutations through the resource manager.
#include "effects/btr_fixtures.h"
#include "effects/decals/btr_resource.h"
#include "effects/decals/btr_tree.h"
#include "kernel/resource_test_fixture.h"
#include "support/byte_mutations.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using btr_test::inner;
using btr_test::leaf;

// What a walk of a loaded tree meets, child 0 before child 1: the leaves' entries and every
// node's bounds. Each record must lie inside the block.
struct walked_t {
    std::vector<uint32_t> entries;
    std::vector<float> bounds;
    bool operator==(const walked_t&) const = default;
};

walked_t walk(const kdop_node_t* root, const uint8_t* block, uint64_t size) {
    walked_t out;
    std::vector<const kdop_node_t*> stack{root};
    while (!stack.empty()) {
        const kdop_node_t* node = stack.back();
        stack.pop_back();
        const auto* at = reinterpret_cast<const uint8_t*>(node);
        EXPECT_TRUE(at >= block && at + KDOP_NODE_SIZE <= block + size) << "record outside";
        if (::testing::Test::HasFailure())
            return out;
        out.bounds.insert(out.bounds.end(), node->bounds.min, node->bounds.min + 5);
        out.bounds.insert(out.bounds.end(), node->bounds.max, node->bounds.max + 5);
        if (!kdop_is_leaf(node)) {
            stack.push_back(node->right);
            stack.push_back(node->left);
            continue;
        }
        const uint16_t n = kdop_leaf_count(node);
        EXPECT_LE(at + kdop_btr_leaf_size(n), block + size) << "leaf outside";
        out.entries.insert(out.entries.end(), kdop_leaf_values(node), kdop_leaf_values(node) + n);
    }
    return out;
}

// The file built into a block of exactly the size the size pass answers.
struct loaded_t {
    bool sized = false;
    uint64_t size = 0;
    std::vector<uint64_t> block; // 8-byte aligned storage
    kdop_node_t* root = nullptr;

    explicit loaded_t(const std::string& file) {
        const auto* data = reinterpret_cast<const uint8_t*>(file.data());
        sized = kdop_size_pass(data, file.size(), &size);
        if (!sized)
            return;
        block.resize(size / 8 + 1);
        root = kdop_build_node(data, file.size(), bytes(), size);
    }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(block.data()); }
};

// Sizes are those of the 64-bit records: an inner record is 56 bytes, a leaf 60 + 4n rounded up
// to 8 (the 32-bit layout's 48 and 52 + 4n).
TEST(BtrTreeTest, LoadedLayout) {
    // One empty leaf.
    {
        loaded_t t(leaf({1, 2, 3}, {4, 5, 6}));
        ASSERT_NE(t.root, nullptr);
        EXPECT_EQ(t.size, 64u);
        EXPECT_TRUE(kdop_is_leaf(t.root));
        EXPECT_EQ(kdop_leaf_count(t.root), 0);
    }
    // Corners with z = 2 and z = 5: the z range is -5 .. -2, and the diagonal axes follow.
    {
        loaded_t t(leaf({3, -1, 2}, {1, 4, 5}, {9}));
        ASSERT_NE(t.root, nullptr);
        const kdop_t& b = t.root->bounds;
        const float min[5] = {1, -1, -5, (1 - 5) / 2.0f, (1 + 2) / 2.0f};
        const float max[5] = {3, 4, -2, (3 - 2) / 2.0f, (3 + 5) / 2.0f};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(b.min[i], min[i]) << "axis " << i;
            EXPECT_EQ(b.max[i], max[i]) << "axis " << i;
        }
        EXPECT_EQ(kdop_leaf_values(t.root)[0], 9u);
    }
    // Inner node, a leaf with 2 entries, a leaf with none: 56 + 72 + 64 bytes. Child 0 is the
    // file's second subtree (the empty leaf), child 1 the first.
    {
        loaded_t t(inner(leaf({0, 0, 0}, {1, 1, -1}, {10, 11}), leaf({5, 2, -3}, {6, 3, -4})));
        ASSERT_NE(t.root, nullptr);
        EXPECT_EQ(t.size, 192u);
        ASSERT_FALSE(kdop_is_leaf(t.root));
        EXPECT_EQ(kdop_leaf_count(t.root->left), 0);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(t.root->left), t.bytes() + 56 + 72);
        ASSERT_EQ(kdop_leaf_count(t.root->right), 2);
        EXPECT_EQ(kdop_leaf_values(t.root->right)[1], 11u);
        const kdop_t& b = t.root->bounds;
        EXPECT_EQ(b.min[0], 0);
        EXPECT_EQ(b.max[0], 6);
        EXPECT_EQ(b.min[2], 0);
        EXPECT_EQ(b.max[2], 4);
        EXPECT_EQ(b.max[1], 3);
    }
}

// Every proper prefix of a file ends inside its tree and is refused by both passes; bytes after
// the tree are ignored.
TEST(BtrTreeTest, TruncatedFilesAreRefused) {
    const std::string file = inner(leaf({0, 0, 0}, {1, 1, 1}, {1, 2, 3}), btr_test::row(4, 3));
    for (size_t cut = 0; cut < file.size(); ++cut) {
        SCOPED_TRACE(cut);
        uint64_t size = 0;
        const auto* data = reinterpret_cast<const uint8_t*>(file.data());
        EXPECT_FALSE(kdop_size_pass(data, cut, &size));
        std::vector<uint64_t> block(64);
        EXPECT_EQ(kdop_build_node(data, cut, reinterpret_cast<uint8_t*>(block.data()), 512),
                  nullptr);
    }
    loaded_t whole(file), trailing(file + "trailing bytes");
    ASSERT_NE(whole.root, nullptr);
    ASSERT_NE(trailing.root, nullptr);
    EXPECT_EQ(whole.size, trailing.size);
    EXPECT_EQ(walk(whole.root, whole.bytes(), whole.size),
              walk(trailing.root, trailing.bytes(), trailing.size));
}

// A tree far deeper than a recursive build could follow on the stack.
TEST(BtrTreeTest, DeepTreeBuildsWithoutRecursion) {
    const uint32_t depth = 1000000;
    loaded_t t(btr_test::chain(depth));
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(t.size, uint64_t(depth) * 56 + uint64_t(depth + 1) * 64);
    const walked_t w = walk(t.root, t.bytes(), t.size);
    EXPECT_EQ(w.entries.size(), depth + 1);
    // The root's bounds, the union of every leaf: z from -1 to 0.
    EXPECT_EQ(w.bounds[2], -1);
    EXPECT_EQ(w.bounds[7], 0);
}

TEST(BtrTreeTest, RelocatedLinksFollowTheBlock) {
    const std::string file = btr_test::row(0, 7);
    loaded_t t(file);
    ASSERT_NE(t.root, nullptr);
    const walked_t before = walk(t.root, t.bytes(), t.size);
    std::vector<uint64_t> moved(t.block.size());
    auto* to = reinterpret_cast<uint8_t*>(moved.data());
    kdop_relocate(t.bytes(), uint32_t(t.size), to - t.bytes());
    std::memcpy(to, t.bytes(), t.size);
    EXPECT_EQ(walk(reinterpret_cast<kdop_node_t*>(to), to, t.size), before);
}

class gamesup_counter_t {
  public:
    static void hold() { ++holds; }
    static void release() { --holds; }
    static inline int holds = 0;
};

class BtrResourceTest : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        set_default_unit_system(&units);
        ASSERT_TRUE(kdop_loader_setup(0));
    }
    void TearDown() override {
        mm_flush_unused(nullptr);
        unit_flush_deferred_destroy();
        kdop_loader_setup(1);
        gamesup_set_module_hooks(nullptr);
        set_default_unit_system(nullptr);
        resource_fixture::TearDown();
    }

    kdop_u* get(const std::string& path, uint32_t mode = MM_GET_LOADED) {
        c_item_t* item = mm_get_resource(mode, string(path.c_str()), nullptr, 0);
        if (!item)
            return nullptr;
        resource_unit_u* unit = item->unit.get();
        EXPECT_TRUE(unit && unit->is_kind_of(&kdop_u::descriptor));
        return static_cast<kdop_u*>(unit);
    }
    walked_t walk_unit(kdop_u* unit) {
        const kdop_node_t* root = unit->root();
        if (!root)
            return {};
        return walk(root, static_cast<const uint8_t*>(unit->item->data), unit->item->size);
    }

    unit_bank_t bank;
    unit_system_t units{&bank};
    captured_messages_t messages;
};

TEST_F(BtrResourceTest, LoadsByExtensionAndRefusesTruncatedFiles) {
    write_file("/tree.btr", btr_test::row(0, 5));
    kdop_u* tree = get("/tree.btr");
    ASSERT_NE(tree, nullptr);
    const walked_t w = walk_unit(tree);
    EXPECT_EQ(w.entries, (std::vector<uint32_t>{8, 9, 6, 7, 4, 5, 2, 3, 0, 1}));

    const std::string three = inner(leaf({0, 0, 0}, {1, 1, 1}, {1, 2}), leaf({0, 0, 0}, {1, 1, 1}));
    for (size_t cut : {size_t(0), size_t(1), size_t(20), three.size() - 1}) {
        SCOPED_TRACE(cut);
        messages.lines.clear();
        write_file("/cut.btr", three.substr(0, cut));
        EXPECT_EQ(get("/cut.btr"), nullptr);
        EXPECT_TRUE(messages.has("[kdop] '/cut.btr' ends inside its tree.", MSG_ERROR));
        mm_flush_unused(nullptr);
    }
    EXPECT_EQ(get("/missing.btr"), nullptr);
    // A named item loads when its data is first fixed.
    write_file("/named.btr", btr_test::row(0, 2));
    kdop_u* named = get("/named.btr", MM_GET_NAMED);
    ASSERT_NE(named, nullptr);
    EXPECT_NE(named->item->fix_data(), nullptr);
    named->item->unfix_data();

    // A tree unit of no item has no root.
    owner_ptr_t<kdop_u> loose(static_cast<kdop_u*>(units.create_unit(&kdop_u::descriptor)));
    EXPECT_EQ(loose->root(), nullptr);
}

// The defragmentation slides the tree into a freed block before it; walked again it meets the
// same entries and bounds.
TEST_F(BtrResourceTest, MovedTreeWalksTheSame) {
    write_file("/a.btr", btr_test::row(0, 40));
    write_file("/b.btr", btr_test::row(100, 9));
    c_item_t* a = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, "/a.btr", nullptr, 0);
    c_item_t* b = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, "/b.btr", nullptr, 0);
    ASSERT_TRUE(a && b);
    auto* tree = static_cast<kdop_u*>(b->unit.get());
    const walked_t before = walk_unit(tree);
    ASSERT_EQ(before.entries.size(), 18u);
    ASSERT_LT(a->data, b->data);
    void* old = b->data;
    a->unit.get()->unload();
    memory_server->manager.defragment(MM_DEFRAG_FULL);
    ASSERT_NE(b->data, old) << "b should have slid into a's place";
    EXPECT_EQ(walk_unit(tree), before);
    a->drop_reference();
    b->drop_reference();
}

TEST_F(BtrResourceTest, AttachedTreesHoldTheModule) {
    const gamesup_module_hooks_t hooks = {&gamesup_counter_t::hold, &gamesup_counter_t::release};
    gamesup_set_module_hooks(&hooks);
    gamesup_counter_t::holds = 0;
    write_file("/t.btr", leaf({0, 0, 0}, {1, 1, 1}));
    ASSERT_NE(get("/t.btr", MM_GET_NAMED), nullptr);
    EXPECT_EQ(gamesup_counter_t::holds, 1);
    mm_flush_unused(&kdop_u::descriptor);
    unit_flush_deferred_destroy();
    EXPECT_EQ(gamesup_counter_t::holds, 0);
    EXPECT_EQ(item_count(), 0u);
}

// Cuts, bit flips, inserted bytes and kind bytes turned inner: each case loads as an error or as
// a tree whose every record lies inside its block.
TEST_F(BtrResourceTest, MutatedFilesGiveAnErrorOrATree) {
    const std::string seeds[] = {
        btr_test::row(0, 6),
        inner(leaf({0, 0, 0}, {1, 1, 1}, {1, 2}), leaf({0, 0, 0}, {1, 1, 1})),
        btr_test::chain(5),
    };
    std::mt19937 random(51);
    uint32_t loaded = 0, refused = 0;
    for (int i = 0; i < 3000; ++i) {
        // The fourth kind turns a byte into another record kind.
        const std::string s = mutate_bytes(random, seeds[i % 3], 1, [&](std::string& m, size_t at) {
            m[at] = char(1 + random() % 255);
        });
        write_file("/m.btr", s);
        if (kdop_u* tree = get("/m.btr")) {
            ++loaded;
            walk_unit(tree);
        } else {
            ++refused;
        }
        ASSERT_FALSE(HasFailure()) << "case " << i;
        mm_flush_unused(nullptr);
    }
    EXPECT_GT(loaded, 0u);
    EXPECT_GT(refused, 0u);
}

} // namespace
} // namespace kelvo
