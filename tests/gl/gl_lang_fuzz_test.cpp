// Seeded mutations of valid ".fgl", ".nvrc" and ".atifs" texts (bit flips, cuts, insertions of
// random bytes and of the languages' own tokens) loaded on the recording GL table under the
// sanitizers: each ends loaded or with an error, never a crash, a hang or a leak.
#include "gl/context/gl_context.h"
#include "gl/gl_fake.h"
#include "gl/gl_lang_fixture.h"
#include "gl/lang/atifs/gl_atifs.h"
#include "gl/lang/ffix/gl_ffix.h"
#include "gl/lang/nvrc/gl_nvrc.h"
#include "gl/module/gl_device.h"
#include "kernel/sys_messages.h"
#include "render/render_mutator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using namespace gl_fake;

// Feeds damaged program texts to the loaders of three languages and holds each loader to one
// contract. A test gives run() a seed, one valid text, a list of tokens to mix in, the item kind
// and a load and free pair. run() then wraps every mutated text in a fresh item and loads it on
// the shared context. A load that succeeds must set the hardware-valid flag and is freed at once;
// one that fails must log an error and leave the flag clear. The count that run() returns lets the
// test check that some texts still loaded.
constexpr int CASES_PER_LANGUAGE = 2000;

class GlLangFuzzTest : public gl_lang_fake_test_t {
  protected:
    // The base set-up has to come first, as it fills the device that the grant then extends. With
    // the second combiner extension granted, the per-stage constants of the combiner text are
    // uploaded too.
    void SetUp() override {
        gl_lang_fake_test_t::SetUp();
        device.grant(GLCAP_NV_REGISTER_COMBINERS2);
    }

    // Loads every mutation of valid; answers how many loaded.
    template <typename Load, typename Free>
    int run(uint32_t seed, const std::string& valid, std::vector<std::string> tokens, uint32_t kind,
            Load load, Free free) {
        mutator_t mutator(seed, std::move(tokens));
        int loaded = 0;
        for (int i = 0; i < CASES_PER_LANGUAGE; ++i) {
            // Each mutation starts from valid, not from the previous result, so damage does not
            // pile up over the 2000 cases.
            const std::string text = mutator.mutate(valid);
            // A new item per case starts with only its data-valid flag set, so no hardware flag or
            // lock carries over. It holds its own copy of the text, which leaves the local one for
            // the failure message.
            gl_lang_item_t item("/m", text, kind);
            // Without this, an error from an earlier case would satisfy the check that a failed
            // load reports one. The call record is emptied as well, or it would grow over the
            // whole run.
            messages.lines.clear();
            fake.calls.clear();
            if (load(item)) {
                ++loaded;
                EXPECT_TRUE(item.flags & C_ITEM_HW_VALID);
                // The item is destroyed at the end of the iteration, so its load has to be given
                // up before that.
                free(item);
            } else {
                EXPECT_FALSE(messages.texts(MSG_ERROR).empty()) << text;
                EXPECT_FALSE(item.flags & C_ITEM_HW_VALID);
            }
            // Stands after both branches because a load that stops early on an error must also
            // have given back its lock on the item.
            EXPECT_EQ(item.locks, 0u);
        }
        return loaded;
    }
};

TEST_F(GlLangFuzzTest, FixedFunctionCombiner) {
    const std::string valid =
        "!!FFIX1.0\n#var float4 k : 0\nFFIX {\n  REPLACE { }\n"
        "  COMBINE { CONST = {1, 0.5, 0.25}; RGB { RESULT = 2 * LERP(CONST, TEX, PREV); }"
        " ALPHA { TEX[1] = UNSIGNED_INVERT(TEX[010].RGB) + PRIMARY * ONE.A - 0.5; } }\n"
        "  COMBINE4 { A { RESULT = TEX * PREV + CONST * COL[0]; } }\n}\n";
    const int loaded = run(
        20261214, valid,
        {"COMBINE", "COMBINE4", "{",   "}",  "RGB",         "ALPHA",   "RESULT",
         "=",       ";",        "*",   "+",  "-",           "(",       ")",
         "TEX[",    "]",        "0.5", "-2", "99999999999", ".",       "DOT(",
         "LERP(",   ",",        "//",  "#",  "\n",          "ADD { }", "CONST = {1};"},
        GL_ITEM_FFIX, [&](gl_lang_item_t& item) { return ffix_hw_load(*context, &item); },
        [&](gl_lang_item_t& item) { gl_item_mark_freed(&item); });
    // If the loader refused everything, the loop above would still pass; this catches it. The
    // exact count is left open, since it depends on the mutations.
    EXPECT_GT(loaded, 0);
}

TEST_F(GlLangFuzzTest, RegisterCombiner) {
    // The texture shader section already holds four instructions, the most a record takes, so a
    // single inserted "nop();" that parses as a fifth must be refused. The three combiner stages
    // leave room for five more before the limit of eight.
    const std::string valid =
        "!!TS1.0\n{ texture_2d(); offset_2d_scale(tex0, 1, 0, 0, 1, 0.5, 2);\n"
        "  dot_product_reflect_cube_map_const_eye_1of3(expand(tex1), 0, 0, 1);\n"
        "  cull_fragment(less, gequal, less, less); }\n"
        "!!RC1.0\n{ const0 = {1, 0.5};\n"
        "  { const1 = {0.25}; rgb { spare0 = tex0 * col0 + tex1.a * -expand(col1); scale_by_two(); "
        "}\n"
        "    alpha { spare1 = lerp(tex0.a, tex1, unsigned(const1)); } }\n"
        "  { rgb { spare0 = tex0 * col0; discard = one * zero; spare1 = mux(); } }\n"
        "  { rgb { spare0 = tex0 . col0; discard = one * zero; } }\n"
        "  clamp_color_sum(); final_product = spare0 * col1;\n"
        "  out.rgb = lerp(tex0, spare0, unsigned_invert(final_product)) + color_sum; out.a = "
        "tex0;\n}\n";
    const int loaded = run(
        1214, valid, {"rc",      "ts",     "{",       "}",
                      "rgb",     "alpha",  "spare0",  "tex3",
                      "const0",  "=",      ";",       "*",
                      "+",       "-",      "?",       "(",
                      ")",       ".",      ",",       "expand",
                      "lerp(",   "nop();", "out.rgb", "final_product",
                      "1.5",     "//",     "\n",      "{ rgb { spare0 = tex0; } }",
                      "tex[2].b"},
        GL_ITEM_NVRC, [&](gl_lang_item_t& item) { return nvrc_hw_load(*context, &item); },
        [&](gl_lang_item_t& item) { gl_item_mark_freed(&item); });
    EXPECT_GT(loaded, 0);
}

// Unlike the other two languages, this one is freed through a function that takes the context,
// because the context keeps track of the current shader.
TEST_F(GlLangFuzzTest, AtiFragmentShader) {
    const std::string valid = "!!ATIfs1.0\nStartConstants;\n  Constant c0 = {1, 0.5, 0, 1};\n"
                              "EndConstants;\nStartPrelimPass;\n  SampleMap r0, t0.str;\n"
                              "  MUL r1.rgb.2x, r0, c0.a.neg;\nEndPass;\nStartOutputPass;\n"
                              "  PassTexCoord r2, r1.stq;\n  MAD r0.a.sat, r1, color0.b.bias, 1;\n"
                              "EndPass;\n";
    const int loaded = run(
        614, valid,
        {"StartOutputPass;",
         "EndPass;",
         "Constant c7 = {1};",
         "MOV r0, r1;",
         "r5",
         "c3",
         "t2",
         ".",
         ",",
         ";",
         "{",
         "}",
         "rgba",
         "neg",
         "2x",
         "sat",
         "str_dr",
         "0",
         "1",
         "-0.5",
         "#",
         "\n",
         "LERP",
         "DOT2_ADD"},
        GL_ITEM_ATIFS, [&](gl_lang_item_t& item) { return atifs_hw_load(*context, &item); },
        [&](gl_lang_item_t& item) { atifs_hw_free(*context, &item); });
    EXPECT_GT(loaded, 0);
}

} // namespace
} // namespace kelvo
