/*
 * Feeds small SII texts to the unit loader and checks both the units that come out and the exact
 * messages logged when a load fails. A test writes its files with put, creates a problems_t before
 * loading so that the messages are captured, then calls load or load_text, or drives a unit_load_t
 * itself where it needs a particular file object. The roots it gets back own the rest of their
 * trees. Destruction is deferred, so a test that compares test_units_in_memory with baseline must
 * first drop its owners and then call unit_flush_deferred_destroy.
 */
#include "sii_test_support.h"
#include "ufs/cipher.h"
#include "ufs/cipher_scramble.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

using sii_test::named;

std::string units_text(const std::string& body) {
    return "SiiNunit\n{\n" + body + "}\n";
}

// The warning and error lines logged while it exists, without their level.
struct problems_t {
    // Each captured line starts with a digit and a colon for its level. Levels other than 1 and 3
    // are dropped, so extra output at those levels does not disturb the line indexes or the exact
    // comparisons made on the result.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const std::string& line : log.lines) {
            // With a start position of 0, rfind can match only at the very beginning, which makes
            // it a prefix test. A "3:" further inside a message does not count.
            if (line.rfind("1:", 0) == 0 || line.rfind("3:", 0) == 0) {
                out.push_back(line.substr(2));
            }
        }
        return out;
    }
    // True when block appears in the lines as a contiguous run.
    bool has(const std::vector<std::string>& block) const {
        // lines() builds a new vector on each call, so one copy is kept here for the whole search;
        // iterators from two separate calls could not be compared.
        const std::vector<std::string> all = lines();
        // Adding the block size to i, instead of subtracting it from all.size(), keeps the
        // unsigned arithmetic from wrapping when the block is longer than the log. With 1 line
        // logged and a block of 2, 0 + 2 <= 1 is false and the search ends at once without a
        // match. An empty block would match any log, so an expected block must hold at least one
        // line.
        for (size_t i = 0; i + block.size() <= all.size(); ++i) {
            if (std::equal(block.begin(), block.end(), all.begin() + long(i))) {
                return true;
            }
        }
        return false;
    }

    // Capturing is tied to the lifetime of this member, so a problems_t has to be created before
    // the load it observes and still be alive when its lines are read.
    test_unit_messages_t log;
};

// Used as the failure text of an expectation, where it shows what was really logged, one indented
// line for each message.
std::string dump(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += "  " + line + "\n";
    }
    return out;
}

using SiiReaderTest = sii_test::sii_fixture_t;

// One row per reader message, each with the context lines that precede it. Every failed load
// leaves no unit and no name of its file behind.
TEST_F(SiiReaderTest, EveryFailureIsReportedWithItsContextAndLeavesNothing) {
    struct failure_case_t {
        const char* name;
        // Pairs of path and content. The order matters for the first entry alone; the others are
        // there to be found by include directives.
        std::vector<std::pair<std::string, std::string>> files; // the first one is loaded
        // Must appear as an unbroken run in the log. Other messages may come before or after it,
        // so a row need not list what the loader adds later.
        std::vector<std::string> block;
    };
    const std::string ten_lines = "test_values : a {\n#4\n#5\n#6\n#7\n#8\n#9\n"
                                  "@include \"inc.sii\"\n";
    // The context shows when a fault is found. One met while reading a line gives file and line,
    // while a reference that can be judged only once the whole text is read, such as a dangling
    // link, gives the file alone. For a fault in an included file the innermost file comes first,
    // then one "Included at" line for each level outwards. Numbers are reported as parsed, before
    // they are narrowed to the attribute: nil shows as 18446744073709551615, which is 2^64 - 1,
    // even for 'u32_nonil_value'.
    const failure_case_t cases[] = {
        {"unknown type",
         {{"/t.sii", units_text("nope : a {\n}\n")}},
         {"[unit] File '/t.sii', line 3:", "[unit] The 'nope' is not a unit type name."}},
        {"type name in the wrong case",
         {{"/t.sii", units_text("Test_values : a {\n}\n")}},
         {"[unit] File '/t.sii', line 3:", "[unit] The 'Test_values' is not a unit type name."}},
        {"abstract class",
         {{"/t.sii", units_text("test_abstract : a {\n}\n")}},
         {"[unit] File '/t.sii', line 3:",
          "[unit] The 'test_abstract' is an abstract unit type; it can not be instantiated."}},
        {"name format",
         {{"/t.sii", units_text("test_values : abcdefghijklm {\n}\n")}},
         {"[unit] File '/t.sii', line 3:",
          "[unit] The unit name 'abcdefghijklm' is in wrong format."}},
        {"name of an existing unit",
         {{"/t.sii", units_text("test_values : a {\n}\ntest_bare : Taken {\n}\n")}},
         {"[unit] File '/t.sii', line 5:",
          "[unit] The unit name 'Taken' is already taken by an existing unit (of type "
          "'test_values')."}},
        {"name declared twice",
         {{"/t.sii", units_text("test_values : a {\n}\ntest_bare : a {\n}\n")}},
         {"[unit] File '/t.sii', line 5:",
          "[unit] The unit name 'a' is already taken by an existing unit (of type "
          "'test_values')."}},
        {"no such attribute",
         {{"/t.sii", units_text("test_values : a {\n nope: 1\n}\n")}},
         {"[unit] File '/t.sii', line 4:",
          "[unit] The unit 'a' of type 'test_values' has no attribute named 'nope'."}},
        {"element out of order",
         {{"/t.sii", units_text("test_values : a {\n float_array[]: 0\n float_array[2]: 0\n}\n")}},
         {"[unit] File '/t.sii', line 5:",
          "[unit] The values in array attribute 'float_array' of unit 'a' (of type "
          "'test_values') must be specified in order - trying to set the element 2 of array of "
          "size 1."}},
        {"element below the count",
         {{"/t.sii", units_text("test_values : a {\n float_array[]: 0\n float_array[]: 0\n"
                                " float_array[1]: 0\n}\n")}},
         {"[unit] File '/t.sii', line 6:",
          "[unit] The values in array attribute 'float_array' of unit 'a' (of type "
          "'test_values') must be specified in order - trying to set the element 1 of array of "
          "size 2."}},
        {"count beyond 32 bits",
         {{"/t.sii", units_text("test_values : a {\n float_array: 4294967296\n}\n")}},
         {"[unit] File '/t.sii', line 4:",
          "[unit] The requested length of the array attribute 'float_array' of unit 'a' (of type "
          "'test_values') is too large."}},
        {"text too long",
         {{"/t.sii", units_text("test_values : a {\n string_value: \"seventeen chars!!\"\n}\n")}},
         {"[unit] File '/t.sii', line 4:",
          "[unit] The requested value 'seventeen chars!!' of the attribute 'string_value' of unit "
          "'a' (of type 'test_values') is out of the attribute domain."}},
        {"not a token",
         {{"/t.sii", units_text("test_values : a {\n token_array[]: \"a-b\"\n}\n")}},
         {"[unit] File '/t.sii', line 4:",
          "[unit] The requested value 'a-b' of the attribute 'token_array' of unit 'a' (of type "
          "'test_values') is out of the attribute domain."}},
        {"real above its range",
         {{"/t.sii", units_text("test_values : a {\n float_value: 2.5\n}\n")}},
         {"[unit] File '/t.sii', line 4:",
          "[unit] The requested value '2.5' of the attribute 'float_value' of unit 'a' (of type "
          "'test_values') is out of the attribute domain."}},
        {"2D vector out of range",
         {{"/t.sii", units_text("test_values : a {\n float2_value: (0.5, 3)\n}\n")}},
         {"[unit] File '/t.sii', line 4:",
          "[unit] The requested value '(0.5, 3)' of the attribute 'float2_value' of unit 'a' (of "
          "type 'test_values') is out of the attribute domain."}},
        {"3D vector out of range",
         {{"/t.sii", units_text("test_values : a {\n float3_array[]: (0, 0, 4)\n}\n")}},
         {"[unit] File '/t.sii', line 4:",
          "[unit] The requested value '(0, 0, 4)' of the attribute 'float3_array' of unit 'a' (of "
          "type 'test_values') is out of the attribute domain."}},
        {"4D vector out of range",
         {{"/t.sii", units_text("test_values : a {\n float4_value: (0, 0, 0, -1)\n}\n")}},
         {"[unit] File '/t.sii', line 4:",
          "[unit] The requested value '(0, 0, 0, -1)' of the attribute 'float4_value' of unit 'a' "
          "(of type 'test_values') is out of the attribute domain."}},
        {"signed above its range",
         {{"/t.sii", units_text("test_values : a {\n int_value: 11\n}\n")}},
         {"[unit] File '/t.sii', line 4:",
          "[unit] The requested value 11 of the attribute 'int_value' of unit 'a' (of type "
          "'test_values') is out of the attribute domain."}},
        {"signed beyond 32 bits",
         {{"/t.sii", units_text("test_values : a {\n s32_value: -2147483649\n}\n")}},
         {"[unit] File '/t.sii', line 4:",
          "[unit] The requested value -2147483649 of the attribute 's32_value' of unit 'a' (of "
          "type 'test_values') is out of the attribute domain."}},
        {"unsigned below its range",
         {{"/t.sii", units_text("test_values : a {\n uint_value: 0\n}\n")}},
         {"[unit] File '/t.sii', line 4:",
          "[unit] The requested value 0 of the attribute 'uint_value' of unit 'a' (of type "
          "'test_values') is out of the attribute domain."}},
        {"nil without nil",
         {{"/t.sii", units_text("test_values : a {\n u32_nonil_value: nil\n}\n")}},
         {"[unit] File '/t.sii', line 4:",
          "[unit] The requested value 18446744073709551615 of the attribute 'u32_nonil_value' of "
          "unit 'a' (of type 'test_values') is out of the attribute domain."}},
        {"signed 64 below its range",
         {{"/t.sii", units_text("test_values : a {\n s64_value: -1099511627777\n}\n")}},
         {"[unit] File '/t.sii', line 4:",
          "[unit] The requested value -1099511627777 of the attribute 's64_value' of unit 'a' (of "
          "type 'test_values') is out of the attribute domain."}},
        {"unsigned 64 above its range",
         {{"/t.sii", units_text("test_values : a {\n u64_value: nil\n}\n")}},
         {"[unit] File '/t.sii', line 4:",
          "[unit] The requested value 18446744073709551615 of the attribute 'u64_value' of unit "
          "'a' (of type 'test_values') is out of the attribute domain."}},
        {"enumeration number beyond 32 bits",
         {{"/t.sii", units_text("test_values : a {\n enum_value: 4294967296\n}\n")}},
         {"[unit] File '/t.sii', line 4:",
          "[unit] The requested value 4294967296 of the attribute 'enum_value' of unit 'a' (of "
          "type 'test_values') is too large."}},
        {"enumeration number without a name",
         {{"/t.sii", units_text("test_values : a {\n enum_value: 7\n}\n")}},
         {"[unit] The requested value '7' is outside the domain of the attribute 'enum_value' of "
          "unit 'a' (of type 'test_values')."}},
        {"enumeration name in the wrong case",
         {{"/t.sii", units_text("test_values : a {\n enum_array[]: Check\n}\n")}},
         {"[unit] The requested value 'Check' is outside the domain of the attribute "
          "'enum_array' of unit 'a' (of type 'test_values')."}},
        {"link to an existing unit of the wrong class",
         {{"/t.sii", units_text("test_values : a {\n link_value: plain\n}\n")}},
         {"[unit] File '/t.sii', line 4:",
          "[unit] The requested value 'plain' of the attribute 'link_value' of unit 'a' (of type "
          "'test_values') is out of the attribute domain."}},
        {"link to a later unit of the wrong class",
         {{"/t.sii", units_text("test_values : a {\n link_array[]: b\n}\nunit : b {\n}\n")}},
         {"[unit] File '/t.sii':",
          "[unit] The requested value 'b' of the attribute 'link_array' of unit 'a' (of type "
          "'test_values') is out of the attribute domain."}},
        {"owner of an existing unit",
         {{"/t.sii", units_text("test_values : a {\n owner_value: taken\n}\n")}},
         {"[unit] File '/t.sii', line 4:",
          "[unit] The unit name 'taken', referenced in the attribute 'owner_value' of unit 'a' (of "
          "type 'test_values') is already taken."}},
        {"two owners",
         {{"/t.sii", units_text("test_values : a {\n owner_value: b\n owner_array[]: b\n}\n"
                                "test_values : b {\n}\n")}},
         {"[unit] File '/t.sii', line 5:",
          "[unit] The unit 'b', referenced in the attribute 'owner_array' of unit 'a' (of type "
          "'test_values') is already owned by something else."}},
        {"dangling link",
         {{"/t.sii", units_text("test_values : a {\n link_value: ghost\n}\n")}},
         {"[unit] File '/t.sii':",
          "[unit] The unit 'a' of type 'test_values' has dangling pointer (to 'ghost') in the "
          "attribute named 'link_value'.",
          "[unit] File '/t.sii':", "[unit] The pointer to 'ghost' looks like dangling pointer."}},
        {"dangling owner",
         {{"/t.sii", units_text("test_values : a {\n owner_array[]: null\n owner_array[]: "
                                ".ghost\n}\n")}},
         {"[unit] File '/t.sii':",
          "[unit] The unit 'a' of type 'test_values' has dangling pointer (to "
          "'_nameless.ghost') in the attribute named 'owner_array'."}},
        {"units owning each other",
         {{"/t.sii", units_text("test_values : a {\n owner_value: b\n}\n"
                                "test_values : b {\n owner_value: a\n}\n")}},
         {"[unit] Units of the file '/t.sii' own each other in a ring that no other unit "
          "holds."}},
        {"scanner error",
         {{"/t.sii", units_text("test_values : a\n{\n float_value 1\n}\n")}},
         {"[unit] File '/t.sii', line 5:", "Expecting ':', found '1'"}},
        {"error in an included file",
         {{"/t.sii", units_text(ten_lines + "}\n")},
          {"/inc.sii", " float_value: 0.5\n int_value: 3\n float_value: x\n"}},
         {"[unit] File '/inc.sii', line 3:", "Included at '/t.sii', line 10:",
          "Expecting real number, found 'x'"}},
        {"error after an include",
         {{"/t.sii", units_text(ten_lines + " bogus: 1\n}\n")}, {"/inc.sii", " int_value: 3\n"}},
         {"[unit] File '/t.sii', line 11:",
          "[unit] The unit 'a' of type 'test_values' has no attribute named 'bogus'."}},
        {"nested includes",
         {{"/t.sii", units_text("test_values : a {\n@include \"sub/one.sii\"\n}\n")},
          {"/sub/one.sii", "\n@include \"two.sii\"\n"},
          {"/sub/two.sii", "}\ntest_values : b {\n int_value: -1\n}\n"}},
         {"[unit] File '/sub/two.sii', line 3:", "Included at '/sub/one.sii', line 2:",
          "Included at '/t.sii', line 4:",
          "[unit] The requested value -1 of the attribute 'int_value' of unit 'b' (of type "
          "'test_values') is out of the attribute domain."}},
        {"missing include",
         {{"/ui/menu/main.sii",
           units_text("test_values : a {\n@include \"../common/x.sii\"\n}\n")}},
         {"[unit] File '/ui/menu/main.sii', line 4:",
          "Failed to open the file '/ui/menu/../common/x.sii'."}},
        {"end of the text inside a unit",
         {{"/t.sii", "SiiNunit\n{\ntest_values : a {\n"}},
         {"[unit] File '/t.sii':", "Unexpected end of file."}},
        {"blank before the magic",
         {{"/t.sii", " SiiNunit{}"}},
         {"[unit] The file '/t.sii' does not contain serialised units - missing magic mark."}},
        {"byte-order mark before the magic",
         {{"/t.sii", "\xEF\xBB\xBFSiiNunit{}"}},
         {"[unit] The file '/t.sii' does not contain serialised units - missing magic mark."}},
        {"magic in lower case",
         {{"/t.sii", "siinunit{}"}},
         {"[unit] The file '/t.sii' does not contain serialised units - missing magic mark."}},
        {"shorter than the magic",
         {{"/t.sii", "SiiNu"}},
         {"[unit] The file '/t.sii' does not contain serialised units. (reported size 5 < 8)"}},
        {"no opening brace",
         {{"/t.sii", "SiiNunit\nx"}},
         {"[unit] File '/t.sii', line 2:", "Expecting '{', found 'x'",
          "[unit] The file '/t.sii' does not contain serialised units. (scan_open)"}},
    };
    for (const failure_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // These two units exist before the load and belong to the test, not to the file. The rows
        // on taken names need the first one; 'Taken' clashes with it because unit names are
        // compared without regard to case, whereas the type name 'Test_values' is refused for its
        // capital letter. Both units are made anew for each row, so that the memory count can
        // return to baseline at the end of every pass.
        owner_ptr_t<unit_base_t> taken(make("taken"));
        // A unit of the plain base class, which 'link_value' must refuse. It exists already when
        // the reference is read, so that row expects the error with a line number, unlike the row
        // whose wrong unit is declared later in the text.
        owner_ptr_t<unit_base_t> plain(make<unit_t>("plain", &unit_t::descriptor));
        // The loop never removes a file again, so a row that relies on a file being absent needs a
        // path that no earlier row has written, as '/ui/common/x.sii' is here.
        for (const auto& file : c.files) {
            put(file.first, file.second);
        }
        problems_t problems;
        std::vector<owner_ptr_t<unit_base_t>> roots;
        EXPECT_FALSE(load(c.files[0].first, &roots));
        // A failed load must hand over no partial result, even when some units were complete
        // before the fault, as in the rows where the second unit is the faulty one.
        EXPECT_TRUE(roots.empty());
        EXPECT_TRUE(problems.has(c.block)) << dump(problems.lines());
        // The test's own two units count towards test_units_in_memory as well, so they have to go
        // before the flush and the comparison.
        taken.reset();
        plain.reset();
        unit_flush_deferred_destroy();
        EXPECT_EQ(test_units_in_memory, baseline);
        // These are the names that the rows declare or refer to. 'ghost' and '_nameless.ghost' are
        // never declared, so finding one would mean that a placeholder for an unresolved reference
        // was left behind. 'taken' was released above and must be gone too; if it lingered, the
        // next row could not make it again.
        for (const char* name : {"a", "b", "ghost", "_nameless.ghost", "taken"}) {
            EXPECT_EQ(named(name), nullptr) << name;
        }
    }
}

// A file that includes itself stops at the depth limit instead of exhausting memory.
TEST_F(SiiReaderTest, IncludeDepthIsLimited) {
    put("/t.sii", units_text("test_values : a {\n@include \"self.sii\"\n}\n"));
    // The include stands on the file's first line, so each level adds an identical context line,
    // and these can simply be counted.
    put("/self.sii", "@include \"self.sii\"\n");
    problems_t problems;
    EXPECT_FALSE(load("/t.sii"));
    const std::vector<std::string> lines = problems.lines();
    // An ASSERT, because the fixed indexes up to 33 below would read past the end of a shorter
    // vector.
    ASSERT_GE(lines.size(), 34u);
    EXPECT_EQ(lines[0], "[unit] File '/self.sii', line 1:");
    // 32 copies of /self.sii are open when the limit strikes. The innermost gives the "File" line
    // at index 0 and the other 31 give these lines at indexes 1 to 31. The including /t.sii
    // follows at index 32 and the message itself at index 33. The loaded file does not count as an
    // include, so it is the 33rd opening of /self.sii that is refused.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Included at '/self.sii', line 1:"), 31);
    EXPECT_EQ(lines[32], "Included at '/t.sii', line 4:");
    EXPECT_EQ(lines[33], "Expecting at most 32 nested includes, found '/self.sii'");
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, baseline);
}

// Names connect units declared before and after the reference; a name beginning with "." ties
// units within the file and is gone afterwards.
TEST_F(SiiReaderTest, ReferencesForwardBackwardAndToEarlierFiles) {
    put("/old.sii", units_text("test_values : old {\n}\n"));
    // Has to stay alive during the second load, because that text links to 'OLD', which finds this
    // unit in spite of the different case.
    std::vector<owner_ptr_t<unit_base_t>> old;
    ASSERT_TRUE(load("/old.sii", &old));

    // Covers each direction of reference: a names b, c and .n1 before they are declared, b names a
    // after its declaration, and OLD comes from another file. The nameless unit is written bare in
    // one place and in quotes in another, and both spellings must reach the same unit.
    const std::string text = units_text("test_values : a {\n"
                                        " owner_value: b\n"
                                        " link_value: c\n"
                                        " owner_array: 2\n"
                                        " owner_array[0]: .n1\n"
                                        " owner_array[]: null\n"
                                        "}\n"
                                        "test_values : b {\n"
                                        " link_value: a\n"
                                        " link_array[]: \".n1\"\n"
                                        " link_array[]: OLD\n"
                                        "}\n"
                                        "test_values : c {\n"
                                        "}\n"
                                        "test_values : .n1 {\n"
                                        " link_value: c\n"
                                        "}\n");
    std::vector<owner_ptr_t<unit_base_t>> roots;
    ASSERT_TRUE(load_text(text, &roots));
    // Roots are the units that nothing owns, in the order of declaration. b belongs to a through
    // 'owner_value' and .n1 through 'owner_array', which leaves a and c. Being the target of a
    // link does not make a unit owned, so c remains a root although a and .n1 link to it.
    ASSERT_EQ(roots.size(), 2u);
    auto* a = static_cast<test_values_u*>(roots[0].get());
    auto* c = static_cast<test_values_u*>(roots[1].get());
    EXPECT_EQ(named("a"), a);
    EXPECT_EQ(named("c"), c);
    auto* b = static_cast<test_values_u*>(a->owner_value.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(named("b"), b);
    EXPECT_EQ(a->link_value.get(), c);
    EXPECT_EQ(b->link_value.get(), a);
    ASSERT_EQ(a->owner_array.count(), 2u);
    auto* n1 = static_cast<test_values_u*>(a->owner_array[0].get());
    ASSERT_NE(n1, nullptr);
    // A null element still takes its place in the array, so the count above is 2 and not 1.
    EXPECT_EQ(a->owner_array[1].get(), nullptr);
    EXPECT_TRUE(n1->is_nameless());
    EXPECT_EQ(named("_nameless.n1"), nullptr);
    EXPECT_EQ(n1->link_value.get(), c);
    ASSERT_EQ(b->link_array.count(), 2u);
    EXPECT_EQ(b->link_array[0].get(), n1);
    EXPECT_EQ(b->link_array[1].get(), old[0].get());

    // No proxy outlives the load.
    roots.clear();
    // The earlier file's unit was loaded after the baseline was taken, so it has to be released
    // along with the new roots. Clearing the roots also lets go of b and .n1, which their owner a
    // holds.
    old.clear();
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, baseline);
}

TEST_F(SiiReaderTest, ArraysFillOnlyFromElementLines) {
    // A count line adds no elements: 'float_array' announces 5 but ends with the 2 that have lines
    // of their own. An explicit index is accepted when it equals the current size, so [1] follows
    // one appended element, and blanks inside the brackets still mean append. A scalar given twice
    // keeps the last value, here 0.75.
    const std::string text = units_text("test_values : a {\n"
                                        " float_array: 5\n"
                                        " float_array[]: 0.5\n"
                                        " float_array[1]: -1\n"
                                        " int_array: 3\n"
                                        " int_array[0]: 1\n"
                                        " int_array[ ]: 2\n"
                                        " int_array[2]: 3\n"
                                        " bool_array: 0\n"
                                        " float_value: 0.25\n"
                                        " float_value: 0.75\n"
                                        "}\n");
    std::vector<owner_ptr_t<unit_base_t>> roots;
    ASSERT_TRUE(load_text(text, &roots));
    auto* a = static_cast<test_values_u*>(roots[0].get());
    ASSERT_EQ(a->float_array.count(), 2u);
    EXPECT_EQ(a->float_array[1], -1.0f);
    ASSERT_EQ(a->int_array.count(), 3u);
    EXPECT_EQ(a->int_array[2], 3);
    EXPECT_EQ(a->bool_array.count(), 0u);
    EXPECT_EQ(a->float_value, 0.75f);
}

TEST_F(SiiReaderTest, PlanesAreNormalisedOnRead) {
    // Reading divides the normal and the distance by the normal's length, so the plane stays where
    // it was. For (0, 3, 4) 10 the length is 5, giving (0, 0.6, 0.8) and 2; for (-2, 0, 0) 1 it is
    // 2, giving (-1, 0, 0) and 0.5.
    const std::string text = units_text("test_values : a {\n"
                                        " plane_value: (0, 3, 4) 10\n"
                                        " plane_array[]: (-2, 0, 0) 1\n"
                                        "}\n");
    std::vector<owner_ptr_t<unit_base_t>> roots;
    ASSERT_TRUE(load_text(text, &roots));
    const auto* a = static_cast<test_values_u*>(roots[0].get());
    const plane_t expected[] = {{{0, 0.6f, 0.8f}, 2}, {{-1, 0, 0}, 0.5f}};
    ASSERT_EQ(a->plane_array.count(), 1u);
    // Puts the scalar and the array element side by side, since both ways of storing a plane must
    // normalise it alike.
    const plane_t read[] = {a->plane_value, a->plane_array[0]};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Values such as 0.6 have no exact binary form, so the comparison allows for rounding in
        // the last places.
        EXPECT_FLOAT_EQ(read[i].normal.x, expected[i].normal.x);
        EXPECT_FLOAT_EQ(read[i].normal.y, expected[i].normal.y);
        EXPECT_FLOAT_EQ(read[i].normal.z, expected[i].normal.z);
        EXPECT_FLOAT_EQ(read[i].d, expected[i].d);
    }
}

TEST_F(SiiReaderTest, FailingPostLoadStopsTheHooksAndFreesTheNames) {
    const std::string text = units_text("test_hooked : h1 {\n}\n"
                                        "test_hooked : h2 {\n}\n"
                                        "test_hooked : h3 {\n}\n");
    // Maps a unit name to the hook that shall fail for it. Failing the middle one of three units
    // shows both that the hooks before it ran and that those after it did not.
    test_hook_failures["h2"] = "post_load";
    problems_t problems;
    EXPECT_FALSE(load_text(text));
    EXPECT_TRUE(
        problems.has({"[unit] The unit 'h2' of type 'test_hooked' failed in its post-load hook."}));
    std::vector<std::string> post_loads;
    // Keeps just the post-load entries, so calls of other hooks recorded in the same list do not
    // affect the comparison.
    for (const std::string& call : test_hook_calls) {
        if (call.rfind("post_load", 0) == 0) {
            post_loads.push_back(call);
        }
    }
    // The failing hook is itself recorded, so h2 is in the list; h3 must be missing.
    EXPECT_EQ(post_loads, (std::vector<std::string>{"post_load h1", "post_load h2"}));
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, baseline);

    // The names are free again for a corrected file.
    test_hook_failures.clear();
    // The same text is loaded a second time. If h1, h2 or h3 had stayed registered after the
    // failed attempt, this load would stop with a name already taken.
    std::vector<owner_ptr_t<unit_base_t>> roots;
    ASSERT_TRUE(load_text(text, &roots));
    EXPECT_EQ(roots.size(), 3u);
    EXPECT_EQ(named("h3"), roots[2].get());
}

TEST_F(SiiReaderTest, EncipheredFileLoadsLikeThePlainOne) {
    const std::string text = units_text("test_values : a {\n float_value: -0.5\n"
                                        " string_value: \"x y\"\n}\n");
    // The explicit length of 6 is needed because the header contains a zero byte, at which a
    // string made from the bare literal would end. The zeros added after it reserve one byte for
    // each byte of the text, as the call below writes into existing storage and cannot make the
    // string grow.
    std::string enciphered = std::string("3nK\x01\x00\x5C", 6) + std::string(text.size(), 0);
    // Writes behind the six header bytes, which remain as they are. 0x5C is both the last byte of
    // the header and the last argument here; the two have to agree for the file to be read back.
    cipher_scramble(reinterpret_cast<const uint8_t*>(text.data()),
                    reinterpret_cast<uint8_t*>(enciphered.data()) + 6, text.size(), 0x5C);
    put("/plain.sii", text);
    put("/secret.sii", enciphered);
    for (const char* path : {"/plain.sii", "/secret.sii"}) {
        SCOPED_TRACE(path);
        std::vector<owner_ptr_t<unit_base_t>> roots;
        ASSERT_TRUE(load(path, &roots));
        ASSERT_EQ(roots.size(), 1u);
        auto* a = static_cast<test_values_u*>(roots[0].get());
        EXPECT_EQ(a->float_value, -0.5f);
        EXPECT_STREQ(a->string_value.c_str(), "x y");
    }
}

// A directive may supply attribute lines or whole units; a malformed one is reported and
// skipped; after the final brace only blanks and comments are expected, but what else stands
// there does not fail the load.
TEST_F(SiiReaderTest, IncludesSupplyAnyPieceOfTheText) {
    put("/ui/menu/main.sii", units_text("test_values : a {\n"
                                        "@include \"../common/lines.sii\"\n"
                                        "@INCLUDE  \t\n"
                                        " int_value: 7\n"
                                        "}\n"
                                        "@include \"units.sii\"\n") +
                                 "@include \"tail.sii\"\n");
    // A relative path starts from the folder of the including file, so "../common/lines.sii" in
    // /ui/menu/main.sii leads here.
    put("/ui/common/lines.sii", " float_value: 1\n");
    put("/ui/menu/units.sii", "test_values : b {\n link_value: a\n}\n");
    put("/ui/menu/tail.sii", "// fine\nstray\n");
    problems_t problems;
    std::vector<owner_ptr_t<unit_base_t>> roots;
    ASSERT_TRUE(load("/ui/menu/main.sii", &roots));
    ASSERT_EQ(roots.size(), 2u);
    auto* a = static_cast<test_values_u*>(roots[0].get());
    auto* b = static_cast<test_values_u*>(roots[1].get());
    EXPECT_EQ(a->float_value, 1.0f);
    // This attribute stands after the malformed directive, so its value proves that reading went
    // on from the next line.
    EXPECT_EQ(a->int_value, 7);
    EXPECT_EQ(b->link_value.get(), a);
    EXPECT_TRUE(problems.has(
        {"[unit] File '/ui/menu/main.sii', line 5:", "Expecting include file name, found '\\n'"}));
    EXPECT_TRUE(problems.has(
        {"[unit] File '/ui/menu/tail.sii', line 2:", "Included at '/ui/menu/main.sii', line 10:",
         "Expecting end of file, found 's'"}));
}

TEST_F(SiiReaderTest, AbsoluteIncludesOnlyOnTheVirtualFileSystem) {
    put("/x.sii", " int_value: 1\n");
    put("/host.sii", units_text("test_values : a {\n@include \"/x.sii\"\n}\n"));
    // The same file that put wrote, addressed by its path on disk, so that it can be opened
    // through the host device and not through the virtual file system.
    const std::string native = (folder / "host.sii").string();
    file_t* file = fs_open_read_on_device(native.c_str(), FS_DEVICE_HOST);
    ASSERT_NE(file, nullptr);
    problems_t problems;
    {
        // The inner block ends the reader's life before the file is deleted, because the reader
        // was built on a pointer to that file.
        unit_load_t reader(file, &units.system);
        EXPECT_FALSE(reader.load());
    }
    delete file;
    EXPECT_TRUE(
        problems.has({"[unit] File '" + native + "', line 4:",
                      "Could not include a file, absolute paths are forbidden: '/x.sii'."}));

    // The body is the same as in host.sii. Only the way the file is opened differs, so the
    // different result comes from the device and not from the text.
    put("/ufs.sii", units_text("test_values : a {\n@include \"/x.sii\"\n}\n"));
    std::vector<owner_ptr_t<unit_base_t>> roots;
    ASSERT_TRUE(load("/ufs.sii", &roots));
    EXPECT_EQ(static_cast<test_values_u*>(roots[0].get())->int_value, 1);
}

TEST_F(SiiReaderTest, SingleUnitFronts) {
    struct single_case_t {
        std::string text;
        const unit_descriptor_t* expected;
        bool ok;
        // Compared with the last logged line; null means that no message is checked.
        const char* message;
    };
    // The first three rows are the ways to be refused: no unit, more than one tree, and a wrong
    // type. In the last one b is owned by a, so two units still make a single tree, and a
    // 'test_leaf' is accepted where 'test_values' is expected, so the type need not match exactly.
    const single_case_t cases[] = {
        {"SiiNunit{}", &test_values_u::descriptor, false,
         "[unit] There were no units in the file '/t.sii'."},
        {units_text("test_values : a {\n}\ntest_values : b {\n}\n"), &test_values_u::descriptor,
         false, "[unit] There are multiple unit trees in the file '/t.sii'."},
        {units_text("test_bare : .x {\n}\n"), &test_values_u::descriptor, false,
         "[unit] The unit '_nameless.0000.0000.0000.0000' in file '/t.sii' has type 'test_bare', "
         "but the code expected 'test_values' type."},
        {units_text("test_leaf : a {\n owner_value: b\n}\ntest_bare : b {\n}\n"),
         &test_values_u::descriptor, true, nullptr},
    };
    for (const single_case_t& c : cases) {
        SCOPED_TRACE(c.text);
        put("/t.sii", c.text);
        file_t* file = fs_open("/t.sii");
        problems_t problems;
        // Declared outside the block because the unit has to outlive both the reader that produced
        // it and the file.
        owner_ptr_t<unit_base_t> unit;
        {
            unit_load_t reader(file, &units.system);
            unit = load_unit_checked(reader, c.expected);
        }
        delete file;
        EXPECT_EQ(unit.get() != nullptr, c.ok);
        if (c.message) {
            const std::vector<std::string> lines = problems.lines();
            ASSERT_FALSE(lines.empty());
            // A nameless unit's automatic name depends on its address.
            std::string last = lines.back();
            const size_t at = last.find("_nameless.");
            if (at != std::string::npos) {
                // Replaces everything from "_nameless." up to, but not including, the closing
                // quote with the fixed name used in the table, so the rest of the message can
                // still be compared exactly.
                last.replace(at, last.find('\'', at) - at, "_nameless.0000.0000.0000.0000");
            }
            EXPECT_EQ(last, c.message);
        }
        // On success this is the last owner of the tree; without the reset its units would still
        // be counted below.
        unit.reset();
        unit_flush_deferred_destroy();
        EXPECT_EQ(test_units_in_memory, baseline);
    }
}

// A file that reports a size but cannot be read.
class unreadable_file_t : public file_t {
  public:
    unreadable_file_t() : file_t("/unreadable.sii") {}
    // The reported size of 20 lies above the minimum of 8 that the row "shorter than the magic"
    // runs into, so the loader gets past its size check and goes on to read. Reading is not
    // overridden here and is left to file_t.
    bool stat(fs_stat_t* out) override {
        *out = {FS_KIND_FILE, 0, 20};
        return true;
    }
};

TEST_F(SiiReaderTest, UnreadableFileIsReported) {
    // Declared before the reader, so it is destroyed after it.
    unreadable_file_t file;
    problems_t problems;
    unit_load_t reader(&file, &units.system);
    EXPECT_FALSE(reader.load());
    // Compares the whole list and not just a run of lines, so a second message about the same
    // fault would fail the test.
    EXPECT_EQ(problems.lines(), (std::vector<std::string>{"[unit] Error while reading units from "
                                                          "file '/unreadable.sii'"}));
}

using SiiReaderDeathTest = sii_test::sii_fixture_t;

// GoogleTest runs suites whose names end in DeathTest before the others, which is why this test
// uses an alias of the fixture and not the name SiiReaderTest.
TEST_F(SiiReaderDeathTest, LoadsDoNotNestWhileOneIsScanning) {
    put("/inner.sii", units_text(""));
    put("/t.sii", units_text("test_hooked : h {\n}\n"));
    // Starts a second load from within the outer one, while the text of /t.sii is still being
    // scanned. The lambda captures nothing, so it takes the unit system from
    // get_default_unit_system() and not from the fixture.
    test_pre_load_action = [] {
        file_t* file = fs_open("/inner.sii");
        unit_load_t nested(file, get_default_unit_system());
        nested.load();
    };
    // The statement runs in a child process, so the abort does not end the test program and
    // nothing the load does there reaches this process. The text is matched as a regular
    // expression against what the child writes to stderr.
    EXPECT_DEATH(load("/t.sii"), "Another SII load is scanning; loads must not nest.");
}

} // namespace
} // namespace kelvo
