// The button's behaviours and look choice, the templated button, the portal's placement and
// scrolling, the frame's pieces, and texts and frames shifted on move without a new layout.
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_widgets.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvo {
namespace {

using ui::event_t;

// Records the value of every change notification (code 2) of its window's views; takes them
// (answers true) while `takes` is set.
struct press_handler_u : ui::handler_u {
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    static std::vector<std::pair<uint32_t, uint32_t>>* log;
    static bool takes;
    explicit press_handler_u(unit_system_t* system) : ui::handler_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    bool on_event(ui::view_u* source, uint32_t code, const void* data) override {
        if (log && code == ui::NOTIFY_CHANGED)
            log->push_back({source->id, *static_cast<const uint32_t*>(data)});
        return takes && code == ui::NOTIFY_CHANGED;
    }
};
std::vector<std::pair<uint32_t, uint32_t>>* press_handler_u::log = nullptr;
bool press_handler_u::takes = false;
const unit_attribute_t press_handler_u::attributes[] = {
    {&press_handler_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t press_handler_u::descriptor =
    unit_describe("press_handler", "press_handler_u", &unit_create<press_handler_u>,
                  &ui::handler_u::descriptor, press_handler_u::attributes);

std::string button_unit(uint32_t id, const char* type, float l, const std::string& extra = "") {
    return "ui::button : .w.b" + std::to_string(id) + " {\n id: " + std::to_string(id) +
           "\n coords_l: " + std::to_string(l) + "\n coords_r: " + std::to_string(l + 50) +
           "\n coords_t: 30\n coords_b: 0\n button_type: " + type +
           "\n n_kmt: N\n s_kmt: S\n p_kmt: P\n d_kmt: D\n my_parent: .w\n" + extra + "}\n";
}

// The top-left corners of a buffer's visible items.
std::vector<std::pair<float, float>> corners(kmt_buffer_t& items) {
    std::vector<std::pair<float, float>> out;
    items.rewind();
    while (kmt_item_t* item = items.next_item())
        if (!item->hidden())
            out.push_back({item->quad.left, item->quad.top});
    return out;
}

class UiWidgetsTest : public ui_handler_fixture<press_handler_u> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_handler_fixture::SetUp());
        press_handler_u::log = &pressed;
    }
    void TearDown() override {
        press_handler_u::log = nullptr;
        press_handler_u::takes = false;
        ui_handler_fixture::TearDown();
    }

    static ui::button_u* button_of(ui::window_u* w, uint32_t id) {
        return static_cast<ui::button_u*>(w->find_view(id, false));
    }

    // Enter pressed and released on the window.
    static void enter(ui::window_u* w) {
        event_t down = key_event(28, true), up = key_event(28, false);
        w->handle_event(down);
        w->handle_event(up);
    }

    // An image material of a width x height texture.
    void write_material(const char* name, uint32_t width, uint32_t height) {
        image_test::tga_header_t h;
        h.width = uint16_t(width);
        h.height = uint16_t(height);
        const std::string tga = std::string("/t/") + name + ".tga";
        write_file(tga, image_test::tga_header(h) + std::string(width * height * 3, '\x40'));
        tobj_desc::description_t d;
        d.maps = {tga};
        write_file(std::string("/t/") + name + ".tobj", tobj_desc::write(d));
        write_file(std::string("/m/") + name + ".mat",
                   std::string("material : \"dry.void\" { texture : \"/t/") + name + ".tobj\" }\n");
    }

    std::vector<std::pair<uint32_t, uint32_t>> pressed;
};

// A check button toggles once per Enter press and release while selected; a radio button
// unchecks the other radio buttons of its group; a menu button acts on the press.
TEST_F(UiWidgetsTest, CheckRadioAndMenuButtonsActOnEnter) {
    ui::window_u* w = show(" my_children[]: .w.b1\n my_children[]: .w.b2\n my_children[]: .w.b3\n"
                           " my_children[]: .w.b4\n my_children[]: .w.b5\n",
                           button_unit(1, "check", 0) + button_unit(2, "radio", 60) +
                               button_unit(3, "radio", 120) + button_unit(4, "radio", 180) +
                               button_unit(5, "menu", 240));
    ASSERT_NE(w, nullptr);
    ui::select_view(button_of(w, 1));
    enter(w);
    enter(w);
    EXPECT_EQ(pressed, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {1, 0}}));

    pressed.clear();
    for (uint32_t id : {2u, 4u, 3u}) {
        ui::select_view(button_of(w, id));
        enter(w);
    }
    EXPECT_EQ(button_of(w, 2)->checked + button_of(w, 3)->checked + button_of(w, 4)->checked, 1);
    EXPECT_EQ(button_of(w, 3)->checked, 1);

    pressed.clear();
    ui::select_view(button_of(w, 5));
    event_t down = key_event(28, true);
    w->handle_event(down);
    EXPECT_EQ(pressed, (std::vector<std::pair<uint32_t, uint32_t>>{{5, 0}}));
}

// A normal button shows the pressed look while held and is released without its action when
// it loses the selection.
TEST_F(UiWidgetsTest, ANormalButtonThatLosesTheSelectionWhileHeldDoesNotAct) {
    ui::window_u* w = show(" my_children[]: .w.b1\n my_children[]: .w.b2\n",
                           button_unit(1, "normal", 0) + button_unit(2, "normal", 60));
    ASSERT_NE(w, nullptr);
    ui::button_u* b = button_of(w, 1);
    ui::select_view(b);
    event_t down = key_event(28, true), up = key_event(28, false);
    w->handle_event(down);
    EXPECT_EQ(down.type, ui::EVENT_CONSUMED);
    w->update();
    EXPECT_EQ(b->current_look, ui::LOOK_PRESSED);
    ui::select_view(button_of(w, 2));
    w->handle_event(up);
    EXPECT_TRUE(pressed.empty());
    w->update();
    EXPECT_EQ(b->current_look, ui::LOOK_NORMAL);
}

TEST_F(UiWidgetsTest, TheLookFollowsTheButtonsState) {
    ui::window_u* w =
        show(" my_children[]: .w.b1\n my_children[]: .w.b2\n",
             button_unit(1, "check", 0, " s2_kmt: S2\n") + button_unit(2, "check", 60));
    ASSERT_NE(w, nullptr);
    ui::button_u* with_s2 = button_of(w, 1);
    ui::button_u* without = button_of(w, 2);
    struct row_t {
        uint8_t checked, selected, enabled;
        int32_t look_with_s2, look_without;
    } const rows[] = {
        {0, 0, 1, ui::LOOK_NORMAL, ui::LOOK_NORMAL},
        {0, 1, 1, ui::LOOK_SELECTED, ui::LOOK_SELECTED},
        {1, 0, 1, ui::LOOK_PRESSED, ui::LOOK_PRESSED},
        {1, 1, 1, ui::LOOK_SELECTED_CHECKED, ui::LOOK_PRESSED},
        {1, 1, 0, ui::LOOK_DISABLED, ui::LOOK_DISABLED},
    };
    for (const row_t& r : rows) {
        for (ui::button_u* b : {with_s2, without}) {
            b->checked = r.checked;
            b->selected = r.selected;
            b->set_enabled(r.enabled);
        }
        w->update();
        EXPECT_EQ(with_s2->current_look, r.look_with_s2) << int(r.checked) << int(r.selected);
        EXPECT_EQ(without->current_look, r.look_without) << int(r.checked) << int(r.selected);
    }
    with_s2->set_visible(false);
    w->update();
    EXPECT_EQ(with_s2->current_look, ui::LOOK_NONE);
}

// A button common fills its looks from its template: a check button's pressed and
// selected-while-checked looks take the second value.
TEST_F(UiWidgetsTest, AButtonCommonFillsItsLooksFromTheTemplate) {
    write_file("/ui/template/button.sii",
               "SiiNunit\n{\nui::button_template : ui.t.b {\n height: 32\n n_kmt: \"n%0\"\n"
               " s_kmt: \"s%0\"\n s2_kmt: \"s2%0\"\n p_kmt: \"p%0\"\n d_kmt: \"d%0\"\n}\n}\n");
    ASSERT_NO_FATAL_FAILURE(make_template_manager());
    ui::window_u* w = show(" my_children[]: .w.c\n",
                           "ui::button_common : .w.c {\n id: 9\n button_type: check\n"
                           " value: on\n value2: off\n look_template: ui.t.b\n my_parent: .w\n}\n");
    ASSERT_NE(w, nullptr);
    auto* c = static_cast<ui::button_common_u*>(w->find_view(9, false));
    EXPECT_STREQ(c->n_kmt.c_str(), "non");
    EXPECT_STREQ(c->s2_kmt.c_str(), "s2off");
    EXPECT_STREQ(c->p_kmt.c_str(), "poff");
    EXPECT_EQ(c->coords_t - c->coords_b, 32.0f);
    // The second value replaces a value2 that is set; an empty value2 takes the first.
    struct row_t {
        const char* first;
        const char* second;
        const char* value2;
    } const rows[] = {{"A", "", ""}, {"B", "x", "B"}, {"C", "y", "y"}, {"D", "", ""}};
    for (const row_t& r : rows) {
        c->set_values(r.first, r.second);
        EXPECT_STREQ(c->value.c_str(), r.first);
        EXPECT_STREQ(c->value2.c_str(), r.value2) << r.first;
        EXPECT_EQ(std::string(c->p_kmt.c_str()), std::string("p") + r.value2);
    }
    EXPECT_FALSE(c->accepts_attribute("n_kmt"));
}

// A portal lower than its child shows the child's top part after the first update; scrolling
// to (0, -50) puts the child's bottom 50 units below the portal's bottom. A script that cannot
// be loaded leaves the portal empty with an error.
TEST_F(UiWidgetsTest, APortalAlignsItsChildsTopAndScrolls) {
    write_file("/child.sii",
               window_script(" id: 77\n my_children[]: .w.t\n",
                             "ui::text : .w.t {\n text: T\n my_parent: .w\n}\n", 100, 300));
    ui::window_u* w = show(" my_children[]: .w.p\n my_children[]: .w.q\n",
                           "ui::portal : .w.p {\n id: 5\n coords_l: 10\n coords_r: 110\n"
                           " coords_b: 20\n coords_t: 120\n child_path: \"/child.sii\"\n"
                           " my_parent: .w\n}\n"
                           "ui::portal : .w.q {\n id: 6\n child_path: \"/none.sii\"\n"
                           " my_parent: .w\n}\n");
    ASSERT_NE(w, nullptr);
    auto* p = static_cast<ui::portal_u*>(w->find_view(5, false));
    ui::window_u* child = p->child_window();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->host_view.get(), p);
    EXPECT_EQ(messages.texts(MSG_ERROR).back(), "cannot spawn child '/none.sii'");
    EXPECT_EQ(static_cast<ui::portal_u*>(w->find_view(6, false))->child_window(), nullptr);

    w->update();
    EXPECT_EQ(child->coords_t, 120.0f);
    EXPECT_EQ(child->coords_l, 10.0f);
    EXPECT_TRUE(child->is_visible());
    p->scroll_to(0, -50);
    EXPECT_EQ(child->coords_b, -30.0f);
    w->update();
    EXPECT_EQ(child->coords_b, -30.0f);

    // A disabled portal passes no mouse to its child.
    p->set_enabled(false);
    event_t routed = mouse_event(50, 50);
    w->handle_event(routed);
    EXPECT_EQ(child->mouse_inside, 0);
    p->set_enabled(true);

    // Mouse events reach the child only inside the portal.
    event_t inside;
    inside.type = ui::EVENT_MOUSE;
    inside.mouse.x = 50;
    inside.mouse.y = 50;
    p->handle_event(inside);
    EXPECT_EQ(child->mouse_inside, 1);

    // The child is drawn while the portal is shown only.
    for (const bool shown : {true, false}) {
        p->set_visible(shown);
        draw_fixture::log.clear();
        p->render(&context);
        EXPECT_EQ(draw_fixture::log.named("draw_render_items").empty(), !shown);
    }
}

// A change in a portal's window reaches the window's own handler first; what it does not take
// goes on through the portal to the window around it.
TEST_F(UiWidgetsTest, APortalsWindowHandlerTakesTheChangesOfItsViewsFirst) {
    write_file("/child.sii",
               window_script(" window_handler: .c.h\n my_children[]: .w.b8\n",
                             "press_handler : .c.h {\n}\n" + button_unit(8, "normal", 0), 100,
                             50));
    ui::window_u* w = show(" my_children[]: .w.p\n",
                           "ui::portal : .w.p {\n id: 5\n coords_r: 100\n coords_t: 50\n"
                           " child_path: \"/child.sii\"\n my_parent: .w\n}\n");
    ASSERT_NE(w, nullptr);
    ui::window_u* child = static_cast<ui::portal_u*>(w->find_view(5, false))->child_window();
    ASSERT_NE(child, nullptr);
    ui::view_u* button = child->find_view(8, false);
    ASSERT_NE(button, nullptr);
    for (const bool takes : {false, true}) {
        press_handler_u::takes = takes;
        pressed.clear();
        const uint32_t value = 1;
        EXPECT_EQ(button->notify(button, ui::NOTIFY_CHANGED, &value), takes);
        // The child's handler, then (when it leaves it) the outer window's.
        EXPECT_EQ(pressed.size(), takes ? 1u : 2u) << takes;
    }
}

// A portal whose script leads back to a script being spawned, directly or through another
// script, is left empty with an error; the scripts around it still load.
TEST_F(UiWidgetsTest, APortalRefusesAScriptThatSpawnsItself) {
    const auto portal_to = [](const char* path) {
        return window_script(" my_children[]: .w.p\n",
                             std::string("ui::portal : .w.p {\n id: 5\n child_path: \"") + path +
                                 "\"\n my_parent: .w\n}\n");
    };
    write_file("/self.sii", portal_to("/self.sii"));
    write_file("/a.sii", portal_to("/b.sii"));
    write_file("/b.sii", portal_to("/a.sii"));
    struct row_t {
        const char* path;
        const char* refused;
        int spawned;
    } const rows[] = {{"/self.sii", "/self.sii", 0}, {"/a.sii", "/a.sii", 1}};
    for (const row_t& r : rows) {
        messages.lines.clear();
        ui::window_u* w = load(r.path, "w", "");
        ASSERT_NE(w, nullptr) << r.path;
        int spawned = 0;
        ui::window_u* at = w;
        while (ui::window_u* c =
                   static_cast<ui::portal_u*>(at->find_view(5, false))->child_window()) {
            ++spawned;
            at = c;
        }
        EXPECT_EQ(spawned, r.spawned) << r.path;
        EXPECT_EQ(messages.texts(MSG_ERROR).back(),
                  std::string("cannot spawn child '") + r.refused + "': it is already being loaded")
            << r.path;
    }
    // A chain of distinct scripts ends at the cap.
    for (uint32_t i = 0; i <= ui::MAX_PORTAL_DEPTH; ++i)
        write_file("/c" + std::to_string(i) + ".sii",
                   portal_to(("/c" + std::to_string(i + 1) + ".sii").c_str()));
    ui::window_u* at = load("/c0.sii", "w", "");
    ASSERT_NE(at, nullptr);
    uint32_t spawned = 0;
    while (ui::window_u* c = static_cast<ui::portal_u*>(at->find_view(5, false))->child_window()) {
        ++spawned;
        at = c;
    }
    EXPECT_EQ(spawned, ui::MAX_PORTAL_DEPTH - 1);
    EXPECT_EQ(messages.texts(MSG_ERROR).back(),
              "cannot spawn child '/c8.sii': portals nest deeper than 8 scripts");
}

// Pieces are made only when the frame's size allows them; the markup is exact.
TEST_F(UiWidgetsTest, AFrameMakesPiecesOnlyWhenItsSizeSuffices) {
    write_material("corner", 16, 8);
    write_material("edge", 16, 8);
    write_material("vedge", 8, 8);
    write_material("hedge", 16, 4);
    const auto frame = [](const char* name, float width, float height, const char* extra) {
        return std::string("ui::frame : .w.") + name + " {\n coords_r: " + std::to_string(width) +
               "\n coords_t: " + std::to_string(height) + "\n " + extra + "\n my_parent: .w\n}\n";
    };
    const char* inside = "corner: \"/m/corner.mat\"\n hline: \"/m/hedge.mat\"\n"
                         " vline: \"/m/vedge.mat\"\n inside: \"/m/edge.mat\"\n";
    ui::window_u* w =
        show(" my_children[]: .w.a\n my_children[]: .w.b\n my_children[]: .w.c\n"
             " my_children[]: .w.d\n my_children[]: .w.e\n",
             frame("a", 40, 20, "corner: \"/m/corner.mat\"") +
                 frame("b", 12, 6,
                       "corner: \"/m/corner.mat\"\n hline: \"/m/edge.mat\"\n"
                       " vline: \"/m/edge.mat\"\n inside: \"/m/edge.mat\"") +
                 frame("c", 40, 20,
                       "corner: \"/m/corner.mat\"\n hline: \"/m/edge.mat\"\n"
                       " vline: \"/m/edge.mat\"\n color: 0x80FF0000") +
                 frame("d", 40, 20, inside) +
                 frame("e", 40, 20, (inside + std::string(" inside_inset: false")).c_str()));
    ASSERT_NE(w, nullptr);
    auto* a = static_cast<ui::frame_u*>(w->child(0));
    auto* b = static_cast<ui::frame_u*>(w->child(1));
    auto* c = static_cast<ui::frame_u*>(w->child(2));
    EXPECT_EQ(a->corner_piece.width, 8u);
    EXPECT_EQ(a->corner_piece.height, 4u);
    EXPECT_EQ(a->corner_markup(),
              "<COLOR VALUE=FFFFFFFF><IMG SRC=/m/corner.mat LEFT=0.5 TOP=0.5 WIDTH=8 HEIGHT=4>"
              "<RET><OFFSET VSHIFT=16.0><IMG SRC=/m/corner.mat LEFT=0.5 BOTTOM=0.5 WIDTH=8 "
              "HEIGHT=4><RET><OFFSET HSHIFT=32.0><IMG SRC=/m/corner.mat TOP=0.5 RIGHT=0.5 "
              "WIDTH=8 HEIGHT=4><RET><OFFSET VSHIFT=16.0 HSHIFT=32.0><IMG SRC=/m/corner.mat "
              "RIGHT=0.5 BOTTOM=0.5 WIDTH=8 HEIGHT=4>");
    EXPECT_EQ(a->hline_markup() + a->vline_markup() + a->inside_markup(), "");
    // 12 x 6 is narrower than two corners (16) and lower than two corners (8): no edges; the
    // inside inset by 8 and 4 does not fit either.
    EXPECT_EQ(b->hline_markup() + b->vline_markup() + b->inside_markup(), "");
    EXPECT_EQ(c->hline_markup(),
              "<COLOR VALUE=80FF0000><OFFSET HSHIFT=8.0><IMG SRC=/m/edge.mat XSCALE=REPEAT "
              "TOP=0.5 WIDTH=24.0 HEIGHT=4><RET><OFFSET HSHIFT=8.0 VSHIFT=16.0><IMG "
              "SRC=/m/edge.mat XSCALE=REPEAT BOTTOM=0.5 WIDTH=24.0 HEIGHT=4>");
    EXPECT_EQ(c->vline_markup(),
              "<COLOR VALUE=80FF0000><OFFSET VSHIFT=4.0><IMG SRC=/m/edge.mat YSCALE=REPEAT "
              "LEFT=0.5 WIDTH=8 HEIGHT=12.0><RET><OFFSET HSHIFT=32.0 VSHIFT=4.0><IMG "
              "SRC=/m/edge.mat YSCALE=REPEAT RIGHT=0.5 WIDTH=8 HEIGHT=12.0>");
    // The inside is inset by the narrower of corner and edge on each axis, or not at all.
    EXPECT_EQ(static_cast<ui::frame_u*>(w->child(3))->inside_markup(),
              "<COLOR VALUE=FFFFFFFF><OFFSET HSHIFT=4 VSHIFT=2><IMG SRC=/m/edge.mat "
              "XSCALE=STRETCH YSCALE=STRETCH WIDTH=32.0 HEIGHT=16.0>");
    EXPECT_EQ(static_cast<ui::frame_u*>(w->child(4))->inside_markup(),
              "<COLOR VALUE=FFFFFFFF><OFFSET HSHIFT=0 VSHIFT=0><IMG SRC=/m/edge.mat "
              "XSCALE=STRETCH YSCALE=STRETCH WIDTH=40.0 HEIGHT=20.0>");
    // In pixel mode the frame measures its size in pixels of the screen.
    c->p2p_kmt = true;
    ui::set_screen_size(2048, 768);
    EXPECT_NE(c->hline_markup().find("WIDTH=64.0"), std::string::npos);
    EXPECT_NE(c->vline_markup().find("HEIGHT=12.0"), std::string::npos);
    c->p2p_kmt = false;
    ui::set_screen_size(1024, 768);

    w->update();
    EXPECT_EQ(corners(a->items).size(), 4u);
    EXPECT_EQ(corners(c->items).size(), 8u);
    const auto tiled = corners(c->items);
    c->tile = false;
    c->on_change(ui::CHANGE_CONTENT);
    w->update();
    EXPECT_EQ(corners(c->items), tiled);

    // A wider rectangle rebuilds every piece with longer edges.
    c->coords_r = 60;
    c->on_change(ui::CHANGE_RECT);
    EXPECT_EQ(c->rebuild, 1);
    w->update();
    EXPECT_NE(c->hline_markup().find("WIDTH=44.0"), std::string::npos);
    EXPECT_EQ(corners(c->items).size(), 8u);
}

// Texts and frames moved by move_by keep their layout and only shift their items; a changed
// rectangle lays a text out again.
TEST_F(UiWidgetsTest, MovedTextsAndFramesShiftTheirItems) {
    write_material("corner", 16, 8);
    ui::window_u* w = show(" my_children[]: .w.t\n my_children[]: .w.f\n",
                           "ui::text : .w.t {\n text: AB\n my_parent: .w\n}\n"
                           "ui::frame : .w.f {\n corner: \"/m/corner.mat\"\n my_parent: .w\n}\n");
    ASSERT_NE(w, nullptr);
    auto* t = static_cast<ui::text_u*>(w->child(0));
    auto* f = static_cast<ui::frame_u*>(w->child(1));
    w->update();
    ASSERT_EQ(t->built, 1);
    ASSERT_EQ(f->rebuild, 0);
    const auto text_before = corners(t->items);
    const auto frame_before = corners(f->items);
    ASSERT_FALSE(text_before.empty());
    t->move_by(5, -3, 3);
    f->move_by(5, -3, 3);
    EXPECT_EQ(t->built, 1);
    EXPECT_EQ(f->rebuild, 0);
    const auto text_after = corners(t->items);
    ASSERT_EQ(text_after.size(), text_before.size());
    for (size_t i = 0; i < text_after.size(); ++i) {
        EXPECT_EQ(text_after[i].first, text_before[i].first + 5);
        EXPECT_EQ(text_after[i].second, text_before[i].second - 3);
    }
    const auto frame_after = corners(f->items);
    ASSERT_EQ(frame_after.size(), frame_before.size());
    for (size_t i = 0; i < frame_after.size(); ++i)
        EXPECT_EQ(frame_after[i].first, frame_before[i].first + 5);
    t->on_change(ui::CHANGE_RECT);
    EXPECT_EQ(t->built, 0);
}

} // namespace
} // namespace kelvo
