// "#var" parameter lines: source texts into parameter records, the errors of the long forms,
// ambiguous redeclarations, refused texture units and array slots, and the lookup by name.
#include "kernel/resource_test_fixture.h"
#include "kernel/sys_messages.h"
#include "render/formats/param/r_param.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

// "type name kind count [index text, ...]" per parameter.
strings dump(const array_t<r_param_t>& params) {
    // Example: "15 mvp k1 c4 [4]" is type 15, name mvp, kind 1, count 4 and one binding with index
    // 4 and no text. In the tables kind 0 goes with samplers, 1 with constants and 2 with vertex
    // inputs.
    strings out;
    for (const r_param_t& p : params) {
        std::string line = std::to_string(p.type) + " " + p.name.c_str() + " k" +
                           std::to_string(p.kind) + " c" + std::to_string(p.count) + " [";
        for (uint32_t i = 0; i < p.bindings.count(); ++i) {
            const r_param_t::binding_t& b = p.bindings[i];
            // Checked for each binding of each test that dumps, so the stored length can't drift
            // from the text.
            EXPECT_EQ(b.length, b.text.length());
            line += (i ? ", " : "") + std::to_string(b.index);
            // The text is added only if there is one, which tells a plain index, "[0]", from a
            // named binding, "[0 lightColor]".
            if (b.length)
                line += std::string(" ") + b.text.c_str();
        }
        out.push_back(line + "]");
    }
    return out;
}

struct parsed_t {
    bool ok;
    strings params;
};

parsed_t parse(const std::string& text) {
    array_dyn_t<r_param_t> params;
    // The name "src" stands for the source's path and comes back in the error messages.
    const bool ok = r_param_parse_text(text.data(), uint32_t(text.size()), "src", params);
    // The parameters are returned on failure too, as a failed parse keeps those it had added.
    return {ok, dump(params)};
}

// One table row: the text parses (or not) into the parameters with exactly these errors.
struct case_t {
    const char* text;
    strings params;
    // Has a default so that rows without errors can leave it out; expect_parse() then insists on
    // no errors at all.
    strings errors = {};
};

void expect_parse(const case_t& c, bool ok) {
    // Made anew for each row and before the parse, so it holds this row's messages and no others.
    captured_messages_t messages;
    const parsed_t parsed = parse(c.text);
    EXPECT_EQ(parsed.ok, ok) << c.text;
    EXPECT_EQ(parsed.params, c.params) << c.text;
    EXPECT_EQ(messages.texts(MSG_ERROR), c.errors) << c.text;
}

TEST(RParamTest, LinesGiveTheirParameters) {
    // The last number of the long form tells whether the parameter is used: with 0 nothing is
    // added. Vertex inputs become slots: TEXCOORD2 is 4 + 2 = 6 and ATTR5 is 12 + 5 = 17. Numbers
    // with a leading 0 are octal, so c[012] is 10 and texunit 015 is 13. "null" gives index -1 and
    // count 0. A name that is no known binding is kept as text with index 0, and its count is 0
    // unless the line gives one. Spaces and "<null atom>" vanish from names, which makes m[1][2].
    const case_t cases[] = {
        {"", {}},
        {"void main() {}\n// no parameter lines\n", {}},
        {"#var float4x4 mvp : : c[4], 4 : 1 : 1", {"15 mvp k1 c4 [4]"}},
        {"#var sampler2D tex : TEXUNIT0 : texunit 2 : 0 : 1", {"23 tex k0 c1 [2]"}},
        {"#var float4 IN.col : $vin.COLOR : COLOR1 : 1 : 0", {}},
        {"#var float4 IN.col : $vin.COLOR : COLOR1 : 1 : 1", {"4 IN.col k2 c1 [3]"}},
        {"#var float3 n : $vin.NORMAL : NORMAL : 2 : 1", {"3 n k2 c1 [1]"}},
        {"#var float4 p : POSITION", {"4 p k2 c1 [0]"}},
        {"#var half2 uv : TEXCOORD2", {"2 uv k2 c1 [6]"}},
        {"#var fixed4 w : ATTR5", {"4 w k2 c1 [17]"}},
        {"#var float4 k : COMBINER_GLOBAL_CONST1", {"4 k k1 c1 [1]"}},
        {"#var float4 k : COMBINER_STAGE_CONST1[2]", {"4 k k1 c1 [7]"}},
        {"#var float4 x : null", {"4 x k1 c0 [-1]"}},
        {"#var float4 x : lightColor, 3", {"4 x k1 c3 [0 lightColor]"}},
        {"#var float4 x : COLOR2", {"4 x k1 c0 [0 COLOR2]"}},
        {"#var float4 x : , 4", {"4 x k1 c4 [0]"}},
        {"#var float4 x : c[012]", {"4 x k1 c1 [10]"}},
        {"#var float m [1] <null atom> [2] : c[3]", {"1 m[1][2] k1 c1 [3]"}},
        {"#var float4 l [3] : c[9]", {"4 l[3] k1 c1 [9]"}},
        {"#var samplerCUBE env : texunit 1\n#var sampler1D ramp : texunit 015",
         {"25 env k0 c1 [1]", "22 ramp k0 c1 [13]"}},
        {"#var sampler3D v : texunit 0 : 0 : 1\n#var samplerRECT r : texunit 3",
         {"24 v k0 c1 [0]", "26 r k0 c1 [3]"}},
        // Lines for the elements of an array; one name twice gives two bindings.
        {"#var float4 light[0] : c[1]\n#var float4 light[1] : c[2]",
         {"4 light[0] k1 c1 [1]", "4 light[1] k1 c1 [2]"}},
        {"#var float4 a : c[1]\n#var float4 a : c[5]", {"4 a k1 c1 [1, 5]"}},
        // Varyings, outputs and unused parameters add nothing.
        {"#var float4 o : $vout.POSITION : HPOS : 0 : 1\n#var float4 c : COL0\n"
         "#var float4 t : TEX3\n#var float4 d : DEPTH\n#var float4 f : COL",
         {}},
        {"#var float4 x : c[1] : 0 : 0", {}},
        // Only at the beginning of a line does "#var" start a parameter line.
        {" #var float4 x : c[1]\nint a; #var float4 y : c[2]\n", {}},
        // Identifiers, not bindings: POSITION1, TEX alone, TEXCOORD8, COMBINER_GLOBAL_CONST2.
        {"#var float4 x : POSITION1\n#var float4 y : TEX\n#var float4 z : TEXCOORD8\n"
         "#var float4 w : COMBINER_GLOBAL_CONST2",
         {"4 x k1 c0 [0 POSITION1]", "4 y k1 c0 [0 TEX]", "4 z k1 c0 [0 TEXCOORD8]",
          "4 w k1 c0 [0 COMBINER_GLOBAL_CONST2]"}},
        // Characters outside the language are passed by; C-registers and TEXUNITn are skipped.
        {"#var float4 x : C12 c[2] ; ;", {"4 x k1 c1 [2]"}},
    };
    for (const case_t& c : cases)
        expect_parse(c, true);
}

TEST(RParamTest, LongFormsWithoutBindingsAndAmbiguousRedeclarationsAreReported) {
    // A long form without a binding adds no parameter. With the variable field empty it is
    // reported whatever the last number is; with a variable named it is reported only if that
    // number is 1. A redeclaration has to agree in type and in count: float3 after float4 clashes,
    // and so does a count of 1 after 2. The first declaration then stays as it was, without the
    // second binding.
    const case_t cases[] = {
        {"#var float x : : : 0 : 1", {}, {"[r_param_parse] unused binding (x)"}},
        {"#var float x : : : 0 : 0", {}, {"[r_param_parse] unused binding (x)"}},
        {"#var float x : $vin.X : : 0 : 1",
         {},
         {"[r_param_parse] used, but unbound parameter (x)"}},
        {"#var float x : $vin.X : : 0 : 0", {}, {}},
        {"#var float4 a : c[1]\n#var float3 a : c[2]",
         {"4 a k1 c1 [1]"},
         {"[param parse] src : a with ambiguous types!"}},
        {"#var float4 a : c[1], 2\n#var float4 a : c[3]",
         {"4 a k1 c2 [1]"},
         {"[param parse] src : a with ambiguous types!"}},
    };
    // These are reports and not failures, so the parse still answers true.
    for (const case_t& c : cases)
        expect_parse(c, true);
}

TEST(RParamTest, TextureUnitsAndArraySlotsOutsideTheContextAreRefused) {
    // ATTRn is slot 12 + n, so ATTR15 is the last valid slot, 27, and ATTR16 is refused as 28.
    // POSITION is slot 0, and the -1 after it gives slot -1. The huge ATTR number is clamped to
    // 2147483647 before 12 is added; the reported 2147483659 no longer fits in 32 signed bits, so
    // the sum needs a wider type. 4294967312 is 2^32 + 16 and must be reported as clamped, not
    // wrapped to 16.
    const case_t cases[] = {
        {"#var sampler2D s : texunit 15\n#var float4 a : ATTR15",
         {"23 s k0 c1 [15]", "4 a k2 c1 [27]"},
         {}},
        {"// header\n\n#var sampler2D s : texunit 20\n#var sampler2D t : texunit 1",
         {"23 t k0 c1 [1]"},
         {"[param parse] src : s at line 3 binds texture unit 20; the units are 0 to 15. The "
          "binding is skipped."}},
        {"#var sampler2D s : TEXUNIT0 : texunit 16 : 0 : 1",
         {},
         {"[param parse] src : s at line 1 binds texture unit 16; the units are 0 to 15. The "
          "binding is skipped."}},
        {"#var float4 a : ATTR20\n#var float4 b : ATTR16",
         {},
         {"[param parse] src : a at line 1 binds vertex array slot 32; the slots are 0 to 27. "
          "The binding is skipped.",
          "[param parse] src : b at line 2 binds vertex array slot 28; the slots are 0 to 27. "
          "The binding is skipped."}},
        {"#var float4 a : POSITION -1",
         {},
         {"[param parse] src : a at line 1 binds vertex array slot -1; the slots are 0 to 27. "
          "The binding is skipped."}},
        // Numbers past 32 bits are clamped, sums are not wrapped.
        {"#var float4 a : ATTR99999999999\n#var sampler2D s : texunit 4294967312",
         {},
         {"[param parse] src : a at line 1 binds vertex array slot 2147483659; the slots are 0 "
          "to 27. The binding is skipped.",
          "[param parse] src : s at line 2 binds texture unit 2147483647; the units are 0 to "
          "15. The binding is skipped."}},
        // A refused element leaves the array's other elements.
        {"#var float4 w[0] : ATTR3\n#var float4 w[1] : ATTR30\n#var float4 w[2] : ATTR4",
         {"4 w[0] k2 c1 [15]", "4 w[2] k2 c1 [16]"},
         {"[param parse] src : w[1] at line 2 binds vertex array slot 42; the slots are 0 to "
          "27. The binding is skipped."}},
    };
    // A refused binding costs only its own line: the parse goes on and succeeds.
    for (const case_t& c : cases)
        expect_parse(c, true);
}

TEST(RParamTest, ASyntaxErrorFailsTheParseAndKeepsWhatWasAdded) {
    const case_t cases[] = {
        {"#var float4 a : c[1]\n\n#var float4 x c[1]",
         {"4 a k1 c1 [1]"},
         {"[param parse] syntax error in (src) at line 3 - token [c]"}},
        {"#var float4 x :", {}, {"[param parse] syntax error in (src) at line 1 - token []"}},
        {"#var float4 x : c[1] : 1\n",
         {},
         {"[param parse] syntax error in (src) at line 2 - token []"}},
        {"#var COLOR2 x : c[1]",
         {},
         {"[param parse] syntax error in (src) at line 1 - token [COLOR2]"}},
    };
    // The parameters are compared here as well, which shows that a in the first case outlives the
    // error two lines below it.
    for (const case_t& c : cases)
        expect_parse(c, false);
}

TEST(RParamTest, FindAnswersTheFirstExactName) {
    array_dyn_t<r_param_t> params;
    // An empty array is a valid argument and gives -1.
    EXPECT_EQ(r_param_find(params, "a"), -1);
    const std::string text = "#var float4 a : c[1]\n#var float4 ab : c[2]\n#var float4 A : c[3]";
    ASSERT_TRUE(r_param_parse_text(text.data(), uint32_t(text.size()), "src", params));
    // The results are positions in the array, here the order of the lines. Names must match in
    // full and in case: "b" does not find "ab", and "a" and "A" are two parameters.
    EXPECT_EQ(r_param_find(params, "a"), 0);
    EXPECT_EQ(r_param_find(params, "ab"), 1);
    EXPECT_EQ(r_param_find(params, "A"), 2);
    EXPECT_EQ(r_param_find(params, "b"), -1);
    EXPECT_EQ(r_param_find(params, ""), -1);
}

TEST(RParamTest, ManyNamesKeepTheirOrderAndRepeatsJoinTheFirstParameterOfTheirName) {
    // A parse appends: the array already holds two parameters named "p" (made directly, a parse
    // never makes two), and the repeats of "p" in the text go to the first of them.
    array_dyn_t<r_param_t> params;
    for (int i = 0; i < 2; ++i) {
        r_param_t p;
        // Type and count have to equal those of "float4 p : c[7]" in the text, or the repeats
        // would be refused as ambiguous and bind nothing.
        p.type = 4;
        p.count = 1;
        p.name = "p";
        p.kind = R_PARAM_CONSTANT;
        // Inserting at position count() appends. The parameter is moved from, so each round makes
        // a new one.
        params.prepend_move(params.count(), std::move(p));
    }
    constexpr int names = 3000;
    std::string text = "#var float4 p : c[7]\n";
    for (int i = 0; i < names; ++i)
        text += "#var float4 n" + std::to_string(i) + " : c[" + std::to_string(i) + "]\n";
    // The repeats come in the opposite order and with indexes raised by 3000: n5 is bound to c[5]
    // first and to c[3005] here.
    for (int i = names - 1; i >= 0; --i)
        text += "#var float4 n" + std::to_string(i) + " : c[" + std::to_string(i + names) + "]\n";
    // The float3 line must give the only error and leave n5 with its two bindings; the line for p
    // after it must still take effect.
    text += "#var float3 n5 : c[1]\n#var float4 p : c[8]\n";

    captured_messages_t messages;
    ASSERT_TRUE(r_param_parse_text(text.data(), uint32_t(text.size()), "src", params));
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{"[param parse] src : n5 with ambiguous types!"});
    // The 2 parameters made above plus 3000 new names; neither p nor any repeat may add an entry.
    ASSERT_EQ(params.count(), uint32_t(2 + names));
    EXPECT_EQ(dump(params)[0], "4 p k1 c1 [7, 8]");
    // The second "p" gets no bindings, as a name leads to the first parameter that has it.
    EXPECT_EQ(dump(params)[1], "4 p k1 c1 []");
    // Dumped once outside the loop, since each dump walks all 3002 parameters.
    const strings all = dump(params);
    for (int i = 0; i < names; ++i) {
        const std::string name = "n" + std::to_string(i);
        // The two existing entries come first, so name i sits at 2 + i. Its bindings keep the
        // order of the text, for example [5, 3005]. An assertion that stops at the first mismatch
        // avoids thousands of messages.
        ASSERT_EQ(all[2 + i], "4 " + name + " k1 c1 [" + std::to_string(i) + ", " +
                                  std::to_string(i + names) + "]");
        ASSERT_EQ(r_param_find(params, name.c_str()), 2 + i);
    }
    EXPECT_EQ(r_param_find(params, "p"), 0);
}

class RParamItemTest : public resource_fixture {};

TEST_F(RParamItemTest, TheSourceItemsDataIsParsedAndNamedInMessages) {
    write_file("/shader/a.vp", "!!ARBvp1.0\n#var float4x4 mvp : c[0], 4\n#var float4 q :\n");
    c_item_ptr_t item =
        mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string("/shader/a.vp"), nullptr, 0);
    // Gives back the reference that MM_GET_KEEP_REF left with the caller; the smart pointer keeps
    // its own.
    item->drop_reference();
    array_dyn_t<r_param_t> params;
    captured_messages_t messages;
    EXPECT_FALSE(r_param_parse_info(item.get(), params));
    // The call failed, yet the parameter read before the error is in the array, so a caller must
    // not take false to mean that nothing was added.
    EXPECT_EQ(dump(params), strings{"15 mvp k1 c4 [0]"});
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"[param parse] syntax error in (/shader/a.vp) at line 4 - token []"});
    // The parse has to undo any fix it puts on the item's data, on the failing path as well.
    EXPECT_EQ(item->fixes, 0u);

    // Requested without MM_GET_KEEP_REF, so there is no reference to drop.
    c_item_t* missing = mm_get_resource(MM_GET_NAMED, string("/shader/none.vp"), nullptr, 0);
    messages.lines.clear();
    // An item without data gives false but no syntax error. An empty text is a different case: it
    // parses and answers true, as the first table shows.
    EXPECT_FALSE(r_param_parse_info(missing, params));
    EXPECT_FALSE(messages.has(
        "[param parse] syntax error in (/shader/none.vp) at line 1 - token []", MSG_ERROR));
}

} // namespace
} // namespace kelvo
