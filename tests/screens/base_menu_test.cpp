/*
 * Drives the menu handler's slides, key guard and button focus one frame at a time against a clock
 * the tests advance by hand. The fixture builds a window with a text and two buttons, takes the
 * test handler from it, and each frame advances the clock, then the system timers, then the
 * handler, so results depend on counted steps and not on real time. Finished slides come back
 * through an overridden callback that records their tags. The last tests cover the switch to the
 * main menu and which addresses may be opened.
 */
#include "kernel/sys/sys.h"
#include "kernel/sys/sys_local.h"
#include "kernel/window/oswindow.h"
#include "platform/plat_time.h"
#include "screens/base_menu.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_widgets.h"

namespace kelvo {
namespace {

// Ticks at 1000000 per second, as menu_clock declares, so adding 100000 is 0.1 s.
uint64_t menu_counter = 0;
bool menu_read(uint64_t* counter) {
    *counter = menu_counter;
    return true;
}
plat_clock_t menu_clock{1000000, menu_read};

// Records the finished slides; on request restarts a slide from the callback.
class menu_test_hdl_u : public base_menu_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&menu_test_hdl_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit menu_test_hdl_u(unit_system_t* system) : base_menu_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void on_move_finished(uint32_t tag) override {
        finished.push_back(tag);
        // The flag is cleared before the restart, so the end of slide 9 is recorded without
        // starting yet another one.
        if (restart_on_finish) {
            restart_on_finish = false;
            move_control(0.0f, 100.0f, 1, 9, true, 0.2f);
        }
    }
    std::vector<uint32_t> finished;
    bool restart_on_finish = false;
};
// Defined after the class because unit_create needs the complete type, while the attribute table
// inside the class already points at this descriptor.
inline const unit_descriptor_t menu_test_hdl_u::descriptor =
    unit_describe("menu_test_hdl", "menu_test_hdl_u", &unit_create<menu_test_hdl_u>,
                  &base_menu_u::descriptor, menu_test_hdl_u::attributes);

class base_menu_test : public ui_handler_fixture<menu_test_hdl_u> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_handler_fixture::SetUp());
        // The counter is set and the clock installed before timer_init, and TearDown calls
        // timer_init again once the clock is put back, so the timers start over with each change
        // of clock.
        menu_counter = 1000;
        plat_time_set_clock(&menu_clock);
        timer_init();
        sys_timers_create();
        w = show(" my_children[]: .w.p\n my_children[]: .w.b\n my_children[]: .w.c\n",
                 "ui::text : .w.p {\n id: 1\n coords_l: 0\n coords_r: 100\n coords_b: 0\n"
                 " coords_t: 50\n my_parent: .w\n}\n"
                 "ui::button : .w.b {\n id: 2\n coords_r: 50\n my_parent: .w\n}\n"
                 "ui::button : .w.c {\n id: 3\n coords_r: 50\n my_parent: .w\n}\n");
        ASSERT_NE(w, nullptr);
        h = static_cast<menu_test_hdl_u*>(w->handler());
        ASSERT_NE(h, nullptr);
        panel = w->find_view(1, true);
        ASSERT_NE(panel, nullptr);
    }
    void TearDown() override {
        plat_time_set_clock(nullptr);
        timer_init();
        ui_handler_fixture::TearDown();
    }
    // One UI frame after a game step of 0.1 s.
    void frame() {
        menu_counter += 100000;
        // The timers must tick before on_update, or the handler would work with the previous
        // frame's step.
        sys_timers_tick();
        h->on_update();
    }

    ui::window_u* w = nullptr;
    menu_test_hdl_u* h = nullptr;
    ui::view_u* panel = nullptr;
};

TEST_F(base_menu_test, a_slide_eases_to_its_end_and_reports_once) {
    // 0.4 s at 0.1 s a frame gives four updates, with the left edge expected at 168.75, 100, 31.25
    // and 0.
    h->move_control(200.0f, 0.0f, 1, 7, true, 0.4f);
    EXPECT_EQ(panel->coords_l, 0.0f); // not moved before the first update
    std::vector<float> lefts;
    for (int i = 0; i < 4; ++i) {
        frame();
        lefts.push_back(panel->coords_l);
    }
    // s = 3t^2 - 2t^3 at t = 0.25, 0.5, 0.75, 1.
    const float expected[] = {200.0f - 200.0f * 0.15625f, 100.0f, 200.0f - 200.0f * 0.84375f, 0.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(lefts[i], expected[i], 1e-3f) << i;
    EXPECT_EQ(panel->coords_l, 0.0f);
    EXPECT_EQ(h->finished, std::vector<uint32_t>{7});
    // The record stays for one more update, which calls nothing and moves nothing.
    EXPECT_EQ(h->moving_groups.count(), 1u);
    // Shifts the panel off its end point: had the finished record still written its position, the
    // left edge would be back at 0 instead of 5.
    panel->move_by(5.0f, 0.0f, 3);
    frame();
    EXPECT_EQ(h->moving_groups.count(), 0u);
    EXPECT_EQ(panel->coords_l, 5.0f);
    EXPECT_EQ(h->finished, std::vector<uint32_t>{7});
}

TEST_F(base_menu_test, one_record_per_control_and_axis) {
    h->move_control(0.0f, 100.0f, 1, 1, true, 1.0f);
    frame();
    // Restarted on the same axis: new end points, eased from the start again.
    h->move_control(300.0f, 200.0f, 1, 2, true, 0.2f);
    // The other axis runs beside it.
    h->move_control(0.0f, 40.0f, 1, 3, false, 0.2f);
    EXPECT_EQ(h->moving_groups.count(), 2u);
    // Both 0.2 s slides are now at t = 0.5, where s is 0.5 too: 300 to 200 gives 250, and 0 to 40
    // gives 20.
    frame();
    EXPECT_NEAR(panel->coords_l, 250.0f, 1e-3f);
    EXPECT_NEAR(panel->coords_b, 20.0f, 1e-3f);
    frame();
    EXPECT_EQ(panel->coords_l, 200.0f);
    EXPECT_EQ(panel->coords_b, 40.0f);
    // Tag 1 is missing because its slide was replaced before it ended; a replaced slide reports
    // nothing.
    EXPECT_EQ(h->finished, (std::vector<uint32_t>{2, 3}));
}

TEST_F(base_menu_test, a_callback_restarting_the_slide_reuses_its_record) {
    h->restart_on_finish = true;
    // Lasts exactly one frame, so the callback restarts the slide from inside that same on_update.
    h->move_control(50.0f, 0.0f, 1, 4, true, 0.1f);
    frame();
    EXPECT_EQ(h->finished, std::vector<uint32_t>{4});
    EXPECT_EQ(panel->coords_l, 0.0f); // the restarted slide waits for the next frame
    // An ASSERT, since the next line indexes the first record.
    ASSERT_EQ(h->moving_groups.count(), 1u);
    EXPECT_TRUE(h->moving_groups[0].active);
    frame();
    EXPECT_NEAR(panel->coords_l, 50.0f, 1e-3f);
    frame();
    EXPECT_EQ(panel->coords_l, 100.0f);
    EXPECT_EQ(h->finished, (std::vector<uint32_t>{4, 9}));
}

TEST_F(base_menu_test, key_guard_clears_and_never_goes_negative) {
    h->key_guard = MENU_KEY_GUARD;
    frame();
    EXPECT_GT(h->key_guard, 0.0f);
    // The guard outlasts one 0.1 s step and is used up by the second; the third frame shows that
    // it rests at exactly 0.
    frame();
    EXPECT_EQ(h->key_guard, 0.0f);
    frame();
    EXPECT_EQ(h->key_guard, 0.0f);
}

TEST_F(base_menu_test, focus_moves_between_buttons_only) {
    auto* b = w->find_view(2, true);
    auto* c = w->find_view(3, true);
    h->focus_control(1); // a text: nothing
    EXPECT_EQ(h->focused_control, MENU_NO_CONTROL);
    EXPECT_EQ(panel->selected, 0);
    h->focus_control(2);
    EXPECT_EQ(h->focused_control, 2u);
    EXPECT_EQ(b->selected, 1);
    // The selection change runs: the window's focus follows the highlight.
    EXPECT_EQ(w->focus_view.get(), b);
    h->focus_control(3);
    EXPECT_EQ(b->selected, 0);
    EXPECT_EQ(c->selected, 1);
    EXPECT_EQ(w->focus_view.get(), c);
    // No view has id 99, so the focus stays on the button that had it.
    h->focus_control(99);
    EXPECT_EQ(h->focused_control, 3u);
}

TEST_F(base_menu_test, show_main_menu_swaps_the_windows) {
    write_file("/main.sii", window_script(""));
    ui::window_u* main = load("/main.sii", "main", "menu");
    ASSERT_NE(main, nullptr);
    // Only the handler is passed in, so the window loaded above as "main" of class "menu" has to
    // be found by the call itself.
    show_main_menu(h);
    EXPECT_EQ(w->visible, 0);
    EXPECT_EQ(main->visible, 1);
}

// A test run opens nothing, also where a display exists; other texts are refused.
TEST_F(base_menu_test, shell_open_accepts_only_web_addresses_and_starts_nothing_in_tests) {
    const char* display = getenv("DISPLAY");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    const std::string saved = display ? display : "";
    setenv("DISPLAY", ":4242", 1);
    oswin_set_app_active(true);
    EXPECT_FALSE(h->shell_open("file:///etc/passwd"));
    EXPECT_TRUE(messages.has("[ui] Refusing to open 'file:///etc/passwd': only http and https "
                             "addresses are opened.",
                             MSG_WARNING));
    // An accepted address reports success even though nothing is started.
    EXPECT_TRUE(h->shell_open("https://example.org/"));
    EXPECT_TRUE(oswin_is_app_active());
    // A variable that was not set before is removed again, not left behind as an empty string.
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

// The prefix must be lower case with something after it, and a blank or line break anywhere
// refuses the whole text.
TEST(base_menu_shell, only_web_addresses_are_opened) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"http://example.org/", true},
        {"https://example.org/a?b=c", true},
        {"https://", false},
        {"file:///etc/passwd", false},
        {"HTTP://example.org", false},
        {"-oProxyCommand=x", false},
        {"https://example.org/a b", false},
        {"https://example.org/\n--x", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell_url_allowed(c.url), c.allowed) << c.url;
    // Null is refused like the empty text, without being read.
    EXPECT_FALSE(shell_url_allowed(nullptr));
}

} // namespace
} // namespace kelvo
