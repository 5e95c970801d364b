// Seeded mutations of valid ".rs", "#var" and ".tobj" files (bit flips, cuts, insertions of
// random bytes and of the languages' own tokens) loaded through their loaders under the
// sanitizers: each ends in a record or an error, never a crash, a hang or a leak.
#include "../../tools/tobj_desc.h"
#include "kernel/image_test_fixtures.h"
#include "kernel/resource_test_fixture.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys_messages.h"
#include "render/formats/param/r_param.h"
#include "render/formats/state/r_state.h"
#include "render/formats/texobj/r_texobj.h"
#include "render/render_mutator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

// With the fixed seeds below, the mutations and so any failing case come back on each run.
// TextureObjects alternates two valid files, which gives each of them 600 cases.
constexpr int FORMAT_CASES = 1200;

// Sets up the memory server with the render module on it and captures the messages sent. Each test
// repeats one cycle: overwrite a single file with a mutation, clear the captured messages, get the
// item, check that it gave a record or an error, then drop the reference and flush, so that the
// next case starts from its own file.
class RenderFormatsFuzzTest : public resource_fixture {
  protected:
    void SetUp() override {
        // An ASSERT inside the base SetUp only returns from that function. The wrapper stops here
        // too, so the module is not started on a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        render_module_start();
    }

    // Sees everything captured since messages.lines was last cleared. A case must therefore clear
    // before its load, or an error of an earlier case would pass for its own.
    bool has_error() const { return !messages.texts(MSG_ERROR).empty(); }

    captured_messages_t messages;
};

TEST_F(RenderFormatsFuzzTest, RenderStates) {
    const std::string valid = "# pass state\nblend {\n  src : src_alpha\n  dst : one\n}\n"
                              "color { write : true true true false }\n"
                              "alpha { func : gequal ref : 0.5 }\n"
                              "depth { func : lequal write : false offset : 1.5 }\n"
                              "cull { face : back }\nsample_alpha_to_coverage\n";
    // Besides the language's own words, the tokens hold broken numbers, comment openers and
    // unpaired braces, which reach parser branches that bit flips would rarely hit.
    mutator_t mutator(20261214, {"blend", "depth", "{", "}", ":", "src", "one", "offset", "1.",
                                 "-2.5", "true", "//", "#", "\n", "enabled", "mask", "never"});
    int records = 0;
    for (int i = 0; i < FORMAT_CASES; ++i) {
        const std::string text = mutator.mutate(valid);
        write_file("/f.rs", text);
        messages.lines.clear();
        c_item_t* item = mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string("/f.rs"),
                                         &r_state_u::descriptor, 0);
        ASSERT_NE(item, nullptr);
        const r_state_t* state = r_state_of(item);
        if (state) {
            ++records;
            // An inserted token can land where a blend name belongs, so whatever parses must still
            // be inside the range of blend modes.
            EXPECT_LE(state->blend_src, uint32_t(BLEND_ONE_MINUS_CONST_ALPHA));
        } else {
            EXPECT_TRUE(has_error()) << text;
        }
        item->drop_reference();
        // The path is the same in each case. An item left in the cache could answer the next get
        // with the record of the previous text.
        mm_flush_unused(&r_state_u::descriptor);
    }
    // The mutations leave some files intact enough to parse.
    EXPECT_GT(records, 0);
}

TEST_F(RenderFormatsFuzzTest, ParameterLines) {
    const std::string valid = "!!ARBvp1.0\n"
                              "#var float4x4 mvp : : c[0], 4 : 1 : 1\n"
                              "#var float4 IN.pos : $vin.POSITION : POSITION : 0 : 1\n"
                              "#var float2 IN.uv : $vin.TEXCOORD0 : TEXCOORD0 : 0 : 1\n"
                              "#var sampler2D tex : TEXUNIT0 : texunit 2 : 0 : 1\n"
                              "#var float4 light[0] : c[4]\n#var float4 w : ATTR3\n"
                              "#var float4 k : COMBINER_STAGE_CONST1[2]\n"
                              "#var float m [1] <null atom> [2] : null\n"
                              "MOV result.position, vertex.position;\n";
    // The numbers aim at the index parsing: "-3" is negative, "0777" has a leading zero, and
    // "99999999999" does not fit in 32 bits.
    mutator_t mutator(1214, {"#var", "float4", "sampler2D", "c[", "]", ":", ",", " : ", "ATTR",
                             "texunit ", "COLOR", "12", "0777", "-3", "<null atom>", "\n", "$vin.X",
                             "TEXCOORD", "99999999999"});
    int parsed = 0;
    for (int i = 0; i < FORMAT_CASES; ++i) {
        const std::string text = mutator.mutate(valid);
        write_file("/f.vp", text);
        messages.lines.clear();
        c_item_t* item =
            mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string("/f.vp"), nullptr, 0);
        ASSERT_NE(item, nullptr);
        array_dyn_t<r_param_t> params;
        if (r_param_parse_info(item, params)) {
            ++parsed;
            for (const r_param_t& p : params) {
                EXPECT_GT(p.bindings.count(), 0u);
                for (const r_param_t::binding_t& b : p.bindings) {
                    // The bound depends on what the index selects: a texture unit or an array slot
                    // has a fixed count, while for the other kinds INT32_MAX leaves little more
                    // than the check against negative values. Constants are exempt from both
                    // checks below.
                    const int32_t limit = p.kind == R_PARAM_TEXTURE_UNIT ? R_TEXTURE_UNITS
                                          : p.kind == R_PARAM_ATTRIBUTE  ? R_ARRAY_SLOTS
                                                                         : INT32_MAX;
                    EXPECT_TRUE(p.kind == R_PARAM_CONSTANT || (b.index >= 0 && b.index < limit))
                        << text;
                }
            }
        } else {
            EXPECT_TRUE(has_error()) << text;
        }
        item->drop_reference();
        mm_flush_unused(nullptr);
    }
    // Without this the test would also pass if the parser refused every input.
    EXPECT_GT(parsed, 0);
}

TEST_F(RenderFormatsFuzzTest, TextureObjects) {
    image_test::tga_header_t h;
    h.width = 2;
    h.height = 2;
    // The 12 bytes are the pixel data of a 2 by 2 image at three bytes a pixel.
    const std::string image = image_test::tga_header(h) + std::string(12, '\x7f');
    for (const char* name : {"/nf.tga", "/a.tga", "/b.tga", "/c.tga", "/d.tga", "/e.tga"})
        write_file(name, image);
    tobj_desc::description_t notfound;
    notfound.maps = {"/nf.tga"};
    // Has to exist before the loop, because a mutated file that cannot be loaded falls back to
    // this texture object.
    write_file("/system/notfound/notfound.tobj", tobj_desc::write(notfound));
    tobj_desc::description_t cube;
    cube.type = 5;
    // Six maps from five images: "/a.tga" serves twice.
    cube.maps = {"/a.tga", "/b.tga", "/c.tga", "/d.tga", "/e.tga", "/a.tga"};
    tobj_desc::description_t flat;
    flat.maps = {"/b.tga"};
    const std::string valid[] = {tobj_desc::write(cube), tobj_desc::write(flat)};
    std::string huge_length(8, '\xff');
    // Tokens with zero bytes are built with an explicit length. As plain literals they would end
    // at the first zero, leaving an empty string and a single byte.
    mutator_t mutator(70, {std::string(8, '\0'), huge_length, std::string("\x06\0\0\0", 4),
                           "/a.tga", ".tobj", "\x05", "\x01\x0a\xb1\x70"});
    int loaded = 0;
    for (int i = 0; i < FORMAT_CASES; ++i) {
        const std::string bytes = mutator.mutate(valid[i % 2]);
        write_file("/f.tobj", bytes);
        messages.lines.clear();
        c_item_t* item =
            mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string("/f.tobj"), nullptr, 0);
        // The not-found texture object always loads: a record, or the fall-back and an error.
        ASSERT_NE(item, nullptr);
        {
            // The block ends the lock before the reference is dropped and the item flushed below.
            c_item_guard_t locked(item);
            auto* tobj = static_cast<tobj_t*>(locked.data);
            ASSERT_NE(tobj, nullptr);
            uint32_t w, hgt, d;
            // The results are not compared. The calls make the sanitizers watch the record being
            // read, the fall-back's included.
            tobj->get_size(w, hgt, d);
            tobj->get_format();
            // A non-null object proves nothing here, since the fall-back gives one too. Only a
            // load without an error counts.
            if (!has_error())
                ++loaded;
        }
        item->drop_reference();
        mm_flush_unused(nullptr);
    }
    EXPECT_GT(loaded, 0);
}

} // namespace
} // namespace kelvo
