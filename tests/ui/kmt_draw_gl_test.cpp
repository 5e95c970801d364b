// Markup drawn with the demo font on the GL driver (needs a display; the reference is Mesa under
// Xvfb): a text in two colours and an image, laid out at one pixel per UI unit, drawn directly
// (kmt_draw) and through the window batcher, and the pixels read back.
#include "../../tools/tobj_desc.h"
#include "gl/gl_program_loaders.h"
#include "gl/program/gl_program.h"
#include "kernel/resource/resource.h"
#include "kernel/sys_messages.h"
#include "render/formats/font/r_font.h"
#include "render/r_draw_fixture.h"
#include "support/gl_device_environment.h"
#include "ui/core/ui_space.h"
#include "ui/markup/kmt.h"
#include "ui/markup/kmt_bin_buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

constexpr uint32_t WIDTH = 128;
constexpr uint32_t HEIGHT = 64;

// Two red H, two green H (16 pixel glyphs at twice their size), then a 16 x 16 blue image (white:
// an image takes the current colour unless it names its own).
constexpr const char* TEXT = "<font face=default.font xscale=2 yscale=2>\\rHH\\gHH</font>"
                             "<img src=/m/blue.mat color=ffffffff width=16 height=16>";

class KmtDrawGlTest : public effect_fixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_device_environment_t::probe_result);
        device = gl_device_environment_t::device;
        ASSERT_NO_FATAL_FAILURE(effect_fixture::SetUp());
        loaders.register_all();
        std::filesystem::copy(KELVO_DATA_BASE, folder,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        reg_phase_t reg(0);
        r_packet_classes_apply(reg);
        r_generic_effects_register();
        ASSERT_TRUE(gfx_create_queues());

        // A 2 x 2 blue image (blue, green, red bytes).
        image_test::tga_header_t h;
        h.width = 2;
        h.height = 2;
        std::string texels;
        for (int i = 0; i < 4; ++i)
            texels += std::string("\xFF\x00\x00", 3);
        write_file("/m/blue.tga", image_test::tga_header(h) + texels);
        tobj_desc::description_t d;
        d.maps = {"/m/blue.tga"};
        write_file("/m/blue.tobj", tobj_desc::write(d));
        write_file("/m/blue.mat",
                   "material : \"dry.vcol.tex.over\" { texture : \"/m/blue.tobj\" }\n");

        ui_space() = ui_space_t{float(WIDTH), float(HEIGHT), 0, false, float(WIDTH), float(HEIGHT)};
        ASSERT_TRUE(kmt_init());
        kmt_set_viewport(false, {0, float(WIDTH), float(HEIGHT), 0}, float(WIDTH), float(HEIGHT));
        kmt_emit(TEXT);
        ASSERT_TRUE(text.assign_global());
        kmt_global_buffer().empty();
        kmt_reset_state();

        ASSERT_NO_FATAL_FAILURE(gl_open_window_context(device, WIDTH, HEIGHT, window, context));
        ASSERT_TRUE(device->has_path(GFX_PATH_GL1X));
        context->set_path(GFX_PATH_GL1X);
        r_effect_man_activate(context, GFX_PATH_GL1X);
        context->clear_color(vec4_t{0.0f, 0.0f, 0.0f, 1.0f});
        context->clear(true, true, true);
    }

    void TearDown() override {
        EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
        gfx_release_protos(&queue);
        text.release();
        if (context) {
            r_effect_man_deactivate();
            context->reset_state();
        }
        kmt_shutdown();
        gfx_free_queues();
        r_effect_man_free();
        mm_flush_unused(&r_state_u::descriptor);
        gl_close_window_context(device, window, context);
        loaders.unregister_all();
        effect_fixture::TearDown();
    }

    void draw_queue() {
        context->draw_render_items(&queue);
        gfx_release_protos(&queue);
    }

    // How many pixels of the columns [x0, x1) are mostly of channel c (0 red, 1 green, 2 blue).
    uint32_t count(uint32_t x0, uint32_t x1, int c) {
        std::vector<uint8_t> pixels(WIDTH * HEIGHT * 3, 0);
        device->read_pixels(pixels.data(), rectangle_t<int>{0, int(WIDTH), int(HEIGHT), 0});
        uint32_t n = 0;
        for (uint32_t y = 0; y < HEIGHT; ++y)
            for (uint32_t x = x0; x < x1; ++x) {
                const uint8_t* p = &pixels[(y * WIDTH + x) * 3];
                bool mostly = p[c] > 150;
                for (int o = 0; o < 3; ++o)
                    mostly = mostly && (o == c || p[o] < 80);
                n += mostly;
            }
        return n;
    }

    // The ends of the three runs: red glyphs, green glyphs and the image.
    void runs(float& red_end, float& green_end, float& image_end) {
        text.rewind();
        std::vector<kmt_item_t*> items;
        while (kmt_item_t* item = text.next_item())
            items.push_back(item);
        ASSERT_EQ(items.size(), 5u);
        ASSERT_TRUE(items[4]->is_image());
        red_end = items[1]->cell.right;
        green_end = items[3]->cell.right;
        image_end = items[4]->quad.right;
        EXPECT_EQ(items[4]->quad.left, green_end);
        EXPECT_LE(image_end, float(WIDTH));
    }

    void check_pixels() {
        float red_end, green_end, image_end;
        ASSERT_NO_FATAL_FAILURE(runs(red_end, green_end, image_end));
        const uint32_t r = uint32_t(red_end), g = uint32_t(green_end), i = uint32_t(image_end);
        EXPECT_GT(count(0, r, 0), 20u);
        EXPECT_EQ(count(0, r, 1), 0u);
        EXPECT_GT(count(r, g, 1), 20u);
        EXPECT_EQ(count(r, g, 0), 0u);
        EXPECT_EQ(count(g, i, 2), 16u * 16u);
        EXPECT_EQ(count(0, g, 2), 0u);
        EXPECT_EQ(count(i, WIDTH, 0) + count(i, WIDTH, 1) + count(i, WIDTH, 2), 0u);
    }

    gl_program_loaders_t loaders;
    gl_device_t* device = nullptr;
    oswindow_t* window = nullptr;
    gl_context_t* context = nullptr;
    kmt_buffer_t text;
    r_queue_t queue;
    captured_messages_t messages;
};

TEST_F(KmtDrawGlTest, DirectDrawShowsBothColoursAndTheImage) {
    kmt_draw(text, &queue, 0, 0);
    ASSERT_EQ(queue.protos.count(), 2u); // the image, then the glyphs
    draw_queue();
    check_pixels();
}

TEST_F(KmtDrawGlTest, BatchedDrawShowsTheSame) {
    kmt_bin_buffer bin;
    bin.add(&text, 0, 0);
    ASSERT_TRUE(bin.build({0, float(WIDTH), float(HEIGHT), 0}));
    EXPECT_EQ(bin.batch_count(), 2u);
    bin.queue(&queue);
    draw_queue();
    check_pixels();
}

// An image whose material cannot be read is drawn with the UI's default material: plain white,
// so that it shows in the image's colour.
TEST_F(KmtDrawGlTest, AnImageWithoutItsMaterialShowsTheDefaultInItsColour) {
    kmt_set_viewport(false, {0, float(WIDTH), float(HEIGHT), 0}, float(WIDTH), float(HEIGHT));
    kmt_emit("<img src=/m/nothere.mat color=ff0000ff width=16 height=16>");
    kmt_buffer_t image;
    ASSERT_TRUE(image.assign_global());
    kmt_global_buffer().empty();
    kmt_reset_state();
    image.rewind();
    ASSERT_STREQ(image.next_item()->name(), KMT_DEFAULT_MATERIAL);

    kmt_draw(image, &queue, 0, 0);
    draw_queue();
    EXPECT_EQ(count(0, 16, 0), 16u * 16u);
    EXPECT_EQ(count(16, WIDTH, 0) + count(0, WIDTH, 1) + count(0, WIDTH, 2), 0u);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>({"[fs] Unable to open file for reading. (/m/nothere.mat)",
                                        "[material] Can not open '/m/nothere.mat'"}));
    messages.lines.clear();
}

// The demo font's line height spans its glyphs, and its line gap is the face's extra leading:
// lines after a "font" tag lie one line height (and that small gap) apart.
TEST_F(KmtDrawGlTest, TheDemoFontsLinesAreOneLineHeightApart) {
    c_item_ptr_t item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF,
                                        string("/font/default.font"), &font_u::descriptor, 0);
    ASSERT_NE(item.get(), nullptr);
    item->drop_reference();
    const font_t* font = static_cast<font_u*>(item->unit.get())->data();
    ASSERT_NE(font, nullptr);
    const int span = font->vertical_span;
    const int gap = int8_t(font->line_spacing);
    EXPECT_LE(std::abs(gap), span / 4);
    for (const char c : {'H', 'g', 'y', '|'}) {
        const font_glyph_t& g = font->glyphs[uint8_t(c)];
        EXPECT_GE(g.metrics[1], 0) << c;
        EXPECT_LE(g.metrics[1] + g.height, span) << c;
    }

    kmt_set_viewport(false, {0, float(WIDTH), float(HEIGHT), 0}, float(WIDTH), float(HEIGHT));
    kmt_emit("<font face=default.font>H<br>H<br>H");
    std::vector<float> tops;
    kmt_buffer_t& b = kmt_global_buffer();
    for (b.rewind(); kmt_item_t* glyph = b.next_item();)
        tops.push_back(glyph->cell.top);
    const float line = float(span + gap);
    EXPECT_EQ(tops, std::vector<float>({float(HEIGHT), HEIGHT - line, HEIGHT - 2 * line}));
    b.empty();
    kmt_reset_state();
}

} // namespace
} // namespace kelvo
