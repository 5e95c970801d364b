/*
 * Implements the markup-based widgets: buttons of four types, a portal that hosts another window,
 * a frame put together from image pieces, and plain text. Button, frame and text share one cycle:
 * a change of rectangle or content marks the layout stale, update lays the markup out again into
 * item buffers through lay_out_markup and marks the layer dirty, and draw adds the finished items
 * to the layer's batch. Moves can skip the layout by shifting those items. The portal has no
 * items; it loads its child window in init_layout, places it in update, and passes rendering and
 * events on to it.
 */
#include "ui/widgets/ui_widgets.h"

#include "kernel/msg.h"
#include "kernel/printf_format.h"
#include "render/formats/material/r_material.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_space.h"
#include "ui/core/ui_widget_util.h"
#include "ui/markup/kmt.h"
#include "ui/markup/kmt_local.h"
#include "units/reg_phase.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kelvo::ui {

using namespace widget_util;

namespace {

constexpr unit_enum_item_t button_type_by_value[] = {{BUTTON_NORMAL, "normal"},
                                                     {BUTTON_CHECK, "check"},
                                                     {BUTTON_RADIO, "radio"},
                                                     {BUTTON_MENU, "menu"}};
constexpr unit_enum_item_t button_type_by_name[] = {{BUTTON_CHECK, "check"},
                                                    {BUTTON_MENU, "menu"},
                                                    {BUTTON_NORMAL, "normal"},
                                                    {BUTTON_RADIO, "radio"}};
constexpr unit_enum_domain_t button_type_domain = {1, 4, button_type_by_value, button_type_by_name};

std::string format(const char* fmt, ...) KELVO_PRINTF(1, 2);
// Formats in two passes: the first only measures, on a copy because a va_list can be read just
// once, and the second writes. For 5 characters the string grows to 6 to take the terminator and
// is then cut back to 5. A failed or empty format gives an empty string.
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, args);
        out.resize(size_t(n));
    }
    va_end(args);
    return out;
}

} // namespace

// Layout works through global state: the viewport, the UI space and the global markup buffer. The
// UI space is switched to the window's size for the emit and restored right after, and the buffer
// and markup state are cleared even when the copy to out fails, so that nothing carries over into
// the next layout. With a null window the current UI space applies.
bool lay_out_markup(window_u* window, const kmt_rect_t& rect, bool p2p, const char* markup,
                    kmt_buffer_t& out) {
    const float pw = float(screen_width()), ph = float(screen_height());
    const ui_space_t saved = ui_space();
    if (window) {
        ui_space().width = float(window->space.width);
        ui_space().height = float(window->space.height);
    }
    kmt_set_viewport(p2p, rect, pw, ph);
    kmt_emit(markup);
    ui_space() = saved;
    const bool ok = out.assign_global();
    if (!ok)
        msg_error("[ui] Cannot keep the laid out items of a view.");
    kmt_global_buffer().empty();
    kmt_reset_state();
    return ok;
}

// ---- button ----------------------------------------------------------------------------------

const unit_attribute_t button_u::attributes[] = {
    UI_WIDGET_ATTR(button_u, n_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(button_u, s_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(button_u, s2_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(button_u, d_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(button_u, p_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(button_u, button_type, UAT_ENUM, &button_type_domain),
    UI_WIDGET_END(button_u),
};
const unit_descriptor_t button_u::descriptor =
    unit_describe("ui::button", "ui::button_u", &unit_create<button_u>, &view_u::descriptor,
                  button_u::attributes);

void button_u::destroy() {
    for (kmt_buffer_t& look : looks)
        look.release();
    destroy_attributes(&descriptor);
    view_u::destroy();
}

const unit_descriptor_t* button_u::get_descriptor() const {
    return &descriptor;
}

const string_heap_t& button_u::look_markup(int32_t index) const {
    switch (index) {
    case LOOK_SELECTED:
        return s_kmt;
    case LOOK_SELECTED_CHECKED:
        return s2_kmt;
    case LOOK_PRESSED:
        return p_kmt;
    case LOOK_DISABLED:
        return d_kmt;
    default:
        return n_kmt;
    }
}

// The tests run by priority: hidden, disabled, checked, selected. A checked button shows the
// pressed look, except a selected button of another type than BUTTON_NORMAL with s2_kmt filled in,
// which shows the selected checked one.
int32_t button_u::choose_look() {
    if (!is_visible())
        return LOOK_NONE;
    if (!is_enabled())
        return LOOK_DISABLED;
    if (checked)
        return button_type != BUTTON_NORMAL && selected && !is_empty(s2_kmt) ? LOOK_SELECTED_CHECKED
                                                                             : LOOK_PRESSED;
    return selected ? LOOK_SELECTED : LOOK_NORMAL;
}

void button_u::build_look(const char* markup, float pixel_width, float pixel_height,
                          int32_t index) {
    if (index < 0 || index >= LOOK_COUNT)
        return;
    lay_out_markup(root_window(), coords(), p2p_kmt, markup, looks[index]);
    // Set even when the layout failed, so a look that cannot be kept is not laid out again on
    // every update.
    look_built[index] = 1;
}

void button_u::update() {
    const int32_t chosen = choose_look();
    if (chosen != LOOK_NONE) {
        // All stale looks are built, not just the chosen one, because move_by can shift the items
        // only when every look is ready.
        for (int32_t i = 0; i < LOOK_COUNT; ++i) {
            if (look_built[i])
                continue;
            build_look(look_markup(i).c_str(), float(screen_width()), float(screen_height()), i);
            // Makes the comparison below see a change, so the layer is marked dirty although the
            // look's index may be the same.
            if (i == chosen)
                current_look = LOOK_RESHOW;
        }
    }
    if (chosen != current_look) {
        mark_dirty(this);
        current_look = chosen;
    }
}

void button_u::draw() {
    if (current_look >= 0 && current_look < LOOK_COUNT)
        add_to_layer_batch(this, looks[current_look]);
}

void button_u::on_change(uint32_t flags) {
    if (flags & (CHANGE_RECT | CHANGE_CONTENT))
        std::fill(std::begin(look_built), std::end(look_built), uint8_t(0));
    view_u::on_change(flags);
}

void button_u::invalidate(uint32_t flags) {
    if (flags & INVALIDATE_RECACHE)
        std::fill(std::begin(look_built), std::end(look_built), uint8_t(0));
    view_u::invalidate(flags);
}

void button_u::move_by(float dx, float dy, uint32_t flags) {
    const bool all_built =
        std::all_of(std::begin(look_built), std::end(look_built), [](uint8_t b) { return b; });
    if (!(flags & 0x2) || !all_built) {
        view_u::move_by(dx, dy, flags);
        return;
    }
    const uint32_t changed = move_rects(dx, dy, flags);
    for (kmt_buffer_t& look : looks) {
        look.rewind();
        look.move(dx, dy);
    }
    // Calls the base directly: button_u::on_change would mark the moved looks stale on a rectangle
    // change and undo the saving.
    view_u::on_change(changed);
}

// Leaving with the mouse or losing the selection disarms a check or radio button, so a later
// release does not press it. A normal button holds its half-finished press in checked, which goes
// only on deselection; for the other types checked is left as it is.
bool button_u::notify(view_u* source, uint32_t code, const void* data) {
    if (code == NOTIFY_MOUSE_LEAVE || code == NOTIFY_DESELECTED) {
        armed = 0;
        if (code == NOTIFY_DESELECTED && button_type == BUTTON_NORMAL)
            checked = 0;
    }
    return view_u::notify(source, code, data);
}

void button_u::handle_event(event_t& event) {
    bool used = false;
    // A mouse event with the left button down outside the button's area is not acted on here,
    // unless it is forced; view_u still gets it below.
    const bool left_outside =
        event.type == EVENT_MOUSE && (event.mouse.buttons & 1) && !event.forced &&
        !rect_contains(has_area ? area() : coords(), event.mouse.x, event.mouse.y);
    if (selected && event.type != EVENT_CONSUMED && is_enabled() && !left_outside) {
        const uint32_t bits = nav_bits(event);
        // Normal, check and radio buttons press on release, and only if checked or armed, set on
        // the way down, still holds. BUTTON_MENU presses at once on the way down.
        switch (button_type) {
        case BUTTON_NORMAL:
            if (bits & NAV_ACTIVATE_DOWN) {
                checked = 1;
                used = true;
            } else if ((bits & NAV_ACTIVATE_UP) && checked) {
                press();
            }
            break;
        case BUTTON_CHECK:
        case BUTTON_RADIO:
            if (bits & NAV_ACTIVATE_DOWN) {
                armed = 1;
                used = true;
            } else if ((bits & NAV_ACTIVATE_UP) && armed) {
                armed = 0;
                press();
            }
            break;
        case BUTTON_MENU:
            if (bits & NAV_ACTIVATE_DOWN)
                press();
            break;
        default:
            break;
        }
    }
    view_u::handle_event(event);
    // The event is consumed only after view_u has handled it, which would otherwise receive
    // EVENT_CONSUMED instead of the real type.
    if (used)
        event.type = EVENT_CONSUMED;
}

// Settles the new state, then sends it with NOTIFY_CHANGED: a check button flips, a radio button
// switches on and clears its radio siblings, and the other types fall back to 0. The siblings send
// no notification, and a radio button that was already on notifies again. The data points at a
// local, valid only during the call.
void button_u::press() {
    if (button_type == BUTTON_CHECK) {
        checked = checked ? 0 : 1;
    } else if (button_type == BUTTON_RADIO) {
        checked = 1;
        if (group_u* p = parent())
            for (uint32_t i = 0; i < p->child_count(); ++i) {
                button_u* b = unit_as<button_u>(p->child(i));
                if (b && b != this && b->button_type == BUTTON_RADIO)
                    b->checked = 0;
            }
    } else {
        checked = 0;
    }
    const uint32_t value = checked;
    notify(this, NOTIFY_CHANGED, &value);
}

// Sets the state from code without a notification. Switching a radio button on clears its radio
// siblings; switching it off picks no other, so the group may be left with none on.
void set_checked(button_u* button, bool on) {
    button->checked = on ? 1 : 0;
    if (!on || button->button_type != BUTTON_RADIO)
        return;
    if (group_u* p = button->parent())
        for (uint32_t i = 0; i < p->my_children.count(); ++i) {
            unit_base_t* u = p->my_children[i].get();
            button_u* b = unit_as<button_u>(u);
            if (b && b != button && b->button_type == BUTTON_RADIO)
                b->checked = 0;
        }
}

void button_u::blank_looks() {
    n_kmt = "";
    s_kmt = "";
    s2_kmt = "";
    d_kmt = "";
    p_kmt = "";
    std::fill(std::begin(look_built), std::end(look_built), uint8_t(0));
    if (manager_render_context())
        update();
    mark_dirty(this);
}

// ---- portal ----------------------------------------------------------------------------------

const unit_attribute_t portal_u::attributes[] = {
    UI_WIDGET_ATTR(portal_u, child_path, UAT_STRING, nullptr),
    UI_WIDGET_END(portal_u),
};
const unit_descriptor_t portal_u::descriptor =
    unit_describe("ui::portal", "ui::portal_u", &unit_create<portal_u>, &group_u::descriptor,
                  portal_u::attributes);

void portal_u::destroy() {
    child.reset();
    destroy_attributes(&descriptor);
    group_u::destroy();
}

const unit_descriptor_t* portal_u::get_descriptor() const {
    return &descriptor;
}

window_u* portal_u::child_window() const {
    unit_base_t* u = child.get();
    return unit_as<window_u>(u);
}

// Loads the child script. Each failure is reported, leaves the portal without a child and still
// returns true, so one bad path does not fail the layout.
bool portal_u::init_layout() {
    group_u::init_layout();
    child.reset();
    if (is_empty(child_path))
        return true;
    process_t* m = manager();
    // A script whose portals lead back to itself would load without end; a path still being loaded
    // is refused here, and the depth limit below stops long chains of different paths.
    if (m && m->is_loading(child_path.c_str())) {
        msg_error("cannot spawn child '%s': it is already being loaded", child_path.c_str());
        return true;
    }
    if (m && m->loading_paths.size() >= MAX_PORTAL_DEPTH) {
        msg_error("cannot spawn child '%s': portals nest deeper than %u scripts",
                  child_path.c_str(), MAX_PORTAL_DEPTH);
        return true;
    }
    window_u* w =
        m ? m->load_script(child_path.c_str(), "slave", "ui_portal", WINDOW_SELF_MANAGED) : nullptr;
    if (!w) {
        msg_error("cannot spawn child '%s'", child_path.c_str());
        return true;
    }
    child = w;
    w->set_host(this);
    placement = PLACE_CHILD_MADE;
    return true;
}

void portal_u::scroll_to(float x, float y) {
    window_u* c = child_window();
    if (!c)
        return;
    if (manager_render_context() && screen_width() && screen_height()) {
        // The child lands on whole screen pixels.
        const float u = 1024.0f / float(screen_width()), v = 768.0f / float(screen_height());
        // What is rounded is the distance the child moves. On a screen 1280 wide u is 0.8, so with
        // portal and child both at 0, x = 11 is 13.75 pixels, goes to 14 and comes back as 11.2.
        x = u * std::floor((x + coords_l - c->coords_l) / u + 0.5f) + c->coords_l - coords_l;
        y = v * std::floor((y + coords_b - c->coords_b) / v + 0.5f) + c->coords_b - coords_b;
    }
    scroll_x = x;
    scroll_y = y;
    const float left = view_rect().left + x, bottom = coords_b + y;
    c->move_by(left - c->coords_l, bottom - c->coords_b, 3);
    // A scroll before the first update counts as the placement, so update does not replace it with
    // its default.
    if (placement == PLACE_CHILD_MADE)
        placement = PLACE_CHILD_PLACED;
}

void portal_u::update() {
    group_u::update();
    window_u* c = child_window();
    if (placement != PLACE_IDLE) {
        // The default lines up the top edges: a child 500 tall in a portal 300 tall gets y = -200,
        // with its bottom 200 below the portal's. A changed rectangle ends up here too, which
        // resets the vertical scroll but keeps scroll_x, apart from pixel rounding.
        if (placement != PLACE_CHILD_PLACED && c)
            scroll_to(scroll_x, (coords_t - coords_b) - (c->coords_t - c->coords_b));
        // scroll_to has already turned PLACE_CHILD_MADE into PLACE_CHILD_PLACED here, so the
        // latter must not rank lower, or the child would not be shown.
        if (placement >= PLACE_CHILD_MADE && c)
            c->set_visible(true);
        placement = PLACE_IDLE;
    }
    if (c)
        c->update();
}

void portal_u::on_change(uint32_t flags) {
    if (flags & CHANGE_RECT) {
        if (window_u* c = child_window())
            c->mark_layer_dirty(nullptr);
        // Replaces only the idle state; a new child still waiting to be shown must not lose its
        // mark.
        if (placement == PLACE_IDLE)
            placement = PLACE_RECT_CHANGED;
    }
    group_u::on_change(flags);
}

void portal_u::render(r_context_t* target) {
    window_u* c = child_window();
    if (c && is_visible())
        c->render(target);
}

void portal_u::handle_event(event_t& event) {
    window_u* c = child_window();
    if (!c || event.type == EVENT_CONSUMED)
        return;
    // A scrolled child can reach past the portal, so mouse events outside the portal's area are
    // kept from it. Other events pass regardless of position.
    if (event.type == EVENT_MOUSE &&
        !rect_contains(has_area ? area() : coords(), event.mouse.x, event.mouse.y))
        return;
    c->handle_event(event);
}

bool portal_u::accepts_attribute(const char* name) const {
    return !refuses(name, {"area_l", "area_r", "area_t", "area_b", "fitting"}) &&
           group_u::accepts_attribute(name);
}

// ---- frame -----------------------------------------------------------------------------------

const unit_attribute_t frame_u::attributes[] = {
    UI_WIDGET_ATTR(frame_u, color, UAT_U32, nullptr),
    UI_WIDGET_ATTR(frame_u, corner, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(frame_u, inside, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(frame_u, inside_tile, UAT_BOOL, nullptr),
    UI_WIDGET_ATTR(frame_u, inside_inset, UAT_BOOL, nullptr),
    UI_WIDGET_ATTR(frame_u, vline, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(frame_u, hline, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(frame_u, tile, UAT_BOOL, nullptr),
    UI_WIDGET_ATTR(frame_u, text, UAT_STRING, nullptr),
    UI_WIDGET_END(frame_u),
};
const unit_descriptor_t frame_u::descriptor = unit_describe(
    "ui::frame", "ui::frame_u", &unit_create<frame_u>, &view_u::descriptor, frame_u::attributes);

void frame_u::destroy() {
    items.release();
    destroy_attributes(&descriptor);
    view_u::destroy();
}

const unit_descriptor_t* frame_u::get_descriptor() const {
    return &descriptor;
}

// Works out the size of one piece from each image. The corner image holds four quarters and the
// line images two halves, side by side for vline and stacked for hline, so a 64x64 corner gives
// 32x32. A piece whose material or first texture is unusable stays in its default state.
void frame_u::measure_pieces() {
    struct job_t {
        const string_heap_t& path;
        piece_t& piece;
        uint32_t split_w, split_h;
    } const jobs[] = {
        {corner, corner_piece, 2, 2},
        {vline, vline_piece, 2, 1},
        {hline, hline_piece, 1, 2},
        {inside, inside_piece, 1, 1},
    };
    for (const job_t& job : jobs) {
        job.piece = piece_t{};
        if (is_empty(job.path))
            continue;
        kmt_hold_t hold;
        hold.set(job.path.c_str());
        const material_t* m = hold.material();
        uint32_t w = 0, h = 0;
        if (!m || m->notfound || !m->texture[0].get() || !m->get_size(w, h))
            continue;
        job.piece.present = 1;
        job.piece.width = w / job.split_w;
        job.piece.height = h / job.split_h;
    }
}

bool frame_u::init_layout() {
    measure_pieces();
    return view_u::init_layout();
}

// With p2p_kmt the size is turned from units of a 1024x768 layout into screen pixels: 512 units on
// a screen 1920 wide are 960.
void frame_u::frame_size(float& fw, float& fh) const {
    fw = coords_r - coords_l;
    fh = coords_t - coords_b;
    if (p2p_kmt) {
        fw *= float(screen_width()) / 1024.0f;
        fh *= float(screen_height()) / 768.0f;
    }
}

// Places the quarters in the order top left, bottom left, top right, bottom right. With a 200x100
// frame and 32x32 pieces the far shifts are 168 across and 68 down.
std::string frame_u::corner_markup() const {
    if (!corner_piece.present)
        return {};
    float fw, fh;
    frame_size(fw, fh);
    const int cw = int(corner_piece.width), ch = int(corner_piece.height);
    const char* c = corner.c_str();
    return format("<COLOR VALUE=%08lX><IMG SRC=%s LEFT=0.5 TOP=0.5 WIDTH=%d HEIGHT=%d><RET>"
                  "<OFFSET VSHIFT=%.1f><IMG SRC=%s LEFT=0.5 BOTTOM=0.5 WIDTH=%d HEIGHT=%d><RET>"
                  "<OFFSET HSHIFT=%.1f><IMG SRC=%s TOP=0.5 RIGHT=0.5 WIDTH=%d HEIGHT=%d><RET>"
                  "<OFFSET VSHIFT=%.1f HSHIFT=%.1f><IMG SRC=%s RIGHT=0.5 BOTTOM=0.5 WIDTH=%d "
                  "HEIGHT=%d>",
                  (unsigned long)color, c, cw, ch, double(fh - float(ch)), c, cw, ch,
                  double(fw - float(cw)), c, cw, ch, double(fh - float(ch)), double(fw - float(cw)),
                  c, cw, ch);
}

std::string frame_u::inside_markup() const {
    if (!inside_piece.present)
        return {};
    float fw, fh;
    frame_size(fw, fh);
    const uint32_t hs = inside_inset ? std::min(corner_piece.width, vline_piece.width) : 0;
    const uint32_t vs = inside_inset ? std::min(corner_piece.height, hline_piece.height) : 0;
    if (!(float(2 * hs) < coords_r - coords_l && float(2 * vs) < coords_t - coords_b))
        return {};
    return format("<COLOR VALUE=%08lX><OFFSET HSHIFT=%d VSHIFT=%d><IMG SRC=%s %s WIDTH=%.1f "
                  "HEIGHT=%.1f>",
                  (unsigned long)color, int(hs), int(vs), inside.c_str(),
                  inside_tile ? "XSCALE=REPEAT YSCALE=REPEAT" : "XSCALE=STRETCH YSCALE=STRETCH",
                  double(fw - float(2 * hs)), double(fh - float(2 * vs)));
}

std::string frame_u::hline_markup() const {
    float fw, fh;
    frame_size(fw, fh);
    const int cw = int(corner_piece.width), hh = int(hline_piece.height);
    // The lines run between the corners: with corners 32 wide, a frame 200 wide gets lines of 136.
    // When the corners already meet there is nothing to draw.
    if (!hline_piece.present || !(fw > float(2 * cw)))
        return {};
    const char* s = tile ? "REPEAT" : "STRETCH";
    const char* h = hline.c_str();
    return format("<COLOR VALUE=%08lX><OFFSET HSHIFT=%.1f><IMG SRC=%s XSCALE=%s TOP=0.5 "
                  "WIDTH=%.1f HEIGHT=%d><RET><OFFSET HSHIFT=%.1f VSHIFT=%.1f><IMG SRC=%s "
                  "XSCALE=%s BOTTOM=0.5 WIDTH=%.1f HEIGHT=%d>",
                  (unsigned long)color, double(cw), h, s, double(fw - float(2 * cw)), hh,
                  double(cw), double(fh - float(hh)), h, s, double(fw - float(2 * cw)), hh);
}

std::string frame_u::vline_markup() const {
    float fw, fh;
    frame_size(fw, fh);
    const int ch = int(corner_piece.height), vw = int(vline_piece.width);
    if (!vline_piece.present || !(fh > float(2 * ch)))
        return {};
    const char* s = tile ? "REPEAT" : "STRETCH";
    const char* v = vline.c_str();
    return format("<COLOR VALUE=%08lX><OFFSET VSHIFT=%.1f><IMG SRC=%s YSCALE=%s LEFT=0.5 "
                  "WIDTH=%d HEIGHT=%.1f><RET><OFFSET HSHIFT=%.1f VSHIFT=%.1f><IMG SRC=%s "
                  "YSCALE=%s RIGHT=0.5 WIDTH=%d HEIGHT=%.1f>",
                  (unsigned long)color, double(ch), v, s, vw, double(fh - float(2 * ch)),
                  double(fw - float(vw)), double(ch), v, s, vw, double(fh - float(2 * ch)));
}

void frame_u::update() {
    if (!is_visible()) {
        if (shown) {
            mark_dirty(this);
            shown = 0;
        }
        return;
    }
    if (rebuild) {
        items.empty();
        window_u* w = root_window();
        const std::string pieces[] = {corner_markup(), inside_markup(), hline_markup(),
                                      vline_markup()};
        // lay_out_markup replaces the contents of piece each time, so a part is appended to items
        // before the next one is laid out; the text comes last. A part that fails is left out and
        // the rest go on.
        kmt_buffer_t piece;
        for (const std::string& markup : pieces) {
            if (markup.empty())
                continue;
            if (lay_out_markup(w, coords(), p2p_kmt, markup.c_str(), piece) && !items.append(piece))
                msg_error("[ui] Cannot keep the items of a frame.");
        }
        if (!is_empty(text)) {
            if (lay_out_markup(w, coords(), p2p_kmt, text.c_str(), piece) && !items.append(piece))
                msg_error("[ui] Cannot keep the items of a frame.");
            text_built = 1;
        }
        piece.release();
        rebuild = 0;
        mark_dirty(this);
    }
    if (!shown) {
        shown = 1;
        mark_dirty(this);
    }
}

void frame_u::draw() {
    if (shown)
        add_to_layer_batch(this, items);
}

void frame_u::move_by(float dx, float dy, uint32_t flags) {
    if (rebuild || !(flags & 0x2)) {
        view_u::move_by(dx, dy, flags);
        return;
    }
    const uint32_t changed = move_rects(dx, dy, flags);
    items.rewind();
    items.move(dx, dy);
    // Goes past frame_u::on_change, which would ask for a rebuild on a rectangle change.
    view_u::on_change(changed);
}

bool frame_u::accepts_attribute(const char* name) const {
    return !refuses(name, {"area_l", "area_r", "area_t", "area_b", "tab"});
}

void frame_u::invalidate(uint32_t flags) {
    if (flags & INVALIDATE_RECACHE) {
        rebuild = 1;
        text_built = 0;
    }
    view_u::invalidate(flags);
}

void frame_u::on_change(uint32_t flags) {
    // New content may name other images, so the pieces are measured again; a new rectangle alone
    // leaves their sizes as they are.
    if (flags & CHANGE_CONTENT)
        measure_pieces();
    if (flags & (CHANGE_RECT | CHANGE_CONTENT)) {
        rebuild = 1;
        text_built = 0;
    }
    view_u::on_change(flags);
}

// ---- text ------------------------------------------------------------------------------------

const unit_attribute_t text_u::attributes[] = {
    UI_WIDGET_ATTR(text_u, text, UAT_STRING, nullptr),
    UI_WIDGET_END(text_u),
};
const unit_descriptor_t text_u::descriptor = unit_describe(
    "ui::text", "ui::text_u", &unit_create<text_u>, &view_u::descriptor, text_u::attributes);

void text_u::destroy() {
    items.release();
    destroy_attributes(&descriptor);
    view_u::destroy();
}
const unit_descriptor_t* text_u::get_descriptor() const {
    return &descriptor;
}

void text_u::build() {
    items.empty();
    lay_out_markup(root_window(), coords(), p2p_kmt, text.c_str(), items);
    built = 1;
}

void text_u::update() {
    window_u* w = root_window();
    if (!is_visible()) {
        if (shown) {
            if (w)
                w->mark_layer_dirty(this);
            shown = 0;
        }
        return;
    }
    if (!built) {
        build();
        if (w)
            w->mark_layer_dirty(this);
    }
    if (!shown) {
        if (w)
            w->mark_layer_dirty(this);
        shown = 1;
    }
}

// Builds on demand, so the extent can be asked for before the first update.
void text_u::get_extent(const void*, kmt_rect_t& out) {
    if (!built)
        build();
    items.rewind();
    out = items.bounding_box();
}

bool text_u::accepts_attribute(const char* attribute) const {
    return std::strcmp(attribute, "tab") != 0;
}

void text_u::draw() {
    window_u* w = root_window();
    if (!w)
        return;
    if (!built)
        build();
    select_layer_batch(w);
    if (w->current_batch) {
        w->current_batch->bin->add(&items, 0.0f, 0.0f);
        // Counts as shown, so the next update does not mark the layer dirty just for that.
        shown = 1;
    }
    w->current_batch = nullptr;
}

void text_u::move_by(float dx, float dy, uint32_t flags) {
    if (!(flags & 0x2) || !built) {
        view_u::move_by(dx, dy, flags);
        return;
    }
    // The prepared items follow the rectangle instead of being laid out again.
    const uint32_t changed = move_rects(dx, dy, flags);
    items.rewind();
    items.move(dx, dy);
    // text_u::on_change would clear built on a rectangle change, and the moved items would be laid
    // out again.
    view_u::on_change(changed);
}

void text_u::on_change(uint32_t flags) {
    if (flags & (CHANGE_RECT | CHANGE_CONTENT))
        built = 0;
    view_u::on_change(flags);
}

void text_u::invalidate(uint32_t flags) {
    if (flags & INVALIDATE_RECACHE)
        built = 0;
    view_u::invalidate(flags);
}

} // namespace kelvo::ui
