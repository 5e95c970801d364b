/*
 * Checks two doubly linked lists and the block allocators that supply nodes. One list is circular
 * around a sentinel and gets its nodes in chunks that double; the other ends in null pointers,
 * stores untyped pointers and draws its nodes from a pool that several lists can share. Freed
 * nodes are reused before new memory is requested. The tests prove this by arming a failure of a
 * coming block allocation, which also shows that a list or allocator is unchanged when memory
 * cannot be had.
 */
#include "k3core/collections/allocators/allocators_dynamic.h"
#include "k3core/collections/lists/lists_dyn.h"
#include "k3core/collections/lists/pool_list.h"
#include "k3core/collections/pools/blocks.h"
#include "k3core/collections/pools/node_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Disarms the allocation-failure seam even when a test fails half-way.
struct block_alloc_guard_t {
    // An argument of n makes the nth block allocation from now fail, once; 0 cancels a failure
    // still pending. The setting is global, so one left armed would strike a later test.
    ~block_alloc_guard_t() { block_alloc_fail_at(0); }
};

using int_list_t = list_dyn_t<int>;

// The walk ends at the sentinel, not at a null pointer, so an empty list ends it at once.
std::vector<int> values_of(int_list_t& list) {
    std::vector<int> out;
    for (int_list_t::link_t* l = list.first(); l != list.end(); l = l->next)
        out.push_back(int_list_t::value(l));
    return out;
}

// The sentinel closes the ring: the only node has it on both sides, and in an empty list it links
// to itself. Erase returns the link before the erased one, which here is the sentinel.
TEST(ListDynTest, EmptySentinelAndErasingTheOnlyNode) {
    int_list_t list;
    EXPECT_EQ(list.first(), list.end());
    EXPECT_EQ(list.last(), list.end());

    int_list_t::node_t* node = list.push_back(5);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->next, list.end());
    EXPECT_EQ(node->prev, list.end());
    EXPECT_EQ(list.erase(node), list.end());
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.end()->next, list.end());
    EXPECT_EQ(list.end()->prev, list.end());
}

TEST(ListDynTest, EraseWhileWalkingVisitsEveryElementOnce) {
    int_list_t list;
    for (int i = 0; i < 10; ++i)
        list.push_back(i);
    std::vector<int> visited;
    // Erasing 0 sets l to the sentinel, but l->next runs before the end test and leads to 1, so
    // the walk does not stop early.
    for (int_list_t::link_t* l = list.first(); l != list.end(); l = l->next) {
        visited.push_back(int_list_t::value(l));
        if (int_list_t::value(l) % 3 == 0)
            l = list.erase(l);
    }
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(values_of(list), (std::vector<int>{1, 2, 4, 5, 7, 8}));
    EXPECT_EQ(list.count(), 6u);

    list.insert_before(list.first()->next, 40);
    EXPECT_EQ(values_of(list), (std::vector<int>{1, 40, 2, 4, 5, 7, 8}));
}

TEST(ListDynTest, ChunksDoubleFrom16AndErasedNodesAreReused) {
    block_alloc_guard_t guard;
    int_list_t list;
    EXPECT_EQ(list.next_chunk_nodes(), 16u);
    for (int i = 0; i < 16; ++i)
        ASSERT_NE(list.push_back(i), nullptr);
    EXPECT_EQ(list.next_chunk_nodes(), 32u);

    // A freed node is taken before any new chunk.
    list.erase(list.last());
    // Reusing the erased node requests no chunk, so the failure stays armed through this push and
    // strikes the next one, which does need a chunk.
    block_alloc_fail_at(1);
    ASSERT_NE(list.push_back(15), nullptr);

    // The 17th node needs the second chunk: when that cannot be had the list stays as it was.
    int_list_t::link_t* last = list.last();
    EXPECT_EQ(list.push_back(16), nullptr);
    EXPECT_EQ(list.count(), 16u);
    EXPECT_EQ(list.last(), last);
    EXPECT_EQ(last->next, list.end());
    EXPECT_EQ(list.next_chunk_nodes(), 32u);

    // The failure strikes only once, so the same push now succeeds and brings in the chunk of 32
    // nodes.
    ASSERT_NE(list.push_back(16), nullptr);
    EXPECT_EQ(list.next_chunk_nodes(), 64u);
    EXPECT_EQ(list.count(), 17u);
    EXPECT_EQ(int_list_t::value(list.last()), 16);
}

TEST(ListDynTest, ValuesAreReleasedByEraseClearAndDestructor) {
    auto held = std::make_shared<int>(1);
    {
        list_dyn_t<std::shared_ptr<int>> list;
        auto* node = list.push_back(held);
        list.push_back(held);
        list.push_back(held);
        // The count is held itself plus three copies in the list. Erase and clear must destroy the
        // copies at once, even though the nodes that carried them are kept for reuse.
        EXPECT_EQ(held.use_count(), 4);
        list.erase(node);
        EXPECT_EQ(held.use_count(), 3);
        list.clear();
        EXPECT_EQ(held.use_count(), 1);
        EXPECT_EQ(list.count(), 0u);
        EXPECT_EQ(list.first(), list.end());
        list.push_back(held);
        EXPECT_EQ(held.use_count(), 2);
    }
    EXPECT_EQ(held.use_count(), 1);
}

TEST(ListDynTest, CopyKeepsOrderAndStopsWhenItCannotAppend) {
    int_list_t source;
    for (int i = 0; i < 20; ++i)
        source.push_back(i);
    int_list_t copy(source);
    EXPECT_EQ(values_of(copy), values_of(source));

    // Twenty elements need chunks of 16 and 32 nodes. A copy constructor cannot return a failure,
    // so it stops instead of leaving a shortened copy. The failure is armed only in the child
    // process and needs no guard here.
    EXPECT_DEATH(
        {
            block_alloc_fail_at(2); // the copy's second chunk, at its 17th element
            int_list_t failed(source);
        },
        "list_dyn_t.*: Failed to append all elements of the list\\.");
}

std::vector<std::string> names_head_first(const pool_list_t& list) {
    std::vector<std::string> out;
    for (pool_list_node_t* n = list.head(); n; n = n->next)
        out.push_back(static_cast<const char*>(n->value));
    return out;
}

// Following prev as well as next reveals an insert or removal that repaired the links in one
// direction only.
std::vector<std::string> names_tail_first(const pool_list_t& list) {
    std::vector<std::string> out;
    for (pool_list_node_t* n = list.tail(); n; n = n->prev)
        out.push_back(static_cast<const char*>(n->value));
    return out;
}

// The list stores void pointers, so the const has to be cast away. The texts are literals and must
// not be written through these pointers.
void* name(const char* text) {
    return const_cast<char*>(text);
}

TEST(PoolListTest, InsertPositionsAtTheEndsAndInside) {
    // The pool is declared before the list and so destroyed after it; the list depends on it for
    // its nodes.
    node_pool_t pool(sizeof(pool_list_node_t), 4);
    pool_list_t list(pool);
    pool_list_node_t* c = list.push_back(name("c"));
    list.push_front(name("a"));
    list.insert_after(nullptr, name("0"));  // front
    list.insert_before(nullptr, name("z")); // back
    list.insert_after(c, name("d"));        // c is not the tail any more: inside
    list.insert_before(c, name("b"));
    // Inserting after the current tail has to move the tail pointer as well, unlike the insert
    // after c, which by then has z behind it.
    pool_list_node_t* tail = list.insert_after(list.tail(), name("end"));
    EXPECT_EQ(list.tail(), tail);
    EXPECT_EQ(names_head_first(list),
              (std::vector<std::string>{"0", "a", "b", "c", "d", "z", "end"}));
    EXPECT_EQ(names_tail_first(list),
              (std::vector<std::string>{"end", "z", "d", "c", "b", "a", "0"}));
    EXPECT_EQ(list.count(), 7u);

    // Remove hands back the stored value. The three calls cover the head, the tail and a node with
    // neighbours on both sides.
    EXPECT_STREQ(static_cast<const char*>(list.remove(list.head())), "0");
    EXPECT_STREQ(static_cast<const char*>(list.remove(list.tail())), "end");
    EXPECT_STREQ(static_cast<const char*>(list.remove(c)), "c");
    EXPECT_EQ(names_tail_first(list), (std::vector<std::string>{"z", "d", "b", "a"}));
    EXPECT_EQ(list.count(), 4u);
    list.clear();
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.tail(), nullptr);
    EXPECT_EQ(list.count(), 0u);
}

TEST(PoolListTest, NodesMoveBetweenListsOfOnePool) {
    node_pool_t pool(sizeof(pool_list_node_t), 4);
    pool_list_t from(pool);
    pool_list_t to(pool);
    pool_list_node_t* a = from.push_back(name("a"));
    pool_list_node_t* b = from.push_back(name("b"));
    pool_list_node_t* x = to.push_back(name("x"));

    // Unlink takes the node out without freeing it, so it can be linked elsewhere with its value
    // and address intact. Both lists must use one pool, since a list returns removed nodes to its
    // own.
    from.unlink(a);
    to.link_before(a, x);
    from.unlink(b);
    // A null position for link_after means the front, so b goes ahead of a and x.
    to.link_after(b, nullptr);
    EXPECT_EQ(from.count(), 0u);
    EXPECT_EQ(from.head(), nullptr);
    EXPECT_EQ(from.tail(), nullptr);
    EXPECT_EQ(names_head_first(to), (std::vector<std::string>{"b", "a", "x"}));
    EXPECT_EQ(names_tail_first(to), (std::vector<std::string>{"x", "a", "b"}));
    EXPECT_EQ(to.count(), 3u);
}

// The comparison ranks node pointers by the text they carry, in ascending order; the sorted list
// then reads in descending order from its head.
bool name_less(pool_list_node_t* const& a, pool_list_node_t* const& b) {
    return std::strcmp(static_cast<const char*>(a->value), static_cast<const char*>(b->value)) < 0;
}

TEST(PoolListTest, SortPutsTheLastRankedValueAtTheHead) {
    block_alloc_guard_t guard;
    node_pool_t pool(sizeof(pool_list_node_t), 4);
    pool_list_t list(pool);
    EXPECT_TRUE(list.sort(name_less));

    pool_list_node_t* nodes[] = {list.push_back(name("b")), list.push_back(name("a")),
                                 list.push_back(name("c"))};
    // Sorting needs a temporary block. Without it the sort reports false and must leave the order
    // as it was.
    block_alloc_fail_at(1);
    EXPECT_FALSE(list.sort(name_less));
    EXPECT_EQ(names_head_first(list), (std::vector<std::string>{"b", "a", "c"}));

    EXPECT_TRUE(list.sort(name_less));
    EXPECT_EQ(names_head_first(list), (std::vector<std::string>{"c", "b", "a"}));
    // Only values moved.
    EXPECT_EQ(list.head(), nodes[0]);
    // The nodes keep their places while the values change hands: nodes[2] held "c" and now holds
    // "a". A node pointer kept across a sort therefore leads to another value.
    EXPECT_EQ(list.tail(), nodes[2]);
}

TEST(NodePoolTest, NodeSizesRoundUpToMultiplesOfFour) {
    struct size_case_t {
        uint32_t requested, expected;
    };
    const size_case_t cases[] = {{0, 4}, {1, 4}, {4, 4}, {13, 16}, {24, 24}, {25, 28}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        node_pool_t pool(c.requested, 3);
        EXPECT_EQ(pool.node_size(), c.expected);
        // Nodes of several blocks are distinct and usable over their whole size (the sanitizer
        // checks the writes).
        std::set<void*> nodes;
        // At three nodes a block, seven nodes take three blocks, so the check crosses block
        // borders twice.
        for (int i = 0; i < 7; ++i) {
            void* node = pool.alloc();
            ASSERT_NE(node, nullptr);
            std::memset(node, 0xA5, pool.node_size());
            nodes.insert(node);
        }
        EXPECT_EQ(nodes.size(), 7u);
    }
}

TEST(NodePoolTest, FreedNodesComeBackAndFailedBlocksAreReported) {
    block_alloc_guard_t guard;
    node_pool_t pool(sizeof(pool_list_node_t), 2);
    pool_list_t list(pool);
    list.push_back(name("a"));
    pool_list_node_t* b = list.push_back(name("b"));

    // The block is full: the next node needs a new block.
    block_alloc_fail_at(1);
    EXPECT_EQ(list.push_back(name("c")), nullptr);
    EXPECT_EQ(list.count(), 2u);
    EXPECT_EQ(list.tail(), b);
    EXPECT_EQ(b->next, nullptr);

    list.remove(b);
    block_alloc_fail_at(1);
    // Getting the address of b again while a failure is armed proves that the freed node was used
    // and no block requested.
    EXPECT_EQ(list.push_back(name("c")), b);
    // The reuse did not consume the armed failure, which would otherwise hit the push of "d"
    // below.
    block_alloc_fail_at(0);

    // The list must be emptied before its pool gives up the blocks, or its nodes would point into
    // released memory. The pool can be used again afterwards.
    list.clear();
    pool.release_all();
    ASSERT_NE(list.push_back(name("d")), nullptr);
    EXPECT_EQ(names_head_first(list), (std::vector<std::string>{"d"}));
}

TEST(AllocatorDynamicTest, ChunksGrow7_14_28) {
    block_alloc_guard_t guard;
    allocator_dynamic_t<76> allocator;
    EXPECT_EQ(allocator.next_chunk_blocks(), 7u);
    std::set<void*> blocks;
    const uint32_t next_after[] = {14, 28, 56};
    const uint32_t chunk_blocks[] = {7, 14, 28};
    for (int chunk = 0; chunk < 3; ++chunk) {
        for (uint32_t i = 0; i < chunk_blocks[chunk]; ++i) {
            void* block = allocator.alloc();
            ASSERT_NE(block, nullptr);
            std::memset(block, 0x5A, 76);
            blocks.insert(block);
            // The size of the next chunk doubles when a chunk is fetched, on its first block, and
            // then stays until that chunk is used up. Together 7 + 14 + 28 make the 49 distinct
            // blocks counted below.
            EXPECT_EQ(allocator.next_chunk_blocks(), next_after[chunk]);
        }
    }
    EXPECT_EQ(blocks.size(), 49u);

    // The fourth chunk cannot be had: null, and the allocator is unchanged.
    block_alloc_fail_at(1);
    EXPECT_EQ(allocator.alloc(), nullptr);
    EXPECT_EQ(allocator.next_chunk_blocks(), 56u);

    void* freed = *blocks.begin();
    allocator.free(freed);
    // Arming a failure again shows that the freed block is handed out without fetching a chunk.
    block_alloc_fail_at(1);
    EXPECT_EQ(allocator.alloc(), freed);
}

TEST(AllocatorDynamicTest, ConstructedCountIsAllocatedAtOnce) {
    block_alloc_guard_t guard;
    allocator_dynamic_t<32> allocator(5);
    EXPECT_EQ(allocator.next_chunk_blocks(), 10u);
    // Armed only after construction, so five successful calls prove that the blocks were already
    // there. The sixth needs a chunk of 10 and fails.
    block_alloc_fail_at(1);
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(allocator.alloc(), nullptr);
    EXPECT_EQ(allocator.alloc(), nullptr);

    // A constructor has no result to carry the failure, so it stops the process where alloc()
    // would return null.
    EXPECT_DEATH(
        {
            block_alloc_fail_at(1);
            allocator_dynamic_t<32> failed(5);
        },
        "allocator_dynamic_t.*: Failed to allocate memory for allocator_dynamic_t\\.");
}

} // namespace
} // namespace kelvo
