/*
 * Keeps tooltip text inside its window and lays out the tail of the log history as a stack of
 * lines. The tooltip corrects the position of its finished items at draw time, then lets
 * text_u::draw put them in the batch. The log view works on a timer: update passes the frame time
 * to step, step decides when to call rebuild, and draw adds whatever rebuild last left in
 * shown_items. Layout goes through the global markup buffer and the shared UI space, so rebuild
 * clears the first and restores the second.
 */
#include "ui/widgets/ui_tooltip_logview.h"

#include "kernel/log.h"
#include "kernel/msg.h"
#include "kernel/sys/sys.h"
#include "render/formats/font/r_font.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_space.h"
#include "ui/markup/kmt.h"
#include "ui/markup/kmt_local.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace kelvo::ui {

// ---- tooltip ---------------------------------------------------------------------------------

const unit_attribute_t tooltip_u::attributes[] = {
    {&tooltip_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t tooltip_u::descriptor =
    unit_describe("ui::tooltip", "ui::tooltip_u", &unit_create<tooltip_u>, &text_u::descriptor,
                  tooltip_u::attributes);

void tooltip_u::destroy() {
    destroy_attributes(&descriptor);
    text_u::destroy();
}

const unit_descriptor_t* tooltip_u::get_descriptor() const {
    return &descriptor;
}

void tooltip_u::draw() {
    window_u* w = root_window();
    if (built && w) {
        items.rewind();
        kmt_rect_t box = items.bounding_box();
        box.left -= shift_x;
        box.right -= shift_x;
        box.top -= shift_y;
        box.bottom -= shift_y;
        const float W = float(w->space.width), H = float(w->space.height);
        // The shift is whatever brings the crossed edge back onto the border: in a space 1024
        // wide, a right edge at 1050 gives x = -26 and a left edge at -10 gives x = 10. Text over
        // both side borders follows its left edge; vertically the bottom edge wins.
        float x = box.left < 0.0f ? -box.left : box.right > W ? W - box.right : 0.0f;
        float y = box.bottom < 0.0f ? -box.bottom : box.top > H ? H - box.top : 0.0f;
        if (screen_width() && screen_height()) {
            const float px = W / float(screen_width()), py = H / float(screen_height());
            x = std::floor(x / px + 0.5f) * px;
            y = std::floor(y / py + 0.5f) * py;
        }
        items.rewind();
        // Only the difference to the stored shift is applied, so drawing again with nothing
        // changed moves the items by zero.
        items.move(x - shift_x, y - shift_y);
        shift_x = x;
        shift_y = y;
    }
    text_u::draw();
}

// ---- log view --------------------------------------------------------------------------------

const unit_attribute_t logview_u::attributes[] = {
    {&logview_u::descriptor, UNIT_ATTRIBUTE_OFFSET(logview_u, offset), UAT_INT, nullptr, "offset"},
    {&logview_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t logview_u::descriptor =
    unit_describe("ui::logview", "ui::logview_u", &unit_create<logview_u>, &view_u::descriptor,
                  logview_u::attributes);

void logview_u::destroy() {
    shown_items.release();
    line_items.release();
    destroy_attributes(&descriptor);
    view_u::destroy();
}

const unit_descriptor_t* logview_u::get_descriptor() const {
    return &descriptor;
}

bool logview_u::accepts_attribute(const char* name) const {
    for (const char* refused : {"area_l", "area_r", "area_t", "area_b", "tab"})
        if (std::strcmp(name, refused) == 0)
            return false;
    return true;
}

void logview_u::update() {
    step(float(sys_game_dt()));
}

// Hiding clears built, so the view rebuilds on its first visible frame instead of waiting for the
// countdown, and the layer is marked dirty just once.
void logview_u::step(float dt) {
    window_u* w = root_window();
    if (!is_visible()) {
        if (built) {
            if (w)
                w->mark_layer_dirty(this);
            built = 0;
        }
        return;
    }
    countdown -= dt;
    if (!built || countdown <= 0.0f) {
        rebuild();
        countdown = LOGVIEW_REFRESH;
    }
}

void logview_u::rebuild() {
    uint32_t line_height = 0;
    int32_t line_gap = 0;
    {
        kmt_hold_t hold;
        hold.set(KMT_DEFAULT_FONT);
        const font_t* font = hold.font();
        if (!font) {
            msg_error("Failed to load the font '%s'", KMT_DEFAULT_FONT);
            return;
        }
        line_height = font->vertical_span;
        line_gap = int8_t(font->line_spacing);
    }
    window_u* w = root_window();
    const int32_t n = int32_t(log_get_history_count());
    // With an empty history the upper bound would be -1, which std::clamp does not allow, hence
    // the separate case.
    offset = n == 0 ? 0 : std::clamp(offset, 0, n - 1);

    const ui_space_t saved = ui_space();
    if (w) {
        ui_space().width = float(w->space.width);
        ui_space().height = float(w->space.height);
    }
    const kmt_rect_t rect = coords();
    const float H = ui_space().height;
    const float sy = H > 0.0f && screen_height() ? float(screen_height()) / H : 1.0f;
    // Rounds a height to whole screen pixels: with 768 units on 1080 pixels sy is 1.40625, so 10
    // becomes 14 pixels, or about 9.96 units.
    auto snap = [sy](float v) { return std::floor(v * sy + 0.5f) / sy; };
    shown_items.empty();
    float y = rect.bottom;
    bool marker = offset > 0;
    // Fills the rectangle upward from its bottom, starting at entry offset. The marker takes a row
    // of its own without advancing i, so no message is lost to it.
    for (int32_t i = offset; i < n && y < rect.top;) {
        kmt_set_viewport(p2p_kmt, rect, float(screen_width()), float(screen_height()));
        if (marker) {
            kmt_emit("\\r**** more ****");
            marker = false;
        } else {
            const message_t& m = log_get_history_line(uint32_t(i));
            // The colour prefix is markup; the message itself is data.
            kmt_emit(m.level == MSG_WARNING ? "\\y" : m.level == MSG_ERROR ? "\\r" : "");
            // A line is cut to what the markup buffer holds (its font's name item and an item
            // a character), so that a long one never fills it.
            const kmt_buffer_t& b = kmt_global_buffer();
            const uint32_t name = kmt_item_stride(KMT_NAME_PAYLOAD);
            const size_t room = b.capacity > b.used() + name
                                    ? (b.capacity - b.used() - name) / kmt_item_stride(0)
                                    : 0;
            const char* text = m.text.c_str();
            if (std::strlen(text) > room)
                kmt_emit_raw(std::string(text, room).c_str());
            else
                kmt_emit_raw(text);
            ++i;
        }
        if (!line_items.assign_global())
            msg_error("[ui] Cannot keep the laid out items of a view.");
        kmt_global_buffer().empty();
        kmt_reset_state();
        line_items.rewind();
        const kmt_rect_t box = line_items.bounding_box();
        line_items.rewind();
        // The line was laid out against the full rectangle; this moves it so that its bottom sits
        // at y.
        line_items.move(0.0f, snap(y - box.bottom));
        line_items.rewind();
        // A tall line can reach past the top edge; its items above the edge are hidden one by one
        // and the rest stay visible.
        while (kmt_item_t* item = line_items.next_item())
            if (item->quad.top > rect.top)
                item->flags |= KMT_ITEM_HIDDEN;
        if (!shown_items.append(line_items))
            msg_error("[ui] Cannot keep the laid out items of a view.");
        // A message with little or no box height still takes a full row, from the font's line
        // height.
        y += float(line_gap) + std::max(box.top - box.bottom, float(line_height));
    }
    ui_space() = saved;
    if (w)
        w->mark_layer_dirty(this);
    built = 1;
}

void logview_u::draw() {
    window_u* w = root_window();
    if (!built || !w)
        return;
    select_layer_batch(w);
    if (w->current_batch) {
        shown_items.rewind();
        w->current_batch->bin->add(&shown_items, 0.0f, 0.0f);
    }
    w->current_batch = nullptr;
}

} // namespace kelvo::ui
