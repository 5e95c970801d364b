/*
 * Runs the console window and its smaller companion. Entered lines go from on_event to the command
 * queue, while the page keys only set scroll state there, which step applies to the log view frame
 * by frame. on_attach fits the command row, fills in the version and loads the mini console; after
 * that on_show hides it and on_hide brings it back if g_minicon is set. The free functions at the
 * end register, create and hide the console.
 */
#include "ui/console/ui_console.h"

#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"
#include "kernel/log.h"
#include "kernel/sys/sys.h"
#include "ui/console/ui_inputline.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/markup/kmt_local.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_tooltip_logview.h"
#include "units/reg_phase.h"

#include <algorithm>
#include <cstdio>

namespace kelvo::ui {
namespace {

constexpr uint16_t KEY_PAGE_UP = 201;
constexpr uint16_t KEY_PAGE_DOWN = 209;

// Used while console_info is null: empty version strings and queue 1.
const console_info_t default_info;

logview_u* log_view(window_u* w) {
    return w ? unit_as<logview_u>(w->find_view(CONSOLE_LOG_ID, false)) : nullptr;
}

// Makes the command line's row (the line and the views of the window on the same row, its
// prompt) at least as deep as the default font reaches below a line's top, plus the margin:
// the line keeps only a text whose every glyph fits, and '_' or '|' reach lowest.
void size_command_row(window_u* w) {
    view_u* line = w->find_view(CONSOLE_INPUT_ID, false);
    if (!line)
        return;
    kmt_hold_t hold;
    hold.set(KMT_DEFAULT_FONT);
    const font_t* font = hold.font();
    if (!font)
        return;
    // The deepest defined glyph wins over the font's span. With a span of 16 and a glyph whose
    // metrics[1] is 5 and height 14, depth is 19 and the row needs 21 units.
    int32_t depth = font->vertical_span;
    for (const font_glyph_t& g : font->glyphs)
        if (g.defined)
            depth = std::max(depth, int32_t(g.metrics[1]) + int32_t(g.height));
    // Coordinates grow upwards, so a deeper row means a smaller bottom: top 100 and height 21 give
    // bottom 79. These copies are needed because the loop also changes the line itself, and later
    // views must still be compared with the old bottom.
    const float top = line->coords_t, bottom = line->coords_b;
    const float height = float(depth) + CONSOLE_ROW_MARGIN;
    if (top - bottom >= height)
        return;
    for (uint32_t i = 0; i < w->child_count(); ++i) {
        view_u* v = w->child(i);
        if (v && v->coords_t == top && v->coords_b == bottom) {
            v->coords_b = top - height;
            v->on_change(CHANGE_RECT);
        }
    }
}

} // namespace

const console_info_t* console_info = nullptr;

cvar_t g_console("g_console", "0", CVAR_INT, CVAR_ARCHIVE);
cvar_t g_minicon("g_minicon", "0", CVAR_INT, CVAR_ARCHIVE);

const unit_attribute_t consolehdl_u::attributes[] = {
    {&consolehdl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t consolehdl_u::descriptor =
    unit_describe("ui::consolehdl", "ui::consolehdl_u", &unit_create<consolehdl_u>,
                  &handler_u::descriptor, consolehdl_u::attributes);

// The owned mini console goes first, while this handler's attributes and base are still intact.
void consolehdl_u::destroy() {
    mini_console.reset();
    destroy_attributes(&descriptor);
    handler_u::destroy();
}

const unit_descriptor_t* consolehdl_u::get_descriptor() const {
    return &descriptor;
}

window_u* consolehdl_u::minicon() const {
    return unit_as<window_u>(mini_console.get());
}

void consolehdl_u::on_attach() {
    window_u* w = window();
    if (w)
        size_command_row(w);
    // The version text is built only here, so console_info must be published before the window is
    // attached to be shown. on_event looks it up afresh for each entered line.
    const console_info_t* info = console_info ? console_info : &default_info;
    if (w)
        if (text_u* version = unit_as<text_u>(w->find_view(CONSOLE_VERSION_ID, false))) {
            char markup[256];
            std::snprintf(markup, sizeof markup, "<align hstyle=right>ver. %s (%s)</align>",
                          info->version, info->revision);
            version->text = markup;
            version->on_change(CHANGE_CONTENT);
        }
    process_t* m = manager();
    if (!m)
        return;
    // Dropping the old mini console first means a failed load leaves none, not a stale one.
    mini_console.reset();
    if (window_u* mini = m->load_script(MINICON_SCRIPT, "minicon", "system_03", MINICON_FLAGS))
        mini_console = mini;
    if (g_minicon.get_int() && minicon() && !minicon()->is_visible())
        m->show_window(minicon(), 0);
}

void consolehdl_u::on_show() {
    process_t* m = manager();
    if (window_u* mini = minicon(); mini && m && mini->is_visible())
        m->hide_window(mini);
    window_u* w = window();
    // Page Up raises the offset, so zero undoes any scrolling left from the last time the console
    // was open.
    if (logview_u* log = log_view(w))
        log->offset = 0;
    if (w) {
        manager_set_focus_window(w);
        select_view(w->find_view(CONSOLE_INPUT_ID, false));
    }
}

void consolehdl_u::on_hide() {
    process_t* m = manager();
    // The cvar is read at each hide, so a change takes effect the next time the console closes.
    if (g_minicon.get_int() && m && minicon())
        m->show_window(minicon(), 0);
}

bool consolehdl_u::on_event(view_u* source, uint32_t code, const void* data) {
    if (!source)
        return false;
    if (code == NOTIFY_LINE_ENTERED && source->id == CONSOLE_INPUT_ID) {
        if (inputline_u* line = unit_as<inputline_u>(source)) {
            const console_info_t* info = console_info ? console_info : &default_info;
            cmd_post(line->get_text(), info->queue_id);
        }
        // The event counts as handled even if the view with this id is not an input line.
        return true;
    }
    if (source != window() || !data || (code != NOTIFY_KEY_DOWN && code != NOTIFY_KEY_UP))
        return false;
    const key_data_t& key = *static_cast<const key_data_t*>(data);
    if (key.code != KEY_PAGE_UP && key.code != KEY_PAGE_DOWN)
        return false;
    // Releasing either page key stops the scrolling, even if the other is still held.
    if (code == NOTIFY_KEY_UP) {
        scrolling = 0;
        return true;
    }
    scrolling = 1;
    // An expired timer makes the next step scroll at once instead of after a full interval.
    scroll_timer = 0.0f;
    int32_t lines = 2;
    // Ctrl wins over Shift and moves by the whole history count. Shift with Page Down gives a step
    // of -5, plain Page Up gives 2.
    if (key.modifiers & MOD_CTRL)
        lines = int32_t(log_get_history_count());
    else if (key.modifiers & MOD_SHIFT)
        lines = 5;
    scroll_step = key.code == KEY_PAGE_DOWN ? -lines : lines;
    return true;
}

void consolehdl_u::on_update() {
    step(float(sys_game_dt()));
}

void consolehdl_u::step(float dt) {
    // The timer restarts at the full interval without carrying over the overshoot, so a frame
    // scrolls at most once. With dt 0.02 it runs 0.05, 0.03, 0.01, -0.01 and scrolls every third
    // frame.
    scroll_timer -= dt;
    if (scrolling && scroll_timer <= 0.0f) {
        if (logview_u* log = log_view(window()))
            log->offset += scroll_step;
        scroll_timer = CONSOLE_SCROLL_STEP;
    }
}

bool console_register(reg_phase_t& reg) {
    reg.apply_cvar(&g_console);
    reg.apply_cvar(&g_minicon);
    return reg.apply_unit_type(&consolehdl_u::descriptor);
}

// The result is true even when nothing was loaded, so callers must look at out. With the cvar off
// or no manager, out keeps its old value; otherwise the old console is released after the load
// attempt, even if that failed.
bool console_create(owner_ptr_t<unit_base_t>& out) {
    process_t* m = manager();
    if (!g_console.get_int() || !m)
        return true;
    window_u* w = m->load_script(CONSOLE_SCRIPT, "console", "system_02", CONSOLE_FLAGS);
    out.reset();
    if (w)
        out = w;
    return true;
}

void console_hide(unit_base_t* console) {
    process_t* m = manager();
    if (window_u* w = unit_as<window_u>(console); w && m)
        m->hide_window(w);
}

} // namespace kelvo::ui
