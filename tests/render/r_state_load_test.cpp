// Render-state files: texts loaded through the ".rs" resource class into records, with the
// scanner's and the parser's messages.
#include "kernel/resource_test_fixture.h"
#include "kernel/sys_messages.h"
#include "render/formats/state/r_state.h"
#include "render/render_fake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

// The record's fields in order: alpha test, function, reference; blend, source, destination;
// mask; cull, face; depth test, write, function; offset; alpha to coverage.
std::string dump(const r_state_t& s) {
    // snprintf cuts at this size instead of writing past it. The %g format drops trailing zeros,
    // so a reference of -2.0 prints as "-2".
    char text[160];
    snprintf(text, sizeof text,
             "alpha %d %u %g blend %d %u %u mask %d%d%d%d cull %d %u "
             "depth %d %d %u offset %d a2c %d",
             s.alpha_test, s.alpha_func, double(s.alpha_ref), s.blend, s.blend_src, s.blend_dst,
             s.color_mask[0], s.color_mask[1], s.color_mask[2], s.color_mask[3], s.cull,
             s.cull_face, s.depth_test, s.depth_write, s.depth_func, s.polygon_offset,
             s.alpha_to_coverage);
    return text;
}

// The record that a text without any blocks must give, taken from r_state_t itself so that it
// follows a change of the defaults.
const std::string DEFAULTS = dump(r_state_t{});

// Runs texts through the real resource path: load() writes a file, requests it as a render state,
// prints the record and then evicts the item so that the same name can be used again.
class RStateLoadTest : public resource_fixture {
  protected:
    // The record of the text loaded as "/pass.rs", or "failed".
    std::string load(const std::string& text) {
        write_file("/pass.rs", text);
        // MM_GET_NAMED still hands back an item when the text does not parse, which lets load()
        // report "failed". The extra reference from MM_GET_KEEP_REF is dropped below, once the
        // smart pointer holds its own.
        c_item_ptr_t item = mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string("/pass.rs"),
                                            &r_state_u::descriptor, 0);
        item->drop_reference();
        // Null here means that the item has no record because its file failed to parse.
        const r_state_t* state = r_state_of(item.get());
        std::string out = state ? dump(*state) : "failed";
        // The pointer must let go before the flush, which removes unused items. An item left in
        // the cache could answer the next load of "/pass.rs" with the old text's record.
        item.reset();
        mm_flush_unused(&r_state_u::descriptor);
        return out;
    }

    captured_messages_t messages;
};

TEST_F(RStateLoadTest, TextsGiveTheirRecords) {
    struct case_t {
        const char* text;
        std::string record;
    };
    // A setting inside a block also switches that block's feature on: "func : lequal" alone gives
    // depth test 1. Keys left out keep their defaults, and a repeated key takes the last value, so
    // "src : one src : zero" ends as 0. A depth offset is stored as a flag: 2.5 gives 1 and a
    // later 0.0 clears it again. The color block turns nothing on, and its write and mask keys
    // both fill the four mask values. An empty block or three mask values instead of four fail the
    // whole text.
    const case_t cases[] = {
        {"", DEFAULTS},
        {"// nothing but a comment\n# and another\n", DEFAULTS},
        {"blend { src : one dst : one }",
         "alpha 0 0 0 blend 1 1 1 mask 1111 cull 0 0 depth 0 0 0 offset 0 a2c 0"},
        {"blend { src : src_alpha }",
         "alpha 0 0 0 blend 1 3 0 mask 1111 cull 0 0 depth 0 0 0 offset 0 a2c 0"},
        {"blend {\n  src : one_minus_const_alpha\r\n  dst : one_minus_dst_color\n}\n",
         "alpha 0 0 0 blend 1 13 8 mask 1111 cull 0 0 depth 0 0 0 offset 0 a2c 0"},
        {"blend { src : one src : zero dst : const_color }",
         "alpha 0 0 0 blend 1 0 10 mask 1111 cull 0 0 depth 0 0 0 offset 0 a2c 0"},
        {"color { write : true false true false }",
         "alpha 0 0 0 blend 0 0 0 mask 1010 cull 0 0 depth 0 0 0 offset 0 a2c 0"},
        {"color { mask : false false false true }",
         "alpha 0 0 0 blend 0 0 0 mask 0001 cull 0 0 depth 0 0 0 offset 0 a2c 0"},
        {"alpha { func : gequal ref : 0.5 }",
         "alpha 1 5 0.5 blend 0 0 0 mask 1111 cull 0 0 depth 0 0 0 offset 0 a2c 0"},
        {"alpha { ref : -.5 }", "failed"}, // a number needs a digit before its dot
        {"alpha { ref : -2. }",
         "alpha 1 0 -2 blend 0 0 0 mask 1111 cull 0 0 depth 0 0 0 offset 0 a2c 0"},
        {"depth { func : lequal }",
         "alpha 0 0 0 blend 0 0 0 mask 1111 cull 0 0 depth 1 0 2 offset 0 a2c 0"},
        {"depth { write : true func : never offset : 2.5 }",
         "alpha 0 0 0 blend 0 0 0 mask 1111 cull 0 0 depth 1 1 7 offset 1 a2c 0"},
        {"depth { offset : 2.5 offset : 0.0 }",
         "alpha 0 0 0 blend 0 0 0 mask 1111 cull 0 0 depth 1 0 0 offset 0 a2c 0"},
        {"depth { offset : true }",
         "alpha 0 0 0 blend 0 0 0 mask 1111 cull 0 0 depth 1 0 0 offset 1 a2c 0"},
        {"cull { face : back }",
         "alpha 0 0 0 blend 0 0 0 mask 1111 cull 1 1 depth 0 0 0 offset 0 a2c 0"},
        {"cull { face : back face : front }",
         "alpha 0 0 0 blend 0 0 0 mask 1111 cull 1 0 depth 0 0 0 offset 0 a2c 0"},
        {"sample_alpha_to_coverage",
         "alpha 0 0 0 blend 0 0 0 mask 1111 cull 0 0 depth 0 0 0 offset 0 a2c 1"},
        {"cull{face:front}alpha{func:notequal}depth{func:greater}sample_alpha_to_coverage",
         "alpha 1 4 0 blend 0 0 0 mask 1111 cull 1 0 depth 1 0 6 offset 0 a2c 1"},
        {"blend { }", "failed"},
        {"enabled", "failed"},
        {"blend { src : one }\nsample_alpha_to_coverage {", "failed"},
        {"color { write : true true true }", "failed"},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(load(c.text), c.record) << c.text;
}

TEST_F(RStateLoadTest, AnIncorrectSymbolEndsTheInputWhereItStands) {
    struct case_t {
        const char* text;
        std::string record;
        strings errors;
    };
    // What the complete blend block gives on its own; the cases that stop after it must still
    // return this.
    const std::string additive =
        "alpha 0 0 0 blend 1 1 1 mask 1111 cull 0 0 depth 0 0 0 offset 0 a2c 0";
    // The scanner reports the first character it cannot match and then acts as if the input ended
    // there. Keywords are case-sensitive, so "Blend" stops at B. A comment needs its closing line
    // break, so "# end" as the last text stops at #. A number needs a dot, so "offset : 1" stops
    // at 1. "enabledx" gives no scanner error: "enabled" is a valid token, and the parser rejects
    // it before the x is read.
    const case_t cases[] = {
        // Between blocks the parse keeps what it has read.
        {"blend { src : one dst : one }?",
         additive,
         {"r_state_scan: incorrect symbol encountered: ?"}},
        {"Blend { src : one }", DEFAULTS, {"r_state_scan: incorrect symbol encountered: B"}},
        {"blend { src : one dst : one }\n# end",
         additive,
         {"r_state_scan: incorrect symbol encountered: #"}},
        {"blend { src : one dst : one } // end",
         additive,
         {"r_state_scan: incorrect symbol encountered: /"}},
        // Inside a block it is a syntax error at the end of the input.
        {"depth {\n offset : 1 }",
         "failed",
         {"r_state_scan: incorrect symbol encountered: 1",
          "[state parse] syntax error at line 2 - token [1]",
          "r_state_parse: error parsing: /pass.rs"}},
        {"\n\ncull { face : left }",
         "failed",
         {"r_state_scan: incorrect symbol encountered: l",
          "[state parse] syntax error at line 3 - token [l]",
          "r_state_parse: error parsing: /pass.rs"}},
        // Comment lines count: the error is on line 4.
        {"# one\n// two\nblend { src : one } // three\ncull { face : left }",
         "failed",
         {"r_state_scan: incorrect symbol encountered: l",
          "[state parse] syntax error at line 4 - token [l]",
          "r_state_parse: error parsing: /pass.rs"}},
        {"enabledx",
         "failed",
         {"[state parse] syntax error at line 1 - token [enabled]",
          "r_state_parse: error parsing: /pass.rs"}},
        {"blend { src : one }\n\nblend {",
         "failed",
         {"[state parse] syntax error at line 3 - token []",
          "r_state_parse: error parsing: /pass.rs"}},
    };
    for (const case_t& c : cases) {
        // The fixture's capture collects over the whole test, so lines from the previous case
        // would break the exact comparison.
        messages.lines.clear();
        EXPECT_EQ(load(c.text), c.record) << c.text;
        // The order matters too: scanner, then parser, then the loader naming the file.
        EXPECT_EQ(messages.texts(MSG_ERROR), c.errors) << c.text;
    }
}

TEST_F(RStateLoadTest, AMissingFileFailsTheResource) {
    // Unlike MM_GET_NAMED in load(), MM_GET_LOADED returns null when loading fails, so there is no
    // reference to drop.
    c_item_t* item = mm_get_resource(MM_GET_LOADED, string("/none.rs"), &r_state_u::descriptor, 0);
    EXPECT_EQ(item, nullptr);
    EXPECT_TRUE(messages.has("can't open renderstate file: /none.rs", MSG_ERROR));
}

TEST_F(RStateLoadTest, AReloadKeepsTheOldRecordWhenTheFileNoLongerParses) {
    write_file("/pass.rs", "cull { face : back }");
    c_item_ptr_t item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string("/pass.rs"),
                                        &r_state_u::descriptor, 0);
    item->drop_reference();
    ASSERT_NE(item.get(), nullptr);
    write_file("/pass.rs", "blend { src : one }");
    EXPECT_EQ(item->reload(), RESOURCE_RELOAD_DONE);
    // Culling is back to 0 although the first text set it: a reload starts from the defaults and
    // does not merge into the old record.
    EXPECT_EQ(dump(*r_state_of(item.get())),
              "alpha 0 0 0 blend 1 1 0 mask 1111 cull 0 0 depth 0 0 0 offset 0 a2c 0");
    write_file("/pass.rs", "blend {");
    // The failed parse reports that the item could not be reloaded in place, and the record from
    // the last good text stays readable.
    EXPECT_EQ(item->reload(), RESOURCE_RELOAD_NOT_IN_PLACE);
    EXPECT_EQ(dump(*r_state_of(item.get())),
              "alpha 0 0 0 blend 1 1 0 mask 1111 cull 0 0 depth 0 0 0 offset 0 a2c 0");
}

TEST_F(RStateLoadTest, ALoadedStateIsAppliedInTheContextOrder) {
    using namespace render_fake;
    // Device and context both write to this log, so it is declared first and destroyed last.
    call_log_t log;
    fake_device_t device("dev", &log);
    fake_context_t context(&device, &log);
    context.constant_blend = false; // the constant factors fall back to one and zero
    write_file("/pass.rs", "sample_alpha_to_coverage depth { write : true offset : true }\n"
                           "blend { src : const_alpha dst : one_minus_const_color }\n"
                           "alpha { func : less ref : 0.25 }");
    c_item_ptr_t item = mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string("/pass.rs"),
                                        &r_state_u::descriptor, 0);
    item->drop_reference();
    // Drops whatever was logged before this point, leaving the calls of apply_state_block alone.
    log.clear();
    context.apply_state_block(item.get());
    // The text lists depth, blend, alpha, but the calls come as alpha, blend, color mask, depth.
    // With constant blending off, const_alpha becomes one and one_minus_const_color becomes zero,
    // hence "gfx_blend_func 1 0". The color mask is sent although the text does not set it, and
    // the depth function is the default 0.
    EXPECT_EQ(log.calls, (strings{"gfx_alpha_func 1 0.25", "query 1", "gfx_blend_func 1 0",
                                  "gfx_color_mask 1 1 1 1", "gfx_disable 2", "gfx_depth_func 0",
                                  "gfx_depth_mask 1", "gfx_depth_offset -5 -1", "gfx_enable 18"}));
}

} // namespace
} // namespace kelvo
