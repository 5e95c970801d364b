/*
 * Keeps a normalized position between min and max, derives the integer value from it, and places a
 * handle on a track to match. A change of value, rectangle or content discards the laid-out looks
 * and geometry, and update() restores them through build() while the slider is visible. A press on
 * the handle starts a modal drag that finishes in invalidate(); a press beside it starts paging,
 * which update() repeats until the pointer is reached or the button is released. The resting
 * handle is batched with the background in draw(), while a dragged one is drawn apart in render().
 */
#include "ui/widgets/ui_slider.h"

#include "kernel/sys/sys.h"
#include "render/front/r_context.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_widget_util.h"
#include "ui/markup/kmt.h"
#include "ui/widgets/ui_widgets.h"
#include "units/reg_phase.h"

#include <algorithm>
#include <cmath>

namespace kelvo::ui {

using namespace widget_util;

namespace {

// Seconds of real time between two page steps while the button stays down.
constexpr float PAGE_REPEAT = 0.15f;

// Y grows upwards here, so the union takes the larger top and the smaller bottom. The first call
// ignores a and returns b, which keeps the caller's default box out of the result.
kmt_rect_t box_union(const kmt_rect_t& a, bool& started, const kmt_rect_t& b) {
    if (!started) {
        started = true;
        return b;
    }
    return {std::min(a.left, b.left), std::max(a.right, b.right), std::max(a.top, b.top),
            std::min(a.bottom, b.bottom)};
}

// Moves the buffer's read cursor, so callers rewind again before they read the buffer.
bool buffer_has_items(kmt_buffer_t& buffer) {
    buffer.rewind();
    return buffer.next_item() != nullptr;
}

} // namespace

// tick is both the keyboard step and the longest single page step; minimal_handle_size matters
// only when dynamic_handle is on.
const unit_attribute_t slider_u::attributes[] = {
    UI_WIDGET_ATTR(slider_u, n_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_u, s_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_u, p_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_u, d_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_u, n_background, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_u, d_background, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_u, margin, UAT_S32, nullptr),
    UI_WIDGET_ATTR(slider_u, action_on_drag, UAT_BOOL, nullptr),
    UI_WIDGET_ATTR(slider_u, tick, UAT_U32, nullptr),
    UI_WIDGET_ATTR(slider_u, dynamic_handle, UAT_BOOL, nullptr),
    UI_WIDGET_ATTR(slider_u, minimal_handle_size, UAT_U32, nullptr),
    UI_WIDGET_END(slider_u),
};
const unit_descriptor_t slider_u::descriptor =
    unit_describe("ui::slider", "ui::slider_u", &unit_create<slider_u>, &view_u::descriptor,
                  slider_u::attributes);

void slider_u::destroy() {
    for (kmt_buffer_t& look : looks)
        look.release();
    destroy_attributes(&descriptor);
    view_u::destroy();
}

const unit_descriptor_t* slider_u::get_descriptor() const {
    return &descriptor;
}

const string_heap_t& slider_u::look_markup(int32_t index) const {
    switch (index) {
    case LOOK_S:
        return s_kmt;
    case LOOK_P:
        return p_kmt;
    case LOOK_D:
        return d_kmt;
    case LOOK_BACK_N:
        return n_background;
    case LOOK_BACK_D:
        return d_background;
    default:
        return n_kmt;
    }
}

// Adding 0.5 before floor rounds to the nearest integer, also for negative values: with min 0, max
// 10 and position 0.27 the sum is 3.2, giving 3.
int32_t slider_u::value() const {
    return int32_t(std::floor(float(max - min) * position + float(min) + 0.5f));
}

// Out-of-range values are clamped, and a range below 1 pins the position to 0, which avoids
// dividing by zero. With min 10 and max 20, 15 gives position 0.5. Returns the value held before
// the call, not the new one.
int32_t slider_u::set_value(int32_t v, bool report) {
    const int32_t before = value();
    const float range = float(max) - float(min);
    position = range < 1.0f ? 0.0f : std::clamp((float(v) - float(min)) / range, 0.0f, 1.0f);
    // Goes through on_change so that looks and geometry are flagged for rebuilding even when the
    // value stays the same.
    on_change(CHANGE_CONTENT);
    if (report) {
        const int32_t now = value();
        notify(this, NOTIFY_CHANGED, &now);
    }
    return before;
}

// Computes the target without moving the slider. The sums are 64-bit so that a large n cannot
// overflow before it is clamped to min or max.
int32_t slider_u::step(bool toward_min, int64_t n) const {
    const int32_t v = value();
    if (min >= max)
        return v;
    if (toward_min)
        return v > min ? int32_t(std::max(int64_t(v) - n, int64_t(min))) : v;
    return v < max ? int32_t(std::min(int64_t(v) + n, int64_t(max))) : v;
}

// Gives the handle one cell of the track per possible value: a length of 200 with values 0 to 9
// makes 10 cells of 20. minimal_handle_size keeps it from shrinking too far when there are many
// values.
float slider_u::handle_length() const {
    const float length = is_vertical() ? coords_t - coords_b : coords_r - coords_l;
    const float cells = float(int64_t(max) - int64_t(min) + 1);
    const float fitted = cells > 0.0f ? std::floor(length / cells) : length;
    return std::max(fitted, float(minimal_handle_size));
}

kmt_rect_t slider_u::handle_rect(float x) const {
    const float shift = x * float(travel) + float(margin);
    kmt_rect_t r = handle_base;
    if (vertical) {
        r.top -= shift;
        r.bottom -= shift;
        r.left = coords_l;
        r.right = coords_r;
    } else {
        r.left += shift;
        r.right += shift;
        r.top = coords_t;
        r.bottom = coords_b;
    }
    return r;
}

// Inverse of handle_rect for the handle's leading edge, not its centre. With travel 80 and values
// 0 to 10, 24 units past the margin gives 24 / 80 * 10 = 3.
double slider_u::point_value(float x, float y) const {
    float d = vertical ? coords_t - float(margin) - y : x - coords_l - float(margin);
    d = std::trunc(d);
    // A handle as long as its track has no travel: every point means the minimum.
    if (travel <= 0)
        return double(min);
    d = std::clamp(d, 0.0f, float(travel));
    return double(std::nearbyint(d / float(travel) * (float(max) - float(min)) + float(min)));
}

// Moves silently and reports only when action_on_drag is set; otherwise listeners get the value
// once, from end_drag.
void slider_u::follow_point(float x, float y) {
    set_value(int32_t(std::clamp(point_value(x, y), double(min), double(max))), false);
    if (action_on_drag) {
        const int32_t now = value();
        notify(this, NOTIFY_CHANGED, &now);
    }
}

void slider_u::rebuild_all() {
    geometry_valid = 0;
    std::fill(std::begin(rebuild), std::end(rebuild), uint8_t(1));
}

// Tries steps from the longest down to 1 and tests where the handle would land. If even the
// longest leaves the handle short of the pointer, that step is taken; otherwise the shortest step
// tried that reaches or passes the pointer inside the track wins. Example: at 50 with tick 10, a
// far pointer moves the value to 60, while one over the handle's place at 54 shortens the step.
void slider_u::page_step() {
    const kmt_rect_t track = is_empty(n_background) ? coords() : background;
    const float mx = last_mouse_x, my = last_mouse_y;
    const bool to_min = paging_toward_min != 0;
    const float range = float(max) - float(min);
    int64_t remembered = 0;
    bool has_fallback = false;
    int32_t fallback = 0;
    const int32_t current = value();
    // Every step past the end of the range lands on the end: the search starts there.
    const int64_t to_end = to_min ? int64_t(current) - min : int64_t(max) - current;
    for (int64_t n = std::min<int64_t>(std::max<uint32_t>(tick, 1), to_end); n >= 1; --n) {
        const int32_t candidate = step(to_min, n);
        if (candidate == current)
            break;
        const float pos =
            range < 1.0f ? 0.0f : std::clamp((float(candidate) - float(min)) / range, 0.0f, 1.0f);
        const kmt_rect_t h = handle_rect(pos);
        // not_passed means the pointer still lies beyond the handle in the paging direction, so
        // shorter steps would fall short as well.
        bool not_passed, inside_track;
        if (vertical) {
            not_passed = to_min ? my >= h.top : my <= h.bottom;
            inside_track = to_min ? h.top <= track.top : h.bottom >= track.bottom;
        } else {
            not_passed = to_min ? mx <= h.left : mx >= h.right;
            inside_track = to_min ? h.left >= track.left : h.right <= track.right;
        }
        if (not_passed) {
            has_fallback = true;
            fallback = candidate;
            break;
        }
        if (inside_track) {
            remembered = n;
            // The handle would now cover the pointer, so this is the last page step.
            if (rect_contains(h, mx, my)) {
                paging = 0;
                break;
            }
        }
    }
    if (remembered)
        set_value(step(to_min, remembered), true);
    else if (has_fallback)
        set_value(fallback, true);
    else
        paging = 0;
}

// Lays out only the flagged looks, then recomputes the shared geometry if it was dropped.
// handle_rect, point_value and page_step depend on the handle_base, vertical and travel set here.
void slider_u::build() {
    window_u* w = root_window();
    const bool vert = is_vertical();
    for (int32_t i = 0; i < SLIDER_LOOKS; ++i) {
        if (!rebuild[i])
            continue;
        kmt_rect_t rect = coords();
        if (dynamic_handle && i <= LOOK_D) {
            const float length = handle_length();
            if (vert)
                rect.bottom = rect.top - length;
            else
                rect.right = rect.left + length;
        }
        looks[i].empty();
        lay_out_markup(w, rect, p2p_kmt, look_markup(i).c_str(), looks[i]);
        rebuild[i] = 0;
        // -2 matches no look and differs from the hidden state -1, so update() sees a change and
        // marks the slider dirty.
        if (i >= LOOK_BACK_N || i == drawn_look)
            drawn_look = -2;
    }
    if (geometry_valid)
        return;
    bool started = false;
    // Zero-sized box at the top left corner, kept only when none of the handle looks has items.
    // Otherwise the union of the looks is used, so the geometry does not depend on which one is
    // showing.
    kmt_rect_t base{coords_l, coords_l, coords_t, coords_t};
    for (int32_t i = LOOK_N; i <= LOOK_P; ++i)
        if (buffer_has_items(looks[i])) {
            looks[i].rewind();
            base = box_union(base, started, looks[i].bounding_box());
        }
    started = false;
    kmt_rect_t back = coords();
    for (int32_t i = LOOK_BACK_N; i <= LOOK_BACK_D; ++i)
        if (buffer_has_items(looks[i])) {
            looks[i].rewind();
            back = box_union(back, started, looks[i].bounding_box());
        }
    const float x_offset = w ? w->space.x_offset : 0.0f;
    base.left -= x_offset;
    base.right -= x_offset;
    background = back;
    handle_base = base;
    vertical = vert ? 1 : 0;
    if (dynamic_handle) {
        const float length = handle_length();
        if (vert)
            base.bottom = base.top - length;
        else
            base.right = base.left + length;
    }
    const kmt_rect_t track = is_empty(n_background) ? coords() : background;
    const float track_length = vert ? track.top - track.bottom : track.right - track.left;
    const float handle = vert ? base.top - base.bottom : base.right - base.left;
    const double room = std::trunc(std::fabs(double(track_length) - double(handle)));
    // Travel is the track left over after the handle and both margins: track 200, handle 20 and
    // margin 4 give 172. Margins larger than the room give 0, which point_value treats as the
    // minimum.
    travel = int32_t(std::clamp(room - 2.0 * double(margin), 0.0, double(INT32_MAX)));
    geometry_valid = 1;
}

void slider_u::update() {
    if (paging) {
        paging_countdown -= float(sys_real_dt());
        if (paging_countdown <= 0.0f) {
            paging_countdown = PAGE_REPEAT;
            // A page step drops the geometry through set_value, so the next one has to wait until
            // build() has run again.
            if (geometry_valid)
                page_step();
        }
    }
    const bool visible_now = is_visible();
    int32_t in_use = -1;
    if (visible_now) {
        // Disabled wins over dragging, and dragging over selected.
        in_use = !is_enabled() ? LOOK_D : dragging ? LOOK_P : selected ? LOOK_S : LOOK_N;
        build();
        if (in_use != drawn_look) {
            // No redraw of the layer is needed during a drag, because the handle is then drawn by
            // render().
            if (!dragging)
                mark_dirty(this);
            drawn_look = in_use;
        }
    } else if (drawn_look != -1) {
        mark_dirty(this);
        drawn_look = -1;
    }
}

void slider_u::draw() {
    if (drawn_look < 0)
        return;
    add_to_layer_batch(this, looks[is_enabled() ? LOOK_BACK_N : LOOK_BACK_D], 0.0f, 0.0f);
    if (dragging || !geometry_valid)
        return;
    const kmt_rect_t h = handle_rect(position);
    // Looks are laid out from the slider's top left corner, so the offset is the handle's distance
    // from that corner.
    if (vertical)
        add_to_layer_batch(this, looks[drawn_look], 0.0f, h.top - coords_t);
    else
        add_to_layer_batch(this, looks[drawn_look], h.left - coords_l, 0.0f);
}

// Without a target the handle joins the window's render items; with one it goes through a local
// queue, whose protos must be released after drawing.
void slider_u::render(r_context_t* target) {
    if (!dragging || drawn_look < 0 || !geometry_valid)
        return;
    window_u* w = root_window();
    const kmt_rect_t h = handle_rect(position);
    const float dx = vertical ? 0.0f : h.left - coords_l, dy = vertical ? h.top - coords_t : 0.0f;
    kmt_buffer_t& look = looks[drawn_look];
    look.rewind();
    if (!target) {
        if (w)
            kmt_draw(look, &w->render_items, dx, dy);
    } else {
        r_queue_t queue;
        kmt_draw(look, &queue, dx, dy);
        target->draw_render_items(&queue);
        gfx_release_protos(&queue);
    }
    kmt_reset_state();
}

void slider_u::handle_event(event_t& event) {
    if (selected && event.type != EVENT_CONSUMED) {
        const uint32_t bits = nav_bits(event);
        const bool vert = is_vertical();
        const bool to_min = vert ? (bits & NAV_UP) != 0 : (bits & NAV_LEFT) != 0;
        const bool to_max = vert ? (bits & NAV_DOWN) != 0 : (bits & NAV_RIGHT) != 0;
        if (to_min || to_max) {
            // At the end of the range the value stays, but it is still reported and the event is
            // still consumed.
            set_value(step(to_min, tick), true);
            event.type = EVENT_CONSUMED;
            return;
        }
    }
    view_u::handle_event(event);
}

bool slider_u::notify(view_u* source, uint32_t code, const void* data) {
    if (source == this && data &&
        (code == NOTIFY_MOUSE_DOWN || code == NOTIFY_MOUSE_UP || code == NOTIFY_MOUSE_MOVE)) {
        const auto* mouse = static_cast<const decltype(event_t::mouse)*>(data);
        if (code == NOTIFY_MOUSE_DOWN && (mouse->buttons & 1)) {
            if (!geometry_valid)
                build();
            const kmt_rect_t h = handle_rect(position);
            if (rect_contains(h, mouse->x, mouse->y)) {
                dragging = 1;
                // Subtracting half the handle turns the pointer into a leading edge, so the handle
                // centres itself under the pointer.
                follow_point(mouse->x - (h.right - h.left) * 0.5f,
                             mouse->y + (h.top - h.bottom) * 0.5f);
                if (window_u* w = root_window())
                    w->push_modal(this, true);
                view_u::notify(this, NOTIFY_DRAG_STARTED, data);
                mark_dirty(this);
                draw_mode |= DRAW_EVERY_FRAME;
            } else {
                paging = 1;
                paging_toward_min = vertical ? mouse->y >= h.top : mouse->x <= h.left;
                // A zero countdown makes the first page step happen in the next update instead of
                // after PAGE_REPEAT.
                paging_countdown = 0.0f;
            }
        } else if (code == NOTIFY_MOUSE_MOVE && dragging) {
            const kmt_rect_t h = handle_rect(position);
            follow_point(mouse->x - (h.right - h.left) * 0.5f,
                         mouse->y + (h.top - h.bottom) * 0.5f);
        } else if (code == NOTIFY_MOUSE_UP && (mouse->buttons & 1)) {
            if (dragging) {
                // Releasing the button only leaves the modal stack; the drag itself is finished by
                // invalidate() on INVALIDATE_MODAL, so losing modality in another way ends it too.
                if (window_u* w = root_window())
                    w->pop_modal(this);
            } else {
                paging = 0;
            }
        }
    }
    return view_u::notify(source, code, data);
}

// Sends the final value even if it was already reported during the drag, and before the drag-ended
// notice. Listeners run while dragging is still set.
void slider_u::end_drag() {
    const int32_t now = value();
    notify(this, NOTIFY_CHANGED, &now);
    notify(this, NOTIFY_DRAG_ENDED, nullptr);
    dragging = 0;
    mark_dirty(this);
    draw_mode &= uint8_t(~DRAW_EVERY_FRAME);
}

void slider_u::invalidate(uint32_t flags) {
    view_u::invalidate(flags);
    if ((flags & INVALIDATE_MODAL) && dragging)
        end_drag();
    // Once the mouse capture is lost the button release may not arrive here, so paging has to stop
    // now.
    if (flags & INVALIDATE_CAPTURE)
        paging = 0;
    if (flags & INVALIDATE_RECACHE)
        rebuild_all();
}

void slider_u::on_change(uint32_t flags) {
    if (flags & (CHANGE_RECT | CHANGE_CONTENT))
        rebuild_all();
    view_u::on_change(flags);
}

} // namespace kelvo::ui
