// The kmt layout on a synthetic monospace font: escapes and tags, the font stack, word wrap and
// line breaks, images, pixel snapping and pixel mode, alignment, measuring, the raw layout of
// user text, localised markup and a full global buffer.
#include "ui/kmt_fixture.h"
#include "ui/templates/ui_template.h"

#include <cmath>
#include <cstring>

namespace kelvo {
namespace {

constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t RED = 0xFF0000FF;
constexpr uint32_t GREEN = 0xFF00FF00;

using pens_t = std::vector<std::pair<float, float>>;

class KmtLayoutTest : public kmt_fixture {
  protected:
    // Every item header of the global buffer, hidden ones included (payloads not copied).
    static std::vector<kmt_item_t> all_items() {
        std::vector<kmt_item_t> out;
        kmt_buffer_t& b = kmt_global_buffer();
        b.rewind();
        while (kmt_item_t* item = b.next_item())
            out.push_back(*item);
        return out;
    }
    // A font of the synthetic glyphs with kerning pairs and a few glyphs of other shapes: 'W'
    // wider than its advance, 'j' with a negative bearing, 'i' narrow.
    void write_kerned_font() {
        std::string font = "vert_span : 16\nline_spacing : 2\nimage : /font/mono0.mat\n";
        for (int c = 32; c < 127; ++c) {
            const char* shape = c == 'W'   ? "14, 12, 1, 2, 13" // width, height, bearings, advance
                                : c == 'j' ? "6, 12, -2, 2, 5"
                                : c == 'i' ? "3, 12, 1, 2, 4"
                                           : "8, 12, 1, 2, 10";
            font += "$" + std::to_string(c) + ", 0, 0, " + shape + "\n";
        }
        font +=
            "kern : $65, $86, -2\nkern : $65, $66, 3\nkern : $86, $65, -1\nkern : $87, $105, -3\n";
        write_file("/font/kern.font", font);
    }
    // "/m/wide.mat", an image material of a 4 x 2 texture.
    void write_wide_image() {
        write_texture_object("/t/wide.tobj", "/t/wide.tga", 4, 2);
        write_file("/m/wide.mat", "material : \"dry.void\" { texture : \"/t/wide.tobj\" }\n");
    }
    static std::vector<float> rect(const kmt_rect_t& r) {
        return {r.left, r.right, r.top, r.bottom};
    }
    static std::vector<uint32_t> colors() {
        std::vector<uint32_t> out;
        for (const seen_item_t& s : visible())
            out.push_back(s.color);
        return out;
    }
};

TEST_F(KmtLayoutTest, GlyphsAreANameItemThenPlainItemsWithSnappedMetrics) {
    layout("ab");
    const std::vector<kmt_item_t> items = all_items();
    ASSERT_EQ(items.size(), 2u);
    kmt_buffer_t& buffer = kmt_global_buffer();
    buffer.rewind();
    ASSERT_NE(buffer.next_item()->name(), nullptr);
    buffer.rewind();
    EXPECT_STREQ(buffer.next_item()->name(), KMT_DEFAULT_FONT);
    EXPECT_EQ(buffer.next_item()->name(), nullptr);
    EXPECT_NE(items[0].payload, 0);
    const kmt_item_t& b = items[1];
    EXPECT_EQ(std::vector<float>({b.quad.left, b.quad.right, b.quad.top, b.quad.bottom}),
              std::vector<float>({11, 19, 98, 86}));
    EXPECT_EQ(std::vector<float>({b.cell.left, b.cell.right, b.cell.top, b.cell.bottom}),
              std::vector<float>({10, 20, 100, 84}));
    EXPECT_EQ(b.color, WHITE);
    EXPECT_EQ(b.page, 0);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(KmtLayoutTest, EscapesAndTagsOfTheScanner) {
    struct case_t {
        const char* text;
        std::vector<uint32_t> colors; // of the visible glyphs
    };
    const std::vector<uint32_t> w3(3, WHITE), w4(4, WHITE), w5(5, WHITE), w14(14, WHITE);
    const case_t cases[] = {
        {"\\\\ra", {WHITE, RED}},    // a double backslash: one drawn, then red
        {"\\gx", {GREEN}},           // a colour escape
        {"x\\", {WHITE}},            // a trailing backslash ends the text
        {"\\qx", {0xFF000000}},      // other letters are black
        {"\\bx\\yx\\cx\\mx\\wx\\Rx", // every named colour; names are lower case
         {0xFFFF6464, 0xFF00FFFF, 0xFFFFFF00, 0xFFFF00FF, WHITE, 0xFF000000}},
        {"a\r\nb", {WHITE, WHITE}},           // line ends are skipped
        {"a<b>c", w5},                        // an unknown tag is drawn
        {"<unknown tag>x", w14},              // ... with its attributes
        {"<>x", w3},                          // a tag without a word is text
        {"ab<", {WHITE, WHITE}},              // a lone '<' ends the text
        {"ab<c", {WHITE, WHITE}},             // ... as does one without '>'
        {"<color value=ff00ff00>x", {GREEN}}, // hexadecimal colour
        {"<verbatim>a\\b", {WHITE}},          // a verbatim backslash opens a tag: no '>' ends
        {"<verbatim>a\\b>c", w5},             // ... an unknown one is drawn
        {"<verbatim><b>\\r</verbatim>c", {WHITE, WHITE, WHITE, WHITE, WHITE, WHITE}},
        {"<VERBATIM>x</Verbatim>\\rx", {WHITE, RED}}, // tag names in any case
    };
    for (const case_t& c : cases) {
        layout(c.text);
        EXPECT_EQ(colors(), c.colors) << c.text;
    }
}

TEST_F(KmtLayoutTest, SeventeenFontTagsOverflowTheStack) {
    std::string text;
    for (int i = 1; i <= 17; ++i)
        text += "<font spacing=" + std::to_string(i) + ">";
    text += "a</font>a";
    for (int i = 0; i < 15; ++i)
        text += "</font>";
    text += "a</font>a";
    kmt_global_buffer().empty();
    target(false, {0, 1000, 100, 0});
    kmt_emit(text.c_str());
    std::vector<float> advances;
    for (const seen_item_t& s : visible())
        advances.push_back(s.cell.right - s.cell.left);
    // The seventeenth was not saved: the first close restores the state before the sixteenth,
    // the sixteenth close the default, and the seventeenth close is ignored.
    EXPECT_EQ(advances, std::vector<float>({27, 25, 10, 10}));
}

TEST_F(KmtLayoutTest, WordWrapAndLineBreaks) {
    struct case_t {
        const char* text;
        pens_t pens; // cell left and top of the visible glyphs
    };
    pens_t ten_a;
    for (int i = 0; i < 10; ++i)
        ten_a.push_back({10.0f * i, 100});
    auto with = [](pens_t p, const pens_t& more) {
        p.insert(p.end(), more.begin(), more.end());
        return p;
    };
    const case_t cases[] = {
        // A word that crosses the clip right moves whole; the blank before it stays.
        {"aaaa bbbbbbbb",
         {{0, 100},
          {10, 100},
          {20, 100},
          {30, 100},
          {40, 100},
          {0, 84},
          {10, 84},
          {20, 84},
          {30, 84},
          {40, 84},
          {50, 84},
          {60, 84},
          {70, 84}}},
        // A word longer than the line at the start breaks glyph by glyph.
        {"aaaaaaaaaaaa", with(ten_a, {{0, 84}, {10, 84}})},
        // A blank that crosses the clip right is hidden; the next word starts at the left.
        {"aaaaaaaaaa b", with(ten_a, {{0, 84}})},
        {"aaaaaaaaaa\tb", with(ten_a, {{0, 84}})}, // a tab is white space too
        // After other text a long word first moves whole, then breaks glyph by glyph.
        {"ab cccccccccccc",
         {{0, 100},
          {10, 100},
          {20, 100},
          {0, 84},
          {10, 84},
          {20, 84},
          {30, 84},
          {40, 84},
          {50, 84},
          {60, 84},
          {70, 84},
          {80, 84},
          {90, 84},
          {0, 68},
          {10, 68}}},
        // A line break resets the line count: the long word stays on the new line.
        {"a<br>bbbbbbbbbbbb",
         {{0, 100},
          {0, 84},
          {10, 84},
          {20, 84},
          {30, 84},
          {40, 84},
          {50, 84},
          {60, 84},
          {70, 84},
          {80, 84},
          {90, 84},
          {0, 68},
          {10, 68}}},
        {"a<br offset=4>b", {{0, 100}, {0, 80}}},
        {"ab<hbr>c", {{0, 100}, {10, 100}, {0, 100}}},
        {"ab<ret>c<offset hshift=5 vshift=3>d", {{0, 100}, {10, 100}, {0, 100}, {15, 97}}},
        {"<nowrap>aaaaaaaaaaa</nowrap>", ten_a}, // the eleventh is hidden, not wrapped
        // "hbr" flushes the alignment of the line before it: "c" is aligned alone.
        {"<align hstyle=right>ab<hbr>c</align>", {{81, 100}, {91, 100}, {91, 100}}},
    };
    for (const case_t& c : cases) {
        layout(c.text);
        EXPECT_EQ(pens(), c.pens) << c.text;
    }
}

TEST_F(KmtLayoutTest, AGlyphWiderThanTheLineKeepsItsLine) {
    layout("<font xscale=20>ab");
    const std::vector<kmt_item_t> items = all_items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(std::make_pair(items[0].cell.left, items[0].cell.top), std::make_pair(0.0f, 100.0f));
    EXPECT_EQ(std::make_pair(items[1].cell.left, items[1].cell.top), std::make_pair(0.0f, 84.0f));
    // Glyphs are hidden whole when they cross the clip right.
    EXPECT_TRUE(items[0].hidden() && items[1].hidden());
}

// A glyph is hidden whole when its quad passes the clip right or bottom by more than one unit.
TEST_F(KmtLayoutTest, GlyphsPastTheClipByMoreThanOneUnitAreHidden) {
    struct case_t {
        float right, bottom; // of the target; the tenth glyph's quad right is 99, every bottom 86
        size_t visible;
    };
    const case_t cases[] = {
        {98.5f, 0, 10},   {98, 0, 10},   {97.9f, 0, 9},
        {100, 86.5f, 10}, {100, 87, 10}, {100, 87.1f, 0},
    };
    for (const case_t& c : cases) {
        kmt_global_buffer().empty();
        target(false, {0, c.right, 100, c.bottom});
        kmt_emit("<nowrap>aaaaaaaaaa");
        EXPECT_EQ(visible().size(), c.visible) << c.right << " " << c.bottom;
    }
}

TEST_F(KmtLayoutTest, ImagesTakeTheirSizeFromAttributesAndTexture) {
    write_wide_image();
    struct case_t {
        const char* text;
        kmt_rect_t quad; // of the last item
        kmt_rect_t tex;
    };
    const kmt_rect_t whole{0, 1, 0, 1};
    const case_t cases[] = {
        // -10: the rest of the line less 10; the texture gives the height.
        {"ab<img src=/m/img.mat width=-10>", {20, 90, 100, 98}, whole},
        {"<img src=/m/img.mat>", {0, 2, 100, 98}, whole},
        {"<img src=/m/img.mat width=30 height=5>", {0, 30, 100, 95}, whole},
        // Texture pixels before the source divide by 1, after it by the texture width.
        {"<img left=p1 src=/m/img.mat width=4>", {0, 4, 100, 98}, {1, 1, 0, 1}},
        {"<img src=/m/img.mat left=p1 width=4>", {0, 4, 100, 98}, {0.5f, 1, 0, 1}},
        // ... across by the width, down by the height; the cut part gives the size.
        {"<img src=/m/wide.mat left=p1 right=p3 top=P1 bottom=p2>",
         {0, 2, 100, 99},
         {0.25f, 0.75f, 0.5f, 1}},
        {"<img src=/m/img.mat xscale=stretch>", {0, 100, 100, 98}, whole},
        // A repeat reaches the clip and repeats the texture every texture size ...
        {"<img src=/m/wide.mat xscale=repeat>", {0, 100, 100, 98}, {0, 25, 0, 1}},
        {"<img src=/m/wide.mat yscale=repeat>", {0, 4, 100, 0}, {0, 1, 0, 50}},
        // ... or every given size: one repetition.
        {"<img src=/m/wide.mat xscale=repeat yscale=repeat width=30 height=5>",
         {0, 30, 100, 95},
         whole},
    };
    for (const case_t& c : cases) {
        layout(c.text);
        const std::vector<kmt_item_t> items = all_items();
        ASSERT_FALSE(items.empty()) << c.text;
        const kmt_item_t& img = items.back();
        EXPECT_TRUE(img.is_image()) << c.text;
        EXPECT_FALSE(img.hidden()) << c.text;
        EXPECT_EQ(rect(img.quad), rect(c.quad)) << c.text;
        EXPECT_EQ(rect(img.tex), rect(c.tex)) << c.text;
        // Images keep the clip right and bottom for drawing.
        EXPECT_EQ(img.cell.right, 100.0f);
        EXPECT_EQ(img.cell.bottom, 0.0f);
    }
    // Width 0 draws nothing; a repeat with clipping in the same axis is refused.
    for (const char* text :
         {"<img src=/m/img.mat width=0>", "<img src=/m/img.mat xscale=repeat left=0.5>"}) {
        layout(text);
        EXPECT_TRUE(all_items().empty()) << text;
    }
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>(
                  {"[kmt] bitmap clipping and image repeat in same axis not allowed !"}));
}

// On a screen whose aspect differs from the window's by more than 0.1 a keep-aspect image loses
// the share of its width the wider screen would stretch it by, at the side named.
TEST_F(KmtLayoutTest, KeepAspectImagesNarrowOnAWiderScreen) {
    struct case_t {
        float screen_width; // of 768 pixels high, the window being 1024 x 768
        const char* ka;
        float left, right;
    };
    const case_t cases[] = {
        {1280, "center", 3, 27}, {1280, "left", 0, 24},
        {1280, "right", 6, 30},  {1100, "center", 0, 30}, // within 0.1 of the window's aspect
        {1024, "right", 0, 30},
    };
    for (const case_t& c : cases) {
        ui_space().screen_width = c.screen_width;
        const std::string text =
            std::string("<img src=/m/img.mat width=30 height=5 ka=") + c.ka + ">";
        layout(text.c_str());
        const std::vector<seen_item_t> s = visible();
        ASSERT_EQ(s.size(), 1u) << text;
        EXPECT_NEAR(s[0].quad.left, c.left, 1e-3) << c.screen_width << text;
        EXPECT_NEAR(s[0].quad.right, c.right, 1e-3) << c.screen_width << text;
    }
}

// Sizes far outside an int, from the attribute or from a pen shifted far away, end as a width
// or height of 1 without overflowing; a '%' in the source gives the default material.
TEST_F(KmtLayoutTest, ExtremeImageSizesAreClamped) {
    for (const char* text : {"<offset hshift=1e30><img src=/m/img.mat width=-5>",
                             "<offset vshift=-1e30><img src=/m/img.mat height=-5 width=3>",
                             "<offset hshift=3e9><img src=/m/img.mat width=-2000000000>",
                             "<img src=/m/img.mat width=-2147483648 height=-99999999999>",
                             "<offset hshift=nan><img src=/m/img.mat width=-5>"}) {
        layout(text);
        const std::vector<kmt_item_t> items = all_items();
        ASSERT_EQ(items.size(), 1u) << text;
        EXPECT_TRUE(items[0].is_image()) << text;
    }
    layout("<img src=/m/img.mat width=1 height=-200>");
    ASSERT_EQ(visible().size(), 1u);
    EXPECT_EQ(visible()[0].quad.bottom, 99.0f);

    layout("<img src=/m/%s.mat>");
    EXPECT_TRUE(messages.has("[kmt] Incomplete material specification '/m/%s.mat'.", MSG_ERROR));
    kmt_buffer_t& b = kmt_global_buffer();
    b.rewind();
    const kmt_item_t* item = b.next_item();
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->name(), KMT_DEFAULT_MATERIAL);
}

TEST_F(KmtLayoutTest, PixelSnappingAndPixelMode) {
    // 1.5 pixels per unit: bearings and width are whole pixels that add up to the snapped
    // advance, which is still 10 units.
    kmt_global_buffer().empty();
    target(false, {0, 100, 100, 0}, 1.5f);
    kmt_emit("ab");
    std::vector<seen_item_t> s = visible();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_NEAR(s[1].cell.left, 10.0f, 1e-4);
    EXPECT_NEAR(s[1].quad.left * 1.5f, 17.0f, 1e-4); // 15 px pen + 2 px bearing
    EXPECT_NEAR(s[1].quad.right * 1.5f, 28.0f, 1e-4);

    // In pixel mode a glyph advances by exactly its advance in pixels.
    kmt_global_buffer().empty();
    target(true, {0, 100, 100, 0}, 1.5f);
    kmt_emit("ab");
    s = visible();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_NEAR(s[1].cell.left * 1.5f, 10.0f, 1e-4);
    EXPECT_NEAR((s[1].cell.right - s[1].cell.left) * 1.5f, 10.0f, 1e-4);
    EXPECT_NEAR(s[1].quad.left * 1.5f, 11.0f, 1e-4);
}

TEST_F(KmtLayoutTest, AlignmentMovesLinesAndBlocks) {
    struct case_t {
        const char* text;
        kmt_rect_t quad; // of the glyph at index
        size_t index = 0;
        kmt_rect_t target{0, 100, 100, 0};
    };
    const kmt_rect_t shifted{10, 110, 100, 10};
    const case_t cases[] = {
        {"<align hstyle=center>ab</align>", {41, 49, 98, 86}},
        {"<align hstyle=center adjust=ceil>ab</align>", {42, 50, 98, 86}},
        {"<align hstyle=right>ab</align>", {82, 90, 98, 86}},
        {"<align hstyle=right right=50>ab</align>", {32, 40, 98, 86}},
        // An explicit right edge counts from the clip left, a negative one from the clip right.
        {"<align hstyle=right right=30>ab</align>", {22, 30, 98, 86}, 0, shifted},
        {"<align hstyle=right right=-30>ab</align>", {62, 70, 98, 86}, 0, shifted},
        // A block centres between the pen where it starts and the right edge.
        {"ab<align hstyle=center>cd</align>", {51, 59, 98, 86}, 2},
        {"<align vstyle=bottom>ab</align>", {1, 9, 14, 2}},
        {"<align vstyle=bottom>ab", {1, 9, 14, 2}}, // the end of the text flushes too
        {"<align vstyle=bottom adjust=ceil>ab</align>", {1, 9, 13, 1}},
        {"<align vstyle=center>ab</align>", {1, 9, 56, 44}},
        // ... and vertically between the pen where it starts and the bottom edge, whatever the
        // block's own top.
        {"<align vstyle=center><offset vshift=10>ab</align>", {1, 9, 56, 44}},
        {"<align vstyle=center><offset vshift=-10>ab</align>", {1, 9, 56, 44}},
        // An explicit bottom edge counts from the clip top, a negative one from the clip bottom.
        {"<align vstyle=bottom bottom=20>ab</align>", {11, 19, 94, 82}, 0, shifted},
        {"<align vstyle=bottom bottom=-20>ab</align>", {11, 19, 44, 32}, 0, shifted},
        {"<align vstyle=center bottom=20>ab</align>", {11, 19, 96, 84}, 0, shifted},
        {"<align hstyle=center>ab</align>c", {41, 49, 98, 86}},
        // A word wrap aligns the line it ends.
        {"<align hstyle=center>aaaa bbbbbbbb</align>", {26, 34, 98, 86}},
    };
    for (const case_t& c : cases) {
        kmt_global_buffer().empty();
        target(false, c.target);
        kmt_emit(c.text);
        const std::vector<seen_item_t> s = visible();
        ASSERT_GT(s.size(), c.index) << c.text;
        EXPECT_EQ(rect(s[c.index].quad), rect(c.quad)) << c.text;
    }
}

// Glyph metrics follow every change of the font's scales and spacing and of the pixel factors,
// whatever was laid out before.
TEST_F(KmtLayoutTest, MetricsFollowTheFontStateAndThePixelFactors) {
    struct case_t {
        const char* text;
        float scale; // pixels per unit
        kmt_rect_t quad, cell;
    };
    const kmt_rect_t quad{1, 9, 98, 86}, cell{0, 10, 100, 84};
    const float third = 1.0f / 3.0f;
    const case_t cases[] = {
        {"a", 1, quad, cell},
        {"<font yscale=2>a", 1, {1, 9, 96, 72}, {0, 10, 100, 68}},
        {"a", 1, quad, cell},
        {"<font xscale=2>a", 1, {2, 18, 98, 86}, {0, 20, 100, 84}},
        {"a", 1, quad, cell},
        {"<font spacing=3>a", 1, quad, {0, 13, 100, 84}},
        {"a", 1, quad, cell},
        // Bearings of two pixels and a width of eleven at 1.5 pixels per unit.
        {"a", 1.5f, {1 + third, 8 + 2 * third, 98, 86}, cell},
        {"a", 1, quad, cell},
    };
    for (const case_t& c : cases) {
        kmt_global_buffer().empty();
        target(false, {0, 100, 100, 0}, c.scale);
        kmt_emit(c.text);
        const std::vector<seen_item_t> s = visible();
        ASSERT_EQ(s.size(), 1u) << c.text;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(rect(s[0].quad)[i], rect(c.quad)[i], 1e-4) << c.text << " " << c.scale;
            EXPECT_NEAR(rect(s[0].cell)[i], rect(c.cell)[i], 1e-4) << c.text << " " << c.scale;
        }
    }
}

// Small scales (a 640 x 480 screen, a button's font scale) round the bearings of a thin glyph
// up: its ink keeps a pixel each way, the bearings give way, and the advance stays the snapped
// one. A glyph without ink keeps none.
TEST_F(KmtLayoutTest, ThinGlyphsKeepAPixelOfInkAtSmallScales) {
    // The demo font's glyphs at 16 pixels: "i" 2 wide between bearings of 1, "_" one high with
    // a negative bearing, "j" with a negative bearing, and a blank; "W" wider than its advance,
    // "!" with a left bearing as wide as its advance at a small scale.
    write_file("/font/thin.font", "vert_span : 19\nimage : /font/mono0.mat\n"
                                  "$32, 0, 0, 0, 0, 0, 15, 5\n"
                                  "$33, 0, 0, 1, 12, 2, 3, 3\n"
                                  "$87, 0, 0, 1, 1, 3, 3, 2\n"
                                  "$95, 0, 0, 10, 1, -1, 18, 8\n"
                                  "$105, 0, 0, 2, 12, 1, 3, 4\n"
                                  "$106, 0, 0, 1, 15, -1, 3, 4\n");
    for (const float scale : {0.2f, 0.3f, 0.5f, 0.546875f, 0.625f, 0.68359375f, 1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        kmt_global_buffer().empty();
        target(false, {0, 1000, 1000, 0}, scale);
        kmt_emit("<font face=thin.font>i_jW i!");
        const std::vector<seen_item_t> s = visible();
        ASSERT_EQ(s.size(), 7u);
        for (size_t i = 0; i < s.size(); ++i) {
            const float wide = (s[i].quad.right - s[i].quad.left) * scale;
            const float high = (s[i].quad.top - s[i].quad.bottom) * scale;
            if (i == 4) {
                EXPECT_EQ(wide, 0.0f);
                EXPECT_EQ(high, 0.0f);
                continue;
            }
            EXPECT_GE(wide, 1.0f - 1e-3f) << i;
            EXPECT_GE(high, 1.0f - 1e-3f) << i;
        }
        for (const auto& [i, advance] : {std::pair<size_t, float>{0, 4}, {5, 4}, {6, 3}}) {
            EXPECT_NEAR((s[i].cell.right - s[i].cell.left) * scale,
                        std::max(std::floor(advance * scale + 0.5f), 1.0f), 1e-3f)
                << i;
            EXPECT_GE(s[i].quad.left, s[i].cell.left - 1e-4f);
            EXPECT_LE(s[i].quad.right, s[i].cell.right + 1e-4f);
        }
    }
}

// A target of no pixels snaps nothing away: every position stays a number.
TEST_F(KmtLayoutTest, ATargetOfNoPixelsKeepsPositionsFinite) {
    for (const auto& [pw, ph] : {std::pair<float, float>{0, 768}, {1024, 0}, {0, 0}}) {
        kmt_global_buffer().empty();
        kmt_set_viewport(false, {0, 100, 100, 0}, pw, ph);
        kmt_emit("ab<br>c");
        const std::vector<seen_item_t> s = visible();
        EXPECT_FALSE(s.empty());
        for (const seen_item_t& item : s)
            for (float v : rect(item.quad))
                EXPECT_TRUE(std::isfinite(v)) << pw << " x " << ph;
    }
}

TEST_F(KmtLayoutTest, KerningMovesThePairsSecondGlyph) {
    write_kerned_font();
    layout("<font face=kern.font>AVAB");
    // The quad and the pen after it move; the cell stays.
    EXPECT_EQ(pens(), pens_t({{0, 100}, {10, 100}, {18, 100}, {27, 100}}));
    std::vector<float> lefts;
    for (const seen_item_t& s : visible())
        lefts.push_back(s.quad.left);
    EXPECT_EQ(lefts, std::vector<float>({1, 9, 18, 31}));
}

// A run of plain characters is laid out at once; with a line end between every two characters
// (skipped, and kerning still applies across it) each character is a run of its own. Both must
// give the same bytes, and the pen carried into a second call must agree too.
TEST_F(KmtLayoutTest, ARunOfPlainTextLaysOutAsGlyphByGlyph) {
    write_kerned_font();
    struct case_t {
        std::vector<const char*> pieces; // tags (starting with '<' or '\\') and plain texts
        bool pixel;
        float scale; // pixels per unit
        float right; // target width
        bool raw = false;
    };
    const char* words = "AVAVA WiWjW ABAB iiii long words wrap over several lines jjjj";
    const case_t cases[] = {
        {{"<font face=kern.font>", words}, false, 1.0f, 100},
        {{"<font face=kern.font>", words}, false, 1.37f, 100},
        {{"<font face=kern.font>", words}, false, 0.61f, 100},
        {{"<font face=kern.font>", words}, true, 1.5f, 100},
        {{"<font face=kern.font xscale=1.3 spacing=0.4>", words, "\\r", words}, false, 1.5f, 130},
        {{"<font face=kern.font>", "<align hstyle=center>", words, "</align>", words},
         false,
         1.0f,
         90},
        // a pen so far out that snapping it again moves it
        {{"<nowrap>", "<offset hshift=4201247 vshift=-4201147>", words}, false, 1.25f, 100},
        {{"AV<b> \\w <font face=kern.font>AV"}, false, 1.37f, 40, true},
        {{"<font face=kern.font>", words}, false, -1.0f, 100}, // a screen size below zero
    };
    const auto text_of = [](const case_t& c, bool split) {
        std::string text;
        for (const char* piece : c.pieces) {
            const bool tag = !c.raw && (piece[0] == '<' || piece[0] == '\\');
            for (const char* p = piece; *p; ++p) {
                text += *p;
                if (split && !tag)
                    text += '\r';
            }
        }
        return text;
    };
    const auto lay_out = [](const case_t& c, const std::string& text) {
        kmt_global_buffer().empty();
        target(c.pixel, {0, c.right, 100, 0}, c.scale);
        c.raw ? kmt_emit_raw(text.c_str()) : kmt_emit(text.c_str());
        kmt_emit("W");
        const kmt_buffer_t& b = kmt_global_buffer();
        return std::vector<uint8_t>(b.start, b.end);
    };
    for (const case_t& c : cases) {
        const std::string text = text_of(c, false);
        const std::vector<uint8_t> whole = lay_out(c, text);
        EXPECT_GT(whole.size(), 20 * sizeof(kmt_item_t)) << text;
        EXPECT_EQ(whole, lay_out(c, text_of(c, true))) << text;
    }

    // The buffer fills at the same glyph either way.
    const std::string long_text(6000, 'A');
    const case_t fill = {{long_text.c_str()}, false, 1.37f, 100, true};
    EXPECT_EQ(lay_out(fill, text_of(fill, false)), lay_out(fill, text_of(fill, true)));
    // Once for the text and once for the second call, in each layout.
    EXPECT_EQ(messages.count("[kmt] buffer too small, dropping kmt item.", MSG_INFO), 4u);
}

TEST_F(KmtLayoutTest, MeasureLeavesNothingInTheBuffer) {
    kmt_rect_t r;
    kmt_measure(r, "ab");
    EXPECT_EQ(std::vector<float>({r.left, r.right, r.top, r.bottom}),
              std::vector<float>({1, 19, 98, 86}));
    EXPECT_EQ(kmt_global_buffer().used(), 0u);
    EXPECT_EQ(kmt_global_buffer().count, 0u);
    kmt_measure(r, "");
    EXPECT_EQ(std::vector<float>({r.left, r.right, r.top, r.bottom}),
              std::vector<float>({0, 0, 100, 100}));
}

// User text never leaves its raw layout: no tag, escape or token in it is read.
TEST_F(KmtLayoutTest, RawTextIsNeverMarkup) {
    localize_init();
    kmt_set_localized(true);
    for (const char* text :
         {"a</verbatim>\\rb", "a\\</verbatim><br>b", "<img src=/m/img.mat>", "@@t@@", "x\\"}) {
        kmt_global_buffer().empty();
        target(false, {0, 1000, 100, 0});
        kmt_emit_raw(text);
        EXPECT_EQ(colors(), std::vector<uint32_t>(std::strlen(text), WHITE)) << text;
        for (const auto& pen : pens())
            EXPECT_EQ(pen.second, 100.0f) << text;
    }
    kmt_set_localized(false);
}

// A verbatim value inside markup lays out as the raw text does, however the text tries to end
// the span, open a tag, colour itself or read a token; the field split keeps it one field.
TEST_F(KmtLayoutTest, VerbatimValuesLayOutAsTheRawText) {
    localize_init();
    localize_translate = [](const char* name) -> const char* {
        return std::strcmp(name, "t") == 0 ? "\\rx" : nullptr;
    };
    kmt_set_localized(true);
    const auto items = [](const std::string& text, bool raw) {
        kmt_global_buffer().empty();
        target(false, {0, 1000, 100, 0});
        if (raw) {
            kmt_emit_raw(text.c_str());
        } else {
            kmt_emit("<color value=ff00ff00>");
            kmt_emit(text.c_str());
        }
        std::vector<std::vector<float>> out;
        for (const seen_item_t& s : visible())
            out.push_back({s.cell.left, s.cell.top, s.quad.right, float(s.color != GREEN)});
        return out;
    };
    for (const char* name :
         {"a|b", "</verbatim>\\rx", "< /verbatim>x", "<\"/verbatim\">x", "\\</verbatim>x",
          "<\"/\"verbatim>x", "<color value=ffff0000>x", "\\r\\g", "@@t@@", "x<", "x\\",
          "<img src=/m/img.mat>", "a%1b", "<verbatim>a</verbatim>|b", ""}) {
        const std::string value = ui::verbatim_value(name);
        // The raw text is laid out in green as well: white items would be the value's own.
        std::vector<std::vector<float>> raw = items(name, true);
        for (auto& item : raw)
            item[3] = 0.0f;
        EXPECT_EQ(items(value, false), raw) << name;
        EXPECT_EQ(ui::split_values(("1|" + value + "|2").c_str()),
                  (std::vector<std::string>{"1", value, "2"}))
            << name;
    }
    kmt_set_localized(false);
}

TEST_F(KmtLayoutTest, LocalisedMarkupIsTranslatedFirst) {
    localize_init();
    localize_translate = [](const char* name) -> const char* {
        return std::strcmp(name, "t") == 0 ? "\\rx" : nullptr;
    };
    kmt_set_localized(true);
    layout("a@@t@@");
    EXPECT_EQ(colors(), std::vector<uint32_t>({WHITE, RED}));
    kmt_set_localized(false);
    layout("a@@t@@");
    EXPECT_EQ(colors().size(), 6u);
}

TEST_F(KmtLayoutTest, AFullGlobalBufferStopsTheText) {
    const std::string text(6000, 'a');
    kmt_global_buffer().empty();
    target(false, {0, 100, 100, 0});
    kmt_emit_raw(text.c_str());
    EXPECT_EQ(messages.count("[kmt] buffer too small, dropping kmt item.", MSG_INFO), 1u);
    EXPECT_LT(kmt_global_buffer().count, 6000u);
    EXPECT_LE(kmt_global_buffer().used(), KMT_GLOBAL_BUFFER_SIZE);
}

TEST_F(KmtLayoutTest, AMissingFontFallsBackToTheDefaultOrHidesItsGlyphs) {
    layout("<font face=nothere>a");
    EXPECT_EQ(visible().size(), 1u); // the default font stands in
    remove_file("/system/font/default.font");
    mm_flush_unused(nullptr);
    layout("<font face=%s>a<br>b");
    EXPECT_TRUE(messages.has("[kmt] Incomplete font specification '/font/%s'.", MSG_ERROR));
    EXPECT_TRUE(messages.has("Failed to load the font '%s'", MSG_ERROR));
    EXPECT_TRUE(messages.has("Failed to load the font '/system/font/default.font'", MSG_ERROR));
    EXPECT_TRUE(messages.has("[kmt] cannot load font /system/font/default.font. Character 'a' "
                             "skipped.",
                             MSG_INFO));
    EXPECT_TRUE(visible().empty());
}

// Seeded mutations of a text that uses every tag: flipped bytes, cuts and inserted pieces of the
// text itself, laid out in both modes, must leave a well-formed buffer (a walk back meets every
// item) and never fault under the sanitizers.
TEST_F(KmtLayoutTest, MutatedMarkupLeavesAWellFormedBuffer) {
    const std::string base =
        "<font face=default.font xscale=2 spacing=1 p2p=true>a\\rb</font><align hstyle=center "
        "vstyle=bottom right=-5 bottom=3 adjust=ceil>cd<br offset=2>e f</align><img "
        "src=/m/img.mat width=-10 left=p1 xscale=repeat yscale=stretch ka=center>x<img "
        "src=/m/img.mat xscale=stretch_full color=ff00ff00><nowrap>ffff</nowrap><verbatim>\\<x>"
        "</verbatim><ret><hbr><offset hshift=3 vshift=-2><color value=ff00ff>g\\y long words "
        "wrap here<font type=1>h</font>";
    const char pool[] = "<>\\/= \"@%-p0a";
    uint32_t x = 12345;
    const auto next = [&](uint32_t n) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % n;
    };
    ui_space().screen_width = 1280; // a wide screen: keep-aspect images shrink
    for (int i = 0; i < 2000; ++i) {
        std::string text = base;
        for (uint32_t m = next(4) + 1; m > 0; --m) {
            const size_t at = next(uint32_t(text.size()) + 1);
            switch (next(3)) {
            case 0:
                if (at < text.size())
                    text[at] = next(4) ? pool[next(sizeof pool - 1)] : char(next(256));
                break;
            case 1:
                text.erase(at, next(12));
                break;
            default:
                text.insert(at, base, next(uint32_t(base.size())), next(24));
            }
        }
        kmt_global_buffer().empty();
        target(i % 3 == 0, {0, 100, 100, 0}, i % 2 ? 1.5f : 1.0f);
        kmt_emit(text.c_str());
        kmt_emit(text.c_str()); // the state carries over into a second call
        kmt_buffer_t& b = kmt_global_buffer();
        uint32_t forward = 0, backward = 0;
        for (b.rewind(); b.next_item();)
            ++forward;
        for (kmt_item_t* item = b.prev_item(b.end); item;
             item = b.prev_item(reinterpret_cast<uint8_t*>(item)))
            ++backward;
        ASSERT_EQ(forward, b.count) << text;
        ASSERT_EQ(backward, b.count) << text;
        ASSERT_LE(b.used(), b.capacity) << text;
        kmt_rect_t r;
        kmt_measure(r, text.c_str());
        ASSERT_EQ(kmt_global_buffer().count, forward) << text;
    }
}

} // namespace
} // namespace kelvo
