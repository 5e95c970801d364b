// What one SII load may ask for: a count line reserves no more than the rest of the text can
// hold, and a load opens a bounded number of included files.
#include "sii_test_support.h"
#include "units/sii/sii_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

std::string unit_file_text(const std::string& body) {
    return "SiiNunit\n{\n" + body + "}\n";
}

struct errors_t {
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const std::string& line : log.lines) {
            if (line.rfind("3:", 0) == 0) {
                out.push_back(line.substr(2));
            }
        }
        return out;
    }
    test_unit_messages_t log;
};

class SiiLimitsTest : public sii_test::sii_fixture_t {};

// Each element needs a line "float_array[]:v" of its own, so the text after the count caps it.
TEST_F(SiiLimitsTest, CountLineIsCappedByTheRestOfTheText) {
    const std::string elements = " float_array[]: 0.5\n float_array[]: -1\n";
    const std::string rest = "\n" + elements + "}\n}\n";
    const uint64_t most = rest.size() / (sizeof "float_array" - 1 + 4);
    struct case_t {
        uint64_t count;
        bool loads;
    };
    for (const case_t& c : {case_t{most, true}, case_t{most + 1, false}, case_t{1000000000, false},
                            case_t{4294967295, false}}) {
        SCOPED_TRACE(c.count);
        errors_t errors;
        const std::string text =
            "SiiNunit\n{\ntest_values : a {\n float_array: " + std::to_string(c.count) + rest;
        std::vector<owner_ptr_t<unit_base_t>> roots;
        ASSERT_EQ(load_text(text, &roots), c.loads);
        if (c.loads) {
            EXPECT_EQ(static_cast<test_values_u*>(roots[0].get())->float_array.count(), 2u);
            EXPECT_TRUE(errors.lines().empty());
        } else {
            EXPECT_EQ(errors.lines(),
                      (std::vector<std::string>{"[unit] File '/t.sii', line 4:",
                                                "Expecting at most " + std::to_string(most) +
                                                    " elements for the rest of the text, found '" +
                                                    std::to_string(c.count) + "'"}));
        }
        roots.clear();
        unit_flush_deferred_destroy();
        EXPECT_EQ(test_units_in_memory, baseline);
    }
}

// A chain of files that each include the next twice would open 2^n files; one load opens at
// most SII_INCLUDE_COUNT_MAX.
TEST_F(SiiLimitsTest, IncludesPerLoadAreCounted) {
    put("/leaf.sii", "");
    for (uint32_t includes : {SII_INCLUDE_COUNT_MAX, SII_INCLUDE_COUNT_MAX + 1}) {
        SCOPED_TRACE(includes);
        std::string body = "test_values : a {\n";
        for (uint32_t i = 0; i < includes; ++i) {
            body += "@include \"leaf.sii\"\n";
        }
        body += "}\n";
        errors_t errors;
        const bool ok = load_text(unit_file_text(body));
        EXPECT_EQ(ok, includes <= SII_INCLUDE_COUNT_MAX);
        if (!ok) {
            EXPECT_EQ(errors.lines(),
                      (std::vector<std::string>{
                          "[unit] File '/t.sii', line " + std::to_string(includes + 3) + ":",
                          "Expecting at most 1024 includes per load, found '/leaf.sii'"}));
        }
        unit_flush_deferred_destroy();
        EXPECT_EQ(test_units_in_memory, baseline);
    }

    // The doubling chain ends at the bound.
    for (int i = 0; i < 12; ++i) {
        const std::string next = "@include \"c" + std::to_string(i + 1) + ".sii\"\n";
        put("/c" + std::to_string(i) + ".sii", next + next);
    }
    put("/c12.sii", " float_value: 1\n");
    errors_t errors;
    EXPECT_FALSE(load_text(unit_file_text("test_values : a {\n@include \"c0.sii\"\n}\n")));
    ASSERT_FALSE(errors.lines().empty());
    EXPECT_EQ(errors.lines().back().rfind("Expecting at most 1024 includes per load, found '", 0),
              0u);
}

} // namespace
} // namespace kelvo
