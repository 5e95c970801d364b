/*
 * Runs the base mission controller against the recording host and compares its totals, moods and
 * timers, and the calls it makes, with worked values. Most tests take a controller straight from
 * make_ctrl, write the fields they need and call one method; those that depend on start-up go
 * through init. Time passes only through the seconds handed to update and stop_step, so timers are
 * checked at exact moments. Passenger draws come from the scripted generator, except in one test
 * that uses the engine's own with a fixed seed. Error messages are compared word for word.
 */
#include "mission_ctrl_fixture.h"

#include "kernel/util/random.h"

namespace kelvo {
namespace {

class base_ctrl_test : public mission_ctrl_fixture {};

// One row per scoring kind: what goes into score_event, followed by the message, totals, moods and
// flags expected afterwards on a fresh controller. A row has a penalty or a bonus but not both,
// and plain_message has neither.
struct score_case_t {
    mission_score_t kind;
    const char* text;
    float value;
    const char* shown;
    float points;
    int32_t priority;
    float penalty, bonus;
    float seated, standing; // moods after
    uint8_t flags_left;     // bit i: mile flag i still set
};

TEST_F(base_ctrl_test, every_scoring_kind_scores_shows_upsets_and_clears_its_mile_flags) {
    // The two passenger penalties scale with the value: 2.4 gives -240 and 2.0 gives -180. Both
    // crashes and the perfect stop take the value itself as their points. A penalty also clears
    // mile flags: 0b1100 means that flags 0 and 1 are gone, and a vehicle crash clears all four.
    const score_case_t cases[] = {
        {passengers_leave_penalty, "", 2.4f, "@@ui_passengers_leave_penalty@@", -240, 1, -240, 0, 1,
         1, 0b1100},
        {passengers_enter_penalty, "", 2.0f, "@@ui_passengers_enter_penalty@@", -180, 1, -180, 0, 1,
         1, 0b1100},
        {follow_time_table, "", 1.0f, "@@ui_follow_time_table@@", -80, 2, -80, 0, 1, 1, 0b1110},
        {driving_offence, "", 0.0f, "@@ui_driving_offence@@", -40, 2, -40, 0, 0.9f, 0.9f, 0b1000},
        {great_next_stop, "", 0.0f, "@@ui_great_next_stop@@", 100, 0, 0, 100, 1, 1, 0b1111},
        {great_next_stop_name, "Market", 0.0f, "@@ui_great_next_stop_name@@ Market", 100, 0, 0, 100,
         1, 1, 0b1111},
        {great_next_checkpoint, "", 0.0f, "@@ui_great_next_checkpoint@@", 100, 0, 0, 100, 1, 1,
         0b1111},
        {use_blinkers, "", 0.0f, "@@ui_use_blinkers@@", -10, 0, -10, 0, 1, 1, 0b1110},
        {great_blinkers, "", 0.0f, "@@ui_great_blinkers@@", 20, 0, 0, 20, 1, 1, 0b1111},
        {great_blinkers_road, "", 0.0f, "@@ui_great_blinkers_road@@", 10, 0, 0, 10, 1, 1, 0b1111},
        {follow_chopper, "", 0.0f, "@@ui_follow_chopper@@", -10, 0, -10, 0, 1, 1, 0b1110},
        {open_door_penalty, "", 0.0f, "@@ui_open_door_penalty@@", -5, 0, -5, 0, 1, 1, 0b1110},
        {intensive_braking, "", 0.0f, "@@ui_intensive_braking@@", -100, 1, -100, 0, 0.8f, 0.6f,
         0b1100},
        {obstacle_crash, "@@ui_obstacle_crash_low@@", -50.0f, "@@ui_obstacle_crash_low@@", -50, 1,
         -50, 0, 0.7f, 0.5f, 0b0100},
        {red_light_offence, "", 0.0f, "@@ui_red_light_offence@@", -200, 2, -200, 0, 0.9f, 0.95f,
         0b1000},
        {green_light_bonus, "", 0.0f, "@@ui_green_light_bonus@@", 30, 1, 0, 30, 1, 1, 0b1111},
        {vehicle_crash, "@@ui_vehicle_crash_medium@@", -100.0f, "@@ui_vehicle_crash_medium@@", -100,
         2, -100, 0, 0.6f, 0.2f, 0b0000},
        {mile_without_crash, "", 0.0f, "@@ui_mile_without_crash@@", 15, 0, 0, 15, 1, 1, 0b0111},
        {mile_without_offence, "", 0.0f, "@@ui_mile_without_offence@@", 40, 0, 0, 40, 1, 1, 0b1011},
        {mile_without_unhappy, "", 0.0f, "@@ui_mile_without_unhappy@@", 90, 0, 0, 90, 1, 1, 0b1101},
        {mile_without_any, "", 0.0f, "@@ui_mile_without_any@@", 170, 1, 0, 170, 1, 1, 0b1110},
        {perfect_stop_bonus, "", 45.0f, "@@ui_perfect_stop_bonus@@", 45, 0, 0, 45, 1, 1, 0b1111},
        {plain_message, "Open the doors", 0.0f, "Open the doors", 0, 0, 0, 0, 1, 1, 0b1111},
    };
    // A new scoring kind without a row here stops the build.
    static_assert(sizeof(cases) / sizeof(cases[0]) == MISSION_SCORE_KINDS);
    scripted_rand_t::set({0}); // moods never fall below the draw: nobody leaves
    actor().on_board = 25.0f;  // 20 seated, 5 standing
    for (const score_case_t& c : cases) {
        SCOPED_TRACE(c.shown);
        // A new controller for each row, so that totals, moods and mile flags do not carry over.
        base_mission_ctrl_u* mc = make_ctrl();
        mc->blinker_lock = -1.0f; // past the start
        hud().messages.clear();
        actor().sounds.clear();
        // The HUD and the sound list belong to the host and outlive the controller, which is why
        // both are emptied just before this call.
        mc->score_event(c.kind, c.text, c.value);
        ASSERT_EQ(hud().messages.size(), 1u);
        EXPECT_EQ(hud().messages[0].text, c.shown);
        EXPECT_FLOAT_EQ(hud().messages[0].points, c.points);
        EXPECT_EQ(hud().messages[0].priority, c.priority);
        EXPECT_FLOAT_EQ(mc->penalty_total, c.penalty);
        EXPECT_EQ(mc->penalty_count, c.penalty != 0 ? 1u : 0u);
        EXPECT_FLOAT_EQ(mc->bonus_total, c.bonus);
        EXPECT_EQ(mc->bonus_count, c.bonus != 0 ? 1u : 0u);
        EXPECT_FLOAT_EQ(mc->seated_mood, c.seated);
        EXPECT_FLOAT_EQ(mc->standing_mood, c.standing);
        // Packs the four flags into one number, flag 0 as the lowest bit, to compare them in one
        // step.
        uint8_t flags = 0;
        for (uint32_t i = 0; i < 4; ++i)
            flags |= uint8_t(mc->mile_flags[i] ? 1u << i : 0u);
        EXPECT_EQ(flags, c.flags_left);
        EXPECT_EQ(hud().score_target, int32_t(c.penalty + c.bonus));
        const std::vector<std::string> sound =
            c.penalty < 0 ? std::vector<std::string>{"minus_bonus"}
            : c.bonus > 0 ? std::vector<std::string>{"plus_bonus"}
                          : std::vector<std::string>{};
        EXPECT_EQ(actor().sounds, sound);
        EXPECT_EQ(mc->exit_requests, 0.0f);
        // One draw per lowered mood, none for the others.
        EXPECT_EQ(scripted_rand_t::next(), size_t(c.seated < 1) + size_t(c.standing < 1));
        // Also sets the draw count back to 0 for the next row.
        scripted_rand_t::set({0});
    }
}

// Without a HUD an event has no effect at all: no points, no cleared flag, no sound.
TEST_F(base_ctrl_test, events_without_hud_unknown_kinds_and_a_low_offence_level) {
    base_mission_ctrl_u* mc = make_ctrl();
    actor().has_hud = false;
    mc->score_event(red_light_offence, "", 0.0f);
    EXPECT_EQ(mc->penalty_total, 0.0f);
    EXPECT_EQ(mc->penalty_count, 0u);
    EXPECT_TRUE(mc->mile_flags[0]);
    EXPECT_TRUE(actor().sounds.empty());

    actor().has_hud = true;
    // 23 equals MISSION_SCORE_KINDS, the number of rows in the table above, so it is one past the
    // last kind when counting from 0. The -500 must not reach the totals.
    mc->score_event(mission_score_t(23), "x", -500.0f);
    EXPECT_TRUE(hud().messages.empty());
    EXPECT_EQ(mc->penalty_total, 0.0f);

    mc->offence_level = 0;
    mc->score_event(driving_offence, "", 0.0f);
    EXPECT_EQ(mc->penalty_total, 0.0f);
    EXPECT_TRUE(hud().messages.empty());
    // The level decides whether a driving offence counts: at 0 it is dropped without a message, at
    // 1 it costs the usual 40.
    mc->offence_level = 1;
    mc->score_event(driving_offence, "", 0.0f);
    EXPECT_EQ(mc->penalty_total, -40.0f);
}

TEST_F(base_ctrl_test, blinker_penalty_waits_five_seconds_after_the_last_one) {
    base_mission_ctrl_u* mc = make_ctrl();
    mc->update(0.1f); // the lock starts at 0: the first lane change scores
    mc->score_event(use_blinkers, "", 0.0f);
    // 4.9 s after the first penalty the lock still has 0.1 s to run, so the second event is
    // dropped without points or message. The further 0.2 s take it past the end and the third
    // event scores.
    mc->update(4.9f);
    mc->score_event(use_blinkers, "", 0.0f);
    EXPECT_EQ(mc->penalty_total, -10.0f);
    EXPECT_EQ(hud().messages.size(), 1u);
    mc->update(0.2f);
    mc->score_event(use_blinkers, "", 0.0f);
    EXPECT_EQ(mc->penalty_total, -20.0f);
}

TEST_F(base_ctrl_test, each_mile_earns_its_best_bonus) {
    struct mile_case_t {
        std::vector<mission_score_t> events;
        float bonus;
    };
    // The flags are tried from 0 upwards and the first one still set pays: 170, 90, 40 or 15. Hard
    // braking clears flags 0 and 1, so flag 2 pays 40; a red light leaves just flag 3 for 15; a
    // vehicle crash leaves nothing to pay.
    const mile_case_t cases[] = {
        {{}, 170},
        {{driving_offence}, 15},
        {{open_door_penalty}, 90},
        {{red_light_offence}, 15},
        {{great_blinkers}, 170},
        {{intensive_braking}, 40},
        {{vehicle_crash}, 0},
    };
    for (const mile_case_t& c : cases) {
        base_mission_ctrl_u* mc = make_ctrl();
        for (mission_score_t kind : c.events)
            mc->score_event(kind, "", -100.0f);
        // Taken after the events, because great_blinkers has already added 20 of its own to the
        // total.
        const float before = mc->bonus_total;
        // 16.09344 m/s for 100 s is 1609.344 m, one mile. The bonus needs more than that, so it
        // comes with the next 0.01 s.
        actor().velocity = 16.09344f;
        mc->update(100.0f); // exactly one mile: not yet over it
        EXPECT_EQ(mc->bonus_total, before);
        mc->update(0.01f);
        EXPECT_FLOAT_EQ(mc->bonus_total - before, c.bonus) << c.events.size();
        // The distance restarts at 0: the 0.16 m driven beyond the mile is dropped, not carried
        // over.
        EXPECT_EQ(mc->mile_distance, 0.0f);
        for (bool flag : mc->mile_flags)
            EXPECT_TRUE(flag);
    }
}

// The target is the sum of both totals, held between -9999 and 99999. Here 99990 + 20 = 100010
// shows as 99999, and -9990 - 200 = -10190 shows as -9999.
TEST_F(base_ctrl_test, score_target_is_clamped) {
    base_mission_ctrl_u* mc = make_ctrl();
    mc->bonus_total = 99990.0f;
    mc->score_event(great_blinkers, "", 0.0f);
    EXPECT_EQ(hud().score_target, 99999);
    mc->bonus_total = 0.0f;
    mc->penalty_total = -9990.0f;
    mc->score_event(red_light_offence, "", 0.0f);
    EXPECT_EQ(hud().score_target, -9999);
}

TEST_F(base_ctrl_test, upset_passengers_ask_to_leave_but_never_more_than_are_on_board) {
    base_mission_ctrl_u* mc = make_ctrl();
    // Nobody seated: the seated mood stays and no draw is made.
    actor().on_board = 0.0f;
    mc->lower_seated_mood(0.5f);
    EXPECT_EQ(mc->seated_mood, 1.0f);
    EXPECT_EQ(scripted_rand_t::next(), 0u);

    // Mood 0.5 below the draw 0.66: 4 more want to leave, on top of 1.4 rounded.
    actor().on_board = 3.0f;
    mc->exit_requests = 1.4f;
    scripted_rand_t::set({32767, 32767});
    mc->lower_seated_mood(0.5f);
    // The 3 passengers on board are the upper limit, however many more the draw would send out.
    EXPECT_EQ(mc->exit_requests, 3.0f);
    // The actor gets the mean of both moods: seated 0.5 and standing 1.0 make 0.75.
    EXPECT_FLOAT_EQ(actor().mood, 0.75f);

    // With the engine's generator: never more than on board.
    mc->rand15 = &crt_rand;
    // A fixed seed makes every run draw the same numbers, so a failure can be repeated.
    crt_srand(7);
    for (int i = 0; i < 200; ++i) {
        actor().on_board = float(i % 7);
        // Both moods are set again on each pass; otherwise the repeated drops of 0.1 would add up
        // over the loop.
        mc->seated_mood = 0.3f;
        mc->standing_mood = 0.3f;
        mc->exit_requests = float(i % 3);
        mc->lower_seated_mood(0.1f);
        mc->lower_standing_mood(0.1f);
        // Requests made earlier are allowed to stay above the number on board. At i = 14 nobody is
        // on board but 2 requests exist, so the limit is 2 and not 0.
        EXPECT_LE(mc->exit_requests, std::max(actor().on_board, float(i % 3))) << i;
    }
}

TEST_F(base_ctrl_test, time_score_over_the_limits) {
    base_mission_ctrl_u* mc = make_ctrl();
    // Both ends are inclusive: 600 s still gives 100 and 900 s already gives 0. Halfway through
    // the bonus window the score is 35 rather than 50, so it does not fall in a straight line from
    // 100.
    const std::pair<float, uint32_t> cases[] = {{0.0f, 100}, {600.0f, 100}, {750.0f, 35},
                                                {900.0f, 0}, {900.5f, 0},   {2000.0f, 0}};
    for (const auto& [time, score] : cases) {
        mc->mission_time = time;
        EXPECT_EQ(mc->time_score(), score) << time;
    }
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
    // An empty bonus window makes the score 0 and logs the error, even at 1 s, far inside the 600
    // s limit.
    def->bonus_time_limit = 0.0f;
    mc->mission_time = 1.0f;
    EXPECT_EQ(mc->time_score(), 0u);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{
                  "Do not forget to fill in the route's time_limit and bonus_time_limit."});
}

TEST_F(base_ctrl_test, perfect_stop_bonus_ramps_with_the_errors) {
    make_stops(2);
    struct stop_case_t {
        float lateral, along, degrees, bonus;
    };
    // Small errors in all three give the full 60. A lateral error of 0.375 costs 10; 1.75 along
    // and 17 degrees together cost 20. One error that is too large forfeits everything: 0.5
    // lateral gives 0 although the other two are small. The last row shows that the sign does not
    // matter.
    const stop_case_t cases[] = {
        {0.2f, 0.9f, 10.0f, 60.0f},    {0.375f, 0.9f, 10.0f, 50.0f}, {0.2f, 1.75f, 17.0f, 40.0f},
        {0.5f, 0.9f, 10.0f, 0.0f},     {0.2f, 2.5f, 10.0f, 0.0f},    {0.2f, 0.9f, 23.0f, 0.0f},
        {-0.2f, -0.9f, -10.0f, 60.0f},
    };
    for (const stop_case_t& c : cases) {
        base_mission_ctrl_u* mc = make_ctrl();
        mc->current_stop = 1;
        // Puts the bus about 100 m from stop 1, too far away for a bonus.
        actor().place = placement_t{};
        mc->place_at_stop();
        // Copied, because the second place_at_stop moves the bus again. This pose is the reference
        // from which the errors are measured.
        const placement_t at = actor().place;
        // The stop's node looks down -z; the bus stands across it, its front 6.5 m on.
        EXPECT_NEAR(at.position.x, 106.5f, 1e-3f);
        EXPECT_NEAR(at.position.y, 0.0f, 1e-3f);
        EXPECT_EQ(mc->bonus_total, 0.0f); // from far away: no bonus
        mc->bonus_total = 0.0f;
        placement_t off = at;
        // The offset is turned into the frame of the reference pose, so lateral runs along the
        // bus's own x and along its own z, not along the world axes.
        off.position = at.position + quat_rotate_vec3({c.lateral, 0.0f, c.along}, at.orientation);
        quat_t turn = quat_from_axis_angle(c.degrees * 3.14159265f / 180.0f, {0.0f, 1.0f, 0.0f});
        off.orientation = at.orientation;
        // quat_mul_assign changes its first argument, so off gets the reference orientation first
        // and the turn about y on top of it.
        quat_mul_assign(off.orientation, turn);
        actor().place = off;
        mc->place_at_stop();
        EXPECT_NEAR(mc->bonus_total, c.bonus, 0.01f)
            << c.lateral << " " << c.along << " " << c.degrees;
    }
}

// Restarting goes back to the restart stop and places the bus there as at any stop.
TEST_F(base_ctrl_test, restart_from_stop_places_the_bus_at_the_restart_stop) {
    make_stops(3);
    base_mission_ctrl_u* mc = make_ctrl();
    // Stop 2 stands at x 200 and stop 1 at x 100, so the 106.5 expected below shows that the
    // restart stop was used.
    mc->current_stop = 2;
    mc->restart_stop = 1;
    actor().place = placement_t{};
    mc->restart_from_stop();
    EXPECT_EQ(mc->current_stop, 1u);
    EXPECT_NEAR(actor().place.position.x, 106.5f, 1e-3f);
    EXPECT_NEAR(actor().place.position.y, 0.0f, 1e-3f);
}

TEST_F(base_ctrl_test, horn_speeds_up_boarding_and_upsets_the_boarders) {
    base_mission_ctrl_u* mc = make_ctrl();
    // Each press adds 1 passenger per second up to a limit of 4, so the third press changes
    // nothing in the rate.
    const float rates[] = {3.0f, 4.0f, 4.0f};
    for (float rate : rates) {
        // The fake host clears the flag when it is read, so each press has to be set again. The
        // step of 0 s keeps the decay of the rate out of the result.
        host.horn = true;
        mc->stop_step(0.0f);
        EXPECT_FLOAT_EQ(mc->boarding_rate, rate);
    }
    EXPECT_NEAR(mc->boarding_mood, 0.4f, 1e-6f);
    // Holding the horn for 1 s lowers the mood by a further 0.1, while the rate still falls by 0.4
    // per second, from 4.0 to 3.6.
    host.horn_down = true;
    mc->stop_step(1.0f);
    EXPECT_NEAR(mc->boarding_mood, 0.3f, 1e-6f);
    EXPECT_FLOAT_EQ(mc->boarding_rate, 3.6f);
    host.horn_down = false;
    // Ten seconds at 0.4 per second would take 3.6 below zero; the rate stops at 2.0.
    mc->stop_step(10.0f);
    EXPECT_FLOAT_EQ(mc->boarding_rate, 2.0f);
}

TEST_F(base_ctrl_test, clock_overlay_fades_in_switches_the_rows_once_and_closes) {
    make_stops(3);
    // SetUp has already added a 0 to each list, so the rows per stop are sun 0, 0, 3 and sky 0, 0,
    // 1. Stop 1 therefore looks like stop 0, and the first change comes at stop 2.
    append(def->sun_idx, {0u, 3u});
    append(def->sky_idx, {0u, 1u});
    base_mission_ctrl_u* mc = start();
    mc->current_stop = 1;
    mc->start_clock_overlay(); // same rows: nothing to show
    EXPECT_TRUE(mc->environment_applied);
    EXPECT_LT(mc->clock_timer, 0.0f);

    mc->current_stop = 2;
    // The earlier call has marked this stop's rows as applied; the overlay runs again only after
    // the mark is taken back.
    mc->environment_applied = false;
    mc->start_clock_overlay();
    EXPECT_EQ(mc->clock_timer, 6.0f);
    EXPECT_TRUE(host.overlay);
    EXPECT_EQ(host.sound_group, 20);
    EXPECT_EQ(host.views[10],
              "<img src=/material/ui/white.mat xscale=stretch yscale=stretch color=0000000>");
    mc->start_clock_overlay(); // running: not restarted
    // The timer counts down from 6 s. At 5.5 the white is half in, alpha 7f, and the rows are
    // still the old ones: they change once the screen is fully covered.
    mc->stop_step(0.5f);
    EXPECT_EQ(host.views[10],
              "<img src=/material/ui/white.mat xscale=stretch yscale=stretch color=7f000000>");
    EXPECT_TRUE(host.environment.empty());
    mc->stop_step(0.75f); // 4.75: the clock, the rows switched
    EXPECT_EQ(host.clock_sounds, 1);
    EXPECT_EQ(host.environment, (std::vector<std::pair<int32_t, int32_t>>{{3, 1}}));
    EXPECT_EQ(mc->sun_row, 3);
    EXPECT_EQ(actor().sun_lights, 1);
    EXPECT_EQ(host.views[100], "<align hstyle=center vstyle=center><img "
                               "src=/material/ui/hud/timer00.mat></align>");
    EXPECT_EQ(host.views[10],
              "<img src=/material/ui/white.mat xscale=stretch yscale=stretch color=ff000000>");
    mc->stop_step(2.0f); // 2.75
    EXPECT_EQ(mc->clock_frame, 4u);
    // Still one entry: the rows are switched once per overlay, not on each step in which the clock
    // is shown.
    EXPECT_EQ(host.environment.size(), 1u);
    mc->stop_step(2.0f); // 0.75: fading out
    EXPECT_EQ(host.clock_sounds, 0);
    EXPECT_EQ(host.sound_group, 10);
    EXPECT_FALSE(host.shown[100]);
    mc->stop_step(0.75f); // exactly 0: still the last frame of the fade
    EXPECT_TRUE(host.overlay);
    EXPECT_EQ(mc->clock_timer, 0.0f);
    // The timer falls to -0.25. A negative timer is the idle state, and reaching it closes the
    // overlay.
    mc->stop_step(0.25f);
    EXPECT_FALSE(host.overlay);
    EXPECT_LT(mc->clock_timer, 0.0f);

    // A controller that goes while its overlay runs closes it.
    mc->environment_applied = false;
    // The controller is still at stop 2, whose sun row is 3. Setting the current row back to 0
    // makes the two differ, so there is something to show again.
    mc->sun_row = 0;
    mc->start_clock_overlay();
    ASSERT_TRUE(host.overlay);
    ctrl.reset();
    EXPECT_FALSE(host.overlay);
}

TEST_F(base_ctrl_test, finish_makes_placeholder_rows_only_without_a_table) {
    base_mission_ctrl_u* mc = make_ctrl();
    mc->finish(true);
    ASSERT_EQ(host.rows.size(), 4u);
    EXPECT_STREQ(host.rows[3].text, "base_mission_ctrl_u");
    EXPECT_EQ(host.rows[3].count, 2000u);
    EXPECT_EQ(host.rows[3].value, 567);
    EXPECT_EQ(host.ended, 1);
    EXPECT_EQ(hud().progress, 1.0f);
    // One row is left, so a table exists. The second finish must keep it; finding 4 rows would
    // mean it had been replaced. The mission is ended both times.
    host.rows.resize(1);
    mc->finish(false);
    EXPECT_EQ(host.rows.size(), 1u);
    EXPECT_EQ(host.ended, 2);
}

TEST_F(base_ctrl_test, init_needs_a_definition_with_rows_and_names_the_passenger_models) {
    make_stops(3);
    def->passengers.resize(4);
    def->passengers[1].assign("/model/people/b.pmd");
    def->passengers[2].assign("/model/people/c.pmd"); // stop 2 is not on this map
    // Leaves nodes 0 and 1, so the model for stop 2 has no node to go to and is skipped.
    host.nodes = 2;
    // A failed scene light is reported but does not stop the start: init still returns true.
    host.light_ok = false;
    base_mission_ctrl_u* mc = start();
    EXPECT_EQ(host.models, std::vector<std::string>{"1:/model/people/b.pmd"});
    EXPECT_NE(bank.find(string("base_mission_ctrl")), nullptr);
    EXPECT_NE(bank.find(string("bus_lane_mission_ctrl")), nullptr);
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{"Unable to create model light"});
    EXPECT_EQ(host.key_clears, 1);

    mc->mission.reset();
    // EXPECT_DEATH runs the call in a child process, so the controller here stays usable for the
    // checks that follow.
    EXPECT_DEATH(mc->init(), "Missing mission data");
    mc->mission = def;
    // The node count itself is the first index outside the range.
    EXPECT_DEATH(mc->get_node_position(host.nodes), "Node index outside the node array");
    EXPECT_DEATH(mc->get_node_orientation(host.nodes), "Node index outside the node array");
}

// Data without a first sun or sky row cannot start: one error naming the file, nothing of the
// game touched, false; the mission manager then drops the controller.
TEST_F(base_ctrl_test, init_refuses_a_definition_without_a_sun_or_sky_row) {
    make_stops(2);
    def->file_name.assign("/def/route/broken.sii");
    for (const bool no_sun : {true, false}) {
        SCOPED_TRACE(no_sun ? "no sun row" : "no sky row");
        // Both lists are emptied and one is filled again, so exactly one of them lacks its row in
        // each pass.
        def->sun_idx.clear();
        def->sky_idx.clear();
        append(no_sun ? def->sky_idx : def->sun_idx, {0u});
        // Hides the fixture's member of the same name, so each pass sees just its own error.
        captured_messages_t messages;
        base_mission_ctrl_u* mc = make_ctrl();
        EXPECT_FALSE(mc->init());
        EXPECT_EQ(messages.texts(MSG_ERROR),
                  std::vector<std::string>{"[mission] /def/route/broken.sii: the mission has no "
                                           "sun_idx or sky_idx row; it does not start."});
        // A start that succeeds clears the key events once, so 0 shows that init gave up before
        // that point.
        EXPECT_EQ(host.key_clears, 0);
        EXPECT_FALSE(mc->scene_light);
    }
}

TEST_F(base_ctrl_test, stop_reached_shifts_to_first_gear_and_counts_the_boarded) {
    base_mission_ctrl_u* mc = make_ctrl();
    // Index 0 is the reverse ratio and index g belongs to gear g, so first gear has 5.0.
    actor().ratios = {4.0f, 5.0f, 3.0f, 2.0f};
    // The revolutions are scaled by the new ratio over the old one: from gear 3, 1000 * 5 / 2 =
    // 2500, and from reverse, 800 * 5 / 4 = 1000. Neutral has no ratio to scale from and gives 0.
    const std::tuple<int32_t, float, float> cases[] = {
        {3, 1000.0f, 2500.0f}, {-1, 800.0f, 1000.0f}, {0, 900.0f, 0.0f}};
    for (const auto& [gear, revs, after] : cases) {
        actor().current_gear = gear;
        actor().revs = revs;
        mc->boarded_at_stop = 2.6f;
        mc->stop_reached();
        EXPECT_FLOAT_EQ(actor().revs, after) << gear;
        EXPECT_EQ(actor().current_gear, 1);
    }
    EXPECT_FALSE(actor().blinkers);
    EXPECT_EQ(actor().count_sound("current_stop"), 3u);
    // 2.6 is rounded to 3 at each of the three stops, giving 9. Adding up first would give 7.8, so
    // 8.
    EXPECT_EQ(mc->passengers_transported, 9u);
    EXPECT_EQ(mc->boarded_at_stop, 0.0f);
}

} // namespace
} // namespace kelvo
