// The HUD's messages and score display (see ghud.h): the message queue and its ticker, the
// bonus or penalty banner, the last-change digits and the rolling score digits.
#include "management/game_proc.h"
#include "management/ghud.h"
#include "ui/core/ui_view.h"
#include "ui/markup/localize.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelvo {
namespace {

// The ticker: the scroll's start position, the estimated width of one character, the shortest
// scroll time and the seconds per character beyond it.
constexpr float TICKER_START_X = 586.0f;
constexpr float TICKER_CHAR_WIDTH = 25.0f;
constexpr float TICKER_MIN_DURATION = 5.86f;
constexpr float TICKER_SECONDS_PER_CHAR = 0.25f;
// A waiting message older than this (seconds) is dropped when the ticker frees.
constexpr float MESSAGE_MAX_AGE = 5.0f;
// The banner lives 1 s: opaque for the first half, then fading while it grows.
constexpr float BANNER_LIFE = 1.0f;
constexpr float CHANGE_SHOWN = 3.0f;
// The digit-strip cell of the minus sign, as a digit.
constexpr int32_t MINUS_DIGIT = 11;
// The score roll: the longest and shortest step, the distance at which steps are shortest and
// the distance above which a step also jumps ten units.
constexpr float ROLL_SLOW_STEP = 0.25f;
constexpr float ROLL_FAST_STEP = 0.00125f;
constexpr int64_t ROLL_FULL_SPEED = 50;
constexpr int64_t ROLL_JUMP_ABOVE = 15;
constexpr int32_t ROLL_JUMP = 10;

// value truncated toward zero; values beyond the 32-bit range are held at its ends.
int32_t truncate_value(float value) {
    if (std::isnan(value))
        return 0;
    return int32_t(std::clamp(double(value), -2147483647.0, 2147483647.0));
}

std::string with_value(const char* text, int32_t n) {
    char number[16];
    snprintf(number, sizeof number, " %+d", n);
    return std::string(text) + number;
}

int64_t magnitude(int64_t v) {
    return v < 0 ? -v : v;
}

} // namespace

int32_t log_msg_t::compare(const log_msg_t& a, const log_msg_t& b) {
    if (a.priority != b.priority)
        return a.priority > b.priority ? -1 : 1;
    if (a.born != b.born)
        return a.born < b.born ? -1 : 1;
    return 0;
}

float ghud_services_t::game_time() {
    game_proc_t* game = game_proc_get();
    return game ? float(game->total_s) : 0.0f;
}

void ghud_t::animate(float dt) {
    if (help_state != 0)
        update_help(dt);
    update_messages(dt);
    roll_score(dt);
    update_debriefing(dt);
    update_panels(dt);
}

void ghud_t::add_message(const char* text, float value, int32_t priority) {
    const int32_t n = truncate_value(value);
    const std::string localised = localize(text);
    log_msg_t message;
    const std::string shown = n != 0 ? with_value(localised.c_str(), n) : localised;
    message.text = shown.c_str();
    const float length = float(shown.size());
    message.duration = std::max(TICKER_SECONDS_PER_CHAR * length, TICKER_MIN_DURATION);
    message.timer = message.duration;
    message.phase = 0;
    message.start_x = -TICKER_CHAR_WIDTH * length;
    message.priority = priority;
    message.born = ghud_get_services()->game_time();
    message.active = true;
    // A queue that cannot grow loses the message and stays as it was.
    message_queue.prepend_move(message_queue.count(), std::move(message));

    if (n == 0)
        return;
    if (banner.phase == -1 || banner.priority < priority) {
        const std::string word = localize(n < 0 ? "@@ui_penalty@@" : "@@ui_bonus@@");
        banner.text = with_value(word.c_str(), n).c_str();
        banner.timer = 0.0f;
        banner.phase = 0;
        banner.priority = priority;
    }
    show_score_change(n);
}

void ghud_t::show_score_change(int32_t change) {
    set_digits(GHUD_SCORE_CHANGE, change);
    if (change < 0)
        set_digit(MINUS_DIGIT, MINUS_DIGIT, 0.0f, GHUD_SCORE_CHANGE + 30);
    set_text(GHUD_SCORE_CHANGE_SIGN, change < 0 ? "2" : change > 0 ? "1" : "0");
    if (change != 0)
        change_timer = CHANGE_SHOWN;
}

void ghud_t::update_messages(float dt) {
    if (change_timer > 0.0f) {
        change_timer -= dt;
        if (!(change_timer > 0.0f)) {
            change_timer = 0.0f;
            set_digits(GHUD_SCORE_CHANGE, 0);
            set_text(GHUD_SCORE_CHANGE_SIGN, "0");
        }
    }

    if (banner.phase != -1) {
        banner.timer += dt;
        if (banner.timer > BANNER_LIFE) {
            banner.phase = -1;
            set_text(GHUD_BANNER, " | | ");
        } else {
            const float half = 0.5f * BANNER_LIFE;
            const float a = banner.timer < half ? 1.0f : 1.0f - (banner.timer - half) / half;
            const uint32_t alpha = uint32_t(std::clamp(int32_t(a * 255.0f), 0, 255));
            char head[64];
            snprintf(head, sizeof head, "%f|%x|", 1.0f + 0.8f * banner.timer,
                     (alpha << 24) | 0xFFFFFFu);
            set_text(GHUD_BANNER, (head + std::string(banner.text.c_str())).c_str());
        }
    }

    if (!ticker.active) {
        if (message_queue.count() == 0)
            return;
        prune_message_queue();
        if (message_queue.count() == 0)
            return;
        ticker = std::move(message_queue[0]);
        message_queue.remove(0u);
    }

    ui::text_common_u* text = nullptr;
    auto* portal = ui::unit_as<ui::portal_u>(find_view(GHUD_TICKER_PORTAL));
    if (ui::window_u* child = portal ? portal->child_window() : nullptr)
        text = ui::unit_as<ui::text_common_u>(child->find_view(GHUD_TICKER_TEXT, false));
    auto write = [text](const char* value) {
        if (text) {
            text->value = value;
            text->on_change(ui::CHANGE_CONTENT);
        }
    };
    if (ticker.phase == 0) {
        write(ticker.text.c_str());
        ticker.phase = 1;
    }
    ticker.timer -= dt;
    const float r = ticker.timer / ticker.duration;
    const float x = TICKER_START_X * r + ticker.start_x * (1.0f - r);
    if (!(ticker.timer > 0.0f)) {
        ticker.active = false;
        write(" ");
    }
    // Whole units, then a multiple of 4, both toward zero.
    int32_t scroll = int32_t(std::clamp(x, -1e9f, 1e9f));
    scroll -= scroll % 4;
    if (portal)
        portal->scroll_to(float(scroll), 0.0f);
}

void ghud_t::prune_message_queue() {
    const float now = ghud_get_services()->game_time();
    for (uint32_t i = message_queue.count(); i-- > 0;)
        if (message_queue[i].born < now - MESSAGE_MAX_AGE)
            message_queue.remove(i);
    sort_message_queue();
}

void ghud_t::sort_message_queue() {
    std::stable_sort(
        message_queue.begin(), message_queue.end(),
        [](const log_msg_t& a, const log_msg_t& b) { return log_msg_t::compare(a, b) < 0; });
}

void ghud_t::roll_score(float dt) {
    if (score_shown == score_target)
        return;
    const int64_t shown = score_shown, target = score_target;
    const int64_t distance = magnitude(target - shown);
    const int64_t towards = target > shown ? 1 : -1;
    if (roll_direction == 0) {
        roll_time = 0.0f;
        // 1 while the shown magnitude grows with the next unit, 2 while it shrinks; judged by
        // the next unit so that a roll across 0 turns the digits the right way.
        roll_direction = magnitude(shown + towards) > magnitude(shown) ? 1 : 2;
        const float k = float(std::min(distance, ROLL_FULL_SPEED)) / float(ROLL_FULL_SPEED);
        roll_step = ROLL_SLOW_STEP * (1.0f - k) + ROLL_FAST_STEP * k;
    }
    const int32_t delta = roll_direction == 1 ? 1 : -1;
    const int64_t abs_shown = magnitude(shown);
    const int32_t units = int32_t(abs_shown % 10);
    roll_time += dt;
    const float r = std::max(1.0f - roll_time / roll_step, 0.0f);
    set_digit(units, units + delta, r, GHUD_SCORE);

    // A higher digit turns with the units only while every digit below it shows 9 (up) or 0
    // (down).
    const int32_t carry_digit = roll_direction == 1 ? 9 : 0;
    int32_t lower = units;
    int64_t rest = abs_shown / 10;
    for (uint32_t id : {GHUD_SCORE + 10u, GHUD_SCORE + 20u, GHUD_SCORE + 30u}) {
        if (lower != carry_digit)
            break;
        const int32_t d = int32_t(rest % 10);
        set_digit(d, d + delta, r, id);
        lower = d;
        rest /= 10;
    }

    if (r > 0.0f)
        return;
    score_shown = int32_t(shown + towards);
    if (distance > ROLL_JUMP_ABOVE) {
        score_shown = int32_t(shown + towards * (1 + ROLL_JUMP));
        set_digits(GHUD_SCORE, score_shown);
    }
    if (score_shown < 0)
        set_digit(MINUS_DIGIT, MINUS_DIGIT, 0.0f, GHUD_SCORE_SIGN);
    else {
        const int32_t d = (score_shown / 10000) % 10;
        set_digit(d, d, 0.0f, GHUD_SCORE_SIGN);
    }
    roll_direction = 0;
}

} // namespace kelvo
