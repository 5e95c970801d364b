#include "management/ctrl/game_ctrl.h"
#include "management/ctrl/game_hosts.h"
#include "effects/packets/rpp_packets.h"
#include "management/ghud.h"
#include "mission/debriefing.h"
#include "mission/mission.h"
#include "mission/prison_mission_ctrl.h"
#include "models/model_object.h"
#include "units/tie/unit_resource_tie.h"
#include "units/unit_system.h"
#include "world/game_data.h"
#include "ui/markup/localize.h"
#include "sound/sound.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle_storage.h"
#include "world/items/bus_stop_item.h"
#include "world/map_file.h"
#include "world/world_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace kelvo {
namespace {

struct hosts_score_t {
    uint32_t kind;
    std::string text;
    float value;
};

// A mission controller that records its scoring events and the calls the actor's side makes.
class hosts_fake_mission_u : public base_mission_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&hosts_fake_mission_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit hosts_fake_mission_u(unit_system_t* system) : base_mission_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void score_event(mission_score_t kind, const char* text, float value) override {
        scores.push_back({kind, text, value});
    }
    void finish(bool completed) override { finished.push_back(completed); }
    bool in_stop_zone() override { return zone; }
    void doors_opening() override { calls.push_back("doors opening"); }
    void place_at_first_stop() override { calls.push_back("first stop"); }
    std::vector<hosts_score_t> scores;
    std::vector<std::string> calls;
    std::vector<bool> finished;
    bool zone = false;
};
inline const unit_descriptor_t hosts_fake_mission_u::descriptor =
    unit_describe("hosts_fake_mission", "hosts_fake_mission_u", &unit_create<hosts_fake_mission_u>,
                  &base_mission_ctrl_u::descriptor, hosts_fake_mission_u::attributes);

class hosts_fake_actor_u : public game_actor_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&hosts_fake_actor_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit hosts_fake_actor_u(unit_system_t* system) : game_actor_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    bool init(unit_base_t*) override { return true; }
    void update() override {}
    vehicle_u* get_vehicle() override { return nullptr; }
};
inline const unit_descriptor_t hosts_fake_actor_u::descriptor =
    unit_describe("hosts_fake_actor", "hosts_fake_actor_u", &unit_create<hosts_fake_actor_u>,
                  &game_actor_u::descriptor, hosts_fake_actor_u::attributes);

// A world controller that is not the game's.
class hosts_other_world_u : public base_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&hosts_other_world_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit hosts_other_world_u(unit_system_t* system) : base_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    bool init() override { return true; }
    void update() override {}
    void render() override {}
};
inline const unit_descriptor_t hosts_other_world_u::descriptor =
    unit_describe("hosts_other_world", "hosts_other_world_u", &unit_create<hosts_other_world_u>,
                  &base_ctrl_u::descriptor, hosts_other_world_u::attributes);

class game_hosts_test : public world_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_fixture::SetUp());
        drive = static_cast<game_ctrl_u*>(units.create_unit(&game_ctrl_u::descriptor));
        ASSERT_NE(drive.get(), nullptr);
        drive->mission_manager =
            static_cast<mission_manager_u*>(units.create_unit(&mission_manager_u::descriptor));
        drive->mission_manager->mission_ctrl = static_cast<base_mission_ctrl_u*>(
            units.create_unit(&hosts_fake_mission_u::descriptor));
        mission = static_cast<hosts_fake_mission_u*>(drive->mission_manager->controller());
    }
    void TearDown() override {
        drive.reset();
        world_fixture::TearDown();
    }

    owner_ptr_t<game_ctrl_u> drive;
    hosts_fake_mission_u* mission = nullptr;
};

// Scoring from the traffic, the wrong-way monitor and the actor reaches the running controller
// once each, and nothing at all once the mission is over or without a controller.
TEST_F(game_hosts_test, scoring_reaches_the_running_mission_once) {
    game_traffic_host_t traffic(drive.get());
    game_police_scoring_t police(drive.get());
    EXPECT_TRUE(traffic.mission_running());
    EXPECT_TRUE(police.mission_running());
    traffic.score_event(vehicle_crash, "@@ui_vehicle_crash_medium@@", -100);
    police.scoring_event(driving_offence, "", 0.0f);
    ASSERT_NE(game_actor_mission(), nullptr);
    game_actor_mission()->score_event(red_light_offence, nullptr, 0.0f);
    ASSERT_EQ(mission->scores.size(), 3u);
    EXPECT_EQ(mission->scores[0].kind, uint32_t(vehicle_crash));
    EXPECT_EQ(mission->scores[0].text, "@@ui_vehicle_crash_medium@@");
    EXPECT_EQ(mission->scores[0].value, -100.0f);
    EXPECT_EQ(mission->scores[1].kind, uint32_t(driving_offence));
    EXPECT_EQ(mission->scores[2].kind, uint32_t(red_light_offence));
    EXPECT_EQ(mission->scores[2].text, "");

    drive->mission_manager->mission_over = true;
    EXPECT_FALSE(traffic.mission_running());
    EXPECT_FALSE(police.mission_running());
    EXPECT_EQ(game_actor_mission(), nullptr);
    traffic.score_event(vehicle_crash, "", -50);
    police.scoring_event(driving_offence, "", 0.0f);
    EXPECT_EQ(mission->scores.size(), 3u);

    drive->mission_manager->mission_over = false;
    drive->mission_manager->mission_ctrl.reset();
    EXPECT_FALSE(traffic.mission_running());
    traffic.score_event(vehicle_crash, "", -50);
    EXPECT_EQ(game_actor_mission(), nullptr);
}

// The actor's reports: the doors ask the stop zone, a turned-over bus sets the total and finishes
// the mission as not completed.
TEST_F(game_hosts_test, the_actor_reports_to_the_mission_controller) {
    actor_mission_t* reports = game_actor_mission();
    ASSERT_NE(reports, nullptr);
    EXPECT_EQ(reports->unit(), mission);
    EXPECT_FALSE(reports->may_open_doors());
    mission->zone = true;
    EXPECT_TRUE(reports->may_open_doors());
    reports->on_player_ready();
    reports->on_doors_opening();
    EXPECT_EQ(mission->calls, (std::vector<std::string>{"first stop", "doors opening"}));
    reports->set_points_total(ACTOR_TIP_OVER_POINTS);
    reports->finish(0);
    EXPECT_EQ(mission->penalty_total, -50000.0f);
    EXPECT_EQ(mission->finished, std::vector<bool>{false});
}

// Without a player, or with a player whose HUD the game did not make, the missions see no actor
// and no HUD; a game without a traffic-bearing bus reads no bus.
TEST_F(game_hosts_test, the_missions_see_the_player_only_when_it_is_alive) {
    game_mission_host_t host;
    EXPECT_EQ(host.actor(), nullptr);
    game_traffic_host_t traffic(drive.get());
    traffic_bus_t bus;
    EXPECT_FALSE(traffic.read_bus(bus));
    traffic.update_warning_level(0.5f); // no actor: nothing to warn

    drive->player = static_cast<game_actor_u*>(units.create_unit(&hosts_fake_actor_u::descriptor));
    mission_actor_t* actor = host.actor();
    ASSERT_NE(actor, nullptr);
    traffic.update_warning_level(0.5f);
    EXPECT_EQ(drive->player->warning_level, 0.5f);
    EXPECT_EQ(actor->hud(), nullptr);
    actor->set_passenger_mood(0.25f);
    EXPECT_EQ(drive->player->passenger_mood, 0.25f);
    // The bus is missing: its parts answer at rest and change nothing.
    EXPECT_FALSE(traffic.read_bus(bus));
    EXPECT_EQ(actor->gear(), 0);
    EXPECT_EQ(actor->ratio_count(), 0u);
    actor->set_gear(1);
    actor->clear_blinkers();
    actor->place_on_ground();

    drive->player->destroy();
    EXPECT_EQ(host.actor(), nullptr);
}

// The mission's sounds are the named slots of the bus's selected sound set: each is requested;
// the boarding loop starts and stops; a name, a slot or a set without a sound plays nothing.
TEST_F(game_hosts_test, mission_sounds_play_from_the_bus_sound_set) {
    game_mission_host_t host;
    drive->player = static_cast<game_actor_u*>(units.create_unit(&hosts_fake_actor_u::descriptor));
    mission_actor_t* actor = host.actor();
    ASSERT_NE(actor, nullptr);
    actor->play_sound("next_stop"); // no set yet
    EXPECT_FALSE(actor->boarding_sound_playing());

    owner_ptr_t<sound_group_data_u> set(
        static_cast<sound_group_data_u*>(units.create_unit(&sound_group_data_u::descriptor)));
    const char* const names[] = {"exit_request", "minus_bonus", "plus_bonus",
                                 "next_stop",    "current_stop", "passenger_enter"};
    owner_ptr_t<unit_base_t>* slots[] = {&set->exit_request, &set->minus_bonus,
                                         &set->plus_bonus,   &set->next_stop,
                                         &set->current_stop, &set->passenger_enter};
    for (owner_ptr_t<unit_base_t>* slot : slots) {
        auto* data = static_cast<sound_data_u*>(units.create_unit(&sound_data_u::descriptor));
        data->sound = snd_create_sound("/sound/x.ogg", 0, SND_GROUP_ALL);
        ASSERT_NE(data->sound.get(), nullptr);
        *slot = data;
    }
    const auto requested = [&](uint32_t i) {
        return (static_cast<sound_data_u*>(slots[i]->get())->sound->flags & SND_REQUESTED) != 0;
    };
    drive->player->sound_set = set.get();
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_FALSE(requested(i)) << names[i];
        actor->play_sound(names[i]);
        EXPECT_TRUE(requested(i)) << names[i];
    }
    actor->play_sound("horn");
    actor->play_sound(nullptr);
    EXPECT_FALSE(actor->boarding_sound_playing());
    actor->set_boarding_sound(true);
    EXPECT_TRUE(requested(5));
    EXPECT_TRUE(actor->boarding_sound_playing());
    actor->set_boarding_sound(false);
    EXPECT_FALSE(actor->boarding_sound_playing());
    // A slot without a created sound, and an empty slot, play nothing.
    static_cast<sound_data_u*>(set->next_stop.get())->sound.reset();
    actor->play_sound("next_stop");
    set->current_stop.reset();
    actor->play_sound("current_stop");
    set.reset();
    actor->play_sound("next_stop");
    EXPECT_FALSE(actor->boarding_sound_playing());
}

// The map parts: node queries and stop calls outside the node array or on a node without a stop
// change nothing; a stop's name is its translation.
TEST_F(game_hosts_test, map_queries_stay_inside_the_node_array) {
    game_mission_host_t host;
    node_item_u* a = base_ctrl_u::find_or_add_node(drive->nodes, {4.0f, 0.0f, 2.0f});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(host.node_count(), drive->nodes.count());
    EXPECT_EQ(host.node_position(0).x, 4.0f);
    EXPECT_EQ(host.node_position(drive->nodes.count()).x, 0.0f);
    // An empty slot of the node array is no node.
    ASSERT_TRUE(drive->nodes.grow_by(1));
    EXPECT_EQ(host.node_direction(drive->nodes.count() - 1).x, 1.0f);
    host.set_waiting_passengers(drive->nodes.count() - 1, 2);
    host.set_stop_look(0, true);
    host.set_stop_current(99, true);
    host.set_waiting_passengers(99, 3);
    char name[16] = "junk";
    host.stop_name(99, name, sizeof name);
    EXPECT_STREQ(name, "");
    float radius = 5.0f;
    EXPECT_FALSE(host.stop_plate_radius(0, radius)) << "a node without a stop";
    EXPECT_FALSE(host.stop_plate_radius(99, radius));
    EXPECT_EQ(radius, 5.0f);
    // No item tree and no physics scene: the ground below is not probed.
    float below = -1.0f;
    EXPECT_FALSE(host.ground_probe({0.0f, 20.0f, 0.0f}, 25.0f, below));
    EXPECT_EQ(below, -1.0f);

    auto* stop = static_cast<bus_stop_item_u*>(create_new_item(KDOP_ITEM_BUS_STOP));
    ASSERT_NE(stop, nullptr);
    drive->items.prepend_move(drive->items.count(), owner_ptr_t<kdop_item_u>(stop));
    stop->uid = 7;
    a->forward_item = stop;
    host.set_stop_current(0, true);
    EXPECT_TRUE(stop->current);
    // A stop whose definition entry is missing answers the unit radius.
    EXPECT_TRUE(host.stop_plate_radius(0, radius));
    EXPECT_EQ(radius, 1.0f);
    const localize_translate_fn kept = localize_translate;
    localize_translate = [](const char* token) -> const char* {
        return std::string(token) == "ui_bus_stop7" ? "Market" : nullptr;
    };
    host.stop_name(0, name, sizeof name);
    EXPECT_STREQ(name, "Market");
    localize_translate = [](const char*) -> const char* { return nullptr; };
    host.stop_name(0, name, sizeof name);
    EXPECT_STREQ(name, "");
    localize_translate = kept;

    // Another world controller current: no game, so no nodes and no actor.
    owner_ptr_t<base_ctrl_u> other;
    other = static_cast<base_ctrl_u*>(units.create_unit(&hosts_other_world_u::descriptor));
    ASSERT_NE(other.get(), nullptr);
    ASSERT_EQ(base_ctrl_current(), other.get());
    EXPECT_EQ(host.node_count(), 0u);
    EXPECT_EQ(host.actor(), nullptr);
    EXPECT_EQ(game_actor_mission(), nullptr);
}

// The mini-map's markers are the running mission's stops on the map, in time-table order: a stop
// not on the map or on an empty node slot is left out, at most max are written, and there are
// none without a definition or a controller.
TEST_F(game_hosts_test, map_markers_are_the_missions_stops_on_the_map) {
    map_marker_t found[4] = {};
    EXPECT_EQ(game_map_markers(found, 4), 0u) << "no definition";
    owner_ptr_t<mission_u> definition(
        static_cast<mission_u*>(units.create_unit(&mission_u::descriptor)));
    definition->time_table =
        static_cast<bus_line_data_table_u*>(units.create_unit(&bus_line_data_table_u::descriptor));
    ASSERT_NE(definition->time_table.get(), nullptr);
    mission->mission = definition.get();
    const vec3_t places[3] = {{4, 0, 2}, {-7, 1, 30}, {12, 0, -5}};
    for (const vec3_t& at : places)
        ASSERT_NE(base_ctrl_u::find_or_add_node(drive->nodes, at), nullptr);
    ASSERT_TRUE(drive->nodes.grow_by(1)); // an empty slot: index 3
    for (uint32_t node : {2u, MISSION_STOP_NOT_ON_MAP, 3u, 0u, 1u})
        ASSERT_TRUE(definition->time_table->add_stop(node));

    ASSERT_EQ(game_map_markers(found, 4), 3u);
    const vec3_t want[3] = {places[2], places[0], places[1]};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(found[i].kind, 0) << i;
        EXPECT_EQ(found[i].colour, MAP_STOP_COLOUR) << i;
        EXPECT_EQ(found[i].point.x, want[i].x) << i;
        EXPECT_EQ(found[i].point.z, want[i].z) << i;
    }
    found[2] = {};
    EXPECT_EQ(game_map_markers(found, 2), 2u);
    EXPECT_EQ(found[2].point.x, 0.0f) << "written beyond max";

    drive->mission_manager->mission_ctrl.reset();
    EXPECT_EQ(game_map_markers(found, 4), 0u) << "no controller";
}

// The helicopter mission marks its next checkpoint, and its helicopter only while it has one:
// without it no target marker stands at the origin.
TEST_F(game_hosts_test, the_helicopter_mission_marks_its_checkpoint_and_its_helicopter) {
    resource_unit_tie_t::install(); // model objects hold resource ties
    owner_ptr_t<mission_u> definition(
        static_cast<mission_u*>(units.create_unit(&mission_u::descriptor)));
    drive->mission_manager->mission_ctrl = static_cast<base_mission_ctrl_u*>(
        units.create_unit(&prison_mission_ctrl_u::descriptor));
    auto* heli = static_cast<prison_mission_ctrl_u*>(drive->mission_manager->controller());
    ASSERT_NE(heli, nullptr);
    heli->mission = definition.get();
    heli->target_points = {{10, 0, 20}};
    map_marker_t found[4] = {};
    ASSERT_EQ(game_map_markers(found, 4), 1u) << "no helicopter";
    EXPECT_EQ(found[0].kind, 0);
    EXPECT_EQ(found[0].colour, MAP_STOP_COLOUR);
    EXPECT_EQ(found[0].point.z, 20.0f);

    heli->helicopter = static_cast<model_object_u*>(units.create_unit(&model_object_u::descriptor));
    heli->target_points.push_back({-30, 17, 5});
    ASSERT_EQ(game_map_markers(found, 4), 2u);
    EXPECT_EQ(found[1].kind, 2);
    EXPECT_EQ(found[1].colour, MAP_TARGET_COLOUR);
    EXPECT_EQ(found[1].point.x, -30.0f);
    EXPECT_EQ(game_map_markers(found, 1), 1u) << "at most max";
    drive->mission_manager->mission_ctrl.reset();
    unit_flush_deferred_destroy();
}

// The door camera's stop source: the running controller's camera of its current stop; none for
// a stop beyond the cameras, for the identity placement the controller pads missing ones with,
// and without a definition or a mission controller.
TEST_F(game_hosts_test, stop_cameras_come_from_the_current_stop) {
    placement_t out;
    EXPECT_FALSE(game_stop_camera(mission, out)) << "no definition";
    owner_ptr_t<mission_u> definition(
        static_cast<mission_u*>(units.create_unit(&mission_u::descriptor)));
    mission->mission = definition.get();
    ASSERT_TRUE(definition->bus_stop_cameras.resize(3));
    definition->bus_stop_cameras[1] = {{75.0f, 2.5f, -142.75f}, {0.8f, 0.0f, 0.6f, 0.0f}};
    definition->bus_stop_cameras[2].position = {0.0f, 0.0f, 1.0f}; // turned by nothing
    const struct {
        uint32_t stop;
        bool found;
    } rows[] = {{0, false}, {1, true}, {2, true}, {3, false}};
    for (const auto& r : rows) {
        mission->current_stop = r.stop;
        out = {};
        EXPECT_EQ(game_stop_camera(mission, out), r.found) << r.stop;
        if (r.found)
            EXPECT_EQ(out.position.z, definition->bus_stop_cameras[r.stop].position.z) << r.stop;
    }
    EXPECT_FALSE(game_stop_camera(nullptr, out));
    EXPECT_FALSE(game_stop_camera(definition.get(), out)) << "not a mission controller";
}

// The missions' HUD calls reach the actor's HUD state: the message queue, the score target and
// the rating levels.
TEST_F(game_hosts_test, the_mission_hud_drives_the_hud_state) {
    ghud_t hud;
    game_mission_hud_t adapter;
    adapter.hud = &hud;
    adapter.add_message("@@ui_green_light_bonus@@", 30.0f, 1);
    ASSERT_EQ(hud.message_queue.count(), 1u);
    EXPECT_EQ(hud.message_queue[0].priority, 1);
    adapter.set_score_target(-9999);
    EXPECT_EQ(hud.score_target, -9999);
    // The three moods become the rating levels, 0 for a full one up to 4 for an empty one.
    adapter.set_rating_levels(1.0f, 0.5f, 0.0f);
    EXPECT_EQ(std::vector<int32_t>(hud.rating_levels, hud.rating_levels + 3),
              (std::vector<int32_t>{0, 2, 4}));
}

// The mission controller's rows become the mission manager's debriefing table, four at most; a
// new table replaces the one held. Without a player the debriefing finds no HUD window.
TEST_F(game_hosts_test, the_debriefing_table_is_kept_by_the_mission_manager) {
    game_mission_host_t host;
    EXPECT_FALSE(host.has_debriefing_table());
    const mission_debriefing_row_t rows[5] = {
        {"@@ui_passengers_transported@@", 3, 150, '#'},
        {"@@ui_mission_time@@", 100, 1000, '%'},
        {"@@ui_driving_bonus@@", 3, 220, 'x'},
        {"@@ui_driving_penalty@@", 1, -80, '#'},
        {"@@ui_fifth@@", 9, 9, '#'},
    };
    host.set_debriefing_table(rows, 5);
    ASSERT_TRUE(host.has_debriefing_table());
    auto* table =
        static_cast<debriefing_data_table_u*>(drive->mission_manager->debriefing_table.get());
    ASSERT_TRUE(table->is_kind_of(&debriefing_data_table_u::descriptor));
    ASSERT_EQ(table->row_count, 4u);
    EXPECT_STREQ(table->row(1)->text.c_str(), "@@ui_mission_time@@");
    EXPECT_EQ(table->row(1)->count, 100u);
    EXPECT_EQ(table->row(3)->value, -80);
    EXPECT_EQ(table->row(2)->format, 'x');
    EXPECT_EQ(table->total(), 1290);
    host.set_debriefing_table(rows + 4, 1);
    EXPECT_EQ(static_cast<debriefing_data_table_u*>(drive->mission_manager->debriefing_table.get())
                  ->row_count,
              1u);

    debriefing_host_t* game = game_debriefing_host();
    EXPECT_EQ(game->hud_window(), nullptr);
    EXPECT_FALSE(game->name_confirmed());
    game->set_name_confirmed(); // nothing to set
    EXPECT_FALSE(game->name_confirmed());
}

// The mission's scene light is held by the host until the mission releases it; the door key text
// is cut to the buffer, and an empty buffer is left alone.
TEST_F(game_hosts_test, the_scene_light_is_held_until_released) {
    game_mission_host_t host;
    EXPECT_TRUE(host.make_scene_light());
    ASSERT_NE(host.scene_light.get(), nullptr);
    EXPECT_EQ(host.scene_light->master_light(), rpp_sun_light.get());
    host.release_scene_light();
    EXPECT_EQ(host.scene_light.get(), nullptr);
    char key[4] = "abc";
    host.door_key_name(key, 0);
    EXPECT_STREQ(key, "abc");
    host.door_key_name(key, sizeof key);
    EXPECT_LT(std::strlen(key), sizeof key);
}

// The HUD reads the game's actor through the game's adapter: its doors, its passengers, the mirror
// camera choice; an actor whose HUD the game did not make shows no HUD state.
TEST_F(game_hosts_test, the_hud_reads_the_game_actor) {
    EXPECT_EQ(ghud_get_services()->player(), nullptr);
    drive->player = static_cast<game_actor_u*>(units.create_unit(&hosts_fake_actor_u::descriptor));
    ghud_player_t* player = ghud_get_services()->player();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->hud(), nullptr);
    EXPECT_EQ(ghud_get_services()->game_hud_state(), nullptr);
    EXPECT_EQ(player->stop_state(), 0u);
    drive->player->door_state = ACTOR_DOORS_OPEN;
    EXPECT_EQ(player->stop_state(), uint32_t(ACTOR_DOORS_OPEN));
    drive->player->passengers = 3.0f;
    EXPECT_EQ(player->seated_passenger_count() + player->standing_passenger_count(),
              drive->player->get_passenger_count());
    EXPECT_FALSE(player->left_blinker_on());
    EXPECT_EQ(player->vehicle_speed(), 0.0f);
    drive->second_camera = drive->player.get();
    player->select_mirror_camera(-1);
    EXPECT_EQ(drive->second_camera.get(), nullptr);
    player->select_mirror_camera(1);
    EXPECT_EQ(drive->second_camera.get(),
              static_cast<unit_base_t*>(drive->player->mirror_camera_right.get()));
    // Units that are not actors are not read as players.
    EXPECT_EQ(game_ghud_player(drive.get()), nullptr);
    EXPECT_EQ(game_ghud_player(nullptr), nullptr);
}

} // namespace
} // namespace kelvo
