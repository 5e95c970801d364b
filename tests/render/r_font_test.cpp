// Fonts: ".font" files into glyph, kerning and page tables, the scanner's and parser's
// messages, the refused seventeenth page and the kerning table's bounds, pixel to texture
// coordinates and the page lookup.
#include "kernel/scan_messages.h"
#include "kernel/sys_messages.h"
#include "render/draw/r_proto.h"
#include "render/formats/font/r_font.h"
#include "render/formats/font/r_font_parse_local.h"
#include "render/front/gfx_buffer.h"
#include "render/front/gfx_front.h"
#include "render/front/render_module.h"
#include "render/r_effect_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

// Pages are plain materials of the effect "dry.void".
class FontTest : public effect_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(effect_fixture::SetUp());
        write_file("/fx/dry.void.rfx", test_rfx());
        r_effect_man_add_folder("/fx");
        for (int i = 0; i < 17; ++i)
            write_file("/font/p" + std::to_string(i) + ".mat", "material : \"dry.void\" {\n}\n");
        write_file("/font/q.MAT", "material : \"dry.void\" {\n}\n");
    }

    // The font of text loaded as "/f.font"; null when the load failed.
    font_t* load(const std::string& text) {
        write_file("/f.font", text);
        item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string("/f.font"), nullptr, 0);
        return item ? static_cast<font_u*>(item->unit.get())->data() : nullptr;
    }
    void TearDown() override {
        if (item)
            item->drop_reference();
        effect_fixture::TearDown();
    }
    strings errors() const { return messages.texts(MSG_ERROR); }

    c_item_t* item = nullptr;
    captured_messages_t messages;
};

TEST_F(FontTest, AFileGivesItsTables) {
    font_t* f = load("# demo font\r\n"
                     "VERT_SPAN : 268\nline_spacing: 14\n"
                     "image : /font/p0.mat\nImage:/font/q.MAT # second page\n"
                     "$65, 10, 20, 7, 9, -1, 010, 16\n"
                     "$255,+1,2,3,4,5,6,7\n"
                     "kern : $65, $86, -2\nkern : $65, $87, 3\nkern : $255, $65, 1\n");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(errors().empty()) << errors()[0];
    EXPECT_EQ(item->hw_kind, 5u);
    EXPECT_EQ(f->batch.count(), FONT_BATCH_VERTICES);
    EXPECT_EQ(f->vertical_span, 12); // the low 8 bits
    EXPECT_EQ(f->line_spacing, 14);
    ASSERT_EQ(f->page_count, 2u);
    EXPECT_STREQ(f->pages[0]->name(), "/font/p0.mat");
    EXPECT_STREQ(f->pages[1]->name(), "/font/q.MAT");
    EXPECT_EQ(f->current, f->pages[0].get());
    EXPECT_EQ(f->get_material(1), f->pages[1].get());

    const font_glyph_t& a = f->glyphs[65];
    EXPECT_EQ(a.defined, 1);
    // The page's size is not known: the glyph keeps its pixels.
    EXPECT_EQ(std::vector<float>({a.u0, a.u1, a.v0, a.v1}), std::vector<float>({10, 17, 20, 29}));
    EXPECT_EQ(a.width, 7);
    EXPECT_EQ(a.height, 9);
    EXPECT_EQ(std::vector<int>({a.metrics[0], a.metrics[1], a.metrics[2]}),
              std::vector<int>({-1, 8, 16})); // C rules, base 0
    EXPECT_EQ(f->glyphs[255].defined, 1);
    EXPECT_EQ(f->glyphs[66].defined, 0);

    ASSERT_EQ(f->kern_count, 3u);
    EXPECT_EQ(a.kern_first, 0);
    EXPECT_EQ(a.kern_count, 2);
    EXPECT_EQ(f->kerning[1].second, 87);
    EXPECT_EQ(f->kerning[0].adjustment, -2);
    EXPECT_EQ(f->glyphs[255].kern_first, 2);
}

TEST_F(FontTest, PixelsBecomeTextureCoordinates) {
    font_t f;
    f.glyphs[65] = {64, 72, 32, 48, 8, 16, {}, 0, 0, 1};
    f.to_texture_coords(256, 128);
    const font_glyph_t& g = f.glyphs[65];
    EXPECT_EQ(std::vector<float>({g.u0, g.u1, g.v0, g.v1}),
              std::vector<float>({0.25f, 72.0f / 256, 0.25f, 0.375f}));
}

TEST_F(FontTest, CharLinesOnlyLoadWithoutPages) {
    font_t* f = load("$65,0,0,8,8,0,0,0");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->page_count, 0u);
    EXPECT_EQ(f->get_material(0), nullptr);
    EXPECT_EQ(errors(), strings({"font: No materials defined!"}));
}

TEST_F(FontTest, PageLookupPastTheLastPage) {
    font_t* f = load("image:/font/p0.mat\n$65,0,0,8,8,0,0,0");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->get_material(1), nullptr);
    EXPECT_EQ(errors(), strings({"font: Material index 1 too high!"}));
}

TEST_F(FontTest, ScannerSkipsWhatFormsNoToken) {
    font_t* f = load("$65,0,0,8,8,0,0,0\n$300\n@$66,1,1,1,1,1,1,1\n");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(errors(), strings({"[font scan] bad character code : '$300' at line 2",
                                 "[font scan] unknown token : '@' at line 3"}));
    EXPECT_EQ(f->glyphs[66].defined, 1);
    EXPECT_EQ(f->glyphs[300 & 0xFF].defined, 0);
}

std::string repeated(const std::string& part, uint32_t times) {
    std::string out;
    for (uint32_t i = 0; i < times; ++i)
        out += part;
    return out;
}

// A material name is the longest start of a run of name characters that ends in ".mat"; a
// run without one gives its keywords, numbers and unknown characters one by one. The file
// starts with the fragment, so the first token reaches the parser as its syntax error. Fault:
// the name pattern read to the end of the run at every character (quadratic in the run), and
// each of its characters was logged; a comment with many zero bytes was scanned again at each.
TEST_F(FontTest, RunsOfNameCharactersGiveTheirTokens) {
    const std::string long_name = std::string(4000, 'x') + ".mat";
    const auto syntax = [](const std::string& token, int line = 1) {
        return "[font parse] '/f.font' syntax error - token [" + token + "] at line " +
               std::to_string(line);
    };
    const auto unknown = [](char c) {
        return "[font scan] unknown token : '" + std::string(1, c) + "' at line 1";
    };
    strings many(SCAN_MESSAGES_MAX, unknown('q'));
    many.push_back("[scan] More than 20 messages about '/f.font'; the rest are suppressed.");
    many.push_back(syntax("12"));
    struct case_t {
        std::string text;
        strings errors;
    };
    const case_t cases[] = {
        {long_name, {syntax(long_name.substr(0, FONT_TOKEN_MAX))}},
        {"a.matb.mat:", {syntax("a.matb.mat")}},
        {"a.MATbc", {syntax("a.MAT")}},
        {"kernx.mat", {syntax("kernx.mat")}},
        {"zz#x.mat", {syntax("zz#x.mat")}},
        {"$300x.mat", {syntax("$300x.mat")}},
        {"qq12", {unknown('q'), unknown('q'), syntax("12")}},
        {"qkern", {unknown('q'), syntax("kern")}},
        {"-5x", {syntax("-5")}},
        {"x.ma 12", {unknown('x'), unknown('.'), unknown('m'), unknown('a'), syntax("12")}},
        {"#x.ma-kern\n12", {syntax("12", 2)}},
        {std::string(100000, 'q') + " 12", many},
        // A comment of 400,000 bytes, every second one zero: the comment was one token, and
        // the scanner stepped over it again at every zero byte.
        {"#" + repeated(std::string("a\0", 2), 200000) + "\n12", {syntax("12", 2)}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        messages.lines.clear();
        EXPECT_EQ(load(c.text), nullptr);
        EXPECT_EQ(errors(), c.errors);
    }
}

TEST_F(FontTest, KerningOutOfOrderIsDropped) {
    font_t* f = load("$65,0,0,8,8,0,0,0\n"
                     "kern:$65,$66,1\nkern:$67,$65,2\nkern:$65,$67,3\nkern:$67,$66,4\n");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(errors(), strings({"[font parse] line 4 : kerning info in mixed order"}));
    EXPECT_EQ(f->kern_count, 3u);
    EXPECT_EQ(f->glyphs[65].kern_count, 1);
    EXPECT_EQ(f->glyphs[67].kern_count, 2);
}

TEST_F(FontTest, KerningTableHoldsItsSize) {
    std::string text = "$65,0,0,8,8,0,0,0\n";
    for (uint32_t i = 0; i <= FONT_KERNING_MAX; ++i)
        text += "kern:$65,$" + std::to_string(i & 0xFF) + ",1\n";
    font_t* f = load(text);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kern_count, FONT_KERNING_MAX);
    EXPECT_EQ(f->glyphs[65].kern_count, FONT_KERNING_MAX);
    EXPECT_EQ(errors(), strings({"[font parse] '/f.font' kerning table too small - token [1] "
                                 "at line 1026"}));
}

TEST_F(FontTest, ASeventeenthPageIsAParseError) {
    std::string text;
    for (int i = 0; i < 17; ++i)
        text += "image:/font/p" + std::to_string(i) + ".mat\n";
    write_file("/f.font", text + "$65,0,0,8,8,0,0,0");
    EXPECT_EQ(load(text + "$65,0,0,8,8,0,0,0"), nullptr);
    EXPECT_EQ(errors().back(), "[font parse] '/f.font' too many images - token [/font/p16.mat] "
                               "at line 17");
    // The sixteen pages taken were given back with the data.
    mm_flush_unused(nullptr);
    EXPECT_EQ(mm_get_resource(MM_GET_NAMED, string("/font/p0.mat"), nullptr, 0)->references, 0u);
}

TEST_F(FontTest, BrokenFilesFail) {
    struct case_t {
        const char* text;
        const char* error;
    };
    const case_t cases[] = {
        {"", "[font parse] '/f.font' syntax error - token [] at line 1"},
        {"vert_span 12\n$65,0,0,8,8,0,0,0",
         "[font parse] '/f.font' syntax error - token [12] at line 1"},
        {"$65,0,0,8,8,0,0\n", "[font parse] '/f.font' syntax error - token [] at line 2"},
        {"$65,0,0,8,8,0,0,0\nimage:/font/p0.mat",
         "[font parse] '/f.font' syntax error - token [image] at line 2"},
        {"kern:$65,$66,1\n$65,0,0,8,8,0,0,0",
         "[font parse] '/f.font' syntax error - token [kern] at line 1"},
    };
    for (const case_t& c : cases) {
        messages.lines.clear();
        EXPECT_EQ(load(c.text), nullptr) << c.text;
        EXPECT_EQ(errors(), strings({c.error})) << c.text;
    }
    messages.lines.clear();
    EXPECT_EQ(mm_get_resource(MM_GET_LOADED, string("/none.font"), nullptr, 0), nullptr);
    EXPECT_EQ(errors().back(), "[font parse] can't open /none.font");
}

// The glyph batcher over the front's protos and buffers: glyphs of one page go into one proto
// of a system-memory buffer per flush.
class FontBatchTest : public FontTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(FontTest::SetUp());
        gfx_init();
    }
    void TearDown() override {
        gfx_release_protos(&queue);
        FontTest::TearDown();
        gfx_done();
    }

    // A glyph at x of width 1 on page.
    void add(font_t* f, uint32_t page, float x, uint32_t color = 0xff00ff00) {
        f->add_glyph(&queue, page, {x, x + 1, 2, 3}, color, {0.25f, 0.5f, 0.75f, 1});
    }
    // The vertices of the queued proto i.
    const p2ct_vertex_t* vertices(uint32_t i) {
        const buffer_ref_t& ref = queue.protos[i]->streams[0];
        return static_cast<const p2ct_vertex_t*>(ref.buffer->storage->open());
    }

    r_queue_t queue;
};

TEST_F(FontBatchTest, TheSixHundredFiftiethGlyphFlushesItsPage) {
    font_t* f = load("image : /font/p0.mat\n$65, 0, 0, 8, 8, 0, 0, 0\n");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 649; ++i)
        add(f, 0, float(i));
    EXPECT_EQ(queue.protos.count(), 0u);
    add(f, 0, 649);
    ASSERT_EQ(queue.protos.count(), 1u);
    const r_proto_t* proto = queue.protos[0];
    EXPECT_EQ(proto->primitive, uint32_t(PRIM_TRIANGLES));
    EXPECT_EQ(proto->material.get(), f->pages[0].get());
    EXPECT_EQ(proto->flags, uint32_t(R_PROTO_QUEUED));
    ASSERT_EQ(proto->streams.count(), 1u);
    const buffer_ref_t& ref = proto->streams[0];
    EXPECT_EQ(ref.format, &p2ct_vertex_format);
    EXPECT_EQ(ref.buffer->size, 650u * 120u);
    EXPECT_EQ(ref.buffer->flags & GFX_BUFFER_SYSTEM_MEMORY, uint32_t(GFX_BUFFER_SYSTEM_MEMORY));
    EXPECT_EQ(ref.span().start, 0u);
    EXPECT_EQ(ref.span().count, 3900u);
    // The two triangles of the first glyph: (x0, y1), (x0, y0), (x1, y0), (x0, y1), (x1, y0),
    // (x1, y1), each with its texture corner.
    const p2ct_vertex_t* v = vertices(0);
    const float expected[6][4] = {{0, 3, 0.25f, 1}, {0, 2, 0.25f, 0.75f}, {1, 2, 0.5f, 0.75f},
                                  {0, 3, 0.25f, 1}, {1, 2, 0.5f, 0.75f},  {1, 3, 0.5f, 1}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::vector<float>({v[i].x, v[i].y, v[i].u, v[i].v}),
                  std::vector<float>(expected[i], expected[i] + 4));
        EXPECT_EQ(v[i].color, 0xff00ff00u);
    }
    EXPECT_EQ(v[6 * 649].x, 649.0f);

    // The 651st starts a new batch, drawn by the final flush.
    add(f, 0, 650);
    EXPECT_EQ(queue.protos.count(), 1u);
    EXPECT_EQ(f->batch_glyphs, 1u);
    f->flush(&queue);
    ASSERT_EQ(queue.protos.count(), 2u);
    EXPECT_EQ(queue.protos[1]->streams[0].count, 1u);
    EXPECT_EQ(vertices(1)[0].x, 650.0f);
    EXPECT_TRUE(errors().empty()) << errors()[0];
}

TEST_F(FontBatchTest, AlternatingPagesGiveOneProtoPerGlyph) {
    font_t* f = load("image : /font/p0.mat\nimage : /font/p1.mat\n$65, 0, 0, 8, 8, 0, 0, 0\n");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 6; ++i)
        add(f, uint32_t(i % 2), float(i));
    f->flush(&queue);
    ASSERT_EQ(queue.protos.count(), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(queue.protos[i]->material.get(), f->pages[i % 2].get());
        EXPECT_EQ(queue.protos[i]->streams[0].count, 1u);
        EXPECT_EQ(vertices(i)[0].x, float(i));
    }
    // A page past the last falls back to page 0.
    messages.lines.clear();
    add(f, 5, 6);
    EXPECT_EQ(f->current, f->pages[0].get());
    EXPECT_EQ(errors(), strings{"font: Material index 5 too high, falling back to 0!"});
}

TEST_F(FontBatchTest, WithoutPagesOrQueueGlyphsAreDropped) {
    font_t* f = load("$65, 0, 0, 8, 8, 0, 0, 0\n");
    ASSERT_NE(f, nullptr);
    add(f, 0, 0);
    add(f, 0, 1);
    f->flush(&queue);
    EXPECT_EQ(queue.protos.count(), 0u);
    EXPECT_EQ(f->batch_glyphs, 0u);
    EXPECT_EQ(errors(), strings(2, "font: No materials defined!"));

    item->drop_reference();
    item = nullptr;
    font_t* paged = load("image : /font/p0.mat\n$65, 0, 0, 8, 8, 0, 0, 0\n");
    ASSERT_NE(paged, nullptr);
    paged->add_glyph(nullptr, 0, {0, 1, 0, 1}, 0, {0, 1, 0, 1});
    paged->flush(nullptr);
    EXPECT_EQ(paged->batch_glyphs, 0u);
}

TEST_F(FontBatchTest, GlyphPixelsBecomeCoordinatesOfTheFirstPagesTexture) {
    // A page 4 pixels wide and 8 high.
    image_test::tga_header_t h;
    h.width = 4;
    h.height = 8;
    write_file("/t/wide.tga", image_test::tga_header(h) + std::string(4 * 8 * 3, '\x40'));
    tobj_desc::description_t d;
    d.maps = {"/t/wide.tga"};
    write_file("/t/wide.tobj", tobj_desc::write(d));
    write_file("/font/t.mat", "material : \"dry.void\" {\n  texture : \"/t/wide.tobj\"\n}\n");
    font_t* f = load("image : /font/t.mat\n$65, 1, 0, 1, 2, 0, 0, 0\n");
    ASSERT_NE(f, nullptr);
    const font_glyph_t& a = f->glyphs[65];
    EXPECT_EQ(std::vector<float>({a.u0, a.u1, a.v0, a.v1}),
              std::vector<float>({0.25f, 0.5f, 0, 0.25f}));
    EXPECT_TRUE(errors().empty()) << errors()[0];
}

} // namespace
} // namespace kelvo
