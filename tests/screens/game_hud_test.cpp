// The HUD window's handler in a window with its buttons, name lines and panels: the panels'
// slides in and out, the keys of the open menu and of the debriefing with their guard, the
// debriefing buttons refused while a panel moves, the names trimmed, the shown name line taking
// the focus.
#include "kernel/sys/sys.h"
#include "kernel/sys/sys_local.h"
#include "platform/plat_time.h"
#include "screens/game_hud.h"
#include "screens/heard_device.h"
#include "sound/sound.h"
#include "ui/console/ui_inputline.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_widgets.h"

#include <functional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

uint64_t hud_clock_counter = 0;
bool hud_clock_read(uint64_t* counter) {
    *counter = hud_clock_counter;
    return true;
}
plat_clock_t hud_test_clock{1000000, hud_clock_read};

struct slide_t {
    uint32_t control;
    bool horizontal;
    float from, to;
    uint32_t tag;
    bool operator==(const slide_t&) const = default;
};

class game_hud_test : public ui_handler_fixture<game_hud_u> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_handler_fixture::SetUp());
        hud_clock_counter = 1000;
        plat_time_set_clock(&hud_test_clock);
        timer_init();
        sys_timers_create();
        show_width = 1024;
        show_height = 768;
        std::string children, units;
        const auto add = [&](const char* type, uint32_t id, const std::string& extra) {
            const std::string name = ".w.v" + std::to_string(id);
            children += " my_children[]: " + name + "\n";
            units += std::string(type) + " : " + name + " {\n id: " + std::to_string(id) +
                     "\n coords_r: 60\n coords_t: 30\n" + extra + " my_parent: .w\n}\n";
        };
        for (uint32_t id : {300u, 700u, 720u, 730u, 740u, 750u, 1010u, 1015u, 4000u})
            add("ui::text", id, "");
        for (uint32_t id : {310u, 320u, 760u, 770u})
            add("ui::button", id, "");
        for (uint32_t id = 3201; id <= 3211; id += 2)
            add("ui::inputline", id, id == 3203 ? "" : "");
        w = show(children, units);
        ASSERT_NE(w, nullptr);
        h = static_cast<game_hud_u*>(w->handler());
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override {
        snd_finish(); // the focus sounds the buttons played
        plat_time_set_clock(nullptr);
        timer_init();
        ui_handler_fixture::TearDown();
    }
    // One UI frame after a game step of 0.05 s.
    void frame() {
        hud_clock_counter += 50000;
        sys_timers_tick();
        h->on_update();
    }
    void settle() {
        for (int i = 0; i < 40 && h->moving_groups.count(); ++i)
            frame();
    }
    std::vector<slide_t> slides() const {
        std::vector<slide_t> out;
        for (const moving_group_t& g : h->moving_groups)
            out.push_back({g.control, g.horizontal != 0, g.from, g.to, g.tag});
        return out;
    }
    // A key down as the window hands it on: the UI event's key record.
    void key(uint16_t code) {
        const ui::event_t down = key_event(code, true);
        h->on_event(w, ui::NOTIFY_KEY_DOWN, &down.key);
    }
    void press(uint32_t id) {
        uint8_t checked = 0;
        h->on_event(w->find_view(id, true), ui::NOTIFY_CHANGED, &checked);
    }
    ui::view_u* v(uint32_t id) { return w->find_view(id, true); }

    ui::window_u* w = nullptr;
    game_hud_u* h = nullptr;
};

// At the start of a game rows 0-5 jump to their hidden places and slide in over 0.35 s.
TEST_F(game_hud_test, panels_slide_in) {
    h->slide_in_panels();
    EXPECT_EQ(v(300)->coords_b, 768.0f);
    EXPECT_EQ(v(730)->coords_l, 1025.0f);
    EXPECT_EQ(v(1015)->coords_b, -76.0f);
    EXPECT_EQ(slides(), (std::vector<slide_t>{{300, false, 768, 692, 0},
                                              {730, true, 1025, 820, 0},
                                              {720, true, -204, 0, 0},
                                              {1010, true, -204, 0, 0},
                                              {1015, false, -76, 0, 0},
                                              {4000, false, -76, 0, 0}}));
    EXPECT_FLOAT_EQ(h->moving_groups[0].inverse_duration, 1.0f / 0.35f);
    settle();
    EXPECT_EQ(v(300)->coords_b, 692.0f);
    EXPECT_EQ(v(720)->coords_l, 0.0f);
    EXPECT_EQ(v(4000)->coords_b, 0.0f);
}

// Leaving from the open menu slides the menu panel from its open place down with tag 1 and the
// other entry panels out; the replay argument plays no part.
TEST_F(game_hud_test, leaving_from_the_menu) {
    press(310);
    EXPECT_TRUE(slides().empty()) << "the menu is not open";
    h->menu_open = true;
    press(310);
    EXPECT_EQ(slides(), (std::vector<slide_t>{{300, false, 466, 768, 1},
                                              {730, true, 820, 1025, 0},
                                              {720, true, 0, -204, 0},
                                              {1010, true, 0, -204, 0},
                                              {1015, false, 0, -76, 0},
                                              {4000, false, 0, -76, 0}}));
    h->moving_groups.clear();
    h->slide_out_panels(true);
    EXPECT_EQ(h->moving_groups[0].tag, 1u);
}

// After the debriefing the buttons act only once no panel moves; leave and replay slide the
// seven exit panels out, the menu panel's slide tagged 1 or 2.
TEST_F(game_hud_test, debriefing_buttons_wait_for_the_slides) {
    press(760);
    EXPECT_TRUE(slides().empty()) << "not ready";
    h->debriefing_ready = true;
    h->move_control(0, 10, 1010, 0, true, 0.35f);
    press(760);
    EXPECT_EQ(slides().size(), 1u) << "a panel still moves";
    settle();
    press(770);
    const std::vector<slide_t> out = slides();
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[0], (slide_t{300, false, 692, 768, 2}));
    EXPECT_EQ(out[1], (slide_t{750, true, 820, 1025, 0}));
    EXPECT_EQ(out[2], (slide_t{740, true, 0, -204, 0}));
    EXPECT_EQ(out[6], (slide_t{700, true, 724, 1025, 0}));
    settle();
    press(760);
    EXPECT_EQ(h->moving_groups[0].tag, 1u);
}

// In the open menu Left and Right move the focus at most once per 0.2 s; with the menu closed
// they choose the debriefing buttons once those are ready, and do nothing before.
TEST_F(game_hud_test, keys_and_their_guard) {
    // Moving onto a debriefing button only sounds; onto a menu button it takes the highlight.
    h->on_event(v(760), ui::NOTIFY_SELECTED, nullptr);
    EXPECT_EQ(h->focused_control, MENU_NO_CONTROL);
    h->on_event(v(320), ui::NOTIFY_SELECTED, nullptr);
    EXPECT_EQ(h->focused_control, 320u);
    h->focused_control = MENU_NO_CONTROL;
    v(320)->selected = 0;

    key(203);
    EXPECT_EQ(h->focused_control, MENU_NO_CONTROL);
    EXPECT_EQ(h->key_guard, 0.0f);

    h->menu_open = true;
    key(203);
    EXPECT_EQ(h->focused_control, 310u);
    key(205);
    EXPECT_EQ(h->focused_control, 310u) << "guarded";
    for (int i = 0; i < 5; ++i)
        frame();
    key(205);
    EXPECT_EQ(h->focused_control, 320u);
    EXPECT_EQ(v(320)->selected, 1);
    EXPECT_EQ(v(310)->selected, 0);

    h->menu_open = false;
    h->debriefing_ready = true;
    for (int i = 0; i < 5; ++i)
        frame();
    key(203);
    EXPECT_EQ(v(760)->selected, 1);
    EXPECT_FLOAT_EQ(h->key_guard, 0.2f);
    key(205);
    EXPECT_EQ(v(770)->selected, 0) << "guarded";
}

// Moving onto a menu or a debriefing button, by the pointer or by the menu's keys, plays the
// focus sound once, in the menu group; other views are silent.
TEST_F(game_hud_test, moving_onto_a_button_plays_the_focus_sound) {
    heard_device_t device;
    ASSERT_TRUE(snd_select_device(&device));
    snd_set_active_group(MENU_SOUND_GROUP);
    const auto heard_after = [&](const std::function<void()>& act) {
        device.heard.clear();
        act();
        snd_update();
        return device.heard;
    };
    const std::vector<std::string> once = {"/sound/ui/focus.ogg"}, none;
    const struct {
        uint32_t id;
        bool sounds;
    } cases[] = {{310, true}, {320, true}, {760, true}, {770, true}, {3201, false}, {300, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(heard_after([&] { v(c.id)->set_selected(true); }), c.sounds ? once : none)
            << c.id;
        v(c.id)->set_selected(false);
    }
    h->menu_open = true;
    EXPECT_EQ(heard_after([&] { key(203); }), once);
    EXPECT_EQ(h->focused_control, 310u);
    snd_release_device();
}

// A name of blanks leaves its line empty; one with blanks around it is written back without
// them and counts as entered.
TEST_F(game_hud_test, names_are_trimmed) {
    auto* line = ui::unit_as<ui::inputline_u>(v(3205));
    ASSERT_NE(line, nullptr);
    line->set_text(" \t \r\n", false);
    press(3205);
    EXPECT_STREQ(line->get_text(), "");
    EXPECT_FALSE(h->name_entered);
    line->set_text("  Ann Lee \t", false);
    press(3205);
    EXPECT_STREQ(line->get_text(), "Ann Lee");
    EXPECT_TRUE(h->name_entered);
}

// Shown, the HUD gives its visible name lines the selected state; focus_button_320 and
// focus_button_760 select their buttons.
TEST_F(game_hud_test, shown_name_lines_and_focused_buttons) {
    for (uint32_t id = 3201; id <= 3211; id += 2)
        v(id)->set_visible(id == 3203);
    h->on_show();
    EXPECT_EQ(v(3203)->selected, 1);
    EXPECT_EQ(v(3201)->selected, 0);
    h->focus_button_320();
    EXPECT_EQ(v(320)->selected, 1);
    h->focus_button_760();
    EXPECT_EQ(v(760)->selected, 1);
}

} // namespace
} // namespace kelvo
