/*
 * Checks contiguous arrays that grow on the heap, hold a fixed number of elements, or stride over
 * memory owned elsewhere. Many tests use an element type that counts its live objects, so a lost
 * or doubly destroyed element shows as a wrong count when the test ends. Positions are given as an
 * index or a pointer, and an insert hands back the new element, or null when there is no room.
 * Requests that do not fit are reported to the caller, while broken bounds and copies of
 * uncopyable elements stop the process, which the death tests match by source file and message.
 */
#include "k3core/collections/arrays.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Counts live objects, so every construction must be matched by exactly one destruction. A
// moved-from object reads -1, which shows when one is left among the live elements.
struct tracked_t {
    static inline int live = 0;
    int value = 0;

    tracked_t() { ++live; }
    tracked_t(int v) : value(v) { ++live; }
    tracked_t(const tracked_t& other) : value(other.value) { ++live; }
    tracked_t(tracked_t&& other) noexcept : value(other.value) {
        other.value = -1;
        ++live;
    }
    tracked_t& operator=(const tracked_t& other) = default;
    // Assignment leaves live alone, because both objects still exist afterwards. Moving an object
    // onto itself would leave -1 in it, so a needless self-move during a shift shows up in the
    // values.
    tracked_t& operator=(tracked_t&& other) noexcept {
        value = other.value;
        other.value = -1;
        return *this;
    }
    ~tracked_t() { --live; }
};

// Takes the common base, so the same check serves the growing and the fixed-size arrays.
std::vector<int> values_of(const array_t<tracked_t>& a) {
    std::vector<int> out;
    for (const tracked_t& t : a) {
        out.push_back(t.value);
    }
    return out;
}

// Inserting before index count() appends. The ASSERT leaves only this helper, not the calling
// test, so a failed fill is reported while the test goes on with a shorter array.
void fill(array_t<tracked_t>& a, std::initializer_list<int> values) {
    for (int v : values) {
        ASSERT_NE(a.prepend_move(a.count(), tracked_t(v)), nullptr);
    }
}

// The live counter is static and outlives a test, so it is reset before each one. TearDown runs
// after the arrays local to the test body are gone, and by then the count must be back at 0.
class ArraysTest : public testing::Test {
  protected:
    void SetUp() override { tracked_t::live = 0; }
    void TearDown() override { EXPECT_EQ(tracked_t::live, 0) << "an element leaked or died twice"; }
};

// Capacity c becomes 2c + 2 when the array is full: 0, 2, 6, 14, 30. The 15th element is the first
// that does not fit 14, so fifteen inserts are just enough to see the step to 30.
TEST_F(ArraysTest, DynGrowsTwicePlusTwo) {
    array_dyn_t<tracked_t> a;
    std::vector<uint32_t> seen;
    for (int v = 0; v < 15; ++v) {
        a.prepend_move(a.count(), tracked_t(v));
        if (seen.empty() || seen.back() != a.capacity()) {
            seen.push_back(a.capacity());
        }
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{2, 6, 14, 30}));
    EXPECT_EQ(values_of(a), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(tracked_t::live, 15);

    struct request_case_t {
        uint32_t n;
        uint32_t capacity;
    };
    // A request is rounded up to the next growth step and not met exactly: 3 does not fit 2 and
    // gives 6, 15 does not fit 14 and gives 30. Asking for 0 allocates nothing.
    const request_case_t cases[] = {{0, 0}, {1, 2}, {2, 2}, {3, 6}, {7, 14}, {15, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        array_dyn_t<int> b;
        EXPECT_TRUE(b.request_capacity(c.n));
        EXPECT_EQ(b.capacity(), c.capacity);
    }
}

// The growth loop used to run in 32 bits (never ending for n near 2^32, c x size wrapping) and
// count + n could wrap: every request that does not fit 32 bits or memory is refused instead.
TEST_F(ArraysTest, DynRefusesWhatDoesNotFit) {
    array_dyn_t<uint8_t> bytes;
    bytes.prepend_copy(0, uint8_t(7));
    bytes.prepend_copy(1, uint8_t(8));
    const uint8_t* data = bytes.data();
    EXPECT_FALSE(bytes.request_capacity(0xFFFFFFFF));
    EXPECT_FALSE(bytes.request_room(0xFFFFFFFF)); // 2 + 0xFFFFFFFF wraps to 1 in 32 bits
    // Here 2 + 0xFFFFFFFE would wrap to exactly 0. After the three refusals the storage, count and
    // capacity must be what they were, so a caller can go on using the array.
    EXPECT_FALSE(bytes.grow_by(0xFFFFFFFE));
    EXPECT_EQ(bytes.data(), data);
    EXPECT_EQ(bytes.count(), 2u);
    EXPECT_EQ(bytes.capacity(), 2u);

    // 2^32 - 2 records of 1 KiB: 4 TiB, beyond any allocation (a 32-bit byte count wraps to a
    // few KiB).
    struct record_t {
        char bytes[1024];
    };
    array_dyn_t<record_t> records;
    // The growth steps are powers of two less 2, and 0x7FFFFFFF is one more than the step 2^31 -
    // 2, so the capacity to allocate becomes 2^32 - 2 records.
    EXPECT_FALSE(records.request_capacity(0x7FFFFFFF));
    EXPECT_EQ(records.capacity(), 0u);
    EXPECT_EQ(records.data(), nullptr);
}

// Append places the new element after the given position and prepend before it. Index 0xFFFFFFFF
// and pointer data() - 1 both name the place before the first element, so appending there inserts
// at the front.
TEST_F(ArraysTest, InsertsAtEachPosition) {
    array_dyn_t<tracked_t> a;
    EXPECT_EQ(a.append_copy(0xFFFFFFFF, tracked_t(1))->value, 1); // front of an empty array
    EXPECT_EQ(a.prepend_copy(a.count(), tracked_t(4))->value, 4); // i = count appends
    EXPECT_EQ(a.append_copy(0, tracked_t(2))->value, 2);          // after element 0
    EXPECT_EQ(a.prepend_move(2, tracked_t(3))->value, 3);
    EXPECT_EQ(a.append_move(a.data() - 1, tracked_t(0))->value, 0);
    // The array holds 0 to 4 at this point, so data() + 4 is its last element and 5 lands at the
    // end.
    EXPECT_EQ(a.append_move(a.data() + 4, tracked_t(5))->value, 5);
    EXPECT_EQ(a.append_move(0xFFFFFFFF, tracked_t(-2))->value, -2);
    EXPECT_EQ(values_of(a), (std::vector<int>{-2, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(tracked_t::live, 7);
}

TEST_F(ArraysTest, InsertOfOwnElementSurvivesGrowthAndShift) {
    array_dyn_t<std::string> a;
    a.prepend_copy(0, std::string("first element, long enough for the heap"));
    a.prepend_copy(1, std::string("second"));
    ASSERT_EQ(a.capacity(), 2u);
    // Both slots are taken, so the argument refers to storage that this very call replaces. The
    // value has to be secured before the old elements are moved or released.
    a.prepend_copy(0, a[1]); // grows, then shifts a[1] up
    a.append_copy(0xFFFFFFFF, a[0]);
    // Source and destination are the same array: 4 + 4 elements exceed the capacity of 6, so the
    // storage changes while the source is being read. The block must cover the four elements
    // present before the call, hence the i % 4 below.
    a.append_block_copy(a);
    const std::vector<std::string> expected = {"second", "second",
                                               "first element, long enough for the heap", "second"};
    ASSERT_EQ(a.count(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(a[i], expected[i % 4]) << i;
    }
}

TEST_F(ArraysTest, RemoveReturnsPreviousSoLoopsVisitEveryElementOnce) {
    array_dyn_t<tracked_t> a;
    fill(a, {1, 2, 4, 6, 7, 8, 9, 10});
    // Removing the first element returns data() - 1, a position that must not be read, only
    // advanced.
    EXPECT_EQ(a.remove(0u), a.data() - 1);

    std::vector<int> visited;
    for (tracked_t* it = a.data(); it != a.data() + a.count(); ++it) {
        visited.push_back(it->value);
        if (it->value % 2 == 0) {
            // The following elements close the gap, so the next one now sits in the removed slot.
            // Stepping back to the previous position lets the ++it of the loop land on it; without
            // that, 4 would be skipped after 2 is removed.
            it = a.remove(it);
        }
    }
    EXPECT_EQ(visited, (std::vector<int>{2, 4, 6, 7, 8, 9, 10}));
    EXPECT_EQ(values_of(a), (std::vector<int>{7, 9}));
    EXPECT_EQ(tracked_t::live, 2);
}

TEST_F(ArraysTest, RemoveSubsetCompactsStably) {
    array_dyn_t<tracked_t> a;
    fill(a, {0, 1, 2, 3, 4, 5, 6, 7});
    const uint32_t indices[] = {0, 2, 3, 5}; // counted from base 1: elements 1, 3, 4, 6
    // The arguments are the number of indices, the indices and the base added to each. The indices
    // must ascend; a descending pair stops the process, as the death test on bounds shows.
    a._remove_subset(4, indices, 1);
    EXPECT_EQ(values_of(a), (std::vector<int>{0, 2, 5, 7}));
    EXPECT_EQ(tracked_t::live, 4);
}

TEST_F(ArraysTest, GrowResizeClearAndShrink) {
    array_dyn_t<tracked_t> a;
    fill(a, {5});
    // Added elements are default constructed, which for tracked_t means the value 0.
    EXPECT_TRUE(a.grow_by(2));
    EXPECT_EQ(values_of(a), (std::vector<int>{5, 0, 0}));
    EXPECT_TRUE(a.resize(1));
    EXPECT_EQ(values_of(a), (std::vector<int>{5}));
    EXPECT_EQ(tracked_t::live, 1);
    EXPECT_TRUE(a.resize(4));
    EXPECT_EQ(values_of(a), (std::vector<int>{5, 0, 0, 0}));

    const uint32_t capacity = a.capacity();
    // Clearing destroys the elements but keeps the storage for the next fill.
    a.clear();
    EXPECT_EQ(a.count(), 0u);
    EXPECT_EQ(a.capacity(), capacity);
    EXPECT_EQ(tracked_t::live, 0);

    fill(a, {1, 2, 3});
    // Shrinking gives the exact count, 3, which is not one of the growth steps. With no elements
    // left it gives up the storage altogether.
    a.shrink_to_fit();
    EXPECT_EQ(a.capacity(), 3u);
    EXPECT_EQ(values_of(a), (std::vector<int>{1, 2, 3}));
    a.clear();
    a.shrink_to_fit();
    EXPECT_EQ(a.capacity(), 0u);

    array_dyn_t<int*> pointers;
    EXPECT_TRUE(pointers.append_null(3));
    EXPECT_EQ(pointers.count(), 3u);
    EXPECT_EQ(pointers[2], nullptr);
    array_dyn_t<std::string> strings;
    EXPECT_TRUE(strings.grow_by(1));
    EXPECT_EQ(strings[0], "");
}

TEST_F(ArraysTest, LocalArrayNeverGrows) {
    array_local_t<tracked_t, 16> a;
    for (int v = 0; v < 16; ++v) {
        ASSERT_NE(a.prepend_copy(a.count(), tracked_t(v)), nullptr);
    }
    // A full fixed-size array answers an insert with null instead of stopping. The refused
    // temporaries die at the end of their statements, so live stays at 16.
    EXPECT_EQ(a.prepend_copy(a.count(), tracked_t(16)), nullptr);
    EXPECT_EQ(a.append_move(0xFFFFFFFF, tracked_t(-1)), nullptr);
    EXPECT_FALSE(a.grow_by(1));
    // Growing that fails is reported (resize used to say true) and changes nothing.
    EXPECT_FALSE(a.resize(17));
    ASSERT_EQ(a.count(), 16u);
    EXPECT_EQ(a[0].value, 0);
    EXPECT_EQ(a[15].value, 15);
    EXPECT_EQ(tracked_t::live, 16);

    array_local_t<tracked_t, 16> b;
    fill(b, {9});
    b = b;
    // The cast selects assignment from the base type, which accepts an array of any kind and so
    // has to check that the elements fit.
    b = static_cast<const array_t<tracked_t>&>(a);
    EXPECT_EQ(values_of(b), values_of(a));
    array_local_t<tracked_t, 16> c(b);
    EXPECT_EQ(c.data()[15].value, 15);
    EXPECT_FALSE(b.append_block_copy(c)); // 32 do not fit: nothing appended
    EXPECT_EQ(b.count(), 16u);
}

TEST_F(ArraysTest, DynCopiesAndMoves) {
    array_dyn_t<tracked_t> a;
    fill(a, {1, 2, 3});
    array_dyn_t<tracked_t> b(a);
    // Changing the copy must not show in the source, which proves that the elements were
    // duplicated and not shared.
    b[0].value = 10;
    EXPECT_EQ(values_of(a), (std::vector<int>{1, 2, 3}));
    array_dyn_t<tracked_t> c(std::move(b));
    EXPECT_EQ(b.count(), 0u);
    EXPECT_EQ(values_of(c), (std::vector<int>{10, 2, 3}));
    c = a;
    EXPECT_EQ(values_of(c), (std::vector<int>{1, 2, 3}));
    a[2].value = 30;
    // The move hands the contents over and leaves the source without storage. The three elements c
    // held before are destroyed, so 3 objects remain alive and not 6.
    c = std::move(a);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(values_of(c), (std::vector<int>{1, 2, 30}));
    EXPECT_EQ(tracked_t::live, 3);
}

TEST_F(ArraysTest, StoresThroughCopyAndMove) {
    array_dyn_t<std::string> a;
    a.grow_by(2);
    std::string text = "text";
    EXPECT_EQ(a.copy_in(0u, text), a.data());
    EXPECT_EQ(text, "text");
    // move_in takes from a named variable without std::move at the call, so text is emptied here
    // although nothing in the line says so.
    a.move_in(a.data() + 1, text);
    EXPECT_EQ(a[1], "text");
    EXPECT_TRUE(text.empty());
    a.copy_in(a.data() + 1, "other"); // a value type T accepts
    EXPECT_EQ(a[1], "other");
}

TEST_F(ArraysTest, OverAlignedElements) {
    struct alignas(64) block_t {
        float v[4];
    };
    array_dyn_t<block_t> a;
    ASSERT_TRUE(a.grow_by(3));
    // The size of block_t is padded to a multiple of its alignment, so when the first element lies
    // on a 64-byte boundary the others do too.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % 64, 0u);
}

// Owned objects deleted through a virtual destructor.
struct shape_t {
    static inline int live = 0;
    shape_t() { ++live; }
    virtual ~shape_t() { --live; }
};
// The name is freed only if the circle_t destructor runs. The count in shape_t alone would not
// reveal a missed one, but a leak checker would.
struct circle_t : shape_t {
    std::string name = "a circle with a long name, held on the heap";
};

TEST_F(ArraysTest, AutoPtrArrayOwnsAndOnlyMoves) {
    shape_t::live = 0;
    {
        array_dyn_t<auto_ptr_t<shape_t>> a;
        for (int k = 0; k < 5; ++k) {
            a.prepend_move(a.count(), auto_ptr_t<shape_t>(new circle_t));
        }
        auto_ptr_t<shape_t> loose(new circle_t);
        // The array takes the object out of loose, which is left empty; five circles in the array
        // plus this one make 6.
        a.append_move(0u, loose);
        EXPECT_FALSE(loose);
        EXPECT_EQ(shape_t::live, 6);
        a.remove(0u);
        a.resize(3);
        EXPECT_EQ(shape_t::live, 3);
        // Storing over an owned pointer deletes the old circle as the new one comes in, so the
        // count stays at 3.
        a.move_in(0u, auto_ptr_t<shape_t>(new circle_t));
        EXPECT_EQ(shape_t::live, 3);
    }
    EXPECT_EQ(shape_t::live, 0);
}

using death_case_t = std::pair<std::function<void()>, const char*>;

// Each case runs in a child process, so the arrays of the calling test stay as they were for the
// next case. Both file and message are parts of a regular expression, so callers must escape dots
// and other special characters.
void expect_deaths(const std::vector<death_case_t>& cases, const char* file) {
    for (const auto& [run, message] : cases) {
        SCOPED_TRACE(message);
        EXPECT_DEATH(run(), std::string("\\*\\*\\* ERROR \\*\\*\\* : ") + file +
                                "\\(.+\\): .*: " + message);
    }
}

TEST(ArraysDeathTest, BrokenBoundsStop) {
    array_dyn_t<int> a;
    array_dyn_t<int> empty;
    for (int v : {1, 2, 3}) {
        a.prepend_copy(a.count(), v);
    }
    // With three elements, 3 is the first index out of range. The second list is entirely within
    // range and fails only because it descends.
    const uint32_t outside[] = {1, 3};
    const uint32_t unordered[] = {2, 1};
    const char* index = "Index outside array boundaries\\.";
    const char* iterator = "Iterator outside array boundaries\\.";
    // The cases sit just past what is allowed: prepending accepts index 3, the count, but not 4,
    // and appending accepts data() - 1 but not data() - 2. Appending after index 0 of an empty
    // array fails as well, as there is no element 0.
    expect_deaths(
        {
            {[&] { (void)a[3]; }, index},
            {[&] { (void)std::as_const(a)[3]; }, index},
            {[&] { a.element_at(3); }, index},
            {[&] { a.copy_in(3u, 0); }, index},
            {[&] { a.move_in(3u, 0); }, index},
            {[&] { a.remove(3u); }, index},
            {[&] { a._remove_subset(2, outside, 0); }, index},
            {[&] { a._remove_subset(2, unordered, 0); }, index},
            {[&] { a.index_of(a.data() + 3); }, iterator},
            {[&] {
                 // One byte into the first element is inside the storage but not on an element
                 // boundary, so a range check alone would let it through.
                 a.index_of(
                     reinterpret_cast<const int*>(reinterpret_cast<const char*>(a.data()) + 1));
             },
             iterator},
            {[&] { a.copy_in(a.data() - 1, 0); }, iterator},
            {[&] { a.move_in(a.data() + 3, 0); }, iterator},
            {[&] { a.remove(a.data() + 3); }, iterator},
            {[&] { empty.append_copy(0u, 1); }, "Cannot append to array at given index\\."},
            {[&] { a.append_move(3u, 1); }, "Cannot append to array at given index\\."},
            {[&] { a.append_move(a.data() + 3, 1); },
             "Cannot append to array at given iterator\\."},
            {[&] { a.append_move(a.data() - 2, 1); },
             "Cannot append to array at given iterator\\."},
            {[&] { a.prepend_copy(4u, 1); }, "Cannot prepend to array at given index\\."},
        },
        "src/k3core/collections/arrays/arrays_base_impl\\.h");

    // Three elements cannot go into two slots. Assignment has no result to report that with, so it
    // stops like the _or_abort variant, whereas plain append_block_copy returns false.
    array_local_t<int, 2> small;
    expect_deaths(
        {{[&] { small.append_block_copy_or_abort(a); }, "Failed to append_block_copy array\\."}},
        "src/k3core/collections/arrays/arrays_base_impl\\.h");
    expect_deaths({{[&] { small = a; },
                    "Failed to allocate enough elements to accommodate elements of rhs array\\."}},
                  "src/k3core/collections/arrays/arrays_local_impl\\.h");
}

TEST(ArraysDeathTest, CopyingAnUncopyableElementStops) {
    array_dyn_t<auto_ptr_t<int>> a;
    a.prepend_move(0, auto_ptr_t<int>(new int(1)));
    // Being const, this pointer cannot give up its object, so the inserts below can only try to
    // copy it. Such calls compile and stop when they run.
    const auto_ptr_t<int> other(new int(2));
    array_local_t<auto_ptr_t<int>, 4> local;
    const char* message = "Attempt to copy an uncopyable object\\.";
    expect_deaths(
        {
            {[&] { a.append_copy(0xFFFFFFFF, other); }, message},
            {[&] { a.prepend_copy(1u, other); }, message},
            {[&] { a.copy_in(0u, other); }, message},
            {[&] { a.append_block_copy(a); }, message},
            {[&] { local = a; }, message},
            {[&] { array_dyn_t<auto_ptr_t<int>> copy(a); }, message},
        },
        "src/k3core/collections/traits/trait_copy\\.h");
}

TEST(ArrayAdapterTest, StridesOverForeignMemory) {
    // Three 12-byte vertices, each a float position x and two more floats.
    float vertices[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    array_adapter_t<float> xs(vertices, 12, 3);
    // The stride counts bytes and not floats: element 2 starts 2 * 12 = 24 bytes after the base,
    // at vertices[6].
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&xs[2]) - xs.base, 24);
    EXPECT_EQ(xs[2], 2.0f);
    // The adapter refers to the vertices and holds no copy, so writing element 1 changes the float
    // at byte 12, vertices[3].
    xs[1] = 5.0f;
    EXPECT_EQ(vertices[3], 5.0f);
    EXPECT_DEATH(xs[3], "arrays?_adapter\\.h\\(.+\\): .*: Index outside array adapter "
                        "boundaries\\.");
}

} // namespace
} // namespace kelvo
