// Input routing with synthetic windows and no GL: the navigation mapping, mouse capture and
// hover selection across layers, focus transfer, forced events to a modal view and the modal
// lock, double clicks on views and windows, the Tab walk and focus dropped by hiding a group.
#include "ui/ui_fixture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kelvo {
namespace {

using ui::event_t;

// Records the notifications of the views of its window as (view id, code); the window's own are
// recorded with id 1000.
struct routing_handler_u : ui::handler_u {
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    static std::vector<std::pair<uint32_t, uint32_t>>* log;
    static uint32_t window_takes; // a code of the window's own the handler answers as handled
    explicit routing_handler_u(unit_system_t* system) : ui::handler_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    bool on_event(ui::view_u* source, uint32_t code, const void*) override {
        if (log)
            log->push_back({source == window() ? 1000u : source->id, code});
        return source == window() && code == window_takes;
    }
};
std::vector<std::pair<uint32_t, uint32_t>>* routing_handler_u::log = nullptr;
uint32_t routing_handler_u::window_takes = UINT32_MAX;
const unit_attribute_t routing_handler_u::attributes[] = {
    {&routing_handler_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t routing_handler_u::descriptor =
    unit_describe("routing_handler", "routing_handler_u", &unit_create<routing_handler_u>,
                  &ui::handler_u::descriptor, routing_handler_u::attributes);

// A view unit of a window script.
std::string view_unit(const char* type, uint32_t id, float l, float r, int layer = 0, int tab = -1,
                      const char* parent = ".w", const std::string& extra = "") {
    return std::string(type) + " : .w.v" + std::to_string(id) + " {\n id: " + std::to_string(id) +
           "\n coords_l: " + std::to_string(l) + "\n coords_r: " + std::to_string(r) +
           "\n coords_t: 100\n coords_b: 0\n layer: " + std::to_string(layer) +
           "\n tab: " + std::to_string(tab) + "\n my_parent: " + parent + "\n" + extra + "}\n";
}

class UiInputTest : public ui_handler_fixture<routing_handler_u> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_handler_fixture::SetUp());
        routing_handler_u::log = &log;
        routing_handler_u::window_takes = UINT32_MAX;
    }
    void TearDown() override {
        routing_handler_u::log = nullptr;
        ui_handler_fixture::TearDown();
    }

    void send(event_t e) {
        ui::manager()->queue_event(e);
        ui::manager()->dispatch_events();
    }

    // The views' notifications since the last call (the window's own left out).
    std::vector<std::pair<uint32_t, uint32_t>> views_heard() {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& entry : log)
            if (entry.first != 1000)
                out.push_back(entry);
        log.clear();
        return out;
    }

    std::vector<std::pair<uint32_t, uint32_t>> log;
};

using heard_t = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(UiNavMap, InstalledMappingOfKeysMouseAndJoystick) {
    event_t joystick;
    joystick.type = ui::EVENT_JOYSTICK;
    joystick.joystick.buttons = 1;
    joystick.joystick.pressed = 1;
    struct row_t {
        event_t event;
        uint32_t bits;
        const char* what;
    } const rows[] = {
        {key_event(15, true), ui::NAV_NEXT, "Tab"},
        {key_event(15, false), 0, "Tab released"},
        {key_event(15, true, 0x01), ui::NAV_PREVIOUS, "Shift+Tab"},
        {key_event(15, true, 0x02 | 0x30), ui::NAV_PREVIOUS, "Ctrl+Shift+Tab"},
        {key_event(15, true, 0x10), 0, "Ctrl+Tab"},
        {key_event(15, true, 0x04), 0, "Alt+Tab"},
        {key_event(28, true), ui::NAV_ACTIVATE_DOWN, "Enter"},
        {key_event(156, false), ui::NAV_ACTIVATE_UP, "keypad Enter released"},
        {key_event(28, true, 0x01), 0, "Shift+Enter"},
        {key_event(1, true), 0, "Escape pressed"},
        {key_event(1, false), ui::NAV_CANCEL, "Escape released"},
        {key_event(200, false), ui::NAV_UP, "Up"},
        {key_event(203, false), ui::NAV_LEFT, "Left"},
        {key_event(205, false), ui::NAV_RIGHT, "Right"},
        {key_event(208, false), ui::NAV_DOWN, "Down"},
        {key_event(208, true), 0, "Down pressed"},
        {mouse_event(0, 0, 1, true), ui::NAV_ACTIVATE_DOWN, "left pressed"},
        {mouse_event(0, 0, 1, false), ui::NAV_ACTIVATE_UP, "left released"},
        {mouse_event(0, 0, 2, true), 0, "right pressed"},
        {mouse_event(0, 0, 0, false, true), ui::NAV_UP, "wheel up"},
        {mouse_event(0, 0, 0, true, true), ui::NAV_DOWN, "wheel down"},
        {joystick, 0, "joystick"},
    };
    for (const row_t& r : rows)
        EXPECT_EQ(ui::nav_map_default(r.event), r.bits) << r.what;
}

// The mouse moves from A onto B, which lies over A in a higher layer: B is offered the move
// first and takes the capture (A hears mouse leave), is selected and takes the focus, which
// deselects A.
TEST_F(UiInputTest, MovingOntoAHigherLayerMovesCaptureSelectionAndFocus) {
    ui::window_u* w =
        show(" my_children[]: .w.v1\n my_children[]: .w.v2\n",
             view_unit("ui::view", 1, 0, 200, 0) + view_unit("ui::view", 2, 100, 300, 1));
    ASSERT_NE(w, nullptr);
    ui::view_u* a = w->find_view(1, false);
    ui::view_u* b = w->find_view(2, false);
    send(mouse_event(50, 50));
    EXPECT_EQ(views_heard(), heard_t({{1, 16}, {1, 15}, {1, 0}}));
    EXPECT_EQ(w->capture_view.get(), a);
    EXPECT_EQ(w->focus_view.get(), a);

    send(mouse_event(150, 50));
    EXPECT_EQ(views_heard(), heard_t({{1, 17}, {2, 16}, {2, 15}, {1, 1}, {2, 0}}));
    EXPECT_EQ(w->capture_view.get(), b);
    EXPECT_EQ(w->focus_view.get(), b);
    EXPECT_EQ(a->selected, 0);
    EXPECT_EQ(a->mouse_inside, 0);
    EXPECT_EQ(b->selected, 1);

    // Off every view: B leaves and, not sticky, is deselected.
    send(mouse_event(350, 150));
    EXPECT_EQ(views_heard(), heard_t({{2, 17}, {2, 1}}));
    EXPECT_EQ(w->capture_view.get(), nullptr);
    EXPECT_EQ(w->focus_view.get(), nullptr);
}

// One move takes the mouse from the capture view A straight onto B, in A's layer or a lower one,
// with or without a modal group around both (as when a slow frame gathers a whole move into one
// event): A hears mouse leave and is deselected, and B is entered, takes the capture and is
// selected by that same move.
TEST_F(UiInputTest, OneMoveFromTheCaptureViewOntoAViewOfItsLayerOrBelowEntersIt) {
    struct case_t {
        const char* what;
        int layer_b;
        bool modal_group;
    } const cases[] = {
        {"B in A's layer", 1, false},
        {"B in a lower layer", 0, false},
        {"A and B in a modal group", 1, true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        const char* parent = c.modal_group ? ".w.v4" : ".w";
        // View 3, under A in a lower layer, is not offered the moves that A keeps.
        const std::string children =
            " my_children[]: .w.v1\n my_children[]: .w.v2\n my_children[]: .w.v3\n";
        const std::string views = view_unit("ui::view", 1, 0, 100, 1, -1, parent) +
                                  view_unit("ui::view", 2, 200, 300, c.layer_b, -1, parent) +
                                  view_unit("ui::view", 3, 0, 100, 0, -1, parent);
        ui::window_u* w =
            c.modal_group
                ? show(" my_children[]: .w.v4\n",
                       view_unit("ui::group", 4, 0, 400, 0, -1, ".w", children) + views)
                : show(children, views);
        ASSERT_NE(w, nullptr);
        ui::view_u* a = w->find_view(1, false);
        ui::view_u* b = w->find_view(2, false);
        ui::view_u* group = w->find_view(4, false);
        if (group)
            w->push_modal(group, false);
        send(mouse_event(50, 50));
        ASSERT_EQ(w->capture_view.get(), a);
        views_heard();
        // A move within A stays with A.
        send(mouse_event(60, 50));
        EXPECT_EQ(views_heard(), heard_t({{1, 15}}));
        EXPECT_EQ(w->capture_view.get(), a);

        send(mouse_event(250, 50));
        EXPECT_EQ(views_heard(), heard_t({{1, 17}, {1, 1}, {2, 16}, {2, 15}, {2, 0}}));
        EXPECT_EQ(w->capture_view.get(), b);
        EXPECT_EQ(a->mouse_inside, 0);
        EXPECT_EQ(a->selected, 0);
        EXPECT_EQ(b->mouse_inside, 1);
        EXPECT_EQ(b->selected, 1);
        if (group)
            w->pop_modal(group);
        ui::manager()->visible_windows.clear();
        windows.clear();
        unit_flush_deferred_destroy();
    }
}

// Where views of two layers overlap, the higher layer takes a mouse that arrives there first,
// whichever of them the script lists first; a disabled one leaves it to the lower.
TEST_F(UiInputTest, TheHigherLayerIsOfferedTheMouseFirst) {
    for (const char* children : {" my_children[]: .w.v1\n my_children[]: .w.v2\n",
                                 " my_children[]: .w.v2\n my_children[]: .w.v1\n"}) {
        ui::window_u* w = show(children, view_unit("ui::view", 1, 0, 200, 0) +
                                             view_unit("ui::view", 2, 100, 300, 1));
        ASSERT_NE(w, nullptr);
        log.clear();
        send(mouse_event(150, 50));
        EXPECT_EQ(w->capture_view.get(), w->find_view(2, false)) << children;
        EXPECT_EQ(views_heard(), heard_t({{2, 16}, {2, 15}, {2, 0}})) << children;
        send(mouse_event(350, 150));
        w->find_view(2, false)->set_enabled(false);
        log.clear();
        send(mouse_event(150, 50));
        EXPECT_EQ(w->capture_view.get(), w->find_view(1, false)) << children;
        ui::manager()->visible_windows.clear();
        windows.clear();
        unit_flush_deferred_destroy();
    }
}

// A press the window's handler takes for the window does not reach the views.
TEST_F(UiInputTest, APressTheWindowTakesStaysFromTheViews) {
    ui::window_u* w = show(" my_children[]: .w.v1\n", view_unit("ui::view", 1, 0, 200));
    ASSERT_NE(w, nullptr);
    send(mouse_event(50, 50));
    views_heard();
    routing_handler_u::window_takes = ui::NOTIFY_MOUSE_DOWN;
    send(mouse_event(50, 50, 1, true));
    EXPECT_EQ(views_heard(), heard_t());
    routing_handler_u::window_takes = UINT32_MAX;
    send(mouse_event(50, 50, 1, false));
    EXPECT_EQ(views_heard(), heard_t({{1, ui::NOTIFY_MOUSE_UP}}));
}

// Above the capture view, a wheel step goes to the disabled view under the pointer, not to a
// disabled view elsewhere in a higher layer; the capture view gets it after.
TEST_F(UiInputTest, AWheelStepReachesTheDisabledViewUnderThePointer) {
    ui::window_u* w =
        show(" my_children[]: .w.v1\n my_children[]: .w.v2\n my_children[]: .w.v3\n",
             view_unit("ui::view", 1, 0, 200, 0) + view_unit("ui::view", 2, 0, 200, 1) +
                 view_unit("ui::view", 3, 300, 390, 2));
    ASSERT_NE(w, nullptr);
    w->find_view(2, false)->set_enabled(false);
    w->find_view(3, false)->set_enabled(false);
    send(mouse_event(50, 50));
    ASSERT_EQ(w->capture_view.get(), w->find_view(1, false));
    views_heard();
    send(mouse_event(50, 50, 0, true, true));
    EXPECT_EQ(views_heard(), heard_t({{2, 19}, {1, 19}}));
}

// A forced event reaches the modal view wherever the pointer is; the first push takes the UI
// manager's modal lock and the pop that empties the stack releases it; popping a view that is
// not on top does nothing.
TEST_F(UiInputTest, AModalViewGetsForcedEventsAndHoldsTheModalLock) {
    ui::window_u* w = show(" my_children[]: .w.v1\n my_children[]: .w.v2\n",
                           view_unit("ui::view", 1, 0, 100) + view_unit("ui::view", 2, 200, 300));
    ASSERT_NE(w, nullptr);
    ui::view_u* a = w->find_view(1, false);
    ui::view_u* b = w->find_view(2, false);
    send(mouse_event(250, 50));
    views_heard();
    w->push_modal(a, true);
    EXPECT_EQ(ui::manager()->modal_lock.get(), w);
    // The capture view B is dropped: it lies outside the modal view. It keeps the focus until
    // the modal view is selected.
    EXPECT_EQ(views_heard(), heard_t({{2, 17}}));
    EXPECT_EQ(w->capture_view.get(), nullptr);

    send(mouse_event(260, 60, 1, true));
    EXPECT_EQ(views_heard(), heard_t({{1, 16}, {1, 15}, {1, 12}, {2, 1}, {1, 0}}));
    EXPECT_EQ(b->mouse_inside, 0);

    w->push_modal(b, false);
    w->pop_modal(a);
    EXPECT_EQ(w->modal_top(), b);
    w->pop_modal(b);
    EXPECT_EQ(w->modal_top(), a);
    EXPECT_EQ(ui::manager()->modal_lock.get(), w);
    w->pop_modal(a);
    EXPECT_EQ(w->modal_top(), nullptr);
    EXPECT_EQ(ui::manager()->modal_lock.get(), nullptr);
    EXPECT_EQ(w->modal_exclusive, 0);
}

// Press, release, press, release within 0.33 s: a view hears one double click on the second
// release, its window on the second press.
TEST_F(UiInputTest, DoubleClickOnTheSecondReleaseForViewsAndTheSecondPressForWindows) {
    ui::window_u* w = show(" my_children[]: .w.v1\n", view_unit("ui::view", 1, 0, 100));
    ASSERT_NE(w, nullptr);
    send(mouse_event(50, 50));
    const event_t clicks[] = {mouse_event(50, 50, 1, true), mouse_event(50, 50, 1, false),
                              mouse_event(50, 50, 1, true), mouse_event(50, 50, 1, false)};
    std::vector<std::string> doubles;
    log.clear();
    for (int i = 0; i < 4; ++i) {
        send(clicks[i]);
        for (const auto& entry : log)
            if (entry.second == ui::NOTIFY_DOUBLE_CLICK)
                doubles.push_back(std::to_string(i + 1) + ":" + std::to_string(entry.first));
        log.clear();
    }
    EXPECT_EQ(doubles, std::vector<std::string>({"3:1000", "4:1"}));
}

// Tab walks the tab stops in order and wraps, skipping a hidden stop; Shift+Tab walks back and
// wraps to the last; hiding the group of the focused view drops the focus and deselects it.
TEST_F(UiInputTest, TabAndShiftTabWrapAndHidingAGroupDropsTheFocus) {
    ui::window_u* w =
        show(" my_children[]: .w.v1\n my_children[]: .w.v2\n my_children[]: .w.v4\n",
             view_unit("ui::view", 1, 0, 50, 0, 2) + view_unit("ui::view", 2, 60, 100, 0, 0) +
                 "ui::group : .w.v4 {\n id: 4\n my_children[]: .w.v3\n my_children[]: .w.v5\n"
                 " my_parent: .w\n}\n" +
                 view_unit("ui::view", 3, 110, 150, 0, 1, ".w.v4") +
                 view_unit("ui::view", 5, 160, 200, 0, 3, ".w.v4"));
    ASSERT_NE(w, nullptr);
    ui::view_u* hidden = w->find_view(5, false);
    hidden->set_visible(false);
    std::vector<uint32_t> focus;
    for (int i = 0; i < 4; ++i) {
        send(key_event(15, true));
        send(key_event(15, false));
        focus.push_back(w->focus_view.get() ? w->focus_view.get()->id : 0);
    }
    EXPECT_EQ(focus, std::vector<uint32_t>({2, 3, 1, 2}));
    send(key_event(15, true, 0x01));
    EXPECT_EQ(w->focus_view.get(), w->find_view(1, false));
    send(key_event(15, true, 0x10));
    EXPECT_EQ(w->focus_view.get(), w->find_view(1, false));
    send(key_event(15, true, 0x02));
    send(key_event(15, true, 0x02));
    EXPECT_EQ(w->focus_view.get(), w->find_view(2, false));

    send(key_event(15, true));
    ui::view_u* inner = w->find_view(3, false);
    ASSERT_EQ(w->focus_view.get(), inner);
    log.clear();
    static_cast<ui::group_u*>(w->find_view(4, false))->set_visible(false);
    EXPECT_EQ(w->focus_view.get(), nullptr);
    EXPECT_EQ(inner->selected, 0);
    EXPECT_EQ(views_heard(), heard_t({{3, 1}}));
}

// Views of one tab number keep the script's order and are one stop: with nothing focused Tab
// takes the first of them and Shift+Tab the last stop; from either of them Tab and Shift+Tab
// go on to the other tab number. A key nobody takes, with nothing focused, moves nothing.
TEST_F(UiInputTest, ViewsOfOneTabNumberAreOneStop) {
    ui::window_u* w =
        show(" my_children[]: .w.v1\n my_children[]: .w.v2\n my_children[]: .w.v3\n",
             view_unit("ui::view", 1, 0, 50, 0, 1) + view_unit("ui::view", 2, 60, 100, 0, 1) +
                 view_unit("ui::view", 3, 110, 150, 0, 2));
    ASSERT_NE(w, nullptr);
    const auto focus_after = [&](ui::view_u* from, uint8_t modifiers) {
        if (from)
            ui::select_view(from);
        else
            w->drop_focus_view();
        send(key_event(15, true, modifiers));
        return w->focus_view.get() ? w->focus_view.get()->id : 0;
    };
    ui::view_u* v1 = w->find_view(1, false);
    ui::view_u* v2 = w->find_view(2, false);
    EXPECT_EQ(focus_after(nullptr, 0), 1u);
    EXPECT_EQ(focus_after(nullptr, 0x01), 3u);
    EXPECT_EQ(focus_after(v1, 0), 3u);
    EXPECT_EQ(focus_after(v2, 0x01), 3u);
    w->drop_focus_view();
    send(key_event(30, true));
    EXPECT_EQ(w->focus_view.get(), nullptr);
}

// With keys, a hover view takes precedence over the focus view.
TEST_F(UiInputTest, KeysGoToTheHoverViewBeforeTheFocusView) {
    ui::window_u* w = show(" my_children[]: .w.v1\n my_children[]: .w.v2\n",
                           view_unit("ui::view", 1, 0, 100) + view_unit("ui::view", 2, 200, 300));
    ASSERT_NE(w, nullptr);
    ui::view_u* a = w->find_view(1, false);
    ui::view_u* b = w->find_view(2, false);
    b->view_flags = ui::VIEW_HOVER;
    ui::select_view(a);
    b->set_selected(true);
    EXPECT_EQ(w->focus_view.get(), a);
    EXPECT_EQ(w->hover_view.get(), b);
    views_heard();
    send(key_event(30, true));
    EXPECT_EQ(views_heard(), heard_t({{2, 7}}));
    b->set_selected(false);
    EXPECT_EQ(w->hover_view.get(), nullptr);
    views_heard();
    send(key_event(30, true));
    EXPECT_EQ(views_heard(), heard_t({{1, 7}}));
    // A joystick button goes to the focus view; with no modal view nothing else follows.
    event_t joystick;
    joystick.type = ui::EVENT_JOYSTICK;
    joystick.joystick.buttons = 1;
    joystick.joystick.pressed = 1;
    send(joystick);
    EXPECT_EQ(views_heard(), heard_t({{1, ui::NOTIFY_JOY_DOWN}}));
    // A modal view drops a hover view outside it.
    b->set_selected(true);
    ASSERT_EQ(w->hover_view.get(), b);
    w->push_modal(a, false);
    EXPECT_EQ(w->hover_view.get(), nullptr);
    w->pop_modal(a);
}

} // namespace
} // namespace kelvo
