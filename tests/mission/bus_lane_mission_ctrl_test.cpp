/*
 * Drives the bus lane controller through routes of three to five stops and checks its scoring,
 * time table, passenger exchange and HUD output. The fixture supplies the mission definition, the
 * recording host and the actor; a test fills the per-stop arrays first, since starting the
 * controller reads them, and then steps it with update(dt). Stop 0 is the starting point, so the
 * first stop to serve is stop 1. A stop goes through a fixed course: stand in the zone with open
 * doors, let passengers leave, then board, and close the doors to depart, which scores the stop
 * and moves current_stop on.
 */
#include "mission_ctrl_fixture.h"

namespace kelvo {
namespace {

// Shares the three-stop route and the helpers that put the bus in place. The expected numbers in
// the tests below derive from the arrays in start_three(), so changing one of them shifts
// deviations, penalties and counts together.
class bus_lane_test : public mission_ctrl_fixture {
  protected:
    // Three stops: 60 s and 90 s of driving, 20 s and 30 s of standing at stops 1 and 2.
    bus_lane_mission_ctrl_u* start_three() {
        // driving_times[i] is the leg from stop i to stop i + 1, while the other arrays are
        // indexed by the stop itself. The controller therefore starts at -(60 + 20) = -80 s.
        make_stops(3);
        append(def->driving_times, {60.0f, 90.0f});
        append(def->bus_stop_times, {0.0f, 20.0f, 30.0f});
        append(def->entering_passengers, {0.0f, 3.0f, 0.0f});
        append(def->max_leaving_passengers, {0.0f, 2.0f, 0.0f});
        def->time_limit = 1000.0f;
        return start<bus_lane_mission_ctrl_u>();
    }
    // The bus stands exactly on the current stop.
    void stand_at_stop(bus_lane_mission_ctrl_u* c) {
        actor().place.position = c->stop_point(c->current_stop);
        actor().place.orientation = c->get_node_orientation(c->stop_node(c->current_stop));
        // The bus's heading differs from the stop node's by a quarter turn about the vertical
        // axis; without it the bus would stand across the direction the node gives.
        quat_mul_assign(actor().place.orientation,
                        quat_from_axis_angle(-3.14159265f / 2.0f, {0.0f, 1.0f, 0.0f}));
    }
    // Stops early once the mission has ended, so a generous n never updates a finished mission.
    void frames(bus_lane_mission_ctrl_u* c, int n, float dt) {
        for (int i = 0; i < n && !host.ended; ++i)
            c->update(dt);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const hud_message_t& m : host.player.display.messages)
            out.push_back(m.text);
        return out;
    }
};

// Checks the state right after the start: all three stops are dressed on the map, only stop 1 is
// marked current, and the progress count of 2 is the number of stops still ahead.
TEST_F(bus_lane_test, init_starts_at_the_second_stop_behind_the_time_table) {
    bus_lane_mission_ctrl_u* c = start_three();
    EXPECT_EQ(c->stop_count, 3u);
    EXPECT_EQ(c->current_stop, 1u);
    EXPECT_EQ(c->deviation, -80.0f);
    // No cameras were given, so the start fills the array up to one per stop, with identity
    // orientations.
    EXPECT_EQ(def->bus_stop_cameras.count(), 3u);
    EXPECT_EQ(def->bus_stop_cameras[2].orientation.w, 1.0f);
    ASSERT_EQ(c->target_points.size(), 1u);
    EXPECT_EQ(c->target_points[0].x, 100.0f);
    EXPECT_EQ(hud().progress_count, 2u);
    EXPECT_EQ(host.looks, (std::map<uint32_t, int>{{0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(host.currents, (std::map<uint32_t, bool>{{0, false}, {1, true}, {2, false}}));
    EXPECT_EQ(c->served, std::vector<bool>(3, false));
    // Undoes what the start did to the map: looks go back to 0 and no stop stays marked as
    // current.
    c->reset_stops();
    EXPECT_EQ(host.looks, (std::map<uint32_t, int>{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(host.currents, (std::map<uint32_t, bool>{{0, false}, {1, false}, {2, false}}));

    // Clears the placement first, so that the orientation checked below can only come from
    // place_at_first_stop(). A w of sqrt(0.5) is the cosine of 45 degrees, a quarter turn.
    actor().place = placement_t{};
    c->place_at_first_stop();
    EXPECT_EQ(actor().place.position.x, 0.0f);
    EXPECT_NEAR(actor().place.orientation.w, std::sqrt(0.5f), 1e-5f);
}

// A mission whose time table did not load cannot start: one error naming the file, no stop of
// the map touched, false.
TEST_F(bus_lane_test, init_refuses_a_mission_without_its_time_table) {
    def->file_name.assign("/def/route/broken.sii");
    captured_messages_t messages;
    // make_ctrl() is used in place of start() so that the test calls init() itself and sees its
    // result.
    bus_lane_mission_ctrl_u* c = make_ctrl<bus_lane_mission_ctrl_u>();
    EXPECT_FALSE(c->init());
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{"[mission] /def/route/broken.sii: the mission has no "
                                       "time_table; it does not start."});
    EXPECT_TRUE(host.looks.empty());
    EXPECT_EQ(host.key_clears, 0);
    EXPECT_FALSE(c->scene_light);
}

// Plays a whole route, from the exchange at stop 1 to the debriefing rows. Its later numbers
// depend on the earlier steps, so the order of the updates matters.
TEST_F(bus_lane_test, three_stops_leave_then_board_depart_announce_and_finish) {
    bus_lane_mission_ctrl_u* c = start_three();
    actor().on_board = 5.0f;
    c->set_exit_requests(2);
    stand_at_stop(c);
    actor().doors = MISSION_DOOR_OPEN;
    // Leaving first (gauge arrow 1), then boarding (arrow 2 while more than 2 wait, else 3).
    const float exits[] = {1.0f, 0.0f, 0.0f};
    const float waiting[] = {3.0f, 3.0f, 2.0f};
    const uint32_t arrows[] = {1, 1, 3};
    // At two passengers a second, a step of 0.5 s moves one. The second leaves in step 1, which
    // still shows the leaving arrow; boarding starts only in step 2.
    for (int i = 0; i < 3; ++i) {
        c->update(0.5f);
        EXPECT_FLOAT_EQ(c->exit_requests, exits[i]) << i;
        EXPECT_FLOAT_EQ(def->entering_passengers[1], waiting[i]) << i;
        EXPECT_EQ(hud().gauge_direction, arrows[i]) << i;
        EXPECT_EQ(hud().gauge_waiting, uint32_t(waiting[i])) << i;
        EXPECT_EQ(hud().timer, c->deviation) << i;
    }
    EXPECT_EQ(host.waiting, (std::map<uint32_t, uint32_t>{{0, 0}, {1, 2}, {2, 0}}));
    // Five on board, less two who left, plus one who boarded.
    EXPECT_EQ(actor().on_board, 4.0f);
    EXPECT_EQ(actor().door_camera, 1);
    EXPECT_TRUE(c->served[1]);
    EXPECT_TRUE(actor().boarding_sound);

    actor().doors = MISSION_DOOR_CLOSED; // two still waiting, 78.5 s early
    // A step of zero seconds lets the departure happen without moving the clock, so the deviation
    // checked below stays exact.
    c->update(0.0f);
    EXPECT_EQ(texts(), (std::vector<std::string>{"@@ui_perfect_stop_bonus@@",
                                                 "@@ui_passengers_enter_penalty@@",
                                                 "@@ui_follow_time_table@@"}));
    // Two passengers left waiting cost 90 each and the early start a flat 80: 180 + 80 = 260.
    EXPECT_EQ(c->penalty_total, -260.0f);
    EXPECT_EQ(c->current_stop, 2u);
    EXPECT_EQ(c->exit_requests, 4.0f); // the last stop: everybody leaves
    // The 1.5 s spent at the stop count towards the old deviation, then the next leg and its
    // standing time are taken off: -78.5 - 120 = -198.5.
    EXPECT_FLOAT_EQ(c->deviation, -80.0f + 1.5f - (90.0f + 30.0f));
    EXPECT_EQ(hud().progress_count, 1u);

    // The announcement comes 5 s after the departure: 4.9 s is too soon, 5.1 s is past it.
    c->update(4.9f);
    EXPECT_EQ(actor().count_sound("next_stop"), 0u);
    c->update(0.2f);
    EXPECT_EQ(actor().count_sound("next_stop"), 1u);
    EXPECT_EQ(texts().back(), "@@ui_great_next_stop_name@@ Stop2");

    stand_at_stop(c);
    actor().doors = MISSION_DOOR_OPEN;
    EXPECT_TRUE(c->is_last_stop());
    // Four passengers at two a second need both steps. The mission ends in the update after the
    // bus has emptied, not in the one that empties it.
    c->update(1.0f);
    c->update(1.0f);
    EXPECT_EQ(c->exit_requests, 0.0f);
    EXPECT_EQ(host.ended, 0);
    c->update(0.01f);
    EXPECT_EQ(host.ended, 1);
    ASSERT_EQ(host.rows.size(), 4u);
    const std::tuple<std::string, uint32_t, int32_t, char> rows[] = {
        {"@@ui_passengers_transported@@", 1, 50, '#'},
        {"@@ui_mission_time@@", 100, 1000, '%'},
        {"@@ui_driving_bonus@@", 3, 220, '#'},
        {"@@ui_driving_penalty@@", 2, -260, '#'},
    };
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(host.rows[i].text, std::get<0>(rows[i]));
        EXPECT_EQ(host.rows[i].count, std::get<1>(rows[i]));
        EXPECT_EQ(host.rows[i].value, std::get<2>(rows[i]));
        EXPECT_EQ(host.rows[i].format, std::get<3>(rows[i]));
    }
}

// Sets the state of a served stop directly, so each case isolates one penalty: 100 for a passenger
// who could not leave, 90 for one left waiting, 80 for an early start.
TEST_F(bus_lane_test, departure_scores_what_was_left_and_an_early_start) {
    struct departure_case_t {
        float exit_left, waiting, elapsed;
        float penalty;
    };
    // Amounts are fractional: 2.4 left on board cost 240 and 1.5 waiting cost 135, but less than
    // half a passenger is free. With 100 s elapsed the deviation is +20, so no early penalty mixes
    // in; with 70 s it is -10, which costs the same 80 as a start 78.5 s early.
    const departure_case_t cases[] = {
        {2.4f, 0.0f, 100.0f, -240.0f}, {0.4f, 0.0f, 100.0f, 0.0f},  {0.0f, 0.4f, 100.0f, 0.0f},
        {0.0f, 1.5f, 100.0f, -135.0f}, {0.0f, 0.0f, 70.0f, -80.0f},
    };
    for (const departure_case_t& c : cases) {
        bus_lane_mission_ctrl_u* lane = start_three();
        lane->served[1] = true;
        lane->exit_requests = c.exit_left;
        def->entering_passengers[1] = c.waiting;
        lane->deviation += c.elapsed;
        lane->update(0.0f);
        EXPECT_FLOAT_EQ(lane->penalty_total, c.penalty) << c.exit_left << " " << c.waiting;
        // A remainder that was charged is cleared from the stop; one under half a passenger stays
        // as it was.
        EXPECT_EQ(def->entering_passengers[1], c.waiting >= 0.5f ? 0.0f : c.waiting);
        EXPECT_EQ(lane->current_stop, 2u);
        def->time_table.reset();
    }
}

// With 38 on board and a limit of 40, two board and the third is dropped from the waiting count,
// so the departure finds nobody to charge for.
TEST_F(bus_lane_test, a_full_bus_leaves_the_rest_behind_unscored) {
    bus_lane_mission_ctrl_u* c = start_three();
    actor().on_board = 38.0f; // room for 2 of the 3
    stand_at_stop(c);
    actor().doors = MISSION_DOOR_OPEN;
    frames(c, 20, 0.1f);
    EXPECT_EQ(actor().on_board, 40.0f);
    EXPECT_EQ(def->entering_passengers[1], 0.0f);
    EXPECT_FLOAT_EQ(c->boarded_at_stop, 2.0f);
    actor().doors = MISSION_DOOR_CLOSED;
    // Puts the bus behind the time table, so that an early start cannot add a penalty of its own.
    c->deviation = 1.0f;
    c->update(0.0f);
    EXPECT_EQ(c->penalty_count, 0u);
}

TEST_F(bus_lane_test, boarding_five_at_two_per_second_takes_two_and_a_half_seconds) {
    bus_lane_mission_ctrl_u* c = start_three();
    def->entering_passengers[1] = 5.0f;
    stand_at_stop(c);
    actor().doors = MISSION_DOOR_OPEN;
    int n = 0;
    // The bound of 100 keeps the test from hanging should boarding stall. Steps of 0.25 s are
    // exact in binary, so 5 passengers at 0.5 a step take exactly 10.
    while (def->entering_passengers[1] > 0.0f && n < 100) {
        c->update(0.25f);
        ++n;
    }
    EXPECT_EQ(n, 10);
    EXPECT_EQ(actor().on_board, 5.0f);
    EXPECT_EQ(c->boarding_rate, 2.0f);
    c->update(0.1f);
    EXPECT_FALSE(actor().boarding_sound);
    EXPECT_EQ(hud().stop_time, ""); // still ahead of the time table: no go message
    // The go message needs a deviation above zero: -0.25 + 0.25 gives exactly 0 and shows nothing,
    // and the next 0.1 s brings it up.
    c->deviation = -0.25f;
    c->update(0.25f); // exactly on time
    EXPECT_EQ(hud().stop_time, "");
    c->update(0.1f);
    EXPECT_EQ(hud().stop_time, "@@ui_go_message@@");
}

TEST_F(bus_lane_test, a_still_frame_at_an_empty_bus_keeps_the_moods_and_no_actor_is_no_step) {
    bus_lane_mission_ctrl_u* c = start_three();
    stand_at_stop(c);
    actor().doors = MISSION_DOOR_OPEN;
    // Neither time nor passengers give the moods anything to work with; they must stay at 1, and a
    // NaN would fail here too.
    c->update(0.0f);
    EXPECT_EQ(c->seated_mood, 1.0f);
    EXPECT_EQ(c->standing_mood, 1.0f);
    host.has_actor = false;
    c->stop_step(0.5f);
    EXPECT_EQ(def->entering_passengers[1], 3.0f);

    // The controller goes with its overlay running: the overlay goes too.
    append(def->sun_idx, {3u}); // stop 1 asks for another sun row
    c->start_clock_overlay();
    ASSERT_TRUE(host.overlay);
    // This destroys the controller that c points to, so only the host may be examined afterwards.
    ctrl.reset();
    EXPECT_FALSE(host.overlay);
}

TEST_F(bus_lane_test, time_table_text_sums_the_legs_ahead) {
    make_stops(5);
    append(def->driving_times, {10.0f, 20.0f, 65.0f, 3600.0f});
    append(def->bus_stop_times, {0.0f, 5.0f, 10.0f, 15.0f, 20.0f});
    auto* c = start<bus_lane_mission_ctrl_u>();
    c->current_stop = 2;
    // The stale "x" shows that the lists are replaced and not appended to.
    std::vector<std::string> names = {"x"}, times;
    EXPECT_TRUE(c->get_time_table_text(names, times));
    EXPECT_EQ(names, (std::vector<std::string>{"Stop2", "Stop3", "Stop4"}));
    // 65 + 15, then 80 + 3600 + 20 = 3700 s: minutes wrap at the hour.
    EXPECT_EQ(times, (std::vector<std::string>{"00:00", "01:20", "01:40"}));
    // An index past the last stop is still a valid request and gives an empty list.
    c->current_stop = 5;
    EXPECT_TRUE(c->get_time_table_text(names, times));
    EXPECT_TRUE(names.empty());
}

// A lower or equal request changes nothing and stays silent, hence one sound for three calls. The
// fraction is requests over passengers on board, 3 / 6, and reads 0 for an empty bus.
TEST_F(bus_lane_test, exit_requests_only_rise) {
    bus_lane_mission_ctrl_u* c = start_three();
    actor().on_board = 6.0f;
    c->set_exit_requests(3);
    c->set_exit_requests(2);
    c->set_exit_requests(3);
    EXPECT_EQ(c->exit_requests, 3.0f);
    EXPECT_EQ(actor().count_sound("exit_request"), 1u);
    EXPECT_EQ(hud().counter, 3u);
    EXPECT_FLOAT_EQ(hud().counter_fraction, 0.5f);
    actor().on_board = 0.0f;
    c->set_exit_requests(4);
    EXPECT_EQ(hud().counter_fraction, 0.0f);
}

// After a departure the counter shows who will ask to leave at the next stop: at most its
// max_leaving_passengers of those on board.
TEST_F(bus_lane_test, a_departure_shows_the_next_stops_exit_requests) {
    // Four stops keep stop 2 from being the last one, where everybody on board would leave
    // whatever the limit says.
    make_stops(4);
    append(def->max_leaving_passengers, {0.0f, 0.0f, 2.0f, 9.0f});
    bus_lane_mission_ctrl_u* c = start<bus_lane_mission_ctrl_u>();
    actor().on_board = 6.0f;
    c->served[1] = true;
    c->update(0.0f);
    ASSERT_EQ(c->current_stop, 2u);
    EXPECT_EQ(c->exit_requests, 2.0f);
    EXPECT_EQ(hud().counter, 2u);
    EXPECT_FLOAT_EQ(hud().counter_fraction, 2.0f / 6.0f);
}

TEST_F(bus_lane_test, stop_zone_reaches_six_metres) {
    bus_lane_mission_ctrl_u* c = start_three();
    const vec3_t point = c->stop_point(c->current_stop);
    EXPECT_NEAR(point.x, 106.5f, 1e-4f);
    // The limit itself belongs to the zone: 6 m is inside, 6.01 m outside.
    const std::pair<float, bool> cases[] = {{0.0f, true}, {6.0f, true}, {6.01f, false}};
    for (const auto& [off, inside] : cases) {
        actor().place.position = point + vec3_t{0.0f, 0.0f, off};
        EXPECT_EQ(c->in_stop_zone(), inside) << off;
    }
    // Back on the point, so that only the index past the last stop can make the answer false.
    actor().place.position = point;
    c->current_stop = 3;
    EXPECT_FALSE(c->in_stop_zone());
}

// The period is 6 s. The second wait reaches 6.5 s, but at 2 m/s, or 7.2 km/h, the bus is no
// longer standing, so no second reminder comes.
TEST_F(bus_lane_test, door_reminder_comes_every_period_while_waiting_in_the_zone) {
    bus_lane_mission_ctrl_u* c = start_three();
    stand_at_stop(c);
    c->update(5.9f);
    EXPECT_TRUE(texts().empty());
    c->update(0.1f);
    EXPECT_EQ(texts(), std::vector<std::string>{"@@ui_open_door_prefix@@E@@ui_open_door_suffix@@"});
    c->update(5.0f);
    actor().velocity = 2.0f; // above 5 km/h
    c->update(1.5f);
    EXPECT_EQ(texts().size(), 1u);
}

// Per-stop arrays shorter than the time table read as no passengers and the rows in force; a
// stop that is not on the map ends the route before it.
TEST_F(bus_lane_test, five_stops_with_short_arrays_run_to_the_end) {
    make_stops(5);
    append(def->entering_passengers, {0.0f, 2.0f});
    // Entry i of the sun and sky rows belongs to stop i + 1, so the pair (4, 1) is applied at stop
    // 2, unlike the passenger arrays, which are indexed by the stop.
    append(def->sun_idx, {0u, 4u}); // stop 2 asks for another time of day
    append(def->sky_idx, {0u, 1u});
    def->time_limit = 1000.0f;
    auto* c = start<bus_lane_mission_ctrl_u>();
    EXPECT_EQ(def->bus_stop_cameras.count(), 5u);
    actor().on_board = 1.0f;
    for (uint32_t stop = 1; stop < 5 && !host.ended; ++stop) {
        ASSERT_EQ(c->current_stop, stop);
        stand_at_stop(c);
        actor().doors = MISSION_DOOR_OPEN;
        // Ten seconds with open doors cover the exchange; the six with closed doors below cover
        // the departure and the announcement after it.
        frames(c, 100, 0.1f);
        if (stop == 2)
            EXPECT_EQ(host.environment, (std::vector<std::pair<int32_t, int32_t>>{{4, 1}}));
        actor().doors = MISSION_DOOR_CLOSED;
        frames(c, 60, 0.1f);
    }
    EXPECT_EQ(host.ended, 1);
    EXPECT_EQ(c->current_stop, 4u);
    // Counts the two who boarded on the route, not the one already on board at the start.
    EXPECT_EQ(c->passengers_transported, 2u);
    EXPECT_EQ(actor().on_board, 0.0f);
    EXPECT_EQ(c->penalty_count, 0u);
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});

    ctrl.reset();
    // frames() and the loop above stop on this flag, so it is cleared before a second mission
    // starts on the same host.
    host.ended = 0;
    host.nodes = 3; // stops 3 and 4 are not on the map
    c = start<bus_lane_mission_ctrl_u>();
    EXPECT_EQ(c->stop_count, 3u);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{"[mission] Bus stop 3 of the time table is not on the "
                                       "map; the mission ends before it."});
    stand_at_stop(c);
    EXPECT_TRUE(c->in_stop_zone());
}

} // namespace
} // namespace kelvo
