#include "k3core/collections/hash/chunk_space.h"
#include "k3core/collections/hash/string_hash.h"
#include "k3core/collections/hash/string_ptr_map.h"
#include "k3core/collections/pools/blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Disarms the allocation-failure seam even when a test fails half-way.
struct alloc_fail_guard_t {
    ~alloc_fail_guard_t() { block_alloc_fail_at(0); }
};

void fill(chunk_space_t::chunk_t* chunk, char byte) {
    std::memset(chunk->data, byte, chunk->size);
}

bool filled_with(const char* data, uint32_t size, char byte) {
    for (uint32_t i = 0; i < size; ++i)
        if (data[i] != byte)
            return false;
    return true;
}

TEST(ChunkSpaceTest, RecreationGrowsByAQuarterAndKeepsUsedData) {
    struct growth_case_t {
        uint32_t initial, used, request, expected;
    };
    const growth_case_t cases[] = {
        {100, 90, 20, 140}, // (100 + 20 - 10) * 1.25 = 137.5 -> 138 -> 140
        {0, 0, 10, 12},     // 10 * 1.25 = 12.5 -> 12 (half to even), already a multiple of 4
        {8, 8, 1, 12},      // 9 * 1.25 = 11.25 -> 11 -> 12
        {0, 0, 0, 0},       // an empty request still gets a chunk
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.initial * 1000 + c.request);
        chunk_space_t arena(c.initial);
        chunk_space_t::chunk_t* used = nullptr;
        const char* old_data = nullptr;
        if (c.used != 0) {
            used = arena.alloc(c.used);
            ASSERT_NE(used, nullptr);
            fill(used, 'u');
            old_data = used->data;
        }
        chunk_space_t::chunk_t* chunk = arena.alloc(c.request);
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(chunk->size, c.request);
        EXPECT_EQ(arena.block_size(), c.expected);
        EXPECT_EQ(arena.free_bytes(), c.expected - c.used - c.request);
        if (used) {
            EXPECT_TRUE(filled_with(used->data, c.used, 'u'));
            EXPECT_NE(used->data, old_data);
            // The replaced block stays readable until it is released.
            EXPECT_TRUE(filled_with(old_data, c.used, 'u'));
            arena.release_previous();
        }
    }
}

TEST(ChunkSpaceTest, FreedChunksMergeWithBothNeighbours) {
    chunk_space_t arena(64);
    chunk_space_t::chunk_t* a = arena.alloc(16);
    chunk_space_t::chunk_t* b = arena.alloc(16);
    chunk_space_t::chunk_t* c = arena.alloc(16);
    ASSERT_TRUE(a && b && c);
    char* a_data = a->data;
    char* c_data = c->data;
    EXPECT_EQ(arena.free_bytes(), 16u);

    arena.free(a);
    arena.free(b); // merges into a
    EXPECT_EQ(arena.free_bytes(), 48u);
    chunk_space_t::chunk_t* ab = arena.alloc(32);
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->data, a_data);

    arena.free(c); // merges with the free rest behind it
    chunk_space_t::chunk_t* tail = arena.alloc(32);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->data, c_data);
    EXPECT_EQ(arena.block_size(), 64u);
    EXPECT_EQ(arena.free_bytes(), 0u);
}

// A hole between used chunks is no use to a larger request: the re-created block holds the used
// chunks back to back, then the new chunk, then one free chunk for the rest.
TEST(ChunkSpaceTest, RecreationCompactsUsedChunksAndDropsTheHoles) {
    chunk_space_t arena(64);
    chunk_space_t::chunk_t* a = arena.alloc(16);
    chunk_space_t::chunk_t* hole = arena.alloc(16);
    chunk_space_t::chunk_t* c = arena.alloc(16);
    ASSERT_TRUE(a && hole && c);
    fill(a, 'a');
    fill(c, 'c');
    arena.free(hole);
    EXPECT_EQ(arena.free_bytes(), 32u); // two free chunks of 16

    chunk_space_t::chunk_t* wide = arena.alloc(20);
    ASSERT_NE(wide, nullptr);
    arena.release_previous();
    EXPECT_EQ(arena.block_size(), 68u); // (64 + 20 - 32) * 1.25 = 65 -> 68
    EXPECT_EQ(arena.free_bytes(), 16u);
    EXPECT_EQ(std::abs(c->data - a->data), 16);
    EXPECT_EQ(wide->data, std::max(a->data, c->data) + 16);
    EXPECT_TRUE(filled_with(a->data, 16, 'a'));
    EXPECT_TRUE(filled_with(c->data, 16, 'c'));

    // The rest is a single chunk: 16 more bytes fit without another re-creation.
    chunk_space_t::chunk_t* rest = arena.alloc(16);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->data, wide->data + 20);
    EXPECT_EQ(arena.block_size(), 68u);
    EXPECT_EQ(arena.free_bytes(), 0u);
}

TEST(ChunkSpaceTest, FailedRecreationIsLoggedAndLeavesTheArena) {
    alloc_fail_guard_t guard;
    chunk_space_t arena(100);
    chunk_space_t::chunk_t* used = arena.alloc(90);
    ASSERT_NE(used, nullptr);
    fill(used, 'u');

    testing::internal::CaptureStderr();
    block_alloc_fail_at(1);
    EXPECT_EQ(arena.alloc(20), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("*** ERROR *** : [chunk_space] cannot allocate enough memory (140)\r\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(arena.block_size(), 100u);
    EXPECT_EQ(arena.free_bytes(), 10u);
    EXPECT_TRUE(filled_with(used->data, 90, 'u'));

    ASSERT_NE(arena.alloc(20), nullptr);
    EXPECT_TRUE(filled_with(used->data, 90, 'u'));
}

// Records every value given to destroy_value.
struct recording_hash_t : string_hash_t {
    ~recording_hash_t() override { clear(); }
    void destroy_value(void* value) override { destroyed.push_back(value); }
    std::vector<void*> destroyed;
};

void* tag(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

string_hash_t::entry_t* insert(string_hash_t& table, const std::string& key, void* value) {
    string_hash_t::entry_t* entry = table.insert_key(key.data(), uint32_t(key.size()));
    if (entry)
        entry->value = value;
    return entry;
}

string_hash_t::entry_t* find(const string_hash_t& table, const std::string& key) {
    return table.find(key.data(), uint32_t(key.size()));
}

void* value_found(const string_hash_t& table, const std::string& key) {
    string_hash_t::entry_t* entry = find(table, key);
    return entry ? entry->value : nullptr;
}

// The single-byte keys '.', '?', 'P' and 'a' (46, 63, 80, 97) all hash to bucket 12 of 17;
// of 31 buckets they take 15, 1, 18 and 4.
TEST(StringHashTest, BucketsAppearAtTheFirstInsertAndGrowAtTheFifthOfARun) {
    recording_hash_t table;
    EXPECT_EQ(table.bucket_count(), 0u);
    EXPECT_EQ(find(table, "a"), nullptr);

    insert(table, "a", tag(1));
    EXPECT_EQ(table.bucket_count(), 17u);
    insert(table, "a", tag(2)); // no duplicate check
    insert(table, "?", tag(3));
    insert(table, "P", tag(4));
    EXPECT_EQ(table.bucket_count(), 17u);
    EXPECT_EQ(value_found(table, "a"), tag(2));

    insert(table, ".", tag(5));
    EXPECT_EQ(table.bucket_count(), 31u);
    EXPECT_EQ(table.count(), 5u);
    // The newest of equal keys still wins after the regrouping.
    EXPECT_EQ(value_found(table, "a"), tag(2));
    EXPECT_EQ(value_found(table, "?"), tag(3));
    EXPECT_EQ(value_found(table, "P"), tag(4));
    EXPECT_EQ(value_found(table, "."), tag(5));

    table.remove(find(table, "a"));
    EXPECT_EQ(value_found(table, "a"), tag(1));
    EXPECT_EQ(table.destroyed, std::vector<void*>{tag(2)});
}

// "aZ" hashes to 97 * 2 + 90 = 284 = 16 * 17 + 12, the bucket of "a".
TEST(StringHashTest, KeyLengthIsPartOfTheKey) {
    recording_hash_t table;
    insert(table, "aZ", tag(1));
    EXPECT_EQ(table.find("aZ", 1), nullptr);
    insert(table, "a", tag(2));
    EXPECT_EQ(value_found(table, "a"), tag(2));
    EXPECT_EQ(value_found(table, "aZ"), tag(1));
    EXPECT_EQ(find(table, std::string("a\0", 2)), nullptr);
}

TEST(StringHashTest, RemovingKeepsTheRestOfTheRunAndOtherBuckets) {
    recording_hash_t table;
    insert(table, "b", tag(9)); // bucket 13, behind the run of bucket 12 in the list
    insert(table, ".", tag(1));
    insert(table, "?", tag(2));
    insert(table, "P", tag(3)); // first of the run

    table.remove(find(table, "P"));
    EXPECT_EQ(value_found(table, "?"), tag(2));
    EXPECT_EQ(value_found(table, "."), tag(1));
    table.remove(find(table, "."));
    EXPECT_EQ(value_found(table, "?"), tag(2));
    table.remove(find(table, "?")); // the only one left: its bucket becomes empty
    EXPECT_EQ(find(table, "?"), nullptr);
    EXPECT_EQ(value_found(table, "b"), tag(9));
    EXPECT_EQ(table.destroyed, (std::vector<void*>{tag(3), tag(1), tag(2)}));

    insert(table, "?", tag(4));
    EXPECT_EQ(value_found(table, "?"), tag(4));
    EXPECT_EQ(table.count(), 2u);
}

TEST(StringHashTest, ClearDestroysEveryValueAndKeepsTheBuckets) {
    recording_hash_t table;
    for (uintptr_t i = 1; i <= 40; ++i)
        insert(table, "key" + std::to_string(i), tag(i));
    const uint32_t buckets = table.bucket_count();
    table.clear();
    EXPECT_EQ(table.count(), 0u);
    EXPECT_EQ(table.destroyed.size(), 40u);
    EXPECT_EQ(table.bucket_count(), buckets);
    EXPECT_EQ(find(table, "key7"), nullptr);
    insert(table, "key7", tag(7));
    EXPECT_EQ(value_found(table, "key7"), tag(7));
}

// Leading zero bytes leave the hash unchanged: "a", "\0a", "\0\0a" ... share a bucket at every
// size, so every insert from the fifth on meets a full run and grows the table, until 65537.
TEST(StringHashTest, GrowthStopsAt65537Buckets) {
    const uint32_t sizes[] = {17,   31,   61,   127,   257,   509,  1021,
                              2053, 4093, 8191, 16381, 32771, 65537};
    recording_hash_t table;
    std::vector<std::string> keys;
    for (int i = 0; i < 20; ++i) {
        keys.push_back(std::string(size_t(i), '\0') + "a");
        ASSERT_NE(insert(table, keys.back(), tag(uintptr_t(i) + 1)), nullptr);
        EXPECT_EQ(table.bucket_count(), sizes[i < 4 ? 0 : std::min(i - 3, 12)]);
    }
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(value_found(table, keys[i]), tag(i + 1));
}

TEST(StringHashTest, KeyCopiedFromTheTablesOwnArenaSurvivesItsGrowth) {
    recording_hash_t table;
    insert(table, "the first key of the table", tag(1));
    for (int i = 0; i < 50; ++i) {
        // The source entry is always the oldest one, whose key data the arena moves whenever it
        // is re-created during the insert.
        string_hash_t::entry_t* oldest = table.first();
        while (oldest->next)
            oldest = static_cast<string_hash_t::entry_t*>(oldest->next);
        ASSERT_NE(table.insert_key(oldest->key_data(), oldest->key_length), nullptr);
    }
    EXPECT_EQ(table.count(), 51u);
    for (string_hash_t::entry_t* e = table.first(); e;
         e = static_cast<string_hash_t::entry_t*>(e->next))
        EXPECT_EQ(std::string(e->key_data(), e->key_length), "the first key of the table");
}

void* ptr_found(const string_ptr_map_t& map, const char* key) {
    string_hash_t::entry_t* entry = map.find(key, uint32_t(std::strlen(key)));
    return entry ? string_ptr_map_t::value_of(entry) : nullptr;
}

TEST(StringPtrMapTest, SetReplacesAndGetOrAddAddsANullSlot) {
    string_ptr_map_t map;
    EXPECT_TRUE(map.set("a", 1, tag(1)));
    EXPECT_TRUE(map.set("a", 1, tag(2)));
    EXPECT_EQ(map.count(), 1u);
    EXPECT_EQ(ptr_found(map, "a"), tag(2));

    void** slot = map.get_or_add("b", 1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, nullptr);
    *slot = tag(3);
    EXPECT_EQ(ptr_found(map, "b"), tag(3));
    EXPECT_EQ(*map.get_or_add("a", 1), tag(2));
    EXPECT_EQ(map.count(), 2u);
}

TEST(StringPtrMapTest, RemoveValueTakesOneEntryPerCall) {
    string_ptr_map_t map;
    map.set("x", 1, tag(7));
    map.set("y", 1, tag(7));
    map.set("z", 1, tag(8));
    EXPECT_FALSE(map.remove_value(tag(9)));
    EXPECT_TRUE(map.remove_value(tag(7)));
    EXPECT_EQ(map.count(), 2u);
    EXPECT_TRUE(map.remove_value(tag(7)));
    EXPECT_FALSE(map.remove_value(tag(7)));
    EXPECT_EQ(map.count(), 1u);
    EXPECT_EQ(ptr_found(map, "z"), tag(8));
}

// Fails each allocation a set makes in turn (value node, entry node, key arena block and its
// records, whichever the shared pools need at the time) until the set goes through.
TEST(StringPtrMapTest, EveryFailedAllocationLeavesTheMapUnchanged) {
    alloc_fail_guard_t guard;
    const char* key = "a key too long for the arena's first block";
    const uint32_t length = uint32_t(std::strlen(key));
    int failures = 0;
    bool added = false;
    for (uint32_t nth = 1; nth <= 16 && !added; ++nth) {
        SCOPED_TRACE(nth);
        string_ptr_map_t map;
        ASSERT_TRUE(map.set("x", 1, tag(1)));
        testing::internal::CaptureStderr();
        block_alloc_fail_at(nth);
        added = map.set(key, length, tag(2));
        block_alloc_fail_at(0);
        testing::internal::GetCapturedStderr();
        if (added) {
            EXPECT_EQ(ptr_found(map, key), tag(2));
            EXPECT_EQ(map.count(), 2u);
            continue;
        }
        ++failures;
        EXPECT_EQ(map.count(), 1u);
        EXPECT_EQ(map.find(key, length), nullptr);
        EXPECT_EQ(ptr_found(map, "x"), tag(1));
        EXPECT_TRUE(map.set(key, length, tag(3)));
        EXPECT_EQ(ptr_found(map, key), tag(3));
    }
    EXPECT_TRUE(added);
    EXPECT_GE(failures, 1);

    string_ptr_map_t fresh;
    block_alloc_fail_at(1);
    EXPECT_EQ(fresh.get_or_add("a", 1), nullptr);
    EXPECT_EQ(fresh.count(), 0u);
}

} // namespace
} // namespace kelvo
