/*
 * Checks the string classes over their storage kinds: read-only views, aliases, fixed buffers that
 * cut text, and heap buffers that grow. Shared expectations are that null reads as empty text,
 * that a result is terminated even when cut, and that a call returns false when the full result
 * could not be stored. Heap behaviour is observed through a static test allocator that records
 * sizes, counts live buffers and can refuse requests; a fixture resets it before each test and
 * checks for leaks afterwards.
 */
#include "k3core/strings/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

// Records every allocation size; can be told to fail.
struct test_allocator_t {
    // The string type gets the allocator as a type and not as an object, so its state is static
    // and shared by every test string.
    static inline std::vector<uint32_t> sizes;
    static inline int live = 0;
    static inline bool fail = false;
    static char* allocate(uint32_t n) {
        // A refused request is neither recorded nor counted, so sizes and live describe successful
        // allocations only.
        if (fail)
            return nullptr;
        sizes.push_back(n);
        ++live;
        return new char[n];
    }
    static void release(char* buffer) {
        --live;
        delete[] buffer;
    }
};
using test_string_t = string_dyn_t<test_allocator_t>;

// Static allocator state outlives a test, and one test ends with fail still set, so SetUp has to
// restore all three fields. TearDown runs after the test's local strings are destroyed, which is
// why live must be zero by then. It also checks that nobody wrote to the empty buffer that strings
// without storage share.
class HeapStringTest : public testing::Test {
  protected:
    void SetUp() override {
        test_allocator_t::sizes.clear();
        test_allocator_t::fail = false;
        test_allocator_t::live = 0;
    }
    void TearDown() override {
        EXPECT_EQ(test_allocator_t::live, 0);
        EXPECT_EQ(mstring_shared_empty[0], 0);
    }
};

TEST(StringTest, ReadingTreatsNullAsEmptyAndComparesUnsignedBytes) {
    struct case_t {
        const char* a;
        const char* b;
        uint32_t n;
        int compare;
    };
    // The byte 0xe9 is 233 and sorts after 'z' (122); as a signed char it would be negative and
    // sort before it. A limit of 2 makes "abc" and "abd" equal, and a limit of 0 makes any two
    // texts equal.
    const case_t cases[] = {
        {"abc", "abc", STRING_WHOLE, 0},
        {"abc", "abd", STRING_WHOLE, -1},
        {"abd", "abc", STRING_WHOLE, 1},
        {"ab", "abc", STRING_WHOLE, -1},
        {"abc", "abd", 2, 0},
        {"\xe9", "z", STRING_WHOLE, 1},
        {nullptr, "", STRING_WHOLE, 0},
        {nullptr, "a", STRING_WHOLE, -1},
        {"a", nullptr, 1, 1},
        {"abc", "xyz", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null") << " n " << c.n);
        EXPECT_EQ(string(c.a).compare(string(c.b), c.n), c.compare);
        // The two equality calls take no limit, so they can be compared only with the cases that
        // use the whole text.
        if (c.n == STRING_WHOLE) {
            EXPECT_EQ(string(c.a).string_equal(string(c.b)), c.compare == 0);
            EXPECT_EQ(string(c.a).differs(string(c.b)), c.compare != 0);
        }
    }

    EXPECT_EQ(string(nullptr).length(), 0u);
    // The argument caps the result: 3 of the 5 characters here, while a cap beyond the end has no
    // effect.
    EXPECT_EQ(string("hello").length(3), 3u);
    EXPECT_EQ(string("hi").length(10), 2u);

    EXPECT_TRUE(string("textures/a.tga").string_starts_with("textures/"));
    EXPECT_TRUE(string("abc").string_starts_with(""));
    EXPECT_FALSE(string("ab").string_starts_with("abc"));
    EXPECT_TRUE(string("a.tga").ends_with(".tga"));
    EXPECT_FALSE(string("ga").ends_with(".tga"));
    EXPECT_FALSE(string(nullptr).ends_with("x"));
    EXPECT_TRUE(string("-").differs("x"));
    EXPECT_FALSE(string("-").differs("-"));
}

TEST(StringTest, FixedStringCutsTerminatesAndReportsFalse) {
    string_local_t<4> s;
    EXPECT_FALSE(s.assign("abcdef"));
    EXPECT_STREQ(s.data, "abc");
    EXPECT_TRUE(s.assign("abc"));
    EXPECT_STREQ(s.data, "abc");

    EXPECT_FALSE(s.append_char('d'));
    EXPECT_STREQ(s.data, "abc");
    // Appending a zero character adds no text, so it succeeds even though the buffer is full.
    EXPECT_TRUE(s.append_char(0));

    s.assign("a");
    // An append that does not fit keeps what it can: two of the three characters go in behind "a".
    EXPECT_FALSE(s.append("xyz"));
    EXPECT_STREQ(s.data, "axy");
    EXPECT_FALSE(s.reserve(5));
    EXPECT_EQ(s.capacity(), 4u);
}

TEST(StringTest, FixedStringCopyOwnsItsBuffer) {
    string_local_t<8> a("abc");
    string_local_t<8> b(a);
    string_local_t<8> c;
    // Changing the source after both copies shows whether either of them still points into its
    // buffer.
    c = a;
    a.assign("xyz");
    EXPECT_STREQ(b.data, "abc");
    EXPECT_STREQ(c.data, "abc");
    EXPECT_NE(b.data, a.data);
}

TEST(StringTest, AssignRangeCopiesTheRequestedSlice) {
    struct case_t {
        const char* before;
        uint32_t at;
        uint32_t from;
        uint32_t count;
        const char* after;
        bool ok;
    };
    // The slice is written at offset "at" and ends the text there. With "abcdef" and offset 6, one
    // more character makes seven, which just fits eight bytes; at offset 3 all of "hello" would
    // need nine, so the last letter is lost.
    const case_t cases[] = {
        {"", 0, 3, STRING_WHOLE, "lo", true},
        {"", 0, 9, STRING_WHOLE, "", true},
        {"", 0, 9, 2, "", true}, // short count starting past the source's end
        {"", 0, 5, 2, "", true},
        {"", 0, 1, 3, "ell", true},
        {"", 0, 3, 0xFFFFFFF0u, "lo", true}, // from + count overflows
        {"abcdef", 2, 0, STRING_WHOLE, "abhello", true},
        {"abcdef", 2, 0, 0, "ab", true},
        {"abcdef", 6, 4, 1, "abcdefo", true},
        {"abcdef", 3, 0, STRING_WHOLE, "abchell", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.before << " at " << c.at << " from " << c.from << " count " << c.count);
        string_local_t<8> fixed(c.before);
        EXPECT_EQ(fixed.assign_range("hello", c.at, c.from, c.count), c.ok);
        EXPECT_STREQ(fixed.data, c.after);

        string_heap_t heap(c.before);
        EXPECT_TRUE(heap.assign_range("hello", c.at, c.from, c.count));
        // The heap string can grow, so it must hold the uncut result. The check on "from" is
        // needed because substr throws when the start lies past the end.
        std::string expected = std::string(c.before).substr(0, c.at) +
                               (c.from < 5 ? std::string("hello").substr(c.from, c.count) : "");
        EXPECT_STREQ(heap.data, expected.c_str());
    }
}

// The source may be the string's own text, overlapping where it is written, in either direction.
TEST(StringTest, AssignRangeWithinTheSameText) {
    // Source bytes 0 to 2 and target bytes 2 to 4 share byte 2. A plain forward copy would
    // overwrite the 'c' before reading it and give "ababa". The second call moves text the other
    // way, one place to the left.
    string_local_t<16> s("abcdef");
    EXPECT_TRUE(s.assign_range(string(s.data), 2, 0, 3));
    EXPECT_STREQ(s.data, "ababc");
    EXPECT_TRUE(s.assign_range(string(s.data + 1), 0, 0, STRING_WHOLE));
    EXPECT_STREQ(s.data, "babc");
}

TEST(StringTest, NullOrEmptySourceGivesEmptyText) {
    string_local_t<8> fixed("abc");
    EXPECT_TRUE(fixed.assign(string(nullptr)));
    EXPECT_STREQ(fixed.data, "");
    string_heap_t heap("abc");
    heap = static_cast<const char*>(nullptr);
    EXPECT_STREQ(heap.data, "");
}

TEST(StringTest, AppendingAStringToItselfSurvivesTheReallocation) {
    // The doubled text needs a new buffer while the source still points into the old one, so the
    // old one must stay readable until the copy is done. The second append does the same from the
    // middle: offset 4 of "abcabc" is "bc".
    string_heap_t s("abc");
    EXPECT_TRUE(s.append(s));
    EXPECT_STREQ(s.data, "abcabc");
    EXPECT_TRUE(s.append(string(s.data + 4)));
    EXPECT_STREQ(s.data, "abcabcbc");
}

TEST_F(HeapStringTest, GrowsToExactlyWhatItNeedsAndSharesTheEmptyBuffer) {
    test_string_t s;
    EXPECT_EQ(s.data, mstring_shared_empty);
    EXPECT_EQ(s.capacity(), 0u);

    EXPECT_TRUE(s.append("hello"));
    EXPECT_TRUE(s.append(" world"));
    EXPECT_TRUE(s.append_char('!'));
    EXPECT_STREQ(s.data, "hello world!");
    // Each size is the new length plus the terminator: 5 + 1, 11 + 1 and 12 + 1, with no spare
    // room added.
    EXPECT_EQ(test_allocator_t::sizes, (std::vector<uint32_t>{6, 12, 13}));

    // Shorter text reuses the buffer; it never shrinks.
    EXPECT_TRUE(s.assign("hi"));
    EXPECT_EQ(s.capacity(), 13u);
    EXPECT_TRUE(s.reserve(4));
    EXPECT_EQ(test_allocator_t::sizes.size(), 3u);

    // Constructing from empty text does allocate one byte for the terminator, unlike assigning
    // empty text to a string that has no buffer yet.
    test_string_t empty("");
    EXPECT_EQ(empty.capacity(), 1u);

    // Empty results on an empty string write nothing and allocate nothing.
    test_string_t unused;
    EXPECT_TRUE(unused.assign(""));
    // The second argument is the start within the source, and 5 is its end, so there is nothing to
    // append.
    EXPECT_TRUE(unused.append("hello", 5));
    EXPECT_TRUE(unused.format("%s", ""));
    unused.string_trim();
    EXPECT_EQ(unused.replace_char('a', 'b'), 0u);
    EXPECT_EQ(unused.data, mstring_shared_empty);
}

TEST_F(HeapStringTest, MoveHandsOverTheBuffer) {
    test_string_t a("text");
    const char* buffer = a.data;
    test_string_t b(std::move(a));
    EXPECT_EQ(b.data, buffer);
    EXPECT_EQ(b.capacity(), 5u);
    EXPECT_EQ(a.data, mstring_shared_empty);
    EXPECT_EQ(a.capacity(), 0u);

    test_string_t c("other");
    c = std::move(b);
    EXPECT_EQ(c.data, buffer);
    EXPECT_EQ(b.data, mstring_shared_empty);
    // Only the moved buffer is alive: the one that held "other" was released, and the two sources
    // are back on the shared empty buffer.
    EXPECT_EQ(test_allocator_t::live, 1);

    test_string_t copy(c);
    EXPECT_NE(copy.data, c.data);
    EXPECT_STREQ(copy.data, "text");
}

TEST_F(HeapStringTest, FailedAllocationLeavesTheStringAndReportsFalse) {
    // This string gets its three bytes before failures are switched on, so the test covers a
    // string with a buffer as well as one without.
    test_string_t grown("ab");
    test_allocator_t::fail = true;

    test_string_t empty;
    EXPECT_FALSE(empty.reserve(4));
    EXPECT_FALSE(empty.assign("abc"));
    EXPECT_FALSE(empty.append_char('x'));
    EXPECT_FALSE(empty.format("%d", 42));
    EXPECT_EQ(empty.data, mstring_shared_empty);
    EXPECT_EQ(empty.capacity(), 0u);

    const char* buffer = grown.data;
    // Growing must get the new buffer before giving up the old one, otherwise a refusal would lose
    // the text.
    EXPECT_FALSE(grown.append("cdef"));
    EXPECT_FALSE(grown.append_char('c'));
    EXPECT_EQ(grown.data, buffer);
    EXPECT_STREQ(grown.data, "ab");
    // Unlike append, a format that cannot grow still writes: "xyz" needs four bytes, so the three
    // present end up with "xy" and the terminator.
    EXPECT_FALSE(grown.format("%s", "xyz"));
    EXPECT_STREQ(grown.data, "xy");
    EXPECT_EQ(grown.capacity(), 3u);

    // A constructor has no result to return, so failure shows only in the string being empty.
    test_string_t failed_copy("never");
    EXPECT_EQ(failed_copy.data, mstring_shared_empty);
}

TEST(StringTest, AliasIsCopiedIntoAHeapString) {
    static const char type_name[] = "vehicle";
    string_alias_t alias(type_name);
    string_heap_t copy(alias);
    // The heap string must not adopt the alias's pointer, since it would then release a static
    // array that no allocator handed out.
    EXPECT_NE(copy.data, type_name);
    EXPECT_STREQ(copy.data, "vehicle");
}

TEST(StringTest, FormatGrowsHeapStringsAndCutsFixedOnes) {
    std::string long_text(300, 'x');
    string_local_t<256> fixed;
    EXPECT_FALSE(fixed.format("%s", long_text.c_str()));
    EXPECT_EQ(fixed.length(), 255u);

    string_heap_t heap;
    EXPECT_TRUE(heap.format("%s-%d", long_text.c_str(), 7));
    EXPECT_EQ(heap.length(), 302u);
    // 300 characters, a dash and one digit make 302, plus one byte for the terminator.
    EXPECT_EQ(heap.capacity(), 303u);

    EXPECT_TRUE(fixed.format("%s", "short"));
    EXPECT_STREQ(fixed.data, "short");

    char buffer[8];
    EXPECT_FALSE(string_format_bounded(buffer, sizeof buffer, "%s", "abcdefghij"));
    EXPECT_STREQ(buffer, "abcdefg");
    // Seven digits and the terminator fill the eight bytes exactly, the longest text that still
    // counts as complete.
    EXPECT_TRUE(string_format_bounded(buffer, sizeof buffer, "%d", 1234567));
    EXPECT_STREQ(buffer, "1234567");
}

TEST(StringTest, TrimAndLastNonBlank) {
    const std::pair<const char*, const char*> trims[] = {
        {" \t \t", ""}, {" a b ", "a b"}, {"\r\n\fx\t", "x"}, {"", ""}, {"ab", "ab"},
    };
    for (const auto& [in, out] : trims) {
        SCOPED_TRACE(in);
        string_heap_t heap(in);
        heap.string_trim();
        EXPECT_STREQ(heap.data, out);
        string_local_t<16> fixed(in);
        fixed.string_trim();
        EXPECT_STREQ(fixed.data, out);
    }

    string_heap_t s("ab \t");
    // The argument is the first index to look at. The last non-blank is 'b' at 1; from index 2 on
    // there are only blanks, which gives -1.
    EXPECT_EQ(s.string_find_last_not_ws(0), 1);
    EXPECT_EQ(s.string_find_last_not_ws(1), 1);
    EXPECT_EQ(s.string_find_last_not_ws(2), -1);
    EXPECT_EQ(string_heap_t("  ").string_find_last_not_ws(0), -1);
}

TEST(StringTest, ReplaceAllAndReplaceChar) {
    struct case_t {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* out;
    };
    // Matches are taken from the left and do not overlap, so "aaa" becomes "b" and a leftover "a".
    // Replaced text is not searched again, or "x" to "xx" would never end.
    const case_t cases[] = {
        {"a.b.c", ".", "::", "a::b::c"}, {"aaa", "aa", "b", "ba"}, {"abc", "x", "y", "abc"},
        {"$x$", "$", "", "x"},           {"", "a", "b", ""},       {"xx", "x", "xx", "xxxx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        string_heap_t out("stale");
        EXPECT_TRUE(string_heap_t(c.text).replace_all(out, c.pattern, c.replacement));
        EXPECT_STREQ(out.data, c.out);
    }

    string_local_t<6> small;
    // The full result "a::b::c" has seven characters and the buffer takes five, so the cut falls
    // inside the second replacement.
    EXPECT_FALSE(string_heap_t("a.b.c").replace_all(small, ".", "::"));
    EXPECT_STREQ(small.data, "a::b:");

    string_heap_t path("a\\b\\c");
    // The result is 5, the length of the text, although only two characters are replaced.
    EXPECT_EQ(path.replace_char('\\', '/'), 5u);
    EXPECT_STREQ(path.data, "a/b/c");
}

TEST(StringDeathTest, BrokenRulesAreFatal) {
    string_local_t<4> fixed("abc");
    // Index 3 is the last of the four bytes, so writing the terminator's place is allowed; index 4
    // is the first one outside.
    fixed[3] = 0;
    EXPECT_DEATH(fixed[4] = 'x', "mstring_t::operator\\[\\].*: mstring_t bounds check failed");
    string_heap_t empty;
    // A string without its own buffer has no valid index, not even 0, which keeps writes away from
    // the shared empty buffer.
    EXPECT_DEATH(empty[0] = 'x', "mstring_t bounds check failed");
    string_heap_t out;
    EXPECT_DEATH(string_heap_t("abc").replace_all(out, "", "x"), "pattern must not be empty");
}

} // namespace
} // namespace kelvo
