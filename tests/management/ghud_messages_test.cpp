// The HUD's messages and score display against a window of plain templated texts: the ticker
// portal with its child text, the banner, the last-change digits and the score digits. The game
// time comes from a fake of the screens' services.
#include "management/ghud.h"
#include "ui/markup/localize.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace kelvo {
namespace {

struct clock_hud_services_t : ghud_services_t {
    ghud_player_t* player() override { return nullptr; }
    float game_time() override { return now; }
    float now = 100.0f;
};

const char* hud_translation(const char* name) {
    const std::string n = name;
    return n == "ui_bonus"     ? "Bonus"
           : n == "ui_penalty" ? "Penalty"
           : n == "plain"      ? "Plain"
                               : nullptr;
}

const uint32_t message_view_ids[] = {360,  2100, 2110, 2120, 2130, 2140,
                                     2150, 2200, 2210, 2220, 2230, 2240};

class GhudMessagesTest : public ui_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_fixture::SetUp());
        ghud_set_services(&services);
        localize_init();
        localize_translate = &hud_translation;
        write_file("/ticker.sii",
                   window_script(" my_children[]: .w.t\n",
                                 "ui::text_common : .w.t {\n id: 100\n my_parent: .w\n}\n", 2000,
                                 20));
        std::string children = " my_children[]: .w.p\n", units;
        for (uint32_t id : message_view_ids) {
            const std::string name = ".w.v" + std::to_string(id);
            children += " my_children[]: " + name + "\n";
            units += "ui::text_common : " + name + " {\n id: " + std::to_string(id) +
                     "\n my_parent: .w\n}\n";
        }
        units += "ui::portal : .w.p {\n id: 350\n coords_l: 100\n coords_r: 700\n"
                 " child_path: \"/ticker.sii\"\n my_parent: .w\n}\n";
        write_file(GHUD_SCRIPT, window_script(children, units, 1024, 768));
        ASSERT_TRUE(hud.init());
    }
    void TearDown() override {
        hud.release();
        unit_flush_deferred_destroy();
        ghud_set_services(nullptr);
        localize_translate = nullptr;
        localize_buffers_destroy();
        ui_fixture::TearDown();
    }

    std::string text(uint32_t id) {
        auto* t = ui::unit_as<ui::text_common_u>(hud.find_view(id));
        return t ? t->value.c_str() : "<none>";
    }
    std::string ticker_text() {
        auto* p = ui::unit_as<ui::portal_u>(hud.find_view(350));
        auto* t = ui::unit_as<ui::text_common_u>(p->child_window()->find_view(100, false));
        return t->value.c_str();
    }
    float scroll() { return ui::unit_as<ui::portal_u>(hud.find_view(350))->scroll_x; }
    // The digit a strip offset shows (cell - 1; 11 is the minus sign).
    float digit(uint32_t id) { return strtof(text(id).c_str(), nullptr) * 16.0f - 1.0f; }
    std::vector<float> digits(uint32_t first) {
        std::vector<float> d;
        for (uint32_t i = 0; i < 5; ++i)
            d.push_back(digit(first + 10 * i));
        return d;
    }
    // Runs the score roll until it rests, at most limit frames of dt; the number of frames.
    int roll_until_rest(float dt, int limit) {
        int frames = 0;
        while (hud.score_shown != hud.score_target && frames < limit) {
            hud.roll_score(dt);
            ++frames;
        }
        return frames;
    }

    ghud_t hud;
    clock_hud_services_t services;
};

// The scroll time and the path of a short and a long text: from 586 to -25 per character, in
// steps of 4 units toward zero; the text is written once and cleared at the end.
TEST_F(GhudMessagesTest, TickerScrollsAcrossTheStrip) {
    struct row_t {
        const char* text;
        float duration, end_x;
    } rows[] = {{"0123456789", 5.86f, -250.0f},
                {"0123456789012345678901234567890123456789", 10.0f, -1000.0f}};
    for (const row_t& r : rows) {
        hud.add_message(r.text, 0.0f, 0);
        ASSERT_EQ(hud.message_queue.count(), 1u);
        EXPECT_FLOAT_EQ(hud.message_queue[0].duration, r.duration) << r.text;
        EXPECT_FLOAT_EQ(hud.message_queue[0].start_x, r.end_x) << r.text;
        EXPECT_FLOAT_EQ(hud.message_queue[0].born, services.now);

        hud.update_messages(0.0f);
        EXPECT_TRUE(hud.ticker.active);
        EXPECT_EQ(ticker_text(), r.text);
        EXPECT_FLOAT_EQ(scroll(), 584.0f) << "586 to a multiple of 4 toward zero";
        hud.update_messages(r.duration / 2.0f);
        const float middle = (586.0f + r.end_x) / 2.0f;
        EXPECT_FLOAT_EQ(scroll(), float(int(middle) - int(middle) % 4)) << r.text;
        hud.update_messages(r.duration / 2.0f - 0.01f);
        EXPECT_TRUE(hud.ticker.active);
        EXPECT_EQ(ticker_text(), r.text);
        hud.update_messages(0.02f);
        EXPECT_FALSE(hud.ticker.active);
        EXPECT_EQ(ticker_text(), " ");
        EXPECT_LE(scroll(), r.end_x + 4.0f);
    }
    // Negative positions truncate toward zero: -1.5 of the way past the end keeps -1000 + ...
    hud.add_message("abc", 0.0f, 0);
    hud.update_messages(0.0f);
    hud.update_messages(5.86f * 0.5f + 0.3f);
    EXPECT_EQ(int(scroll()) % 4, 0);
}

// The waiting messages are shown by priority, the older first at equal priority; one that
// waited more than 5 s when the ticker freed is dropped unseen.
TEST_F(GhudMessagesTest, QueueShowsByPriorityAndDropsStaleMessages) {
    hud.add_message("busy", 0.0f, 9);
    hud.update_messages(0.0f);
    ASSERT_EQ(ticker_text(), "busy");
    hud.add_message("p0", 0.0f, 0);
    services.now += 1.0f;
    hud.add_message("p2", 0.0f, 2);
    hud.add_message("p1", 0.0f, 1);
    services.now += 0.5f;
    hud.add_message("p1 later", 0.0f, 1);
    services.now += 1.0f;

    std::vector<std::string> shown;
    for (int frame = 0; frame < 4000 && shown.size() < 4; ++frame) {
        hud.update_messages(0.01f);
        if (!hud.ticker.active) {
            hud.update_messages(0.0f);
            shown.push_back(ticker_text());
            services.now = 100.0f + 2.0f; // the others stay young
        }
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"p2", "p1", "p1 later", "p0"}));

    // Messages of one priority born together keep their queue order.
    hud.message_queue.clear();
    for (const char* text : {"a", "b", "c", "d", "e"})
        hud.add_message(text, 0.0f, 1);
    hud.prune_message_queue();
    std::string order;
    for (const log_msg_t& m : hud.message_queue)
        order += m.text.c_str();
    EXPECT_EQ(order, "abcde");

    struct compared_t {
        int32_t priority_a;
        float born_a;
        int32_t priority_b;
        float born_b;
        int32_t result;
    } compared[] = {
        {2, 9, 1, 1, -1}, {1, 1, 2, 9, 1}, {1, 1, 1, 2, -1}, {1, 2, 1, 1, 1}, {1, 1, 1, 1, 0}};
    for (const compared_t& c : compared) {
        log_msg_t a, b;
        a.priority = c.priority_a;
        a.born = c.born_a;
        b.priority = c.priority_b;
        b.born = c.born_b;
        EXPECT_EQ(log_msg_t::compare(a, b), c.result) << c.priority_a << " " << c.born_a;
    }
    hud.message_queue.clear();
    hud.ticker.active = false;

    // A message exactly 5 s old is still shown.
    hud.ticker.active = false;
    hud.message_queue.clear();
    hud.add_message("five", 0.0f, 0);
    services.now += 5.0f;
    hud.update_messages(0.0f);
    EXPECT_EQ(ticker_text(), "five");

    // Ticker busy; one message waits 5.01 s, another 4.9 s.
    hud.add_message("long enough to keep the ticker busy for a while", 0.0f, 0);
    hud.update_messages(0.0f);
    hud.add_message("stale", 0.0f, 5);
    services.now += 0.11f;
    hud.add_message("fresh", 0.0f, 0);
    services.now += 4.9f;
    hud.ticker.timer = 0.0f;
    hud.update_messages(0.0f);
    hud.update_messages(0.0f);
    EXPECT_EQ(ticker_text(), "fresh");
    EXPECT_EQ(hud.message_queue.count(), 0u);
}

// The value is truncated toward zero: 0.9 gives the plain text and moves neither the banner nor
// the change display; a penalty of lower or equal priority leaves a running bonus banner, a
// higher one restarts it. The banner is opaque for 0.5 s, then fades while it grows.
TEST_F(GhudMessagesTest, BannerByPriorityAndItsFade) {
    hud.add_message("@@plain@@", 0.9f, 3);
    EXPECT_STREQ(hud.message_queue[0].text.c_str(), "Plain");
    EXPECT_EQ(hud.banner.phase, -1);
    EXPECT_EQ(hud.change_timer, 0.0f);
    EXPECT_EQ(text(2150), "0");

    hud.add_message("bonus", 25.7f, 1);
    EXPECT_STREQ(hud.message_queue[1].text.c_str(), "bonus +25");
    EXPECT_STREQ(hud.banner.text.c_str(), "Bonus +25");
    EXPECT_EQ(hud.banner.priority, 1);
    hud.update_messages(0.25f);
    for (const auto& [priority, replaced] : {std::pair{0, false}, {1, false}, {2, true}}) {
        hud.add_message("crash", -40.2f, priority);
        EXPECT_EQ(hud.banner.priority, replaced ? 2 : 1) << priority;
        EXPECT_EQ(hud.banner.timer, replaced ? 0.0f : 0.25f) << priority;
        EXPECT_EQ(text(2150), "2") << "the change shows either way";
    }
    EXPECT_STREQ(hud.banner.text.c_str(), "Penalty -40");

    struct frame_t {
        float dt;
        const char* text;
    } frames[] = {
        {0.25f, "1.200000|ffffffff|Penalty -40"},
        {0.5f, "1.600000|7fffffff|Penalty -40"},
        {0.24f, "1.792000|5ffffff|Penalty -40"},
        {0.02f, " | | "},
    };
    for (const frame_t& f : frames) {
        hud.update_messages(f.dt);
        EXPECT_EQ(text(360), f.text);
    }
    EXPECT_EQ(hud.banner.phase, -1);
    hud.add_message("late", 3.0f, 9);
    hud.update_messages(1.0f);
    EXPECT_EQ(hud.banner.phase, 0) << "shown for the whole second";
    EXPECT_EQ(text(360), "1.800000|ffffff|Bonus +3");
    hud.update_messages(0.01f);
    EXPECT_EQ(hud.banner.phase, -1);
    // An idle banner is taken by any priority.
    hud.add_message("door", -5.0f, 0);
    EXPECT_EQ(hud.banner.phase, 0);
}

// A change of -120 shows "2", the minus sign in the fourth position and 1, 2, 0; after 3 s the
// display is 0 again. Positive and zero changes give "1" and "0".
TEST_F(GhudMessagesTest, ScoreChangeShowsForThreeSeconds) {
    hud.show_score_change(-120);
    EXPECT_EQ(text(2150), "2");
    EXPECT_EQ(digits(2100), (std::vector<float>{0, 2, 1, 11, 0}));
    EXPECT_EQ(hud.change_timer, 3.0f);
    hud.update_messages(2.9f);
    EXPECT_EQ(text(2150), "2");
    hud.update_messages(0.1f);
    EXPECT_EQ(text(2150), "0");
    EXPECT_EQ(hud.change_timer, 0.0f);
    EXPECT_EQ(digits(2100), (std::vector<float>{0, 0, 0, 0, 0}));

    hud.show_score_change(-4);
    hud.update_messages(3.0f);
    EXPECT_EQ(text(2150), "0") << "reset once no time is left";

    hud.show_score_change(7);
    EXPECT_EQ(text(2150), "1");
    hud.show_score_change(0);
    EXPECT_EQ(text(2150), "0");
    EXPECT_EQ(digits(2100), (std::vector<float>{0, 0, 0, 0, 0})) << "no minus sign for 0";
    EXPECT_EQ(hud.change_timer, 3.0f) << "a zero change does not restart the timer";
}

// From 0 to 100 the fast steps move 11 units while more than 15 remain, then single units of
// longer steps; the digits come to rest on the target with the sign position right.
TEST_F(GhudMessagesTest, ScoreRollStepsAndJumps) {
    hud.score_target = 100;
    hud.roll_score(0.0f);
    EXPECT_FLOAT_EQ(hud.roll_step, 0.00125f);
    EXPECT_EQ(hud.roll_direction, 1);
    hud.roll_score(0.00125f);
    EXPECT_EQ(hud.score_shown, 11);
    EXPECT_EQ(digits(2200), (std::vector<float>{1, 1, 0, 0, 0}));
    EXPECT_EQ(hud.roll_direction, 0);

    // Halfway through a step the units digit sits between its cells.
    hud.score_shown = 90;
    hud.score_target = 99;
    hud.roll_score(0.0f);
    const float step = hud.roll_step;
    EXPECT_FLOAT_EQ(step, 0.25f - 0.24875f * 9.0f / 50.0f);
    hud.roll_score(step / 2.0f);
    EXPECT_NEAR(digit(2200), 0.5f, 1e-4f);
    EXPECT_EQ(hud.score_shown, 90);
    hud.roll_score(step);
    EXPECT_EQ(hud.score_shown, 91);

    hud.score_shown = 0;
    hud.score_target = 100;
    roll_until_rest(0.001f, 100000);
    EXPECT_EQ(hud.score_shown, 100);

    // The carry turns the tens and hundreds with the units at 199 -> 200, not the thousands.
    hud.score_shown = 199;
    hud.score_target = 200;
    hud.set_digits(2200, 199);
    hud.roll_score(0.0f);
    hud.roll_score(hud.roll_step / 2.0f);
    EXPECT_NEAR(digit(2200), 9.5f, 1e-4f);
    EXPECT_NEAR(digit(2210), 9.5f, 1e-4f);
    EXPECT_NEAR(digit(2220), 1.5f, 1e-4f);
    EXPECT_NEAR(digit(2230), 0.0f, 1e-4f);

    // Down to 0 the sign position shows 0, not the minus sign.
    hud.score_shown = 1;
    hud.score_target = 0;
    roll_until_rest(0.01f, 1000);
    EXPECT_NEAR(digit(2240), 0.0f, 1e-4f);

    struct rest_t {
        int32_t target;
        std::vector<float> digits;
    } rests[] = {{-35, {5, 3, 0, 0, 11}}, {12345, {5, 4, 3, 2, 1}}};
    for (const rest_t& r : rests) {
        hud.score_target = r.target;
        roll_until_rest(0.01f, 1000000);
        EXPECT_EQ(hud.score_shown, r.target);
        EXPECT_EQ(digits(2200), r.digits) << r.target;
    }
}

// Across zero the units digit turns the way the shown magnitude goes: from 3 toward -3 it
// first counts down to 0, then up again.
TEST_F(GhudMessagesTest, ScoreRollAcrossZeroTurnsTheDigitsTheRightWay) {
    hud.score_shown = 3;
    hud.score_target = -3;
    hud.set_digits(2200, 3);
    std::vector<int32_t> magnitudes;
    while (hud.score_shown != hud.score_target) {
        hud.roll_score(0.0f);
        hud.roll_score(hud.roll_step / 2.0f);
        const float d = digit(2200);
        const int32_t from = std::abs(hud.score_shown) % 10;
        EXPECT_NEAR(std::fabs(d - float(from)), 0.5f, 1e-4f) << hud.score_shown;
        hud.roll_score(hud.roll_step);
        EXPECT_NEAR(digit(2200), float(std::abs(hud.score_shown)), 1e-4f) << hud.score_shown;
    }
    EXPECT_NEAR(digit(2240), 11.0f, 1e-4f);
}

// animate runs the messages and the score roll.
TEST_F(GhudMessagesTest, AnimateRunsMessagesAndRoll) {
    hud.score_target = 1;
    hud.add_message("hello", 1.0f, 0);
    hud.animate(0.0f);
    EXPECT_EQ(ticker_text(), "hello +1");
    hud.animate(1.0f);
    EXPECT_EQ(hud.score_shown, 1);
}

} // namespace
} // namespace kelvo
