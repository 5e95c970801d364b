/*
 * Turns key and mouse events into edits of text and caret, and keeps laid out items of the result
 * ready for drawing. An edit only clears built[LOOK_LINE]; the layout is done later by step, which
 * update runs with the frame time and which calls build_looks while the view is visible.
 * build_looks may shorten text to what fits, then sets drawn so that step marks the window's layer
 * dirty. draw adds the line to the layer's batch, while render draws the caret separately, so
 * blinking needs no new layout. Held keys are repeated by step through key_pressed.
 */
#include "ui/console/ui_inputline.h"

#include "kernel/msg.h"
#include "kernel/sys/sys.h"
#include "platform/plat_clipboard.h"
#include "render/draw/r_proto.h"
#include "render/front/r_context.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_space.h"
#include "ui/core/ui_widget_util.h"
#include "ui/markup/kmt.h"
#include "ui/markup/localize.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_widgets.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kelvo::ui {

using namespace widget_util;

namespace {

enum : uint16_t {
    KEY_BACKSPACE = 14,
    KEY_TAB = 15,
    KEY_C = 46,
    KEY_V = 47,
    KEY_HOME = 199,
    KEY_LEFT = 203,
    KEY_RIGHT = 205,
    KEY_END = 207,
    KEY_INSERT = 210,
    KEY_DELETE = 211,
};

// The cast matters: isalnum is undefined for negative values, which a plain char above 127 can
// have.
bool is_word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// The glyphs of a look (images skipped), in order; a name item is a glyph too.
template <typename F>
void each_glyph(kmt_buffer_t& look, F&& visit) {
    // The walk uses the buffer's own read position, so it starts from the front here, and one walk
    // must not run inside another over the same buffer. visit returns false to stop.
    look.rewind();
    while (kmt_item_t* item = look.next_item())
        if (!item->is_image())
            if (!visit(*item))
                return;
}

} // namespace

const unit_attribute_t inputline_u::attributes[] = {
    UI_WIDGET_ATTR(inputline_u, style, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(inputline_u, cursor, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(inputline_u, limit, UAT_UINT, nullptr),
    UI_WIDGET_ATTR(inputline_u, keep_input, UAT_BOOL, nullptr),
    UI_WIDGET_END(inputline_u),
};
const unit_descriptor_t inputline_u::descriptor =
    unit_describe("ui::inputline", "ui::inputline_u", &unit_create<inputline_u>,
                  &view_u::descriptor, inputline_u::attributes);

// VIEW_KEEP_HOVER is set here by default and taken away in init_layout when keep_input is false.
inputline_u::inputline_u(unit_system_t* system) : view_u(system) {
    style = "%s";
    cursor = "_";
    view_flags |= VIEW_STICKY | VIEW_HOVER | VIEW_KEEP_HOVER;
}

void inputline_u::destroy() {
    for (kmt_buffer_t& look : looks)
        look.release();
    destroy_attributes(&descriptor);
    view_u::destroy();
}

const unit_descriptor_t* inputline_u::get_descriptor() const {
    return &descriptor;
}

bool inputline_u::init_layout() {
    if (!keep_input)
        view_flags &= uint16_t(~VIEW_KEEP_HOVER);
    return view_u::init_layout();
}

// The new text is not measured here. The next build_looks may cut it further to what fits the
// view. With limit 5, caret 7 and keep_caret set, "abcdefg" becomes "abcde" with the caret at 5. A
// limit of 0 means no limit.
void inputline_u::set_text(const char* value, bool keep_caret) {
    text = value ? value : "";
    if (limit && text.size() > limit)
        text.resize(limit);
    caret = keep_caret ? std::min<uint32_t>(caret, uint32_t(text.size())) : 0;
    built[LOOK_LINE] = false;
}

void inputline_u::clear() {
    text.clear();
    caret = 0;
    built[LOOK_LINE] = false;
}

// A new rectangle or new content can change what fits and where it sits, so the line, the caret
// and the sample are all laid out again at the next step.
void inputline_u::on_change(uint32_t flags) {
    if (flags & (CHANGE_RECT | CHANGE_CONTENT))
        std::fill(std::begin(built), std::end(built), false);
    view_u::on_change(flags);
}

void inputline_u::invalidate(uint32_t flags) {
    if (flags & INVALIDATE_RECACHE)
        std::fill(std::begin(built), std::end(built), false);
    view_u::invalidate(flags);
}

// accept starts at 1, so a handler that takes the notification without touching it agrees to the
// change. If nobody handles it, the change goes ahead as well. The pointer passed is valid only
// during the call.
bool inputline_u::offer_change(const std::string& proposed) {
    inputline_change_t change{proposed.c_str(), 1};
    return !notify(this, NOTIFY_LINE_CHANGING, &change) || change.accept;
}

void inputline_u::changed() {
    notify(this, NOTIFY_LINE_CHANGED, text.c_str());
}

// At the caret the character is inserted in insert mode and replaces the one there otherwise; at
// the end it is appended in both modes. With limit 5 and "abcde", an insert at caret 2 does
// nothing, but an overwrite there still works because the length stays the same.
void inputline_u::type_character(char c) {
    if (limit && caret >= limit)
        return;
    if (insert_mode || caret >= text.size()) {
        if (limit && text.size() >= limit)
            return;
        std::string proposed = text;
        proposed.insert(proposed.begin() + caret, c);
        if (!offer_change(proposed))
            return;
        // set_text keeps the caret in front of the new character, so it is moved past it
        // afterwards.
        set_text(proposed.c_str(), true);
        caret = std::min<uint32_t>(caret + 1, uint32_t(text.size()));
        changed();
        return;
    }
    // The character is written in place before the offer, so that handlers see the proposed line,
    // and is put back if they refuse.
    const char old = text[caret];
    text[caret] = c;
    if (!offer_change(text)) {
        text[caret] = old;
        return;
    }
    caret = std::min<uint32_t>(caret + 1, uint32_t(text.size()));
    built[LOOK_LINE] = false;
    changed();
}

void inputline_u::copy_text() {
    plat_clipboard_set_text(text.c_str());
}

// The clipboard replaces the whole line instead of going in at the caret, which ends up at 0. In
// the C locale, characters that are neither letters, digits nor punctuation, such as line breaks
// and tabs, become blanks, which keeps the text on one line.
void inputline_u::paste_text() {
    std::string pasted;
    if (!plat_clipboard_get_text(pasted))
        return;
    if (pasted.size() > INPUTLINE_PASTE_MAX)
        pasted.resize(INPUTLINE_PASTE_MAX);
    if (limit && pasted.size() > limit)
        pasted.resize(limit);
    for (char& c : pasted) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && !std::ispunct(u))
            c = ' ';
    }
    // A paste is a typed change: the handlers may refuse it.
    if (!offer_change(pasted))
        return;
    set_text(pasted.c_str(), false);
    changed();
}

// The editing keys report the event as used even when there is nothing to delete, the caret cannot
// move or a handler refuses the change. step calls this directly for repeats, so it must not rely
// on handle_event having run.
bool inputline_u::key_pressed(const event_t& event) {
    const uint16_t code = event.key.code;
    const uint8_t mods = event.key.modifiers;
    const uint32_t length = uint32_t(text.size());
    switch (code) {
    case KEY_BACKSPACE:
        if (caret > 0) {
            std::string proposed = text;
            proposed.erase(caret - 1, 1);
            if (offer_change(proposed)) {
                // The caret moves before set_text clamps it to the shorter text. With five
                // characters and the caret at 5 it goes to 4, which is still valid for the four
                // left. In the other order the clamp would give 4 and the step back 3.
                caret = std::min(caret - 1, length);
                set_text(proposed.c_str(), true);
                changed();
            }
        }
        return true;
    case KEY_DELETE:
        if (caret < length) {
            std::string proposed = text;
            proposed.erase(caret, 1);
            if (offer_change(proposed)) {
                set_text(proposed.c_str(), true);
                changed();
            }
        }
        return true;
    case KEY_LEFT:
        if (caret > 0) {
            if (mods & MOD_CTRL) {
                // At the end the character at the caret is the terminator, no word character.
                const bool word = caret < length && is_word_char(text[caret]);
                // Takes at least one step, then goes on while the characters are of the same kind
                // as the one it started on. In "foo bar" from 6 the caret passes 5 and 4 and stops
                // at 3, on the blank.
                do
                    --caret;
                while (caret > 0 && is_word_char(text[caret]) == word);
            } else {
                --caret;
            }
        }
        return true;
    case KEY_RIGHT:
        if (caret < length) {
            if (mods & MOD_CTRL) {
                const bool word = is_word_char(text[caret]);
                // Skips one run of equal kind: in "foo bar" from 0 the caret goes to 3, and the
                // next press takes it over the blank to 4.
                while (caret < length && is_word_char(text[caret]) == word)
                    ++caret;
            } else {
                ++caret;
            }
        }
        return true;
    case KEY_HOME:
        caret = 0;
        return true;
    case KEY_END:
        caret = length;
        return true;
    case KEY_INSERT:
        // The mode also governs the caret: step blinks it in insert mode and shows it steadily in
        // overwrite mode.
        insert_mode = insert_mode ? 0 : 1;
        return true;
    case KEY_C:
    case KEY_V:
    case KEY_TAB:
        // With Ctrl these act as copy and paste and the event is left unconsumed. With Alt nothing
        // is typed. Otherwise they fall through to the character handling like other keys.
        if ((code == KEY_C || code == KEY_V) && (mods & MOD_CTRL)) {
            if (code == KEY_C)
                copy_text();
            else
                paste_text();
            return false;
        }
        if (mods & MOD_ALT)
            return false;
        break;
    default:
        break;
    }
    // A key without a character is not used here, so the event stays open for others.
    if (!event.key.character)
        return false;
    type_character(char(event.key.character));
    return true;
}

void inputline_u::handle_event(event_t& event) {
    if (event.type == EVENT_CONSUMED)
        return;
    window_u* w = root_window();
    // While this view is the hover view, the event goes first to navigation, on the focused view
    // if there is one. If navigation consumes it, no editing happens.
    if (w && w->hover_view.get() == this) {
        view_u* nav = w->focus_view.get() ? w->focus_view.get() : this;
        nav->navigate(event);
        if (event.type == EVENT_CONSUMED)
            return;
    }
    bool consumed = false;
    // A press of button bit 0 sets the caret by glyph. A cell containing the point wins; failing
    // that, the glyph on the same row whose centre is nearest in x. y grows upwards here, and the
    // index counts glyphs, which match characters because lay_out_prefix accepts only layouts with
    // one glyph per character.
    if (event.type == EVENT_MOUSE && (event.mouse.buttons & 1) && event.mouse.pressed) {
        const float x = event.mouse.x, y = event.mouse.y;
        uint32_t index = 0;
        int64_t found = -1;
        float nearest = 0.0f;
        each_glyph(looks[LOOK_LINE], [&](const kmt_item_t& g) {
            const kmt_rect_t& c = g.cell;
            if (rect_contains(c, x, y)) {
                found = index;
                return false;
            }
            if (c.top < y)
                return false; // wholly below the click: later glyphs are lower still
            if (c.bottom <= y && y <= c.top) {
                const float d = std::fabs((c.left + c.right) * 0.5f - x);
                if (found < 0 || d < nearest) {
                    found = index;
                    nearest = d;
                }
            }
            ++index;
            return true;
        });
        if (found >= 0)
            caret = std::min<uint32_t>(uint32_t(found), uint32_t(text.size()));
    } else if (event.type == EVENT_KEY) {
        const uint32_t bits = nav_bits(event);
        // Enter is reported when released. notify is virtual, so a derived class can act on its
        // own line here, as historyline_u does.
        if (bits & NAV_ACTIVATE_UP) {
            repeat_active = 0;
            notify(this, NOTIFY_LINE_ENTERED, nullptr);
            consumed = true;
        } else if (bits & NAV_ACTIVATE_DOWN) {
            // Enter acts on its release.
        } else if (event.key.pressed) {
            // The event is stored only when no repeat is running, so further presses do not
            // restart the delay. The release of a key ends the repeat.
            if (!repeat_active) {
                repeat_event = event;
                repeat_delay = INPUTLINE_REPEAT_DELAY;
                repeat_active = 1;
            }
            consumed = key_pressed(event);
        } else {
            repeat_active = 0;
        }
    }
    // The base class sees the event before it is marked consumed, since handlers here return at
    // once for a consumed event.
    view_u::handle_event(event);
    if (consumed)
        event.type = EVENT_CONSUMED;
}

void inputline_u::update() {
    step(float(sys_game_dt()));
}

void inputline_u::step(float dt) {
    if (is_enabled()) {
        if (insert_mode) {
            blink_clock += dt;
            // A long frame may cover several periods: with 0.35 and a clock of 0.8 the caret
            // toggles twice and 0.1 is left over. blink_period must stay above zero, or this loop
            // would not end.
            while (blink_clock >= blink_period) {
                caret_visible = caret_visible ? 0 : 1;
                blink_clock -= blink_period;
            }
        } else {
            caret_visible = 1;
        }
        if (repeat_active) {
            window_u* w = root_window();
            // Losing the focus ends the repeat, as the key's release may then reach another view.
            if (w && w->focus_view.get() == this) {
                repeat_delay -= dt;
                // The first repeat comes after INPUTLINE_REPEAT_DELAY and later ones at
                // INPUTLINE_REPEAT_STEP, with at most one per frame however long the frame was.
                if (repeat_delay < 0.0f) {
                    event_t again = repeat_event;
                    key_pressed(again);
                    repeat_delay = INPUTLINE_REPEAT_STEP;
                }
            } else {
                repeat_active = 0;
            }
        }
    } else {
        caret_visible = 0;
    }
    window_u* w = root_window();
    if (is_visible()) {
        build_looks();
        // build_looks leaves DRAWN_PENDING after a new layout, so this holds after an edit or when
        // the view has just become visible, and the layer is not marked dirty on other frames.
        if (drawn != DRAWN_LINE) {
            drawn = DRAWN_LINE;
            if (w)
                w->mark_layer_dirty(this);
        }
    } else if (drawn != DRAWN_NONE) {
        drawn = DRAWN_NONE;
        if (w)
            w->mark_layer_dirty(this);
    }
}

void inputline_u::lay_out(const std::string& markup, kmt_buffer_t& out) {
    lay_out_markup(root_window(), coords(), p2p_kmt, markup.c_str(), out);
}

bool inputline_u::lay_out_prefix(size_t n) {
    std::string look = style.c_str();
    if (kmt_localized())
        look = localize(look.c_str());
    // The style's markup around its "%s", and the user's characters in its place laid out raw:
    // nothing typed is read as markup or localised (the style was, before).
    const size_t at = look.find("%s");
    const std::string before = look.substr(0, at);
    const std::string after = at == std::string::npos ? std::string() : look.substr(at + 2);
    const std::string typed = at == std::string::npos ? std::string() : text.substr(0, n);
    const bool localized = kmt_localized();
    // The style has been localised already. Localisation is switched off for the emit calls so
    // that the result is not translated again, and the former setting is restored afterwards.
    kmt_set_localized(false);
    window_u* w = root_window();
    // ui_space is shared, so the window's size is put in only for this layout and the old value
    // comes back below.
    const ui_space_t saved = ui_space();
    if (w) {
        ui_space().width = float(w->space.width);
        ui_space().height = float(w->space.height);
    }
    kmt_set_viewport(p2p_kmt, coords(), float(screen_width()), float(screen_height()));
    kmt_emit(before.c_str());
    kmt_emit_raw(typed.c_str());
    kmt_emit(after.c_str());
    ui_space() = saved;
    kmt_set_localized(localized);
    if (!looks[LOOK_LINE].assign_global())
        msg_error("[ui] Cannot keep the laid out items of a view.");
    // The items were gathered in the global buffer. Emptying it and resetting the state lets the
    // next layout start afresh.
    kmt_global_buffer().empty();
    kmt_reset_state();
    size_t glyphs = 0;
    bool hidden = false;
    each_glyph(looks[LOOK_LINE], [&](const kmt_item_t& g) {
        ++glyphs;
        hidden = hidden || g.hidden();
        return true;
    });
    // A hidden glyph, or a count other than n, means that part of the prefix did not find room.
    return !hidden && glyphs == n;
}

void inputline_u::build_looks() {
    if (!built[LOOK_LINE]) {
        // Binary search for the longest prefix that fits: lo is known to fit, hi is known not to
        // or is the full length. With ten characters and room for six, n goes 10, 5, 7, 6 and
        // stops because 7 has failed. The full text is tried first, so a line that fits takes one
        // layout. A prefix of 0 is accepted without regard to the result.
        size_t lo = 0, hi = text.size(), n = text.size();
        for (;;) {
            const bool fits = lay_out_prefix(n);
            if (!fits && n > 0) {
                hi = n;
                n = (n + lo) / 2;
                continue;
            }
            if (n == hi || hi - n == 1)
                break;
            lo = n;
            n = (n + hi) / 2;
        }
        // text itself is shortened, so get_text returns what is shown.
        if (n < text.size()) {
            // The last layout may have been of a longer prefix: lay out the kept one again.
            text.resize(n);
            lay_out_prefix(n);
        }
        caret = std::min<uint32_t>(caret, uint32_t(n));
        built[LOOK_LINE] = true;
        drawn = DRAWN_PENDING;
    }
    if (!built[LOOK_CARET]) {
        lay_out(cursor.c_str(), looks[LOOK_CARET]);
        looks[LOOK_CARET].rewind();
        const kmt_rect_t box = looks[LOOK_CARET].bounding_box();
        looks[LOOK_CARET].rewind();
        // Moves the caret's lower left corner to the origin, so render can place it by passing the
        // glyph's position.
        looks[LOOK_CARET].move(-box.left, -box.bottom);
        built[LOOK_CARET] = true;
    }
    // An empty line has no glyph to take a position from; render uses the first glyph of this
    // sample instead.
    if (!built[LOOK_SAMPLE]) {
        std::string look = style.c_str();
        if (kmt_localized())
            look = localize(look.c_str());
        lay_out(substitute_value(look.c_str(), "Aa_"), looks[LOOK_SAMPLE]);
        built[LOOK_SAMPLE] = true;
    }
}

void inputline_u::draw() {
    // Both DRAWN_NONE and DRAWN_PENDING are negative, so nothing is added until step has settled
    // on a finished layout.
    if (drawn < 0)
        return;
    window_u* w = root_window();
    if (!w)
        return;
    select_layer_batch(w);
    if (w->current_batch) {
        looks[LOOK_LINE].rewind();
        w->current_batch->bin->add(&looks[LOOK_LINE], 0.0f, 0.0f);
    }
    w->current_batch = nullptr;
}

void inputline_u::render(r_context_t* target) {
    window_u* w = root_window();
    if (!w || !is_visible() || !caret_visible || !looks[LOOK_CARET].count ||
        w->hover_view.get() != this)
        return;
    kmt_buffer_t& line = text.empty() ? looks[LOOK_SAMPLE] : looks[LOOK_LINE];
    const kmt_item_t* at = nullptr;
    uint32_t index = 0;
    // Ends on the glyph at the caret's index, or on the last one if the caret is beyond it. With
    // three glyphs, caret 1 gives the second and caret 3 the third, whose right edge is used
    // below.
    each_glyph(line, [&](const kmt_item_t& g) {
        at = &g;
        return index++ < caret;
    });
    if (!at)
        return;
    const bool after = !text.empty() && caret >= text.size();
    const float x = after ? at->cell.right : at->cell.left;
    const float y = at->cell.bottom;
    looks[LOOK_CARET].rewind();
    kmt_item_t* first = looks[LOOK_CARET].next_item();
    if (!first)
        return;
    // The caret look is kept between frames, so its first item is stretched to the glyph's width
    // only for this draw and then restored.
    const kmt_item_t saved = *first;
    first->quad.left = 0.0f;
    first->quad.right = at->cell.right - at->cell.left;
    r_queue_t local;
    // With a target the caret is drawn at once from a local queue, whose protos are then released;
    // without one it joins the window's own render items.
    r_queue_t* queue = target ? &local : &w->render_items;
    looks[LOOK_CARET].rewind();
    kmt_draw(looks[LOOK_CARET], queue, x, y);
    kmt_reset_state();
    if (target) {
        target->draw_render_items(&local);
        gfx_release_protos(&local);
    }
    *first = saved;
}

} // namespace kelvo::ui
