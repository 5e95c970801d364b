// The player's actor on the demo bus over the physics scene: building the bus (and the error
// without one), scripted impulses through the doors, the scoring events of junctions, braking,
// doors and tip-over against a recording mission, passengers, the cameras and the fly camera.
#include "../vehicle_fixture.h"

#include "input/input.h"
#include "kernel/cvar/cvar.h"
#include "vehicle/actor/game_actor.h"
#include "world/items/node_item.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/light_timer.h"
#include "world/prefab_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

void actor_hold(uint32_t impulse, bool down) {
    inp_get_impulse(impulse)->value = down ? 1.0f : 0.0f;
}
void actor_press(uint32_t impulse) {
    inp_get_impulse(impulse)->fired = 1;
}

struct recording_mission_t : actor_mission_t {
    void score_event(uint32_t kind, const char*, float) override {
        calls.push_back("event " + std::to_string(kind));
    }
    void finish(int32_t how) override { calls.push_back("finish " + std::to_string(how)); }
    void set_points_total(int32_t p) override { points = p; }
    void on_player_ready() override { calls.push_back("ready"); }
    bool may_open_doors() override { return doors_allowed; }
    bool shows_stop_panel() override { return true; }
    void on_doors_opening() override { calls.push_back("opening"); }
    bool is_last_stop() override { return last_stop; }
    unit_base_t* unit() override { return nullptr; }

    std::vector<std::string> calls;
    int32_t points = 0;
    bool doors_allowed = true;
    bool last_stop = false;
};

struct recording_hud_t : actor_hud_t {
    explicit recording_hud_t(std::vector<std::string>* log) : log(log) {}
    void update(float) override { ++updates; }
    void update_gauges(float, float rpm, float, int32_t, float) override { dial = rpm; }
    void animate(float) override { ++animations; }
    void show_drive_view() override { log->push_back("drive view"); }
    void open_stop_panel() override { log->push_back("panel open"); }
    void close_stop_panel() override { log->push_back("panel close"); }
    std::vector<std::string>* log;
    int updates = 0;
    int animations = 0;
    float dial = -1.0f;
};

// The game's side with a mission that may be switched off and door animations that take
// anim_frames frames.
struct recording_services_t : actor_services_t {
    actor_hud_t* create_hud() override { return new recording_hud_t(&log); }
    bool world_is_game() override { return game_world; }
    void create_sounds(game_actor_u*) override { log.push_back("sounds"); }
    void create_attached_model(game_actor_u*) override { log.push_back("attached model"); }
    actor_mission_t* mission() override { return with_mission ? &running : nullptr; }
    void play_door_sound(game_actor_u*, bool open) override {
        log.push_back(open ? "sound open" : "sound close");
    }
    int32_t add_door_anim(game_actor_u*, bool open) override {
        if (anim_frames < 0)
            return -1;
        left = anim_frames;
        return open ? 1 : 0; // 0 is a handle too
    }
    bool door_anim_finished(game_actor_u*, int32_t) override { return left-- <= 0; }
    void remove_door_anim(game_actor_u*, int32_t handle) override {
        log.push_back("remove anim " + std::to_string(handle));
    }
    void stop_passenger_enter(game_actor_u*) override { log.push_back("enter stopped"); }
    void play_passenger_scream(game_actor_u*) override { log.push_back("scream"); }
    void set_viewport_near(float d) override { log.push_back("near " + std::to_string(d)); }

    recording_mission_t running;
    bool with_mission = true;
    bool game_world = false;
    int32_t anim_frames = -1, left = 0;
    std::vector<std::string> log;
};

class game_actor_test : public demo_bus_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(demo_bus_fixture::SetUp());
        inp_init();
        bank.register_type(&game_actor_u::descriptor);
        actor_set_services(&parts);
        services.step = 0.02f;
        add_ground(0.0f);
    }
    void TearDown() override {
        camera_set_stop_source(nullptr);
        actor.reset();
        unit_flush_deferred_destroy();
        actor_set_services(nullptr);
        inp_shutdown();
        demo_bus_fixture::TearDown();
    }
    // A new actor driving the demo bus at the start placement (the origin).
    void make_actor(bool with_bus = true) {
        actor = static_cast<game_actor_u*>(units.create_unit(&game_actor_u::descriptor));
        ASSERT_NE(actor.get(), nullptr);
        static_cast<vehicle_ctrl_u*>(world.get())->actor = actor.get();
        if (with_bus)
            ASSERT_TRUE(actor->init(bus));
    }
    // frames of the actor and the physics scene.
    void drive(int frames) {
        for (int i = 0; i < frames; ++i) {
            actor->update();
            run(services.step);
        }
    }
    float kmh() { return actor->get_vehicle()->speed * 3.6f; }

    recording_services_t parts;
    owner_ptr_t<game_actor_u> actor;
};

TEST_F(game_actor_test, init_builds_the_bus_or_reports_that_there_is_none) {
    make_actor();
    vehicle_u* v = actor->get_vehicle();
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->use_truck_light);
    EXPECT_EQ(actor->camera_mode, ACTOR_CAMERA_BEHIND);
    EXPECT_EQ(parts.running.calls, std::vector<std::string>{"ready"});
    EXPECT_EQ(parts.log, (std::vector<std::string>{"sounds", "attached model", "near 1.000000"}));
    actor->update();
    actor->hud_update(0.1f); // the game controller's always-step
    // The actor's update steps the HUD state, the always-step animates it.
    EXPECT_EQ(static_cast<recording_hud_t*>(actor->hud.get())->updates, 1);
    EXPECT_EQ(static_cast<recording_hud_t*>(actor->hud.get())->animations, 1);
    EXPECT_NE(world->camera.get(), nullptr); // the definition's behind camera
    const vec3_t& f0 = v->driveable_data()->fwheel_positions[0];
    EXPECT_TRUE(vec3_near(actor->mirror_camera_left->offset, {f0.x - 0.85f, f0.y + 1.5f, f0.z}));
    EXPECT_EQ(actor->mirror_camera_left->target.get(), v);
    EXPECT_EQ(actor->front_camera->target.get(), v);

    // Without a definition (a drive without a mission) the demo data's default vehicle stands
    // 2 m above the map's start position.
    world->map_vector = {12.0f, 3.0f, -40.0f};
    owner_ptr_t<game_actor_u> fallback(
        static_cast<game_actor_u*>(units.create_unit(&game_actor_u::descriptor)));
    messages.lines.clear();
    ASSERT_TRUE(fallback->init(nullptr));
    ASSERT_NE(fallback->get_vehicle(), nullptr);
    EXPECT_STREQ(fallback->vehicle_definition()->name.c_str(), "Demo bus");
    EXPECT_TRUE(vec3_near(fallback->get_vehicle()->get_pose().position, {12.0f, 5.0f, -40.0f}));
    EXPECT_EQ(errors(), std::vector<std::string>{});

    // No definition and no "vehicle.schoolbus1": an error, no bus, and a frame still runs. In
    // the driving game's world the HUD shows its drive-only view.
    definition.reset();
    unit_flush_deferred_destroy();
    parts.log.clear();
    parts.game_world = true;
    owner_ptr_t<game_actor_u> other(
        static_cast<game_actor_u*>(units.create_unit(&game_actor_u::descriptor)));
    EXPECT_EQ(parts.log, std::vector<std::string>{"drive view"});
    messages.lines.clear();
    EXPECT_FALSE(other->init(nullptr));
    EXPECT_EQ(other->get_vehicle(), nullptr);
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_NE(messages.lines[0].text.find("Unable to find initial truck."), std::string::npos);
    other->update();
    other->toggle_door();
    EXPECT_EQ(other->door_state, ACTOR_DOORS_CLOSED);
    EXPECT_TRUE(vec3_near(other->get_position(), {0, 0, 0}));
}

TEST_F(game_actor_test, forward_drives_and_open_doors_stop_the_bus_and_block_the_pedals) {
    make_actor();
    actor_hold(VEHICLE_IMPULSE_FORWARD, true);
    drive(150); // 3 s
    EXPECT_GT(kmh(), 10.0f);
    EXPECT_FALSE(actor->start_hold);
    EXPECT_GT(actor->drive_distance, 3.0f);
    // Too fast for the doors: nothing, no event.
    actor->toggle_door();
    EXPECT_EQ(actor->door_state, ACTOR_DOORS_CLOSED);
    actor_hold(VEHICLE_IMPULSE_FORWARD, false);
    actor_hold(VEHICLE_IMPULSE_BACKWARD, true);
    for (int i = 0; i < 1000 && kmh() > 1.0f; ++i)
        drive(1);
    actor_hold(VEHICLE_IMPULSE_BACKWARD, false);
    drive(5);
    actor_press(VEHICLE_IMPULSE_DOOR);
    drive(1);
    EXPECT_EQ(actor->door_state, ACTOR_DOORS_OPEN); // no animation: open at once
    EXPECT_EQ(parts.log, (std::vector<std::string>{"sounds", "attached model", "near 1.000000",
                                                   "panel open", "sound open"}));
    // No stop camera to show: the view stays behind the bus.
    EXPECT_EQ(world->camera.get(), actor->vehicle_definition()->camera_behind.get());
    const vec3_t at = actor->get_vehicle()->get_pose().position;
    actor_hold(VEHICLE_IMPULSE_FORWARD, true);
    drive(100);
    EXPECT_EQ(actor->get_vehicle()->throttle, 0.0f);
    EXPECT_EQ(actor->get_vehicle()->brake, 1.0f);
    const vec3_t now = actor->get_vehicle()->get_pose().position;
    EXPECT_LT(std::hypot(now.x - at.x, now.z - at.z), 0.05f);
    actor_hold(VEHICLE_IMPULSE_FORWARD, false);
    actor_press(VEHICLE_IMPULSE_DOOR);
    drive(1);
    EXPECT_EQ(actor->door_state, ACTOR_DOORS_CLOSED);
    ASSERT_GE(parts.log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(parts.log.end() - 4, parts.log.end()),
              (std::vector<std::string>{"sound close", "enter stopped", "near 1.000000",
                                        "panel close"}));
    EXPECT_NE(world->camera.get(), actor->door_camera.get());
}

TEST_F(game_actor_test, doors_at_the_speed_limit_the_mission_and_the_animations) {
    make_actor();
    vehicle_u* v = actor->get_vehicle();
    struct row_t {
        float kmh;
        bool allowed;
        bool last_stop;
        uint32_t after_open;  // state after the toggle at that speed
        const char* event;    // the event raised, "" for none
    };
    const row_t rows[] = {
        {5.0f, true, false, ACTOR_DOORS_OPENING, ""},
        {5.1f, true, false, ACTOR_DOORS_CLOSED, ""},
        {0.0f, false, false, ACTOR_DOORS_CLOSED, "event 11"},
    };
    for (const row_t& r : rows) {
        actor->door_state = ACTOR_DOORS_CLOSED;
        parts.running.calls.clear();
        parts.running.doors_allowed = r.allowed;
        v->speed = r.kmh / 3.6f;
        actor->toggle_door();
        EXPECT_EQ(actor->door_state, r.after_open) << r.kmh;
        const bool raised = !parts.running.calls.empty() &&
                            parts.running.calls[0].rfind("event", 0) == 0;
        EXPECT_EQ(raised ? parts.running.calls[0] : std::string(), r.event) << r.kmh;
    }
    // The animations hold the states 1 and 3 until they finish; the last stop keeps them open.
    parts.running.doors_allowed = true;
    parts.anim_frames = 2;
    actor->door_state = ACTOR_DOORS_CLOSED;
    v->speed = 0.0f;
    actor->toggle_door();
    std::vector<uint32_t> states;
    for (int i = 0; i < 4; ++i) {
        actor->update();
        states.push_back(actor->door_state);
    }
    EXPECT_EQ(states, (std::vector<uint32_t>{1, 1, 2, 2}));
    parts.running.last_stop = true;
    actor->toggle_door();
    EXPECT_EQ(actor->door_state, ACTOR_DOORS_OPEN);
    parts.running.last_stop = false;
    actor->toggle_door();
    EXPECT_EQ(actor->door_state, ACTOR_DOORS_CLOSING);
    actor->toggle_door(); // closing: nothing
    EXPECT_EQ(actor->door_state, ACTOR_DOORS_CLOSING);
    // The closing animation has handle 0, a handle like any other: waited for, then removed.
    parts.left = 2;
    parts.log.clear();
    states.clear();
    for (int i = 0; i < 4; ++i) {
        actor->update();
        states.push_back(actor->door_state);
    }
    EXPECT_EQ(states, (std::vector<uint32_t>{3, 3, 0, 0}));
    EXPECT_EQ(std::count(parts.log.begin(), parts.log.end(), "remove anim 0"), 1);
    EXPECT_EQ(actor->door_close_anim, -1);
}

// The door camera becomes the view only with the current stop's camera to copy; without one
// (no mission link, no stop source, a stop without a camera) it would show the world's origin.
TEST_F(game_actor_test, door_camera_shows_only_a_stop_camera) {
    make_actor();
    base_camera_u* behind = actor->active_camera();
    ASSERT_NE(behind, nullptr);
    static bool given;
    camera_set_stop_source([](unit_base_t*, placement_t& out) {
        out = {{75.0f, 2.5f, -142.75f}, quat_from_euler_deg({60.0f, -5.0f, 0.0f})};
        return given;
    });
    struct row_t {
        bool linked, given;
        bool shown;
    } const rows[] = {{false, true, false}, {true, false, false}, {true, true, true}};
    for (const row_t& r : rows) {
        world->camera = behind;
        actor->door_camera->mission = r.linked ? actor.get() : nullptr;
        given = r.given;
        actor->door_state = ACTOR_DOORS_CLOSED;
        actor->toggle_door();
        EXPECT_EQ(actor->door_state, ACTOR_DOORS_OPENING);
        EXPECT_EQ(world->camera.get() == actor->door_camera.get(), r.shown) << r.linked << r.given;
        actor->update(); // open; closing shows it again
        world->camera = behind;
        actor->toggle_door();
        EXPECT_EQ(actor->door_state, ACTOR_DOORS_CLOSING);
        EXPECT_EQ(world->camera.get() == actor->door_camera.get(), r.shown) << r.linked << r.given;
    }
    EXPECT_TRUE(vec3_near(actor->door_camera->position, {75.0f, 2.5f, -142.75f}));
    camera_set_stop_source(nullptr);
}

TEST_F(game_actor_test, a_tipped_over_bus_finishes_the_mission_once) {
    make_actor();
    placement_t on_side;
    on_side.position = {0, 2, 0};
    on_side.orientation = quat_from_euler_deg({0, 0, 90});
    const placement_t upright = actor->last_ground_placement;
    actor->get_vehicle()->set_pose(on_side);
    actor->get_vehicle()->all_wheels_touched = true; // as read: only upright poses count
    actor->start_hold = false;
    for (int i = 0; i < 5; ++i)
        actor->update();
    EXPECT_EQ(parts.running.points, ACTOR_TIP_OVER_POINTS);
    EXPECT_TRUE(vec3_near(actor->last_ground_placement.position, upright.position));
    EXPECT_EQ(parts.running.calls, (std::vector<std::string>{"ready", "finish 0"}));
    // Without a mission nothing is finished.
    parts.with_mission = false;
    actor->tip_over_finished = false;
    actor->update();
    EXPECT_EQ(parts.running.calls.size(), 2u);
}

// A T junction with traffic lights, a road into each of its nodes and one that meets none.
class game_actor_junction_test : public game_actor_test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(game_actor_test::SetUp());
        write_file("/prefab/p0.kdd", model_write::write_prefab(t_junction()));
        write_file("/def/world/prefab.def",
                   "def prefabs {\n prefab_count: 1\n prefab0: \"/prefab/p0.kmd\"\n}\n");
        world->load_resource_server();
        junction = static_cast<prefab_item_u*>(units.create_unit(&prefab_item_u::descriptor));
        world->items.prepend_move(0, owner_ptr_t<kdop_item_u>(junction));
        junction->link_nodes(base_ctrl_u::find_or_add_node(world->nodes, {100, 0, 0}), nullptr);
        junction->update_placement();
        junction->map_flags |= PREFAB_TRAFFIC_LIGHTS;
        ASSERT_EQ(junction->node_count(), 3u);
        for (uint32_t i = 0; i < 4; ++i) {
            auto* road = static_cast<road_item_u*>(units.create_unit(&road_item_u::descriptor));
            world->items.prepend_move(0, owner_ptr_t<kdop_item_u>(road));
            roads.push_back(road);
            if (i < 3)
                road->end_node = junction->get_node(i);
        }
        make_actor();
        actor->start_hold = false;
    }
    // The bus moves from item a onto item b in one frame each; the events of the second.
    std::vector<std::string> enter(kdop_item_u* from, kdop_item_u* to) {
        vehicle_u* v = actor->get_vehicle();
        v->ground_item = from;
        actor->update();
        parts.running.calls.clear();
        v->ground_item = to;
        actor->update();
        return parts.running.calls;
    }

    prefab_item_u* junction = nullptr;
    std::vector<road_item_u*> roads;
};

TEST_F(game_actor_junction_test, entering_a_junction_raises_the_light_events) {
    traffic_light_timer_u* timer = world->light_timer_6.get();
    ASSERT_NE(timer, nullptr);
    const std::vector<std::string> none, red = {"event 14"}, green = {"event 15"};
    struct row_t {
        int16_t origin;
        uint32_t road; // the road entered from; 3 meets no node
        uint32_t phase;
        int32_t gear;
        std::vector<std::string> events;
    };
    const row_t rows[] = {
        {0, 1, 2, 1, green},  // group 1 green
        {0, 1, 3, 1, none},   // group 1 amber
        {0, 1, 4, 1, red},    // another group's phase
        {0, 1, 2, -1, red},   // green, but reversing
        {1, 1, 4, 1, green},  // the origin turns the groups: light 2
        {-1, 0, 0, 1, green}, // the sum is unsigned: (2^32 - 1) mod 3 = 0, light 0
        {0, 3, 0, 1, none},   // a road that meets none of the nodes
    };
    for (const row_t& r : rows) {
        junction->origin = r.origin;
        timer->state = r.phase;
        actor->get_vehicle()->gear = r.gear;
        EXPECT_EQ(enter(roads[r.road], junction), r.events)
            << r.origin << " " << r.road << " " << r.phase;
    }
    // Entering from another junction or a non-road item raises nothing.
    timer->state = 2;
    junction->origin = 0;
    EXPECT_EQ(enter(nullptr, junction), none);
    EXPECT_EQ(enter(junction, junction), none);
}

TEST_F(game_actor_junction_test, a_signalled_turn_earns_the_blinker_event_once_per_junction) {
    vehicle_u* v = actor->get_vehicle();
    actor->input_enabled = false; // the wheel stays where the test turns it
    v->left_blinker = true;
    actor->controls.steering = 0.6f;
    v->ground_item = junction;
    actor->last_item = junction; // no light event
    for (int i = 0; i < 10; ++i)
        actor->update();
    EXPECT_EQ(parts.running.calls, (std::vector<std::string>{"ready", "event 8"}));
    // The wheel at 0.55 is not beyond it; the right blinker needs the other side.
    parts.running.calls.clear();
    actor->last_signal_junction = nullptr;
    actor->controls.steering = 0.55f;
    actor->update();
    v->left_blinker = false;
    v->right_blinker = true;
    actor->controls.steering = 0.6f;
    actor->update();
    EXPECT_TRUE(parts.running.calls.empty());
}

TEST_F(game_actor_test, effect_flags_follow_throttle_speed_slip_and_ground) {
    make_actor();
    vehicle_u* v = actor->get_vehicle();
    actor->input_enabled = false;
    actor->start_hold = false;
    struct row_t {
        float kmh, throttle, rpm, slip;
        int32_t gear, ground;
        uint32_t before, after;
    };
    const row_t rows[] = {
        {0.0f, 0.5f, 1000.0f, 0.0f, 1, 9, 0x00, 0x01},   // pulling away: exhaust
        {0.0f, 0.5f, 1400.0f, 0.0f, 1, 9, 0x01, 0x00},   // the engine is up
        {0.0f, 0.5f, 1000.0f, 0.0f, -1, 9, 0x00, 0x00},  // reverse: none
        {20.0f, 0.0f, 2000.0f, 0.6f, 1, 10, 0x02, 0x14}, // skid, dust from 10
        {20.0f, 0.0f, 2000.0f, 0.5f, 1, 12, 0x12, 0x04}, // no skid at 0.5
        {20.0f, 0.0f, 2000.0f, 0.0f, 1, 11, 0x04, 0x02},
        {20.0f, 0.0f, 2000.0f, 0.0f, 1, 13, 0x00, 0x02},
        {20.0f, 0.0f, 2000.0f, 0.0f, 1, 14, 0x00, 0x02},
        {20.0f, 0.0f, 2000.0f, 0.0f, 1, 9, 0x06, 0x00},
        {14.9f, 0.0f, 2000.0f, 0.9f, 1, 9, 0x16, 0x06}, // slow: ground bits kept, no skid
    };
    for (const row_t& r : rows) {
        v->speed = r.kmh / 3.6f;
        v->throttle = r.throttle;
        v->gear = r.gear;
        v->ground_group = r.ground;
        v->slip_ratio[2] = r.slip;
        v->effect_flags = r.before;
        v->engine_rpm = r.rpm; // the dial's smoothing keeps the shown rpm
        actor->shown_rpm = r.rpm;
        actor->update();
        EXPECT_EQ(v->effect_flags, r.after) << r.kmh << " " << r.ground << " " << r.slip;
    }
}

// The rev dial gets the smoothed engine speed times 0.63: at the demo bus's speed limit the
// needle stays within the HUD dial's range of 2500.
TEST_F(game_actor_test, rev_dial_shows_the_smoothed_rpm_within_its_range) {
    make_actor();
    vehicle_u* v = actor->get_vehicle();
    actor->input_enabled = false;
    const float limit =
        vehicle_unit_as<transmission_data_u>(actor->vehicle_definition()->transmission_data)
            ->rpm_limit;
    v->gear = 4;
    auto* hud = static_cast<recording_hud_t*>(actor->hud.get());
    for (int i = 0; i < 10; ++i) {
        v->engine_rpm = limit;
        actor->update();
    }
    // 800 rpm a second rises for ten frames of 0.02 s.
    EXPECT_NEAR(hud->dial, 160.0f * 0.63f, 0.5f);
    for (int i = 0; i < 400; ++i) {
        v->engine_rpm = limit;
        actor->update();
    }
    EXPECT_NEAR(hud->dial, limit * 0.63f, 0.5f);
    EXPECT_LE(hud->dial, 2500.0f);
}

TEST_F(game_actor_test, intensive_braking_reaches_the_mission) {
    make_actor();
    actor->vehicle_definition()->total_capacity = 10;
    actor->add_passengers(1.0f);
    actor_hold(VEHICLE_IMPULSE_FORWARD, true);
    drive(250);
    actor_hold(VEHICLE_IMPULSE_FORWARD, false);
    const float before = kmh();
    actor_hold(VEHICLE_IMPULSE_BACKWARD, true);
    drive(100); // the keyboard pedal passes 0.9 after about 1.5 s
    actor_hold(VEHICLE_IMPULSE_BACKWARD, false);
    EXPECT_EQ(std::count(parts.running.calls.begin(), parts.running.calls.end(),
                         "event 12"),
              1)
        << before << " " << kmh();
    EXPECT_EQ(std::count(parts.log.begin(), parts.log.end(), "scream"), 1);
}

TEST_F(game_actor_test, passengers_are_bounded_and_counted) {
    make_actor();
    driveable_vehicle_data_u* d = actor->vehicle_definition();
    d->capacity_sitting = 4;
    d->total_capacity = 6;
    struct row_t {
        float add, remove;
        float on_board;
        uint32_t count, seated, standing;
        float occupancy;
        bool over;
    };
    const row_t rows[] = {
        {2.5f, 0.0f, 2.5f, 3, 3, 0, 0.625f, false},
        {2.4f, 0.0f, 2.4f, 2, 2, 0, 0.6f, false},
        {9.0f, 0.0f, 6.0f, 6, 4, 2, 1.0f, false},
        {1.0f, 5.0f, 0.0f, 0, 0, 0, 0.0f, false},
    };
    for (const row_t& r : rows) {
        actor->passengers = 0.0f;
        actor->add_passengers(r.add);
        actor->remove_passengers(r.remove);
        EXPECT_FLOAT_EQ(actor->passengers, r.on_board);
        EXPECT_EQ(actor->get_passenger_count(), r.count);
        EXPECT_EQ(actor->get_seated_passenger_count(), r.seated);
        EXPECT_EQ(actor->get_standing_passenger_count(), r.standing);
        EXPECT_FLOAT_EQ(actor->get_seat_occupancy(), r.occupancy);
        EXPECT_EQ(actor->is_over_capacity(), r.over);
    }
    d->capacity_sitting = 0;
    EXPECT_EQ(actor->get_seat_occupancy(), 0.0f);
}

TEST_F(game_actor_test, cameras_the_fly_camera_and_the_teleport) {
    make_actor();
    driveable_vehicle_data_u* d = actor->vehicle_definition();
    parts.log.clear();
    actor->toggle_camera();
    EXPECT_EQ(parts.log, (std::vector<std::string>{"near 1.000000", "near 0.250000"}));
    EXPECT_EQ(actor->camera_mode, ACTOR_CAMERA_DRIVER);
    EXPECT_EQ(world->camera.get(), d->camera_driver.get());
    actor->toggle_camera();
    EXPECT_EQ(actor->camera_mode, ACTOR_CAMERA_BEHIND);
    EXPECT_EQ(world->camera.get(), d->camera_behind.get());
    // A vehicle without a driver camera keeps the view behind it.
    ASSERT_NE(d->camera_driver.get(), nullptr); // the demo bus has one
    unit_base_t* driver = d->camera_driver.get();
    d->camera_driver = nullptr;
    actor->toggle_camera();
    EXPECT_EQ(actor->camera_mode, ACTOR_CAMERA_BEHIND);
    EXPECT_EQ(world->camera.get(), d->camera_behind.get());
    d->camera_driver = driver;
    // The teleport works only in the debug mode.
    actor->debug_camera->fly_position = {30, 5, 0};
    actor->debug_teleport();
    EXPECT_LT(std::fabs(actor->get_vehicle()->get_pose().position.x), 1.0f);
    actor->set_camera_mode(ACTOR_CAMERA_DEBUG);
    EXPECT_EQ(world->camera.get(), actor->debug_camera.get());
    placement_t turned;
    turned.orientation = quat_from_euler_deg({0, 90, 0});
    actor->get_vehicle()->set_pose(turned);
    cvar_t flyspeed = {"g_flyspeed", "10.0", CVAR_FLOAT, 0};
    cvar_register(&flyspeed, false);
    actor->debug_camera->fly_position = {0, 5, 0};
    actor->debug_camera->fly_angles = {0, 0, 0};
    actor_hold(VEHICLE_IMPULSE_FORWARD, true);
    actor_hold(110, true); // turn left by 1 degree a frame
    actor->input_enabled = false;
    actor->update_fly_camera();
    EXPECT_TRUE(vec3_near(actor->debug_camera->fly_position, {0, 5, 0}));
    actor->input_enabled = true;
    actor->update_fly_camera();
    actor_hold(VEHICLE_IMPULSE_FORWARD, false);
    actor_hold(110, false);
    cvar_unregister(&flyspeed);
    // The turn keys change the heading (x), not the pitch.
    EXPECT_FLOAT_EQ(actor->debug_camera->fly_angles.x, 1.0f);
    EXPECT_FLOAT_EQ(actor->debug_camera->fly_angles.y, 0.0f);
    const vec3_t moved = actor->debug_camera->fly_position;
    EXPECT_NEAR(std::hypot(moved.x, moved.z), 0.2f, 1e-4f); // 10 m/s x 0.02 s
    actor->debug_teleport();
    const placement_t there = actor->get_vehicle()->get_pose();
    EXPECT_TRUE(vec3_near(there.position, moved, 1e-3f));
    EXPECT_NEAR(std::fabs(there.orientation.w), 1.0f, 1e-4f); // the identity rotation
}

} // namespace
} // namespace kelvo
