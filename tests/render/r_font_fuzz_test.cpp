// Seeded mutations of a valid ".font" file loaded through its loader under the sanitizers: each
// ends in a font or an error, never a crash, a hang or a leak, and never more pages or kerning
// entries than the tables hold.
#include "kernel/resource_test_fixture.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys_messages.h"
#include "render/formats/font/r_font.h"
#include "render/front/render_module.h"
#include "render/render_mutator.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

class FontFuzzTest : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        render_module_start();
        write_file("/font/a.mat", "material");
        write_file("/font/b.mat", "material");
    }
    captured_messages_t messages;
};

TEST_F(FontFuzzTest, MutatedFontsLoadOrFail) {
    const std::string valid = "# font\nvert_span : 12\nline_spacing : 14\n"
                              "image : /font/a.mat\nimage : /font/b.mat\n"
                              "$65, 0, 0, 8, 12, 0, 1, 8\n$66, 8, 0, 8, 12, 0, 1, 8\n"
                              "$255, 16, 0, 4, 12, -1, 1, 5\n"
                              "kern : $65, $66, -1\nkern : $65, $86, -2\nkern : $66, $65, 1\n";
    mutator_t mutator(24, {"image : /font/a.mat\n", "kern", "$", "$300", "$65", ",", ":", "#", "\n",
                           "-7", "010", "99999999999", ".mat", "vert_span", "IMAGE"});
    int fonts = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string text = mutator.mutate(valid);
        if (i % 50 == 0) // many image lines: the page table must hold its bound
            for (int k = 0; k < 20; ++k)
                text.insert(0, "image : /font/b.mat\n");
        write_file("/f.font", text);
        messages.lines.clear();
        c_item_t* item =
            mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string("/f.font"), nullptr, 0);
        if (item) {
            ++fonts;
            const font_t* f = static_cast<font_u*>(item->unit.get())->data();
            ASSERT_NE(f, nullptr);
            EXPECT_LE(f->page_count, FONT_PAGES_MAX);
            EXPECT_LE(f->kern_count, FONT_KERNING_MAX);
            for (const font_glyph_t& g : f->glyphs)
                EXPECT_LE(uint32_t(g.kern_first) + g.kern_count, f->kern_count);
            item->drop_reference();
        } else {
            EXPECT_FALSE(messages.texts(MSG_ERROR).empty()) << text;
        }
        mm_flush_unused(nullptr);
    }
    EXPECT_GT(fonts, 0);
}

} // namespace
} // namespace kelvo
