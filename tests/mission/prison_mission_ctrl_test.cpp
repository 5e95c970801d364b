// The helicopter mission on the recording host: the checkpoint gates, the follow rule and the
// helicopter's path (a bare model object stands in for the helicopter's model), the dust, the
// last stop, the debriefing, the filtered scoring and the data it refuses or works around.
#include "mission_ctrl_fixture.h"

#include "effects/particles/particles.h"
#include "mission/prison_mission_ctrl.h"
#include "models/model_object.h"
#include "units/tie/unit_resource_tie.h"
#include "units/unit_names.h"
#include "world/items/mission_items.h"
#include "world/items/node_item.h"

#include <cmath>
#include <limits>

namespace kelvo {
namespace {

// The tests that want dust register a particle set under this name before the controller starts;
// in the others the controller finds none and its dust stays null.
constexpr const char* DUST_NAME = "chopper.particles";

// Makes a new object at each call from the type's descriptor alone; the packet is ignored.
model_object_u* bare_helicopter(parameter_packet_u*) {
    return static_cast<model_object_u*>(
        model_object_u::descriptor.create(get_default_unit_system()));
}

// Stands for a helicopter whose model cannot be made. The controller must take the null and run
// the mission without one.
model_object_u* no_helicopter(parameter_packet_u*) {
    return nullptr;
}

// Adds the helicopter's surroundings to the mission fixture. The maker is a global hook, so it is
// set before each test and taken back after it. The quest point, its nodes and the registered dust
// are owned here, while the definition and the controller merely refer to them or copy them.
class prison_test : public mission_ctrl_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(mission_ctrl_fixture::SetUp());
        // Model objects hold resource ties.
        resource_unit_tie_t::install();
        prison_mission_set_helicopter_maker(&bare_helicopter);
    }
    void TearDown() override {
        // The controller goes first because it works with the quest point, its nodes and the
        // helicopter. What it referred to can be released after it.
        ctrl.reset();
        quest.reset();
        way_nodes.clear();
        dust_unit.reset();
        prison_mission_set_helicopter_maker(nullptr);
        // Destruction can be deferred, and model objects hold resource ties. The flush lets them
        // go while the ties are still installed; deleting the ties first would leave late objects
        // without them.
        unit_flush_deferred_destroy();
        unit_resource_tie_delete();
        mission_ctrl_fixture::TearDown();
    }

    // The definition's quest point with a node at each position, all looking along direction.
    void make_quest(const std::vector<vec3_t>& positions, vec3_t direction = {1.0f, 0.0f, 0.0f}) {
        auto* item =
            static_cast<quest_point_item_u*>(quest_point_item_u::descriptor.create(&system));
        // Replacing the owner releases the quest point of an earlier call, which is why a test can
        // call this once per case.
        quest = item;
        for (const vec3_t& p : positions) {
            auto* node = static_cast<node_item_u*>(node_item_u::descriptor.create(&system));
            node->position = p;
            node->direction = direction;
            // The fixture owns the node and the quest point's array gets a reference. Nodes of
            // earlier calls stay here until TearDown.
            way_nodes.emplace_back(node);
            ASSERT_TRUE(item->nodes.grow_by(1));
            item->nodes[item->nodes.count() - 1] = node;
        }
        def->quest_point = item;
    }
    // A mission of entries time-table entries (entry i at node i) with a first load of 12.4.
    prison_mission_ctrl_u* start_mission(uint32_t entries = 3) {
        // The time table and the load are written before the start, because init reads both.
        make_stops(entries);
        // This appends and does not replace. A test that starts twice either clears the array
        // first or keeps its earlier entry 0, which is again 12.4.
        append(def->entering_passengers, {12.4f});
        return start<prison_mission_ctrl_u>();
    }
    // Straight way points along x, 100 m apart, from the origin.
    prison_mission_ctrl_u* start_with_path(uint32_t points, uint32_t entries = 3) {
        std::vector<vec3_t> positions;
        for (uint32_t i = 0; i < points; ++i)
            positions.push_back({100.0f * float(i), 0.0f, 0.0f});
        make_quest(positions);
        return start_mission(entries);
    }
    // The focus stays at the helicopter (within range) unless far says where it is.
    void frames(prison_mission_ctrl_u* c, int n, float dt, bool follow = true) {
        // The focus is set before the update, so the distance seen is at most one step of the
        // helicopter: 2.5 m at 25 m/s and 0.1 s, far below the 200 m limit.
        for (int i = 0; i < n; ++i) {
            if (follow)
                host.focus = c->helicopter_placement.position;
            c->update(dt);
        }
    }
    // Counts exact matches over everything shown since the list was last cleared, so tests that
    // repeat a case clear the messages in between.
    size_t count_message(const std::string& text) const {
        size_t n = 0;
        for (const hud_message_t& m : host.player.display.messages)
            n += m.text == text;
        return n;
    }
    std::vector<std::string> own_errors() const {
        std::vector<std::string> out;
        // rfind with position 0 is a starts-with test. Errors from other parts carry another
        // prefix and are left out, so whole lists can be compared.
        for (const std::string& text : messages.texts(MSG_ERROR))
            if (text.rfind("[prison]", 0) == 0)
                out.push_back(text);
        return out;
    }

    owner_ptr_t<unit_base_t> quest;
    std::vector<owner_ptr_t<unit_base_t>> way_nodes;
    owner_ptr_t<unit_base_t> dust_unit;
};

TEST_F(prison_test, init_sets_up_checkpoints_helicopter_and_first_stop) {
    // The nodes look along -z although the second way point lies towards +x, so the start tangent
    // checked below can come only from the first node's direction and not from the path.
    make_quest({{0, 0, 0}, {50, 10, 0}}, {0.0f, 0.0f, -1.0f});
    prison_mission_ctrl_u* c = start_mission(4);
    EXPECT_TRUE(own_errors().empty());
    EXPECT_EQ(c->stop_count, 4u);
    EXPECT_EQ(c->current_stop, 1u);
    EXPECT_EQ(c->offence_level, 0);
    EXPECT_FALSE(c->shows_stop_message());
    EXPECT_EQ(def->bus_stop_cameras.count(), 4u);
    // Entry 0 is where the player starts, not a checkpoint, so it gets neither a look nor a mark.
    EXPECT_EQ(host.looks, (std::map<uint32_t, int>{{1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(host.currents, (std::map<uint32_t, bool>{{1, true}, {2, true}, {3, true}}));
    // The progress is stop_count minus current_stop: 4 - 1 = 3 here.
    EXPECT_EQ(hud().progress_count, 3u);
    EXPECT_EQ(c->checkpoint_position.x, 100.0f);
    // -1 means that no side has been seen yet. The approach side is 0, so a focus has to be
    // observed there before a crossing can count.
    EXPECT_EQ(c->gate_side, -1);

    ASSERT_TRUE(c->has_helicopter());
    ASSERT_EQ(c->way_points.size(), 2u);
    EXPECT_EQ(c->way_point, 0u);
    EXPECT_EQ(c->segment_t, 2.0f);
    EXPECT_EQ(c->start_tangent.z, -1.0f);
    ASSERT_EQ(c->target_points.size(), 2u);
    // Target 0 is the current checkpoint and target 1 the helicopter. Without a helicopter the
    // list has the first one alone.
    EXPECT_EQ(c->target_points[0].x, 100.0f);
    EXPECT_EQ(c->target_points[1].x, 0.0f);
    EXPECT_EQ(c->helicopter->node.local().orientation.w, 1.0f); // looking down -z
    EXPECT_EQ(c->dust.get(), nullptr);                          // no "chopper.particles"

    // Emptied first, so the 12.4 read below must have been put there by place_at_first_stop.
    actor().on_board = 0.0f;
    c->place_at_first_stop();
    EXPECT_EQ(actor().place.position.x, 0.0f);
    // A quarter turn: w is the cosine of half of 90 degrees, about 0.7071.
    EXPECT_NEAR(actor().place.orientation.w, std::sqrt(0.5f), 1e-5f);
    EXPECT_FLOAT_EQ(actor().on_board, 12.4f);
    // The counter shows whole passengers, so 12.4 on board reads as 12.
    EXPECT_EQ(hud().counter, 12u);
    EXPECT_EQ(hud().counter_fraction, 1.0f);
    // Without a player there is nobody to place or load.
    host.has_actor = false;
    c->place_at_first_stop();
    host.has_actor = true;
    EXPECT_FLOAT_EQ(actor().on_board, 12.4f);
}

// Checkpoint 1 stands at x = 100 looking down -z with an 8 m plate: its approach side is x > 100.
TEST_F(prison_test, a_gate_is_passed_only_through_its_plate_from_the_approach_side) {
    // A pass needs two observations: one within 8 m on the approach side, then one within 8 m at
    // or beyond the plane. "In from outside the radius" fails because z = 9 is outside the plate
    // and records no side, even though the next point is inside. The last case starts behind the
    // plate, goes back to x = 105 and then passes at x = 100, so standing exactly in the plane
    // already counts.
    struct case_t {
        const char* name;
        std::vector<vec3_t> path;
        bool passes;
    } cases[] = {
        {"through", {{105, 0, 0}, {95, 0, 0}}, true},
        {"through near the plate's edge", {{101, 0, 7.5f}, {99, 0, -7.5f}}, true},
        {"backwards", {{95, 0, 0}, {105, 0, 0}}, false},
        {"around outside the radius", {{105, 0, 9}, {95, 0, 9}}, false},
        {"in from outside the radius", {{105, 0, 9}, {95, 0, 0}}, false},
        {"back out, then through", {{95, 0, 0}, {105, 0, 0}, {100, 0, 0}}, true},
    };
    for (const case_t& k : cases) {
        SCOPED_TRACE(k.name);
        hud().messages.clear();
        // The host and its display live on through all cases, so score, messages and looks are
        // reset here; the expectations then hold for one case alone.
        hud().score_target = 0;
        host.looks.clear();
        // start_mission builds a new time table, so the one of the previous case is dropped first.
        def->time_table.reset();
        prison_mission_ctrl_u* c = start_mission(3);
        for (const vec3_t& at : k.path) {
            host.focus = at;
            c->update(0.1f);
        }
        EXPECT_EQ(c->current_stop, k.passes ? 2u : 1u);
        EXPECT_EQ(count_message("@@ui_great_next_checkpoint@@"), k.passes ? 1u : 0u);
        EXPECT_EQ(hud().score_target, k.passes ? 100 : 0);
        if (k.passes) {
            // The target moves on to entry 2, which stands at x = 200.
            EXPECT_EQ(c->target_points[0].x, 200.0f);
            EXPECT_EQ(host.currents[1], false);
            // The recorded side is forgotten after a pass, so staying near the old plate does not
            // count as a second one.
            EXPECT_EQ(c->gate_side, -1);
            EXPECT_EQ(hud().progress_count, 1u);
        }
    }
}

// A checkpoint whose node carries no stop, or looks straight up, keeps the previous gate.
TEST_F(prison_test, a_broken_checkpoint_keeps_the_previous_gate) {
    // A gate needs a node that carries a stop and a direction with a horizontal part. A direction
    // straight up gives the plate no front and no back.
    struct case_t {
        bool no_stop;
        const char* error;
    } cases[] = {
        {true, "[prison] Failed to query 2th checkpoint in route."},
        {false, "[prison] The 2th checkpoint in route has vertical orientation."},
    };
    make_quest({{0, 0, 0}});
    for (const case_t& k : cases) {
        SCOPED_TRACE(k.error);
        messages.lines.clear();
        // Takes back the fault of the previous case, so each error stems from one cause.
        host.no_stop.clear();
        host.directions.clear();
        if (k.no_stop)
            host.no_stop.insert(2);
        else
            host.directions[2] = {0.0f, 1.0f, 0.0f};
        def->time_table.reset();
        def->entering_passengers.clear();
        prison_mission_ctrl_u* c = start_mission(4);
        // Crosses gate 1 from x = 105 to x = 95. The pass makes checkpoint 2 current, and that is
        // when its data is read and found wanting.
        for (float x : {105.0f, 95.0f}) {
            host.focus = {x, 0.0f, 0.0f};
            c->update(0.1f);
        }
        // The count still advances. Only the gate's place and orientation stay as they were, so
        // the mission can go on.
        EXPECT_EQ(c->current_stop, 2u);
        EXPECT_EQ(own_errors(), std::vector<std::string>{k.error});
        EXPECT_EQ(c->checkpoint_position.x, 100.0f);
        // The old gate still answers: the next pass needs a crossing of it again.
        EXPECT_EQ(c->gate_side_of({105.0f, 0.0f, 0.0f}), 0);
    }
}

// 250 m behind for 25 s: -10 at 10 s and at 20 s; the helicopter, at full speed before, slows
// to a stand in 5 s and waits.
TEST_F(prison_test, staying_out_of_range_costs_points_while_the_helicopter_waits) {
    // The way points lie 1000 m apart, so the helicopter cannot run out of path and any stand is
    // due to the follow rule.
    make_quest({{0, 0, 0}, {1000, 0, 0}, {2000, 0, 0}});
    prison_mission_ctrl_u* c = start_mission(3);
    // Starts at full speed, so the slowing down is measured from a known value and not from an
    // acceleration.
    c->speed = 25.0f;
    std::vector<int> penalty_frames;
    float x_at_5s = 0.0f;
    for (int frame = 1; frame <= 250; ++frame) {
        // Taken from the position before the update, so the gap stays 250 m however far the
        // helicopter has moved.
        host.focus = c->helicopter_placement.position - vec3_t{250.0f, 0.0f, 0.0f};
        const size_t before = count_message("@@ui_follow_chopper@@");
        c->update(0.1f);
        if (count_message("@@ui_follow_chopper@@") > before)
            penalty_frames.push_back(frame);
        // The speed falls by 5 m/s per second, 0.5 per frame. After 49 frames 25 - 24.5 = 0.5 is
        // left, and after 50 it stands.
        if (frame == 49) {
            EXPECT_GT(c->speed, 0.0f);
        }
        if (frame == 51)
            x_at_5s = c->helicopter_placement.position.x;
    }
    ASSERT_EQ(penalty_frames.size(), 2u);
    // Steps of 0.1 s do not add up to exactly 10 in floating point, so the penalty may fall one
    // frame earlier or later.
    EXPECT_NEAR(penalty_frames[0], 101, 1);
    EXPECT_NEAR(penalty_frames[1], 201, 1);
    EXPECT_EQ(hud().score_target, -20);
    EXPECT_EQ(c->speed, 0.0f);
    // The speed is lowered before the move, so the way is 0.1 * (24.5 + 24.0 + ... + 0.5) = 0.1 *
    // 612.5 = 61.25 m.
    EXPECT_NEAR(x_at_5s, 61.25f, 0.05f);
    // 20 s after it came to a stand it is still at the same place; the comparison is exact because
    // nothing may be added at speed 0.
    EXPECT_EQ(c->helicopter_placement.position.x, x_at_5s);

    // Back in range: it speeds up again and the clock restarts.
    frames(c, 10, 0.1f);
    // Ten frames of 0.1 s at 5 m/s per second, from a stand.
    EXPECT_NEAR(c->speed, 5.0f, 1e-4f);
    // The clock rests at -10 while the focus is in range, so time spent out of range before is not
    // carried over.
    EXPECT_EQ(c->follow_timer, -10.0f);
    // Exactly 200 m away is out of range.
    c->helicopter_placement.position = {1000.0f, 0.0f, 0.0f};
    host.focus = {1000.0f, 0.0f, 200.0f};
    c->update(0.1f);
    // One frame of slowing: 5.0 - 0.5. If 200 m still counted as in range, it would have risen to
    // 5.5.
    EXPECT_NEAR(c->speed, 4.5f, 1e-4f);
}

TEST_F(prison_test, only_checkpoint_follow_crash_and_plain_events_score) {
    prison_mission_ctrl_u* c = start_with_path(2);
    // These kinds are dropped whole: no message, no change of mood and no count, although a text
    // and a value of 15 come with them.
    for (mission_score_t kind :
         {passengers_leave_penalty, follow_time_table, driving_offence, great_next_stop,
          use_blinkers, intensive_braking, red_light_offence, green_light_bonus, mile_without_crash,
          mile_without_any, perfect_stop_bonus}) {
        c->score_event(kind, "x", 15.0f);
        EXPECT_TRUE(hud().messages.empty()) << kind;
    }
    EXPECT_EQ(c->seated_mood, 1.0f);
    EXPECT_EQ(c->penalty_count + c->bonus_count, 0u);
    // The caller gives no text and no value for these two. The controller supplies both: 100 for a
    // checkpoint and -10 for losing the helicopter.
    c->score_event(great_next_checkpoint, "", 0.0f);
    c->score_event(follow_chopper, "", 0.0f);
    c->score_event(obstacle_crash, "@@ui_crash@@", -30.0f);
    c->score_event(vehicle_crash, "@@ui_crash@@", -50.0f);
    c->score_event(plain_message, "hello", 0.0f);
    EXPECT_EQ(hud().messages.size(), 5u);
    // The crashes keep the values passed in, and the plain message is shown but adds nothing, so
    // five messages leave a score of 10.
    EXPECT_EQ(hud().score_target, 100 - 10 - 30 - 50);

    // A mile driven clean gives no bonus here.
    hud().messages.clear();
    actor().velocity = 30.0f;
    // 600 frames of 0.1 s at 30 m/s make 1800 m, longer than a mile.
    frames(c, 600, 0.1f);
    // Makes sure that the mile was really completed; otherwise the search for its message would
    // succeed without testing anything.
    EXPECT_GT(c->mission_time, MISSION_MILE / 30.0f);
    for (const hud_message_t& m : hud().messages)
        EXPECT_EQ(m.text.find("@@ui_mile"), std::string::npos) << m.text;
}

TEST_F(prison_test, one_way_point_never_moves) {
    make_quest({{30, 40, 50}});
    prison_mission_ctrl_u* c = start_mission(3);
    frames(c, 100, 0.1f);
    EXPECT_EQ(c->helicopter_placement.position.x, 30.0f);
    EXPECT_EQ(c->helicopter_placement.position.y, 40.0f);
    EXPECT_EQ(c->helicopter_placement.position.z, 50.0f);
    // The speed still builds up, at 5 m/s per second to the limit of 25, which is reached after 5
    // of the 10 seconds. There is just no segment to spend it on.
    EXPECT_EQ(c->speed, 25.0f);
    EXPECT_EQ(c->target_points[1].x, 30.0f);
}

// Way points 100 m apart on a line, 25 m/s throughout: 4 s per segment, then it stays.
TEST_F(prison_test, the_path_reaches_each_way_point_at_its_time) {
    prison_mission_ctrl_u* c = start_with_path(3);
    c->speed = 25.0f;
    // Frames of 0.3 s do not end on a way point: the time left over carries into the next
    // segment.
    const struct {
        // 7.5 m per frame: 5 frames give 37.5, 13 give 97.5, and the 14th ends at 105, 5 m into
        // the second segment. 27 frames would give 202.5, which is cut to the last way point at
        // 200.
        int frames; // counted from the start
        float x;
    } checks[] = {{5, 37.5f}, {13, 97.5f}, {14, 105.0f}, {26, 195.0f}, {27, 200.0f}, {40, 200.0f}};
    int done = 0;
    for (const auto& check : checks) {
        // The table counts from the start, so only the frames still outstanding are run.
        frames(c, check.frames - done, 0.3f);
        done = check.frames;
        EXPECT_NEAR(c->helicopter_placement.position.x, check.x, 0.05f) << check.frames;
        EXPECT_NEAR(c->target_points[1].x, check.x, 0.05f);
        // Heading along +x.
        EXPECT_NEAR(std::fabs(c->helicopter_placement.orientation.w), std::sqrt(0.5f), 1e-4f);
    }
    // The index has gone past the last of the three points, and a further step reports that there
    // is no path left.
    EXPECT_EQ(c->way_point, 3u);
    EXPECT_FALSE(c->advance_path(0.05f));
}

// The dust stands on the ground below the helicopter, lowered beyond 20 m, and only on a hit.
TEST_F(prison_test, dust_is_placed_on_the_ground_below_the_helicopter) {
    dust_unit = particle_set_u::descriptor.create(&system);
    // The name has to be known before the mission starts, since the controller looks the particle
    // set up by it.
    ASSERT_TRUE(unit_set_name(true, DUST_NAME, static_cast<unit_t*>(dust_unit.get())));
    // With a single way point the helicopter hangs at height 30, so the dust's height depends on
    // the ground distance alone.
    make_quest({{10, 30, 20}});
    prison_mission_ctrl_u* c = start_mission(3);
    ASSERT_NE(c->dust.get(), nullptr);
    // The controller works on its own copy and leaves the registered particle set as it is.
    EXPECT_NE(c->dust.get(), dust_unit.get());
    // Ground at 10 m puts the dust at 30 - 10 = 20. At 24 m the ground is at 6, and the 4 m beyond
    // 20 take off another 8, which gives -2. The negative distance means no hit: emission stops
    // and the dust keeps the -2 of the case before, so the order of the rows matters.
    const struct {
        float ground;
        bool emitting;
        float y;
    } cases[] = {{10.0f, true, 20.0f}, {24.0f, true, -2.0f}, {-1.0f, false, -2.0f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.ground);
        host.ground_distance = k.ground;
        host.probes.clear();
        frames(c, 1, 0.1f);
        // One probe per frame, starting at the helicopter's own height.
        ASSERT_EQ(host.probes.size(), 1u);
        EXPECT_EQ(host.probes[0].y, 30.0f);
        EXPECT_EQ(c->dust->emitting, k.emitting);
        EXPECT_FLOAT_EQ(c->dust->node.local().position.y, k.y);
        EXPECT_EQ(c->dust->node.local().position.x, 10.0f);
    }
}

TEST_F(prison_test, the_last_entry_is_a_stop_that_finishes_once_with_three_rows) {
    prison_mission_ctrl_u* c = start_with_path(2);
    // In the zone of a checkpoint there is no stop zone.
    actor().place.position = c->stop_point(1);
    // Entry 1 is the current one and the player stands right on it, yet it is a gate, and gates
    // have no zone to stop in.
    EXPECT_FALSE(c->in_stop_zone());
    for (float x : {105.0f, 95.0f}) {
        host.focus = {x, 0.0f, 0.0f};
        c->update(0.1f);
    }
    ASSERT_EQ(c->current_stop, 2u);
    // The last entry is a stop, not a gate: no gate is built for it.
    EXPECT_EQ(c->checkpoint_position.x, 100.0f);
    // The zone reaches 6 m from the stop point; 5.9 and 6.1 test both sides of that limit.
    actor().place.position = c->stop_point(2) + vec3_t{0.0f, 0.0f, 5.9f};
    EXPECT_TRUE(c->in_stop_zone());
    actor().place.position = c->stop_point(2) + vec3_t{0.0f, 0.0f, 6.1f};
    EXPECT_FALSE(c->in_stop_zone());

    c->update(0.1f); // doors closed: nothing
    EXPECT_EQ(host.looks[2], 0);
    EXPECT_EQ(host.currents[2], true);
    // Opening doors clear the stop's mark and play the sound, but the mission does not end until
    // they are fully open.
    actor().doors = MISSION_DOOR_OPENING;
    c->update(0.1f);
    EXPECT_EQ(host.currents[2], false);
    EXPECT_EQ(actor().count_sound("current_stop"), 1u);
    EXPECT_EQ(host.ended, 0);
    actor().doors = MISSION_DOOR_OPEN;
    c->update(0.1f);
    // A second frame with open doors must not end the mission again.
    c->update(0.1f);
    EXPECT_EQ(host.ended, 1);
    EXPECT_TRUE(c->finished);

    // The rows hold time, bonuses and penalties, in that order. The one bonus of 100 is the gate
    // passed above; the focus never left the 200 m around the helicopter, so there is no penalty.
    ASSERT_EQ(host.rows.size(), 3u);
    EXPECT_STREQ(host.rows[0].text, "@@ui_mission_time@@");
    EXPECT_EQ(host.rows[0].count, 100u);
    EXPECT_EQ(host.rows[0].value, 1000);
    EXPECT_EQ(host.rows[0].format, '%');
    EXPECT_STREQ(host.rows[1].text, "@@ui_driving_bonus@@");
    EXPECT_EQ(host.rows[1].count, 1u);
    EXPECT_EQ(host.rows[1].value, 100);
    EXPECT_EQ(host.rows[1].format, '#');
    EXPECT_STREQ(host.rows[2].text, "@@ui_driving_penalty@@");
    EXPECT_EQ(host.rows[2].count, 0u);
    EXPECT_EQ(host.rows[2].value, 0);
    EXPECT_EQ(hud().progress_count, 0u);
}

// Without a quest point, without its way points, or without a model there is no helicopter: no
// path, no follow penalties, no dust, no helicopter target.
TEST_F(prison_test, the_mission_runs_without_a_helicopter_when_it_has_none) {
    // The dust is registered although no case may use it, so a null dust below is due to the
    // missing helicopter and not to a missing particle set.
    dust_unit = particle_set_u::descriptor.create(&system);
    ASSERT_TRUE(unit_set_name(true, DUST_NAME, static_cast<unit_t*>(dust_unit.get())));
    const char* const missing = "[prison] Missing quest item to get the helicopter points from.";
    struct case_t {
        const char* name;
        int way_points; // -1: no quest point
        bool model;
        std::vector<std::string> errors;
    } cases[] = {
        {"no quest point", -1, true, {missing}},
        {"a quest point without way points", 0, true, {missing}},
        {"no model", 2, false, {}},
    };
    for (const case_t& k : cases) {
        SCOPED_TRACE(k.name);
        messages.lines.clear();
        hud().messages.clear();
        def->time_table.reset();
        def->entering_passengers.clear();
        def->quest_point.reset();
        // Zero way points still make a quest point, but one with an empty node array, which counts
        // as missing. With -1 the link in the definition stays empty.
        if (k.way_points >= 0)
            make_quest(std::vector<vec3_t>(size_t(k.way_points), vec3_t{0, 0, 0}));
        // A maker that returns null is not an error: the expected list for that case is empty.
        prison_mission_set_helicopter_maker(k.model ? &bare_helicopter : &no_helicopter);
        prison_mission_ctrl_u* c = start_mission(3);
        EXPECT_EQ(own_errors(), k.errors);
        EXPECT_FALSE(c->has_helicopter());
        EXPECT_EQ(c->target_points.size(), 1u);
        // The focus is far beyond 200 m, and the 15 s that follow exceed the 10 s after which a
        // penalty would fall.
        host.focus = {-1000.0f, 0.0f, 0.0f};
        frames(c, 150, 0.1f, false);
        EXPECT_EQ(count_message("@@ui_follow_chopper@@"), 0u);
        EXPECT_EQ(c->dust.get(), nullptr);
    }
}

TEST_F(prison_test, the_route_ends_before_an_entry_not_on_the_map) {
    // Nodes 0 to 2 exist, so entries 3 and 4 of the five have no place on the map.
    host.nodes = 3;
    prison_mission_ctrl_u* c = start_with_path(2, 5);
    EXPECT_EQ(own_errors(),
              std::vector<std::string>{"[prison] Checkpoint 3 of the time table is not on the map; "
                                       "the mission ends before it."});
    // The route is cut to the three entries before the gap, and entry 2 becomes the final stop.
    // The camera list still has one place per row of the time table.
    EXPECT_EQ(c->stop_count, 3u);
    EXPECT_EQ(def->bus_stop_cameras.count(), 5u);
    EXPECT_EQ(hud().progress_count, 2u);
    // An entry behind the cut is never touched, so it has no mark at all, not even a cleared one.
    EXPECT_EQ(host.currents.count(3), 0u);
}

TEST_F(prison_test, init_refuses_a_mission_it_cannot_run) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row breaks one condition and leaves the others valid. The load must be a finite number
    // from 0 up to what a count can hold: 1.0e20 is finite, but far above any 32-bit count.
    struct case_t {
        const char* name;
        uint32_t entries; // 0: no time table
        std::vector<float> load;
        uint32_t nodes;
        const char* error;
    } cases[] = {
        {"no time table",
         0,
         {5.0f},
         16,
         "[prison] Missing time table - list of checkpoints to drive through."},
        {"no passengers",
         3,
         {},
         16,
         "[prison] /def/route/heli.sii: the mission has no entering_passengers; it does not "
         "start."},
        {"a load that is no number",
         3,
         {nan},
         16,
         "[prison] /def/route/heli.sii: entering_passengers[0] is not a passenger count; it "
         "does not start."},
        {"a load beyond any count",
         3,
         {1.0e20f},
         16,
         "[prison] /def/route/heli.sii: entering_passengers[0] is not a passenger count; it "
         "does not start."},
        {"a negative load",
         3,
         {-1.0f},
         16,
         "[prison] /def/route/heli.sii: entering_passengers[0] is not a passenger count; it "
         "does not start."},
        {"one entry on the map",
         3,
         {5.0f},
         1,
         "[prison] /def/route/heli.sii: fewer than two entries of the time table are on the "
         "map; the mission does not start."},
    };
    // Most of the expected messages name the definition's file, so it is set before the first
    // init.
    def->file_name.assign("/def/route/heli.sii");
    // A usable quest point is present in every case, so the missing helicopter below shows that
    // init gave up before making one.
    make_quest({{0, 0, 0}});
    for (const case_t& k : cases) {
        SCOPED_TRACE(k.name);
        messages.lines.clear();
        host.looks.clear();
        host.nodes = k.nodes;
        def->time_table.reset();
        // With 0 entries the time table stays reset, which is the case without any.
        if (k.entries)
            make_stops(k.entries);
        def->entering_passengers.clear();
        for (float v : k.load)
            append(def->entering_passengers, {v});
        // The controller is made without being started, so that the result of init can be checked
        // here.
        prison_mission_ctrl_u* c = make_ctrl<prison_mission_ctrl_u>();
        EXPECT_FALSE(c->init());
        std::vector<std::string> errors = own_errors();
        ASSERT_FALSE(errors.empty());
        // The refusal is the last message. Others may come before it, such as the one about a
        // checkpoint that is not on the map.
        EXPECT_EQ(errors.back(), k.error);
        // A refused init must leave nothing behind in the host or in the controller: no looks, no
        // helicopter, no light.
        EXPECT_TRUE(host.looks.empty());
        EXPECT_FALSE(c->has_helicopter());
        EXPECT_FALSE(c->scene_light);
    }
    // An empty bus is a load like any other.
    messages.lines.clear();
    // The last case left a single node on the map, so the host gets its 16 nodes back before the
    // valid start.
    host.nodes = 16;
    def->time_table.reset();
    make_stops(3);
    def->entering_passengers.clear();
    append(def->entering_passengers, {0.0f});
    // 0 is the lower limit and belongs to the accepted range, while the -1 above is refused.
    EXPECT_TRUE(make_ctrl<prison_mission_ctrl_u>()->init());
    EXPECT_TRUE(own_errors().empty());
}

} // namespace
} // namespace kelvo
