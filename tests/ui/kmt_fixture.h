// Markup tests: the draw fixture of the render tests with a synthetic monospace font as the
// default font "/system/font/default.font" (every printable glyph 8 x 12 at offsets (1, 2),
// advance 10, line height 16, two pages), an image material of a 2 x 2 texture, the markup
// module started and a target of 100 x 100 UI units at one pixel per unit.
#pragma once

#include "kernel/sys_messages.h"
#include "render/r_draw_fixture.h"
#include "ui/core/ui_space.h"
#include "ui/markup/kmt.h"
#include "ui/markup/localize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {

// A glyph or image as a test sees it.
struct seen_item_t {
    kmt_rect_t quad;
    kmt_rect_t cell;
    uint32_t color;
};

class kmt_fixture : public draw_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(draw_fixture::SetUp());
        write_file("/fx/dry.void.rfx", test_rfx());
        r_effect_man_add_folder("/fx");
        write_file("/font/mono0.mat", "material : \"dry.void\" {\n}\n");
        write_file("/font/mono1.mat", "material : \"dry.void\" {\n}\n");
        std::string font = "vert_span : 16\nline_spacing : 3\nimage : /font/mono0.mat\n"
                           "image : /font/mono1.mat\n";
        for (int c = 32; c < 127; ++c)
            font += "$" + std::to_string(c) + ", 0, 0, 8, 12, 1, 2, 10\n";
        write_file("/system/font/default.font", font);
        write_texture_objects({"/t/img.tobj"});
        write_file("/m/img.mat", "material : \"dry.void\" { texture : \"/t/img.tobj\" }\n");
        ui_space() = ui_space_t{};
        ASSERT_TRUE(kmt_init());
        target(false, {0, 100, 100, 0});
    }
    void TearDown() override {
        kmt_shutdown();
        localize_buffers_destroy();
        localize_translate = nullptr;
        draw_fixture::TearDown();
    }

    // The target rect at one pixel per UI unit (or scale pixels).
    static void target(bool pixel, const kmt_rect_t& rect, float scale = 1.0f) {
        kmt_set_viewport(pixel, rect, 1024 * scale, 768 * scale);
    }

    // The visible items of the global buffer, in order.
    static std::vector<seen_item_t> visible() {
        std::vector<seen_item_t> out;
        kmt_buffer_t& b = kmt_global_buffer();
        b.rewind();
        while (kmt_item_t* item = b.next_item())
            if (!item->hidden())
                out.push_back({item->quad, item->cell, item->color});
        return out;
    }
    // The (cell left, cell top) of each visible item.
    static std::vector<std::pair<float, float>> pens() {
        std::vector<std::pair<float, float>> out;
        for (const seen_item_t& s : visible())
            out.push_back({s.cell.left, s.cell.top});
        return out;
    }
    // A fresh layout of text on the standard target.
    static void layout(const char* text) {
        kmt_global_buffer().empty();
        target(false, {0, 100, 100, 0});
        kmt_emit(text);
    }

    captured_messages_t messages;
};

} // namespace kelvo
