// Sliders (value, keys, dragging, paging, a handle without travel), lists (page size, scrolling
// with the attached slider, choosing and its notifications, finding, a list without cells, looks
// as plain substitution), drop lists (open, Escape, choosing, quiet) and button rows (tokens,
// widths and alignment, ids, kept states).
#include "render/front/gfx_buffer.h"
#include "ui/templates/ui_looks.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_button_row.h"
#include "ui/widgets/ui_list.h"
#include "ui/widgets/ui_slider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace kelvo {
namespace {

using ui::event_t;

// Records every notification its window hands on: (source id, code, list index or value).
struct log_handler_u : ui::handler_u {
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    static std::vector<std::tuple<uint32_t, uint32_t, int32_t>>* log;
    static std::vector<std::string> item_texts; // the item texts of the list notifications
    explicit log_handler_u(unit_system_t* system) : ui::handler_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    bool on_event(ui::view_u* source, uint32_t code, const void* data) override {
        if (!log || (code >= ui::NOTIFY_MOUSE_DOWN && code <= ui::NOTIFY_MOUSE_LEAVE) ||
            code >= ui::NOTIFY_CONTENT_CHANGED)
            return false;
        int32_t detail = -1;
        if (code >= 20 && code <= 24 && data) {
            const auto* n = static_cast<const ui::list_notify_t*>(data);
            detail = int32_t(n->index);
            item_texts.emplace_back(n->text ? n->text : "");
        } else if (code == ui::NOTIFY_CHANGED && data)
            detail = *static_cast<const int32_t*>(data);
        log->emplace_back(source->id, code, detail);
        return false;
    }
};
std::vector<std::tuple<uint32_t, uint32_t, int32_t>>* log_handler_u::log = nullptr;
std::vector<std::string> log_handler_u::item_texts;
const unit_attribute_t log_handler_u::attributes[] = {
    {&log_handler_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t log_handler_u::descriptor =
    unit_describe("log_handler", "log_handler_u", &unit_create<log_handler_u>,
                  &ui::handler_u::descriptor, log_handler_u::attributes);

constexpr uint16_t KEY_ESC = 0x01, KEY_RIGHT_ARROW = 0xCD, KEY_UP_ARROW = 0xC8,
                   KEY_DOWN_ARROW = 0xD0;

class UiListTest : public ui_handler_fixture<log_handler_u> {
  protected:
    void SetUp() override {
        show_width = 1024;
        show_height = 400;
        ASSERT_NO_FATAL_FAILURE(ui_handler_fixture::SetUp());
        log_handler_u::log = &log;
    }
    void TearDown() override {
        log_handler_u::log = nullptr;
        ui_handler_fixture::TearDown();
    }

    static std::string list_unit(const std::string& name, uint32_t id, float height,
                                 const std::string& extra = "", const char* type = "ui::list",
                                 const char* parent = ".w") {
        return std::string(type) + " : " + name + " {\n id: " + std::to_string(id) +
               "\n coords_r: 200\n coords_t: " + std::to_string(height) +
               "\n coords_b: 0\n my_parent: " + parent + "\n" + extra + "}\n";
    }

    // Drop list 6 ".w.d" of 200 x 30 units at 200 with its list 7, 96 units high.
    static std::string droplist_unit(const std::string& parent) {
        return "ui::droplist : .w.d {\n id: 6\n coords_r: 200\n coords_t: 230\n"
               " coords_b: 200\n list_management: true\n my_children[]: .w.d.l\n"
               " my_parent: " +
               parent + "\n}\n" + list_unit(".w.d.l", 7, 96, "", "ui::list", ".w.d");
    }

    static void fill(ui::list_u* list, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            ui::list_item_t item;
            item.text = "item" + std::to_string(i);
            item.user_data = 100 + i;
            item.mask = ui::LIST_FIELD_TEXT | ui::LIST_FIELD_USER_DATA;
            list->add_item(item);
        }
    }

    // Sends the view its own mouse notification of the event.
    static void press(ui::view_u* v, uint32_t code, event_t e) { v->notify(v, code, &e.mouse); }

    // Shows slider 4 with the extra attributes and presses its track 150 units from its
    // start, past the handle: at (150, 10), or (10, 50) when vertical.
    ui::slider_u* press_track(const std::string& extra, bool vertical = false);

    std::vector<std::tuple<uint32_t, uint32_t, int32_t>> log;
};

// Slider 4 ".w.s": horizontal, 200 x 20 (or vertical, 20 x 200), with a 20-unit image handle:
// travel 180.
std::string slider_unit(const std::string& extra = "", bool vertical = false) {
    return std::string("ui::slider : .w.s {\n id: 4\n") +
           (vertical ? " coords_r: 20\n coords_t: 200\n" : " coords_r: 200\n coords_t: 20\n") +
           " coords_b: 0\n"
           " n_kmt: \"<img src=/m/img.mat width=20 height=20>\"\n"
           " s_kmt: \"<img src=/m/img.mat width=20 height=20>\"\n"
           " p_kmt: \"<img src=/m/img.mat width=20 height=20>\"\n" +
           extra + " my_parent: .w\n}\n";
}

TEST_F(UiListTest, SliderValueRangeAndKeys) {
    ui::window_u* w = show(" my_children[]: .w.s\n", slider_unit(" tick: 10\n"));
    ASSERT_NE(w, nullptr);
    auto* s = static_cast<ui::slider_u*>(w->find_view(4, false));
    s->update();
    EXPECT_EQ(s->travel, 180);
    s->set_value(50, false);
    EXPECT_FLOAT_EQ(s->position, 0.5f);
    EXPECT_EQ(s->value(), 50);
    EXPECT_EQ(s->set_value(150, true), 50);
    EXPECT_FLOAT_EQ(s->position, 1.0f);
    EXPECT_EQ(log.back(), std::make_tuple(4u, 2u, 100));

    s->set_value(30, false);
    s->selected = 1;
    event_t right = key_event(KEY_RIGHT_ARROW, false);
    s->handle_event(right);
    EXPECT_EQ(s->value(), 40);
    EXPECT_EQ(right.type, uint32_t(ui::EVENT_CONSUMED));

    // The value is the position on the range rounded half up.
    struct rounding_t {
        int32_t min, max;
        float position;
        int32_t value;
    } const rounding[] = {
        {0, 2, 0.25f, 1}, {0, 100, 0.125f, 13}, {0, 100, 0.124f, 12}, {-3, 9, 0.125f, -1}};
    for (const rounding_t& r : rounding) {
        s->min = r.min;
        s->max = r.max;
        s->position = r.position;
        EXPECT_EQ(s->value(), r.value) << r.min << " " << r.max << " " << r.position;
    }

    s->max = s->min = 5;
    s->set_value(9, false);
    EXPECT_EQ(s->position, 0.0f);
    event_t again = key_event(KEY_RIGHT_ARROW, false);
    s->handle_event(again);
    EXPECT_EQ(s->value(), 5);
}

// Dragging makes the slider the exclusive modal view; without action_on_drag one value
// notification is sent, at the end. A handle as long as its track gives the minimum.
TEST_F(UiListTest, SliderDragAndAHandleWithoutTravel) {
    ui::window_u* w =
        show(" my_children[]: .w.s\n my_children[]: .w.z\n",
             slider_unit() + "ui::slider : .w.z {\n id: 5\n coords_r: 200\n coords_t: 60\n"
                             " coords_b: 40\n n_kmt: \"<img src=/m/img.mat width=200 height=20>\"\n"
                             " my_parent: .w\n}\n");
    ASSERT_NE(w, nullptr);
    auto* s = static_cast<ui::slider_u*>(w->find_view(4, false));
    s->update();
    press(s, ui::NOTIFY_MOUSE_DOWN, mouse_event(10, 10, 1, true));
    EXPECT_TRUE(s->dragging);
    EXPECT_EQ(w->modal_top(), s);
    press(s, ui::NOTIFY_MOUSE_MOVE, mouse_event(100, 10, 1, true));
    EXPECT_EQ(s->value(), 50); // handle left at 90 of a travel of 180
    press(s, ui::NOTIFY_MOUSE_UP, mouse_event(100, 10, 1, false));
    EXPECT_FALSE(s->dragging);
    EXPECT_EQ(w->modal_top(), nullptr);
    EXPECT_EQ(log, (std::vector<std::tuple<uint32_t, uint32_t, int32_t>>{
                       {4, 5, -1}, {4, 2, 50}, {4, 6, -1}}));

    auto* z = static_cast<ui::slider_u*>(w->find_view(5, false));
    z->update();
    EXPECT_EQ(z->travel, 0);
    z->set_value(70, false);
    press(z, ui::NOTIFY_MOUSE_DOWN, mouse_event(150, 50, 1, true));
    ASSERT_TRUE(z->dragging);
    press(z, ui::NOTIFY_MOUSE_MOVE, mouse_event(180, 50, 1, true));
    EXPECT_EQ(z->value(), 0);
    z->min = -3;
    z->max = 9;
    for (float x : {-20.0f, 0.0f, 100.0f, 250.0f})
        EXPECT_EQ(z->point_value(x, 50), -3.0) << x;
    // With travel the point maps onto the range, ties to even.
    EXPECT_EQ(s->point_value(90, 10), 50.0);
    EXPECT_EQ(s->point_value(-5, 10), 0.0);
    EXPECT_EQ(s->point_value(400, 10), 100.0);
}

ui::slider_u* UiListTest::press_track(const std::string& extra, bool vertical) {
    ui::window_u* w = show(" my_children[]: .w.s\n", slider_unit(extra, vertical));
    auto* s = w ? static_cast<ui::slider_u*>(w->find_view(4, false)) : nullptr;
    if (!s)
        return nullptr;
    s->update();
    s->last_mouse_x = vertical ? 10 : 150;
    s->last_mouse_y = vertical ? 50 : 10;
    press(s, ui::NOTIFY_MOUSE_DOWN, mouse_event(s->last_mouse_x, s->last_mouse_y, 1, true));
    return s;
}

// Paging by a tick of 10 toward the mouse stops at the largest step whose handle covers it,
// along either axis.
TEST_F(UiListTest, SliderPagesTowardTheMouse) {
    for (const bool vertical : {false, true}) {
        ui::slider_u* s = press_track(" tick: 10\n", vertical);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->paging);
        EXPECT_FALSE(s->paging_toward_min);
        const auto page = [s] {
            std::vector<int32_t> values;
            for (int i = 0; i < 20 && s->paging; ++i) {
                s->paging_countdown = 0;
                s->update();
                values.push_back(s->value());
            }
            return values;
        };
        EXPECT_EQ(page(), (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 70, 80})) << vertical;
        // From the far end the same press pages back toward the minimum.
        s->set_value(100, false);
        s->update();
        press(s, ui::NOTIFY_MOUSE_DOWN, mouse_event(s->last_mouse_x, s->last_mouse_y, 1, true));
        ASSERT_TRUE(s->paging);
        EXPECT_TRUE(s->paging_toward_min);
        EXPECT_EQ(page(), (std::vector<int32_t>{90, 80})) << vertical;
        windows.clear();
        unit_flush_deferred_destroy();
    }
}

// Ticks and margins at the ends of their types step by the whole range in the right
// direction, page in one bounded search, and leave a handle without travel.
TEST_F(UiListTest, SliderTicksAndMarginsAtTheEndsOfTheirTypes) {
    for (const char* tick : {"2147483647", "2000000000", "4294967295"}) {
        ui::window_u* w = show(" my_children[]: .w.l\n",
                               list_unit(".w.l", 3, 128, " my_children[]: .w.l.s\n") +
                                   "ui::slider : .w.l.s {\n id: 8\n coords_l: 200\n coords_r: 220\n"
                                   " coords_t: 128\n tick: " +
                                   tick + "\n my_parent: .w.l\n}\n");
        ASSERT_NE(w, nullptr);
        auto* l = static_cast<ui::list_u*>(w->find_view(3, false));
        fill(l, 10);
        auto* s = l->slider_view();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->tick, uint32_t(std::strtoul(tick, nullptr, 10)));
        l->scroll_to(3);
        l->notify(l->item_buttons[0].get(), ui::NOTIFY_WHEEL_DOWN, nullptr);
        EXPECT_EQ(l->first, 6) << tick;
        l->notify(l->item_buttons[0].get(), ui::NOTIFY_WHEEL_UP, nullptr);
        EXPECT_EQ(l->first, 0) << tick;
        s->selected = 1;
        event_t down = key_event(KEY_DOWN_ARROW, false);
        s->handle_event(down);
        EXPECT_EQ(s->value(), 6) << tick;
        event_t up = key_event(KEY_UP_ARROW, false);
        s->handle_event(up);
        EXPECT_EQ(s->value(), 0) << tick;
        windows.clear();
        unit_flush_deferred_destroy();
    }

    // One page step of a huge tick ends at the largest step whose handle covers the mouse; a
    // tick of one steps by one.
    for (const auto& [tick, paged, still_paging] :
         {std::tuple<const char*, int32_t, bool>{"2000000000", 83, false}, {"1", 1, true}}) {
        ui::slider_u* s = press_track(std::string(" tick: ") + tick + "\n");
        ASSERT_NE(s, nullptr);
        s->update();
        EXPECT_EQ(s->value(), paged) << tick;
        EXPECT_EQ(s->paging != 0, still_paging) << tick;
        windows.clear();
        unit_flush_deferred_destroy();
    }

    for (const char* margin : {"2147483647", "-2147483648"}) {
        ui::window_u* w =
            show(" my_children[]: .w.s\n", slider_unit(std::string(" margin: ") + margin + "\n"));
        ASSERT_NE(w, nullptr);
        auto* s = static_cast<ui::slider_u*>(w->find_view(4, false));
        s->update();
        EXPECT_EQ(s->travel, margin[0] == '-' ? INT32_MAX : 0) << margin;
        windows.clear();
        unit_flush_deferred_destroy();
    }
}

// While dragged, a slider's handle is drawn directly: on a 1280 x 720 screen a centred
// keep-aspect window draws it 170 units right of where it draws it at 4:3, as the window draws
// its other items; with a target the handle goes to the target.
TEST_F(UiListTest, ADraggedHandleOfAKeepAspectWindowIsDrawnOnceMoved) {
    write_file("/k.sii",
               window_script(" keep_aspect: center\n my_children[]: .w.s\n", slider_unit()));
    ui::window_u* w = load("/k.sii", "k", "");
    ASSERT_NE(w, nullptr);
    ui::manager()->show_window(w, 0);
    auto* s = static_cast<ui::slider_u*>(w->find_view(4, false));
    // The left edge of the handle drawn while dragging.
    const auto dragged_left = [&] {
        w->update();
        press(s, ui::NOTIFY_MOUSE_DOWN, mouse_event(10, 10, 1, true));
        EXPECT_TRUE(s->dragging);
        w->update();
        s->render(nullptr);
        const uint32_t once = w->render_items.protos.count();
        s->render(nullptr); // every frame draws the handle again
        EXPECT_EQ(w->render_items.protos.count(), 2 * once);
        const float left = queued_left(w->render_items);
        EXPECT_GT(w->render_items.protos.count(), 0u);
        gfx_release_protos(&w->render_items);
        draw_fixture::log.clear();
        s->render(&context);
        EXPECT_FALSE(draw_fixture::log.named("draw_render_items").empty());
        press(s, ui::NOTIFY_MOUSE_UP, mouse_event(10, 10, 1, false));
        return left;
    };
    const float narrow = dragged_left();
    ui::set_screen_size(1280, 720);
    ui::manager()->broadcast_recache();
    ASSERT_EQ(w->space.x_offset, 170.0f);
    EXPECT_NEAR(dragged_left() - narrow, 170.0f, 1.0f);
}

TEST_F(UiListTest, PageSizeFromHeightGapAndColumns) {
    struct case_t {
        float height;
        std::string extra;
        uint32_t rows, columns;
        bool capped = false;
    } const cases[] = {
        {100, "", 3, 1},
        {100, " item_gap: 4\n", 2, 1},
        {31, "", 0, 1},
        {100, " multi_column: true\n item_width: 64\n item_gap: 4\n", 2, 3},
        {100, " multi_column: true\n item_width: 500\n", 3, 0},
        {100, " item_height: -5\n", 0, 1},
        {100, " item_height: 0\n", 0, 1},
        {1024, " item_height: 1\n", ui::MAX_GENERATED_VIEWS, 1},
        {100, " item_height: 0.01\n", ui::MAX_GENERATED_VIEWS, 1, true},
        {100, " multi_column: true\n item_width: 0.0001\n item_height: 50\n", 1,
         ui::MAX_GENERATED_VIEWS, true},
    };
    for (const case_t& c : cases) {
        messages.lines.clear();
        ui::window_u* w = show(" my_children[]: .w.l\n", list_unit(".w.l", 3, c.height, c.extra));
        ASSERT_NE(w, nullptr);
        auto* l = static_cast<ui::list_u*>(w->find_view(3, false));
        fill(l, 10);
        EXPECT_EQ(l->rows, c.rows) << c.height << c.extra;
        EXPECT_EQ(l->first, c.rows * c.columns ? 0 : -1) << c.extra;
        EXPECT_EQ(messages.count("[ui] List '' has room for more than 1024 item buttons; the "
                                 "rest stays empty.",
                                 MSG_ERROR),
                  c.capped ? 1u : 0u)
            << c.extra;
        EXPECT_EQ(l->columns, c.columns) << c.extra;
        ASSERT_EQ(l->item_buttons.size(), std::max<size_t>(c.rows * c.columns, 1)) << c.extra;
        EXPECT_FALSE(l->accepts_child(l->item_buttons[0].get()));
        if (c.columns == 3) {
            ui::button_u* b = l->item_buttons[5].get();
            EXPECT_EQ(b->id, 5u);
            EXPECT_EQ(b->coords_l, 136.0f); // column 2
            EXPECT_EQ(b->coords_t, 64.0f);  // row 1
        }
        if (c.rows == 0) {
            EXPECT_FALSE(l->item_buttons[0].get()->visible);
        }
        windows.clear();
        unit_flush_deferred_destroy();
    }
}

// Ten items on four rows: scrolling keeps the last page full and the slider follows.
TEST_F(UiListTest, ScrollingWithTheAttachedSlider) {
    ui::window_u* w =
        show(" my_children[]: .w.l\n",
             list_unit(".w.l", 3, 128, " my_children[]: .w.l.s\n") +
                 "ui::slider : .w.l.s {\n id: 8\n coords_l: 200\n coords_r: 220\n coords_t: 128\n"
                 " my_parent: .w.l\n}\n");
    ASSERT_NE(w, nullptr);
    auto* l = static_cast<ui::list_u*>(w->find_view(3, false));
    fill(l, 10);
    ASSERT_EQ(l->item_buttons.size(), 4u);
    auto* s = l->slider_view();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->max, 6);
    EXPECT_TRUE(s->action_on_drag);
    EXPECT_TRUE(l->scroll_to(8));
    EXPECT_EQ(l->first, 6);
    EXPECT_EQ(s->value(), 6);
    EXPECT_EQ(l->item_buttons[3].get()->id, 9u);
    EXPECT_TRUE(l->scroll_to(2));
    EXPECT_EQ(l->first, 2);
    EXPECT_FALSE(l->scroll_to(10));
    // The highlighted row keeps its place: the item there is left and the new one entered.
    l->notify(l->item_buttons[1].get(), ui::NOTIFY_SELECTED, nullptr);
    log.clear();
    EXPECT_TRUE(l->scroll_to(4));
    EXPECT_EQ(log, (std::vector<std::tuple<uint32_t, uint32_t, int32_t>>{
                       {3, ui::NOTIFY_ITEM_LEFT, 3}, {3, ui::NOTIFY_ITEM_ENTERED, 5}}));
    // Wheel down from the last page changes nothing.
    l->scroll_to(8);
    EXPECT_TRUE(l->notify(l->item_buttons[0].get(), ui::NOTIFY_WHEEL_DOWN, nullptr));
    EXPECT_EQ(l->first, 6);
    l->notify(l->item_buttons[0].get(), ui::NOTIFY_WHEEL_UP, nullptr);
    EXPECT_EQ(l->first, 5);
}

TEST_F(UiListTest, ChoosingFindingAndPlainLooks) {
    ui::window_u* w =
        show(" my_children[]: .w.l\n", list_unit(".w.l", 3, 128, " n_kmt: \"100% <%s> %d\"\n"));
    ASSERT_NE(w, nullptr);
    auto* l = static_cast<ui::list_u*>(w->find_view(3, false));
    l->select_item(-1);
    EXPECT_TRUE(log.empty());
    fill(l, 6);
    ui::list_item_t odd;
    odd.text = "a%sb%x";
    odd.mask = ui::LIST_FIELD_TEXT;
    EXPECT_EQ(l->add_item(odd), 6u);
    ASSERT_EQ(l->item_buttons.size(), 4u);
    // The item text replaces the first "%s" only; every other "%" stays.
    l->scroll_to(6);
    EXPECT_STREQ(l->item_buttons[3].get()->n_kmt.c_str(), "100% <a%sb%x> %d");

    l->item_buttons[0].get()->press(); // item 3
    l->item_buttons[0].get()->press();
    EXPECT_TRUE(l->select_item(0)); // scrolls back
    EXPECT_EQ(l->first, 0);
    EXPECT_EQ(log, (std::vector<std::tuple<uint32_t, uint32_t, int32_t>>{
                       {3, 22, 3}, {3, 23, 3}, {3, 22, 3}, {3, 23, 3}, {3, 22, 0}}));
    EXPECT_TRUE(l->item_buttons[0].get()->checked);
    // Choosing and unchoosing item 0 name it.
    EXPECT_EQ(log_handler_u::item_texts.back(), "item0");
    EXPECT_TRUE(l->select_item(1));
    EXPECT_EQ(std::vector<std::string>(log_handler_u::item_texts.end() - 2,
                                       log_handler_u::item_texts.end()),
              (std::vector<std::string>{"item0", "item1"}));
    EXPECT_FALSE(l->select_item(7));
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{"select_item: invalid index"});

    ui::list_find_t q;
    q.text = "item";
    q.mode = ui::LIST_FIND_TEXT;
    EXPECT_EQ(l->find_item(q), -1);
    q.prefix = 1;
    EXPECT_EQ(l->find_item(q), 0);
    q.mode = ui::LIST_FIND_USER_DATA;
    q.key = 104;
    EXPECT_EQ(l->find_item(q), 4);
}

// Mouse events routed by the manager reach the generated item buttons: the pointer over an
// item selects its button, a click there chooses the item.
TEST_F(UiListTest, MouseOverAndClickOnAnItemThroughTheWindow) {
    ui::window_u* w = show(" my_children[]: .w.l\n", list_unit(".w.l", 3, 128));
    ASSERT_NE(w, nullptr);
    auto* l = static_cast<ui::list_u*>(w->find_view(3, false));
    fill(l, 6);
    const auto send = [](event_t e) {
        ui::manager()->queue_event(e);
        ui::manager()->dispatch_events();
    };
    // Item 1 is the second row, 96 to 64 units up.
    const float x = 100.0f, y = 80.0f;
    send(mouse_event(x, y, 0, false));
    ASSERT_EQ(l->item_buttons.size(), 4u);
    ui::button_u* b = l->item_buttons[1].get();
    EXPECT_TRUE(b->selected);
    send(mouse_event(x, y, 1, true));
    send(mouse_event(x, y, 1, false));
    EXPECT_TRUE(b->checked);
    EXPECT_EQ(l->chosen, 1);
    EXPECT_NE(std::find(log.begin(), log.end(), std::make_tuple(3u, 22u, 1)), log.end());
}

// A list too low for one row has no button to press: the choice is made and reported anyway.
TEST_F(UiListTest, SelectingOnAListWithoutCells) {
    ui::window_u* w = show(" my_children[]: .w.l\n", list_unit(".w.l", 3, 31));
    ASSERT_NE(w, nullptr);
    auto* l = static_cast<ui::list_u*>(w->find_view(3, false));
    fill(l, 3);
    EXPECT_TRUE(l->select_item(2));
    EXPECT_TRUE(l->select_item(1));
    EXPECT_EQ(l->chosen, 1);
    EXPECT_EQ(log, (std::vector<std::tuple<uint32_t, uint32_t, int32_t>>{
                       {3, 22, 2}, {3, 23, 2}, {3, 22, 1}}));
}

// A layer change moves the generated buttons in the window's layer list, so the list stays
// ordered by layer with one batch per layer. The item buttons are never found with the check
// flag nor counted as the list's children.
TEST_F(UiListTest, GeneratedButtonsFollowTheLayerAndStayHidden) {
    ui::window_u* w = show(" my_children[]: .w.l\n my_children[]: .w.s\n my_children[]: .w.d\n",
                           list_unit(".w.l", 3, 128, " my_children[]: .w.l.s\n") +
                               "ui::slider : .w.l.s {\n id: 8\n coords_l: 200\n coords_r: 220\n"
                               " coords_t: 128\n my_parent: .w.l\n}\n"
                               "ui::slider : .w.s {\n id: 4\n layer: 2\n coords_r: 20\n"
                               " coords_t: 200\n my_parent: .w\n}\n"
                               "ui::droplist : .w.d {\n id: 6\n coords_l: 300\n coords_r: 400\n"
                               " coords_t: 230\n coords_b: 200\n my_parent: .w\n}\n");
    ASSERT_NE(w, nullptr);
    auto* l = static_cast<ui::list_u*>(w->find_view(3, false));
    auto* d = static_cast<ui::droplist_u*>(w->find_view(6, false));
    fill(l, 10);
    w->update();
    ASSERT_EQ(l->item_buttons.size(), 4u);
    EXPECT_EQ(l->find_view(1, false), l->item_buttons[1].get());
    EXPECT_EQ(l->find_view(1, true), nullptr);
    EXPECT_EQ(l->accepted_children, 1u); // the slider only

    w->move_to_layer(l, 3);
    l->on_change(ui::CHANGE_LAYER);
    w->move_to_layer(d, 1);
    d->on_change(ui::CHANGE_LAYER);
    ASSERT_NE(d->button(), nullptr);
    EXPECT_EQ(d->button()->layer, 1);
    std::vector<int32_t> layers;
    for (const auto& link : w->layer_list)
        if (link.get())
            layers.push_back(link.get()->layer);
    EXPECT_TRUE(std::is_sorted(layers.begin(), layers.end()));
    EXPECT_EQ(std::count(layers.begin(), layers.end(), 3), 5); // the list and its four buttons
    std::vector<int32_t> batch_layers;
    for (const ui::layer_batch_t& b : w->batches) {
        batch_layers.push_back(b.layer);
        EXPECT_EQ(w->layer_list[b.first].get()->layer, b.layer);
    }
    EXPECT_EQ(batch_layers, (std::vector<int32_t>{0, 1, 2, 3}));
    for (auto& b : l->item_buttons)
        EXPECT_EQ(b.get()->layer, 3);
}

// Removing the group of an open drop list ends its modality: the window gives the UI manager's
// modal lock back and mouse events reach the other windows again.
TEST_F(UiListTest, RemovingTheGroupOfAnOpenDropListReleasesTheModalLock) {
    write_file("/other.sii", window_script(""));
    ui::window_u* other = load("/other.sii", "other", "");
    ASSERT_NE(other, nullptr);
    ui::manager()->show_window(other, 0);
    ui::window_u* w = show(" my_children[]: .w.g\n my_children[]: .w.x\n",
                           "ui::group : .w.g {\n id: 5\n my_children[]: .w.d\n my_parent: .w\n}\n"
                           "ui::view : .w.x {\n id: 9\n my_parent: .w\n}\n" +
                               droplist_unit(".w.g"));
    ASSERT_NE(w, nullptr);
    auto* d = static_cast<ui::droplist_u*>(w->find_view(6, false));
    fill(d->list_view(), 5);
    d->button()->press();
    ASSERT_EQ(w->modal_top(), d);
    ASSERT_EQ(ui::manager()->modal_lock.get(), w);

    // A view beside the drop list leaves without ending its modality.
    w->remove_view(w->find_view(9, false));
    EXPECT_EQ(w->modal_top(), d);
    w->remove_view(w->find_view(5, false));
    EXPECT_EQ(w->modal_top(), nullptr);
    EXPECT_TRUE(w->modal_stack.empty());
    EXPECT_EQ(ui::manager()->modal_lock.get(), nullptr);
    ui::manager()->queue_event(mouse_event(100, 100));
    ui::manager()->dispatch_events();
    EXPECT_EQ(other->mouse_inside, 1);
}

// The drop list's list is its first list-like child (a text listed before it is no list),
// placed below it at its width, with item buttons as wide, also when it is widened.
TEST_F(UiListTest, DropListOpensClosesAndChooses) {
    std::string units = droplist_unit(".w");
    units.replace(units.find(" my_children[]: .w.d.l\n"), 0, " my_children[]: .w.d.t\n");
    units.replace(units.find(" coords_r: 200\n coords_t: 96"), 14, " coords_r: 100");
    ui::window_u* w =
        show(" my_children[]: .w.d\n", units + "ui::text : .w.d.t {\n my_parent: .w.d\n}\n");
    ASSERT_NE(w, nullptr);
    auto* d = static_cast<ui::droplist_u*>(w->find_view(6, false));
    ui::list_u* l = d->list_view();
    ASSERT_NE(l, nullptr);
    ASSERT_NE(d->button(), nullptr);
    fill(l, 5);
    EXPECT_FALSE(l->visible);
    EXPECT_EQ(l->coords_t, 200.0f);
    EXPECT_EQ(l->coords_b, 104.0f);
    EXPECT_EQ(l->coords_r, 200.0f);
    ASSERT_EQ(l->item_buttons.size(), 3u);
    EXPECT_EQ(l->item_buttons[0].get()->coords_r, 200.0f);
    d->coords_r = 300;
    d->on_change(ui::CHANGE_RECT);
    w->update();
    EXPECT_EQ(l->item_buttons[0].get()->coords_r, 300.0f);

    d->button()->press();
    EXPECT_TRUE(d->open);
    EXPECT_TRUE(l->visible);
    EXPECT_EQ(w->modal_top(), d);
    event_t esc = key_event(KEY_ESC, false);
    d->handle_event(esc);
    EXPECT_FALSE(d->open);
    EXPECT_EQ(esc.type, uint32_t(ui::EVENT_CONSUMED));
    EXPECT_EQ(w->modal_top(), nullptr);
    // The button closes what it opened.
    d->button()->press();
    d->button()->press();
    EXPECT_FALSE(d->open);
    EXPECT_EQ(w->modal_top(), nullptr);

    d->button()->press();
    l->select_item(2);
    EXPECT_FALSE(d->open);
    EXPECT_EQ(w->modal_top(), nullptr);
    EXPECT_STREQ(d->button()->n_kmt.c_str(), "item2");
    EXPECT_EQ(d->current.user_data, 102u);
    EXPECT_EQ(log.back(), std::make_tuple(6u, 22u, 2));
    d->quiet = 1;
    const size_t before = log.size();
    l->select_item(3);
    EXPECT_STREQ(d->button()->n_kmt.c_str(), "item3");
    ASSERT_GT(log.size(), before);
    EXPECT_EQ(log.back(), std::make_tuple(6u, 23u, 2)); // the loss is told, the choice is not
}

// Without list management the drop list leaves its list where the script put it.
TEST_F(UiListTest, AnUnmanagedDropListLeavesItsListInPlace) {
    std::string units = droplist_unit(".w");
    units.replace(units.find("list_management: true"), 21, "list_management: false");
    ui::window_u* w = show(" my_children[]: .w.d\n", units);
    ASSERT_NE(w, nullptr);
    ui::list_u* l = static_cast<ui::droplist_u*>(w->find_view(6, false))->list_view();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(std::make_pair(l->coords_b, l->coords_t), std::make_pair(0.0f, 96.0f));
}

// The same through the window's routing: a click on the drop button opens the list, the
// pointer over a row of the open list selects its button and a click there chooses the item.
TEST_F(UiListTest, DropListChoosesByMouseThroughTheWindow) {
    ui::window_u* w = show(" my_children[]: .w.d\n",
                           "ui::droplist : .w.d {\n id: 6\n coords_r: 200\n coords_t: 230\n"
                           " coords_b: 200\n layer: 2\n list_management: true\n"
                           " my_children[]: .w.d.l\n my_parent: .w\n}\n" +
                               list_unit(".w.d.l", 7, 96, " layer: 3\n", "ui::list", ".w.d"));
    ASSERT_NE(w, nullptr);
    auto* d = static_cast<ui::droplist_u*>(w->find_view(6, false));
    ui::list_u* l = d->list_view();
    ASSERT_NE(l, nullptr);
    fill(l, 5);
    const auto send = [](event_t e) {
        ui::manager()->queue_event(e);
        ui::manager()->dispatch_events();
    };
    const auto click = [&](float x, float y) {
        send(mouse_event(x, y, 0, false));
        send(mouse_event(x, y, 1, true));
        send(mouse_event(x, y, 1, false));
    };
    click(100, 215);
    ASSERT_TRUE(d->open);
    // Item 1 is the open list's second row, 168 to 136 units up.
    send(mouse_event(100, 150, 0, false));
    ASSERT_EQ(l->item_buttons.size(), 3u);
    EXPECT_TRUE(l->item_buttons[1].get()->selected);
    click(100, 150);
    EXPECT_FALSE(d->open);
    EXPECT_EQ(l->chosen, 1);
    EXPECT_EQ(log.back(), std::make_tuple(6u, 22u, 1));
}

TEST_F(UiListTest, ButtonRowTokensWidthsAndStates) {
    const std::string labels = "<img src=/m/img.mat width=40 height=10>~"
                               "<img src=/m/img.mat width=60 height=10>~~"
                               "<img src=/m/img.mat width=50 height=10>~";
    ui::window_u* w = show(" my_children[]: .w.r\n",
                           "ui::button_row : .w.r {\n id: 2\n coords_r: 1024\n coords_t: 30\n"
                           " min_item_width: 64\n button_type: radio\n id_list: \"0x10~7\"\n"
                           " value_list: \"" +
                               labels + "\"\n my_parent: .w\n}\n");
    ASSERT_NE(w, nullptr);
    auto* r = static_cast<ui::button_row_u*>(w->find_view(2, false));
    ASSERT_EQ(r->buttons.size(), 3u);
    std::vector<std::pair<float, float>> spans;
    for (auto& b : r->buttons)
        spans.push_back({b.get()->coords_l, b.get()->coords_r});
    EXPECT_EQ(spans, (std::vector<std::pair<float, float>>{{393, 457}, {477, 547}, {567, 631}}));
    EXPECT_EQ(r->buttons[0].get()->id, 16u);
    EXPECT_EQ(r->buttons[1].get()->id, 7u);
    EXPECT_EQ(r->buttons[2].get()->id, 0u);
    EXPECT_EQ(r->buttons[0].get()->layer, r->layer + 1);

    r->buttons[1].get()->press();
    r->on_change(ui::CHANGE_CONTENT);
    ASSERT_EQ(r->buttons.size(), 3u);
    EXPECT_TRUE(r->buttons[1].get()->checked);
    r->value_list = (labels + "D").c_str();
    r->on_change(ui::CHANGE_CONTENT);
    ASSERT_EQ(r->buttons.size(), 4u);
    for (auto& b : r->buttons)
        EXPECT_FALSE(b.get()->checked);

    EXPECT_EQ(ui::split_delimited("~Yes~~~No~", "~~"), (std::vector<std::string>{"Yes", "No"}));
    EXPECT_TRUE(ui::split_delimited("~~~", "~").empty());

    // A row of more labels than the cap makes buttons for the first ones only.
    for (const uint32_t count : {ui::MAX_GENERATED_VIEWS, 3 * ui::MAX_GENERATED_VIEWS}) {
        messages.lines.clear();
        std::string many;
        for (uint32_t i = 0; i < count; ++i)
            many += "x~";
        r->value_list = many.c_str();
        r->on_change(ui::CHANGE_CONTENT);
        EXPECT_EQ(r->buttons.size(), ui::MAX_GENERATED_VIEWS);
        EXPECT_EQ(messages.texts(MSG_ERROR),
                  count > ui::MAX_GENERATED_VIEWS
                      ? std::vector<std::string>{"[ui] Button row '' has 3072 labels; buttons "
                                                 "are made for the first 1024."}
                      : std::vector<std::string>{});
    }

    // With a template a label is measured in the font of the normal look, or of the pressed
    // look with p_kmt_as_reference.
    write_file("/ui/template/button.sii",
               "SiiNunit\n{\nui::button_template : ui.t.b {\n"
               " n_kmt: \"<font face=/system/font/default.font>%0\"\n"
               " p_kmt: \"<font face=/system/font/default.font xscale=2>%0\"\n}\n}\n");
    ASSERT_NO_FATAL_FAILURE(make_template_manager());
    std::vector<float> widths;
    for (const char* reference : {"false", "true"}) {
        windows.clear();
        unit_flush_deferred_destroy();
        w = show(" my_children[]: .w.r\n",
                 std::string("ui::button_row : .w.r {\n coords_r: 1024\n coords_t: 30\n"
                             " min_item_width: 1\n value_list: \"ABCD\"\n"
                             " look_template: ui.t.b\n p_kmt_as_reference: ") +
                     reference + "\n my_parent: .w\n}\n");
        ASSERT_NE(w, nullptr);
        r = static_cast<ui::button_row_u*>(w->child(0));
        ASSERT_EQ(r->buttons.size(), 1u);
        widths.push_back(r->buttons[0].get()->coords_r - r->buttons[0].get()->coords_l);
    }
    EXPECT_EQ(widths, (std::vector<float>{48, 86}));
}

} // namespace
} // namespace kelvo
