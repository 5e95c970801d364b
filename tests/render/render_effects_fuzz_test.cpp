// Seeded mutations of valid ".rfx", ".mat" and ".ts" files loaded through their loaders under
// the sanitizers: each ends in a description, a material or bindings, or in an error, never a
// crash, a hang or a leak.
#include "kernel/sys_messages.h"
#include "render/formats/material/r_material.h"
#include "render/formats/rfx/r_rfx.h"
#include "render/formats/tstate/r_tstate.h"
#include "render/r_effect_fixture.h"
#include "render/render_mutator.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

constexpr int CASES_PER_FORMAT = 1000;

// Sets up the files that the valid texts refer to, so that a failed load comes from the mutation
// and not from a missing neighbour; run() then does the same load loop for each format.
class RenderEffectsFuzzTest : public effect_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(effect_fixture::SetUp());
        // The material under test is /m/f.mat and names "rock.tobj" without a folder, hence the
        // copy in /m; "/t/a.tobj" is named by its full path.
        write_texture_objects({"/t/a.tobj", "/m/rock.tobj", "/system/notfound/notfound.tobj"});
        write_file("/fx/std.rfx", test_rfx());
        write_file("/fx/dry.void.rfx", test_rfx());
        r_effect_man_add_folder("/fx");
        write_file("/material/material.db", "1 gravel\n2 sand\n");
    }

    // Loads the item of path (mode 3, class cls) and hands it to check; counts the items that
    // loaded, and expects an error from every one that did not.
    template <typename check_t>
    int run(mutator_t& mutator, const std::string& valid, const char* path,
            const unit_descriptor_t* cls, check_t check) {
        int loaded = 0;
        for (int i = 0; i < CASES_PER_FORMAT; ++i) {
            const std::string text = mutator.mutate(valid);
            write_file(path, text);
            // Errors of the previous case must not count for this one, or the check for an error
            // below could pass by mistake.
            messages.lines.clear();
            // The item is named but not yet loaded; make_valid() below does the loading, and its
            // result tells whether the text was accepted.
            c_item_ptr_t item =
                mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string(path), cls, 0);
            EXPECT_NE(item.get(), nullptr);
            // ASSERT_NE cannot be used in a function that returns a value, so the early exit is
            // written out.
            if (!item.get())
                return loaded;
            item->drop_reference();
            if (item->make_valid()) {
                ++loaded;
                check(item.get(), text);
            } else {
                EXPECT_FALSE(messages.texts(MSG_ERROR).empty()) << text;
            }
            // The item has to go before the next round: every case uses the same path, and an item
            // still held would be found again instead of the new text being read.
            item.reset();
            mm_flush_unused(nullptr);
        }
        // Callers expect more than zero, since a run in which every mutation failed to load would
        // never reach check.
        return loaded;
    }

    captured_messages_t messages;
};

TEST_F(RenderEffectsFuzzTest, EffectFiles) {
    // The fixed seed repeats the same cases on each run. The tokens mix keywords and delimiters
    // with awkward numbers; 99999999999, for one, does not fit in 32 bits.
    mutator_t mutator(2207, {"effect", "render", "technique", "technique_count", "pass_count",
                             "pass", "path", ":", "{", "}", "\"", "\"x\"", "010", "99999999999",
                             "arb2", "nv1x", "predicate", "class", "\n"});
    const int loaded =
        run(mutator, test_rfx(), "/f.rfx", &rfx_u::descriptor, [](c_item_t* item, auto& text) {
            const rfx_info_t* info = rfx_info_of(item);
            ASSERT_NE(info, nullptr) << text;
            for (const rfx_technique_t& t : info->techniques)
                EXPECT_LE(t.path, 22u) << text;
        });
    EXPECT_GT(loaded, 0);
}

TEST_F(RenderEffectsFuzzTest, Materials) {
    // Covers indexed and plain names, lists of one and four values, a number without a leading
    // digit, a comment and a name without a value.
    const std::string valid =
        "material : \"std\" {\n texture : \"rock.tobj\"\n"
        " texture[7] : \"/t/a.tobj\"\n normalmap[2] : \"/t/a.tobj\"\n"
        " diffuse : { 1, 0.5, .25, 1 }\n aux[8] : { 1 }\n color[11] : { 2 }\n"
        " queue_bias : 010 # comment\n substance : \"gravel\"\n notfound\n}\n";
    mutator_t mutator(1122,
                      {"texture", "normalmap", "color",      "aux", "[", "]",  "[9]", "[-1]",
                       "[12]",    "{",         "}",          ",",   ":", "\"", "\\",  "\xff",
                       "-0.5",    "077",       "4294967296", "//",  "#", "=",  "\n",  "substance"});
    const int loaded =
        run(mutator, valid, "/m/f.mat", &material_u::descriptor, [](c_item_t* item, auto& text) {
            c_item_guard_t locked(item);
            const auto* m = static_cast<const material_t*>(locked.data);
            ASSERT_NE(m, nullptr) << text;
            // The index stays within 0 to 255 even when the mutation has spoiled the substance's
            // name.
            EXPECT_GE(m->substance, 0) << text;
            EXPECT_LT(m->substance, 256) << text;
        });
    EXPECT_GT(loaded, 0);
}

TEST_F(RenderEffectsFuzzTest, TextureStates) {
    // Just slot 7 has a texture, so the bindings resolved below meet both a filled slot and empty
    // ones. The pointer keeps the material alive through the flushes in run().
    write_file("/m/a.mat", "material : \"std\" { texture[7] : \"/t/a.tobj\" }");
    c_item_ptr_t material = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string("/m/a.mat"),
                                            &material_u::descriptor, 0);
    ASSERT_NE(material.get(), nullptr);
    material->drop_reference();
    const std::string valid = "diffuse : material.texture[0]\nbump : material.normalmap[2]\n"
                              "// comment\nsky : \"/t/a.tobj\"\nspec : material.texture[7]\n";
    mutator_t mutator(121,
                      {"material.texture", "material.normalmap", "[", "]", "[3]", "[8]", "[0777]",
                       "[99999999999]", ":", "\"", "\"/t/a.tobj\"", "x", "@", "#", "\n"});
    const int loaded =
        run(mutator, valid, "/f.ts", &t_state_u::descriptor, [&](c_item_t* item, auto& text) {
            const t_state_t* state = t_state_of(item);
            ASSERT_NE(state, nullptr) << text;
            // Parsing alone does not use the indices; resolving each binding against a real
            // material does, which puts mutated indices such as [8] to the test.
            for (uint32_t b = 0; b < state->bindings.size(); ++b)
                state->get_texture(b, material.get(), "/f.ts");
        });
    EXPECT_GT(loaded, 0);
    material.reset();
    mm_flush_unused(nullptr);
}

} // namespace
} // namespace kelvo
