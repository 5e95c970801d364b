// The demo console script with the demo font: the command line takes every character of the
// font, its caret shows, and the prompt beside it stays visible, in the usual display modes.
#include "kernel/cvar/cvar.h"
#include "ui/console/ui_console.h"
#include "ui/console/ui_historyline.h"
#include "ui/ui_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace kelvo {
namespace {

// Runs the shipped console scripts and default font through the real console code and judges the
// outcome by counting glyphs, not pixels. The fixture copies the staged files into its own file
// system, where an unopened file reads as empty text and fails the setup. The test then builds a
// fresh console for each of three screen sizes, types into its command line and inspects the looks
// that line and the prompt have laid out.
std::string staged(const std::string& rel) {
    std::ifstream in(std::string(KELVO_DATA_BASE) + "/" + rel, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Visible and hidden glyphs of a look.
struct look_glyphs_t {
    size_t visible = 0;
    size_t hidden = 0;
};
look_glyphs_t look_glyphs(kmt_buffer_t& look) {
    look_glyphs_t out;
    // Items are read through a cursor kept in the buffer, so a second count of the same look needs
    // the rewind.
    look.rewind();
    while (kmt_item_t* item = look.next_item())
        if (!item->is_image())
            ++(item->hidden() ? out.hidden : out.visible);
    return out;
}

class UiConsoleDataTest : public ui_fixture {
  protected:
    void SetUp() override {
        // A fatal assertion leaves only the function it stands in; the wrapper ends this setup too
        // when the base one fails.
        ASSERT_NO_FATAL_FAILURE(ui_fixture::SetUp());
        for (const char* script : {"system/console/console.sii", "system/console/minicon.sii"}) {
            const std::string text = staged(script);
            ASSERT_FALSE(text.empty()) << script;
            write_file(std::string("/") + script, text);
        }
        const std::string font = staged("font/default.font");
        ASSERT_FALSE(font.empty());
        write_file("/system/font/default.font", font);
        write_file("/font/default_0.mat", "material : \"dry.void\" {\n}\n");
        // Must be on before console_create, which otherwise succeeds but leaves the owner empty.
        cvar_find("g_console")->set("1");
    }
    void TearDown() override {
        console.reset();
        cvar_find("g_console")->set("0");
        ui_fixture::TearDown();
    }

    owner_ptr_t<unit_base_t> console;
};

TEST_F(UiConsoleDataTest, TheCommandLineTakesEveryCharacterAndShowsItsCaret) {
    // The bottoms the script gives the log view and the version.
    std::map<uint32_t, float> bottoms = {{ui::CONSOLE_LOG_ID, 412.0f},
                                         {ui::CONSOLE_VERSION_ID, 748.0f}};
    // The last entry mixes a bar, an underscore, a bracket and descenders, the shapes most likely
    // to reach out of a shallow row.
    const std::string lines[] = {"g_lang", "r_mode", "ui t console:system_02", "a|b_c ]gjpqy"};
    for (auto [width, height] : {std::pair{800u, 600u}, {640u, 480u}, {1024u, 768u}}) {
        ui::set_screen_size(width, height);
        // From the second size on, the previous console is hidden, released and flushed before the
        // next one is built under the new size.
        if (auto* old = ui::unit_as<ui::window_u>(console.get()))
            ui::manager()->hide_window(old);
        console.reset();
        unit_flush_deferred_destroy();
        ASSERT_TRUE(ui::console_create(console));
        auto* w = ui::unit_as<ui::window_u>(console.get());
        ASSERT_NE(w, nullptr);
        ui::manager()->show_window(w, 0);
        auto* l = ui::unit_as<ui::historyline_u>(w->find_view(ui::CONSOLE_INPUT_ID, false));
        ASSERT_NE(l, nullptr);
        for (const std::string& typed : lines) {
            l->clear();
            for (char c : typed) {
                ui::event_t down = key_event(30, true, 0, c), up = key_event(30, false, 0, c);
                l->handle_event(down);
                l->handle_event(up);
                // A step of zero time lays the line out, cutting text that does not fit, without
                // advancing key repeat or caret blink.
                l->step(0.0f);
            }
            EXPECT_EQ(std::string(l->get_text()), typed) << width << " x " << height;
            const look_glyphs_t g = look_glyphs(l->looks[ui::inputline_u::LOOK_LINE]);
            // Blanks count as glyphs: "a|b_c ]gjpqy" must give 12.
            EXPECT_EQ(g.visible, typed.size()) << typed << " at " << width << " x " << height;
        }
        // The caret and the sample line that places it on an empty line.
        l->clear();
        l->step(0.0f);
        EXPECT_EQ(look_glyphs(l->looks[ui::inputline_u::LOOK_CARET]).hidden, 0u) << width;
        // An empty look also has no hidden glyphs, so the visible count is checked as well.
        EXPECT_GT(look_glyphs(l->looks[ui::inputline_u::LOOK_CARET]).visible, 0u) << width;
        EXPECT_EQ(look_glyphs(l->looks[ui::inputline_u::LOOK_SAMPLE]).visible, 3u) << width;
        // The prompt shares the command line's row.
        int prompts = 0;
        for (uint32_t i = 0; i < w->my_children.count(); ++i) {
            auto* t = ui::unit_as<ui::text_u>(w->child(i));
            // The prompt is recognised by its top edge equalling the command line's.
            if (!t || t->coords_t != l->coords_t)
                continue;
            EXPECT_EQ(t->coords_b, l->coords_b);
            t->build();
            const look_glyphs_t p = look_glyphs(t->items);
            EXPECT_EQ(p.hidden, 0u) << width;
            EXPECT_EQ(p.visible, 1u) << width;
            ++prompts;
        }
        // Without this count, a script with no matching text view would skip the checks in the
        // loop and pass.
        EXPECT_EQ(prompts, 1);
        // The views of other rows keep their rectangles.
        for (uint32_t id : {ui::CONSOLE_LOG_ID, ui::CONSOLE_VERSION_ID})
            EXPECT_EQ(w->find_view(id, false)->coords_b, bottoms[id]) << id;
    }
}

} // namespace
} // namespace kelvo
