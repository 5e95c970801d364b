// Effect files: texts parsed into descriptions (technique and pass counts, octal numbers, the
// path carried between techniques, skipped characters, cut strings), with the exact messages.
#include "kernel/sys_messages.h"
#include "render/formats/rfx/r_rfx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

// A pass block of class cls whose four files are named after it.
std::string pass(const std::string& cls) {
    return "pass { class : \"" + cls + "\" state_setup : \"" + cls + ".rs\" texture_setup : \"" +
           cls + ".ts\" vertex_setup : \"" + cls + ".vp\" fragment_setup : \"" + cls + ".fp\" }\n";
}

// The description in one line: class, flags, then each technique's path and pass classes.
std::string dump(const rfx_info_t& info) {
    std::string out = info.cls + " " + std::to_string(info.flags);
    for (const rfx_technique_t& t : info.techniques) {
        out += " [" + std::to_string(t.path);
        for (const rfx_pass_t& p : t.passes)
            out += " " + p.cls;
        out += "]";
    }
    return out;
}

struct rfx_parsed_t {
    bool ok;
    std::string info;
    strings errors;
};

rfx_parsed_t parse_rfx(const std::string& text) {
    captured_messages_t messages;
    rfx_info_t info;
    const bool ok = rfx_parse(info, text.data(), uint32_t(text.size()), "/e/x.rfx");
    return {ok, dump(info), messages.texts(MSG_ERROR)};
}

TEST(RRfxTest, TextsGiveTheirDescriptions) {
    struct case_t {
        std::string text;
        std::string info;
    };
    const case_t cases[] = {
        {"effect \"x\" { render { class : \"dry\" technique_count : 1\n"
         "technique { predicate { path : arb2 } pass_count : 2\n" +
             pass("a") + pass("b") + "} } }",
         "dry 0 [5 a b]"},
        // A leading zero is octal; flags come between the class and the count.
        {"effect \"x\" { render { class : \"c\" flags : 010 technique_count : 01 "
         "technique { predicate { path : nv4x } } } }",
         "c 8 [12]"},
        // A first technique without a path gets 0; a later one keeps the previous path; the
        // last path of a predicate wins; plain strings are conditions that are ignored.
        {"effect \"x\" { render { class : \"c\" technique_count : 4 "
         "technique { predicate { \"any\" } } "
         "technique { predicate { path : arb path : sm3x } } "
         "technique { predicate { \"x\" } pass_count : 0 } "
         "technique { predicate { path : r2xx } pass_count : 1 " +
             pass("p") + "} } }",
         "c 0 [0] [22] [22] [14 p]"},
        // Every path name with its number.
        {"effect \"x\" { render { class : \"c\" technique_count : 10 "
         "technique { predicate { path : arb } } technique { predicate { path : arb1 } } "
         "technique { predicate { path : arb2 } } technique { predicate { path : nv1x } } "
         "technique { predicate { path : nv2x } } technique { predicate { path : nv3x } } "
         "technique { predicate { path : nv4x } } technique { predicate { path : r2xx } } "
         "technique { predicate { path : sm2x } } technique { predicate { path : sm3x } } } }",
         "c 0 [1] [3] [5] [6] [8] [10] [12] [14] [21] [22]"},
        // Words that are no keywords are skipped letter by letter, uncovering "path" in "xpathy".
        {"effect \"x\" junk { render { class : \"c\" technique_count : 1 "
         "technique { predicate { xpathy : nv1x; } } } } tail",
         "c 0 [6]"},
    };
    for (const case_t& c : cases) {
        const rfx_parsed_t p = parse_rfx(c.text);
        EXPECT_TRUE(p.ok) << c.text;
        EXPECT_EQ(p.info, c.info) << c.text;
        EXPECT_TRUE(p.errors.empty()) << c.text;
    }
}

// Fault: numbers past 32 bits wrapped ("4294967297" read 1); they are held at the largest.
TEST(RRfxTest, FlagsPast32BitsAreHeldAtTheLargest) {
    struct case_t {
        const char* flags;
        const char* info;
    };
    const case_t cases[] = {
        {"4294967295", "c 4294967295 [0]"},   {"4294967296", "c 4294967295 [0]"},
        {"4294967297", "c 4294967295 [0]"},   {"037777777777", "c 4294967295 [0]"},
        {"040000000001", "c 4294967295 [0]"}, {"99999999999999999999999", "c 4294967295 [0]"},
        {"2147483648", "c 2147483648 [0]"},
    };
    for (const case_t& c : cases) {
        const rfx_parsed_t p =
            parse_rfx(std::string("effect \"x\" { render { class : \"c\" flags : ") + c.flags +
                      " technique_count : 1 technique { predicate { \"\" } } } }");
        EXPECT_TRUE(p.ok) << c.flags;
        EXPECT_EQ(p.info, c.info) << c.flags;
    }
}

TEST(RRfxTest, StringsAreCutAndMayHoldLineBreaks) {
    const std::string long_class(300, 'k');
    const rfx_parsed_t p = parse_rfx("effect \"a\nb\" {\nrender { class : \"" + long_class +
                                     "\" technique_count : 2 } }");
    EXPECT_FALSE(p.ok);
    // The line break inside the string is not counted: the "}" after the count is on line 2.
    EXPECT_EQ(p.errors, strings{"[rfx] syntax error, detected in file '/e/x.rfx' at line 2 "
                                "(token '}')."});
    rfx_info_t info;
    const std::string text = "effect \"x\" { render { class : \"" + long_class +
                             "\" technique_count : 1 technique { predicate { \"\" } } } }";
    ASSERT_TRUE(rfx_parse(info, text.data(), uint32_t(text.size()), "/e/x.rfx"));
    EXPECT_EQ(info.cls, std::string(255, 'k'));
}

TEST(RRfxTest, BadTextsFailWithTheirMessages) {
    struct case_t {
        std::string text;
        std::string error;
        std::string info; // what was built before the error
    };
    const case_t cases[] = {
        {"effect \"x\" { render { class : \"c\" technique_count : 2\n"
         "technique { predicate { path : arb2 } } } }",
         "[rfx] Found different number of rendering techniques than specified, detected in file "
         "'/e/x.rfx' at line 2 (token '}').",
         " 0 [5]"},
        {"effect \"x\" { render { class : \"c\" technique_count : 1\n"
         "technique { predicate { path : arb2 } pass_count : 2\n" +
             pass("a") + "} } }",
         "[rfx] Found different number of rendering passes than specified, detected in file "
         "'/e/x.rfx' at line 4 (token '}').",
         " 0"},
        {"effect \"x\" { render { class : \"c\" technique_count : 1\n"
         "technique { predicate { path : arb2 } pass_count : 1\n" +
             pass("a") + pass("b") + "} } }",
         "[rfx] Found different number of rendering passes than specified, detected in file "
         "'/e/x.rfx' at line 5 (token '}').",
         " 0"},
        // A hexadecimal number is a 0 followed by skipped letters and a new number.
        {"effect \"x\" { render { class : \"c\" flags : 0x10 technique_count : 1 } }",
         "[rfx] syntax error, detected in file '/e/x.rfx' at line 1 (token '10').", " 0"},
        // Elements out of order.
        {"effect \"x\" { render { technique_count : 1 class : \"c\" } }",
         "[rfx] syntax error, detected in file '/e/x.rfx' at line 1 (token 'technique_count').",
         " 0"},
        {"effect \"x\" { render { class : \"c\" technique_count : 1\n\n"
         "technique { predicate { path : arb } pass_count : 1 pass { class : \"a\" "
         "texture_setup : \"t\" } } } }",
         "[rfx] syntax error, detected in file '/e/x.rfx' at line 3 (token 'texture_setup').",
         " 0"},
        // A technique needs a predicate.
        {"effect \"x\" { render { class : \"c\" technique_count : 1 technique { } } }",
         "[rfx] syntax error, detected in file '/e/x.rfx' at line 1 (token '}').", " 0"},
        {"", "[rfx] syntax error, detected in file '/e/x.rfx' at line 1 (token '').", " 0"},
        {"effect \"x\" { render { class : \"c\" technique_count : 1\n",
         "[rfx] syntax error, detected in file '/e/x.rfx' at line 2 (token '').", " 0"},
    };
    for (const case_t& c : cases) {
        const rfx_parsed_t p = parse_rfx(c.text);
        EXPECT_FALSE(p.ok) << c.text;
        EXPECT_EQ(p.errors, strings{c.error}) << c.text;
        EXPECT_EQ(p.info, c.info) << c.text;
    }
}

} // namespace
} // namespace kelvo
