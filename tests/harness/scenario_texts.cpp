// The thin glyphs of the demo font on the keyboard option page: from the main menu's options,
// Enter on the keyboard entry shows the page, whose key buttons draw their labels ("Right") at
// the button font's scale. With the page at rest, every visible "i" and "l" of the page's texts
// and buttons is reported in pixels of the window, from its top-left corner: the columns of its
// cell (its advance), the top row of its line and the rows of its quad, which lies lower than
// the line's top, so that the row above the quad shows the ground under the glyph's columns.
// Then the frame is captured as "thin_glyphs".
#include "harness/harness.h"
#include "harness/menu_steps.h"

#include "kernel/window/oswindow.h"
#include "screens/options_base.h"
#include "ui/core/ui_view.h"
#include "ui/markup/kmt_local.h"
#include "ui/widgets/ui_widgets.h"

#include <cmath>

namespace kelvo::harness {
namespace {

constexpr uint32_t KEYBOARD_ENTRY = 110, FIRST_KEY_ROW = 3000;
constexpr const char* FONT = "/font/default.font";
constexpr char THIN[] = {'i', 'l'};

struct page_pixels_t {
    float width = 0, height = 0;
    const font_t* font = nullptr;
    ui::layout_space_t space;

    // Window pixels of a UI x (placed by the window's x offset already) and of a UI y (upward
    // from the bottom) as a row from the top.
    long column(float x) const { return std::lround(x * width / float(space.width)); }
    long row(float y) const { return std::lround(height - y * height / float(space.height)); }
};

bool same_glyph(const kmt_rect_t& tex, const font_glyph_t& glyph) {
    return tex.left == glyph.u0 && tex.right == glyph.u1 && tex.top == glyph.v0 &&
           tex.bottom == glyph.v1;
}

// Reports the thin glyphs among the visible items of a view; the count reported.
uint32_t report_items(harness_t& h, const page_pixels_t& page, kmt_buffer_t& items) {
    uint32_t count = 0;
    items.rewind();
    while (const kmt_item_t* item = items.next_item()) {
        if (item->hidden() || item->is_image())
            continue;
        for (const char c : THIN) {
            if (!same_glyph(item->tex, page.font->glyphs[uint8_t(c)]))
                continue;
            h.report("thin glyph %c cell %ld %ld line %ld rows %ld %ld", c,
                     page.column(item->cell.left), page.column(item->cell.right),
                     page.row(item->cell.top), page.row(item->quad.top),
                     page.row(item->quad.bottom));
            ++count;
        }
    }
    return count;
}

uint32_t report_view(harness_t& h, const page_pixels_t& page, ui::view_u* view) {
    if (!view || !view->visible)
        return 0;
    if (auto* button = ui::unit_as<ui::button_u>(view))
        return button->current_look >= 0 && button->current_look < ui::LOOK_COUNT
                   ? report_items(h, page, button->looks[button->current_look])
                   : 0;
    if (auto* text = ui::unit_as<ui::text_u>(view))
        return report_items(h, page, text->items);
    uint32_t count = 0;
    if (auto* group = ui::unit_as<ui::group_u>(view))
        for (uint32_t i = 0; i < group->child_count(); ++i)
            count += report_view(h, page, group->child(i));
    return count;
}

} // namespace

void play_thin_glyphs(harness_t& h) {
    if (!reach_main_menu(h) || !open_options(h))
        return;
    h.wait_game(0.3);
    highlight_option_entry(h, KEYBOARD_ENTRY);
    h.press(SDL_SCANCODE_RETURN);
    const auto standing = [] {
        ui::window_u* window = option_page("keyboard", true);
        auto* handler = window ? ui::unit_as<optionsbase_u>(window->handler()) : nullptr;
        return handler && handler->focused_control == FIRST_KEY_ROW &&
               handler->moving_groups.count() == 0;
    };
    if (!h.check(h.wait_until(standing, MENU_STEP_LIMIT_S), "the keyboard page stands"))
        return;
    h.wait_game(0.3);

    uint32_t width = 0, height = 0;
    oswindow_get_client_size(nullptr, &width, &height);
    kmt_hold_t font;
    font.set(FONT);
    if (!h.check(font.font() != nullptr, "the demo font is loaded"))
        return;
    h.report("window %ux%u", width, height);
    ui::window_u* window = option_page("keyboard", true);
    if (!h.check(window != nullptr, "the keyboard page is shown"))
        return;
    const page_pixels_t page{float(width), float(height), font.font(), window->space};
    const uint32_t count = report_view(h, page, window);
    h.report("thin glyphs %u", count);
    h.check(h.capture("thin_glyphs"), "the keyboard page is captured");
}

} // namespace kelvo::harness
