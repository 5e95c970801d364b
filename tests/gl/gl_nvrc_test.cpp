// The ".nvrc" language: upload records of its forms (general and final combiners, constants,
// texture shaders), its errors, and the display list recorded on the recording GL table.
#include "gl/context/gl_context.h"
#include "gl/gl_fake.h"
#include "gl/gl_lang_fixture.h"
#include "gl/lang/nvrc/gl_nvrc.h"
#include "gl/module/gl_device.h"
#include "kernel/mm/m_server.h"
#include "kernel/scan_messages.h"
#include "kernel/sys_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kelvo {

// Checks the combiner language at two levels. The parser tests turn a text into an upload record
// and compare its inputs, outputs, constants and shader instructions field by field; the load
// tests send an item through the whole load and compare the GL calls that the recording table
// kept. This equality and the printer below let gtest compare and show combiner inputs in both
// table-driven and single checks. Records from the parser are collected by the fixture and freed
// after the test, so a test may hold several at once.
bool operator==(const frc_input_t& a, const frc_input_t& b) {
    return a.reg == b.reg && a.mapping == b.mapping && a.usage == b.usage;
}
// Must stay in the named namespace: gtest finds a printer by argument-dependent lookup, which does
// not look into the unnamed namespace below. Hexadecimal matches the way GL headers write their
// enumerants.
void PrintTo(const frc_input_t& i, std::ostream* out) {
    *out << std::hex << "{0x" << i.reg << " 0x" << i.mapping << " 0x" << i.usage << "}";
}

namespace {

using namespace gl_fake;
using strings = std::vector<std::string>;

constexpr frc_input_t in(uint32_t reg, uint32_t mapping, uint32_t usage) {
    return {reg, mapping, usage};
}
// What an unused input holds: the zero register read unchanged, giving 0.
constexpr frc_input_t ZERO_RGB = in(GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
constexpr frc_input_t ZERO_ALPHA = in(GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);
// There is no register for one, so it is written as zero under the inverting mapping: 1 - 0 = 1.
constexpr frc_input_t ONE_RGB = in(GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);

// Expects a portion that the text left out: four zero inputs, three discarded outputs, no scale
// and no bias. The usage is a parameter because the default inputs of an RGB portion read RGB and
// those of an alpha portion read alpha.
void expect_default_portion(const frc_portion_t& p, uint32_t usage) {
    for (const frc_input_t& i : p.inputs)
        EXPECT_EQ(i, in(GL_ZERO, GL_UNSIGNED_IDENTITY_NV, usage));
    EXPECT_EQ(p.ab_output, uint32_t(GL_DISCARD_NV));
    EXPECT_EQ(p.cd_output, uint32_t(GL_DISCARD_NV));
    EXPECT_EQ(p.sum_output, uint32_t(GL_DISCARD_NV));
    EXPECT_EQ(p.scale, uint32_t(GL_NONE));
    EXPECT_EQ(p.bias, uint32_t(GL_NONE));
    // One comparison covers the three flags, since a sum of flags that are 0 or 1 is zero only
    // when none is set.
    EXPECT_EQ(p.ab_dot + p.cd_dot + p.mux, 0);
}

class NvrcTest : public testing::Test {
  protected:
    // Keeps a successful record for TearDown, so the pointer stays good until the test ends, even
    // after further parses. Null comes back for a refused text and is not kept. The fixed path
    // turns up again in the expected error messages.
    const frc_upload_t* parse(const std::string& text) {
        frc_upload_t* upload = frc_parse_text(text.data(), uint32_t(text.size()), "/c.nvrc");
        if (upload)
            uploads.push_back(upload);
        return upload;
    }
    // The RGB portion of the one stage of a combiner section with the function.
    frc_portion_t rgb(const std::string& function) {
        // The outer braces here enclose a stage, not the section, so the final function follows
        // after them.
        const frc_upload_t* up = parse("!!RC1.0\n{ rgb { " + function + " } }\nout.rgb = spare0;");
        // An ASSERT cannot be used in a function that returns a value. The check is therefore an
        // EXPECT, and a failed parse yields an empty portion, which lets the remaining cases run
        // instead of reading through null.
        EXPECT_NE(up, nullptr) << function;
        return up ? up->stages[0].rgb : frc_portion_t{};
    }
    void TearDown() override {
        for (frc_upload_t* upload : uploads)
            mm_sys_free(upload);
    }

    captured_messages_t messages;
    // Owns the records; anything added here is freed exactly once in TearDown, so a test must not
    // free it as well.
    std::vector<frc_upload_t*> uploads;
};

// With no stage in the text the record still has one, filled with defaults, so the stage count
// does not drop to zero.
TEST_F(NvrcTest, AFinalFunctionAloneGivesOneDefaultStage) {
    const frc_upload_t* up = parse("RC\nOUT.RGB = TEX0;");
    ASSERT_NE(up, nullptr);
    ASSERT_EQ(up->stage_count, 1u);
    expect_default_portion(up->stages[0].rgb, GL_RGB);
    expect_default_portion(up->stages[0].alpha, GL_ALPHA);
    // Slots in the order A to G. The final combiner computes A * B + (1 - A) * C + D for colour
    // and takes alpha from G. A single value goes to D with A, B and C at zero: 0 * 0 + 1 * 0 +
    // tex0 = tex0.
    const frc_input_t expected[7] = {
        ZERO_RGB, ZERO_RGB, ZERO_RGB,  in(GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB),
        ZERO_RGB, ZERO_RGB, ZERO_ALPHA};
    for (int v = 0; v < 7; ++v)
        EXPECT_EQ(up->final_inputs[v], expected[v]) << v;
    EXPECT_EQ(up->color_sum_clamp, 0u);
    EXPECT_EQ(up->constants.count, 0u);
    EXPECT_EQ(up->shader_count, 0u);
}

TEST_F(NvrcTest, GeneralFunctionsFillInputsAndOutputs) {
    // A register without a mapping is read as signed identity in a general combiner, whereas the
    // final combiner tests expect unsigned identity for the same words.
    const frc_input_t tex0 = in(GL_TEXTURE0_ARB, GL_SIGNED_IDENTITY_NV, GL_RGB);
    const frc_input_t tex1 = in(GL_TEXTURE1_ARB, GL_SIGNED_IDENTITY_NV, GL_RGB);
    const frc_input_t col0 = in(GL_PRIMARY_COLOR_NV, GL_SIGNED_IDENTITY_NV, GL_RGB);
    const frc_input_t col1 = in(GL_SECONDARY_COLOR_NV, GL_SIGNED_IDENTITY_NV, GL_RGB);
    const uint32_t S0 = GL_SPARE0_NV, S1 = GL_SPARE1_NV, D = GL_DISCARD_NV;
    struct case_t {
        const char* function;
        // The factors of the two products, A * B and C * D. A lone term is paired with one: tex0 +
        // col0 becomes tex0 * 1 + col0 * 1. Brackets are multiplied out, so tex0 * (col0 + tex1)
        // has tex0 in both a and c. The lerp becomes tex0.a * tex1 + (1 - tex0.a) * tex2.
        frc_input_t a, b, c, d;
        // The registers that receive the first product, the second product and their sum or mux. A
        // function written as one expression with two terms fills only the last and discards both
        // products; separate assignments name a register for each product.
        uint32_t ab, cd, sum;
        // A dot flag belongs to the product written with "." and the mux flag to either mux() or
        // "?". In the mapping cases, one has to come from zero: half_bias(one) is 0.5, which the
        // negated half bias gives as -0 + 0.5, and -expand(one) is -1, which the plain expansion
        // gives as 2 * 0 - 1.
        uint8_t ab_dot, cd_dot, mux;
    } cases[] = {
        {"spare0 = tex0 . col0;", tex0, col0, ZERO_RGB, ZERO_RGB, S0, D, D, 1, 0, 0},
        {"spare0 = tex0 * col0;", tex0, col0, ZERO_RGB, ZERO_RGB, S0, D, D, 0, 0, 0},
        {"spare0 = tex0;", tex0, ONE_RGB, ZERO_RGB, ZERO_RGB, S0, D, D, 0, 0, 0},
        {"spare0 = tex0 . col0; spare1 = tex1 * col1;", tex0, col0, tex1, col1, S0, S1, D, 1, 0, 0},
        {"discard = tex0 * col0; discard = tex1 * col1; spare0 = mux();", tex0, col0, tex1, col1, D,
         D, S0, 0, 0, 1},
        {"spare1 = tex0 * col0; spare0 = tex1 . col1;", tex0, col0, tex1, col1, S1, S0, D, 0, 1, 0},
        {"spare1 = tex0 * col0; spare0 = tex1 * col1; spare0 = sum();", tex0, col0, tex1, col1, S1,
         S0, S0, 0, 0, 0},
        {"spare0 = tex0 * col0 + tex1 * col1;", tex0, col0, tex1, col1, D, D, S0, 0, 0, 0},
        {"spare0 = tex0 * (col0 + tex1);", tex0, col0, tex0, tex1, D, D, S0, 0, 0, 0},
        {"spare0 = (tex0 + col0) * tex1;", tex0, tex1, col0, tex1, D, D, S0, 0, 0, 0},
        {"spare0 = tex0 * col0 + tex1;", tex0, col0, tex1, ONE_RGB, D, D, S0, 0, 0, 0},
        {"spare0 = tex0 + col0 * tex1;", tex0, ONE_RGB, col0, tex1, D, D, S0, 0, 0, 0},
        {"spare0 = tex0 + col0;", tex0, ONE_RGB, col0, ONE_RGB, D, D, S0, 0, 0, 0},
        {"spare0 = tex0 * col0 ? tex1 * col1;", tex0, col0, tex1, col1, D, D, S0, 0, 0, 1},
        {"spare0 = tex0 ? col0;", tex0, ONE_RGB, col0, ONE_RGB, D, D, S0, 0, 0, 1},
        {"spare0 = lerp(tex0.a, tex1, tex2);",
         in(GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA), tex1,
         in(GL_TEXTURE0_ARB, GL_UNSIGNED_INVERT_NV, GL_ALPHA),
         in(GL_TEXTURE2_ARB, GL_SIGNED_IDENTITY_NV, GL_RGB), D, D, S0, 0, 0, 0},
        // Mappings and selectors; ONE is zero under the mapping that yields the mapped one.
        {"SPARE0 = -expand(TEX[1].b) * half_bias(col1.a);",
         in(GL_TEXTURE1_ARB, GL_EXPAND_NEGATE_NV, GL_BLUE),
         in(GL_SECONDARY_COLOR_NV, GL_HALF_BIAS_NORMAL_NV, GL_ALPHA), ZERO_RGB, ZERO_RGB, S0, D, D,
         0, 0, 0},
        {"spare0 = -half_bias(fog.rgb) * unsigned_invert(const0);",
         in(GL_FOG, GL_HALF_BIAS_NEGATE_NV, GL_RGB),
         in(GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_INVERT_NV, GL_RGB), ZERO_RGB, ZERO_RGB, S0, D, D, 0,
         0, 0},
        {"spare0 = one * -one; spare1 = expand(one) * unsigned(zero.a);", ONE_RGB,
         in(GL_ZERO, GL_EXPAND_NORMAL_NV, GL_RGB), in(GL_ZERO, GL_EXPAND_NEGATE_NV, GL_RGB),
         in(GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA), S0, S1, D, 0, 0, 0},
        // Every mapping of ONE: zero under the mapping that gives the mapped one.
        {"spare0 = half_bias(one) * -half_bias(one); spare1 = -expand(one) * unsigned(one);",
         in(GL_ZERO, GL_HALF_BIAS_NEGATE_NV, GL_RGB), in(GL_ZERO, GL_HALF_BIAS_NORMAL_NV, GL_RGB),
         in(GL_ZERO, GL_EXPAND_NORMAL_NV, GL_RGB), ONE_RGB, S0, S1, D, 0, 0, 0},
        {"spare0 = unsigned_invert(one) * one.a;", in(GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB),
         in(GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_ALPHA), ZERO_RGB, ZERO_RGB, S0, D, D, 0, 0, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.function);
        // A copy of the portion, so the later checks do not depend on the record. They are all
        // EXPECTs, and one wrong field does not hide the others.
        const frc_portion_t p = rgb(c.function);
        EXPECT_EQ(p.inputs[0], c.a);
        EXPECT_EQ(p.inputs[1], c.b);
        EXPECT_EQ(p.inputs[2], c.c);
        EXPECT_EQ(p.inputs[3], c.d);
        EXPECT_EQ(p.ab_output, c.ab);
        EXPECT_EQ(p.cd_output, c.cd);
        EXPECT_EQ(p.sum_output, c.sum);
        EXPECT_EQ(p.ab_dot, c.ab_dot);
        EXPECT_EQ(p.cd_dot, c.cd_dot);
        EXPECT_EQ(p.mux, c.mux);
    }
}

TEST_F(NvrcTest, StagesPortionsConstantsAndBiasScales) {
    // Braced section: global constants, then stages; the stages' own constants.
    const frc_upload_t* up =
        parse("#var float4 k : CONST1\nRC {\n  CONST1 = {0.5, 0.25};\n"
              "  { const0 = {1}; const1 = {0, 1}; alpha { spare0 = tex0; scale_by_four(); } }\n"
              "  { rgb { spare0 = tex0; } alpha { spare1 = col0; "
              "bias_by_negative_one_half_scale_by_two(); } }\n"
              "  { alpha { discard = tex0; } alpha { spare0 = tex1; } }\n"
              "  clamp_color_sum(); out.a = spare0; out.rgb = spare1;\n}\n");
    ASSERT_NE(up, nullptr);
    // The "#var" line names CONST1 but adds no constant; only the assignment counts.
    ASSERT_EQ(up->constants.count, 1u);
    EXPECT_EQ(up->constants.regs[0], uint32_t(GL_CONSTANT_COLOR1_NV));
    // Components missing from the braces are filled with zero, so {0.5, 0.25} is stored as 0.5,
    // 0.25, 0, 0.
    EXPECT_EQ(std::vector<float>(up->constants.values[0], up->constants.values[0] + 4),
              (std::vector<float>{0.5f, 0.25f, 0, 0}));
    ASSERT_EQ(up->stage_count, 3u);
    const frc_stage_t* s = up->stages;
    ASSERT_EQ(s[0].constants.count, 2u);
    EXPECT_EQ(s[0].constants.regs[0], uint32_t(GL_CONSTANT_COLOR0_NV));
    // Constants are stored in the order written: index 1 is const1 = {0, 1}, and its second
    // component is 1.
    EXPECT_EQ(s[0].constants.values[1][1], 1.0f);
    // A stage whose only portion is headed "alpha" fills the alpha slot and leaves the RGB slot at
    // its defaults. The third stage differs: with two portions, position decides the slot.
    expect_default_portion(s[0].rgb, GL_RGB);
    // Without a selector the register takes its usage from the portion header, here alpha. The
    // next check shows the matching one, also read as alpha.
    EXPECT_EQ(s[0].alpha.inputs[0], in(GL_TEXTURE0_ARB, GL_SIGNED_IDENTITY_NV, GL_ALPHA));
    EXPECT_EQ(s[0].alpha.inputs[1], in(GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_ALPHA));
    EXPECT_EQ(s[0].alpha.scale, uint32_t(GL_SCALE_BY_FOUR_NV));
    EXPECT_EQ(s[0].alpha.bias, uint32_t(GL_NONE));
    EXPECT_EQ(s[1].alpha.ab_output, uint32_t(GL_SPARE1_NV));
    // One statement, bias_by_negative_one_half_scale_by_two, sets both fields, while scale_by_four
    // in the first stage leaves the bias at none.
    EXPECT_EQ(s[1].alpha.scale, uint32_t(GL_SCALE_BY_TWO_NV));
    EXPECT_EQ(s[1].alpha.bias, uint32_t(GL_BIAS_BY_NEGATIVE_ONE_HALF_NV));
    // Two portions: the second is the alpha portion, its registers read alpha by its header.
    EXPECT_EQ(s[2].rgb.ab_output, uint32_t(GL_DISCARD_NV));
    EXPECT_EQ(s[2].rgb.inputs[0].usage, uint32_t(GL_ALPHA));
    EXPECT_EQ(s[2].alpha.inputs[0], in(GL_TEXTURE1_ARB, GL_SIGNED_IDENTITY_NV, GL_ALPHA));
    EXPECT_EQ(up->color_sum_clamp, uint32_t(GL_TRUE));
    // The text assigns out.a before out.rgb. Each still reaches its own slot, G at index 6 and D
    // at index 3, so their order is free.
    EXPECT_EQ(up->final_inputs[6], in(GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA));
    EXPECT_EQ(up->final_inputs[3], in(GL_SPARE1_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB));

    // Unbraced, with two global constants; case does not matter.
    up = parse("rc const0 = {1, 1, 1, 1}; CONST[1] = {2};\n"
               "{ RGB { SPARE0 = TEX0 * CONST0; } } { rgb { spare0 = spare0 * col0; } }\n"
               "OUT.rgb = Spare0;");
    ASSERT_NE(up, nullptr);
    // Constants ahead of the first stage belong to the section even without braces around it,
    // which is why the first stage is expected to have none of its own.
    EXPECT_EQ(up->constants.count, 2u);
    // The indexed spelling CONST[1] names the same register as CONST1.
    EXPECT_EQ(up->constants.regs[1], uint32_t(GL_CONSTANT_COLOR1_NV));
    EXPECT_EQ(up->stage_count, 2u);
    EXPECT_EQ(up->stages[0].constants.count, 0u);
    EXPECT_EQ(up->stages[0].rgb.inputs[1],
              in(GL_CONSTANT_COLOR0_NV, GL_SIGNED_IDENTITY_NV, GL_RGB));
    EXPECT_EQ(up->stages[1].rgb.inputs[0], in(GL_SPARE0_NV, GL_SIGNED_IDENTITY_NV, GL_RGB));
}

// Covers how an output expression is spread over A * B + (1 - A) * C + D. The lerp uses A, B and C
// directly; a plain product sets C to zero so that the middle term vanishes.
TEST_F(NvrcTest, FinalCombinerForms) {
    const frc_input_t a = in(GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    const frc_input_t b = in(GL_TEXTURE1_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    const frc_input_t c = in(GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    // The register behind color_sum is the sum of spare0 and the secondary colour. It appears only
    // in slot D, on whichever side of the "+" it is written.
    const frc_input_t d = in(GL_SPARE0_PLUS_SECONDARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    struct case_t {
        const char* expression;
        // Slots A to D only, as E, F and G are the same for every case. For tex0 + color_sum they
        // give tex0 * 1 + (1 - tex0) * 0 + color_sum. Inverting one gives zero, so that case has
        // zero in all four.
        frc_input_t inputs[4];
    } cases[] = {
        {"lerp(tex0, tex1, spare0) + color_sum", {a, b, c, d}},
        {"color_sum + lerp(tex0, tex1, spare0)", {a, b, c, d}},
        {"lerp(tex0, tex1, spare0)", {a, b, c, ZERO_RGB}},
        {"tex0 * tex1 + color_sum", {a, b, ZERO_RGB, d}},
        {"tex0 * tex1", {a, b, ZERO_RGB, ZERO_RGB}},
        {"tex0 + color_sum", {a, ONE_RGB, ZERO_RGB, d}},
        {"unsigned(tex0) * unsigned_invert(FINAL_PRODUCT)",
         {a, in(GL_E_TIMES_F_NV, GL_UNSIGNED_INVERT_NV, GL_RGB), ZERO_RGB, ZERO_RGB}},
        {"unsigned_invert(one)", {ZERO_RGB, ZERO_RGB, ZERO_RGB, ZERO_RGB}},
    };
    for (const case_t& e : cases) {
        SCOPED_TRACE(e.expression);
        // The product is set in each case, not just where the expression reads it, so the loop
        // also shows that the colour expression leaves E and F alone. It has to precede out.rgb,
        // or the parser refuses the text.
        const frc_upload_t* up =
            parse(std::string("RC final_product = tex0.a * col1; out.rgb = ") + e.expression + ";");
        ASSERT_NE(up, nullptr);
        for (int v = 0; v < 4; ++v)
            EXPECT_EQ(up->final_inputs[v], e.inputs[v]) << v;
        EXPECT_EQ(up->final_inputs[4], in(GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA));
        EXPECT_EQ(up->final_inputs[5], in(GL_SECONDARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB));
        // No case assigns out.a, so G keeps its default and the alpha result is zero.
        EXPECT_EQ(up->final_inputs[6], ZERO_ALPHA);
    }
}

TEST_F(NvrcTest, TextureShaderInstructions) {
    const frc_upload_t* up =
        parse("!!TS1.0 {\n"
              "  OFFSET_HILO_PROJECTIVE_RECTANGLE(tex0, 1, 2, 3, 4);\n"
              "  offset_2d_scale(TEX[1], 1, 2, 3, 4, 0.5, 2.0);\n"
              "  DOT_PRODUCT_REFLECT_CUBE_MAP_CONST_EYE_1OF3(expand(tex1), 0.5, 1.5, -2);\n"
              "  CULL_FRAGMENT(GEQUAL, LESS, LESS, GEQUAL);\n"
              "}\nRC out.rgb = tex0;");
    ASSERT_NE(up, nullptr);
    ASSERT_EQ(up->shader_count, 4u);
    const frc_shader_t* s = up->shaders;
    EXPECT_EQ(s[0].operation, uint32_t(GL_OFFSET_HILO_PROJECTIVE_TEXTURE_RECTANGLE_NV));
    // The matrix is stored transposed: the arguments 1, 2, 3, 4 are expected as 1, 3, 2, 4.
    EXPECT_EQ(std::vector<float>(s[0].matrix, s[0].matrix + 4), (std::vector<float>{1, 3, 2, 4}));
    EXPECT_EQ(s[0].previous, uint32_t(GL_TEXTURE0_ARB));
    // The scaled form sets the scaled operation.
    EXPECT_EQ(s[1].operation, uint32_t(GL_OFFSET_TEXTURE_2D_SCALE_NV));
    EXPECT_EQ(s[1].previous, uint32_t(GL_TEXTURE1_ARB));
    // After the four matrix values the scaled form takes two more numbers, the bias first and then
    // the scale.
    EXPECT_EQ(s[1].bias, 0.5f);
    EXPECT_EQ(s[1].scale, 2.0f);
    // The first step of a three-step sequence is only a dot product, whatever the instruction name
    // says about reflection. The operation that samples the cube map belongs to the last step.
    EXPECT_EQ(s[2].operation, uint32_t(GL_DOT_PRODUCT_NV));
    EXPECT_EQ(s[2].mapping, uint32_t(GL_EXPAND_NORMAL_NV));
    EXPECT_EQ(s[2].previous, uint32_t(GL_TEXTURE1_ARB));
    EXPECT_EQ(s[3].operation, uint32_t(GL_CULL_FRAGMENT_NV));
    EXPECT_EQ(std::vector<uint32_t>(s[3].cull_modes, s[3].cull_modes + 4),
              (std::vector<uint32_t>{GL_GEQUAL, GL_LESS, GL_LESS, GL_GEQUAL}));

    // The constant eye of the first step reaches the reflecting third step.
    up = parse(
        "TS texture_2d(); dot_product_cube_map_and_reflect_cube_map_const_eye_1of3(tex0, 1, 2, 3);"
        " dot_product_cube_map_and_reflect_cube_map_const_eye_2of3(tex0);"
        " dot_product_cube_map_and_reflect_cube_map_const_eye_3of3(tex0);"
        " RC out.rgb = tex3;");
    ASSERT_NE(up, nullptr);
    // One family name gives three different operations by step: a plain dot product, the diffuse
    // cube map, then the reflection with a constant eye. The leading texture_2d() moves the
    // sequence to units 1 to 3.
    const uint32_t expected[4] = {GL_TEXTURE_2D, GL_DOT_PRODUCT_NV,
                                  GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV,
                                  GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(up->shaders[i].operation, expected[i]) << i;
    // The eye is an argument of the first step, in record 1, but the GL needs it on the unit that
    // reflects, so it is expected in record 3.
    EXPECT_EQ(std::vector<float>(up->shaders[3].eye, up->shaders[3].eye + 3),
              (std::vector<float>{1, 2, 3}));
    // With no expand() around the register the mapping is unsigned identity.
    EXPECT_EQ(up->shaders[3].mapping, uint32_t(GL_UNSIGNED_IDENTITY_NV));
}

TEST_F(NvrcTest, ATextureShaderSectionMakesTheItemType10) {
    gl_lang_item_t plain("/p.nvrc", "RC out.rgb = tex0;", GL_ITEM_NVRC);
    frc_upload_t* up = frc_parse_source(&plain);
    ASSERT_NE(up, nullptr);
    // frc_parse_source() is called directly here, not through parse(), so the record has to be
    // handed over by hand to be freed.
    uploads.push_back(up);
    // The counterpart to the second item: without a texture shader section the kind stays as the
    // item was made. A single nop() is enough to change it below.
    EXPECT_EQ(plain.hw_kind, uint32_t(GL_ITEM_NVRC));
    gl_lang_item_t shaded("/s.nvrc", "!!TS1.0 nop();\n!!RC1.0 out.rgb = tex0;", GL_ITEM_NVRC);
    up = frc_parse_source(&shaded);
    ASSERT_NE(up, nullptr);
    uploads.push_back(up);
    EXPECT_EQ(shaded.hw_kind, uint32_t(GL_ITEM_NVRC_TS));
    // The parse must not leave a lock on the item it read its source from.
    EXPECT_EQ(shaded.locks, 0u);
}

TEST_F(NvrcTest, BadTextsFailWithTheirMessage) {
    std::string nine = "RC\n";
    for (int s = 0; s < 9; ++s)
        nine += "{ rgb { spare0 = tex0; } }\n";
    nine += "out.rgb = spare0;";
    // One message per stray character up to the limit, then a single closing line. The number 20
    // is written out in that line and has to agree with SCAN_MESSAGES_MAX.
    strings many_unknown(SCAN_MESSAGES_MAX, "unknown token : [@]");
    many_unknown.push_back(
        "[scan] More than 20 messages about '/c.nvrc'; the rest are suppressed.");
    struct case_t {
        std::string text;
        // The complete list of errors in the order logged. It must not be empty, because its last
        // entry decides below whether the text should parse.
        strings errors;
    } cases[] = {
        {"RC { rgb { spare0 = tex0 } }\nout.rgb = spare0;",
         {"[frc_parse] syntax error in (/c.nvrc) at line 1 - token [}]"}},
        {"RC\nout.rgb = spare0", {"[frc_parse] syntax error in (/c.nvrc) at line 2 - token []"}},
        // Register words only in the combiner section; an unknown character goes on.
        {"spare0 RC out.rgb = tex0;",
         {"unknown token : [s]", "unknown token : [p]", "unknown token : [a]",
          "unknown token : [r]", "unknown token : [e]",
          "[frc_parse] syntax error in (/c.nvrc) at line 1 - token [0]"}},
        {"RC out.rgb = tex0 @;", {"unknown token : [@]"}},
        // Thousands of them: the first ones and a line that ends the messages of the text.
        {"RC out.rgb = tex0 " + std::string(5000, '@') + ";", many_unknown},
        {"RC { const0 = {1}; const1 = {1}; const0 = {1}; rgb { spare0 = tex0; } } out.rgb = tex0;",
         {"[frc_parse] syntax error in (/c.nvrc) at line 1 - token [const0]"}},
        // The final combiner's clamp and product come before its functions.
        {"RC out.rgb = tex0; clamp_color_sum();",
         {"[frc_parse] syntax error in (/c.nvrc) at line 1 - token [clamp_color_sum]"}},
        {"RC { } out.rgb = tex0;", {"[frc_parse] syntax error in (/c.nvrc) at line 1 - token [}]"}},
        {"TS RC out.rgb = tex0;", {"[frc_parse] syntax error in (/c.nvrc) at line 1 - token [RC]"}},
        // A mux or sum takes two products: a dot product before it is refused.
        {"RC { rgb { discard = tex0 * col0; discard = tex1 . col1; spare0 = mux(); } }\n"
         "out.rgb = spare0;",
         {"[frc_parse] syntax error in (/c.nvrc) at line 1 - token [spare0]"}},
        {"RC { rgb { discard = tex0 . col0; discard = tex1 * col1; spare0 = sum(); } }\n"
         "out.rgb = spare0;",
         {"[frc_parse] syntax error in (/c.nvrc) at line 1 - token [spare0]"}},
        // Past the record: a ninth stage, a fifth texture-shader instruction.
        {nine, {"[frc_parse] too many general combiners in (/c.nvrc) at line 10 - token [}]"}},
        {"TS nop(); nop(); nop(); nop();\nnop(); RC out.rgb = tex0;",
         {"[frc_parse] too many texture shader instructions in (/c.nvrc) at line 2 - token [;]"}},
    };
    for (const case_t& c : cases) {
        // Messages gather over the whole fixture, and the exact comparison below needs those of
        // this text alone.
        messages.lines.clear();
        const frc_upload_t* up = parse(c.text);
        // A syntax or capacity error ends the parse, and its message comes last. When the last
        // message is not from the parser, the text held only unknown characters, which are
        // skipped, and a record is still expected.
        if (c.errors.back().rfind("[frc_parse]", 0) != 0)
            EXPECT_NE(up, nullptr) << c.text;
        else
            EXPECT_EQ(up, nullptr) << c.text;
        EXPECT_EQ(messages.texts(MSG_ERROR), c.errors) << c.text;
    }
}

// Uses the recording device of its base under a suite name of its own. That device starts without
// the second combiner extension, so a test that wants per-stage constants uploaded has to grant
// it.
class NvrcLoadTest : public gl_lang_fake_test_t {
  protected:
};

TEST_F(NvrcLoadTest, TheUploadMatchesTheRecordedCallList) {
    // Needed for the stage's const0: without this grant neither its upload nor the enabling of
    // per-stage constants would be recorded.
    device.grant(GLCAP_NV_REGISTER_COMBINERS2);
    gl_lang_item_t item("/u.nvrc",
                        "!!TS1.0\ntexture_2d();\ndependent_ar(tex0);\n"
                        "dot_product_reflect_cube_map_const_eye_1of3(expand(tex1), 0, 0, 1);\n"
                        "cull_fragment(less, less, gequal, gequal);\n"
                        "!!RC1.0\nconst1 = {0.5};\n"
                        "{ const0 = {1, 0, 0, 1}; rgb { spare0 = tex0 * const0; } }\n"
                        "final_product = tex0 * tex1; out.rgb = spare0; out.a = tex0;\n",
                        GL_ITEM_NVRC);
    ASSERT_TRUE(nvrc_hw_load(*context, &item));
    EXPECT_EQ(item.hw_kind, uint32_t(GL_ITEM_NVRC_TS));
    // The list name is the base fixture's answer to glGenLists.
    EXPECT_EQ(item.hw_object, 7u);
    const GLenum ts = GL_TEXTURE_SHADER_NV;
    const GLenum c0 = GL_COMBINER0_NV;
    const auto input = [&](GLenum portion, int v, GLenum reg, GLenum mapping, GLenum usage) {
        // The four input variables have consecutive enumerants, so adding v to A gives B, C and D.
        return line("glCombinerInputNV", c0, portion, GL_VARIABLE_A_NV + v, reg, mapping, usage);
    };
    // Builds the calls for unused inputs, from slot "from" up to D. The RGB portion needs them
    // from 2, as its product fills A and B; the absent alpha portion needs them from 0.
    const auto zero_inputs = [&](GLenum portion, GLenum usage, int from) {
        strings out;
        for (int v = from; v < 4; ++v)
            out.push_back(input(portion, v, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, usage));
        return out;
    };
    // The order matters, since the whole list is compared: texture shader by unit, back to unit 0,
    // section constants, stages, final combiner, parameters. The 1of3 step uploads no eye, because
    // the eye belongs to a reflecting third step. Cull modes are recorded only as a pointer; the
    // parser test checks their values.
    strings expected = {
        line("glGenLists", 1),
        line("glNewList", 7u, GL_COMPILE),
        line("glActiveTexture", GL_TEXTURE0),
        line("glTexEnvi", ts, GL_SHADER_OPERATION_NV, GL_TEXTURE_2D),
        line("glActiveTexture", GL_TEXTURE1),
        line("glTexEnvi", ts, GL_SHADER_OPERATION_NV, GL_DEPENDENT_AR_TEXTURE_2D_NV),
        line("glTexEnvi", ts, GL_PREVIOUS_TEXTURE_INPUT_NV, GL_TEXTURE0_ARB),
        line("glActiveTexture", GL_TEXTURE2),
        line("glTexEnvi", ts, GL_SHADER_OPERATION_NV, GL_DOT_PRODUCT_NV),
        line("glTexEnvi", ts, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV, GL_EXPAND_NORMAL_NV),
        line("glTexEnvi", ts, GL_PREVIOUS_TEXTURE_INPUT_NV, GL_TEXTURE1_ARB),
        line("glActiveTexture", GL_TEXTURE3),
        line("glTexEnvi", ts, GL_SHADER_OPERATION_NV, GL_CULL_FRAGMENT_NV),
        line("glTexEnviv", ts, GL_CULL_MODES_NV, "ptr"),
        line("glActiveTexture", GL_TEXTURE0),
        line("glCombinerParameterfvNV", GL_CONSTANT_COLOR1_NV, "0.5,0,0,0"),
        line("glCombinerStageParameterfvNV", c0, GL_CONSTANT_COLOR0_NV, "1,0,0,1"),
        input(GL_RGB, 0, GL_TEXTURE0_ARB, GL_SIGNED_IDENTITY_NV, GL_RGB),
        input(GL_RGB, 1, GL_CONSTANT_COLOR0_NV, GL_SIGNED_IDENTITY_NV, GL_RGB),
    };
    for (const std::string& l : zero_inputs(GL_RGB, GL_RGB, 2))
        expected.push_back(l);
    expected.push_back(line("glCombinerOutputNV", c0, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV,
                            GL_DISCARD_NV, GL_NONE, GL_NONE, 0, 0, 0));
    // The text has no alpha portion, yet its defaults are sent. Combiner state persists in GL, so
    // leaving them out would let an earlier program's alpha setup show through.
    for (const std::string& l : zero_inputs(GL_ALPHA, GL_ALPHA, 0))
        expected.push_back(l);
    expected.push_back(line("glCombinerOutputNV", c0, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV,
                            GL_DISCARD_NV, GL_NONE, GL_NONE, 0, 0, 0));
    const GLenum u = GL_UNSIGNED_IDENTITY_NV;
    // D carries out.rgb, E and F the final product, and G out.a. The clamp is sent as 0 even
    // though the text never mentions it.
    const strings final_calls = {
        line("glFinalCombinerInputNV", GL_VARIABLE_A_NV, GL_ZERO, u, GL_RGB),
        line("glFinalCombinerInputNV", GL_VARIABLE_B_NV, GL_ZERO, u, GL_RGB),
        line("glFinalCombinerInputNV", GL_VARIABLE_C_NV, GL_ZERO, u, GL_RGB),
        line("glFinalCombinerInputNV", GL_VARIABLE_D_NV, GL_SPARE0_NV, u, GL_RGB),
        line("glFinalCombinerInputNV", GL_VARIABLE_E_NV, GL_TEXTURE0_ARB, u, GL_RGB),
        line("glFinalCombinerInputNV", GL_VARIABLE_F_NV, GL_TEXTURE1_ARB, u, GL_RGB),
        line("glFinalCombinerInputNV", GL_VARIABLE_G_NV, GL_TEXTURE0_ARB, u, GL_ALPHA),
        line("glCombinerParameteriNV", GL_COLOR_SUM_CLAMP_NV, 0),
        line("glCombinerParameteriNV", GL_NUM_GENERAL_COMBINERS_NV, 1),
        line("glEnable", GL_PER_STAGE_CONSTANTS_NV),
        line("glEndList"),
    };
    expected.insert(expected.end(), final_calls.begin(), final_calls.end());
    // Comparing the full list also rules out extra calls, not only missing or misplaced ones.
    EXPECT_EQ(fake.starting("gl"), expected);
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{});
}

TEST_F(NvrcLoadTest, TheReflectingStepLoadsTheConstantEyeOfItsSequence) {
    gl_lang_item_t item("/e.nvrc",
                        "TS dot_product_reflect_cube_map_const_eye_1of3(tex0, 0.5, 1.5, -2);\n"
                        "dot_product_reflect_cube_map_const_eye_2of3(tex0);\n"
                        "dot_product_reflect_cube_map_const_eye_3of3(expand(tex1));\n"
                        "RC out.rgb = tex3;",
                        GL_ITEM_NVRC);
    ASSERT_TRUE(nvrc_hw_load(*context, &item));
    const GLenum ts = GL_TEXTURE_SHADER_NV;
    // Picks out the calls made while unit 2 is active, the unit of the third instruction. Each
    // glActiveTexture turns collecting on or off, so the return to unit 0 after the shaders keeps
    // the combiner calls out.
    strings third;
    bool in_third = false;
    for (const std::string& call : fake.starting("gl")) {
        if (call.rfind("glActiveTexture", 0) == 0)
            in_third = call == line("glActiveTexture", GL_TEXTURE2);
        else if (in_third)
            third.push_back(call);
    }
    // The eye is written with three numbers in the first step and uploaded with four here, the
    // last being 0.
    EXPECT_EQ(third,
              (strings{line("glTexEnvi", ts, GL_SHADER_OPERATION_NV,
                            GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV),
                       line("glTexEnvfv", ts, GL_CONST_EYE_NV, "0.5,1.5,-2,0"),
                       line("glTexEnvi", ts, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV,
                            GL_EXPAND_NORMAL_NV),
                       line("glTexEnvi", ts, GL_PREVIOUS_TEXTURE_INPUT_NV, GL_TEXTURE1_ARB)}));
    // The first two steps carry no eye.
    EXPECT_EQ(fake.named("glTexEnvfv").size(), 1u);
}

TEST_F(NvrcLoadTest, PerStageConstantsFollowTheProgramAndNeedTheSecondExtension) {
    const char* with_stage_constant =
        "RC { const0 = {1}; rgb { spare0 = const0; } } out.rgb = spare0;";
    const char* without = "!!TS1.0 texture_2d(); RC out.rgb = tex0;";
    device.grant(GLCAP_NV_REGISTER_COMBINERS2);
    gl_lang_item_t shaded("/t.nvrc", without, GL_ITEM_NVRC);
    ASSERT_TRUE(nvrc_hw_load(*context, &shaded));
    // The two counts add up to one, so the program either enables or disables per-stage constants,
    // never both. The next check shows it is the disable: a program without stage constants must
    // switch off what an earlier list may have left on.
    EXPECT_EQ(fake.named("glEnable").size() + fake.named("glDisable").size(), 1u);
    EXPECT_EQ(fake.named("glDisable"), strings{line("glDisable", GL_PER_STAGE_CONSTANTS_NV)});

    // Without the second extension the stage constants are not uploaded, and said so.
    device.cap_in_use[GLCAP_NV_REGISTER_COMBINERS2] = 0;
    // Drops the calls of the first load, whose list would otherwise mix with the checks on the
    // second.
    fake.calls.clear();
    gl_lang_item_t staged("/s.nvrc", with_stage_constant, GL_ITEM_NVRC);
    // A missing extension is reported as an error but does not fail the load; the program is used
    // without its stage constants.
    ASSERT_TRUE(nvrc_hw_load(*context, &staged));
    EXPECT_EQ(fake.named("glCombinerStageParameterfvNV"), strings{});
    EXPECT_EQ(fake.named("glEnable"), strings{});
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"[gl:nvrc] program (/s.nvrc) is using per stage constants"});

    gl_lang_item_t bad("/b.nvrc", "RC", GL_ITEM_NVRC);
    fake.calls.clear();
    EXPECT_FALSE(nvrc_hw_load(*context, &bad));
    // The text is refused before a list name is requested, so a failed parse leaves nothing in GL
    // to clean up.
    EXPECT_EQ(fake.starting("gl"), strings{});
    EXPECT_FALSE(bad.flags & C_ITEM_HW_VALID);
}

} // namespace
} // namespace kelvo
