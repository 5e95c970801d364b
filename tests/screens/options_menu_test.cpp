// The options menu's handler in its window "options" of class "menu" (with the event filter the
// main menu loads it with) beside the shared bar, the main menu and the mission selection, with
// four pages of a row page class on the page base, on a fake clock of 1/16 s frames: the frames'
// slides, the key table, opening, switching and closing the pages, the pages' keys and the
// pressed look of a button pressed from the keyboard, and leaving.
#include "kernel/sys/sys.h"
#include "kernel/sys/sys_local.h"
#include "platform/plat_time.h"
#include "screens/heard_device.h"
#include "screens/menu_test_util.h"
#include "screens/options_base.h"
#include "screens/options_menu.h"
#include "screens/shared_menu.h"
#include "sound/sound.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_widgets.h"

#include <string>
#include <vector>

namespace kelvo {
namespace {

uint64_t options_counter = 0;
bool options_read(uint64_t* counter) {
    *counter = options_counter;
    return true;
}
plat_clock_t options_clock{1000000, options_read};

// A page as the later pages are: it highlights its first row's caption 130 when it has slid in,
// Left and Right press the row's buttons 110 and 120, and it records what reaches it.
class row_page_u : public optionsbase_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit row_page_u(unit_system_t* system) : optionsbase_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void on_page_opened() override {
        ++opened;
        focus_control(130);
    }
    void on_left_right(bool right) override { press_row_button(right); }
    void on_up_down(bool up) override { log.push_back(up ? "up" : "down"); }
    void on_enter() override { log.push_back("enter"); }
    bool on_event(ui::view_u* source, uint32_t code, const void* data) override {
        if (optionsbase_u::on_event(source, code, data))
            return true;
        if (code == ui::NOTIFY_CHANGED && source)
            log.push_back("pressed " + std::to_string(source->id));
        return false;
    }
    int opened = 0;
    std::vector<std::string> log;
};
const unit_attribute_t row_page_u::attributes[] = {
    {&row_page_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t row_page_u::descriptor =
    unit_describe("test_row_page", "test_row_page_u", &unit_create<row_page_u>,
                  &optionsbase_u::descriptor, row_page_u::attributes);

class options_menu_test : public ui_handler_fixture<options_menu_u> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_handler_fixture::SetUp());
        apply_classes(0);
        options_counter = 1000;
        plat_time_set_clock(&options_clock);
        timer_init();
        sys_timers_create();
        write_file("/ui/main_menu.sii", menu_window_file("main", "", {}));
        write_file("/ui/mission_selection.sii", menu_window_file("missions", "", {}));
        write_file("/ui/shared_menu.sii",
                   menu_window_file("shared", "shared_menu",
                                    {menu_view_unit("ui::group", "shared", 10),
                                     menu_view_unit("ui::button", "shared", 320)}));
        // The row 110 / 120 / 130 on the panel.
        std::vector<std::string> row = {menu_view_unit("ui::group", "page", 10)};
        for (uint32_t id : {110u, 120u, 130u})
            row.push_back(menu_view_unit("ui::button", "page", id));
        for (const options_page_slot_t& slot : OPTIONS_PAGES)
            write_file(slot.path, menu_window_file("page", "test_row_page", row));
        std::vector<std::string> units;
        for (uint32_t id : {10u, 15u, 20u})
            units.push_back(menu_view_unit("ui::group", "options", id));
        // 140 is a button of the window that is none of the menu's.
        for (uint32_t id : {100u, 110u, 120u, 130u, 140u, 200u, 210u})
            units.push_back(menu_view_unit("ui::button", "options", id));
        write_file("/ui/options_menu.sii", menu_window_file("options", "options_menu", units));

        shared = load("/ui/shared_menu.sii", "shared", "menu", ui::WINDOW_NO_FOCUS | 4);
        ASSERT_NE(shared, nullptr);
        bar = ui::unit_as<shared_menu_u>(shared->handler());
        ASSERT_NE(bar, nullptr);
        main = load("/ui/main_menu.sii", "main", "menu");
        missions = load("/ui/mission_selection.sii", "missions", "menu");
        ASSERT_NE(main, nullptr);
        ASSERT_NE(missions, nullptr);
        w = load("/ui/options_menu.sii", "options", "menu", ui::WINDOW_EVENT_FILTER);
        ASSERT_NE(w, nullptr);
        h = ui::unit_as<options_menu_u>(w->handler());
        ASSERT_NE(h, nullptr);
        ui::manager()->show_window(w, 0);
    }
    void TearDown() override {
        snd_finish(); // the focus sounds
        ui::manager()->visible_windows.clear();
        windows.clear();
        unit_flush_deferred_destroy();
        apply_classes(1);
        plat_time_set_clock(nullptr);
        timer_init();
        ui_handler_fixture::TearDown();
    }
    static void apply_classes(int32_t phase) {
        reg_phase_t reg(phase);
        reg.apply_unit_type(&shared_menu_u::descriptor);
        reg.apply_unit_type(&optionsbase_u::descriptor);
        reg.apply_unit_type(&row_page_u::descriptor);
    }
    // One UI frame after a game step (1/16 s unless given): the visible windows' handlers
    // update.
    void frame(uint64_t step_us = 62500) {
        options_counter += step_us;
        sys_timers_tick();
        // As the UI manager does, the windows visible when the frame begins update.
        const bool menu_visible = w->is_visible();
        bool visible[OPTIONS_PAGE_COUNT];
        for (uint32_t i = 0; i < OPTIONS_PAGE_COUNT; ++i)
            visible[i] = h->page(i)->is_visible();
        if (menu_visible)
            h->on_update();
        bar->on_update();
        for (uint32_t i = 0; i < OPTIONS_PAGE_COUNT; ++i)
            if (visible[i])
                page(i)->on_update();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            frame();
    }
    // The frames, the slide of a page's panel and the bar are through after 6 frames.
    void settle() { frames(6); }
    row_page_u* page(uint32_t i) { return ui::unit_as<row_page_u>(h->page(i)->handler()); }
    // The options menu answers every event with false.
    void key(uint16_t code) {
        const ui::event_t down = key_event(code, true);
        EXPECT_FALSE(h->on_event(w, ui::NOTIFY_KEY_DOWN, &down.key));
    }
    // A key as the UI manager hands it out: to the focused window, and to the options window,
    // which filters every event, unless a window before it used it.
    void dispatched_key(uint16_t code) {
        ui::manager()->queue_event(key_event(code, true));
        ui::manager()->dispatch_events();
    }
    void press(uint32_t id) {
        uint8_t checked = 0;
        EXPECT_FALSE(h->on_event(v(id), ui::NOTIFY_CHANGED, &checked));
    }
    ui::view_u* v(uint32_t id) { return w->find_view(id, true); }
    float panel_left(uint32_t i) { return h->page(i)->find_view(10, true)->coords_l; }
    ui::button_u* page_button(uint32_t i, uint32_t id) {
        return ui::unit_as<ui::button_u>(h->page(i)->find_view(id, true));
    }
    bool shown(const char* window_class, const char* name) const {
        return ui::manager()->find_window(window_class, name, true) != nullptr;
    }
    ui::window_u* focus() const { return ui::manager()->focus_window.get(); }
    // Page i open after its slide-in, entered from button 100 + 10 i.
    void open_settled(uint32_t i) {
        h->focus_control(OPTIONS_DISPLAY + 10 * i);
        press(OPTIONS_DISPLAY + 10 * i);
        settle();
    }

    ui::window_u *shared = nullptr, *main = nullptr, *missions = nullptr, *w = nullptr;
    shared_menu_u* bar = nullptr;
    options_menu_u* h = nullptr;
};

TEST_F(options_menu_test, attach_loads_the_pages_and_show_slides_the_frames_in) {
    for (uint32_t i = 0; i < OPTIONS_PAGE_COUNT; ++i) {
        ui::window_u* p = h->page(i);
        ASSERT_NE(p, nullptr) << i;
        EXPECT_STREQ(p->window_name.c_str(), OPTIONS_PAGES[i].name);
        EXPECT_STREQ(p->window_class.c_str(), "options");
        EXPECT_EQ(p->window_flags, 0u);
        EXPECT_FALSE(p->is_visible());
    }
    EXPECT_TRUE(h->input_ready);
    EXPECT_EQ(v(10)->coords_l, -204.0f);
    EXPECT_EQ(v(15)->coords_l, 1024.0f);
    EXPECT_EQ(v(20)->coords_b, -76.0f);
    EXPECT_EQ(menu_slides(h), (std::vector<menu_slide_t>{{10, true, -204, 0, 0.35f, 2},
                                                         {15, true, 1024, 820, 0.35f, 2},
                                                         {20, false, -76, 0, 0.35f, 1}}));
    EXPECT_EQ(menu_slides(bar).size(), 1u); // the bar slides in anew
    EXPECT_EQ(h->focused_control, MENU_NO_CONTROL);
    settle();
    EXPECT_EQ(v(10)->coords_l, 0.0f);
    EXPECT_EQ(v(15)->coords_l, 820.0f);
    EXPECT_EQ(v(20)->coords_b, 0.0f);
    // The bottom frame's end highlights the first entry.
    EXPECT_EQ(h->focused_control, OPTIONS_DISPLAY);
}

// Every arrow from every button, each key starting the guard; Enter only starts it.
TEST_F(options_menu_test, the_arrow_keys_move_the_highlight_by_the_table) {
    settle();
    const uint16_t up = MENU_KEY_UP, down = MENU_KEY_DOWN, left = MENU_KEY_LEFT,
                   right = MENU_KEY_RIGHT;
    // clang-format off
    expect_menu_arrows(h, w, {
        {100, up, 200},   {100, down, 100},  {100, left, 100},  {100, right, 110},
        {110, up, 200},   {110, down, 110},  {110, left, 100},  {110, right, 120},
        {120, up, 200},   {120, down, 120},  {120, left, 110},  {120, right, 130},
        {130, up, 200},   {130, down, 130},  {130, left, 120},  {130, right, 130},
        {200, up, 200},   {200, down, 100},  {200, left, 200},  {200, right, 210},
        {210, up, 210},   {210, down, 100},  {210, left, 200},  {210, right, 210},
        {110, MENU_KEY_ENTER, 110},
    }, up, down, [&](uint16_t code) { key(code); });
    // clang-format on

    // Other keys, and keys going up, are left alone.
    h->key_guard = 0.0f;
    key(MENU_KEY_KEYPAD_ENTER);
    EXPECT_EQ(h->key_guard, 0.0f);
    h->focus_control(OPTIONS_DISPLAY);
    for (uint16_t code : {MENU_KEY_RIGHT, MENU_KEY_ESCAPE}) {
        const ui::event_t up = key_event(code, false);
        EXPECT_FALSE(h->on_event(w, ui::NOTIFY_KEY_UP, &up.key));
    }
    EXPECT_EQ(h->focused_control, OPTIONS_DISPLAY);
    EXPECT_TRUE(h->input_ready);
    EXPECT_EQ(h->key_guard, 0.0f);
}

TEST_F(options_menu_test, a_page_slides_in_beside_the_menu_and_opening_it_again_does_nothing) {
    settle();
    h->focus_control(OPTIONS_KEYBOARD);
    press(OPTIONS_KEYBOARD);
    ui::window_u* keyboard = h->page(1);
    EXPECT_EQ(h->open_window(), keyboard);
    EXPECT_TRUE(keyboard->is_visible());
    EXPECT_EQ(panel_left(1), 1024.0f);
    EXPECT_EQ(menu_slides(page(1)), (std::vector<menu_slide_t>{{10, true, 1024, 616, 0.35f, 0}}));
    // The menu keeps the focus and the highlight while the page slides in.
    EXPECT_EQ(focus(), w);
    EXPECT_EQ(h->focused_control, OPTIONS_KEYBOARD);
    EXPECT_TRUE(page(1)->opening);
    frames(5);
    EXPECT_EQ(page(1)->opened, 0);
    press(OPTIONS_KEYBOARD); // again, while it slides: nothing
    EXPECT_EQ(menu_slides(page(1)).size(), 1u);
    frame();
    EXPECT_EQ(panel_left(1), 616.0f);
    EXPECT_EQ(focus(), keyboard);
    EXPECT_EQ(page(1)->opened, 1);
    EXPECT_FALSE(page(1)->opening);

    press(OPTIONS_KEYBOARD); // and once it is in: nothing either
    EXPECT_TRUE(menu_slides(page(1)).empty());
    EXPECT_EQ(focus(), keyboard);
    settle();
    EXPECT_EQ(page(1)->opened, 1);
    EXPECT_EQ(panel_left(1), 616.0f);
}

TEST_F(options_menu_test, another_page_follows_when_the_shown_one_has_slid_out) {
    settle();
    open_settled(0);
    h->focus_control(OPTIONS_AUDIO);
    press(OPTIONS_AUDIO);
    EXPECT_EQ(h->open_window(), h->page(3));
    EXPECT_EQ(h->return_button, OPTIONS_AUDIO);
    EXPECT_EQ(focus(), w);
    // The display page slides out first; the audio page waits for it.
    EXPECT_FALSE(page(0)->opening);
    EXPECT_EQ(menu_slides(page(0)), (std::vector<menu_slide_t>{{10, true, 616, 1024, 0.35f,
                                                                optionsbase_u::OPTIONS_TAG_NEXT}}));
    EXPECT_FALSE(h->page(3)->is_visible());
    frames(5);
    EXPECT_TRUE(h->page(0)->is_visible());
    EXPECT_FALSE(h->page(3)->is_visible());
    frame();
    EXPECT_FALSE(h->page(0)->is_visible());
    EXPECT_TRUE(h->page(3)->is_visible());
    EXPECT_EQ(panel_left(3), 1024.0f);
    EXPECT_EQ(focus(), w);
    settle();
    EXPECT_EQ(panel_left(3), 616.0f);
    EXPECT_EQ(focus(), h->page(3));
    EXPECT_EQ(page(3)->opened, 1);
    EXPECT_EQ(page(0)->opened, 1);
}

// A page waiting for the shown one's slide-out is not shown when the menu closed it or opened
// another one in the meantime.
TEST_F(options_menu_test, a_page_waiting_for_a_slide_out_is_dropped_when_the_menu_moves_on) {
    settle();
    open_settled(0);
    press(OPTIONS_JOYSTICK); // display slides out towards the joystick page
    frame();
    press(OPTIONS_BACK); // and the menu leaves before that ends
    EXPECT_EQ(h->open_window(), nullptr);
    frames(5); // the display page is out, the menu's frames not yet
    ASSERT_TRUE(menu_slides(page(0)).empty());
    ASSERT_TRUE(shown("menu", "options"));
    for (uint32_t i = 0; i < OPTIONS_PAGE_COUNT; ++i)
        EXPECT_FALSE(h->page(i)->is_visible()) << i;
    frame();
    EXPECT_FALSE(shown("menu", "options"));
    EXPECT_TRUE(shown("menu", "main"));

    // Opened again while the shown page slides out: the last one chosen comes.
    ui::manager()->show_window(w, 0);
    settle();
    open_settled(0);
    press(OPTIONS_JOYSTICK);
    press(OPTIONS_AUDIO); // the joystick page was never shown: the audio page comes at once
    EXPECT_TRUE(h->page(3)->is_visible());
    EXPECT_FALSE(h->page(0)->is_visible());
    settle();
    EXPECT_FALSE(h->page(2)->is_visible());
    EXPECT_TRUE(h->page(3)->is_visible());
    EXPECT_EQ(focus(), h->page(3));

    // Chosen again while it slides out towards another: it slides in anew and stays.
    press(OPTIONS_DISPLAY);
    frame();
    press(OPTIONS_AUDIO);
    EXPECT_EQ(h->open_window(), h->page(3));
    EXPECT_EQ(menu_slides(page(3)), (std::vector<menu_slide_t>{{10, true, 1024, 616, 0.35f, 0}}));
    settle();
    EXPECT_FALSE(h->page(0)->is_visible());
    EXPECT_TRUE(h->page(3)->is_visible());
    EXPECT_EQ(panel_left(3), 616.0f);
    EXPECT_EQ(focus(), h->page(3));
}

TEST_F(options_menu_test, the_menu_ignores_the_arrows_while_a_page_is_open) {
    settle();
    open_settled(1);
    for (uint16_t code : {MENU_KEY_UP, MENU_KEY_DOWN, MENU_KEY_LEFT, MENU_KEY_RIGHT,
                          MENU_KEY_ESCAPE, MENU_KEY_ENTER}) {
        key(code);
        EXPECT_EQ(h->focused_control, OPTIONS_KEYBOARD) << code;
        EXPECT_EQ(h->key_guard, 0.0f) << code;
    }
    EXPECT_TRUE(h->input_ready);
    EXPECT_TRUE(menu_slides(h).empty());
}

// Left and Right on a row show the button's pressed look for 0.1 s; then it is released and
// pressed, and its activation reaches the page.
TEST_F(options_menu_test, left_or_right_on_a_row_shows_the_pressed_button_before_it_acts) {
    settle();
    open_settled(0);
    ASSERT_EQ(page(0)->focused_control, 130u);
    const struct {
        uint16_t key;
        uint32_t button;
    } cases[] = {{MENU_KEY_LEFT, 110}, {MENU_KEY_RIGHT, 120}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        page(0)->log.clear();
        page(0)->key_guard = 0.0f;
        dispatched_key(c.key);
        EXPECT_EQ(page_button(0, c.button)->checked, 1);
        frame(); // 0.0625 s
        EXPECT_EQ(page_button(0, c.button)->checked, 1);
        EXPECT_TRUE(page(0)->log.empty());
        frame(); // 0.125 s
        EXPECT_EQ(page_button(0, c.button)->checked, 0);
        EXPECT_EQ(page(0)->log, std::vector<std::string>{"pressed " + std::to_string(c.button)});
        EXPECT_EQ(page(0)->flash_timer, 0.0f);
        frame(); // pressed once only
        EXPECT_EQ(page(0)->log.size(), 1u);
    }
    // With frames of 1/20 s the button acts in the frame its time reaches exactly 0.
    page(0)->log.clear();
    page(0)->key_guard = 0.0f;
    dispatched_key(MENU_KEY_LEFT);
    frame(50000);
    EXPECT_TRUE(page(0)->log.empty());
    frame(50000);
    EXPECT_EQ(page(0)->log, std::vector<std::string>{"pressed 110"});
    // The page's keys are its own: the menu's highlight stays.
    EXPECT_EQ(h->focused_control, OPTIONS_DISPLAY);

    // A check button's pressed look is taken back before its press, which then switches it on
    // as a click would.
    ui::button_u* check = page_button(0, 120);
    check->button_type = ui::BUTTON_CHECK;
    page(0)->log.clear();
    page(0)->key_guard = 0.0f;
    dispatched_key(MENU_KEY_RIGHT);
    frame();
    frame();
    EXPECT_EQ(page(0)->log, std::vector<std::string>{"pressed 120"});
    EXPECT_EQ(check->checked, 1);
}

// The page's other keys, each once per guard; a key up ends the guard.
// The page's other keys, each once per guard, the arrows with the focus sound; a key up ends the
// guard.
TEST_F(options_menu_test, the_page_hands_its_keys_to_its_operations_within_the_guard) {
    settle();
    open_settled(2);
    row_page_u* p = page(2);
    heard_device_t device;
    ASSERT_TRUE(snd_select_device(&device));
    snd_set_active_group(MENU_SOUND_GROUP);
    const std::vector<std::string> once = {"/sound/ui/focus.ogg"}, none;
    const ui::event_t up = key_event(MENU_KEY_UP, false);
    const struct {
        uint16_t key;
        const char* heard;
    } cases[] = {{MENU_KEY_UP, "up"},
                 {MENU_KEY_DOWN, "down"},
                 {MENU_KEY_ENTER, "enter"},
                 {MENU_KEY_KEYPAD_ENTER, "enter"},
                 {MENU_KEY_RIGHT, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        p->log.clear();
        snd_update(); // what the page's opening played
        device.heard.clear();
        const ui::event_t down = key_event(c.key, true);
        EXPECT_TRUE(p->on_event(h->page(2), ui::NOTIFY_KEY_DOWN, &down.key));
        EXPECT_EQ(p->key_guard, MENU_KEY_GUARD);
        EXPECT_FALSE(p->on_event(h->page(2), ui::NOTIFY_KEY_DOWN, &down.key));
        snd_update();
        EXPECT_EQ(p->log, c.heard ? std::vector<std::string>{c.heard} : none);
        EXPECT_EQ(device.heard, c.heard && std::string(c.heard) == "enter" ? none : once);
        EXPECT_FALSE(p->on_event(h->page(2), ui::NOTIFY_KEY_UP, &up.key));
        EXPECT_EQ(p->key_guard, 0.0f);
    }
    snd_release_device();
    const ui::event_t other = key_event(57, true);
    EXPECT_FALSE(p->on_event(h->page(2), ui::NOTIFY_KEY_DOWN, &other.key));
    EXPECT_EQ(p->key_guard, 0.0f);
}

TEST_F(options_menu_test, escape_on_a_page_closes_it_and_the_highlight_returns_to_its_entry) {
    settle();
    open_settled(2);
    h->focus_control(OPTIONS_DISPLAY); // moved meanwhile
    ASSERT_EQ(focus(), h->page(2));
    dispatched_key(MENU_KEY_ESCAPE);
    EXPECT_EQ(h->open_window(), nullptr);
    EXPECT_EQ(h->focused_control, OPTIONS_JOYSTICK);
    EXPECT_EQ(v(OPTIONS_JOYSTICK)->selected, 1);
    EXPECT_EQ(focus(), w);
    EXPECT_EQ(menu_slides(page(2)), (std::vector<menu_slide_t>{{10, true, 616, 1024, 0.35f, 0}}));
    // The page used the key: the menu did not leave with it.
    EXPECT_TRUE(h->input_ready);
    EXPECT_TRUE(menu_slides(h).empty());
    settle();
    EXPECT_FALSE(h->page(2)->is_visible());
    EXPECT_EQ(focus(), w);
    EXPECT_TRUE(shown("menu", "options"));

    // A page that is not shown is hidden at once; without an options window Escape only guards.
    open_settled(0);
    ui::manager()->hide_window(h->page(0));
    const ui::event_t down = key_event(MENU_KEY_ESCAPE, true);
    EXPECT_TRUE(page(0)->on_event(h->page(0), ui::NOTIFY_KEY_DOWN, &down.key));
    EXPECT_EQ(h->open_window(), nullptr);
    EXPECT_TRUE(menu_slides(page(0)).empty());
    open_settled(0);
    ui::manager()->remove_window(w);
    page(0)->key_guard = 0.0f;
    EXPECT_TRUE(page(0)->on_event(h->page(0), ui::NOTIFY_KEY_DOWN, &down.key));
    EXPECT_EQ(page(0)->key_guard, MENU_KEY_GUARD);
}

// Back (or Escape) and missions leave: the frames slide out, the bottom one carrying the tag,
// the bar leaves, an open page closes, and the end of the slide shows the next menu.
TEST_F(options_menu_test, leaving_for_the_main_menu_or_the_missions) {
    const struct {
        uint32_t button;
        uint32_t tag;
        const char* next;
    } cases[] = {{OPTIONS_BACK, 0, "main"}, {OPTIONS_MISSIONS, 3, "missions"}, {0, 0, "main"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        ui::manager()->show_window(w, 0);
        settle();
        if (c.button) {
            open_settled(1);
            press(c.button);
        } else {
            key(MENU_KEY_ESCAPE);
        }
        EXPECT_FALSE(h->input_ready);
        EXPECT_EQ(h->open_window(), nullptr);
        EXPECT_EQ(menu_slides(h), (std::vector<menu_slide_t>{{10, true, 0, -204, 0.35f, 2},
                                                             {15, true, 820, 1024, 0.35f, 2},
                                                             {20, false, 0, -76, 0.35f, c.tag}}));
        EXPECT_EQ(menu_slides(bar).back().to, SHARED_BAR_HIDDEN);
        // While leaving the buttons do nothing more.
        press(OPTIONS_MISSIONS);
        press(OPTIONS_BACK);
        EXPECT_EQ(menu_slides(h).back().tag, c.tag);
        settle();
        EXPECT_FALSE(shown("menu", "options"));
        EXPECT_TRUE(shown("menu", c.next));
        for (uint32_t i = 0; i < OPTIONS_PAGE_COUNT; ++i)
            EXPECT_FALSE(h->page(i)->is_visible()) << i;
    }
}

// Moving onto one of the menu's buttons plays the focus sound and highlights it; other views are
// silent.
TEST_F(options_menu_test, moving_onto_a_menu_button_highlights_it_with_the_focus_sound) {
    heard_device_t device;
    ASSERT_TRUE(snd_select_device(&device));
    snd_set_active_group(MENU_SOUND_GROUP);
    const std::vector<std::string> once = {"/sound/ui/focus.ogg"}, none;
    for (const uint32_t id : {100u, 110u, 120u, 130u, 200u, 210u, 140u, 10u}) {
        SCOPED_TRACE(id);
        h->focus_control(OPTIONS_AUDIO == id ? OPTIONS_DISPLAY : OPTIONS_AUDIO);
        const uint32_t before = h->focused_control;
        snd_update(); // what that highlight played
        device.heard.clear();
        v(id)->set_selected(true); // as the pointer or the keyboard does
        snd_update();
        const bool menu_button = id != 140 && id != 10;
        EXPECT_EQ(device.heard, menu_button ? once : none);
        EXPECT_EQ(h->focused_control, menu_button ? id : before);
    }
    snd_release_device();
    EXPECT_FALSE(h->on_event(v(OPTIONS_BACK), ui::NOTIFY_SELECTED, nullptr));
}

// Hidden with a page open (another menu window took its place), the menu hides its pages and
// none stays open: shown again, the entry opens its page anew.
TEST_F(options_menu_test, hiding_the_menu_hides_its_pages) {
    settle();
    open_settled(1);
    ui::manager()->show_window(main, 0);
    EXPECT_FALSE(shown("menu", "options"));
    EXPECT_FALSE(h->page(1)->is_visible());
    EXPECT_EQ(h->open_window(), nullptr);
    ui::manager()->show_window(w, 0);
    settle();
    open_settled(1);
    EXPECT_TRUE(h->page(1)->is_visible());
    EXPECT_EQ(panel_left(1), 616.0f);
    EXPECT_EQ(focus(), h->page(1));
}

TEST_F(options_menu_test, the_pages_go_with_the_handler) {
    ASSERT_NE(ui::manager()->find_window("options", "display", false), nullptr);
    for (owner_ptr_t<unit_base_t>& held : windows)
        if (held.get() == w)
            held.reset();
    for (const options_page_slot_t& slot : OPTIONS_PAGES)
        EXPECT_EQ(ui::manager()->find_window("options", slot.name, false), nullptr) << slot.name;
}

} // namespace
} // namespace kelvo
