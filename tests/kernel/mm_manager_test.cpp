/*
 * Exercises the pool allocator and the items that own its blocks: block sizes and splitting,
 * merging on free, best fit, defragmentation, eviction, item-wide clean-up, dumps and the
 * integrity check. The fixture gives each test a manager, pools of aligned test memory and a unit
 * system; every item gets a recording unit that logs moves and reports its tag when the item is
 * destroyed. Tests then compare the block chain, the LRU and the item buckets with exact expected
 * layouts. Teardown has to run in order: items first, then units, then the pool memory. The last
 * test mixes all operations at random and validates the whole structure after every step.
 */
#include "kernel/mm/m_manager.h"
#include "kernel/mm/resource_unit.h"
#include "kernel/sys_messages.h"
#include "units/unit_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using mem_block_t = memory_manager_t::mem_block_t;

// A block is a header of H bytes followed directly by its data, so a block at offset p has its
// data at p + H. The short names keep the expected layouts below readable.
constexpr uint32_t H = MM_BLOCK_HEADER_SIZE;
constexpr uint32_t G = MM_BLOCK_GRANULARITY;
constexpr uint32_t MIN = MM_BLOCK_MIN_DATA;
constexpr uint32_t SPLIT = MM_BLOCK_SPLIT_MIN;

// Pool memory aligned to the block granularity (the Windows C library has no aligned_alloc).
void* mm_test_pool_alloc(size_t size) {
    return ::operator new(size, std::align_val_t(G));
}
// Memory obtained with an aligned new has to go back through the aligned delete with the same
// alignment.
void mm_test_pool_free(void* memory) {
    ::operator delete(memory, std::align_val_t(G));
}

// The defaulted comparison lets a whole list of recorded moves be compared in one expectation.
struct move_t {
    void* from;
    void* to;
    bool operator==(const move_t&) const = default;
};

// A resource unit that records the moves of its data and its unloads, and names its item's
// tag when it is detached (the item is being destroyed).
class test_resource_u : public resource_unit_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit test_resource_u(unit_system_t* system) : resource_unit_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // Runs before the item's data pointer changes, so the old address must still be in place. The
    // move is recorded here, once per move.
    void before_move(void* from, void* to) override {
        EXPECT_EQ(item->data, from) << "the data address changes only after before_move";
        moves.push_back({from, to});
    }
    // By now the item must already point at the new address.
    void after_move(void* from, void* to) override { EXPECT_EQ(item->data, to); }
    void unload() override {
        ++unloads;
        resource_unit_u::unload();
    }
    // The tag is noted before the base class detaches the item. destroyed_tags must have been set
    // by then, which link_item does before it attaches the unit.
    void detach_item() override {
        destroyed_tags->push_back(tag);
        resource_unit_u::detach_item();
    }

    std::vector<move_t> moves;
    int unloads = 0;
    std::string tag;
    // Points at the fixture's list, which is shared by all units of a test, so the order of
    // destruction across items is kept.
    std::vector<std::string>* destroyed_tags = nullptr;
};

// A second class, derived from the first, for the class filter of the item-wide operations.
class test_image_u : public test_resource_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit test_image_u(unit_system_t* system) : test_resource_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
};

// An attribute table with nothing but its end marker: the class adds no attributes.
const unit_attribute_t test_resource_u::attributes[] = {
    {&test_resource_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t test_resource_u::descriptor =
    unit_describe("test_resource", "test_resource_u", &unit_create<test_resource_u>,
                  &resource_unit_u::descriptor, test_resource_u::attributes);
const unit_attribute_t test_image_u::attributes[] = {
    {&test_image_u::descriptor, 0, UAT_END, nullptr, ""}};
// The parent is test_resource_u, so a class filter set to test_resource_u or to resource_unit_u
// covers this class as well.
const unit_descriptor_t test_image_u::descriptor =
    unit_describe("test_image", "test_image_u", &unit_create<test_image_u>,
                  &test_resource_u::descriptor, test_image_u::attributes);

// An item with a name of its own, in a named record.
class test_named_item_t : public c_item_t {
  public:
    // Keeps the pointer and does not copy the text, so the string has to stay alive as long as
    // name() may be called.
    test_named_item_t(memory_manager_t* manager, const char* text)
        : c_item_t(manager), text(text) {}
    const char* name() const override { return text; }
    bool is_named() const override { return true; }
    const char* text;
};

// One block as the tests see it: offset of its header from the pool base, data size, use.
struct block_view_t {
    uint32_t offset;
    uint32_t size;
    bool used;
    bool operator==(const block_view_t&) const = default;
};

// Found by googletest when an expectation on a block list fails, so that the layout is printed as
// numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const block_view_t& b) {
    return out << "{" << b.offset << ", " << b.size << (b.used ? ", used}" : ", free}");
}

// A manager with one pool of test memory and a unit system for the items' units.
class mm_manager_fixture : public testing::Test {
  protected:
    void SetUp() override { units = new unit_system_t(&bank); }
    // flush_unused leaves referenced and reloading items alone, so counts and flags are cleared
    // first whatever state the test left. The items go next, then the units whose destruction was
    // deferred, then the unit system, and only then the memory that held the items' data.
    void TearDown() override {
        for (const memory_manager_t::item_bucket_t& bucket : manager.buckets)
            for (c_item_t* item = bucket.head; item; item = item->bucket_next) {
                item->references = item->fixes = item->locks = 0;
                item->flags &= ~C_ITEM_RELOADING;
            }
        manager.flush_unused(nullptr);
        // Units are not destroyed on the spot; the queue has to be emptied while the unit system
        // still exists.
        unit_flush_deferred_destroy();
        delete units;
        for (void* pool : pool_memory)
            mm_test_pool_free(pool);
    }

    // The fixture keeps the memory and frees it in TearDown; the manager only works inside it.
    // Tests use the returned base to compute expected addresses.
    uint8_t* add_pool(uint32_t size) {
        void* memory = mm_test_pool_alloc(size);
        pool_memory.push_back(memory);
        EXPECT_TRUE(manager.add_pool(memory, size));
        return static_cast<uint8_t*>(memory);
    }

    // The record comes from the manager and the item is constructed in place; the argument false
    // asks for a plain record without room for a name.
    c_item_t* make_item(const char* tag, uint32_t flags = 0,
                        const unit_descriptor_t* cls = &test_resource_u::descriptor) {
        c_item_t* item = new (manager.item_record_alloc(false)) c_item_t(&manager);
        return link_item(item, tag, flags, cls);
    }
    c_item_t* make_named_item(const char* name, const char* tag) {
        // The derived item is built inside a record of fixed size, so a larger class would write
        // past its end.
        static_assert(sizeof(test_named_item_t) <= C_ITEM_NAMED_RECORD_SIZE);
        c_item_t* item = new (manager.item_record_alloc(true)) test_named_item_t(&manager, name);
        return link_item(item, tag, 0, &test_resource_u::descriptor);
    }
    // Joins item and unit in both directions and puts the item in the table. Tag and log pointer
    // are set before the attach, so the unit can already report. The cast relies on every class
    // used here deriving from test_resource_u.
    c_item_t* link_item(c_item_t* item, const char* tag, uint32_t flags,
                        const unit_descriptor_t* cls) {
        item->flags = flags;
        test_resource_u* unit = static_cast<test_resource_u*>(units->create_unit(cls));
        unit->tag = tag;
        unit->destroyed_tags = &destroyed;
        item->unit = unit;
        unit->attach_item(item);
        // All items go to the end of the same bucket, so walking the table yields them in order of
        // creation. Several tests compare such lists directly.
        manager.bucket_append(item, MM_ITEM_BUCKETS - 1);
        return item;
    }
    // An item holding size bytes of data, cached in the LRU.
    c_item_t* make_loaded(const char* tag, uint32_t size, uint32_t flags = 0) {
        // Data comes first, the LRU second: the LRU is for items whose data could be given up.
        c_item_t* item = make_item(tag, flags);
        manager.alloc_item_data(item, size);
        item->lru_insert();
        return item;
    }
    static test_resource_u* unit_of(c_item_t* item) {
        return static_cast<test_resource_u*>(item->unit.get());
    }

    // Follows the chain in address order. The lowest bit of a header's size is the used flag;
    // sizes are multiples of the granularity, so the bit is free for this and is masked out of the
    // size shown.
    std::vector<block_view_t> blocks(int pool = 0) const {
        std::vector<block_view_t> out;
        const memory_manager_t::mem_pool_t& p = manager.pools[pool];
        for (const mem_block_t* b = p.first; b; b = b->next)
            out.push_back({uint32_t(reinterpret_cast<const uint8_t*>(b) -
                                    reinterpret_cast<const uint8_t*>(p.first)),
                           b->size & ~1u, (b->size & 1u) != 0});
        return out;
    }
    // The header sits right in front of the data, so stepping back by H reaches it. The size is
    // that of the block, which may exceed the request.
    static uint32_t block_size(const void* data) {
        return reinterpret_cast<const mem_block_t*>(static_cast<const uint8_t*>(data) - H)->size &
               ~1u;
    }
    // The head is the least recently used end, so the first tag is the one eviction looks at
    // first.
    std::vector<std::string> lru_tags() const {
        std::vector<std::string> out;
        for (c_item_t* item = manager.lru_head; item; item = item->lru_next)
            out.push_back(unit_of(item)->tag);
        return out;
    }
    // Tags of the items still in the table.
    std::vector<std::string> live_tags() const {
        std::vector<std::string> out;
        for (const memory_manager_t::item_bucket_t& bucket : manager.buckets)
            for (c_item_t* item = bucket.head; item; item = item->bucket_next)
                out.push_back(unit_of(item)->tag);
        return out;
    }

    unit_bank_t bank;
    unit_system_t* units = nullptr;
    memory_manager_t manager;
    std::vector<void*> pool_memory;
    // Tags in the order in which the items were destroyed, filled by the units' detach_item.
    std::vector<std::string> destroyed;
};

TEST_F(mm_manager_fixture, RequestsRoundUpToTheGranularityWithAMinimumBlock) {
    add_pool(1 << 16);
    struct case_t {
        uint32_t request;
        uint32_t block;
    };
    // With a granularity of 16, 100 bytes become 7 * 16 = 112. A request of 0 still gets a minimal
    // block, and one byte above the minimum costs a full extra granule.
    const case_t cases[] = {{0, MIN}, {1, MIN},           {MIN - 1, MIN}, {MIN, MIN},
                            {13, 16}, {MIN + 1, MIN + G}, {100, 112},     {G * 7, G * 7}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.request);
        void* data = manager.alloc_mem(c.request, nullptr);
        EXPECT_EQ(block_size(data), c.block);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % G, 0u);
        // Freed at once so that each case starts from the same single free block.
        manager.free_mem(data);
    }
    // All the rounding left no trace: one free block spans the pool except for its own header.
    EXPECT_EQ(blocks(), (std::vector<block_view_t>{{0, (1 << 16) - H, false}}));
}

// A free block is split when at least a header and a minimal data area remain beyond the
// request; item data takes its low end, a raw block its high end. Otherwise it is taken whole.
TEST_F(mm_manager_fixture, SplitsOnlyWhenAWholeBlockRemains) {
    struct case_t {
        const char* what;
        uint32_t free_size;
        uint32_t request;
        bool item;
        std::vector<block_view_t> layout;
    };
    const uint32_t F = MIN + SPLIT; // leaves exactly SPLIT bytes after a MIN request
    // F is a header plus two minimal data areas. Taking MIN leaves H + MIN, just enough for a
    // second block; taking one granule more leaves too little, so the whole of F is handed out and
    // the caller's block is larger than asked for.
    const case_t cases[] = {
        {"item, remainder exactly a block", F, MIN, true, {{0, MIN, true}, {H + MIN, MIN, false}}},
        {"raw, remainder exactly a block", F, MIN, false, {{0, MIN, false}, {H + MIN, MIN, true}}},
        {"item, remainder one granule short", F, MIN + G, true, {{0, F, true}}},
        {"raw, remainder one granule short", F, MIN + G, false, {{0, F, true}}},
        {"exact fit", F, F, true, {{0, F, true}}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a pool of an exact size, so it uses its own manager and not the
        // fixture's.
        memory_manager_t fresh;
        void* memory = mm_test_pool_alloc(H + c.free_size);
        ASSERT_TRUE(fresh.add_pool(memory, H + c.free_size));
        // Only serves as a non-null owner, which is what makes the request count as item data and
        // take the low end.
        c_item_t owner(&fresh);
        fresh.alloc_mem(c.request, c.item ? &owner : nullptr);
        std::vector<block_view_t> layout;
        for (const mem_block_t* b = fresh.pools[0].first; b; b = b->next)
            layout.push_back({uint32_t(reinterpret_cast<const uint8_t*>(b) -
                                       static_cast<const uint8_t*>(memory)),
                              b->size & ~1u, (b->size & 1u) != 0});
        EXPECT_EQ(layout, c.layout);
        EXPECT_TRUE(fresh.check());
        mm_test_pool_free(memory);
    }
}

// Three neighbouring blocks freed in every order always end as one free block over the pool.
TEST_F(mm_manager_fixture, FreeingMergesNeighboursInEveryOrder) {
    // Exactly three blocks of 64 bytes, so the allocations below use up the pool and every free
    // has used or freed neighbours but no spare space.
    const uint32_t pool = 3 * (H + 64);
    add_pool(pool);
    // All six orders, so a block is freed with no free neighbour, with one before it, with one
    // after it and with one on both sides.
    int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : orders) {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        void* data[3];
        for (void*& d : data)
            d = manager.alloc_mem(64, nullptr);
        // Nothing may be left over; a free rest would take part in the merging and hide which case
        // is tested.
        ASSERT_EQ(manager.free_head, nullptr);
        for (int i : order) {
            manager.free_mem(data[i]);
            EXPECT_TRUE(manager.check());
        }
        // Two of the three headers have become free space again: 3 * (H + 64) minus the one header
        // that remains.
        EXPECT_EQ(blocks(), (std::vector<block_view_t>{{0, pool - H, false}}));
    }
}

// Free blocks of 64, 32 and 64 bytes between used separators, and a large free rest.
TEST_F(mm_manager_fixture, BestFitTakesTheSmallestSizeAndTheLastFreedOfEqualSize) {
    for (bool a_first : {true, false}) {
        SCOPED_TRACE(a_first ? "a freed first" : "c freed first");
        memory_manager_t fresh;
        void* memory = mm_test_pool_alloc(1 << 14);
        ASSERT_TRUE(fresh.add_pool(memory, 1 << 14));
        // With an owner the blocks are taken from the low end, so a, b and c lie in order of
        // allocation with the separators between them.
        c_item_t owner(&fresh);
        void* a = fresh.alloc_mem(64, &owner);
        // A used separator on each side keeps the freed blocks from merging with each other or
        // with the rest.
        fresh.alloc_mem(MIN, &owner);
        void* b = fresh.alloc_mem(32, &owner);
        fresh.alloc_mem(MIN, &owner);
        void* c = fresh.alloc_mem(64, &owner);
        fresh.alloc_mem(MIN, &owner);
        fresh.free_mem(b);
        fresh.free_mem(a_first ? a : c);
        fresh.free_mem(a_first ? c : a);

        // 30 rounds up to 32, an exact match, although larger blocks were freed later.
        EXPECT_EQ(fresh.alloc_mem(30, &owner), b);
        // Both blocks of 64 fit equally well, and the one freed last is taken first. The 16 bytes
        // left over are too few to split off, so the block is taken whole and the next request
        // needs the other one.
        EXPECT_EQ(fresh.alloc_mem(48, &owner), a_first ? c : a);
        EXPECT_EQ(fresh.alloc_mem(48, &owner), a_first ? a : c);
        EXPECT_TRUE(fresh.check());
        mm_test_pool_free(memory);
    }
}

// Removing a size's list block while blocks of that size are chained behind it, and removing
// chained blocks, keeps the structure whole: every free block can still be found by size.
TEST_F(mm_manager_fixture, FreeStructureKeepsChainsWhenTheirListBlockGoes) {
    add_pool(1 << 14);
    std::vector<void*> kept;
    std::vector<void*> holes;
    // Raw blocks are cut from the high end, so addresses fall as i rises: from low to high the
    // blocks are kept 3, hole 3, and so on up to kept 0, hole 0. kept[0] therefore lies between
    // holes 1 and 0.
    for (int i = 0; i < 4; ++i) {
        holes.push_back(manager.alloc_mem(64, nullptr));
        kept.push_back(manager.alloc_mem(MIN, nullptr));
    }
    for (void* hole : holes)
        manager.free_mem(hole); // one list block of 64 with three chained
    // Taking them one by one takes the chain from its front, the list block last.
    std::vector<void*> taken;
    for (int i = 0; i < 4; ++i)
        taken.push_back(manager.alloc_mem(64, nullptr));
    // Hole 0 was freed first and became the list block; later ones were put at the front of its
    // chain, giving 3, 2, 1. The list block goes last because taking it earlier would mean moving
    // its place to a chained one.
    EXPECT_EQ(taken, (std::vector<void*>{holes[3], holes[2], holes[1], holes[0]}));
    // Freed again from the list block's end: hole 0 is the list block, 3, 2, 1 its chain.
    // Freeing the block between holes 1 and 0 merges both: a chained block and the list block,
    // whose first chained block then takes its place.
    for (auto t = taken.rbegin(); t != taken.rend(); ++t)
        manager.free_mem(*t);
    // Holes 1 and 0 leave the size 64 and become part of one larger block. Hole 3 moves up into
    // the list with hole 2 chained behind it.
    manager.free_mem(kept[0]);
    // The chain is used before its list block, so hole 2 comes first and hole 3 after it.
    EXPECT_EQ(manager.alloc_mem(64, nullptr), holes[2]);
    EXPECT_EQ(manager.alloc_mem(64, nullptr), holes[3]);
    EXPECT_TRUE(manager.check());
}

// Layout (offsets in headers and sizes):  W 64 | F1 16 fixed | C 16 fixed | B 48 | F2 16 fixed |
// rest. With W freed, a full pass moves B into W; the 16 bytes W has left stay as slack, which
// the block after it absorbs when it is freed.
TEST_F(mm_manager_fixture, DefragmentationMovesIntoTheWindowAndLeavesSlackThatFreeingAbsorbs) {
    uint8_t* base = add_pool(1 << 12);
    c_item_t* w = make_item("w");
    manager.alloc_item_data(w, 64);
    c_item_t* f1 = make_item("f1");
    manager.alloc_item_data(f1, MIN);
    c_item_t* c = make_item("c");
    manager.alloc_item_data(c, MIN);
    c_item_t* b = make_item("b");
    manager.alloc_item_data(b, 48);
    c_item_t* f2 = make_item("f2");
    manager.alloc_item_data(f2, MIN);
    // Set only after all allocations; from here on b is the only item the pass may move.
    f1->fixes = c->fixes = f2->fixes = 1;
    memset(b->data, 0xB5, 48);
    void* b_old = b->data;
    manager.free_item_data(w);

    // The free block of 64 bytes is followed by two fixed ones, so b, which lies behind them, is
    // moved over them into it.
    manager.defragment(MM_DEFRAG_FULL);
    EXPECT_EQ(b->data, base + H);
    EXPECT_EQ(unit_of(b)->moves, (std::vector<move_t>{{b_old, base + H}}));
    EXPECT_EQ(
        std::vector<uint8_t>(static_cast<uint8_t*>(b->data), static_cast<uint8_t*>(b->data) + 48),
        std::vector<uint8_t>(48, 0xB5));
    // Each offset is the previous one plus a header and that block's original size. f1 stays at H
    // + 64 although the block before it now holds only 48 bytes.
    const uint32_t f1_at = H + 64, c_at = f1_at + H + MIN, b_at = c_at + H + MIN;
    const uint32_t f2_at = b_at + H + 48, rest_at = f2_at + H + MIN;
    // The first block covers 48 of the 64 bytes. The 16 left are less than a header with a minimal
    // data area, so they belong to no block and appear only as the gap before f1_at.
    EXPECT_EQ(blocks(), (std::vector<block_view_t>{{0, 48, true},
                                                   {f1_at, MIN, true},
                                                   {c_at, MIN, true},
                                                   {b_at, 48, false},
                                                   {f2_at, MIN, true},
                                                   {rest_at, (1 << 12) - rest_at - H, false}}));
    EXPECT_TRUE(manager.check()) << "16 bytes of slack behind the moved data are accounted for";
    for (c_item_t* fixed : {f1, c, f2})
        EXPECT_TRUE(unit_of(fixed)->moves.empty());

    // Freeing f1 moves its header down to the end of b's data. The new free block has the 16 bytes
    // of slack plus its own 16, so its size is 32.
    f1->fixes = 0;
    manager.free_item_data(f1);
    EXPECT_EQ(blocks()[1], (block_view_t{H + 48, c_at - (H + 48) - H, false}));
    EXPECT_TRUE(manager.check());
}

// A movable block right after a free one slides down; the space it leaves merges with a free
// successor. The pool's last block stays where it is.
TEST_F(mm_manager_fixture, DefragmentationSlidesDataDownOverAFreeBlock) {
    // The pool is exactly filled by four blocks, with no free rest at the end that could hide
    // where the last one stays.
    const uint32_t pool = 4 * H + 64 + 32 + MIN + 32;
    uint8_t* base = add_pool(pool);
    c_item_t* a = make_item("a");
    manager.alloc_item_data(a, 64);
    c_item_t* b = make_item("b");
    manager.alloc_item_data(b, 32);
    c_item_t* gap = make_item("gap");
    manager.alloc_item_data(gap, MIN);
    c_item_t* last = make_item("last");
    manager.alloc_item_data(last, 32);
    ASSERT_EQ(manager.free_head, nullptr);
    // Neighbouring bytes differ, so data copied to a shifted position would not pass the
    // comparison below.
    for (uint32_t i = 0; i < 32; ++i)
        static_cast<uint8_t*>(b->data)[i] = uint8_t(i * 7);
    void* last_data = last->data;
    manager.free_item_data(a);
    manager.free_item_data(gap);

    manager.defragment(MM_DEFRAG_FULL);
    EXPECT_EQ(b->data, base + H);
    for (uint32_t i = 0; i < 32; ++i)
        ASSERT_EQ(static_cast<uint8_t*>(b->data)[i], uint8_t(i * 7));
    EXPECT_EQ(last->data, last_data);
    // The space of a (64) and gap (MIN) plus one header that is no longer needed make one free
    // block between b and the last item.
    EXPECT_EQ(blocks(),
              (std::vector<block_view_t>{
                  {0, 32, true}, {H + 32, 64 + H + MIN, false}, {pool - H - 32, 32, true}}));
    EXPECT_TRUE(manager.check());
}

TEST_F(mm_manager_fixture, DefragmentationStopsAtAFreeBlockOfTheWantedSize) {
    // Pool order: a, b, c, tail, rest. Freeing a and c leaves holes of 128 and MIN bytes around b.
    add_pool(1 << 12);
    c_item_t* a = make_item("a");
    manager.alloc_item_data(a, 128);
    c_item_t* b = make_item("b");
    manager.alloc_item_data(b, MIN);
    c_item_t* c = make_item("c");
    manager.alloc_item_data(c, MIN);
    // Keeps c's hole from merging with the free rest of the pool.
    manager.alloc_item_data(make_item("tail"), MIN);
    manager.free_item_data(a);
    manager.free_item_data(c);

    // The hole left by a is exactly 128 bytes, so the wanted block exists already and b stays.
    manager.defragment(128);
    EXPECT_TRUE(unit_of(b)->moves.empty());
    // One byte more and a's hole is too small, so the pass moves b down into it.
    manager.defragment(129);
    EXPECT_EQ(unit_of(b)->moves.size(), 1u);
}

// Layout: hole 256 | raw | fixed | reloading | anchor (fixed) | rest. With the hole free, a full
// pass has room for each of them, yet none moves.
TEST_F(mm_manager_fixture, RawFixedAndReloadingDataIsNeverMoved) {
    add_pool(1 << 12);
    c_item_t* hole = make_item("hole");
    manager.alloc_item_data(hole, 256);
    // A placeholder: a raw block would normally go to the high end of the pool, so this one marks
    // the place next to the hole where it is wanted.
    c_item_t* x = make_item("x");
    manager.alloc_item_data(x, MIN);
    c_item_t* fixed = make_item("fixed");
    manager.alloc_item_data(fixed, MIN);
    fixed->fixes = 1;
    c_item_t* reloading = make_item("reloading", C_ITEM_RELOADING);
    manager.alloc_item_data(reloading, MIN);
    c_item_t* anchor = make_item("anchor");
    manager.alloc_item_data(anchor, MIN);
    anchor->fixes = 1;
    void* x_data = x->data;
    // x must go before hole does; the other way round the two neighbours would merge and the raw
    // block could not take exactly this spot.
    manager.free_item_data(x);
    void* raw = manager.alloc_mem(MIN, nullptr);
    // The hole of MIN bytes is the smallest that fits, so best fit chooses it. The test is
    // pointless if the raw block lies elsewhere, hence the fatal check.
    ASSERT_EQ(raw, x_data);
    const void* fixed_data = fixed->data;
    const void* reloading_data = reloading->data;
    manager.free_item_data(hole);

    manager.defragment(MM_DEFRAG_FULL);
    EXPECT_EQ(fixed->data, fixed_data);
    EXPECT_EQ(reloading->data, reloading_data);
    EXPECT_TRUE(unit_of(fixed)->moves.empty());
    EXPECT_TRUE(unit_of(reloading)->moves.empty());
    EXPECT_EQ(blocks()[1], (block_view_t{H + 256, MIN, true})) << "the raw block";
    EXPECT_TRUE(manager.check());
    // No item owns the raw block, so the flush in TearDown would not release it.
    manager.free_mem(raw);
}

// Eviction walks the LRU from its least recently used end: reloading items are skipped,
// pinned ones leave the LRU, an unreferenced item without a hardware copy is destroyed, one that
// is referenced (or has a hardware copy) only loses its data.
TEST_F(mm_manager_fixture, EvictionTakesTheLeastRecentlyUsedItemThatMayGo) {
    add_pool(1 << 12);
    c_item_t* reloading = make_loaded("reloading", 32, C_ITEM_RELOADING);
    c_item_t* fixed = make_loaded("fixed", 32);
    c_item_t* locked = make_loaded("locked", 32);
    make_loaded("unused", 32);
    c_item_t* referenced = make_loaded("referenced", 32);
    c_item_t* hw = make_loaded("hw", 32);
    c_item_t* recent = make_loaded("recent", 32);
    fixed->fixes = 1;
    locked->locks = 1;
    referenced->references = 1;
    hw->flags |= C_ITEM_HW_VALID;
    // A touch puts the item at the most recently used end, so these two line up behind the
    // untouched ones in the order of the calls.
    reloading->lru_touch();
    recent->lru_touch();
    ASSERT_EQ(lru_tags(), (std::vector<std::string>{"fixed", "locked", "unused", "referenced", "hw",
                                                    "reloading", "recent"}));

    // One call gets past three items: fixed and locked drop out of the LRU but keep their data,
    // then unused is destroyed. reloading is further back and not reached yet.
    EXPECT_TRUE(manager.evict_one());
    EXPECT_EQ(destroyed, (std::vector<std::string>{"unused"}));
    EXPECT_EQ(lru_tags(), (std::vector<std::string>{"referenced", "hw", "reloading", "recent"}));
    EXPECT_TRUE(fixed->holds_data() && locked->holds_data());

    // A referenced item loses its data but the record survives, because somebody still points at
    // it. Its data pointer becomes null.
    EXPECT_TRUE(manager.evict_one());
    EXPECT_FALSE(referenced->holds_data());
    EXPECT_EQ(referenced->data, nullptr);
    EXPECT_TRUE(manager.evict_one());
    EXPECT_FALSE(hw->holds_data());
    // reloading is now at the front; it is passed over and stays in the list, and recent is taken
    // in its place.
    EXPECT_TRUE(manager.evict_one());
    EXPECT_EQ(destroyed, (std::vector<std::string>{"unused", "recent"}));
    // Only the reloading item is left, so nothing can go and the call says so. Callers may loop on
    // the result.
    EXPECT_FALSE(manager.evict_one());
    EXPECT_EQ(lru_tags(), (std::vector<std::string>{"reloading"}));
    EXPECT_TRUE(manager.check());
}

// The pool holds eight 64-byte items; the LRU offers two of them. A request for 128 bytes first
// evicts both (not adjacent: no room yet), then defragments the rest together.
TEST_F(mm_manager_fixture, AllocationEvictsThenDefragmentsBeforeItGivesUp) {
    // Eight blocks fill the pool completely, so the ninth item can only be served by making room.
    const uint32_t pool = 8 * (H + 64);
    add_pool(pool);
    std::vector<c_item_t*> items;
    for (int i = 0; i < 8; ++i) {
        items.push_back(make_item(std::to_string(i).c_str()));
        manager.alloc_item_data(items.back(), 64);
        // A different letter for each item shows whether data was mixed up while blocks moved.
        memset(items.back()->data, 'a' + i, 64);
        items.back()->references = 1;
    }
    // Only items 1 and 4 lose their reference and enter the LRU. The others cannot be evicted, but
    // a reference does not stop their data from being moved.
    items[1]->references = 0;
    items[1]->lru_insert();
    items[4]->references = 0;
    items[4]->lru_insert();
    // A fixed block behind both holes: the pass can work in front of it, but it must keep its
    // place.
    items[6]->fixes = 1;

    c_item_t* big = make_item("big");
    manager.alloc_item_data(big, 128);
    // Both were needed: one block of 64 is too small, and the two holes lie apart until the items
    // between them have moved.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"1", "4"}));
    // The surviving items must hold their own letter wherever they ended up.
    for (int i : {0, 2, 3, 5, 6, 7})
        for (uint32_t k = 0; k < 64; ++k)
            ASSERT_EQ(static_cast<char*>(items[i]->data)[k], 'a' + i) << i;
    EXPECT_TRUE(manager.check());
}

TEST_F(mm_manager_fixture, AllocationThatNothingCanSatisfyIsFatal) {
    add_pool(4 * (H + 64));
    c_item_t* fixed = make_item("fixed");
    manager.alloc_item_data(fixed, 64);
    fixed->fixes = 1;
    // The item is in the LRU, so eviction sees it, but being fixed it cannot be given up.
    fixed->lru_insert();
    // The free part holds 3 * (H + 64) - H bytes, one header less than requested, so neither
    // evicting nor defragmenting can help. The death test runs the call in a child process, and
    // the message is a regular expression, hence the escaped brackets and dots.
    EXPECT_DEATH(manager.alloc_mem(3 * (H + 64), nullptr),
                 "memory_manager_t::alloc_mem.*: \\[mem\\] unable to get an empty memory "
                 "block\\.\\.\\.");
    // Rounding this size up to the granularity would wrap to 0 in 32 bits; the request must still
    // fail and not come back with a tiny block.
    EXPECT_DEATH(manager.alloc_mem(0xFFFFFFFF, nullptr), "unable to get an empty memory block");
}

TEST_F(mm_manager_fixture, SecondDataAllocationOfAnItemReplacesTheFirst) {
    add_pool(1 << 12);
    c_item_t* item = make_loaded("x", 100);
    void* first = item->data;
    // Collects the messages sent while it is alive, so it is created just before the call that
    // should complain.
    captured_messages_t log;
    manager.alloc_item_data(item, 200);
    EXPECT_TRUE(log.has("[mem] The item 'anonymous' has already allocated 100 bytes of memory!!!",
                        MSG_ERROR));
    EXPECT_EQ(item->size, 200u);
    // Replacing the data took the item out of the LRU, and the new data is not entered by itself;
    // that is left to the caller.
    EXPECT_EQ(lru_tags(), std::vector<std::string>{});
    EXPECT_EQ(item->data, first) << "the first block was freed and taken again";
    EXPECT_EQ(blocks().size(), 2u);
    // 200 rounds up to 13 * 16 = 208. Besides it there is only the free rest.
    EXPECT_EQ(blocks()[0], (block_view_t{0, 208, true}));
    EXPECT_TRUE(manager.check());
}

// Each item-wide operation on one set of items; the table says which survive and which keep
// data or hardware copy afterwards.
TEST_F(mm_manager_fixture, ItemWideOperationsRespectCountsAndFlags) {
    struct item_case_t {
        const char* tag;
        uint32_t flags;
        bool data;
        uint32_t references;
        uint32_t fixes;
    };
    // One item for each property that an operation might respect, alone or combined. All four
    // operations run on this same set, so a difference between their results comes from the
    // operation.
    const item_case_t items[] = {
        {"cached", 0, true, 0, 0},
        {"referenced", 0, true, 1, 0},
        {"barred", C_ITEM_NO_LRU, true, 0, 0},
        {"fixed", 0, true, 0, 1},
        {"empty", 0, false, 0, 0},
        {"hw_only", C_ITEM_HW_VALID, false, 0, 0},
        {"reloading", C_ITEM_RELOADING, true, 0, 0},
        {"hw_kept", C_ITEM_HW_VALID | C_ITEM_HW_KEEP, false, 1, 0},
        {"hw_data", C_ITEM_HW_VALID, true, 0, 0},
    };
    // Per operation: the surviving items, with "+d" for data and "+h" for a hardware copy.
    struct op_case_t {
        const char* what;
        void (*run)(memory_manager_t&);
        std::vector<std::string> after;
    };
    // hw_release drops hardware copies except the one marked to be kept and touches nothing else.
    // unload_all also takes data, and destroys what has no reason to stay; barred, fixed and
    // reloading keep theirs. destroy_empty removes only the item with neither data nor copy.
    // flush_unused goes by references and the reloading flag, so the fixed and the barred items go
    // too.
    const op_case_t ops[] = {
        {"hw_release",
         [](memory_manager_t& m) { m.hw_release(nullptr); },
         {"cached+d", "referenced+d", "barred+d", "fixed+d", "empty", "hw_only", "reloading+d",
          "hw_kept+h", "hw_data+d"}},
        {"unload_all",
         [](memory_manager_t& m) { m.unload_all(nullptr); },
         {"referenced", "barred+d", "fixed+d", "reloading+d", "hw_kept+h"}},
        {"destroy_empty",
         [](memory_manager_t& m) { m.destroy_empty(nullptr); },
         {"cached+d", "referenced+d", "barred+d", "fixed+d", "hw_only+h", "reloading+d",
          "hw_kept+h", "hw_data+d+h"}},
        {"flush_unused",
         [](memory_manager_t& m) { m.flush_unused(nullptr); },
         {"referenced+d", "reloading+d", "hw_kept+h"}},
    };
    add_pool(1 << 14);
    for (const op_case_t& op : ops) {
        SCOPED_TRACE(op.what);
        for (const item_case_t& c : items) {
            c_item_t* item = make_item(c.tag, c.flags);
            if (c.data) {
                manager.alloc_item_data(item, 64);
                // Barred and fixed items never enter the LRU, as the operations expect of them.
                if ((c.flags & C_ITEM_NO_LRU) == 0 && c.fixes == 0)
                    item->lru_insert();
            }
            item->references = c.references;
            item->fixes = c.fixes;
        }
        op.run(manager);
        // Taken from the table itself, in order of creation, so the lists above must name the
        // survivors in the order of the item table.
        std::vector<std::string> after;
        for (const memory_manager_t::item_bucket_t& bucket : manager.buckets)
            for (c_item_t* item = bucket.head; item; item = item->bucket_next)
                after.push_back(unit_of(item)->tag + (item->holds_data() ? "+d" : "") +
                                ((item->flags & C_ITEM_HW_VALID) ? "+h" : ""));
        EXPECT_EQ(after, op.after);
        EXPECT_TRUE(manager.check());
        // The survivors are made disposable and flushed, so that the next operation starts with an
        // empty table.
        for (const memory_manager_t::item_bucket_t& bucket : manager.buckets)
            for (c_item_t* item = bucket.head; item; item = item->bucket_next) {
                item->references = item->fixes = 0;
                item->flags &= ~C_ITEM_RELOADING;
            }
        manager.flush_unused(nullptr);
    }
}

TEST_F(mm_manager_fixture, ItemWideOperationsFilterByUnitClass) {
    add_pool(1 << 12);
    make_item("resource");
    make_item("image", 0, &test_image_u::descriptor);
    // Only the exact class or classes derived from it match, so the plain resource stays.
    manager.flush_unused(&test_image_u::descriptor);
    EXPECT_EQ(live_tags(), std::vector<std::string>{"resource"});
    // A base class as the filter reaches the items of derived classes.
    manager.flush_unused(&resource_unit_u::descriptor);
    EXPECT_EQ(live_tags(), std::vector<std::string>{});
}

TEST_F(mm_manager_fixture, ReleaseDestroysOnlyItemsWithoutDataOrMarkedToGo) {
    add_pool(1 << 12);
    struct case_t {
        uint32_t flags;
        bool data;
        bool destroyed;
    };
    // An item with data normally stays cached after its release. It goes at once if it has nothing
    // worth keeping, or if its flags ask for that.
    const case_t cases[] = {{0, true, false},
                            {0, false, true},
                            {C_ITEM_DESTROY_AT_ONCE, true, true},
                            {C_ITEM_PRIVATE, true, true}};
    for (const case_t& c : cases) {
        // A distinct number for each pair of flags and data, to tell the cases apart in a failure.
        SCOPED_TRACE(c.flags * 2 + c.data);
        destroyed.clear();
        c_item_t* item = make_item("x", c.flags);
        if (c.data)
            manager.alloc_item_data(item, 32);
        item->release();
        EXPECT_EQ(destroyed.size(), c.destroyed ? 1u : 0u);
        // Clears away the item that survived its release; it does nothing in the other cases.
        manager.flush_unused(nullptr);
    }
    EXPECT_TRUE(manager.check());
}

TEST_F(mm_manager_fixture, PoolsAreRemovedOnlyWhenEmpty) {
    uint8_t* first = add_pool(1 << 12);
    uint8_t* second = add_pool(1 << 12);
    void* block = manager.alloc_mem(64, nullptr);
    // Which of the two pools serves the request is not part of the contract, so the test finds out
    // and names them accordingly.
    const bool in_first = block > first && block < first + (1 << 12);
    uint8_t* used = in_first ? first : second;
    uint8_t* unused = in_first ? second : first;

    captured_messages_t log;
    // A pool with a used block is refused and its contents are listed; the header line carries the
    // pool's index and size.
    EXPECT_FALSE(manager.remove_pool(used, 1 << 12));
    EXPECT_TRUE(log.has("---- memory pool " + std::to_string(in_first ? 0 : 1) + " (memory " +
                            testing::PrintToString(static_cast<void*>(used)) + ", size 4096) ----",
                        MSG_INFO));
    // Memory that was never registered: an error, and the existing pools stay as they are.
    uint8_t unknown[64];
    EXPECT_FALSE(manager.remove_pool(unknown, 64));
    EXPECT_TRUE(log.has("[mem] Tried to remove unregistered memory pool.", MSG_ERROR));
    EXPECT_TRUE(manager.remove_pool(unused, 1 << 12));
    EXPECT_EQ(manager.pools.count(), 1u);
    manager.free_mem(block);
    EXPECT_TRUE(manager.remove_pool(used, 1 << 12));
    // With the last pool gone no free block may be left in the list, since it would point into
    // memory the manager no longer has.
    EXPECT_EQ(manager.free_head, nullptr);
}

// Fills up to the width and never shortens, so a text that is too long would shift the columns
// after it.
std::string pad(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}
std::string pad_left(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}
std::string ptr_text(const void* p) {
    return testing::PrintToString(p);
}
// The prefix 0x and two hex digits per byte: 18 characters with 8-byte pointers.
constexpr size_t ADDRESS_WIDTH = 2 + 2 * sizeof(void*);

// Items with every flag letter between them, a long name and a raw block that no dump lists.
TEST_F(mm_manager_fixture, DumpsListItemsWithNamesSizesAddressesAndFlags) {
    add_pool(1 << 16);
    // 10 + 50 + 9 = 69 characters, more than the name column of 50 takes.
    const std::string long_name = "/textures/" + std::string(50, 'x') + "/road.tga";
    c_item_t* named = make_named_item(long_name.c_str(), "named");
    manager.alloc_item_data(named, 10240);
    named->lru_insert();
    named->references = 2;
    c_item_t* anon = make_item("anon", C_ITEM_PRIVATE | C_ITEM_NO_LRU | C_ITEM_DESTROY_AT_ONCE |
                                           C_ITEM_HW_VALID | C_ITEM_HW_MARK);
    manager.alloc_item_data(anon, 100);
    anon->fixes = 1;
    anon->locks = 3;
    // Used memory without an item: it must appear in no list, and the totals below count only
    // 10240 + 100 = 10340 bytes.
    void* raw = manager.alloc_mem(64, nullptr);

    // A long name keeps its end, where names differ most: three dots and the last 47 characters
    // fill the 50 columns.
    const std::string shown_name = "..." + long_name.substr(long_name.size() - 47);
    // Builds one expected row: name 50 wide, type 14, size 8 and right-aligned, then the data
    // address. The block dump is expected to show the same counts as the item dump, though its
    // heading does not name them.
    auto line = [&](const std::string& name, const char* size, c_item_t* item, const char* counts,
                    const char* flags) {
        return pad(name, 50) + " " + pad("test_resource", 14) + " " + pad_left(size, 8) + " " +
               pad(ptr_text(item->data), ADDRESS_WIDTH) + counts + flags;
    };
    const std::string named_line = line(shown_name, "10K", named, "   2   0   0 ", "m   M sr  ");
    const std::string anon_line = line("anonymous", "100", anon, "   0   3   1 ", "mhpd D  fl");
    const std::string columns =
        pad("Name", 50) + " " + pad("Type", 14) + " Itemsize " + pad("Pos/Offs", ADDRESS_WIDTH);
    const std::string me = ptr_text(&manager);
    struct case_t {
        uint32_t mode;
        std::vector<std::string> info;
    };
    // The two items come out in the same order in both full lists: in the table because named was
    // made first, in the pool because item data is taken from the low end. Only named is in the
    // LRU.
    const case_t cases[] = {
        {MM_DUMP_BLOCKS,
         {"Blocks in memory manager " + me + ":", columns + " Flags",
          "---- memory pool 0 (memory " + ptr_text(pool_memory[0]) + ", size 64K) ----", named_line,
          anon_line, "2 entries, 10340 bytes occupied"}},
        {MM_DUMP_ITEMS,
         {"Items in memory manager " + me + ":", columns + " Ref Lck Fix Flags", named_line,
          anon_line, "2 entries, 10340 bytes occupied"}},
        {MM_DUMP_LRU,
         {"Items in memory-LRU for memory manager " + me + ":", columns + " Flags",
          pad(shown_name, 50) + " " + pad("test_resource", 14) + " " + pad_left("10K", 8) + " " +
              pad(ptr_text(named->data), ADDRESS_WIDTH) + " m   M sr  ",
          "Memory LRU contains 1 entries, 10240 bytes occupied"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.mode);
        captured_messages_t log;
        manager.dump(c.mode);
        EXPECT_EQ(log.texts(MSG_INFO), c.info);
    }
    {
        captured_messages_t log;
        // An unknown mode gives one error and no list.
        manager.dump(3);
        EXPECT_EQ(log.texts(MSG_ERROR), std::vector<std::string>{"[mem] Unknown log_dump mode 3"});
    }

    // Sizes: bytes up to 10239, then KiB up to 10 MiB - 1, then MiB.
    const std::pair<uint32_t, const char*> sizes[] = {
        {0, "0"}, {10239, "10239"}, {10240, "10K"}, {10485759, "10239K"}, {10485760, "10M"}};
    for (const auto& [size, text] : sizes) {
        SCOPED_TRACE(size);
        // Only the number shown matters here; the block itself keeps its size. 10485759 is just
        // under 10 MiB and is rounded down to 10239K.
        anon->size = size;
        captured_messages_t log;
        manager.dump(MM_DUMP_ITEMS);
        ASSERT_GE(log.lines.size(), 4u);
        EXPECT_EQ(log.lines[3].text.substr(66, 8), pad_left(text, 8));
    }
    // Back to the true size before the item is cleaned up.
    anon->size = 100;
    manager.free_mem(raw);
}

// A broken link or a wrong size is reported, never repaired. Layout: free | raw b | raw a.
TEST_F(mm_manager_fixture, CheckReportsBrokenBlockChains) {
    uint8_t* base = add_pool(1 << 12);
    // The first raw block gets the top of the pool and the second lies right below it, so b comes
    // before a in address order. The header is found H bytes in front of the data.
    mem_block_t* a =
        reinterpret_cast<mem_block_t*>(static_cast<uint8_t*>(manager.alloc_mem(64, nullptr)) - H);
    mem_block_t* b =
        reinterpret_cast<mem_block_t*>(static_cast<uint8_t*>(manager.alloc_mem(64, nullptr)) - H);
    mem_block_t* first = reinterpret_cast<mem_block_t*>(base);
    // The cases below name blocks by their place in the chain, so the layout is checked before
    // anything is spoiled.
    ASSERT_EQ(a->prev, b);
    ASSERT_EQ(b->prev, first);
    {
        captured_messages_t log;
        EXPECT_TRUE(manager.check());
        EXPECT_EQ(log.texts(MSG_INFO), std::vector<std::string>{"[mem] integrity check passed!"});
    }
    auto text = [](const void* p) { return testing::PrintToString(p); };
    struct case_t {
        const char* what;
        uint64_t* word; // a header word to spoil
        uint64_t value;
        std::string error;
    };
    // For the wrong size, 64 bytes too many make the sum 4096 + 64 = 4160. A break in the links is
    // reported with the block beside it: before the first block, or after the last one that was
    // still in order.
    const case_t cases[] = {
        {"back link", reinterpret_cast<uint64_t*>(&a->prev), 0,
         "[mem] Memory block sequence corrupted after " + text(b)},
        {"first block's back link", reinterpret_cast<uint64_t*>(&first->prev),
         reinterpret_cast<uint64_t>(a),
         "[mem] Memory block sequence corrupted before " + text(first)},
        {"forward link out of the pool", reinterpret_cast<uint64_t*>(&b->next),
         reinterpret_cast<uint64_t>(base + (1 << 12)),
         "[mem] Memory block sequence corrupted after " + text(b)},
        {"size", reinterpret_cast<uint64_t*>(&b->size), uint64_t(b->size) + 64,
         "[mem] There is some uncounted memory - sum of sizes 4160 should be 4096."},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // The word is restored after each case, so every check meets exactly one defect; the final
        // check shows that nothing was repaired or left behind.
        const uint64_t saved = *c.word;
        *c.word = c.value;
        captured_messages_t log;
        EXPECT_FALSE(manager.check());
        EXPECT_EQ(log.texts(MSG_ERROR), std::vector<std::string>{c.error});
        *c.word = saved;
    }
    EXPECT_TRUE(manager.check());
}

// Every block tiles its pool (free blocks span exactly up to the next header, used ones leave
// less than a block of slack), free blocks are never adjacent, every used item block belongs to
// its item, and the free structure holds exactly the free blocks, sizes strictly descending,
// with consistent back links.
testing::AssertionResult pools_consistent(const memory_manager_t& manager) {
    // Collected while walking the pools, then used to test the free structure: a listed block that
    // is not in this set is either used or does not exist.
    std::set<const mem_block_t*> free_blocks;
    for (const memory_manager_t::mem_pool_t& pool : manager.pools) {
        const uint8_t* end = reinterpret_cast<const uint8_t*>(pool.first) + pool.size;
        for (const mem_block_t* b = pool.first; b; b = b->next) {
            const uint8_t* at = reinterpret_cast<const uint8_t*>(b);
            const uint8_t* data_end = at + H + (b->size & ~1u);
            const uint8_t* next_at = b->next ? reinterpret_cast<const uint8_t*>(b->next) : end;
            const bool used = (b->size & 1u) != 0;
            if (reinterpret_cast<uintptr_t>(at) % G != 0)
                return testing::AssertionFailure() << "misaligned block " << b;
            // A free block must end exactly at the next header, so any gap fails it. Behind a used
            // one a gap is fine as long as it could not hold a block of its own, like the 16 bytes
            // that a move can leave.
            if (data_end > next_at || next_at - data_end >= (used ? SPLIT : 1))
                return testing::AssertionFailure() << "block " << b << " does not reach the next";
            if (b->next && (b->next->prev != b || (!used && (b->next->size & 1u) == 0)))
                return testing::AssertionFailure() << "bad link or unmerged free blocks at " << b;
            if (!used)
                free_blocks.insert(b);
            else if (b->owner && b->owner->data != at + H)
                return testing::AssertionFailure() << "item does not own its block " << b;
        }
    }
    size_t listed = 0;
    // Larger than any size, so the first list block passes the descending test.
    uint64_t above = UINT64_MAX;
    const mem_block_t* back = nullptr;
    using links_t = memory_manager_t::mem_free_links_t;
    // The links of a free block lie in its own data area, which is unused while it is free. This
    // is why even the smallest block needs room for them.
    auto links = [](const mem_block_t* b) {
        return reinterpret_cast<const links_t*>(reinterpret_cast<const uint8_t*>(b) + H);
    };
    // The main list has one block per size. Equal sizes here would mean that a block was not
    // chained behind its own kind, hence the strict comparison.
    for (const mem_block_t* l = manager.free_head; l; back = l, l = links(l)->next) {
        if ((l->size & ~1u) >= above || l->free_back != back || !free_blocks.count(l))
            return testing::AssertionFailure() << "free list broken at " << l;
        above = l->size;
        ++listed;
        const mem_block_t* chain_back = l;
        // Blocks of equal size hang off the list block through same_size and go on through next. A
        // chained block has no chain of its own, and its free_back names the one before it.
        for (const mem_block_t* c = links(l)->same_size; c; chain_back = c, c = links(c)->next) {
            if (c->size != l->size || c->free_back != chain_back || links(c)->same_size ||
                !free_blocks.count(c))
                return testing::AssertionFailure() << "size chain broken at " << c;
            ++listed;
        }
    }
    // Every listed block was found in the set, so a differing count means that a free block is
    // missing from the structure or is listed twice.
    if (listed != free_blocks.size())
        return testing::AssertionFailure()
               << listed << " free blocks listed of " << free_blocks.size();
    return testing::AssertionSuccess();
}

// Thousands of seeded random steps: item data of random sizes in and out of the LRU, some
// referenced, fixed or pinned for a while, raw blocks, frees, destructions, evictions and
// defragmentations over two pools. After every step the integrity check must pass, the pools
// must be tiled exactly and every live item's and raw block's bytes must be intact.
TEST_F(mm_manager_fixture, RandomWorkloadKeepsPoolsTiledAndDataIntact) {
    const uint32_t big = 1 << 17;
    const uint32_t small = 1 << 14;
    add_pool(big);
    add_pool(small);
    // Unmovable and unevictable data stays within these budgets, so that an allocation of at
    // most max_request bytes can always be met once the LRU is empty.
    const uint32_t max_request = 512;
    // 131072 / 10 = 13107 bytes for everything that can be neither evicted nor moved at will.
    const uint32_t pinned_budget = big / 10;

    struct live_t {
        c_item_t* item;
        std::vector<uint8_t> bytes; // what the data must hold; empty without data
    };
    struct raw_t {
        void* data;
        std::vector<uint8_t> bytes;
    };
    // Keyed by tag, because the tag is what a destroyed item leaves behind. References into a map
    // also stay valid while other entries come and go.
    std::map<std::string, live_t> live;
    std::vector<raw_t> raws;
    // A fixed seed: a failing step number can be reached again by running the test again.
    std::mt19937 rng(0x5eed);
    // n must not be 0; callers check for empty lists first.
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    // A random start and a step of 31 per byte, so that shifted or exchanged data does not match
    // by chance.
    auto pattern = [&](uint32_t size) {
        std::vector<uint8_t> bytes(size);
        const uint8_t seed = uint8_t(rng());
        for (uint32_t k = 0; k < size; ++k)
            bytes[k] = uint8_t(seed + k * 31);
        return bytes;
    };
    // Items that evictions destroyed leave the list at once.
    auto prune = [&] {
        for (const std::string& tag : destroyed)
            live.erase(tag);
        destroyed.clear();
    };
    // Adds H + MIN per block for the header and for rounding up, so the sum errs on the large
    // side. Raw blocks count always, items only when fixed or referenced.
    auto pinned_bytes = [&] {
        prune();
        uint32_t sum = 0;
        for (const raw_t& raw : raws)
            sum += uint32_t(raw.bytes.size()) + H + MIN;
        for (auto& [tag, l] : live)
            if (l.item->holds_data() && (l.item->fixes || l.item->references))
                sum += l.item->size + H + MIN;
        return sum;
    };
    // Prunes first, so the result is a live item, or null if there is none. The pointer holds
    // until the entry is erased.
    auto random_item = [&]() -> live_t* {
        prune();
        if (live.empty())
            return nullptr;
        auto it = live.begin();
        std::advance(it, pick(uint32_t(live.size())));
        return &it->second;
    };
    // An item that gets data is either pinned, if the budget allows, or put in the LRU. Anything
    // else would be data that can never be evicted and that the budget does not count.
    auto load = [&](live_t& l, uint32_t size, bool pin) {
        l.bytes = pattern(size);
        // The allocation may evict other items but not this one: it has no data yet and is not in
        // the LRU.
        memcpy(manager.alloc_item_data(l.item, size), l.bytes.data(), size);
        if (pin && pinned_bytes() + size + H + MIN < pinned_budget) {
            if (pick(2))
                l.item->fixes = 1;
            else
                l.item->references = 1;
        } else {
            l.item->lru_insert();
        }
    };

    msg_stdout_close(); // thousands of "integrity check passed!" lines
    captured_messages_t log;
    uint32_t next_tag = 0, moves = 0, evictions = 0;
    for (int step = 0; step < 6000; ++step) {
        SCOPED_TRACE(step);
        const uint32_t action = pick(100);
        if (action < 30) {
            const std::string tag = std::to_string(next_tag++);
            live[tag] = {make_item(tag.c_str()), {}};
            load(live[tag], 1 + pick(max_request), pick(5) == 0);
        } else if (action < 38) {
            if (live_t* l = random_item(); l && !l->item->holds_data())
                load(*l, 1 + pick(max_request), pick(5) == 0);
        } else if (action < 50) {
            if (live_t* l = random_item(); l && l->item->holds_data()) {
                // Counts are cleared first, so that pinned items can lose their data as well. The
                // expected bytes are dropped at the end of the step.
                l->item->fixes = l->item->references = 0;
                manager.free_item_data(l->item);
            }
        } else if (action < 58) {
            if (live_t* l = random_item()) {
                l->item->fixes = l->item->references = 0;
                // The unit reports the tag, and the prune after the step removes the entry; l must
                // not be used after this call.
                l->item->destroy();
            }
        } else if (action < 65) {
            const uint32_t size = 1 + pick(max_request / 2);
            // Raw blocks can never be moved or evicted, so they are made only while the budget has
            // room, and at half the maximum size.
            if (pinned_bytes() + size + H + MIN < pinned_budget) {
                raws.push_back({manager.alloc_mem(size, nullptr), pattern(size)});
                memcpy(raws.back().data, raws.back().bytes.data(), size);
            }
        } else if (action < 72) {
            if (!raws.empty()) {
                const uint32_t i = pick(uint32_t(raws.size()));
                manager.free_mem(raws[i].data);
                raws.erase(raws.begin() + i);
            }
        } else if (action < 80) {
            evictions += manager.evict_one();
        } else if (action < 88) {
            // Half the passes run to the end; the others look for a block of 16 to 3200 bytes and
            // may stop early.
            manager.defragment(pick(2) ? MM_DEFRAG_FULL : MIN + G * pick(200));
        } else if (action < 94) {
            // A fixed item is released into the LRU, or a cached one fixed for a while.
            if (live_t* l = random_item(); l && l->item->holds_data()) {
                // An item that is still referenced stays out of the LRU when its fix ends.
                if (l->item->fixes) {
                    l->item->fixes = 0;
                    if (!l->item->references)
                        l->item->lru_insert();
                } else if (!l->item->references &&
                           pinned_bytes() + l->item->size + H + MIN < pinned_budget) {
                    // Out of the LRU before it is pinned, as everywhere else in this test.
                    l->item->lru_remove();
                    l->item->fixes = 1;
                }
            }
        } else {
            if (live_t* l = random_item())
                l->item->lru_touch();
        }

        // Done before the checks, since the loop below reads every item in the list.
        prune();
        ASSERT_TRUE(manager.check());
        ASSERT_TRUE(pools_consistent(manager));
        for (auto& [tag, l] : live) {
            // The data was freed or evicted during this step, so there is nothing left to compare
            // until the item is loaded again.
            if (!l.item->holds_data()) {
                l.bytes.clear();
                continue;
            }
            ASSERT_EQ(l.item->size, l.bytes.size()) << tag;
            ASSERT_EQ(memcmp(l.item->data, l.bytes.data(), l.bytes.size()), 0) << "item " << tag;
        }
        for (const raw_t& raw : raws)
            ASSERT_EQ(memcmp(raw.data, raw.bytes.data(), raw.bytes.size()), 0) << "raw block";
    }
    // Closed before the loop; later tests need the output again.
    msg_stdout_open();
    // Counts only moves of items that are still alive, as the units of destroyed ones are gone.
    // The true number is higher, which is fine for a lower bound.
    for (auto& [tag, l] : live)
        moves += uint32_t(unit_of(l.item)->moves.size());
    EXPECT_TRUE(log.texts(MSG_ERROR).empty());
    // The workload must really have exercised the paths it is meant to.
    EXPECT_GT(moves, 100u);
    EXPECT_GT(evictions, 100u);
    // No item owns these blocks, so the test has to return them itself.
    for (const raw_t& raw : raws)
        manager.free_mem(raw.data);
}

} // namespace
} // namespace kelvo
