// The ".atifs" language: instruction lists and constants of its forms, its errors and limits,
// and the shader build, free and bind on the recording GL table.
#include "gl/context/gl_context.h"
#include "gl/gl_fake.h"
#include "gl/gl_lang_fixture.h"
#include "gl/lang/atifs/gl_atifs.h"
#include "gl/module/gl_device.h"
#include "kernel/sys_messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using namespace gl_fake;
using strings = std::vector<std::string>;

// There are two ways in. parse() runs the parser alone and leaves its result in program, while
// build() takes a text through load and free on the fixture's context and returns the GL calls.
// Both name the text "/s.atifs", which is the name the expected error messages carry.
class AtifsTest : public gl_lang_fake_test_t {
  protected:

    // The length goes along with the pointer, so an empty string can be passed too, as the last of
    // the bad texts shows. The result lands in program, which the calls of one test share.
    bool parse(const std::string& text) {
        return atifs_parse_text(text.data(), uint32_t(text.size()), "/s.atifs", *program);
    }
    // The GL calls of building text.
    strings build(const std::string& text) {
        gl_lang_item_t item("/s.atifs", text, GL_ITEM_ATIFS);
        fake.calls.clear();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function has to return strings. After a failed load the calls made so far are still
        // returned.
        EXPECT_TRUE(atifs_hw_load(*context, &item)) << text;
        // Copied before the free below, so the returned list ends with the load and holds no
        // unbind or delete call.
        const strings calls = fake.starting("gl");
        // The item is local, so its shader is freed before the item goes away.
        atifs_hw_free(*context, &item);
        return calls;
    }

    std::unique_ptr<atifs_program_t> program = std::make_unique<atifs_program_t>();
};

// The text mixes the case of its keywords and registers (StartConstants, startoutputpass, ENDPASS,
// C7) and opens with a header line and a #var line. Neither of those two lines leaves an entry in
// the lists.
TEST_F(AtifsTest, InstructionsAndConstantsInFileOrder) {
    ASSERT_TRUE(parse("!!ATIfs1.0\n#var float4 k : c[0]\nStartConstants;\n"
                      "  Constant c0 = {1, 0.5, 01};\n  constant C7 = {-2.5};\nEndConstants;\n"
                      "StartPrelimPass;\n  SampleMap r0, t0.str;\n  PassTexCoord r1, t5.stq_dq;\n"
                      "  MOV r2.rgb.4x.sat, r0.b.2x.comp;\nEndPass;\n"
                      "startoutputpass;\n  SampleMap r3, r0.str_dr;\n"
                      "  MAD r0, r1, c0.a.neg, color0;\n  DOT2_ADD r5.rb.half, 1, 0.neg.2x.bias.comp, color1;\n"
                      "ENDPASS;\n"));
    // ASSERT, since the lines below index the array up to this count.
    ASSERT_EQ(program->constant_count, 2u);
    EXPECT_EQ(program->constants[0].reg, uint32_t(GL_CON_0_ATI));
    // Three numbers are given for c0: 01 reads as 1, and the missing fourth component becomes 0.
    EXPECT_EQ(std::vector<float>(program->constants[0].value, program->constants[0].value + 4),
              (std::vector<float>{1, 0.5f, 1, 0}));
    EXPECT_EQ(program->constants[1].reg, uint32_t(GL_CON_7_ATI));
    EXPECT_EQ(program->constants[1].value[0], -2.5f);

    // One flat list holds the instructions of both passes, with no entry for the pass boundary:
    // three from the preliminary pass, then three from the output pass. In mask, red is 1, green 2
    // and blue 4, so .rgb gives 7 and .rb gives 5; 0 means that no mask was written.
    struct expected_t {
        uint32_t kind, destination, source, swizzle, operation, mask, modifiers, count;
        atifs_arg_t args[3];
    } expected[] = {
        {ATIFS_SAMPLE_MAP, GL_REG_0_ATI, GL_TEXTURE0_ARB, GL_SWIZZLE_STR_ATI, 0, 0, 0, 0, {}},
        {ATIFS_PASS_TEX_COORD, GL_REG_1_ATI, GL_TEXTURE5_ARB, GL_SWIZZLE_STQ_DQ_ATI, 0, 0, 0, 0, {}},
        {ATIFS_ALU, GL_REG_2_ATI, 0, 0, GL_MOV_ATI, 7, GL_4X_BIT_ATI | GL_SATURATE_BIT_ATI, 1,
         {{GL_REG_0_ATI, GL_BLUE, GL_2X_BIT_ATI | GL_COMP_BIT_ATI}}},
        {ATIFS_SAMPLE_MAP, GL_REG_3_ATI, GL_REG_0_ATI, GL_SWIZZLE_STR_DR_ATI, 0, 0, 0, 0, {}},
        {ATIFS_ALU, GL_REG_0_ATI, 0, 0, GL_MAD_ATI, 0, 0, 3,
         {{GL_REG_1_ATI, GL_NONE, 0},
          {GL_CON_0_ATI, GL_ALPHA, GL_NEGATE_BIT_ATI},
          {GL_PRIMARY_COLOR_ARB, GL_NONE, 0}}},
        {ATIFS_ALU, GL_REG_5_ATI, 0, 0, GL_DOT2_ADD_ATI, 5, GL_HALF_BIT_ATI, 3,
         {{GL_ONE, GL_NONE, 0},
          {GL_ZERO, GL_NONE,
           GL_NEGATE_BIT_ATI | GL_2X_BIT_ATI | GL_BIAS_BIT_ATI | GL_COMP_BIT_ATI},
          {GL_SECONDARY_INTERPOLATOR_ATI, GL_NONE, 0}}},
    };
    ASSERT_EQ(program->instruction_count, std::size(expected));
    for (uint32_t n = 0; n < program->instruction_count; ++n) {
        const atifs_instruction_t& i = program->instructions[n];
        const expected_t& e = expected[n];
        // Adds the index to a failure message, since the same lines compare all six instructions.
        SCOPED_TRACE(n);
        EXPECT_EQ(i.kind, e.kind);
        EXPECT_EQ(i.destination, e.destination);
        EXPECT_EQ(i.source, e.source);
        EXPECT_EQ(i.swizzle, e.swizzle);
        EXPECT_EQ(i.operation, e.operation);
        EXPECT_EQ(i.mask, e.mask);
        EXPECT_EQ(i.modifiers, e.modifiers);
        EXPECT_EQ(i.count, e.count);
        // All three slots are compared, also those past count, so unused arguments have to be
        // zero. MOV has a count of 1, and its second and third slots must still match empty ones.
        for (uint32_t a = 0; a < 3; ++a) {
            EXPECT_EQ(i.args[a].reg, e.args[a].reg) << a;
            EXPECT_EQ(i.args[a].replicate, e.args[a].replicate) << a;
            EXPECT_EQ(i.args[a].modifiers, e.args[a].modifiers) << a;
        }
    }
}

TEST_F(AtifsTest, BadTextsFailWithTheirMessage) {
    struct case_t {
        const char* text;
        const char* message;
    } cases[] = {
        {"StartOutputPass;\n  ADD r0, r1;\nEndPass;",
         "[atifs parse] syntax error in (/s.atifs) at line 2 - token [;]"},
        // Suffixes in their fixed order only.
        {"StartOutputPass; MOV r0, r1.neg.r; EndPass;",
         "[atifs parse] syntax error in (/s.atifs) at line 1 - token [r]"},
        {"StartOutputPass; MOV r0.sat.4x, r1; EndPass;",
         "[atifs parse] syntax error in (/s.atifs) at line 1 - token [4x]"},
        // Set-up statements before ALU statements; an empty preliminary pass.
        {"StartOutputPass; MOV r0, r1; SampleMap r0, t0.str; EndPass;",
         "[atifs parse] syntax error in (/s.atifs) at line 1 - token [SampleMap]"},
        {"StartPrelimPass; EndPass; StartOutputPass; EndPass;",
         "[atifs parse] syntax error in (/s.atifs) at line 1 - token [EndPass]"},
        {"StartConstants; EndConstants; StartOutputPass; EndPass;",
         "[atifs parse] syntax error in (/s.atifs) at line 1 - token [EndConstants]"},
        // "t6" reads as the number 6; "01" is a number, not the one register.
        {"StartOutputPass; SampleMap r0, t6.str; EndPass;",
         "[atifs parse] syntax error in (/s.atifs) at line 1 - token [6]"},
        {"StartOutputPass; MOV r0, 01; EndPass;",
         "[atifs parse] syntax error in (/s.atifs) at line 1 - token [01]"},
        {"", "[atifs parse] syntax error in (/s.atifs) at line 1 - token []"},
    };
    for (const case_t& c : cases) {
        // Drops the message of the case before, as the comparison below takes the whole list of
        // errors.
        messages.lines.clear();
        EXPECT_FALSE(parse(c.text)) << c.text;
        // Equality with a list of one also shows that a bad text gives a single error and no
        // follow-up messages.
        EXPECT_EQ(messages.texts(MSG_ERROR), strings{c.message}) << c.text;
    }
}

// Goes over both limits, 8 constants by one and 64 instructions by two, and takes the same text
// through the parser and through the build.
TEST_F(AtifsTest, StatementsPastTheLimitsAreDroppedAndTheShaderStillBuilds) {
    std::string text = "StartConstants;\n";
    // Nine statements for eight registers: the last one reads c0 = {8}. It is dropped although c0
    // already has an entry, so the limit counts statements and not distinct registers.
    for (int c = 0; c < 9; ++c)
        text += "Constant c" + std::to_string(c % 8) + " = {" + std::to_string(c) + "};\n";
    text += "EndConstants;\nStartOutputPass;\n";
    for (int i = 0; i < 66; ++i)
        text += "MOV r" + std::to_string(i % 6) + ", c1;\n";
    text += "EndPass;\n";
    // Going over a limit logs an error but is no parse failure: what fits is kept.
    ASSERT_TRUE(parse(text));
    EXPECT_EQ(program->constant_count, 8u);
    EXPECT_EQ(program->constants[7].value[0], 7.0f);
    EXPECT_EQ(program->instruction_count, 64u);
    // The last MOV kept is the one with i = 63, and 63 % 6 = 3 gives r3. Those with i = 64 and 65
    // are lost.
    EXPECT_EQ(program->instructions[63].destination, uint32_t(GL_REG_3_ATI));
    // One message for each dropped statement: one constant and two instructions.
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"[atifs] max constant limit exceeded", "[atifs] max instruction limit exceeded",
                       "[atifs] max instruction limit exceeded"}));
    // Gen, bind and begin, then 8 constants, then 64 MOVs that go out twice because a destination
    // without a mask takes a colour and an alpha operation, then end: 140 calls.
    EXPECT_EQ(build(text).size(), 1u + 1 + 1 + 8 + 64 * 2 + 1);
}

// The destination mask decides what an instruction becomes: .rgba gives a colour and an alpha
// operation, .a an alpha operation alone, .gb a colour operation alone with mask 2 + 4 = 6, and no
// mask gives both, with colour mask 0.
TEST_F(AtifsTest, MasksChooseTheColourAndAlphaOperations) {
    // An output pass may be empty, unlike the preliminary pass in the bad texts.
    EXPECT_EQ(build("StartOutputPass; EndPass;"),
              (strings{line("glGenFragmentShadersATI", 1), line("glBindFragmentShaderATI", 3),
                       line("glBeginFragmentShaderATI"), line("glEndFragmentShaderATI")}));
    const strings built = build("StartConstants; Constant c2 = {0.25, 1}; EndConstants;\n"
                                "StartOutputPass; SampleMap r1, t1.stq;\n"
                                "MUL r0.rgba, r1, c2; MOV r1.a.sat, r1.b; ADD r2.2x, r1, 1.comp;\n"
                                "LERP r3.gb, r0, r1, r2; EndPass;");
    // The colour operation goes before the alpha operation of the same instruction. The alpha
    // calls take no mask, and a destination modifier such as the 2x of ADD is repeated on both
    // halves.
    const strings expected = {
        line("glGenFragmentShadersATI", 1),
        line("glBindFragmentShaderATI", 3),
        line("glBeginFragmentShaderATI"),
        line("glSetFragmentShaderConstantATI", GL_CON_2_ATI, "0.25,1,0,0"),
        line("glSampleMapATI", GL_REG_1_ATI, GL_TEXTURE1_ARB, GL_SWIZZLE_STQ_ATI),
        line("glColorFragmentOp2ATI", GL_MUL_ATI, GL_REG_0_ATI, 7, 0, GL_REG_1_ATI, 0, 0,
             GL_CON_2_ATI, 0, 0),
        line("glAlphaFragmentOp2ATI", GL_MUL_ATI, GL_REG_0_ATI, 0, GL_REG_1_ATI, 0, 0,
             GL_CON_2_ATI, 0, 0),
        line("glAlphaFragmentOp1ATI", GL_MOV_ATI, GL_REG_1_ATI, GL_SATURATE_BIT_ATI, GL_REG_1_ATI,
             GL_BLUE, 0),
        line("glColorFragmentOp2ATI", GL_ADD_ATI, GL_REG_2_ATI, 0, GL_2X_BIT_ATI, GL_REG_1_ATI, 0,
             0, GL_ONE, 0, GL_COMP_BIT_ATI),
        line("glAlphaFragmentOp2ATI", GL_ADD_ATI, GL_REG_2_ATI, GL_2X_BIT_ATI, GL_REG_1_ATI, 0, 0,
             GL_ONE, 0, GL_COMP_BIT_ATI),
        line("glColorFragmentOp3ATI", GL_LERP_ATI, GL_REG_3_ATI, 6, 0, GL_REG_0_ATI, 0, 0,
             GL_REG_1_ATI, 0, 0, GL_REG_2_ATI, 0, 0),
        line("glEndFragmentShaderATI"),
    };
    EXPECT_EQ(built, expected);
}

TEST_F(AtifsTest, BindLoadsOnceAndFreeUnbindsTheCurrentShader) {
    gl_lang_item_t item("/s.atifs", "StartOutputPass; EndPass;", GL_ITEM_ATIFS);
    ASSERT_TRUE(atifs_bind(*context, &item));
    // The name comes from the fake table and shows that bind did the load itself.
    EXPECT_EQ(item.hw_object, 3u);
    EXPECT_EQ(context->current_atifs, &item);
    fake.calls.clear();
    // The item is loaded by now, so the shader is bound again but not built again.
    ASSERT_TRUE(atifs_bind(*context, &item));
    EXPECT_EQ(fake.starting("gl"), strings{line("glBindFragmentShaderATI", 3)});

    fake.calls.clear();
    // Freeing the current shader binds 0 before the delete. It also clears the context's pointer,
    // the valid flag and the name, and the item can be loaded again, as happens below.
    atifs_hw_free(*context, &item);
    EXPECT_EQ(fake.starting("gl"),
              (strings{line("glBindFragmentShaderATI", 0), line("glDeleteFragmentShaderATI", 3)}));
    EXPECT_EQ(context->current_atifs, nullptr);
    EXPECT_FALSE(item.flags & C_ITEM_HW_VALID);
    EXPECT_EQ(item.hw_object, 0u);

    // Another shader is current: freeing this one leaves the binding.
    gl_lang_item_t other("/o.atifs", "StartOutputPass; EndPass;", GL_ITEM_ATIFS);
    ASSERT_TRUE(atifs_hw_load(*context, &item));
    // Makes other current while item stays loaded beside it.
    ASSERT_TRUE(atifs_bind(*context, &other));
    fake.calls.clear();
    atifs_hw_free(*context, &item);
    EXPECT_EQ(fake.starting("gl"), strings{line("glDeleteFragmentShaderATI", 3)});
    EXPECT_EQ(context->current_atifs, &other);
    // other is local and still current, so it is freed to keep the context from pointing at it
    // after the test.
    atifs_hw_free(*context, &other);

    gl_lang_item_t bad("/b.atifs", "StartOutputPass;", GL_ITEM_ATIFS);
    // The pass is not closed, so the load inside bind fails. Bind returns false, and the bad item
    // does not become current.
    EXPECT_FALSE(atifs_bind(*context, &bad));
    EXPECT_EQ(context->current_atifs, nullptr);
}

} // namespace
} // namespace kelvo
