#include "editor/edit_commands.h"

#include "editor/edit_ctrl.h"
#include "kernel/cmd/cmd.h"
#include "management/game_proc.h"
#include "ui/markup/localize.h"
#include "units/reg_phase.h"
#include "world/items/buildings_item.h"
#include "world/items/bus_stop_item.h"
#include "world/items/mission_items.h"
#include "world/items/model_items.h"
#include "world/items/mover_items.h"
#include "world/items/prefab_item.h"
#include "world/world_ctrl_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

const char* const EDITOR_COMMANDS[] = {"g_info",       "g_sel_dist",      "g_sel_type",
                                       "g_item_count", "g_bus_stop_dump", "g_find_stop"};

// Translates the name of stop 7 only; like the game's table, a missing token answers itself.
const char* stop_names(const char* token) {
    return std::strcmp(token, "ui_bus_stop7") == 0 ? "Main Square" : token;
}

// An editor made in the test's unit system as the current controller, with a definition table
// of 3 model looks, 2 prefabs, 2 building schemes and 2 mover models. Items and nodes go into
// its arrays directly.
class edit_commands_test : public world_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_fixture::SetUp());
        editor = static_cast<edit_ctrl_u*>(units.create_unit(&edit_ctrl_u::descriptor));
        ASSERT_NE(editor.get(), nullptr);
        editor->resource_server =
            static_cast<resource_server_u*>(units.create_unit(&resource_server_u::descriptor));
        resource_server_u* defs = editor->resource_server.get();
        ASSERT_NE(defs, nullptr);
        ASSERT_TRUE(defs->model_looks.resize(3));
        ASSERT_TRUE(defs->prefabs.resize(2));
        ASSERT_TRUE(defs->building_schemes.resize(2));
        ASSERT_TRUE(defs->mover_models.resize(2));
        edit_commands_apply(true);
        messages.lines.clear();
    }
    void TearDown() override {
        edit_commands_apply(false);
        editor.reset();
        world_fixture::TearDown();
    }

    // A new node 10 m east of the previous one.
    node_item_u* new_node() {
        const vec3_t at = {10.0f * float(editor->nodes.count()), 0.0f, 5.0f};
        return base_ctrl_u::find_or_add_node(editor->nodes, at);
    }
    // A new item of class T at the end of the map, standing on a new node unless told not to.
    template <typename T>
    T* add(uint8_t distance_type = 0, bool with_node = true) {
        auto* item = static_cast<T*>(units.create_unit(&T::descriptor));
        item->view_distance = distance_type;
        editor->items.prepend_move(editor->items.count(), owner_ptr_t<kdop_item_u>(item));
        if (with_node)
            item->link_nodes(new_node(), nullptr);
        return item;
    }
    bus_stop_item_u* add_stop(uint32_t uid, const vec3_t& at) {
        auto* stop = add<bus_stop_item_u>(0, false);
        stop->uid = uid;
        stop->link_nodes(base_ctrl_u::find_or_add_node(editor->nodes, at), nullptr);
        return stop;
    }
    // The items whose first node is selected.
    std::set<kdop_item_u*> selected_items() {
        std::set<kdop_item_u*> out;
        for (selection_item_t& entry : editor->selection)
            if (node_item_u* node = entry.node.get())
                out.insert(node->forward_item.get());
        return out;
    }
    std::vector<std::string> infos() const { return messages.texts(MSG_INFO); }

    owner_ptr_t<edit_ctrl_u> editor;
};

TEST_F(edit_commands_test, distance_classes) {
    const uint32_t expected[] = {0, 0, 1, 2};
    for (uint32_t type = 0; type < 4; ++type)
        EXPECT_EQ(edit_distance_class(type), expected[type]) << type;
}

// "close" selects Default and Close alike; a number is read in C notation; the argument is
// reported before the selection; the selection is replaced, not added to.
TEST_F(edit_commands_test, sel_dist_selects_one_distance_class) {
    kdop_item_u* by_type[4];
    for (uint8_t type = 0; type < 4; ++type)
        by_type[type] = add<model_item_u>(type);
    add<prefab_item_u>(0, false); // class 0 without nodes: nothing to select
    kdop_item_u* mission = add<mission_model_item_u>(3);
    struct sel_case_t {
        const char* argument;
        std::set<kdop_item_u*> selected;
    };
    const sel_case_t cases[] = {
        {"close", {by_type[0], by_type[1]}},
        {"middle", {by_type[2]}},
        {"far", {by_type[3], mission}},
        {"0x1", {by_type[2]}},
        {"02", {by_type[3], mission}},
        {"0", {by_type[0], by_type[1]}},
        {"7", {}},
    };
    for (const sel_case_t& c : cases) {
        SCOPED_TRACE(c.argument);
        editor->select_node(by_type[2]->get_node(0)); // a selection made before
        messages.lines.clear();
        const std::string line = std::string("g_sel_dist ") + c.argument;
        EXPECT_EQ(cmd_execute(line.c_str(), CMD_NOW), CMD_DONE);
        EXPECT_EQ(infos(), (std::vector<std::string>{line, c.argument}));
        EXPECT_EQ(selected_items(), c.selected);
    }
}

// Without exactly one argument, or with one that is no number, the selection stays.
TEST_F(edit_commands_test, sel_dist_needs_one_valid_argument) {
    model_item_u* far = add<model_item_u>(3);
    add<model_item_u>(0);
    const char* lines[] = {"g_sel_dist", "g_sel_dist far close", "g_sel_dist 1x", "g_sel_dist -1",
                           "g_sel_dist 0x100000000"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        editor->clear_selection();
        editor->select_node(far->get_node(0));
        cmd_execute(line, CMD_NOW);
        EXPECT_EQ(selected_items(), (std::set<kdop_item_u*>{far}));
    }
    EXPECT_EQ(messages.count("[editor] g_sel_dist: '1x' is no number.", MSG_ERROR), 1u);
}

TEST_F(edit_commands_test, sel_type_selects_mission_models_or_quest_points) {
    model_item_u* model = add<model_item_u>();
    kdop_item_u* mission = add<mission_model_item_u>();
    kdop_item_u* quest = add<quest_point_item_u>();
    kdop_item_u* mission2 = add<mission_model_item_u>();
    struct type_case_t {
        const char* line;
        std::set<kdop_item_u*> selected;
    };
    const type_case_t cases[] = {
        {"g_sel_type mission_model", {mission, mission2}},
        {"g_sel_type quest_point", {quest}},
        {"g_sel_type model", {}},         // other names only clear
        {"g_sel_type Mission_model", {}}, // names are compared exactly
        {"g_sel_type", {model}},          // no argument: nothing happens
    };
    for (const type_case_t& c : cases) {
        SCOPED_TRACE(c.line);
        editor->clear_selection();
        editor->select_node(model->get_node(0));
        cmd_execute(c.line, CMD_NOW);
        EXPECT_EQ(selected_items(), c.selected);
    }
}

TEST_F(edit_commands_test, info_reports_item_and_node_counts) {
    add<model_item_u>();
    add<bus_stop_item_u>();
    new_node();
    cmd_execute("g_info and more", CMD_NOW);
    EXPECT_EQ(infos(),
              (std::vector<std::string>{"g_info and more", "Item count : 2", "Node count : 3"}));
}

// The editor's own commands act only while the editor is the controller; "g_info" and
// "g_item_count" serve any world; with no controller nothing happens.
TEST_F(edit_commands_test, commands_follow_the_current_controller) {
    add<model_item_u>();
    add_stop(4, {50.0f, 0.0f, 60.0f});
    owner_ptr_t<top_camera_u> camera(
        static_cast<top_camera_u*>(units.create_unit(&top_camera_u::descriptor)));
    editor->camera_link = camera.get();
    {
        owner_ptr_t<test_ctrl_u> game(
            static_cast<test_ctrl_u*>(units.create_unit(&test_ctrl_u::descriptor)));
        ASSERT_EQ(base_ctrl_current(), game.get());
        ASSERT_EQ(edit_ctrl_current(), nullptr);
        messages.lines.clear();
        for (const char* line : {"g_sel_dist 0", "g_sel_type mission_model", "g_find_stop 4",
                                 "g_info", "g_item_count anim"})
            cmd_execute(line, CMD_NOW);
        EXPECT_TRUE(editor->selection.count() == 0);
        EXPECT_EQ(camera->position.x, 0.0f);
        EXPECT_EQ(infos(), (std::vector<std::string>{"g_sel_dist 0", "g_sel_type mission_model",
                                                     "g_find_stop 4", "g_info", "Item count : 0",
                                                     "Node count : 0", "g_item_count anim",
                                                     "0 of anims (0)"}));
    }
    controller_clear_current();
    messages.lines.clear();
    for (const char* line :
         {"g_sel_dist 0", "g_info", "g_item_count anim", "g_find_stop 4", "g_bus_stop_dump"})
        cmd_execute(line, CMD_NOW);
    EXPECT_TRUE(editor->selection.count() == 0);
    EXPECT_EQ(infos().size(), 5u); // the echoed lines only
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

// Every definition index gets its line, unused ones included; indices outside the table and
// items of other kinds count nowhere.
TEST_F(edit_commands_test, item_count_lists_every_definition_index) {
    add<model_item_u>()->model_index = 2;
    add<mission_model_item_u>()->model_index = 2;
    add<model_item_u>()->model_index = 9;
    add<prefab_item_u>(0, false)->prefab = 1;
    add<prefab_item_u>(0, false)->prefab = -1;
    add<buildings_item_u>(0, false)->scheme = 0;
    add<animated_model_item_u>();
    add<animated_model_item_u>();
    add<mover_item_u>(0, false)->mover_index = 1;
    add<mover_item_u>(0, false)->mover_index = 1;
    add<quest_point_item_u>();
    struct count_case_t {
        const char* kind;
        std::vector<std::string> lines;
    };
    const count_case_t cases[] = {
        {"model", {"0 of models (0)", "0 of models (1)", "2 of models (2)"}},
        {"prefab", {"0 of prefabs (0)", "1 of prefabs (1)"}},
        {"building", {"1 of buildings (0)", "0 of buildings (1)"}},
        {"anim", {"2 of anims (0)"}},
        {"mover", {"0 of movers (0)", "2 of movers (1)"}},
        {"Model", {}},
        {"models", {}},
    };
    for (const count_case_t& c : cases) {
        SCOPED_TRACE(c.kind);
        messages.lines.clear();
        count_item_usage(c.kind);
        EXPECT_EQ(infos(), c.lines);
    }
    messages.lines.clear();
    cmd_execute("g_item_count building", CMD_NOW);
    EXPECT_EQ(infos(), (std::vector<std::string>{"g_item_count building", "1 of buildings (0)",
                                                 "0 of buildings (1)"}));
}

// "g_find_stop" moves the current camera to the first stop of the uid in map order; a stop
// without a node is passed over; an unknown uid moves nothing.
TEST_F(edit_commands_test, find_stop_goes_to_the_first_stop_of_the_uid) {
    add_stop(5, {0.0f, 0.0f, 0.0f})->link_nodes(nullptr, nullptr);
    add_stop(5, {10.0f, 3.0f, 20.0f});
    add_stop(9, {30.0f, 0.0f, 40.0f});
    add_stop(5, {50.0f, 0.0f, 60.0f});
    owner_ptr_t<top_camera_u> camera(
        static_cast<top_camera_u*>(units.create_unit(&top_camera_u::descriptor)));
    // Without a camera nothing moves.
    cmd_execute("g_find_stop 5", CMD_NOW);
    editor->camera_link = camera.get();
    struct find_case_t {
        const char* line;
        float x, z;
    };
    const find_case_t cases[] = {
        {"g_find_stop 5", 10.0f, 20.0f},   {"g_find_stop 0x9", 30.0f, 40.0f},
        {"g_find_stop 4", 30.0f, 40.0f},   {"g_find_stop", 30.0f, 40.0f},
        {"g_find_stop 5 9", 30.0f, 40.0f},
    };
    for (const find_case_t& c : cases) {
        SCOPED_TRACE(c.line);
        cmd_execute(c.line, CMD_NOW);
        EXPECT_EQ(camera->position.x, c.x);
        EXPECT_EQ(camera->position.z, c.z);
    }
}

// The commands registered at start-up keep their queue when the editor starts; after it
// closes none of the six exists.
TEST_F(edit_commands_test, registration_and_activation) {
    edit_commands_apply(false);
    for (const char* name : EDITOR_COMMANDS)
        ASSERT_EQ(cmd_find(name), nullptr) << name;

    reg_phase_t start(0);
    start.unit_type_action = REG_ACTION_NONE;
    EXPECT_TRUE(edit_ctrl_register(start));
    for (uint32_t i = 0; i < 6; ++i) {
        const console_command_t* command = cmd_find(EDITOR_COMMANDS[i]);
        if (i < 4) {
            ASSERT_NE(command, nullptr) << EDITOR_COMMANDS[i];
            EXPECT_EQ(command->queue_id, GAME_QUEUE_ID);
        } else {
            EXPECT_EQ(command, nullptr) << EDITOR_COMMANDS[i];
        }
    }
    reg_phase_t other(5);
    other.unit_type_action = REG_ACTION_NONE;
    EXPECT_TRUE(edit_ctrl_register(other));
    EXPECT_NE(cmd_find("g_info"), nullptr);

    edit_commands_apply(true);
    for (uint32_t i = 0; i < 6; ++i) {
        const console_command_t* command = cmd_find(EDITOR_COMMANDS[i]);
        ASSERT_NE(command, nullptr) << EDITOR_COMMANDS[i];
        EXPECT_EQ(command->queue_id, i < 4 ? GAME_QUEUE_ID : CMD_NOW) << EDITOR_COMMANDS[i];
    }

    edit_commands_apply(false);
    for (const char* name : EDITOR_COMMANDS) {
        EXPECT_EQ(cmd_find(name), nullptr) << name;
        EXPECT_EQ(cmd_execute(name, CMD_NOW), CMD_FAILED) << name;
    }

    edit_commands_apply(true);
    reg_phase_t stop(1);
    stop.unit_type_action = REG_ACTION_NONE;
    EXPECT_TRUE(edit_ctrl_register(stop));
    EXPECT_EQ(cmd_find("g_info"), nullptr);
    EXPECT_NE(cmd_find("g_find_stop"), nullptr);
}

// The editor's five classes come and go with the record's unit-type stage, in the bank of the
// default unit system.
TEST_F(edit_commands_test, the_editor_classes_follow_the_unit_type_stage) {
    unit_bank_t fresh;
    unit_system_t system(&fresh);
    unit_system_t* before = get_default_unit_system();
    set_default_unit_system(&system);
    const char* const names[] = {"edit_ctrl", "top_camera", "free_camera", "editor_hud_hdl",
                                 "editor_dialog_hdl"};
    reg_phase_t start(0);
    start.command_action = REG_ACTION_NONE;
    EXPECT_TRUE(edit_ctrl_register(start));
    for (const char* name : names)
        EXPECT_NE(fresh.find(string(name)), nullptr) << name;
    reg_phase_t stop(1);
    stop.command_action = REG_ACTION_NONE;
    EXPECT_TRUE(edit_ctrl_register(stop));
    for (const char* name : names)
        EXPECT_EQ(fresh.find(string(name)), nullptr) << name;
    set_default_unit_system(before);
}

// The dump goes to the game's home folder on the host.
class bus_stop_dump_test : public edit_commands_test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(edit_commands_test::SetUp());
        home = folder / "home";
        fs::create_directories(home);
        game = std::make_unique<game_proc_t>();
        std::snprintf(game->home_path, sizeof game->home_path, "%s", home.c_str());
        dump = home / BUS_STOP_DUMP_FILE;
        localize_init();
        localize_translate = &stop_names;
    }
    void TearDown() override {
        localize_translate = nullptr;
        localize_buffers_destroy();
        game.reset();
        edit_commands_test::TearDown();
    }
    std::string created() const { return "Bus stop dump " + dump.string() + " created."; }

    fs::path home, dump;
    std::unique_ptr<game_proc_t> game;
};

TEST_F(bus_stop_dump_test, map_without_stops_gives_the_header_only) {
    add<model_item_u>();
    cmd_execute("g_bus_stop_dump ignored", CMD_NOW);
    EXPECT_EQ(read_host_file(dump), "#Count   edgeindex UID    Name\n\n");
    EXPECT_TRUE(messages.has(created(), MSG_INFO));
}

TEST_F(bus_stop_dump_test, one_line_per_stop_in_map_order) {
    add<model_item_u>();
    add_stop(7, {0.0f, 0.0f, 1.0f});
    add<model_item_u>();
    add_stop(12345, {0.0f, 0.0f, 2.0f});
    add_stop(BUS_STOP_NO_UID, {0.0f, 0.0f, 3.0f});
    ASSERT_TRUE(write_bus_stop_dump());
    EXPECT_EQ(read_host_file(dump), "#Count   edgeindex UID    Name\n\n"
                                    "#00000       1        7    'Main Square'\n"
                                    "#00001       3    12345    ''\n"
                                    "#00002       4    4294967295    ''\n");
    EXPECT_TRUE(messages.has(created(), MSG_INFO));
}

// A link standing at the dump's name (or at its temporary name) is replaced, never written
// through: the file it points to keeps its content.
TEST_F(bus_stop_dump_test, links_at_the_names_are_not_followed) {
    const fs::path outside = folder / "outside.txt";
    const fs::path outside_tmp = folder / "outside_tmp.txt";
    write_host_file(outside, "keep");
    write_host_file(outside_tmp, "keep too");
    fs::create_symlink(outside, dump);
    fs::create_symlink(outside_tmp, home / "bus_stop.dump.tmp");
    ASSERT_TRUE(write_bus_stop_dump());
    EXPECT_EQ(read_host_file(outside), "keep");
    EXPECT_EQ(read_host_file(outside_tmp), "keep too");
    EXPECT_FALSE(fs::is_symlink(dump));
    EXPECT_EQ(read_host_file(dump), "#Count   edgeindex UID    Name\n\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "bus_stop.dump.tmp")));
}

// A home folder that cannot be had, no game process, or a folder at the dump's name: the
// error, and no temporary file left.
TEST_F(bus_stop_dump_test, failures_are_reported) {
    struct fail_case_t {
        const char* what;
        std::string home_path;
        bool folder_at_name;
    };
    const fail_case_t cases[] = {
        {"home is a file", (folder / "plain").string(), false},
        {"empty home path", "", false},
        {"folder at the name", home.string(), true},
    };
    write_host_file(folder / "plain", "x");
    for (const fail_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.folder_at_name)
            fs::create_directories(dump / "inside");
        std::snprintf(game->home_path, sizeof game->home_path, "%s", c.home_path.c_str());
        messages.lines.clear();
        EXPECT_FALSE(write_bus_stop_dump());
        EXPECT_TRUE(messages.has("Failed to create bus_stop.dump file", MSG_ERROR));
        EXPECT_TRUE(infos().empty());
    }
    EXPECT_TRUE(fs::is_directory(dump / "inside"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "bus_stop.dump.tmp")));

    game.reset();
    messages.lines.clear();
    EXPECT_FALSE(write_bus_stop_dump());
    EXPECT_TRUE(messages.has("Failed to create bus_stop.dump file", MSG_ERROR));
}

} // namespace
} // namespace kelvo
