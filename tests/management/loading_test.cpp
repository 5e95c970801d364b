/*
 * Drives the loading screen through both directions, towards a drive and towards the menus, on a
 * hand-wound clock instead of real time. The fixture writes a small window script, gives the game
 * a controller that records the calls it gets, and each frame moves the clock, ticks the timers
 * and updates the window. Tests then compare the handler's state, the texts and positions of its
 * views, and the recorded calls. One test lets a posted command replace that controller with the
 * menu one, so it looks at the windows instead of the recorded calls.
 */
#include "kernel/sys/sys.h"
#include "kernel/sys/sys_local.h"
#include "management/ctrl/menu_ctrl.h"
#include "management/game_local.h"
#include "management/game_proc.h"
#include "management/loading/loading.h"
#include "platform/plat_time.h"
#include "sound/sound.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_widgets.h"

namespace kelvo {
namespace {

// Counts microseconds, as the clock below runs at 1000000 per second. It is global and keeps its
// value between tests, so SetUp winds it back.
uint64_t loading_counter = 0;
bool loading_read(uint64_t* counter) {
    *counter = loading_counter;
    return true;
}
plat_clock_t loading_clock{1000000, loading_read};

struct loading_fake_ctrl_t : game_controller_t {
    void update_always() override {}
    void update() override {}
    void prerender() override {}
    void render() override {}
    void end_loading() override { calls.push_back("end_loading"); }
    void show_menu() override { calls.push_back("show_menu"); }
    // Refers to the fixture's list, so the recorded calls can still be read after the game has
    // dropped this controller.
    std::vector<std::string>& calls;
    explicit loading_fake_ctrl_t(std::vector<std::string>& out) : calls(out) {}
};

class loading_test : public ui_handler_fixture<loading_u> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_handler_fixture::SetUp());
        loading_counter = 1000;
        // The clock goes in before the timers are set up, so that they start from the test's
        // counter and not from real time.
        plat_time_set_clock(&loading_clock);
        timer_init();
        sys_timers_create();
        // Whether a first screen was shown outlasts a single test; without this reset the hint
        // expected below would depend on the order the tests run in.
        loading_reset_first_screen();
        game.controller.reset(new loading_fake_ctrl_t(calls));
        // The window and its five texts name each other, through my_children and my_parent. The
        // ids 10 and 20 are the sliding panels, 100 the picture, 110 the hint and 120 the status
        // line.
        write_file("/ui/loading.sii",
                   "SiiNunit\n{\nui::window : .w {\n coords_r: 1024\n coords_t: 768\n"
                   " window_handler: .w.h\n my_children[]: .w.l\n my_children[]: .w.r\n"
                   " my_children[]: .w.p\n my_children[]: .w.i\n my_children[]: .w.s\n}\n"
                   "loading : .w.h {\n}\n" +
                       text(".w.l", 10, 0) + text(".w.r", 20, 512) + text(".w.p", 100, 0) +
                       text(".w.i", 110, 0) + text(".w.s", 120, 0) + "}\n");
    }
    void TearDown() override {
        game.release_music();
        game.loading_window.reset();
        // Members are destroyed in reverse order, calls before game, so the controller that refers
        // to calls is let go here.
        game.controller.reset();
        // The prompt's sound belongs to the sound core.
        snd_finish();
        plat_time_set_clock(nullptr);
        timer_init();
        ui_handler_fixture::TearDown();
    }
    static std::string text(const char* name, uint32_t id, uint32_t left) {
        return std::string("ui::text : ") + name + " {\n id: " + std::to_string(id) +
               "\n coords_l: " + std::to_string(left) + "\n coords_r: " +
               std::to_string(left + 100) + "\n my_parent: .w\n}\n";
    }
    // One UI frame after a game step of 0.1 s.
    void frame() {
        loading_counter += 100000;
        sys_timers_tick();
        // There is no window before a loading screen is shown, or when its script is absent.
        if (auto* w = window())
            w->update();
    }
    ui::window_u* window() { return static_cast<ui::window_u*>(game.loading_window.get()); }
    loading_u* handler() { return loading_handler(window()); }
    ui::view_u* view(uint32_t id) { return window()->find_view(id, true); }
    // The id must belong to a ui::text of a window that exists; neither the lookup nor the cast is
    // checked.
    std::string text_of(uint32_t id) { return static_cast<ui::text_u*>(view(id))->text.c_str(); }

    game_proc_t game;
    std::vector<std::string> calls;
};

TEST_F(loading_test, towards_a_drive_the_panels_slide_in_and_a_key_hands_over) {
    game.show_loading_screen(LOADING_TO_DRIVE);
    ASSERT_NE(handler(), nullptr);
    EXPECT_EQ(handler()->state, LOADING_SLIDING_IN);
    EXPECT_FALSE(game.loading_screen_ready());
    // Both panels start one window width, 1024, from their places, on opposite sides: the left one
    // at 0 + 1024, the right one at 512 - 1024 = -512.
    EXPECT_EQ(view(10)->coords_l, 1024.0f);
    EXPECT_EQ(view(20)->coords_l, 512.0f - 1024.0f);
    // The first loading screen shows hint 0; the picture is one of four.
    EXPECT_EQ(text_of(110), "<color value=FFFFFFFF>@@ui_hint0@@");
    EXPECT_EQ(text_of(120), "<color value=FFFFFFFF>@@ui_loading@@");
    const int32_t picture = handler()->picture;
    EXPECT_TRUE(picture >= 1 && picture <= 4);
    EXPECT_EQ(text_of(100), "0" + std::to_string(picture) + "|FFFFFFFF");

    // Seven frames of 0.1 s cover the whole slide of the panels.
    for (int i = 0; i < 7; ++i)
        frame();
    EXPECT_EQ(handler()->state, LOADING_SLID_IN);
    EXPECT_TRUE(game.loading_screen_ready());
    EXPECT_EQ(view(10)->coords_l, 0.0f);
    EXPECT_EQ(view(20)->coords_l, 512.0f);

    // Keys before the prompt are ignored.
    const uint16_t key = 28;
    handler()->on_event(nullptr, 8, &key);
    EXPECT_EQ(handler()->state, LOADING_SLID_IN);

    game.loading_ended();
    EXPECT_EQ(handler()->state, LOADING_WAITING_FOR_KEY);
    EXPECT_EQ(text_of(120), "<color value=FFFFFFFF>@@ui_press_any_key@@");
    // The prompt blinks once a second.
    std::vector<bool> shown;
    for (int i = 0; i < 10; ++i) {
        frame();
        shown.push_back(view(120)->visible != 0);
    }
    // Counted from the prompt's start, frames at 0.1 to 0.4 s show it, those at 0.5 to 0.9 s hide
    // it, and at 1.0 s the next blink begins.
    EXPECT_EQ(shown, (std::vector<bool>{true, true, true, true, false, false, false, false,
                                        false, true}));
    // A key going down or a focus change does not dismiss the prompt; a key going up does.
    EXPECT_FALSE(handler()->on_event(nullptr, 7, &key));
    EXPECT_FALSE(handler()->on_event(nullptr, 0, nullptr));
    EXPECT_EQ(handler()->state, LOADING_WAITING_FOR_KEY);
    // The key also fades the menus' music out.
    game.start_music(false);
    // The handler acts on the key yet still returns false, so the result can't tell whether the
    // prompt was dismissed; the state does.
    EXPECT_FALSE(handler()->on_event(nullptr, 8, &key));
    EXPECT_EQ(handler()->state, LOADING_SLIDING_OUT);
    EXPECT_TRUE(game.music_fading);
    for (int i = 0; i < 7; ++i)
        frame();
    // The drive is told only once the panels have slid out, not when the key goes up.
    EXPECT_EQ(calls, std::vector<std::string>{"end_loading"});
    EXPECT_EQ(window()->visible, 0);
    EXPECT_TRUE(std::none_of(ui::manager()->visible_windows.begin(),
                             ui::manager()->visible_windows.end(),
                             [&](const link_ptr_t<ui::window_u>& l) { return l.get() == window(); }));
}

TEST_F(loading_test, towards_the_menus_it_fades_out_without_a_key) {
    game.show_loading_screen(LOADING_TO_DRIVE); // the first screen
    game.show_loading_screen(LOADING_TO_MENUS);
    ASSERT_NE(handler(), nullptr);
    EXPECT_EQ(view(110)->visible, 0);
    for (int i = 0; i < 7; ++i)
        frame();
    game.loading_ended();
    EXPECT_EQ(handler()->state, LOADING_FADING_OUT);
    // The picture varies from run to run, so its number is read from the handler; only the colour
    // after the bar is fixed.
    const std::string picture = "0" + std::to_string(handler()->picture) + "|";
    frame();
    // 0.1 of 0.7 s: floor((1 - 1/7) x 255) = 218; the status is hidden while fading.
    EXPECT_EQ(text_of(100), picture + "DAFFFFFF");
    EXPECT_EQ(view(120)->visible, 0);
    for (int i = 0; i < 6; ++i)
        frame();
    EXPECT_EQ(text_of(100), picture + "00FFFFFF");
    EXPECT_TRUE(calls.empty());
    // At 0.7 s the picture is fully transparent but the menu has not been called; that takes one
    // more frame, the eighth.
    frame();
    EXPECT_EQ(calls, std::vector<std::string>{"show_menu"});
}

// "exit" from a drive: the screen towards the menus slides in, the drive goes, the menu
// controller loads, and after its countdown the screen fades out and the main menu shows.
TEST_F(loading_test, exit_to_the_menus_covers_the_change_and_fades_out) {
    ASSERT_TRUE(game_init(0));
    ASSERT_TRUE(cmd_queue_register(&game.command_queue, GAME_QUEUE_ID));
    write_file("/ui/main_menu.sii",
               "SiiNunit\n{\nui::window : .m {\n coords_r: 1024\n coords_t: 768\n}\n}\n");
    game.game_mode = GAME_MODE_DRIVE;
    ASSERT_TRUE(cmd_post("exit", GAME_QUEUE_ID));
    // Commands run first, then the screen's frame, then the deferred destruction, and last the
    // controller's update. The controller is read anew each time because the exit replaces it on
    // the way.
    const auto tick = [&] {
        cmd_queue_pump(GAME_QUEUE_ID);
        frame();
        unit_flush_deferred_destroy();
        if (game.controller)
            game.controller->update();
    };
    tick();
    ASSERT_NE(handler(), nullptr);
    EXPECT_EQ(handler()->variant, LOADING_TO_MENUS);
    EXPECT_EQ(calls, std::vector<std::string>{});
    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_EQ(game.game_mode, GAME_MODE_MENUS);
    ASSERT_NE(menu_ctrl_current(), nullptr);
    EXPECT_TRUE(menu_ctrl_current()->ready);
    const auto main_menu_shown = [] {
        return ui::manager()->find_window("menu", "main", true) != nullptr;
    };
    // The menu controller is ready by now, but the loading screen still covers it, so the main
    // menu must not show yet.
    EXPECT_FALSE(main_menu_shown());
    // The menu's countdown of 1 s hands the screen its end: it fades out, then the menu shows.
    for (int i = 0; i < 12 && handler()->state != LOADING_FADING_OUT; ++i)
        tick();
    EXPECT_EQ(handler()->state, LOADING_FADING_OUT);
    // Seven ticks for the fade and one for handing over, as in the test above.
    for (int i = 0; i < 8; ++i)
        tick();
    EXPECT_EQ(window()->visible, 0);
    EXPECT_TRUE(main_menu_shown());
    cmd_queue_unregister(&game.command_queue);
    // The menu controller goes first and its deferred units are flushed while the game is still
    // initialised.
    game.controller.reset();
    unit_flush_deferred_destroy();
    game_init(1);
}

TEST_F(loading_test, without_a_loading_window_the_drive_begins_at_once) {
    remove_file("/ui/loading.sii");
    game.show_loading_screen(LOADING_TO_DRIVE);
    EXPECT_EQ(window(), nullptr);
    // With no window there is nothing to slide in, so the screen counts as ready at once and
    // nobody waits for it.
    EXPECT_TRUE(game.loading_screen_ready());
    game.game_mode = GAME_MODE_DRIVE;
    game.loading_ended();
    // The call comes straight from loading_ended, without a frame or a key in between.
    EXPECT_EQ(calls, std::vector<std::string>{"end_loading"});
}

} // namespace
} // namespace kelvo
