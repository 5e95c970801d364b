/*
 * Drives the mission manager against small mission definitions written by the fixture, with a
 * recording controller and recording debriefing calls in place of the game's own. The fixture
 * registers the unit types, loads the definitions and builds a world with one bus stop, in that
 * order, because each step needs the one before. The tests then start missions that work or fail
 * in different ways, end a mission with and without a debriefing type in the bank, and turn
 * mission names or paths into save paths. The last test uses its own unit bank to check the game's
 * list of unit types.
 */
#include "kernel/cmd/cmd.h"
#include "management/ctrl/mission_manager.h"
#include "management/game_local.h"
#include "mission/bus_lane_mission_ctrl.h"
#include "mission/mission.h"
#include "units/reg_phase.h"
#include "world/items/bus_stop_item.h"
#include "world/world_ctrl_fixture.h"

namespace kelvo {
namespace {

// A mission controller that records what the manager asks of it.
class manager_fake_ctrl_u : public base_mission_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    // Only the end entry, so the class adds no attributes of its own to those of its parent.
    static inline const unit_attribute_t attributes[] = {
        {&manager_fake_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit manager_fake_ctrl_u(unit_system_t* system) : base_mission_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // The cast relies on the manager having linked the mission before it calls init. Returning
    // true lets the start succeed, so the manager keeps the controller; the "mission.untimed" case
    // covers a start that fails.
    bool init() override {
        ++inits;
        // The stops are resolved before the controller starts.
        first_stop_at_init = static_cast<mission_u*>(mission.get())->stop_node(0);
        return true;
    }
    void reset_stops() override { ++resets; }

    uint32_t inits = 0;
    uint32_t resets = 0;
    // Starts at 0, while the test expects 1, so a stop that was not resolved before init shows as
    // a mismatch.
    uint32_t first_stop_at_init = 0;
};
// Defined after the class because unit_create needs the complete type. The first name is the one
// the definitions give as controller_type, and the parent descriptor is what marks the type as a
// mission controller, unlike "road_data".
inline const unit_descriptor_t manager_fake_ctrl_u::descriptor =
    unit_describe("fake_mission_ctrl", "manager_fake_ctrl_u", &unit_create<manager_fake_ctrl_u>,
                  &base_mission_ctrl_u::descriptor, manager_fake_ctrl_u::attributes);

class manager_fake_debriefing_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&manager_fake_debriefing_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit manager_fake_debriefing_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
};
// Takes the type name "mission_debriefing". SetUp leaves it out of the bank, so the end_mission
// test decides when a debriefing can be made by registering and unregistering it.
inline const unit_descriptor_t manager_fake_debriefing_u::descriptor = unit_describe(
    "mission_debriefing", "manager_fake_debriefing_u", &unit_create<manager_fake_debriefing_u>,
    &unit_t::descriptor, manager_fake_debriefing_u::attributes);

// Keeps the arguments of the debriefing calls that end_mission makes, so the test can compare them
// afterwards. Texts are copied into std::string, while units are kept as plain pointers that this
// struct does not own.
struct manager_fake_ops_t : debriefing_ops_t {
    void set_high_score_path(unit_base_t* table, const string& path) override {
        high_score_path = path.c_str();
    }
    void start(unit_base_t* table, unit_base_t* debriefing, const string& mission) override {
        started_table = table;
        started = debriefing;
        started_mission = mission.c_str();
    }
    void update(unit_base_t*, float) override {}
    void reveal_rows(unit_base_t*) override {}
    std::string high_score_path;
    unit_base_t* started_table = nullptr;
    unit_base_t* started = nullptr;
    std::string started_mission;
};

class mission_manager_test : public world_ctrl_fixture {
  protected:
    void SetUp() override {
        // A failed ASSERT in the base only returns from the base's SetUp; the macro makes this one
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(world_ctrl_fixture::SetUp());
        // The types must be in the bank before the definitions are loaded and the manager is
        // created, since units are made from their registered types.
        for (const unit_descriptor_t* d :
             {&mission_u::descriptor, &mission_manager_u::descriptor,
              &manager_fake_ctrl_u::descriptor, &road_data_u::descriptor,
              &bus_lane_mission_ctrl_u::descriptor})
            bank.register_type(d);
        ASSERT_TRUE(cmd_queue_register(&queue, GAME_QUEUE_ID));
        // The time table that mission.good names. Its single row has node_index 5, which is the
        // uid given to the bus stop below.
        write_file("/def/mission/line.sii",
                   "SiiNunit\n{\nbus_line_data_table : _nameless.1 {\n data_table: 1\n"
                   " data_table[0]: _nameless.2\n}\n"
                   "bus_line_data : _nameless.2 {\n node_index: 5\n}\n}\n");
        // One working mission and four that fail for different reasons: a type name nobody
        // registers, an abstract class, a class that is no controller, and a real controller
        // without a time table. mission.good stays first because a test expects it at missions[0].
        write_file("/def/route/m.sii",
                   "SiiNunit\n{\nmission : mission.good {\n controller_type: \"fake_mission_ctrl\"\n"
                   " time_table_name: \"/def/mission/line.sii\"\n}\n"
                   "mission : mission.bad {\n controller_type: \"fake_misson_ctrl\"\n}\n"
                   "mission : mission.abstract {\n controller_type: \"kdop_item\"\n}\n"
                   "mission : mission.road {\n controller_type: \"road_data\"\n}\n"
                   "mission : mission.untimed {\n controller_type: \"bus_lane_mission_ctrl\"\n"
                   " sun_idx[]: 0\n sky_idx[]: 0\n}\n}\n");
        ASSERT_TRUE(mission_load_directory(missions, "/def/route"));
        manager = static_cast<mission_manager_u*>(units.create_unit(&mission_manager_u::descriptor));
        auto* stop = add_item_of<bus_stop_item_u>();
        // Matches node_index 5 in the time table, which is how the mission's stop finds this item.
        stop->uid = 5;
        // This extra node comes first so that the stop gets the second one, and the resolved value
        // 1 differs from the field's initial 0.
        add_node({1.0f, 0.0f, 0.0f});
        stop->set_node(0, add_node({9.0f, 0.0f, 0.0f}));
        // Drops whatever the setup logged, so errors() holds only what the test itself causes.
        messages.lines.clear();
    }
    void TearDown() override {
        // The ops object is a member of the fixture, so the pointer to it must be taken back
        // before the fixture goes. The manager and the missions are released next, ahead of the
        // base's TearDown.
        debriefing_set_ops(nullptr);
        manager.reset();
        missions.clear();
        cmd_queue_unregister(&queue);
        world_ctrl_fixture::TearDown();
    }
    // Copies the texts of the waiting command lines in queue order without removing them. The
    // tests use it to show that end_mission queues no command.
    std::vector<std::string> queued() {
        std::vector<std::string> out;
        for (auto* l = queue.lines.first(); l != queue.lines.end(); l = l->next)
            out.push_back(list_dyn_t<string_heap_t>::value(l).c_str());
        return out;
    }

    cmd_queue_t queue;
    array_dyn_t<owner_ptr_t<unit_base_t>> missions;
    owner_ptr_t<mission_manager_u> manager;
    manager_fake_ops_t ops;
};

TEST_F(mission_manager_test, start_mission_makes_links_resolves_and_starts_the_controller) {
    manager->start_mission(string("mission.good"), world.get());
    auto* ctrl = static_cast<manager_fake_ctrl_u*>(manager->controller());
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->mission.get(), missions[0].get());
    EXPECT_STREQ(ctrl->mission_file.c_str(), "/def/route/m.sii");
    EXPECT_EQ(ctrl->inits, 1u);
    EXPECT_EQ(ctrl->first_stop_at_init, 1u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(mission_manager_test, start_mission_failures_leave_the_drive_without_mission) {
    const struct {
        const char* name;
        // The complete list expected, so an extra message fails the case too. An empty name is
        // refused silently.
        std::vector<std::string> errors;
    } cases[] = {
        {"", {}},
        {"mission.none", {"Unable to find mission data unit [mission.none]"}},
        // A name with bad syntax finds nothing either.
        {"mission..x", {"Unable to find mission data unit [mission..x]"}},
        {"mission.bad",
         {"Unable to create mission controller [fake_misson_ctrl] for the mission data unit "
          "/def/route/m.sii"}},
        // An abstract class or one that is no mission controller is not made at all.
        {"mission.abstract",
         {"Unable to create mission controller [kdop_item] for the mission data unit "
          "/def/route/m.sii"}},
        {"mission.road",
         {"Unable to create mission controller [road_data] for the mission data unit "
          "/def/route/m.sii"}},
        // A controller whose data cannot start goes with its one error.
        {"mission.untimed",
         {"[mission] /def/route/m.sii: the mission has no time_table; it does not start."}},
    };
    for (const auto& c : cases) {
        // A controller held before goes.
        manager->start_mission(string("mission.good"), world.get());
        // Makes sure there is a controller to lose; otherwise the null check for the failing types
        // would pass without proving anything.
        ASSERT_NE(manager->controller(), nullptr);
        messages.lines.clear();
        base_mission_ctrl_u* before = manager->controller();
        manager->start_mission(string(c.name), world.get());
        // Without a definition nothing else happens; a type that makes no controller leaves
        // none.
        if (c.errors.empty() || c.errors[0].rfind("Unable to find", 0) == 0)
            EXPECT_EQ(manager->controller(), before) << c.name;
        else
            EXPECT_EQ(manager->controller(), nullptr) << c.name;
        EXPECT_EQ(errors(), c.errors) << c.name;
    }
}

TEST_F(mission_manager_test, end_mission_starts_the_debriefing_or_the_drive_goes_on) {
    // Without a controller nothing happens.
    manager->end_mission();
    EXPECT_FALSE(manager->mission_over);
    EXPECT_EQ(manager->debriefing.get(), nullptr);

    debriefing_set_ops(&ops);
    bank.register_type(&manager_fake_debriefing_u::descriptor);
    manager->start_mission(string("mission.good"), world.get());
    // The ops only record the pointer, so a unit of another type is enough as the table.
    manager->debriefing_table = units.create_unit(&road_data_u::descriptor);
    manager->end_mission();
    EXPECT_TRUE(manager->mission_over);
    ASSERT_NE(manager->debriefing.get(), nullptr);
    EXPECT_EQ(ops.started, manager->debriefing.get());
    EXPECT_EQ(ops.started_table, manager->debriefing_table.get());
    EXPECT_EQ(ops.started_mission, "mission.good");
    // Built from the file the mission was loaded from: "/def/route/m.sii" keeps only "m.sii",
    // placed under "/home/save/".
    EXPECT_EQ(ops.high_score_path, "/home/save/m.sii");
    EXPECT_EQ(static_cast<manager_fake_ctrl_u*>(manager->controller())->resets, 1u);
    EXPECT_TRUE(queued().empty());

    // No debriefing can be made: it is not handed on, and the drive goes on (leaving it would
    // end on a screen without a controller).
    bank.unregister_type(&manager_fake_debriefing_u::descriptor);
    // Clears what the first ending left behind, so the checks below see only the second call. The
    // controller is still held, so the mission can be ended again.
    manager->mission_over = false;
    ops.started = nullptr;
    ops.started_mission.clear();
    manager->end_mission();
    // The debriefing of the first ending was still held here, so this also shows that a failed
    // creation does not leave the old one in place.
    EXPECT_EQ(manager->debriefing.get(), nullptr);
    EXPECT_TRUE(ops.started_mission.empty());
    EXPECT_TRUE(manager->mission_over);
    // Messages were not cleared since SetUp, so this also proves that the first, successful ending
    // logged no error.
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "[mission] Unable to start the debriefing of mission mission.good."});
    EXPECT_TRUE(queued().empty());
}

// With is_path the text itself is cut after its last slash or backslash; without it the text is a
// mission name, and the file that mission came from is used. An unknown mission gives an empty
// path.
TEST_F(mission_manager_test, save_paths_take_the_file_name) {
    const struct {
        const char* text;
        bool is_path;
        const char* out;
    } cases[] = {
        {"/def/route/m.sii", true, "/home/save/m.sii"},
        {"C:\\game\\def\\route\\x.sii", true, "/home/save/x.sii"},
        {"a/b\\c.sii", true, "/home/save/c.sii"},
        {"plain.sii", true, "/home/save/plain.sii"},
        {"mission.good", false, "/home/save/m.sii"},
        {"mission.none", false, ""},
    };
    for (const auto& c : cases) {
        // Starts with old text to show that the result replaces it, even when the result is empty.
        string_dyn_t<> out("old");
        make_mission_save_path(string(c.text), out, c.is_path);
        EXPECT_STREQ(out.c_str(), c.out) << c.text;
    }
}

// The game's registration: the same unit types come and go, in the order of the game's list.
TEST_F(mission_manager_test, game_unit_types_register_in_order_and_unregister) {
    uint32_t count = 0;
    const game_unit_type_t* list = game_unit_type_list(count);
    const std::vector<std::string> expected_head = {"bug_report_hdl", "advert_msg", "mdisplayhdl",
                                                    "gfxtesthdl"};
    // An ASSERT, because the first four names are read by iterator below and a shorter list would
    // run past the end.
    ASSERT_GE(count, 4u);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) {
        names.push_back(list[i].name);
        // Each entry either has its class, under its own name, or says what it waits for or
        // which step registers it.
        if (list[i].type)
            EXPECT_STREQ(list[i].type->type_name, list[i].name);
        else
            EXPECT_TRUE(list[i].waits_for || list[i].registered_by) << list[i].name;
    }
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4), expected_head);
    // A name not in the list gives names.size(). A missing first name of a pair then yields size +
    // 1, which no second name can equal, so the neighbour check fails as it should.
    const auto at = [&](const char* name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    // Group order: screens, controllers and world data, environment, parts, vehicles, player,
    // missions, traffic.
    for (const auto& pair : std::vector<std::pair<const char*, const char*>>{
             {"ui_gauge", "menu_ctrl"}, {"high_score_data_table", "edit_ctrl"},
             {"editor_dialog_hdl", "environment"}, {"snow", "traffic_light_timer"},
             {"projected_texture", "vehicle_4wheel"}, {"accessory_data", "vehicle_storage"},
             {"game_actor_glass", "mission_manager"}, {"mission_debriefing", "traffic"}})
        EXPECT_EQ(at(pair.first) + 1, at(pair.second)) << pair.first;
    EXPECT_EQ(names.back(), "traffic_model");

    unit_bank_t fresh;
    unit_system_t system(&fresh);
    // The default now points to a local object, so it must be set back before the test returns.
    // Use EXPECT rather than ASSERT up to that point, since a failed ASSERT would skip the
    // restore.
    set_default_unit_system(&system);
    const uint32_t before = fresh.count();
    reg_phase_t on(0);
    game_apply_unit_types(on);
    // Entries with registered_by belong to another step, so this call must leave them out of the
    // bank even though their class is known.
    for (uint32_t i = 0; i < count; ++i)
        if (list[i].type)
            EXPECT_EQ(fresh.find(string(list[i].name)),
                      list[i].registered_by ? nullptr : list[i].type)
                << list[i].name;
    // The same call with phase 1 takes out what phase 0 put in, which brings the count back to its
    // starting value.
    reg_phase_t off(1);
    game_apply_unit_types(off);
    EXPECT_EQ(fresh.count(), before);
    set_default_unit_system(&units);
}

} // namespace
} // namespace kelvo
