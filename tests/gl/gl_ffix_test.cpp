// The ".fgl" language: stage tables of the language's forms, its errors, and the display list
// the load records on the recording GL table.
#include "gl/context/gl_context.h"
#include "gl/gl_fake.h"
#include "gl/gl_lang_fixture.h"
#include "gl/lang/ffix/gl_ffix.h"
#include "gl/module/gl_device.h"
#include "kernel/mm/m_server.h"
#include "kernel/sys_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kelvo {

// Compares every byte, including argument slots beyond `count`, so the parser must leave unused
// slots zero for a match. It stands outside the unnamed namespace, beside the type, so that
// GoogleTest's templates find it by argument-dependent lookup.
bool operator==(const ffix_combiner_t& a, const ffix_combiner_t& b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// GoogleTest calls this to show both combiners when a comparison fails; without it the values
// would print as raw bytes.
void PrintTo(const ffix_combiner_t& c, std::ostream* out) {
    *out << "{fn 0x" << std::hex << c.function << " n" << std::dec << c.count;
    // All four slots are printed regardless of `count`, because the comparison covers them all
    // too.
    for (uint32_t k = 0; k < 4; ++k)
        *out << " 0x" << std::hex << c.args[k][0] << "/0x" << c.args[k][1];
    *out << " dest 0x" << c.destination << " scale " << std::dec << c.scale << "}";
}

namespace {

using namespace gl_fake;
using strings = std::vector<std::string>;

// One combiner argument, in the order of a row of `args`: the source first, then the operand that
// says which part of it is used and whether it is inverted.
struct arg_t {
    uint32_t source;
    uint32_t operand;
};

// Builds an expected combiner. The defaults, scale 1 and destination 0, are what an expression
// without a factor assigned to RESULT gives.
ffix_combiner_t combiner(uint32_t function, std::vector<arg_t> args, uint32_t scale = 1,
                         uint32_t destination = 0) {
    // Starts from zero so that the slots after the last argument equal the parser's unused ones.
    ffix_combiner_t c{};
    c.function = function;
    c.count = uint32_t(args.size());
    for (size_t k = 0; k < args.size(); ++k) {
        c.args[k][0] = args[k].source;
        c.args[k][1] = args[k].operand;
    }
    c.scale = scale;
    c.destination = destination;
    return c;
}

// What a portion holds when the text does not write it: the previous unit's result passed on
// unchanged.
const ffix_combiner_t DEFAULT_RGB = combiner(GL_REPLACE, {{GL_PREVIOUS_ARB, GL_SRC_COLOR}});
const ffix_combiner_t DEFAULT_ALPHA = combiner(GL_REPLACE, {{GL_PREVIOUS_ARB, GL_SRC_ALPHA}});

// Runs the parser alone, on text in memory and without a GL context.
class FfixTest : public testing::Test {
  protected:
    // The table of text, or null; freed with the fixture.
    const ffix_table_t* parse(const std::string& text) {
        // The length is passed explicitly, and the name is the one the error messages quote.
        ffix_table_t* table = ffix_parse_text(text.data(), uint32_t(text.size()), "/t.fgl");
        if (table)
            tables.push_back(table);
        // Each table stays alive until the test ends, so a test can parse again and still read an
        // earlier result.
        return table;
    }
    // The RGB (or alpha) combiner of the one COMBINE stage of text.
    ffix_combiner_t portion(const std::string& text, bool alpha = false) {
        // Uses EXPECT because GoogleTest's ASSERT macros work only in functions returning void.
        // After a failed parse it returns an all-zero combiner, whose count of 0 matches none of
        // the expected ones, instead of reading a null table.
        const ffix_table_t* table = parse(text);
        EXPECT_NE(table, nullptr) << text;
        if (!table)
            return {};
        EXPECT_EQ(table->count, 1u);
        return alpha ? table->stages[0].alpha : table->stages[0].rgb;
    }
    // The parser hands its tables over to the caller, so the fixture frees them with the matching
    // function.
    void TearDown() override {
        for (ffix_table_t* table : tables)
            mm_sys_free(table);
    }

    captured_messages_t messages;
    std::vector<ffix_table_t*> tables;
};

// No stages is a valid result, distinct from the null of a syntax error. The texts also show that
// the FFIX block and the header line are optional, that a line starting with # is skipped even if
// it looks like a declaration, and that keywords ignore case.
TEST_F(FfixTest, EmptyFilesAndBlocksGiveNoStagesOrDefaultCombiners) {
    for (const char* text :
         {"", "FFIX { }", "!!FFIX1.0\n# only a comment\n#var float4 c : 0\n", "ffix{}"}) {
        const ffix_table_t* table = parse(text);
        ASSERT_NE(table, nullptr) << text;
        EXPECT_EQ(table->count, 0u) << text;
    }
    const ffix_table_t* table = parse("REPLACE { } MODULATE {} add{} Decal{} BLEND{} COMBINE { }");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->count, 6u);
    // In the order of the blocks in the text above, so that stage i must have modes[i].
    const uint32_t modes[] = {GL_REPLACE, GL_MODULATE, GL_ADD, GL_DECAL, GL_BLEND, GL_COMBINE_ARB};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(table->stages[i].mode, modes[i]);
        EXPECT_EQ(table->stages[i].has_constant, 0);
        // The combiners are filled in for the simple modes as well, not just for COMBINE.
        EXPECT_EQ(table->stages[i].rgb, DEFAULT_RGB);
        EXPECT_EQ(table->stages[i].alpha, DEFAULT_ALPHA);
    }
}

// Arguments are stored in the order the GL function wants, not as written. GL_MODULATE_ADD_ATI
// computes arg0 * arg2 + arg1, so "TEX * PREV + CONST" becomes tex, constant, prev.
// GL_INTERPOLATE_ARB takes its factor last, so LERP's first operand moves to the third slot.
TEST_F(FfixTest, CombineExpressionsGiveTheirFunctionsArgumentsAndScales) {
    const arg_t tex{GL_TEXTURE, GL_SRC_COLOR};
    const arg_t prev{GL_PREVIOUS_ARB, GL_SRC_COLOR};
    const arg_t primary{GL_PRIMARY_COLOR_ARB, GL_SRC_COLOR};
    const arg_t constant{GL_CONSTANT_ARB, GL_SRC_COLOR};
    // Some rows pin less obvious rules. A scale loses its fraction, so 2.9 gives 2. "- 0.5" is no
    // argument but selects the signed function. ONE is stored as an inverted ZERO, since 1 - 0 =
    // 1. An index with a leading 0 is octal, so TEX[010] is unit 8.
    struct case_t {
        const char* expression;
        ffix_combiner_t expected;
    } cases[] = {
        {"TEX", combiner(GL_REPLACE, {tex})},
        {"2.9 * TEX", combiner(GL_REPLACE, {tex}, 2)},
        {"TEX * PREV", combiner(GL_MODULATE, {tex, prev})},
        {"4 * TEX * PREV", combiner(GL_MODULATE, {tex, prev}, 4)},
        {"TEX + PREV", combiner(GL_ADD, {tex, prev})},
        {"2 * (TEX + PREV)", combiner(GL_ADD, {tex, prev}, 2)},
        {"TEX + PREV - 0.5", combiner(GL_ADD_SIGNED_ARB, {tex, prev})},
        {"2 * (TEX + PREV - .5)", combiner(GL_ADD_SIGNED_ARB, {tex, prev}, 2)},
        {"TEX - PREV", combiner(GL_SUBTRACT_ARB, {tex, prev})},
        {"2 * DOT(TEX, PRIMARY)", combiner(GL_DOT3_RGB_EXT, {tex, primary}, 2)},
        {"LERP(CONST, TEX, PREV)", combiner(GL_INTERPOLATE_ARB, {tex, prev, constant})},
        {"TEX * PREV + CONST", combiner(GL_MODULATE_ADD_ATI, {tex, constant, prev})},
        {"TEX + PREV * CONST", combiner(GL_MODULATE_ADD_ATI, {prev, tex, constant})},
        {"2 * (TEX * PREV + CONST - 0.5)",
         combiner(GL_MODULATE_SIGNED_ADD_ATI, {tex, constant, prev}, 2)},
        {"TEX + PREV * CONST - 0.5", combiner(GL_MODULATE_SIGNED_ADD_ATI, {prev, tex, constant})},
        {"TEX * PREV - CONST", combiner(GL_MODULATE_SUBTRACT_ATI, {tex, constant, prev})},
        {"UNSIGNED_INVERT(TEX)", combiner(GL_REPLACE, {{GL_TEXTURE, GL_ONE_MINUS_SRC_COLOR}})},
        {"UNSIGNED_INVERT(TEX.ALPHA)",
         combiner(GL_REPLACE, {{GL_TEXTURE, GL_ONE_MINUS_SRC_ALPHA}})},
        {"ONE", combiner(GL_REPLACE, {{GL_ZERO, GL_ONE_MINUS_SRC_COLOR}})},
        {"ZERO.A", combiner(GL_REPLACE, {{GL_ZERO, GL_SRC_ALPHA}})},
        {"TEX[010] * COL[0].a", combiner(GL_MODULATE, {{GL_TEXTURE8, GL_SRC_COLOR},
                                                       {GL_PRIMARY_COLOR_ARB, GL_SRC_ALPHA}})},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(portion(std::string("COMBINE { RGB { RESULT = ") + c.expression + "; } }"),
                  c.expected)
            << c.expression;
    // The destination is recorded.
    EXPECT_EQ(portion("COMBINE { RGB { TEX[2] = TEX; } }"),
              combiner(GL_REPLACE, {tex}, 1, GL_TEXTURE2));
}

// A portion's header has two effects: it picks the side that is written, and it sets the operand
// for sources without a suffix, colour for RGB and alpha for ALPHA or A.
TEST_F(FfixTest, PortionHeadersChooseSidesAndDefaultOperands) {
    const ffix_table_t* table = parse("COMBINE { ALPHA { RESULT = TEX[1].ALPHA; } }");
    ASSERT_NE(table, nullptr);
    // The side without a portion keeps its default.
    EXPECT_EQ(table->stages[0].rgb, DEFAULT_RGB);
    EXPECT_EQ(table->stages[0].alpha, combiner(GL_REPLACE, {{GL_TEXTURE1, GL_SRC_ALPHA}}));

    // Inversion follows the portion's default too: in an alpha portion both UNSIGNED_INVERT(TEX)
    // and ONE use GL_ONE_MINUS_SRC_ALPHA.
    EXPECT_EQ(portion("COMBINE { A { RESULT = UNSIGNED_INVERT(TEX) * ONE; } }", true),
              combiner(GL_MODULATE,
                       {{GL_TEXTURE, GL_ONE_MINUS_SRC_ALPHA}, {GL_ZERO, GL_ONE_MINUS_SRC_ALPHA}}));

    // Two portions: the first header alone decides.
    table = parse("COMBINE { RGB { RESULT = TEX; } RGB { RESULT = PREV; } }");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->stages[0].rgb, combiner(GL_REPLACE, {{GL_TEXTURE, GL_SRC_COLOR}}));
    // The second portion fills the side that is left, here alpha, although its header says RGB.
    // The header still sets the operand, hence GL_SRC_COLOR on the alpha side.
    EXPECT_EQ(table->stages[0].alpha, combiner(GL_REPLACE, {{GL_PREVIOUS_ARB, GL_SRC_COLOR}}));
    table = parse("COMBINE { ALPHA { RESULT = TEX; } RGB { RESULT = PREV; } }");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->stages[0].alpha, combiner(GL_REPLACE, {{GL_TEXTURE, GL_SRC_ALPHA}}));
    // With ALPHA first, the second portion goes to the RGB side.
    EXPECT_EQ(table->stages[0].rgb, combiner(GL_REPLACE, {{GL_PREVIOUS_ARB, GL_SRC_COLOR}}));
}

// Numbers left out become 0, the alpha component included: {0.5} gives 0.5, 0, 0, 0.
TEST_F(FfixTest, ConstantColoursTakeOneToFourNumbers) {
    const ffix_table_t* table = parse(
        "COMBINE { CONST = {0.5}; }\nCOMBINE { CONST = {1, 0.25, 0, 1}; RGB { RESULT = CONST; } }");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->count, 2u);
    // This flag is separate from the values, so a constant of all zeros can be told from a missing
    // one.
    EXPECT_EQ(table->stages[0].has_constant, 1);
    EXPECT_EQ(std::vector<float>(table->stages[0].constant, table->stages[0].constant + 4),
              (std::vector<float>{0.5f, 0, 0, 0}));
    EXPECT_EQ(std::vector<float>(table->stages[1].constant, table->stages[1].constant + 4),
              (std::vector<float>{1, 0.25f, 0, 1}));
    // Writing the constant and the RGB side leaves the alpha side at its default.
    EXPECT_EQ(table->stages[1].alpha, DEFAULT_ALPHA);
}

// With four arguments GL_ADD computes arg0 * arg1 + arg2 * arg3, so shorter expressions are
// padded: TEX becomes tex * one + zero * zero, and TEX + PREV becomes tex * one + prev * one.
// LERP(CONST, TEX, PREV) becomes tex * c + prev * (1 - c), and an already inverted factor swaps
// the two forms of c.
TEST_F(FfixTest, Combine4FillsTheFourArgumentShape) {
    const arg_t tex{GL_TEXTURE, GL_SRC_COLOR};
    const arg_t prev{GL_PREVIOUS_ARB, GL_SRC_COLOR};
    const arg_t zero{GL_ZERO, GL_SRC_COLOR};
    // There is no source for one, so it is zero with an inverting operand.
    const arg_t one{GL_ZERO, GL_ONE_MINUS_SRC_COLOR};
    const arg_t c{GL_CONSTANT_ARB, GL_SRC_COLOR};
    const arg_t d{GL_PRIMARY_COLOR_ARB, GL_SRC_COLOR};
    // The order inside a product matters to the byte comparison even though GL would give the same
    // result: "TEX * PREV + CONST" ends in c, one, but with "- 0.5" it ends in one, c.
    struct case_t {
        const char* expression;
        ffix_combiner_t expected;
    } cases[] = {
        {"TEX", combiner(GL_ADD, {tex, one, zero, zero})},
        {"TEX * PREV", combiner(GL_ADD, {tex, prev, zero, zero})},
        {"TEX + PREV", combiner(GL_ADD, {tex, one, prev, one})},
        {"TEX + PREV - 0.5", combiner(GL_ADD_SIGNED_ARB, {tex, one, prev, one})},
        {"LERP(CONST, TEX, PREV)",
         combiner(GL_ADD, {tex, c, prev, {GL_CONSTANT_ARB, GL_ONE_MINUS_SRC_COLOR}})},
        {"LERP(UNSIGNED_INVERT(CONST), TEX, PREV)",
         combiner(GL_ADD, {tex, {GL_CONSTANT_ARB, GL_ONE_MINUS_SRC_COLOR}, prev, c})},
        {"TEX * PREV + CONST", combiner(GL_ADD, {tex, prev, c, one})},
        {"TEX + PREV * CONST", combiner(GL_ADD, {tex, one, prev, c})},
        {"TEX * PREV + CONST - 0.5", combiner(GL_ADD_SIGNED_ARB, {tex, prev, one, c})},
        {"TEX + PREV * CONST - 0.5", combiner(GL_ADD_SIGNED_ARB, {tex, one, prev, c})},
        {"TEX * PREV + CONST * PRIMARY", combiner(GL_ADD, {tex, prev, c, d})},
        {"TEX * PREV + CONST * PRIMARY - 0.5", combiner(GL_ADD_SIGNED_ARB, {tex, prev, c, d})},
    };
    for (const case_t& e : cases) {
        const ffix_table_t* table =
            parse(std::string("COMBINE4 { RGB { RESULT = ") + e.expression + "; } }");
        ASSERT_NE(table, nullptr) << e.expression;
        // The mode tells the stage apart from a three-argument COMBINE, whose GL_ADD reads its
        // arguments differently.
        EXPECT_EQ(table->stages[0].mode, uint32_t(GL_COMBINE4_NV));
        EXPECT_EQ(table->stages[0].rgb, e.expected) << e.expression;
    }
    // The alpha portion fills with alpha operands; LERP inverts its factor's alpha operand.
    const arg_t tex_a{GL_TEXTURE, GL_SRC_ALPHA};
    const arg_t prev_a{GL_PREVIOUS_ARB, GL_SRC_ALPHA};
    const arg_t c_a{GL_CONSTANT_ARB, GL_SRC_ALPHA};
    const arg_t c_inverted_a{GL_CONSTANT_ARB, GL_ONE_MINUS_SRC_ALPHA};
    // Here the padding uses alpha operands as well: one is zero with GL_ONE_MINUS_SRC_ALPHA.
    const case_t alpha_cases[] = {
        {"TEX", combiner(GL_ADD, {tex_a,
                                  {GL_ZERO, GL_ONE_MINUS_SRC_ALPHA},
                                  {GL_ZERO, GL_SRC_ALPHA},
                                  {GL_ZERO, GL_SRC_ALPHA}})},
        {"LERP(CONST, TEX, PREV)", combiner(GL_ADD, {tex_a, c_a, prev_a, c_inverted_a})},
        {"LERP(UNSIGNED_INVERT(CONST), TEX, PREV)",
         combiner(GL_ADD, {tex_a, c_inverted_a, prev_a, c_a})},
        // An RGB operand written in an alpha portion is inverted as a colour.
        {"LERP(CONST.RGB, TEX, PREV)",
         combiner(GL_ADD, {tex_a, c, prev_a, {GL_CONSTANT_ARB, GL_ONE_MINUS_SRC_COLOR}})},
    };
    for (const case_t& e : alpha_cases) {
        const ffix_table_t* table =
            parse(std::string("COMBINE4 { ALPHA { RESULT = ") + e.expression + "; } }");
        ASSERT_NE(table, nullptr) << e.expression;
        EXPECT_EQ(table->stages[0].alpha, e.expected) << e.expression;
    }
}

TEST_F(FfixTest, BadTextsFailWithTheirMessage) {
    struct case_t {
        const char* text;
        const char* message;
    } cases[] = {
        // Written without the blank, "-0.5" is one number.
        {"COMBINE { RGB { RESULT = TEX + PREV -0.5; } }",
         "[ffix parse] syntax error in (/t.fgl) at line 1 - token [-0.5]"},
        // Unknown characters are dropped: "x" is no error, "RGB" is.
        {"\nREPLACE { x }\nMODULATE { RGB }\n",
         "[ffix parse] syntax error in (/t.fgl) at line 3 - token [RGB]"},
        {"COMBINE { RGB { RESULT = LOCAL; } }",
         "[ffix parse] syntax error in (/t.fgl) at line 1 - token [LOCAL]"},
        {"FFIX { REPLACE { }", "[ffix parse] syntax error in (/t.fgl) at line 1 - token []"},
        {"COMBINE { CONST = {1, 2, 3, 4, 5}; }",
         "[ffix parse] syntax error in (/t.fgl) at line 1 - token [5]"},
        // Forms of the other combine kind.
        {"COMBINE { RGB { RESULT = TEX * PREV + CONST * TEX; } }",
         "[ffix parse] syntax error in (/t.fgl) at line 1 - token [}]"},
        {"COMBINE4 { RGB { RESULT = 2 * TEX; } }",
         "[ffix parse] syntax error in (/t.fgl) at line 1 - token [}]"},
        {"COMBINE4 { RGB { RESULT = TEX - PREV; } }",
         "[ffix parse] syntax error in (/t.fgl) at line 1 - token [}]"},
        // A ninth stage would be past the table.
        {"ADD{}ADD{}ADD{}ADD{}\nADD{}ADD{}ADD{}ADD{}\nADD{ }",
         "[ffix parse] too many stages in (/t.fgl) at line 3 - token [}]"},
    };
    for (const case_t& c : cases) {
        // The capture keeps adding lines, so it is emptied for each case.
        messages.lines.clear();
        EXPECT_EQ(parse(c.text), nullptr) << c.text;
        // Comparing the whole list also demands that a bad text gives exactly one error.
        EXPECT_EQ(messages.texts(MSG_ERROR), strings{c.message}) << c.text;
    }
    // Eight stages fit.
    const ffix_table_t* table = parse("ADD{}ADD{}ADD{}ADD{}ADD{}ADD{}ADD{}COMBINE{}");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->count, 8u);
}

// Adds the GL side to the parser tests: the inherited fixture supplies the context, the recording
// fake and the captured messages.
class FfixLoadTest : public gl_lang_fake_test_t {
  protected:
};

// Follows one program from its text to the recorded calls. The simple mode needs just its mode
// call, while the COMBINE stage writes both sides in full, including the RGB side that the text
// leaves at its default.
TEST_F(FfixLoadTest, TheListSetsEachUnitAndEndsOnUnitZero) {
    gl_lang_item_t item("/p.fgl",
                        "REPLACE { }\nCOMBINE { CONST = {1, 0.5}; ALPHA { RESULT = 2 * DOT(TEX, "
                        "PRIMARY); } }",
                        GL_ITEM_FFIX);
    // The cache says unit 1 is active: the list selects every unit anyway.
    context->active_unit = 1;
    ASSERT_TRUE(ffix_hw_load(*context, &item));
    // The item keeps the name of the display list, the same 7 that glNewList receives below.
    EXPECT_EQ(item.hw_object, 7u);
    EXPECT_TRUE(item.flags & C_ITEM_HW_VALID);
    // Loading must leave no lock on the item behind.
    EXPECT_EQ(item.locks, 0u);
    // GL_COMPILE stores the commands without running them, so the unit selections in the list have
    // not happened yet and the cached unit must stay 1.
    EXPECT_EQ(context->active_unit, 1u);
    const GLenum env = GL_TEXTURE_ENV;
    // The order is part of the check: a unit must be selected before its settings, and the last
    // selection leaves unit 0 active whenever the list is run. The two constants given are padded
    // to "1,0.5,0,0", and the factor 2 before DOT arrives as GL_ALPHA_SCALE.
    EXPECT_EQ(fake.starting("gl"),
              (strings{
                  line("glGenLists", 1),
                  line("glNewList", 7u, GL_COMPILE),
                  line("glActiveTexture", GL_TEXTURE0),
                  line("glTexEnvi", env, GL_TEXTURE_ENV_MODE, GL_REPLACE),
                  line("glActiveTexture", GL_TEXTURE1),
                  line("glTexEnvi", env, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB),
                  line("glTexEnvfv", env, GL_TEXTURE_ENV_COLOR, "1,0.5,0,0"),
                  line("glTexEnvi", env, GL_COMBINE_RGB_ARB, GL_REPLACE),
                  line("glTexEnvi", env, GL_SOURCE0_RGB_ARB, GL_PREVIOUS_ARB),
                  line("glTexEnvi", env, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR),
                  line("glTexEnvi", env, GL_RGB_SCALE_ARB, 1),
                  line("glTexEnvi", env, GL_COMBINE_ALPHA_ARB, GL_DOT3_RGB_EXT),
                  line("glTexEnvi", env, GL_SOURCE0_ALPHA_ARB, GL_TEXTURE),
                  line("glTexEnvi", env, GL_OPERAND0_ALPHA_ARB, GL_SRC_ALPHA),
                  line("glTexEnvi", env, GL_SOURCE1_ALPHA_ARB, GL_PRIMARY_COLOR_ARB),
                  line("glTexEnvi", env, GL_OPERAND1_ALPHA_ARB, GL_SRC_ALPHA),
                  line("glTexEnvi", env, GL_ALPHA_SCALE, 2),
                  line("glActiveTexture", GL_TEXTURE0),
                  line("glEndList"),
              }));
}

// Separates three cases that look alike: an empty text, a text that does not parse and an item
// that has no data.
TEST_F(FfixLoadTest, AnEmptyProgramOnlySelectsUnitZeroAndABadOneStaysUnloaded) {
    gl_lang_item_t empty("/e.fgl", "", GL_ITEM_FFIX);
    ASSERT_TRUE(ffix_hw_load(*context, &empty));
    EXPECT_EQ(fake.starting("gl"),
              (strings{line("glGenLists", 1), line("glNewList", 7u, GL_COMPILE),
                       line("glActiveTexture", GL_TEXTURE0), line("glEndList")}));

    // Drops the calls of the first load, so that the next check sees those of the bad program
    // alone.
    fake.calls.clear();
    gl_lang_item_t bad("/b.fgl", "COMBINE {", GL_ITEM_FFIX);
    EXPECT_FALSE(ffix_hw_load(*context, &bad));
    // The text is parsed before any GL call, so a bad one does not even use up a list name.
    EXPECT_EQ(fake.starting("gl"), strings{});
    EXPECT_FALSE(bad.flags & C_ITEM_HW_VALID);
    // The failing path has to give back its lock as well.
    EXPECT_EQ(bad.locks, 0u);

    // An item without data.
    gl_lang_item_t none("/n.fgl", "", GL_ITEM_FFIX);
    // The text is empty as in the first item, which loads; the cleared flags alone make this one
    // fail.
    none.flags = 0;
    // Removes the syntax error of the bad program, since the list below must hold one message
    // only.
    messages.lines.clear();
    EXPECT_FALSE(ffix_hw_load(*context, &none));
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{"[gl] unable to hw_load (/n.fgl)"});
}

} // namespace
} // namespace kelvo
