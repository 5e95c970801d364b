// The console's widgets without GL: the input line's editing, limit, insert and overwrite
// modes, clipboard, key repeat, caret blink and fitting; the history line's history file and
// completion; the log view's raw lines and scrolling; the tooltip's shift; the console handler.
#include "input/input_local.h"
#include "kernel/cvar/cvar.h"
#include "kernel/log.h"
#include "kernel/math/vector.h"
#include "platform/plat_clipboard.h"
#include "ui/console/ui_console.h"
#include "ui/console/ui_historyline.h"
#include "ui/console/ui_inputline.h"
#include "ui/markup/localize.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_tooltip_logview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using ui::event_t;

// Records the input line's change notifications; refuses changes while `refuse` is set.
struct line_handler_u : ui::handler_u {
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    struct seen_t {
        uint32_t code;
        std::string text;
    };
    static std::vector<seen_t>* log;
    static bool refuse;
    explicit line_handler_u(unit_system_t* system) : ui::handler_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    bool on_event(ui::view_u*, uint32_t code, const void* data) override {
        if (code == ui::NOTIFY_LINE_CHANGING) {
            auto* change = static_cast<ui::inputline_change_t*>(const_cast<void*>(data));
            if (log)
                log->push_back({code, change->text});
            if (refuse)
                change->accept = 0;
            return true;
        }
        if (code == ui::NOTIFY_LINE_CHANGED && log)
            log->push_back({code, static_cast<const char*>(data)});
        if (code == ui::NOTIFY_LINE_ENTERED && log)
            log->push_back({code, ""});
        return false;
    }
};
std::vector<line_handler_u::seen_t>* line_handler_u::log = nullptr;
bool line_handler_u::refuse = false;
const unit_attribute_t line_handler_u::attributes[] = {
    {&line_handler_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t line_handler_u::descriptor =
    unit_describe("line_handler", "line_handler_u", &unit_create<line_handler_u>,
                  &ui::handler_u::descriptor, line_handler_u::attributes);

enum : uint16_t {
    K_BACKSPACE = 14,
    K_TAB = 15,
    K_ENTER = 28,
    K_C = 46,
    K_V = 47,
    K_UP = 200,
    K_PAGE_UP = 201,
    K_HOME = 199,
    K_LEFT = 203,
    K_RIGHT = 205,
    K_END = 207,
    K_DOWN = 208,
    K_PAGE_DOWN = 209,
    K_INSERT = 210,
    K_DELETE = 211,
};

// The glyphs (not images, not names) of a look as the characters they stand for are unknown:
// their count and whether any is hidden.
struct line_glyphs_t {
    size_t glyphs = 0;
    bool hidden = false;
};
line_glyphs_t count_glyphs(kmt_buffer_t& look) {
    line_glyphs_t out;
    look.rewind();
    while (kmt_item_t* item = look.next_item())
        if (!item->is_image()) {
            ++out.glyphs;
            out.hidden = out.hidden || item->hidden();
        }
    return out;
}

class UiConsoleTest : public ui_handler_fixture<line_handler_u> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_handler_fixture::SetUp());
        line_handler_u::log = &seen;
        line_handler_u::refuse = false;
        plat_clipboard_set_text("");
    }
    void TearDown() override {
        line_handler_u::log = nullptr;
        ui_handler_fixture::TearDown();
    }

    // A shown window with one input line (id 1) of the class, 100 x 20 units, and the
    // recording handler.
    ui::inputline_u* line(const std::string& extra = "", const char* cls = "ui::inputline",
                          const char* path = "/line.sii") {
        write_file(path, window_script(" window_handler: .w.h\n my_children[]: .w.l\n",
                                       "line_handler : .w.h {\n}\n" + std::string(cls) +
                                           " : .w.l {\n id: 1\n coords_r: 100\n coords_t: 20\n"
                                           " my_parent: .w\n" +
                                           extra + "}\n"));
        ui::window_u* w = load(path, "w", "");
        if (!w)
            return nullptr;
        ui::manager()->show_window(w, 0);
        auto* l = static_cast<ui::inputline_u*>(w->find_view(1, false));
        ui::select_view(l);
        return l;
    }

    static void type(ui::inputline_u* l, const std::string& text) {
        for (char c : text) {
            event_t down = key_event(30, true, 0, c), up = key_event(30, false, 0, c);
            l->handle_event(down);
            l->handle_event(up);
        }
    }
    static void press(ui::inputline_u* l, uint16_t code, uint8_t modifiers = 0) {
        event_t down = key_event(code, true, modifiers), up = key_event(code, false, modifiers);
        l->handle_event(down);
        l->handle_event(up);
    }

    std::vector<line_handler_u::seen_t> seen;
};

TEST_F(UiConsoleTest, EditingKeysMoveTheCaretAndChangeTheText) {
    ui::inputline_u* l = line();
    ASSERT_NE(l, nullptr);
    type(l, "ab cd");
    EXPECT_EQ(std::string(l->get_text()), "ab cd");
    EXPECT_EQ(l->caret, 5u);

    struct step_t {
        uint16_t code;
        uint8_t modifiers;
        const char* text;
        uint32_t caret;
    } const steps[] = {
        {K_LEFT, 0x30, "ab cd", 4},  // Ctrl+Left from the end: one place
        {K_LEFT, 0x30, "ab cd", 2},  // then to just after the first word
        {K_RIGHT, 0x30, "ab cd", 3}, // over the blank
        {K_HOME, 0, "ab cd", 0},     {K_BACKSPACE, 0, "ab cd", 0}, // nothing before the caret
        {K_DELETE, 0, "b cd", 0},    {K_END, 0, "b cd", 4},
        {K_DELETE, 0, "b cd", 4}, // nothing at the end
        {K_BACKSPACE, 0, "b c", 3},  {K_LEFT, 0, "b c", 2},
        {K_RIGHT, 0, "b c", 3},      {K_RIGHT, 0, "b c", 3},
        {K_LEFT, 0, "b c", 2},       {K_BACKSPACE, 0, "bc", 1}, // the character before the caret
    };
    for (const step_t& s : steps) {
        press(l, s.code, s.modifiers);
        EXPECT_EQ(std::string(l->get_text()), s.text) << "key " << s.code;
        EXPECT_EQ(l->caret, s.caret) << "key " << s.code;
    }
    // Only the three applied deletions notified: codes 3 and 4 for each typed character and
    // for each deletion; Backspace at 0 and Delete at the end sent nothing.
    size_t changing = 0, changed = 0;
    for (const auto& s : seen) {
        changing += s.code == ui::NOTIFY_LINE_CHANGING;
        changed += s.code == ui::NOTIFY_LINE_CHANGED;
    }
    EXPECT_EQ(changing, 5u + 3u);
    EXPECT_EQ(changed, 5u + 3u);
}

TEST_F(UiConsoleTest, TheLimitStopsTypingAndCutsAPaste) {
    ui::inputline_u* l = line(" limit: 5\n");
    ASSERT_NE(l, nullptr);
    l->set_text("abcdefgh", false);
    EXPECT_EQ(std::string(l->get_text()), "abcde");
    l->clear();
    type(l, "abcdef");
    EXPECT_EQ(std::string(l->get_text()), "abcde");
    press(l, K_HOME);
    type(l, "x");
    EXPECT_EQ(std::string(l->get_text()), "abcde");

    ASSERT_TRUE(plat_clipboard_set_text("0123456789"));
    press(l, K_V, 0x30);
    EXPECT_EQ(std::string(l->get_text()), "01234");
    EXPECT_EQ(l->caret, 0u);

    // Without a limit a paste takes at most 2,047 characters.
    ui::inputline_u* open = line("", "ui::inputline", "/open.sii");
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(plat_clipboard_set_text(std::string(3000, 'p').c_str()));
    press(open, K_V, 0x30);
    EXPECT_EQ(std::string(open->get_text()), std::string(2047, 'p'));
}

// A click inside a glyph's cell puts the caret before that glyph; elsewhere on the glyphs' row
// before the glyph whose centre is nearest; above the text the caret stays.
TEST_F(UiConsoleTest, AClickPutsTheCaretAtTheGlyphItHits) {
    ui::inputline_u* l = line();
    ASSERT_NE(l, nullptr);
    l->set_text("abcdef", false);
    l->step(0.0f);
    std::vector<kmt_rect_t> cells;
    kmt_buffer_t& look = l->looks[ui::inputline_u::LOOK_LINE];
    look.rewind();
    while (kmt_item_t* item = look.next_item())
        cells.push_back(item->cell);
    ASSERT_EQ(cells.size(), 6u);
    const float row = (cells[0].top + cells[0].bottom) * 0.5f;
    struct click_t {
        float x, y;
        uint32_t caret;
    } const clicks[] = {
        {cells[3].left + 1, row, 3},
        {cells[1].right - 1, cells[1].bottom + 1, 1},
        {cells[0].left + 1, row, 0},
        {cells[5].right + 25, row, 5},            // beside the text: the last glyph is nearest
        {cells[2].left + 1, cells[2].top + 1, 6}, // above every glyph
    };
    for (const click_t& c : clicks) {
        press(l, K_END);
        event_t click = mouse_event(c.x, c.y, 1, true);
        l->handle_event(click);
        EXPECT_EQ(l->caret, c.caret) << c.x << ", " << c.y;
        event_t release = mouse_event(c.x, c.y, 1, false);
        l->handle_event(release);
    }
    // Only a press of the left button places the caret.
    press(l, K_END);
    for (event_t other : {mouse_event(cells[1].left + 1, row, 2, true),
                          mouse_event(cells[1].left + 1, row, 1, false)}) {
        l->handle_event(other);
        EXPECT_EQ(l->caret, 6u);
    }
}

TEST_F(UiConsoleTest, InsertAndOverwriteAndARefusedChange) {
    ui::inputline_u* l = line();
    ASSERT_NE(l, nullptr);
    type(l, "abc");
    press(l, K_HOME);
    type(l, "x");
    EXPECT_EQ(std::string(l->get_text()), "xabc");
    press(l, K_INSERT);
    seen.clear();
    type(l, "y");
    EXPECT_EQ(std::string(l->get_text()), "xybc");
    EXPECT_EQ(l->caret, 2u);
    ASSERT_EQ(seen.size(), 2u); // codes 3 and 4
    EXPECT_EQ(seen[1].code, ui::NOTIFY_LINE_CHANGED);
    EXPECT_EQ(seen[1].text, "xybc");

    line_handler_u::refuse = true;
    seen.clear();
    type(l, "z"); // overwrite refused: the old character comes back
    EXPECT_EQ(std::string(l->get_text()), "xybc");
    EXPECT_EQ(l->caret, 2u);
    press(l, K_BACKSPACE);
    EXPECT_EQ(std::string(l->get_text()), "xybc");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "xyzc");
    EXPECT_EQ(seen[1].text, "xbc");
}

// A paste is offered to the handlers as typing is (codes 3 and 4), so a handler that refuses
// characters cannot be bypassed; characters that are neither alphanumeric nor punctuation
// become blanks, and Ctrl+C copies the whole text.
TEST_F(UiConsoleTest, APasteSendsCodesThreeAndFour) {
    ui::inputline_u* l = line();
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(plat_clipboard_set_text("a\tb\nc!"));
    press(l, K_V, 0x30);
    EXPECT_EQ(std::string(l->get_text()), "a b c!");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].code, ui::NOTIFY_LINE_CHANGING);
    EXPECT_EQ(seen[0].text, "a b c!");
    EXPECT_EQ(seen[1].code, ui::NOTIFY_LINE_CHANGED);

    press(l, K_C, 0x30);
    std::string copied;
    ASSERT_TRUE(plat_clipboard_get_text(copied));
    EXPECT_EQ(copied, "a b c!");

    line_handler_u::refuse = true;
    ASSERT_TRUE(plat_clipboard_set_text("refused"));
    press(l, K_V, 0x30);
    EXPECT_EQ(std::string(l->get_text()), "a b c!");
}

TEST_F(UiConsoleTest, AHeldKeyRepeatsAfterTheDelayWhileTheLineHasTheFocus) {
    ui::inputline_u* l = line();
    ASSERT_NE(l, nullptr);
    event_t down = key_event(30, true, 0, 'a');
    l->handle_event(down);
    EXPECT_EQ(std::string(l->get_text()), "a");
    l->step(0.7f);
    EXPECT_EQ(std::string(l->get_text()), "a");
    l->step(0.1f); // past 0.75 s
    EXPECT_EQ(std::string(l->get_text()), "aa");
    l->step(0.03f);
    EXPECT_EQ(std::string(l->get_text()), "aa");
    l->step(0.03f); // past 0.05 s more
    EXPECT_EQ(std::string(l->get_text()), "aaa");

    l->root_window()->drop_focus_view();
    l->step(1.0f);
    EXPECT_EQ(std::string(l->get_text()), "aaa");
    EXPECT_EQ(l->repeat_active, 0);
    event_t up = key_event(30, false, 0, 'a');
    l->handle_event(up);
}

TEST_F(UiConsoleTest, TheCaretBlinksInInsertModeOnly) {
    ui::inputline_u* l = line();
    ASSERT_NE(l, nullptr);
    const uint8_t start = l->caret_visible;
    l->step(0.3f);
    EXPECT_EQ(l->caret_visible, start);
    l->step(0.1f);
    EXPECT_NE(l->caret_visible, start);
    l->step(0.7f); // two periods: back where it was
    EXPECT_NE(l->caret_visible, start);
    l->blink_clock = 0.0f;
    l->step(ui::INPUTLINE_BLINK_PERIOD); // exactly one period flips it
    EXPECT_EQ(l->caret_visible, start);
    press(l, K_INSERT);
    for (int i = 0; i < 5; ++i) {
        l->step(0.35f);
        EXPECT_EQ(l->caret_visible, 1);
    }
}

// The line keeps the longest prefix that fits its box; markup typed into it is shown as typed;
// the style's "%" other than its "%s" is taken literally.
TEST_F(UiConsoleTest, TheLineIsCutToWhatFitsAndShownVerbatim) {
    ui::inputline_u* l = line(" style: \"<color value=ff00ff00>%s\"\n");
    ASSERT_NE(l, nullptr);
    l->set_text("abcdefghijklmnopqrstuvwxyz0123", true);
    l->step(0.0f);
    EXPECT_EQ(std::string(l->get_text()), "abcdefghij");
    EXPECT_EQ(l->drawn, ui::inputline_u::DRAWN_LINE);

    // Nothing typed ends the raw text, not even the end of a verbatim block: every character
    // stays one glyph in the style's colour.
    ui::inputline_u* r = line(" style: \"<font xscale=0.25><color value=ff00ff00>%s</font>\"\n",
                              "ui::inputline", "/raw.sii");
    ASSERT_NE(r, nullptr);
    for (const char* typed : {"<b>\\r@@x", "a</verbatim>\\rb", "echo a</VERBATIM><br>b"}) {
        r->set_text(typed, false);
        r->step(0.0f);
        EXPECT_EQ(std::string(r->get_text()), typed);
        const line_glyphs_t g = count_glyphs(r->looks[ui::inputline_u::LOOK_LINE]);
        EXPECT_EQ(g.glyphs, std::strlen(typed)) << typed;
        EXPECT_FALSE(g.hidden) << typed;
        kmt_buffer_t& look = r->looks[ui::inputline_u::LOOK_LINE];
        look.rewind();
        while (kmt_item_t* item = look.next_item())
            EXPECT_EQ(item->color, color_modulate_white(0xff00ff00)) << typed;
    }
    // Typed, the sample text lays out as the style's sample look does, in the window's space
    // whatever the current UI space is.
    r->set_text("Aa_", false);
    const ui_space_t saved = ui_space();
    ui_space().width = 333.0f;
    ui_space().height = 333.0f;
    r->step(0.0f);
    ui_space() = saved;
    kmt_buffer_t& typed = r->looks[ui::inputline_u::LOOK_LINE];
    kmt_buffer_t& sample = r->looks[ui::inputline_u::LOOK_SAMPLE];
    EXPECT_EQ(std::vector<uint8_t>(typed.start, typed.end),
              std::vector<uint8_t>(sample.start, sample.end));

    ui::inputline_u* p = line(" style: \"%s%%\"\n", "ui::inputline", "/percent.sii");
    ASSERT_NE(p, nullptr);
    p->step(0.0f);
    // "Aa_" and the literal "%%".
    EXPECT_EQ(count_glyphs(p->looks[ui::inputline_u::LOOK_SAMPLE]).glyphs, 5u);
    // The style's own glyphs after the text leave room for no text at all.
    p->set_text("ab", false);
    p->step(0.0f);
    EXPECT_EQ(std::string(p->get_text()), "");
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

// With localised markup on, the style is translated and the typed text is not; localised
// markup is on again afterwards.
TEST_F(UiConsoleTest, TheStyleIsLocalisedAndTheTextIsNot) {
    localize_init();
    localize_translate = [](const char* name) -> const char* {
        return std::strcmp(name, "s") == 0 ? "\\g" : std::strcmp(name, "t") == 0 ? "\\r" : nullptr;
    };
    ui::inputline_u* l = line(" style: \"@@s@@%s\"\n");
    ASSERT_NE(l, nullptr);
    kmt_set_localized(true);
    l->set_text("@@t@@", false);
    l->step(0.0f);
    EXPECT_TRUE(kmt_localized());
    kmt_set_localized(false);
    EXPECT_EQ(std::string(l->get_text()), "@@t@@");
    kmt_buffer_t& look = l->looks[ui::inputline_u::LOOK_LINE];
    EXPECT_EQ(count_glyphs(look).glyphs, 5u);
    look.rewind();
    while (kmt_item_t* item = look.next_item())
        EXPECT_EQ(item->color, color_modulate_white(0xFF00FF00));
}

TEST_F(UiConsoleTest, EnterNotifiesOnItsRelease) {
    ui::inputline_u* l = line();
    ASSERT_NE(l, nullptr);
    type(l, "hi");
    seen.clear();
    event_t down = key_event(K_ENTER, true), up = key_event(K_ENTER, false);
    l->handle_event(down);
    EXPECT_TRUE(seen.empty());
    l->handle_event(up);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, ui::NOTIFY_LINE_ENTERED);
    EXPECT_EQ(up.type, ui::EVENT_CONSUMED);
}

// ---- history line ----------------------------------------------------------------------------

// The history line passes a handler's refusal of a change on, as the input line does.
TEST_F(UiConsoleTest, AHistoryLineHonoursARefusedChange) {
    ui::inputline_u* h = line("", "ui::historyline");
    ASSERT_NE(h, nullptr);
    type(h, "ab");
    line_handler_u::refuse = true;
    type(h, "c");
    EXPECT_EQ(std::string(h->get_text()), "ab");
    press(h, K_BACKSPACE);
    EXPECT_EQ(std::string(h->get_text()), "ab");
    EXPECT_EQ(h->caret, 2u);
}

// Up and Down end the key repeat with their release, as every key release does: a key held
// after them repeats itself.
TEST_F(UiConsoleTest, AKeyHeldAfterUpOrDownRepeats) {
    ui::historyline_u* h = static_cast<ui::historyline_u*>(line("", "ui::historyline"));
    ASSERT_NE(h, nullptr);
    h->add_line("abcdef");
    for (uint16_t code : {K_UP, K_DOWN}) {
        press(h, code);
        ASSERT_EQ(std::string(h->get_text()), "abcdef");
        EXPECT_EQ(h->repeat_active, 0) << code;
        event_t down = key_event(K_BACKSPACE, true);
        h->handle_event(down);
        EXPECT_EQ(std::string(h->get_text()), "abcde") << code;
        h->step(0.8f);
        EXPECT_EQ(std::string(h->get_text()), "abcd") << code;
        event_t up = key_event(K_BACKSPACE, false);
        h->handle_event(up);
    }
    // A wheel step is no key release: the held key goes on repeating.
    event_t down = key_event(K_BACKSPACE, true);
    h->handle_event(down);
    event_t wheel = mouse_event(0.0f, 0.0f, 0, false, true);
    h->handle_event(wheel);
    ASSERT_EQ(std::string(h->get_text()), "abcdef");
    h->step(0.8f);
    EXPECT_EQ(std::string(h->get_text()), "abcde");
}

// Up stops at the oldest entry, Down at the newest.
TEST_F(UiConsoleTest, UpAndDownStopAtTheEndsOfTheHistory) {
    ui::historyline_u* h = static_cast<ui::historyline_u*>(line("", "ui::historyline"));
    ASSERT_NE(h, nullptr);
    h->add_line("one");
    h->add_line("two");
    std::vector<std::string> shown;
    for (uint16_t code : {K_UP, K_UP, K_UP, K_DOWN, K_DOWN}) {
        press(h, code);
        shown.push_back(h->get_text());
    }
    EXPECT_EQ(shown, std::vector<std::string>({"two", "one", "one", "two", "two"}));
}

TEST_F(UiConsoleTest, TheHistoryKeepsTheLast25LinesAcrossRuns) {
    ui::historyline_u* h = static_cast<ui::historyline_u*>(line("", "ui::historyline"));
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->history.empty());
    for (int i = 1; i <= 26; ++i) {
        h->set_text(("line " + std::to_string(i)).c_str(), false);
        press(h, K_ENTER);
    }
    EXPECT_EQ(std::string(h->get_text()), "");
    // Up, Up, Down: the newest, the one before, the newest; Down stays there.
    for (auto [code, expected] : std::vector<std::pair<uint16_t, const char*>>{
             {K_UP, "line 26"}, {K_UP, "line 25"}, {K_DOWN, "line 26"}, {K_DOWN, "line 26"}}) {
        press(h, code);
        EXPECT_EQ(std::string(h->get_text()), expected);
        EXPECT_EQ(h->caret, uint32_t(std::strlen(expected)));
    }
    h->set_text("", false);
    press(h, K_ENTER); // an empty line is an entry too

    ui::manager()->visible_windows.clear();
    windows.clear();
    unit_flush_deferred_destroy();
    const std::string saved = read_file("/home/.history.sii");
    EXPECT_EQ(saved.rfind("SiiNunit\r\n{\r\nui::history_storage : _nameless", 0), 0u) << saved;
    EXPECT_NE(saved.find(" item: 25\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find(" item[0]: \"line 3\"\r\n"), std::string::npos) << saved;

    ui::historyline_u* again = static_cast<ui::historyline_u*>(line("", "ui::historyline"));
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->history.size(), 25u);
    EXPECT_EQ(again->history.front(), "line 3");
    EXPECT_EQ(again->history[23], "line 26");
    EXPECT_EQ(again->history.back(), "");
    EXPECT_EQ(again->position, 25u);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(UiConsoleTest, AnUnreadableHistoryStartsEmpty) {
    write_file("/home/.history.sii", "SiiNunit\n{\nui::window : .x {\n}\n}\n");
    ui::historyline_u* h = static_cast<ui::historyline_u*>(line("", "ui::historyline"));
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->history.empty());
    EXPECT_TRUE(messages.has("load_unit_tree() - Failed to load unit tree from file "
                             "(/home/.history.sii)",
                             MSG_ERROR));
    press(h, K_UP);
    EXPECT_EQ(std::string(h->get_text()), "");
}

int32_t completion_target(cmd_call_t*) {
    return CMD_DONE;
}

TEST_F(UiConsoleTest, TabCompletesCommandsThenCvars) {
    console_command_t alpha{"zqcmd_alpha_one", &completion_target},
        beta{"zqcmd_alpha_two", &completion_target};
    cmd_register(&alpha, CMD_NOW);
    cmd_register(&beta, CMD_NOW);
    cvar_t var("zqvar_only", "0", CVAR_INT, 0);
    cvar_register(&var, false);
    ui::historyline_u* h = static_cast<ui::historyline_u*>(line("", "ui::historyline"));
    ASSERT_NE(h, nullptr);

    type(h, "zqc");
    messages.lines.clear();
    press(h, K_TAB);
    EXPECT_EQ(std::string(h->get_text()), "zqcmd_alpha_");
    EXPECT_EQ(h->caret, 12u);
    EXPECT_EQ(messages.texts(MSG_CONSOLE),
              (std::vector<std::string>{" ", "zqcmd_alpha_one", "zqcmd_alpha_two"}));

    h->set_text("zqv", false);
    press(h, K_TAB);
    EXPECT_EQ(std::string(h->get_text()), "zqvar_only ");

    // Names match case and all.
    for (const char* text : {"zqnothing", "ZQC", "ZQV"}) {
        h->set_text(text, false);
        press(h, K_TAB);
        EXPECT_EQ(std::string(h->get_text()), text);
    }

    cvar_unregister(&var);
    cmd_unregister(&alpha);
    cmd_unregister(&beta);
}

// ---- log view, tooltip -----------------------------------------------------------------------

class UiLogViewTest : public UiConsoleTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(UiConsoleTest::SetUp());
        log_open("", 0);
    }
    void TearDown() override {
        log_close();
        UiConsoleTest::TearDown();
    }

    ui::logview_u* view(float height = 200) {
        write_file("/log.sii",
                   window_script(" my_children[]: .w.v\n",
                                 "ui::logview : .w.v {\n id: 2\n coords_r: 400\n coords_t: " +
                                     std::to_string(height) + "\n my_parent: .w\n}\n"));
        ui::window_u* w = load("/log.sii", "w", "");
        if (!w)
            return nullptr;
        ui::manager()->show_window(w, 0);
        return static_cast<ui::logview_u*>(w->find_view(2, false));
    }
};

// Log lines are data: a "<", a backslash and a token are shown as they are, with no error,
// also with localised markup on; warnings and errors get their colour as markup.
TEST_F(UiLogViewTest, LogLinesAreShownVerbatim) {
    ui::logview_u* v = view();
    ASSERT_NE(v, nullptr);
    const std::string line = "a<b \\g c @@x d";
    msg_info("%s", line.c_str());
    msg_warning("%s", "w");
    msg_error("%s", "e<");
    messages.lines.clear();
    kmt_set_localized(true);
    v->step(0.0f);
    v->step(1.0f);
    kmt_set_localized(false);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
    const line_glyphs_t g = count_glyphs(v->shown_items);
    EXPECT_EQ(g.glyphs, line.size() + 3);
    EXPECT_FALSE(g.hidden);
    // The newest line (the error) stands on the bottom, in red; the warning above it in yellow,
    // the information above that in white.
    v->shown_items.rewind();
    std::vector<kmt_item_t> items;
    while (kmt_item_t* item = v->shown_items.next_item())
        if (!item->is_image())
            items.push_back(*item);
    ASSERT_EQ(items.size(), line.size() + 3);
    const uint32_t red = color_modulate_white(0xFF0000FF),
                   yellow = color_modulate_white(0xFF00FFFF);
    EXPECT_EQ(
        std::vector<uint32_t>({items[0].color, items[1].color, items[2].color, items[3].color}),
        std::vector<uint32_t>({red, red, yellow, 0xFFFFFFFFu}));
    EXPECT_GT(items[2].cell.bottom, items[0].cell.bottom);
    EXPECT_GT(items[3].cell.bottom, items[2].cell.bottom);
}

// A line that wraps takes the height of its rows: the line before it stands above its top, one
// line gap (3) apart, as it does above a line of one row.
TEST_F(UiLogViewTest, AWrappedLineTakesTheHeightOfItsRows) {
    ui::logview_u* v = view();
    ASSERT_NE(v, nullptr);
    msg_info("older");
    msg_info("%s", std::string(60, 'w').c_str()); // 40 glyphs a row
    msg_info("x");
    v->rebuild();
    std::vector<kmt_item_t> items;
    v->shown_items.rewind();
    while (kmt_item_t* item = v->shown_items.next_item())
        items.push_back(*item);
    ASSERT_EQ(items.size(), 1u + 60u + 5u);
    const auto top = [&](size_t from, size_t to) {
        float t = -1e9f;
        for (size_t i = from; i < to; ++i)
            t = std::max(t, items[i].quad.top);
        return t;
    };
    const auto bottom = [&](size_t from, size_t to) {
        float b = 1e9f;
        for (size_t i = from; i < to; ++i)
            b = std::min(b, items[i].quad.bottom);
        return b;
    };
    // "x" is one row: the next line starts one line height (16) and the gap above its bottom.
    EXPECT_EQ(bottom(1, 61), bottom(0, 1) + 16 + 3);
    EXPECT_EQ(top(1, 61) - bottom(1, 61), 28.0f); // two rows of 12 high glyphs, 16 apart
    EXPECT_EQ(bottom(61, 66), top(1, 61) + 3);
}

TEST_F(UiLogViewTest, ALogViewHasNoAreaAndNoTabStop) {
    ui::logview_u* v = view();
    ASSERT_NE(v, nullptr);
    for (const char* name : {"area_l", "area_r", "area_t", "area_b", "tab"})
        EXPECT_FALSE(v->accepts_attribute(name)) << name;
    for (const char* name : {"offset", "coords_l", "id"})
        EXPECT_TRUE(v->accepts_attribute(name)) << name;
}

TEST_F(UiLogViewTest, TheOffsetIsClampedAndScrolledLinesShowTheMarker) {
    ui::logview_u* v = view();
    ASSERT_NE(v, nullptr);
    v->offset = 5;
    v->rebuild(); // an empty log
    EXPECT_EQ(v->offset, 0);
    EXPECT_EQ(count_glyphs(v->shown_items).glyphs, 0u);
    msg_info("one");
    msg_info("two");
    v->offset = 7;
    v->rebuild();
    EXPECT_EQ(v->offset, 1);
    // "**** more ****" and "one".
    EXPECT_EQ(count_glyphs(v->shown_items).glyphs, 14u + 3u);
}

// A line longer than the markup buffer holds is cut to what it holds: laid out without a
// message, so the log does not grow with each refresh and the view stays still.
TEST_F(UiLogViewTest, ALineLongerThanTheBufferIsCut) {
    ui::logview_u* v = view();
    ASSERT_NE(v, nullptr);
    msg_info("%s", std::string(7826, 'e').c_str());
    msg_info("last");
    messages.lines.clear();
    const uint32_t lines = log_get_history_count();
    v->rebuild();
    const std::vector<uint8_t> first(v->shown_items.start, v->shown_items.end);
    for (int i = 0; i < 3; ++i)
        v->step(1.0f);
    EXPECT_TRUE(messages.lines.empty());
    EXPECT_EQ(log_get_history_count(), lines);
    EXPECT_EQ(std::vector<uint8_t>(v->shown_items.start, v->shown_items.end), first);
    // The newest line and the visible rows of the cut one.
    const line_glyphs_t g = count_glyphs(v->shown_items);
    EXPECT_GT(g.glyphs, 4u + 40u);
    EXPECT_TRUE(g.hidden);
}

TEST_F(UiLogViewTest, ATooltipStaysInsideItsWindowByWholePixels) {
    ui::set_screen_size(800, 600);
    write_file("/tip.sii", window_script(" my_children[]: .w.t\n",
                                         "ui::tooltip : .w.t {\n coords_l: 990\n coords_r: "
                                         "1100\n coords_t: 100\n text: abcdefgh\n"
                                         " my_parent: .w\n}\n",
                                         1024, 768));
    ui::window_u* w = load("/tip.sii", "w", "");
    ASSERT_NE(w, nullptr);
    auto* t = static_cast<ui::tooltip_u*>(w->child(0));
    ASSERT_NE(t, nullptr);
    t->build();
    t->draw();
    t->items.rewind();
    const kmt_rect_t box = t->items.bounding_box();
    EXPECT_NEAR(box.right, 1024.0f, 0.01f);
    EXPECT_GT(box.right, 1024.0f - 1024.0f / 800.0f);
    const float px = 1024.0f / 800.0f;
    EXPECT_FLOAT_EQ(t->shift_x / px, std::floor(t->shift_x / px + 0.5f));
    const float shift = t->shift_x;
    t->draw();
    EXPECT_EQ(t->shift_x, shift);
    t->items.rewind();
    EXPECT_EQ(t->items.bounding_box().right, box.right);
}

// ---- console handler -------------------------------------------------------------------------

class UiConsoleWindowTest : public UiLogViewTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(UiLogViewTest::SetUp());
        ASSERT_TRUE(cmd_queue_register(&queue, 1));
        cmd_register_kernel_commands();
        write_file("/system/console/console.sii",
                   window_script(" window_handler: .w.h\n my_children[]: .w.l\n"
                                 " my_children[]: .w.v\n my_children[]: .w.t\n",
                                 "ui::consolehdl : .w.h {\n}\n"
                                 "ui::historyline : .w.l {\n id: 1\n coords_r: 400\n"
                                 " coords_t: 20\n my_parent: .w\n}\n"
                                 "ui::logview : .w.v {\n id: 2\n coords_r: 400\n coords_t: 200\n"
                                 " coords_b: 20\n my_parent: .w\n}\n"
                                 "ui::text : .w.t {\n id: 99\n coords_r: 400\n coords_t: 200\n"
                                 " my_parent: .w\n}\n"));
        write_file("/system/console/minicon.sii", window_script(""));
        info.version = "1.5";
        info.revision = "26144";
        ui::console_info = &info;
    }
    void TearDown() override {
        ui::console_info = nullptr;
        console.reset();
        cmd_queue_unregister(&queue);
        cmd_unregister_kernel_commands();
        cvar_find("g_console")->set("0");
        cvar_find("g_minicon")->set("0");
        UiLogViewTest::TearDown();
    }

    ui::window_u* console_window() { return ui::unit_as<ui::window_u>(console.get()); }

    cmd_queue_t queue;
    ui::console_info_t info;
    owner_ptr_t<unit_base_t> console;
};

TEST_F(UiConsoleWindowTest, TheConsoleExistsOnlyWithGConsole) {
    ASSERT_TRUE(ui::console_create(console));
    EXPECT_EQ(console.get(), nullptr);
    run("ui t console:system_02");
    EXPECT_TRUE(messages.has("[ui] (t) console:system_02 could not be created/found", MSG_ERROR));

    cvar_find("g_console")->set("1");
    ASSERT_TRUE(ui::console_create(console));
    ui::window_u* w = console_window();
    ASSERT_NE(w, nullptr);
    auto* version = static_cast<ui::text_u*>(w->find_view(99, false));
    EXPECT_EQ(std::string(version->text.c_str()), "<align hstyle=right>ver. 1.5 (26144)</align>");
    // Showing the console scrolls its log back to the newest line.
    auto* log = static_cast<ui::logview_u*>(w->find_view(2, false));
    log->offset = 7;
    EXPECT_EQ(run("ui t console:system_02"), CMD_DONE);
    EXPECT_TRUE(w->is_visible());
    EXPECT_EQ(log->offset, 0);
    // The version text is laid out as it now reads.
    version->update();
    EXPECT_EQ(count_glyphs(version->items).glyphs, std::strlen("ver. 1.5 (26144)"));
}

// Showing the console gives it the focus, also behind a topmost window that takes the focus and
// without a command line to select.
TEST_F(UiConsoleWindowTest, ShowingTheConsoleGivesItTheFocus) {
    write_file("/system/console/console.sii",
               window_script(" window_handler: .w.h\n my_children[]: .w.v\n",
                             "ui::consolehdl : .w.h {\n}\n"
                             "ui::logview : .w.v {\n id: 2\n coords_r: 400\n coords_t: 200\n"
                             " my_parent: .w\n}\n"));
    write_file("/top.sii", window_script(""));
    ui::window_u* top = load("/top.sii", "top", "", ui::WINDOW_TOPMOST);
    ASSERT_NE(top, nullptr);
    ui::manager()->show_window(top, 0);
    ASSERT_EQ(ui::manager()->focus_window.get(), top);
    cvar_find("g_console")->set("1");
    ASSERT_TRUE(ui::console_create(console));
    ui::window_u* w = console_window();
    ASSERT_NE(w, nullptr);
    ui::manager()->show_window(w, 0);
    EXPECT_EQ(ui::manager()->focus_window.get(), w);
}

// The command line's row is made as deep as the default font reaches, plus the margin: the line
// and the views on its row grow down; a view that only shares the row's bottom stays.
TEST_F(UiConsoleWindowTest, TheCommandRowGrowsToTheFontsDepth) {
    write_file("/system/console/console.sii",
               window_script(" window_handler: .w.h\n my_children[]: .w.l\n"
                             " my_children[]: .w.p\n my_children[]: .w.v\n",
                             "ui::consolehdl : .w.h {\n}\n"
                             "ui::historyline : .w.l {\n id: 1\n coords_l: 20\n coords_r: 400\n"
                             " coords_t: 20\n coords_b: 10\n my_parent: .w\n}\n"
                             "ui::text : .w.p {\n id: 5\n coords_r: 20\n coords_t: 20\n"
                             " coords_b: 10\n text: \">\"\n my_parent: .w\n}\n"
                             "ui::logview : .w.v {\n id: 2\n coords_r: 400\n coords_t: 200\n"
                             " coords_b: 10\n my_parent: .w\n}\n"));
    cvar_find("g_console")->set("1");
    ASSERT_TRUE(ui::console_create(console));
    ui::window_u* w = console_window();
    ASSERT_NE(w, nullptr);
    // The font reaches 16 below a line's top: 20 - 16 - 2.
    EXPECT_EQ(w->find_view(1, false)->coords_b, 2.0f);
    EXPECT_EQ(w->find_view(5, false)->coords_b, 2.0f);
    EXPECT_EQ(w->find_view(2, false)->coords_b, 10.0f);
}

// An entered line goes to queue 1 and runs when the queue is pumped; the mini console hides
// while the console shows and comes back after.
TEST_F(UiConsoleWindowTest, AnEnteredLineIsPostedAndTheMiniConsoleAlternates) {
    cvar_find("g_console")->set("1");
    cvar_find("g_minicon")->set("1");
    ASSERT_TRUE(ui::console_create(console));
    ui::window_u* w = console_window();
    ASSERT_NE(w, nullptr);
    auto* h = static_cast<ui::consolehdl_u*>(w->handler());
    ASSERT_NE(h->minicon(), nullptr);
    EXPECT_TRUE(h->minicon()->is_visible());

    ui::manager()->show_window(w, 0);
    EXPECT_FALSE(h->minicon()->is_visible());
    auto* l = static_cast<ui::historyline_u*>(w->find_view(1, false));
    EXPECT_EQ(w->focus_view.get(), l);
    l->set_text("echo posted", false);
    event_t down = key_event(K_ENTER, true), up = key_event(K_ENTER, false);
    w->handle_event(down);
    w->handle_event(up);
    EXPECT_EQ(queue.lines.count(), 1u);
    EXPECT_FALSE(messages.has("posted", MSG_INFO));
    cmd_queue_pump(1);
    EXPECT_TRUE(messages.has("posted", MSG_INFO));
    ASSERT_EQ(l->history.size(), 1u);
    EXPECT_EQ(l->history[0], "echo posted");

    ui::manager()->hide_window(w);
    EXPECT_TRUE(h->minicon()->is_visible());

    // The console locks the bindings while it shows (the mini console does not); without
    // "g_minicon" the mini console stays away after it.
    const int32_t unlocked = inp.enable_count;
    cvar_find("g_minicon")->set("0");
    ui::manager()->show_window(w, 0);
    EXPECT_EQ(inp.enable_count, unlocked - 1);
    EXPECT_FALSE(h->minicon()->is_visible());
    ui::manager()->hide_window(w);
    EXPECT_EQ(inp.enable_count, unlocked);
    EXPECT_FALSE(h->minicon()->is_visible());
}

// Page keys count only as the window hears them, not as one of its views passes them on.
TEST_F(UiConsoleWindowTest, APageKeyFromAViewScrollsNothing) {
    cvar_find("g_console")->set("1");
    ASSERT_TRUE(ui::console_create(console));
    ui::window_u* w = console_window();
    ASSERT_NE(w, nullptr);
    auto* h = static_cast<ui::consolehdl_u*>(w->handler());
    const event_t page_up = key_event(K_PAGE_UP, true);
    EXPECT_FALSE(h->on_event(w->find_view(1, false), ui::NOTIFY_KEY_DOWN, &page_up.key));
    EXPECT_EQ(h->scrolling, 0);
    EXPECT_TRUE(h->on_event(w, ui::NOTIFY_KEY_DOWN, &page_up.key));
    EXPECT_EQ(h->scrolling, 1);
}

TEST_F(UiConsoleWindowTest, PageKeysScrollTheLogView) {
    cvar_find("g_console")->set("1");
    for (int i = 0; i < 40; ++i)
        msg_info("line %d", i);
    ASSERT_TRUE(ui::console_create(console));
    ui::window_u* w = console_window();
    ASSERT_NE(w, nullptr);
    auto* h = static_cast<ui::consolehdl_u*>(w->handler());
    auto* v = static_cast<ui::logview_u*>(w->find_view(2, false));
    const uint32_t lines = log_get_history_count();

    // The first step comes at once, the next after 0.05 s while the key is held.
    struct case_t {
        uint16_t code;
        uint8_t modifiers;
        int32_t step;
    } const cases[] = {
        {K_PAGE_UP, 0, 2}, {K_PAGE_UP, 0x30, int32_t(lines)}, {K_PAGE_DOWN, 0x03, -5}};
    for (const case_t& c : cases) {
        v->offset = 20;
        event_t down = key_event(c.code, true, c.modifiers);
        w->handle_event(down);
        h->step(0.01f);
        EXPECT_EQ(v->offset, 20 + c.step) << c.code;
        h->step(0.03f);
        EXPECT_EQ(v->offset, 20 + c.step) << c.code;
        h->step(0.03f);
        EXPECT_EQ(v->offset, 20 + 2 * c.step) << c.code;
        event_t up = key_event(c.code, false, c.modifiers);
        w->handle_event(up);
        h->step(1.0f);
        EXPECT_EQ(v->offset, 20 + 2 * c.step) << c.code;
    }
}

} // namespace
} // namespace kelvo
