// The HUD state against a HUD window of plain templated texts with the script's view ids: the
// start state, the speed and gear, the lever, the passenger gauge with its arrows and click,
// the clock, the ratings, the rolling distance digits, the panels and the mirrors' timing, and
// the map zoom; the player and the screens' services are recording fakes.
#include "management/ghud_fixture.h"

#include <string>
#include <vector>

namespace kelvo {
namespace {

using GhudTest = GhudFixture;

TEST_F(GhudTest, InitLoadsAndPreparesTheWindow) {
    services.has_player = false;
    ASSERT_TRUE(hud.init());
    ui::window_u* w = hud.window();
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->window_name.c_str(), "hud");
    EXPECT_STREQ(w->window_class.c_str(), "game");
    EXPECT_EQ(w->window_flags, 4u);
    EXPECT_EQ(ui::ui_find_window("hud", "game"), w);
    EXPECT_EQ(hud.map_view.get(), view(1000));
    EXPECT_EQ(hud.map_overlay.get(), view(1001));
    EXPECT_FALSE(visible(1020));
    EXPECT_TRUE(visible(1010));

    // The slide panels: hidden ones at their hidden place, 720 and 730 shown.
    struct place_t {
        uint32_t id;
        bool shown;
        float left, bottom;
    } const places[] = {{500, false, -189, 296}, {505, false, 1025, 296}, {400, false, 1025, 204},
                        {700, false, 1025, 204}, {730, true, 820, 694},   {720, true, 0, 694},
                        {750, false, 1025, 692}, {740, false, -204, 692}, {1010, true, 10, 10}};
    for (const place_t& p : places) {
        SCOPED_TRACE(p.id);
        EXPECT_EQ(visible(p.id), p.shown);
        EXPECT_EQ(view(p.id)->coords_l, p.left);
        EXPECT_EQ(view(p.id)->coords_b, p.bottom);
        EXPECT_EQ(view(p.id)->coords_r - view(p.id)->coords_l, 40.0f);
    }
    EXPECT_EQ(view(300)->coords_b, 692.0f);
    EXPECT_EQ(view(300)->coords_l, 300.0f);
    for (uint32_t id : {2000u, 2010u, 2020u, 2040u, 2100u, 2140u, 2200u, 2240u})
        EXPECT_EQ(text(id), "0.062500") << id;
    EXPECT_EQ(text(2150), "0");
    EXPECT_EQ(text(140), "0");
    EXPECT_EQ(view(150)->coords_r, view(150)->coords_l);
    // Without a player the passenger gauge shows 0 and nothing else.
    EXPECT_EQ(text(100), "0");
    EXPECT_EQ(text(410), "");

    // A second init replaces the window; the map panel follows "g_show_map".
    ASSERT_TRUE(show_map.set("0"));
    ASSERT_TRUE(hud.init());
    EXPECT_NE(hud.window(), w);
    EXPECT_FALSE(visible(1010));
    unit_flush_deferred_destroy();

    // Without the script: no window, and every operation skips its views.
    hud.help_window = get_default_unit_system()->create_unit(&ui::window_u::descriptor);
    hud.release();
    EXPECT_EQ(hud.help_window.get(), nullptr);
    write_file(GHUD_SCRIPT, "");
    EXPECT_FALSE(hud.init());
    EXPECT_EQ(hud.window(), nullptr);
    hud.update_dashboard(10.0f, 1.0f, 0.5f, 1, 0.1f);
    hud.set_rolling_counter(100.0f);
    hud.set_timer(5.0f);
    hud.update(0.1f);
}

TEST_F(GhudTest, DashboardSpeedGearLeverAndDial) {
    ASSERT_TRUE(hud.init());
    struct row_t {
        float mph;
        const char* tens;
        const char* units;
    } const speeds[] = {{150.7f, "9", "9"},
                        {0.4f, "0", "0"},
                        {42.9f, "4", "2"},
                        {99.0f, "9", "9"},
                        {-3.0f, "0", "0"}};
    for (const row_t& r : speeds) {
        hud.update_dashboard(r.mph, 0.0f, 0.0f, 1, 0.2f);
        EXPECT_EQ(text(201), r.tens) << r.mph;
        EXPECT_EQ(text(200), r.units) << r.mph;
    }
    // Between refreshes the digits keep their text.
    hud.update_dashboard(57.0f, 0.0f, 0.0f, 1, 0.05f);
    hud.update_dashboard(57.0f, 0.0f, 0.0f, 1, 0.1f);
    EXPECT_EQ(text(200), "0");
    hud.update_dashboard(57.0f, 0.0f, 0.0f, 1, 0.06f);
    EXPECT_EQ(text(201), "5");

    struct gear_t {
        int32_t gear;
        const char* letter;
    } const gears[] = {{0, "N"}, {-1, "R"}, {3, "3"}};
    for (const gear_t& g : gears) {
        hud.update_dashboard(0.0f, 0.0f, 0.0f, g.gear, 0.01f);
        EXPECT_EQ(text(250), g.letter);
        // The view's look is built again from the new value.
        auto* t = ui::unit_as<ui::text_common_u>(view(250));
        EXPECT_NE(std::string(t->text.c_str()).find(std::string("\\y") + g.letter),
                  std::string::npos);
    }

    const float levers[][2] = {
        {0.0f, 774.0f}, {1.0f, 882.0f}, {0.5f, 828.0f}, {-2.0f, 774.0f}, {3.0f, 882.0f}};
    services.calls.clear();
    for (const auto& l : levers) {
        hud.update_dashboard(0.0f, 1234.5f, l[0], 1, 0.01f);
        EXPECT_FLOAT_EQ(view(210)->coords_l, l[1]) << l[0];
        EXPECT_EQ(view(210)->coords_b, 10.0f);
    }
    EXPECT_EQ(services.calls.back(), "gauge 220 1234.500000");
}

TEST_F(GhudTest, PassengerGaugeArrowsAndCapacity) {
    ASSERT_TRUE(hud.init());
    fake_hud_player_t& p = services.hud_player;
    p.seated = 40;
    hud.update_passenger_gauge(0, 0);
    for (uint32_t id : {122u, 427u, 437u})
        EXPECT_TRUE(visible(id)) << id;
    for (uint32_t id : {120u, 425u, 435u})
        EXPECT_FALSE(visible(id)) << id;
    p.standing = 13;
    hud.update_passenger_gauge(3, 1);
    EXPECT_EQ(text(100), "53");
    EXPECT_FLOAT_EQ(view(110)->coords_r - view(110)->coords_l, 40.0f * 53.0f / 80.0f);
    EXPECT_EQ(text(410), "40");
    EXPECT_EQ(text(420), "13");
    EXPECT_EQ(text(430), "3");
    for (uint32_t id : {120u, 425u, 130u, 415u, 435u})
        EXPECT_TRUE(visible(id)) << id;
    for (uint32_t id : {122u, 427u, 132u, 417u, 437u})
        EXPECT_FALSE(visible(id)) << id;
    EXPECT_EQ(text(455), ">");
    EXPECT_EQ(text(456), " ");
    EXPECT_EQ(services.calls, std::vector<std::string>{"sound /sound/ui/bus_stop.ogg 10 0.300000"});

    // The same arrow again: no click; an even total blanks both; the next odd one clicks.
    services.calls.clear();
    hud.update_passenger_gauge(3, 1);
    EXPECT_TRUE(services.calls.empty());
    p.standing = 14;
    hud.update_passenger_gauge(0, 2);
    EXPECT_EQ(text(455), " ");
    EXPECT_EQ(text(456), " ");
    EXPECT_TRUE(services.calls.empty());
    EXPECT_FALSE(visible(435));
    EXPECT_TRUE(visible(437));
    p.standing = 15;
    hud.update_passenger_gauge(2, 2);
    EXPECT_EQ(text(455), " ");
    EXPECT_EQ(text(456), "<");
    EXPECT_EQ(services.calls.size(), 1u);
    // An odd total without a direction shows no arrow; a bus over capacity fills the bar once.
    p.seated = 0;
    p.standing = 81;
    hud.update_passenger_gauge(0, 3);
    EXPECT_EQ(text(456), " ");
    EXPECT_FLOAT_EQ(view(110)->coords_r - view(110)->coords_l, 40.0f);
    EXPECT_FALSE(visible(122));
    EXPECT_TRUE(visible(132));
    EXPECT_FALSE(visible(130));

    // Zero capacity: one error per run, the views as they were.
    p.capacity = 0;
    p.seated = 2;
    hud.update_passenger_gauge(0, 0);
    hud.update_passenger_gauge(0, 0);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{"The bus total capacity is zero, fix your vehicle data."});
    EXPECT_EQ(text(100), "81");
    // Without a player: 0 and an empty bar.
    services.has_player = false;
    hud.update_passenger_gauge(5, 1);
    EXPECT_EQ(text(100), "0");
    EXPECT_EQ(view(110)->coords_r, view(110)->coords_l);
    EXPECT_EQ(text(430), "0");
}

TEST_F(GhudTest, ClockCounterProgressAndStopTime) {
    ASSERT_TRUE(hud.init());
    struct row_t {
        float seconds;
        const char* clock;
        const char* light;
    } const rows[] = {
        {-61.4f, "-01:01|led", "light_field"},
        {7199.6f, " 99:00|led_inv", "light_field_inv"},
        {0.4f, " 00:00|led_inv", "light_field_inv"},
        {-0.6f, "-00:01|led", "light_field"},
        {59.5f, " 01:00|led_inv", "light_field_inv"},
        {1e7f, " 99:40|led_inv", "light_field_inv"},
    };
    for (const row_t& r : rows) {
        hud.set_timer(r.seconds);
        EXPECT_EQ(text(172), r.clock) << r.seconds;
        EXPECT_EQ(text(174), r.light) << r.seconds;
    }
    EXPECT_EQ(text(440), "");
    hud.stop_message_shown = true;
    hud.set_timer(75.0f);
    EXPECT_EQ(text(440), " 01:15|led_inv");

    hud.set_counter(0.25f, 7);
    EXPECT_EQ(text(140), "7");
    EXPECT_FLOAT_EQ(view(150)->coords_r - view(150)->coords_l, 10.0f);
    hud.set_counter(3.0f, 8);
    EXPECT_FLOAT_EQ(view(150)->coords_r - view(150)->coords_l, 40.0f);
    hud.set_counter(-1.0f, 0);
    EXPECT_FLOAT_EQ(view(150)->coords_r, view(150)->coords_l);

    hud.set_progress(3, 0.5f);
    EXPECT_EQ(text(160), "3");
    EXPECT_FLOAT_EQ(view(160)->coords_l, 296.0f);
    EXPECT_EQ(text(165), "58|80");

    // The stop time's text is shown as it is, never as a format.
    hud.set_stop_time("@@ui_go_message@@ %s", true);
    EXPECT_EQ(text(450), "@@ui_go_message@@ %s|led_inv");
    EXPECT_EQ(text(451), "light_field_inv");
    hud.set_stop_time("12:00", false);
    EXPECT_EQ(text(450), "12:00|led");
    EXPECT_EQ(text(451), "light_field");
}

// The views are rewritten only when a level changed.
TEST_F(GhudTest, RatingLevelsAreRewrittenOnlyOnChange) {
    ASSERT_TRUE(hud.init());
    hud.set_rating_levels(1.0f, 0.5f, 0.0f);
    const std::vector<std::pair<uint32_t, const char*>> shown = {
        {120, "1"}, {425, "1"}, {130, "3"}, {415, "3"}, {435, "5"}};
    for (const auto& [id, level] : shown)
        EXPECT_EQ(text(id), level) << id;
    auto* a = ui::unit_as<ui::text_common_u>(view(120));
    a->value = "x";
    hud.set_rating_levels(1.0f, 0.5f, 0.0f);
    hud.set_rating_levels(0.99f, 0.4f, 0.0f); // the same levels
    EXPECT_EQ(text(120), "x");
    hud.set_rating_levels(0.7f, 0.4f, 0.01f);
    EXPECT_EQ(text(120), "2");
    EXPECT_EQ(text(130), "3");
    EXPECT_EQ(text(435), "4");
}

// The units digit rolls with the fraction; a higher digit rolls only while every digit below
// it shows 9.
TEST_F(GhudTest, RollingDistanceDigits) {
    ASSERT_TRUE(hud.init());
    struct row_t {
        float metres;
        float units, tens, hundreds;
    } const rows[] = {
        // 9.99997 hundredths of a mile: 9 rolled almost into the "0" below it, the tens almost
        // at 1, the hundreds at 0.
        {160.934f, 11.0f / 16, 2.0f / 16, 1.0f / 16},
        {158.0f, 11.0f / 16 - 0.1823f / 16, 2.0f / 16 - 0.1823f / 16, 1.0f / 16},
        {5.0f, 2.0f / 16 - 0.6893f / 16, 1.0f / 16, 1.0f / 16},
        // 99.5: all three roll together.
        {1601.297f, 10.5f / 16, 10.5f / 16, 1.5f / 16},
        // 123.25: only the units roll.
        {1983.519f, 4.25f / 16, 3.0f / 16, 2.0f / 16},
        {0.0f, 1.0f / 16, 1.0f / 16, 1.0f / 16},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.metres);
        hud.set_rolling_counter(r.metres);
        EXPECT_NEAR(number(2000), r.units, 2e-4f);
        EXPECT_NEAR(number(2010), r.tens, 2e-4f);
        EXPECT_NEAR(number(2020), r.hundreds, 2e-4f);
    }
    // set_digits: five digits of |value|, least significant first.
    hud.set_digits(2200, -40213);
    const float cells[] = {4, 2, 3, 1, 5};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(number(2200 + 10 * i), cells[i] / 16.0f) << i;
    hud.set_digits(2200, -2147483647 - 1);
    EXPECT_FLOAT_EQ(number(2200), 9.0f / 16.0f); // ...83648
}

TEST_F(GhudTest, PanelsSlideBetweenTheirPlaces) {
    ASSERT_TRUE(hud.init());
    hud.slide_panel(0, 0.5f);
    EXPECT_TRUE(visible(500));
    EXPECT_FLOAT_EQ(view(500)->coords_l, -94.5f);
    hud.slide_panel(9, 0.25f);
    EXPECT_FLOAT_EQ(view(1015)->coords_b, -57.0f);
    EXPECT_FLOAT_EQ(view(1015)->coords_l, 212.0f);
    hud.slide_panel(9, 0.0f);
    EXPECT_FALSE(visible(1015));
    hud.slide_panel(10, 1.0f); // no such row
    hud.place_menu_panel(0.0f);
    EXPECT_EQ(view(300)->coords_b, 466.0f);
}

// Holding "mirror_left" for 0.3 s slides panel 500 0.6 of the way in; released, it first
// finishes showing, then hides in 0.5 s. The blinker of one side shows its mirror, hazard
// lights do not; open doors hide it.
TEST_F(GhudTest, MirrorTiming) {
    ASSERT_TRUE(hud.init());
    fake_hud_player_t& p = services.hud_player;
    inp_get_impulse(145)->value = 1.0f;
    for (int i = 0; i < 3; ++i)
        hud.update(0.1f);
    EXPECT_EQ(hud.mirror_state, 3);
    EXPECT_NEAR(view(500)->coords_l, -189.0f * 0.4f, 1e-3f);
    EXPECT_TRUE(visible(500));
    EXPECT_NEAR(p.glance, 0.6f, 1e-6f);
    EXPECT_EQ(p.calls, std::vector<std::string>{"mirror 0"});
    inp_get_impulse(145)->value = 0.0f;
    hud.update(0.1f);
    hud.update(0.1f);
    EXPECT_EQ(hud.mirror_state, 1);
    EXPECT_EQ(view(500)->coords_l, 0.0f);
    EXPECT_FLOAT_EQ(p.glance, 1.0f);
    hud.update(0.1f);
    EXPECT_EQ(hud.mirror_state, 2);
    EXPECT_NEAR(p.glance, 0.8f, 1e-6f);
    for (int i = 0; i < 4; ++i)
        hud.update(0.1f);
    EXPECT_EQ(hud.mirror_state, 0);
    EXPECT_EQ(hud.mirror_side, -1);
    EXPECT_FALSE(visible(500));
    EXPECT_EQ(view(500)->coords_l, -189.0f);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"mirror 0", "mirror -1"}));

    // The right blinker shows the right mirror with the glance to the right.
    p.right = true;
    for (int i = 0; i < 5; ++i)
        hud.update(0.1f);
    EXPECT_EQ(hud.mirror_side, 1);
    EXPECT_EQ(hud.mirror_state, 1);
    EXPECT_FLOAT_EQ(p.glance, -1.0f);
    EXPECT_EQ(view(505)->coords_l, 836.0f);
    // Hazard lights: not wanted any more, it hides.
    p.left = true;
    for (int i = 0; i < 5; ++i)
        hud.update(0.1f);
    EXPECT_EQ(hud.mirror_state, 0);
    // Doors open: even the held impulse shows nothing.
    p.left = p.right = false;
    p.stop = 2;
    inp_get_impulse(146)->value = 1.0f;
    hud.update(0.1f);
    EXPECT_EQ(hud.mirror_state, 0);
    // Without a player nothing moves.
    p.stop = 0;
    services.has_player = false;
    hud.update(0.1f);
    EXPECT_EQ(hud.mirror_state, 0);

    // One mirror at a time: the right one waits while the left one is out.
    services.has_player = true;
    inp_get_impulse(146)->value = 0.0f;
    inp_get_impulse(145)->value = 1.0f;
    for (int i = 0; i < 5; ++i)
        hud.update(0.1f);
    inp_get_impulse(146)->value = 1.0f;
    hud.update(0.1f);
    EXPECT_EQ(hud.mirror_side, 0);
    EXPECT_EQ(hud.mirror_state, 1);
}

// Above 40 km/h the range grows to 1100 in 1 2/3 s and shrinks back the same way; nothing
// while help is open.
TEST_F(GhudTest, MapRangeFollowsTheSpeed) {
    ASSERT_TRUE(hud.init());
    services.hud_player.speed = 41.0f / 3.6f;
    for (int i = 0; i < 49; ++i)
        hud.update(1.0f / 30.0f);
    EXPECT_LT(hud.map_range, 1100.0f);
    hud.update(1.0f / 30.0f);
    EXPECT_NEAR(hud.map_range, 1100.0f, 1e-3f);
    hud.update(1.0f / 30.0f);
    EXPECT_EQ(hud.map_range, 1100.0f);
    EXPECT_EQ(services.last_range, 1100.0f);
    services.has_player = false;
    for (int i = 0; i < 60; ++i)
        hud.update(1.0f / 30.0f);
    EXPECT_EQ(hud.map_range, 1000.0f);
    const int updates = services.map_updates;
    hud.help_state = 1;
    hud.update(1.0f / 30.0f);
    EXPECT_EQ(services.map_updates, updates);
}

} // namespace
} // namespace kelvo
