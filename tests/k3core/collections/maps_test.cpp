/*
 * Exercises the small map twice over: with string values for the results and the pair order of its
 * calls, then with auto_ptr_t values for who owns an object after each call. Ownership is read
 * from a static counter of live objects, so that test resets the counter first and expects zero
 * again once the map has left its scope. Copying an owning pointer into the map must end the
 * process, which death tests check.
 */
#include "k3core/collections/maps/maps_tiny.h"
#include "k3core/collections/pointers/pointers_auto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

std::vector<int> keys_of(const map_tiny_t<int, std::string>& map) {
    return std::vector<int>(map.keys().begin(), map.keys().end());
}

TEST(MapTinyTest, InsertSetRemoveRules) {
    map_tiny_t<int, std::string> map;
    // The keys go in unsorted so that the later order check can tell insertion order from sorted
    // order.
    for (int key : {4, 1, 3, 2}) {
        EXPECT_TRUE(map.insert(key, "value " + std::to_string(key)));
    }
    EXPECT_FALSE(map.insert(3, std::string("again"))); // present: the old value stays
    EXPECT_EQ(*map.find(3), "value 3");
    EXPECT_FALSE(map.set(9, std::string("absent")));
    EXPECT_FALSE(map.contains(9));
    EXPECT_EQ(map.find(9), nullptr);

    EXPECT_TRUE(map.set(3, std::string("three")));
    // A const source cannot be moved from, so set and insert must copy it and leave it intact.
    const std::string copied = "copied";
    EXPECT_TRUE(map.set(2, copied));
    EXPECT_TRUE(map.insert(7, copied));
    EXPECT_EQ(copied, "copied");
    EXPECT_EQ(*map.find(2), "copied");

    // Later pairs move down one place and stay paired with their values.
    EXPECT_TRUE(map.remove(1));
    EXPECT_FALSE(map.remove(1));
    EXPECT_EQ(keys_of(map), (std::vector<int>{4, 3, 2, 7}));
    const std::vector<std::string> values = {"value 4", "three", "copied", "copied"};
    ASSERT_EQ(map.values().count(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(map.values()[i], values[i]) << i;
    }

    map.clear();
    EXPECT_EQ(map.count(), 0u);
    EXPECT_FALSE(map.contains(4));
    EXPECT_TRUE(map.insert(4, std::string("back")));
}

struct cache_entry_t {
    static inline int live = 0;
    cache_entry_t() { ++live; }
    ~cache_entry_t() { --live; }
};

TEST(MapTinyTest, OwningValuesMoveInAndAreDeleted) {
    cache_entry_t::live = 0;
    {
        map_tiny_t<int, auto_ptr_t<cache_entry_t>> map;
        EXPECT_TRUE(map.insert(1, auto_ptr_t<cache_entry_t>(new cache_entry_t)));
        EXPECT_TRUE(map.insert(2, auto_ptr_t<cache_entry_t>(new cache_entry_t)));
        auto_ptr_t<cache_entry_t> kept(new cache_entry_t);
        EXPECT_FALSE(map.insert(1, std::move(kept)));
        EXPECT_TRUE(kept) << "a refused insert must not take the value";
        // Three objects are alive here; replacing the value of key 1 deletes its old one and
        // leaves two.
        EXPECT_TRUE(map.set(1, std::move(kept)));
        EXPECT_FALSE(kept);
        EXPECT_EQ(cache_entry_t::live, 2);
        EXPECT_TRUE(map.remove(2));
        EXPECT_EQ(cache_entry_t::live, 1);
    }
    EXPECT_EQ(cache_entry_t::live, 0);

    map_tiny_t<int, auto_ptr_t<int>> map;
    map.insert(1, auto_ptr_t<int>(new int(1)));
    // Being const, the pointer can only be copied. Key 2 is absent and key 1 present, so neither
    // call is refused before it reaches the copy.
    const auto_ptr_t<int> value(new int(2));
    EXPECT_DEATH(map.insert(2, value), "trait_copy\\.h\\(.+\\): .*: Attempt to copy an "
                                       "uncopyable object\\.");
    EXPECT_DEATH(map.set(1, value), "Attempt to copy an uncopyable object\\.");
}

} // namespace
} // namespace kelvo
