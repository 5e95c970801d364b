// The main menu's handler in a window with its panels, buttons and logo slices beside the shared
// bar's window, on a fake clock of 1/16 s frames: the slides in and out, the buttons, the key
// table, Escape with the side panel, the logo's automatic and hover fades and the slice texts.
#include "kernel/sys/sys.h"
#include "kernel/sys/sys_local.h"
#include "platform/plat_time.h"
#include "screens/main_menu.h"
#include "screens/menu_test_util.h"
#include "screens/shared_menu.h"
#include "sound/sound.h"
#include "ui/markup/localize.h"
#include "ui/templates/ui_template.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_widgets.h"

#include <cstring>
#include <string>
#include <vector>

namespace kelvo {
namespace {

uint64_t main_counter = 0;
bool main_read(uint64_t* counter) {
    *counter = main_counter;
    return true;
}
plat_clock_t main_clock{1000000, main_read};

constexpr uint16_t ESCAPE = 1, UP = 200, LEFT = 203, RIGHT = 205, DOWN = 208;

const char* menu_translate(const char* name) {
    if (strcmp(name, "url_company") == 0)
        return "https://example.org/";
    if (strcmp(name, "url_game") == 0)
        return "https://example.org/ombila/";
    return nullptr;
}

class main_menu_test : public ui_handler_fixture<main_menu_u> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_handler_fixture::SetUp());
        reg_phase_t reg(0);
        reg.apply_unit_type(&shared_menu_u::descriptor);
        main_counter = 1000;
        plat_time_set_clock(&main_clock);
        timer_init();
        sys_timers_create();
        write_file("/ui/mission_selection.sii", menu_window_file("missions", "", {}));
        write_file("/ui/options_menu.sii", menu_window_file("options", "", {}));
        write_file("/ui/shared_menu.sii",
                   menu_window_file("shared", "shared_menu",
                                    {menu_view_unit("ui::group", "shared", 10),
                                     menu_view_unit("ui::button", "shared", 320)}));
        std::vector<std::string> units;
        for (uint32_t id : {10u, 15u, 20u, 25u, 30u, 40u})
            units.push_back(menu_view_unit("ui::group", "main", id));
        for (uint32_t id : {100u, 110u, 120u, 130u, 1100u})
            units.push_back(menu_view_unit("ui::button", "main", id));
        for (uint32_t id = 1000; id < 1008; ++id)
            units.push_back(menu_view_unit("ui::text_common", "main", id));
        write_file("/ui/main_menu.sii", menu_window_file("main", "main_menu", units));
        shared = load("/ui/shared_menu.sii", "shared", "menu", 36);
        ASSERT_NE(shared, nullptr);
        bar = ui::unit_as<shared_menu_u>(shared->handler());
        ASSERT_NE(bar, nullptr);
        w = load("/ui/main_menu.sii", "main", "menu");
        ASSERT_NE(w, nullptr);
        h = ui::unit_as<main_menu_u>(w->handler());
        ASSERT_NE(h, nullptr);
        ui::manager()->show_window(w, 0);
    }
    void TearDown() override {
        snd_finish(); // the focus sounds
        ui::manager()->visible_windows.clear();
        windows.clear();
        unit_flush_deferred_destroy();
        reg_phase_t unreg(1);
        unreg.apply_unit_type(&shared_menu_u::descriptor);
        plat_time_set_clock(nullptr);
        timer_init();
        ui_handler_fixture::TearDown();
    }
    // One UI frame after a game step of 1/16 s: the two windows update.
    void frame() {
        main_counter += 62500;
        sys_timers_tick();
        h->on_update();
        bar->on_update();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            frame();
    }
    // A key down as the window hands it on: the UI event's key record.
    // The menu answers every event with false.
    void key(uint16_t code) {
        const ui::event_t down = key_event(code, true);
        EXPECT_FALSE(h->on_event(w, ui::NOTIFY_KEY_DOWN, &down.key));
    }
    void press(uint32_t id) {
        uint8_t checked = 0;
        EXPECT_FALSE(h->on_event(v(id), ui::NOTIFY_CHANGED, &checked));
    }
    void hover(uint32_t id) { EXPECT_FALSE(h->on_event(v(id), ui::NOTIFY_SELECTED, nullptr)); }
    ui::view_u* v(uint32_t id) { return w->find_view(id, true); }
    std::string slice(uint32_t id) {
        auto* t = ui::unit_as<ui::text_common_u>(v(id));
        return t ? t->value.c_str() : "";
    }
    bool quit_panel_opening() const {
        for (const menu_slide_t& s : menu_slides(bar))
            if (s.to == SHARED_BAR_QUIT)
                return true;
        return false;
    }
    bool shown(const char* name) const {
        return ui::manager()->find_window("menu", name, true) != nullptr;
    }

    ui::window_u* shared = nullptr;
    shared_menu_u* bar = nullptr;
    ui::window_u* w = nullptr;
    main_menu_u* h = nullptr;
};

TEST_F(main_menu_test, attach_loads_the_owned_windows_and_show_slides_the_panels_in) {
    auto* missions = live_as<ui::window_u>(h->missions_window.get());
    auto* options = live_as<ui::window_u>(h->options_window.get());
    ASSERT_NE(missions, nullptr);
    ASSERT_NE(options, nullptr);
    EXPECT_STREQ(missions->window_name.c_str(), "missions");
    EXPECT_STREQ(missions->window_class.c_str(), "menu");
    EXPECT_EQ(missions->window_flags, 0u);
    EXPECT_STREQ(options->window_name.c_str(), "options");
    EXPECT_EQ(options->window_flags, 64u);
    EXPECT_FALSE(missions->is_visible());

    EXPECT_TRUE(shown("shared"));
    EXPECT_TRUE(h->input_ready);
    EXPECT_EQ(h->focused_control, 100u);
    // Every panel starts from its place off the screen.
    const std::pair<uint32_t, float> starts[] = {
        {10, -204}, {15, 1024}, {20, -204}, {25, 1024}, {40, -300}};
    for (const auto& [id, left] : starts)
        EXPECT_EQ(v(id)->coords_l, left) << id;
    EXPECT_EQ(v(30)->coords_b, -144.0f);
    EXPECT_EQ(menu_slides(h), (std::vector<menu_slide_t>{{10, true, -204, 0, 0.5f, 0},
                                                         {15, true, 1024, 820, 0.75f, 0},
                                                         {20, true, -204, 0, 1.0f, 0},
                                                         {25, true, 1024, 820, 1.25f, 0},
                                                         {30, false, -144, 0, 1.5f, 0}}));
    // The shared bar slides in anew.
    EXPECT_EQ(menu_slides(bar).size(), 1u);
    frames(24);
    const std::pair<uint32_t, float> lefts[] = {{10, 0}, {15, 820}, {20, 0}, {25, 820}};
    for (const auto& [id, left] : lefts)
        EXPECT_EQ(v(id)->coords_l, left) << id;
    EXPECT_EQ(v(30)->coords_b, 0.0f);
}

// Every arrow from every button, as the key table moves the highlight, each key starting the
// guard.
TEST_F(main_menu_test, the_arrow_keys_move_the_highlight_by_the_table) {
    // clang-format off
    expect_menu_arrows(h, w, {
        {100, UP, 100},   {100, LEFT, 120},   {100, RIGHT, 100},  {100, DOWN, 110},
        {110, UP, 100},   {110, LEFT, 1100},  {110, RIGHT, 110},  {110, DOWN, 110},
        {120, UP, 120},   {120, LEFT, 120},   {120, RIGHT, 100},  {120, DOWN, 130},
        {130, UP, 120},   {130, LEFT, 130},   {130, RIGHT, 1100}, {130, DOWN, 130},
        {1100, UP, 100},  {1100, LEFT, 130},  {1100, RIGHT, 110}, {1100, DOWN, 1100},
    }, UP, DOWN, [&](uint16_t code) { key(code); });
    // clang-format on
}

TEST_F(main_menu_test,
       escape_closes_the_side_panel_first_and_opens_the_quit_panel_after_the_guard) {
    frames(24); // the panels and the bar are in
    press(130);
    EXPECT_TRUE(h->panel_open);
    EXPECT_EQ(menu_slides(h), (std::vector<menu_slide_t>{{40, true, -300, 0, 0.35f, 0}}));
    press(130); // open already: nothing new
    frames(8);
    EXPECT_EQ(v(40)->coords_l, 0.0f);
    key(ESCAPE);
    EXPECT_FALSE(h->panel_open);
    EXPECT_EQ(menu_slides(h), (std::vector<menu_slide_t>{{40, true, 0, -300, 0.35f, 0}}));
    EXPECT_FALSE(quit_panel_opening());
    key(ESCAPE); // within the guard
    EXPECT_FALSE(quit_panel_opening());
    frames(3);
    key(ESCAPE); // 0.1875 s later: still guarded
    EXPECT_FALSE(quit_panel_opening());
    frame();
    key(ESCAPE);
    EXPECT_TRUE(quit_panel_opening());
}

TEST_F(main_menu_test, the_buttons_leave_for_missions_and_options_or_open_the_quit_panel) {
    frames(24);
    press(110);
    EXPECT_FALSE(h->input_ready);
    EXPECT_EQ(menu_slides(h), (std::vector<menu_slide_t>{{10, true, 0, -204, 0.35f, 0},
                                                         {15, true, 820, 1024, 0.35f, 0},
                                                         {20, true, 0, -204, 0.35f, 0},
                                                         {25, true, 820, 1024, 0.35f, 0},
                                                         {30, false, 0, -144, 0.35f, 1}}));
    // The shared bar slides off the screen.
    EXPECT_EQ(menu_slides(bar).back().to, SHARED_BAR_HIDDEN);
    // While leaving the other choice and Escape do nothing.
    press(100);
    EXPECT_EQ(menu_slides(h).back().tag, 1u);
    key(ESCAPE);
    EXPECT_FALSE(quit_panel_opening());
    frames(6);
    EXPECT_FALSE(shown("main"));
    EXPECT_TRUE(shown("options"));

    // Missions: after the slide, half a second more.
    ui::manager()->show_window(w, 0);
    frames(24);
    press(100);
    EXPECT_EQ(menu_slides(h).back().tag, 2u);
    frames(6);
    // Set to 0.5 s when the slide ends, and counted in that frame already.
    EXPECT_FLOAT_EQ(h->switch_timer, 0.4375f);
    frames(6);
    EXPECT_FALSE(shown("missions"));
    frame();
    EXPECT_FALSE(shown("main"));
    EXPECT_TRUE(shown("missions"));

    // Quit closes the side panel and opens the confirmation.
    ui::manager()->show_window(w, 0);
    frames(24);
    press(130);
    frames(8);
    press(120);
    EXPECT_FALSE(h->panel_open);
    EXPECT_TRUE(quit_panel_opening());

    // Leaving closes the side panel too.
    ui::manager()->show_window(w, 0);
    frames(24);
    press(130);
    frames(8);
    press(100);
    EXPECT_FALSE(h->panel_open);
    EXPECT_EQ(menu_slides(h).front(), (menu_slide_t{40, true, 0, -300, 0.35f, 0}));
}

// The owned windows leave the UI with the menu's handler.
TEST_F(main_menu_test, the_owned_windows_go_with_the_handler) {
    ASSERT_NE(ui::manager()->find_window("menu", "missions", false), nullptr);
    for (owner_ptr_t<unit_base_t>& held : windows)
        if (held.get() == w)
            held.reset();
    EXPECT_EQ(ui::manager()->find_window("menu", "missions", false), nullptr);
    EXPECT_EQ(ui::manager()->find_window("menu", "options", false), nullptr);
}

TEST_F(main_menu_test, the_link_opens_the_page_of_the_current_logo) {
    localize_init();
    localize_translate = menu_translate;
    EXPECT_EQ(h->link_address(), "https://example.org/");
    h->logo = 1;
    EXPECT_EQ(h->link_address(), "https://example.org/ombila/");
    frames(24);
    press(130);
    frames(8);
    press(1100);
    EXPECT_FALSE(h->panel_open);
    EXPECT_TRUE(messages.texts(MSG_WARNING).empty());
}

// Without the link focused the logo changes every 5 s, each change a fade of 1 s.
TEST_F(main_menu_test, the_logo_flips_every_five_seconds_plus_one_of_fade) {
    std::vector<int> flips;
    uint32_t logo = h->logo;
    for (int i = 1; i <= 16 * 13; ++i) {
        frame();
        if (h->logo != logo) {
            flips.push_back(i);
            logo = h->logo;
        }
    }
    EXPECT_EQ(flips, (std::vector<int>{96, 192}));
    EXPECT_EQ(h->logo, 0u);
    EXPECT_EQ(slice(1000), "1/normal_a|0|00|0/normal_a|0|ff|-4|0");
    EXPECT_EQ(slice(1007), "1/normal_h|0|00|0/normal_h|0|ff|-4|0");
}

TEST_F(main_menu_test, one_slice_text_at_a_quarter_of_the_fade) {
    frames(80); // 5 s: the fade begins
    EXPECT_EQ(h->logo_step, LOGO_FADE_IN);
    EXPECT_EQ(slice(1000), "");
    frames(4); // T = 0.25
    EXPECT_EQ(slice(1000), "0/normal_a|0.75|c0|1/normal_a|12|3f|8|80");
    EXPECT_EQ(slice(1003), "0/normal_d|0.75|c0|1/normal_d|12|3f|8|80");
}

// Focusing the link fades to the focused image of the current logo and stops the changes;
// leaving it fades back. A change that was running counts as done first.
TEST_F(main_menu_test, focusing_the_link_fades_to_the_focused_image_of_the_current_logo) {
    hover(1100);
    EXPECT_TRUE(h->link_hovered);
    EXPECT_EQ(h->focused_control, 1100u);
    frames(16);
    EXPECT_EQ(slice(1002), "0/normal_c|0|00|0/focused_c|0|ff|-4|0");
    frames(16 * 12);
    EXPECT_EQ(h->logo, 0u);
    EXPECT_EQ(h->logo_step, LOGO_IDLE);
    hover(110);
    EXPECT_FALSE(h->link_hovered);
    EXPECT_EQ(h->logo_step, LOGO_FADE_OUT);
    frames(8);
    EXPECT_EQ(slice(1000), "0/normal_a|0.5|80|0/focused_a|8|7f|4|ff");
    frames(8);
    EXPECT_EQ(slice(1000), "0/normal_a|1|ff|0/focused_a|16|00|12|0");
    EXPECT_EQ(h->logo, 0u);

    // In the middle of an automatic change the hover takes the logo it was fading to.
    frames(80 + 8);
    ASSERT_EQ(h->logo_step, LOGO_FADE_IN);
    ASSERT_FALSE(h->logo_focused);
    hover(1100);
    EXPECT_EQ(h->logo, 1u);
    frames(16);
    EXPECT_EQ(slice(1000), "1/normal_a|0|00|1/focused_a|0|ff|-4|0");
    EXPECT_EQ(h->logo, 1u);
}

} // namespace
} // namespace kelvo
