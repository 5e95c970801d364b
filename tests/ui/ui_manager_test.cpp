// The UI manager: showing and hiding with class exclusivity, topmost and bottommost order and
// focus, the event ring, and the "ui" command's letters, flags, errors and window dump.
#include "input/input_local.h"
#include "ui/ui_fixture.h"

#include "input/input.h"
#include "render/front/r_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace kelvo {
namespace {

// Drives the UI manager both directly and through console command lines, then checks its window
// lists, focus, pointer slots and event ring. Windows are loaded hidden from a shared empty
// script, which SetUp writes once the base fixture is ready. Showing and hiding moves them between
// hidden_windows and visible_windows, and the visible list runs from front to back. Events wait in
// the ring until dispatch_events hands them out. The drawing test uses a fixture of its own, whose
// handler notes the model matrix stack just before a window is drawn.
class UiManagerTest : public ui_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_fixture::SetUp());
        write_file("/w.sii", window_script(""));
    }
    ui::process_t& m() { return *ui::manager(); }
    // Returns plain pointers in the manager's own order, front-most first, so that a test can
    // compare the whole stacking in one check.
    std::vector<ui::window_u*> visible() {
        std::vector<ui::window_u*> out;
        for (const link_ptr_t<ui::window_u>& l : m().visible_windows)
            out.push_back(l.get());
        return out;
    }
    std::vector<std::string> errors() const { return messages.texts(MSG_ERROR); }
};

// Compares the floats exactly, with no tolerance, so it suits an identity that was set and not one
// reached by multiplying matrices.
bool is_identity(const mat4_t& m) {
    mat4_t identity;
    identity.set_diagonal(1.0f);
    return std::equal(std::begin(m.m), std::end(m.m), std::begin(identity.m));
}

// Records the model matrix stack the window draws with.
struct matrix_handler_u : ui::handler_u {
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    // Static because the unit system creates the handler, which leaves a test no constructor
    // argument to pass its vector through. It must point at a live vector before a window with
    // this handler is drawn, as pre_render writes straight through it.
    static std::vector<std::pair<uint32_t, bool>>* seen; // depth, and whether the top is identity
    explicit matrix_handler_u(unit_system_t* system) : ui::handler_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void pre_render() override {
        const mstack_t& stack = gfx_model_stack();
        seen->push_back({stack.depth(), is_identity(stack.top_entry().matrix)});
    }
};
std::vector<std::pair<uint32_t, bool>>* matrix_handler_u::seen = nullptr;
// The handler has no attributes of its own, so the table holds just the end marker.
const unit_attribute_t matrix_handler_u::attributes[] = {
    {&matrix_handler_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t matrix_handler_u::descriptor =
    unit_describe("matrix_handler", "matrix_handler_u", &unit_create<matrix_handler_u>,
                  &ui::handler_u::descriptor, matrix_handler_u::attributes);

class UiManagerRenderTest : public ui_handler_fixture<matrix_handler_u> {};

// Windows are drawn with an identity model matrix pushed over whatever the frame had; the
// stack is back as it was afterwards.
TEST_F(UiManagerRenderTest, WindowsDrawWithAnIdentityModelMatrix) {
    std::vector<std::pair<uint32_t, bool>> seen;
    matrix_handler_u::seen = &seen;
    ui::window_u* w = show("", "");
    ASSERT_NE(w, nullptr);
    // Gives the frame a second stack entry that is not the identity. A window drawn with the
    // inherited matrix would then be recorded as false.
    gfx_model_push();
    gfx_model_translate({5.0f, 0.0f, 0.0f});
    ui::manager()->render(&context);
    ui::manager()->render_window_to(w, &context, {0, 64, 64, 0}, {0, 0, 0, 1});
    // One record comes from render and one from render_window_to. Both see depth 3: the base
    // entry, the test's entry and the one pushed for the window.
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, bool>>{{3, true}, {3, true}}));
    EXPECT_EQ(gfx_model_stack().depth(), 2u);
    // The right depth alone would not prove that the translated entry survived, so its matrix is
    // checked too.
    EXPECT_FALSE(is_identity(gfx_model_stack().top_entry().matrix));
    gfx_model_pop();
    // A hidden window is drawn all the same and stays hidden.
    ui::manager()->hide_window(w);
    seen.clear();
    ui::manager()->render_window_to(w, &context, {0, 64, 64, 0}, {0, 0, 0, 1});
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_FALSE(w->is_visible());
    // The vector is local to this test, so the static pointer is cleared before the vector goes
    // out of scope.
    matrix_handler_u::seen = nullptr;
}

// Exclusivity applies to named classes only: c and d both have an empty class and stay visible
// together, while b replaces a in system_02.
TEST_F(UiManagerTest, AWindowOfAClassHidesTheVisibleOneOfThatClass) {
    ui::window_u* a = load("/w.sii", "a", "system_02");
    ui::window_u* b = load("/w.sii", "b", "system_02");
    ui::window_u* c = load("/w.sii", "c", "");
    ui::window_u* d = load("/w.sii", "d", "");
    ASSERT_TRUE(a && b && c && d);
    // Loading leaves a window disabled; showing it is what enables it, as the check on b below
    // confirms.
    EXPECT_FALSE(a->is_enabled());
    // b comes last so that a is already visible when the second window of its class is shown. Each
    // new window goes to the front, which gives b, d, c.
    for (ui::window_u* w : {a, c, d, b})
        m().show_window(w, 0);
    EXPECT_EQ(visible(), std::vector<ui::window_u*>({b, d, c}));
    EXPECT_FALSE(a->is_visible());
    EXPECT_TRUE(b->is_visible() && b->is_enabled());
    // find_window takes the class before the name, the reverse of load. An empty string matches
    // anything, and true as the last argument leaves hidden windows out, so a is found by name
    // only with false.
    EXPECT_EQ(m().find_window("system_02", "", true), b);
    EXPECT_EQ(m().find_window("", "a", false), a);
    EXPECT_EQ(m().find_window("", "a", true), nullptr);
    EXPECT_EQ(ui::ui_find_window(nullptr, nullptr), a); // hidden windows are searched first
}

TEST_F(UiManagerTest, AWindowThatTakesNoFocusAccompaniesTheOthersOfItsClass) {
    ui::window_u* bar = load("/w.sii", "shared", "menu");
    ui::window_u* main = load("/w.sii", "main", "menu");
    ui::window_u* missions = load("/w.sii", "missions", "menu");
    ASSERT_TRUE(bar && main && missions);
    // Set before the first show, because the flag decides whether showing the window hides others
    // of its class.
    bar->window_flags |= ui::WINDOW_NO_FOCUS;
    // Either order: the bar and one page of the class are visible together.
    m().show_window(main, 0);
    m().show_window(bar, 0);
    EXPECT_TRUE(main->is_visible() && bar->is_visible());
    m().hide_window(bar);
    m().show_window(bar, 0);
    // Here the page comes after the bar. Showing it hides main, the other focusable window of the
    // class, and leaves the bar alone.
    m().show_window(missions, 0);
    EXPECT_TRUE(missions->is_visible() && bar->is_visible());
    EXPECT_FALSE(main->is_visible());
    EXPECT_EQ(m().focus_window.get(), missions);
}

TEST_F(UiManagerTest, TopmostAndBottommostWindowsKeepTheirPlaceAndFocusFollows) {
    ui::window_u* top = load("/w.sii", "top", "", ui::WINDOW_TOPMOST | ui::WINDOW_NO_FOCUS);
    ui::window_u* top2 = load("/w.sii", "top2", "", ui::WINDOW_TOPMOST);
    ui::window_u* bottom = load("/w.sii", "bottom", "", ui::WINDOW_BOTTOMMOST);
    ui::window_u* n1 = load("/w.sii", "n1", "");
    ui::window_u* n2 = load("/w.sii", "n2", "");
    // The order of these calls matters, since a window's place and the focus both depend on what
    // is already visible when it is shown.
    m().show_window(bottom, 0);
    m().show_window(top, 0);
    m().show_window(n1, 0);
    // Only unfocusable topmost windows in front: the new window takes the focus.
    EXPECT_EQ(m().focus_window.get(), n1);
    m().show_window(top2, 0);
    // n2 is an ordinary window, so it goes in front of n1 but behind both topmost ones.
    m().show_window(n2, 0);
    // A topmost window goes behind the topmost ones already shown.
    EXPECT_EQ(visible(), std::vector<ui::window_u*>({top, top2, n2, n1, bottom}));
    // A focusable topmost window in front keeps the focus where it was.
    EXPECT_EQ(m().focus_window.get(), top2);
    // With top2 gone, top is still in front but refuses the focus, so it goes to n2, the next in
    // line, and not to n1, which had it earlier.
    m().hide_window(top2);
    // The focus passes to the front-most window that takes it.
    EXPECT_EQ(m().focus_window.get(), n2);
}

TEST_F(UiManagerTest, ShowingLocksTheBindingsOnceUnlessTheWindowSaysNot) {
    ui::window_u* a = load("/w.sii", "a", "");
    ui::window_u* b = load("/w.sii", "b", "", ui::WINDOW_NO_LOCK);
    // Taken before any window is shown, so the checks below measure only the change and do not
    // depend on the count the fixture starts with.
    const int32_t unlocked = inp.enable_count;
    m().show_window(a, ui::SHOW_CENTERED);
    // On a 1024 x 768 screen this is the lower left corner of a centred 400 x 200 window: (1024 -
    // 400) / 2 = 312 and (768 - 200) / 2 = 284.
    EXPECT_EQ(a->coords_l, 312.0f);
    EXPECT_EQ(a->coords_b, 284.0f);
    EXPECT_EQ(inp.enable_count, unlocked - 1);
    m().show_window(a, 0); // already visible: nothing
    m().show_window(b, 0);
    EXPECT_EQ(inp.enable_count, unlocked - 1);
    m().hide_window(a);
    // The lock belongs to a alone: it is released although b is still visible.
    EXPECT_EQ(inp.enable_count, unlocked);
    // Hiding a hidden window must not release the lock a second time, or the count would end one
    // too high.
    m().hide_window(a);
    m().hide_window(b);
    EXPECT_EQ(inp.enable_count, unlocked);
    EXPECT_TRUE(visible().empty());
    // a was hidden twice but is listed once.
    EXPECT_EQ(m().hidden_windows.size(), 2u);
}

// More events than the ring holds between two dispatches: the surplus is dropped, the queued
// ones stay intact and in order.
TEST_F(UiManagerTest, TheEventRingDropsWhatDoesNotFit) {
    // The second round shows that a ring that was filled and emptied takes a full load again.
    for (uint32_t round = 0; round < 2; ++round) {
        for (int i = 0; i < 300; ++i) {
            ui::event_t e;
            e.type = ui::EVENT_MOUSE;
            e.mouse.x = float(i);
            // Events 0 to 255 are accepted; 256 to 299 are refused, and queue_event reports that
            // by returning false.
            EXPECT_EQ(m().queue_event(e), i < 256) << i;
        }
        ASSERT_EQ(m().queued_events(), 256u);
        // Reads from read_index with wrap-around, so the check holds wherever the oldest event
        // lies in the array.
        for (uint32_t i = 0; i < 256; ++i)
            EXPECT_EQ(m().ring[(m().read_index + i) % ui::EVENT_RING_SIZE].mouse.x, float(i));
        m().dispatch_events();
        EXPECT_EQ(m().queued_events(), 0u);
    }
}

TEST_F(UiManagerTest, PointerWindowsFollowTheMouseAndBadIndicesShowNone) {
    write_file("/p.sii", window_script("", "", 32, 32));
    // Index 16 is just past the last slot, so valid indices run from 0 to 15.
    EXPECT_FALSE(m().p_insert("/p.sii", 16));
    EXPECT_EQ(errors(), std::vector<std::string>({"Wrong pinter index passed to p_insert ! (16)"}));
    ASSERT_TRUE(m().p_insert("/p.sii", 2));
    // The count is one more than the highest used index, not the number of pointers: filling slot
    // 2 alone gives 3.
    EXPECT_EQ(m().pointer_count, 3u);
    m().last_mouse_x = 100;
    m().last_mouse_y = 50;
    m().set_pointer(2);
    ASSERT_EQ(m().current_pointer, 2);
    auto* p = static_cast<ui::window_u*>(m().pointers[2].get());
    EXPECT_TRUE(p->is_visible());
    // The pointer window is centred on the mouse. It is 32 x 32, so (100, 50) puts its corner at
    // 100 - 16 = 84 and 50 - 16 = 34.
    EXPECT_EQ(p->coords_l, 84.0f);
    EXPECT_EQ(p->coords_b, 34.0f);
    ui::event_t move;
    move.type = ui::EVENT_MOUSE;
    move.mouse.x = 500;
    move.mouse.y = 400;
    ASSERT_TRUE(m().queue_event(move));
    m().dispatch_events();
    EXPECT_EQ(p->coords_l, 484.0f);
    // An index from a script outside the slots, or an empty slot, shows no pointer.
    for (int32_t index : {40, -7, 5}) {
        // Brings the valid pointer back in each pass, so that the bad index has something visible
        // to hide.
        m().set_pointer(2);
        m().set_pointer(index);
        EXPECT_EQ(m().current_pointer, -1) << index;
        EXPECT_FALSE(p->is_visible());
    }
    // A window that hides the pointer while the mouse is over it gives it back when hidden.
    m().set_pointer(2);
    ui::window_u* hider = load("/w.sii", "hider", "");
    ASSERT_NE(hider, nullptr);
    hider->window_flags |= ui::WINDOW_HIDE_POINTER;
    m().show_window(hider, 0);
    move.mouse.x = 50;
    move.mouse.y = 50;
    // Showing the window is not what hides the pointer; the manager reacts when a mouse event
    // lands inside it.
    ASSERT_TRUE(m().queue_event(move));
    m().dispatch_events();
    EXPECT_EQ(m().current_pointer, -1);
    m().hide_window(hider);
    EXPECT_EQ(m().current_pointer, 2);
    EXPECT_TRUE(p->is_visible());
    // Removing the pointer in use also deselects it, and with no filled slot left the count falls
    // back to 0.
    m().p_remove(2);
    EXPECT_EQ(m().current_pointer, -1);
    EXPECT_EQ(m().pointer_count, 0u);
}

// Behind a modal window the mouse reaches event filters only.
TEST_F(UiManagerTest, BehindAModalWindowOnlyEventFiltersGetTheMouse) {
    ui::window_u* plain = load("/w.sii", "plain", "");
    ui::window_u* filter = load("/w.sii", "filter", "");
    ui::window_u* modal = load("/w.sii", "modal", "");
    ASSERT_TRUE(plain && filter && modal);
    filter->window_flags |= ui::WINDOW_EVENT_FILTER;
    modal->window_flags |= ui::WINDOW_MODAL;
    // Shown in this order, modal ends up in front of the other two, which the block on the mouse
    // depends on.
    for (ui::window_u* w : {plain, filter, modal})
        m().show_window(w, 0);
    ASSERT_EQ(visible(), std::vector<ui::window_u*>({modal, filter, plain}));
    // All three windows come from the same script and so share a rectangle; plain misses the mouse
    // because of the modal window, not because of its position.
    ASSERT_TRUE(m().queue_event(mouse_event(50, 50)));
    m().dispatch_events();
    EXPECT_EQ(modal->mouse_inside, 1);
    EXPECT_EQ(filter->mouse_inside, 1);
    EXPECT_EQ(plain->mouse_inside, 0);
}

TEST_F(UiManagerTest, TheUiCommandReportsItsErrors) {
    // Runs of colons act as one separator and a leading colon is skipped, so ":b" is the name b
    // without a class and "a::b" means a:b. Each unknown flag gets its own error and the command
    // still runs. Rows with an empty list are lines that do nothing without reporting it.
    struct row_t {
        const char* line;
        std::vector<std::string> errors;
    } const rows[] = {
        {"ui", {"[ui] bad command arguments"}},
        {"ui :", {"[ui] no command letter in the first argument"}},
        {"ui :::", {"[ui] no command letter in the first argument"}},
        {"ui : a:b", {"[ui] no command letter in the first argument"}},
        {"ui s:xq a",
         {"[ui] command flag 'x' not recognized", "[ui] command flag 'q' not recognized",
          "[ui] (s) a: could not be created/found"}},
        {"ui t a:b", {"[ui] (t) a:b could not be created/found"}},
        {"ui h :b", {"[ui] (h) b: was not found"}},
        {"ui r a::b", {"[ui] (r) a:b does not exist"}},
        {"ui !nope", {"[ui] unknown ui command '!nope'"}},
        {"ui z a", {}},
        {"ui h", {"[ui] (h) : was not found"}},
        {"ui i a", {}},
        {"ui i a \"\"", {}},
        {"ui c other", {}},
    };
    for (const row_t& r : rows) {
        messages.lines.clear();
        // A command that reports an error still returns CMD_DONE, so the messages are the only
        // sign of failure.
        EXPECT_EQ(run(r.line), CMD_DONE) << r.line;
        EXPECT_EQ(errors(), r.errors) << r.line;
    }
    // None of the lines may leave a window behind, including those that ask for one without giving
    // a usable script.
    EXPECT_TRUE(m().hidden_windows.empty() && m().visible_windows.empty());
}

TEST_F(UiManagerTest, TheUiCommandLoadsShowsTogglesAndRemoves) {
    // The first show loads the window hidden, the second shows it centred.
    run("ui s:c demo:demo \"/w.sii\"");
    ui::window_u* w = m().find_window("demo", "demo", false);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->is_visible());
    run("ui s:c demo:demo \"/w.sii\"");
    EXPECT_TRUE(w->is_visible());
    EXPECT_EQ(w->coords_l, 312.0f);
    // The c flag only affects how the window is shown and is not stored among its window flags.
    EXPECT_EQ(w->window_flags, 0u);
    // Shown at a place of its own.
    run("ui h demo");
    // The numbers after the script path are the left and bottom coordinates. The window already
    // exists, so it is moved and not loaded again.
    run("ui s demo:demo \"/w.sii 100 50\"");
    EXPECT_EQ(w->coords_l, 100.0f);
    EXPECT_EQ(w->coords_b, 50.0f);
    // Toggling alternates.
    run("ui t:mt console:system_02 \"/w.sii\"");
    ui::window_u* console = m().find_window("system_02", "console", false);
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->window_flags, ui::WINDOW_MODAL | ui::WINDOW_TOPMOST);
    // The toggle that created the console left it hidden, so the next one shows it. Three toggles
    // end with it visible, as the order check below needs.
    for (bool shown : {true, false, true}) {
        run("ui t console:system_02");
        EXPECT_EQ(console->is_visible(), shown);
    }
    // The window keeps the flags it was made with.
    EXPECT_EQ(console->window_flags, ui::WINDOW_MODAL | ui::WINDOW_TOPMOST);
    EXPECT_EQ(visible(), std::vector<ui::window_u*>({console, w}));
    // Insert refuses an existing window; remove destroys only script windows.
    messages.lines.clear();
    run("ui i demo:demo \"/w.sii\"");
    run("ui i other \"/w.sii\"");
    EXPECT_EQ(errors(), std::vector<std::string>({"[ui] (i) demo:demo already exists"}));
    // Loaded by the fixture and not by the ui command, so it is not a script window and "ui r"
    // leaves it in place.
    ui::window_u* own = load("/w.sii", "own", "");
    run("ui r own");
    EXPECT_EQ(m().find_window("", "own", false), own);
    // The link turns null when its window is destroyed, which tells real destruction from mere
    // removal from the manager's lists.
    link_ptr_t<ui::window_u> removed(m().find_window("", "other", false));
    ASSERT_NE(removed.get(), nullptr);
    run("ui r other");
    EXPECT_EQ(removed.get(), nullptr);
    EXPECT_EQ(m().find_window("", "other", false), nullptr);
    // The two left are demo and console, both created by the command.
    EXPECT_EQ(m().script_windows.size(), 2u);
}

TEST_F(UiManagerTest, HelpAndTheWindowDump) {
    run("ui ?");
    const std::vector<std::string> info = messages.texts(MSG_INFO);
    // Must hold before the next line, where subtracting 16 from a smaller unsigned size would wrap
    // around. Counting from the end skips any messages printed before the help.
    ASSERT_GE(info.size(), 16u);
    EXPECT_EQ(info[info.size() - 16], "ui command[[:flags] name[:class] [\"parameters\"]]");
    EXPECT_EQ(info.back(), "'b'(ottomm)- create as bottommost");

    run("ui s:vl hud:game \"/w.sii\"");
    run("ui s:vl hud:game \"/w.sii\"");
    // Run once only, so menu is loaded but stays hidden, while hud was loaded by the first call
    // and shown by the second.
    run("ui s:fe menu \"/w.sii\"");
    messages.lines.clear();
    run("ui !LS");
    const std::vector<std::string> dump = messages.texts(MSG_CONSOLE);
    ASSERT_EQ(dump.size(), 7u);
    EXPECT_EQ(dump[0], "- name ---------- class -------- state - flags - handler name ");
    // A visible window has its state in capitals and a hidden one in small letters. Each flag has
    // a fixed column, with a dot where it is not set.
    EXPECT_EQ(dump[1], " hud             game             AV     .vl...  [no handler]");
    EXPECT_EQ(dump[2], " menu                             av     ....fe  [no handler]");
    EXPECT_EQ(dump[3], " ");
    EXPECT_EQ(dump[4], "window list: 1 visible 1 hidden 0 self managed");
    messages.lines.clear();
    // The listing can also be reached through the c letter, and its name is accepted in either
    // case.
    run("ui c !ls");
    EXPECT_EQ(messages.texts(MSG_CONSOLE), dump);
}

} // namespace
} // namespace kelvo
