/*
 * Runs the game's map, preview, edit, exit and replay commands against a live command queue and
 * checks how each one moves from the old controller to the next. A command that must wait holds
 * its place in the queue and goes on in a later frame, so the tests step frames by hand and change
 * the old controller's pending work between them. The controller's release and destruction and a
 * marker command write to one shared log, whose order shows what waited for what. A second fixture
 * takes the exit command as far as the menu controller and its countdown.
 */
#include "k3core/strings/tokenizer.h"
#include "kernel/cmd/cmd.h"
#include "kernel/sys_messages.h"
#include "management/ctrl/game_ctrl.h"
#include "management/ctrl/game_ctrl_commands.h"
#include "management/ctrl/menu_ctrl.h"
#include "kernel/cvar/cvar.h"
#include "world/world_ctrl_fixture.h"
#include "management/game_video_fixture.h"
#include "mission/mission.h"
#include "units/unit_system.h"
#include "world/controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

// The old world: current while it lives.
class stage_old_world_u : public controller_u {
  public:
    static const unit_descriptor_t descriptor;
    // The table points at the descriptor and the descriptor's initializer takes the table, so the
    // descriptor is declared first and defined after the class. The single end entry means the
    // type adds no attributes of its own.
    static inline const unit_attribute_t attributes[] = {
        {&stage_old_world_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit stage_old_world_u(unit_system_t* system) : controller_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    bool init() override { return true; }
    void update() override {}
    void render() override {}
};
inline const unit_descriptor_t stage_old_world_u::descriptor =
    unit_describe("stage_old_world", "stage_old_world_u", &unit_create<stage_old_world_u>,
                  &controller_u::descriptor, stage_old_world_u::attributes);

// The old controller: pending work for a set number of frames, and the world it holds.
struct stage_old_ctrl_t : game_controller_t {
    void update_always() override {}
    void update() override {}
    void prerender() override {}
    void render() override {}
    void release_request() override { log.push_back("release"); }
    uint32_t pending_work() const override { return pending; }
    // The body runs before the members are destroyed, so the entry is in the log before the
    // world's owner pointer lets go of the world.
    ~stage_old_ctrl_t() override { log.push_back("destroyed"); }

    // A reference to the fixture's log, not a copy: the entry written by the destructor must
    // outlive the controller. The log therefore has to live longer than the controller.
    std::vector<std::string>& log;
    uint32_t pending = 0;
    // Giving up this pointer does not end the world at once. The unit goes at the next deferred
    // destruction, which is what the tests of waiting commands rely on.
    owner_ptr_t<unit_base_t> world;
    explicit stage_old_ctrl_t(std::vector<std::string>& out) : log(out) {}
};

// The marker is a plain function without access to the fixture, so it finds the log through this
// pointer. It is set only between SetUp and TearDown; while it is null the marker logs nothing.
std::vector<std::string>* stage_runs = nullptr;
// Posted behind a command under test, it shows when that command has let go of the queue: as long
// as the command is still in one of its stages, no "marker" appears in the log.
int32_t stage_marker(cmd_call_t*) {
    if (stage_runs)
        stage_runs->push_back("marker");
    return CMD_DONE;
}
console_command_t stage_marker_command{"stage_marker", &stage_marker};

class game_stages_test : public game_video_fixture {
  protected:
    // A fatal failure in the base SetUp only returns from that function, so the macro is needed to
    // stop here too. The queue is registered before the command that is attached to the same queue
    // id.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(game_video_fixture::SetUp());
        set_default_unit_system(&units);
        ASSERT_TRUE(cmd_queue_register(&game.command_queue, GAME_QUEUE_ID));
        cmd_register(&stage_marker_command, GAME_QUEUE_ID);
        stage_runs = &log_lines;
    }
    // The controller is dropped while the log and the unit system still exist, because its
    // destructor writes to the log and its world belongs to that system. The flush then destroys
    // the units given up, before the default unit system is cleared.
    void TearDown() override {
        stage_runs = nullptr;
        cmd_unregister(&stage_marker_command);
        cmd_queue_unregister(&game.command_queue);
        game.controller.reset();
        unit_flush_deferred_destroy();
        set_default_unit_system(nullptr);
        game_video_fixture::TearDown();
    }
    // The game in mode with a current controller that has pending work and holds a world.
    stage_old_ctrl_t* install_busy_controller(int32_t mode) {
        // The game owns the controller after the reset below. The pointer returned is only
        // borrowed and must not be used once "destroyed" is in the log.
        auto* old = new stage_old_ctrl_t(log_lines);
        old->pending = 1;
        old->world = units.create_unit(&stage_old_world_u::descriptor);
        game.controller.reset(old);
        game.game_mode = mode;
        return old;
    }
    // One frame of the game's command queue, then the tick's deferred destruction.
    void frame() {
        // The order matters: a world given up during the pump is still current for the rest of
        // that pump and gone by the next one. A command that waits for the world thus needs one
        // more frame.
        cmd_queue_pump(GAME_QUEUE_ID);
        unit_flush_deferred_destroy();
    }

    // Declared before the unit system, which keeps its address: members are built in this order
    // and destroyed in reverse, so the bank outlives the system.
    unit_bank_t bank;
    unit_system_t units{&bank};
    std::vector<std::string> log_lines;
};

TEST_F(game_stages_test, map_waits_for_the_old_controller_and_world_then_starts_the_drive) {
    stage_old_ctrl_t* old = install_busy_controller(GAME_MODE_MENUS);
    // The quotes make the name one word despite its space, which leads to the path "/map/no
    // such.mbd" checked at the end.
    ASSERT_TRUE(cmd_post("map \"no such\"", GAME_QUEUE_ID));
    ASSERT_TRUE(cmd_post("stage_marker", GAME_QUEUE_ID));

    frame(); // -1: the loading screen (none here) -> 3
    EXPECT_TRUE(log_lines.empty());
    frame(); // 3: the release request -> 1
    EXPECT_EQ(log_lines, std::vector<std::string>{"release"});
    frame(); // 1: pending work -> 1 again
    EXPECT_EQ(log_lines, std::vector<std::string>{"release"});
    // The release request alone does not free the controller. It stays until pending_work returns
    // 0, so clearing this field is what lets the next frame move on.
    old->pending = 0;
    frame(); // 1: the old controller goes -> 2; the world goes with the tick
    EXPECT_EQ(log_lines, (std::vector<std::string>{"release", "destroyed"}));
    EXPECT_EQ(controller_current(), nullptr);
    EXPECT_EQ(game.game_mode, GAME_MODE_MENUS);
    // Capturing starts just before the last stage, so the message found below comes from the start
    // of the drive and not from the waiting frames.
    captured_messages_t messages;
    frame(); // 2: the drive starts; the marker posted meanwhile runs after it
    EXPECT_EQ(game.game_mode, GAME_MODE_DRIVE);
    EXPECT_STREQ(game.map_path.c_str(), "/map/no such.mbd");
    EXPECT_TRUE(messages.has("Map /map/no such.mbd doesn't exist !", MSG_ERROR));
    EXPECT_EQ(log_lines, (std::vector<std::string>{"release", "destroyed", "marker"}));
}

TEST_F(game_stages_test, map_without_a_name_is_refused) {
    captured_messages_t messages;
    // Runs the command directly, without the queue or a frame. A wrong parameter count is reported
    // but still counts as done, and the game mode stays at its starting value.
    EXPECT_EQ(cmd_execute("map", CMD_NOW), CMD_DONE);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{
                  "Unexpected parameter count. Usage: map map_name [mission_sii_name]"});
    EXPECT_EQ(game.game_mode, GAME_MODE_STARTUP);
    // A stage the commands never return fails.
    EXPECT_EQ(game.change_controller(7), CMD_FAILED);
}

// Names go into command lines as one word each, whatever they hold.
TEST_F(game_stages_test, formatted_commands_keep_each_name_one_word) {
    // Each name carries something that could break a line apart or change it: a space, a quote, a
    // backslash, a dollar sign, no characters at all, or a semicolon between quotes. All must come
    // back unchanged.
    const char* names[] = {"a b", "q\"uote", "back\\slash", "$g_lang", "", "x\" ; quit \""};
    string_dyn_t<> line;
    ASSERT_TRUE(game_format_command(line, "map", names, 6));
    tokenizer_t words;
    ASSERT_TRUE(words.tokenize(line.c_str(), ' ', -1, true));
    // One command and six names make 7 words. Without quoting, "a b" alone would count as two. The
    // check is fatal because the loop below reads tokens 1 to 6.
    ASSERT_EQ(words.token_count, 7u);
    EXPECT_STREQ(words.tokens[0], "map");
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_STREQ(words.tokens[i + 1], names[i]) << line.c_str();
}

TEST_F(game_stages_test, exit_from_a_preview_goes_back_to_the_editor_map) {
    game.game_mode = GAME_MODE_PREVIEW;
    // The posted line is built from this path: the folder and the extension are dropped and the
    // rest is quoted, so "/map/my town.mbd" becomes "my town". No frame is run, so the line is
    // still in the queue when it is checked.
    game.set_map_and_mission("/map/my town.mbd", "");
    EXPECT_EQ(cmd_execute("exit", CMD_NOW), CMD_DONE);
    ASSERT_EQ(game.command_queue.lines.count(), 1u);
    EXPECT_STREQ(list_dyn_t<string_heap_t>::value(game.command_queue.lines.first()).c_str(),
                 "edit \"my town\"");
}

TEST_F(game_stages_test, preview_waits_in_one_stage_and_starts_without_loading_screen) {
    captured_messages_t messages;
    EXPECT_EQ(cmd_execute("preview", CMD_NOW), CMD_DONE);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{"Unexpected parameter count. Usage: preview map_name"});

    // This controller holds no world, so only its pending work can keep the preview waiting.
    auto* old = new stage_old_ctrl_t(log_lines);
    old->pending = 1;
    game.controller.reset(old);
    ASSERT_TRUE(cmd_post("preview town", GAME_QUEUE_ID));
    // Unlike map, which spends one frame on the loading screen and another on the release, preview
    // asks for the release and meets the pending work within the same frame.
    frame(); // the release request; pending work -> 1
    EXPECT_EQ(log_lines, std::vector<std::string>{"release"});
    old->pending = 0;
    frame(); // the old controller goes and the drive starts in preview mode
    EXPECT_EQ(log_lines, (std::vector<std::string>{"release", "destroyed"}));
    EXPECT_EQ(game.game_mode, GAME_MODE_PREVIEW);
    EXPECT_STREQ(game.map_path.c_str(), "/map/town.mbd");
}

// The editor's controller as the game reaches it, by its type name (the editor library itself
// is not linked here): counts its start-ups.
class stage_editor_u : public controller_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&stage_editor_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit stage_editor_u(unit_system_t* system) : controller_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    bool init() override {
        ++inits;
        return true;
    }
    void update() override {}
    void render() override {}
    // Each new editor starts at 0, so a count of 1 shows that the current one was started exactly
    // once and is not a leftover with further start-ups.
    uint32_t inits = 0;
};
// The first name, "edit_ctrl", is the one the game asks for; the second is this class's own name.
inline const unit_descriptor_t stage_editor_u::descriptor =
    unit_describe("edit_ctrl", "stage_editor_u", &unit_create<stage_editor_u>,
                  &controller_u::descriptor, stage_editor_u::attributes);

TEST_F(game_stages_test, edit_waits_for_the_old_controller_and_world_then_starts_the_editor) {
    // The edit command finds its class through the bank, so the type must be registered before the
    // command reaches its last stage.
    bank.register_type(&stage_editor_u::descriptor);
    stage_old_ctrl_t* old = install_busy_controller(GAME_MODE_DRIVE);
    ASSERT_TRUE(cmd_post("edit town", GAME_QUEUE_ID));
    ASSERT_TRUE(cmd_post("stage_marker", GAME_QUEUE_ID));

    frame(); // -1: the release request; pending work -> 1
    EXPECT_EQ(log_lines, std::vector<std::string>{"release"});
    frame(); // 1: still pending
    EXPECT_EQ(log_lines, std::vector<std::string>{"release"});
    EXPECT_EQ(game.game_mode, GAME_MODE_DRIVE);
    old->pending = 0;
    frame(); // 1: the old controller goes; its world is still current until the tick ends
    EXPECT_EQ(log_lines, (std::vector<std::string>{"release", "destroyed"}));
    EXPECT_EQ(game.game_mode, GAME_MODE_DRIVE);
    frame(); // 1: the world has gone: the editor starts, and the marker after it
    auto* editor = live_as<stage_editor_u>(controller_current());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->inits, 1u);
    EXPECT_NE(game.controller.get(), nullptr);
    EXPECT_EQ(game.game_mode, GAME_MODE_EDITOR);
    EXPECT_STREQ(game.map_path.c_str(), "/map/town.mbd");
    EXPECT_EQ(log_lines, (std::vector<std::string>{"release", "destroyed", "marker"}));

    // Only a single argument names the map; the editor before is replaced each time.
    const struct {
        const char* line;
        const char* path;
    } cases[] = {{"edit", ""}, {"edit /maps/x.old", "/maps/x.mbd"}, {"edit a b", ""}};
    for (const auto& c : cases) {
        // Gives the path a known value first, "/map/before.mbd". An empty path afterwards then
        // proves that the command cleared it, as for "edit" and "edit a b", and did not just leave
        // it alone.
        game.set_map_and_mission("before", "");
        ASSERT_TRUE(cmd_post(c.line, GAME_QUEUE_ID));
        // Stops as soon as the queue is empty. The limit of 3 frames turns a command that never
        // finishes into a failed check below instead of an endless loop.
        for (uint32_t i = 0; i < 3 && game.command_queue.lines.count(); ++i)
            frame();
        EXPECT_EQ(game.command_queue.lines.count(), 0u) << c.line;
        EXPECT_STREQ(game.map_path.c_str(), c.path) << c.line;
        editor = live_as<stage_editor_u>(controller_current());
        ASSERT_NE(editor, nullptr) << c.line;
        EXPECT_EQ(editor->inits, 1u) << c.line;
    }
    // The editor must be destroyed, including its deferred part, before its type leaves the bank.
    game.controller.reset();
    unit_flush_deferred_destroy();
    bank.unregister_type(&stage_editor_u::descriptor);
}

// Without the editor's class (the editor's module step not installed) the command says so and
// leaves no controller.
TEST_F(game_stages_test, edit_without_the_editor_class_reports_it) {
    // With no pending work and no world there is nothing to wait for, so one direct call gets as
    // far as creating the editor.
    game.controller.reset(new stage_old_ctrl_t(log_lines));
    game.game_mode = GAME_MODE_MENUS;
    captured_messages_t messages;
    EXPECT_EQ(cmd_execute("edit town", CMD_NOW), CMD_DONE);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{"[game] Unable to create the editor controller."});
    // The old controller is given up before the new one is tried, so a failure does not bring it
    // back. Only the game mode keeps its earlier value.
    EXPECT_EQ(log_lines, (std::vector<std::string>{"release", "destroyed"}));
    EXPECT_EQ(game.controller.get(), nullptr);
    EXPECT_EQ(controller_current(), nullptr);
    EXPECT_EQ(game.game_mode, GAME_MODE_MENUS);
}

// The names of missions go into the lines they post as one word each.
TEST_F(game_stages_test, leaving_and_replaying_a_mission_post_quoted_lines) {
    // The mission file is read into units by type, so the type has to be in the bank before the
    // directory is loaded.
    bank.register_type(&mission_u::descriptor);
    write_file("/def/route/r.sii", "SiiNunit\n{\nmission : mission.r {\n"
                                   " map_name: \"old town\"\n}\n}\n");
    array_dyn_t<owner_ptr_t<unit_base_t>> missions;
    // The array owns the loaded missions and must stay filled while replay_mission looks up
    // "mission.r" by name; the map name "old town" in the posted line comes from that unit.
    ASSERT_TRUE(mission_load_directory(missions, "/def/route"));
    // Returns the waiting lines, oldest first, and empties the queue, so each check sees only what
    // the call just before it posted. No frame runs here, so none of the lines is executed.
    const auto queued = [&] {
        std::vector<std::string> out;
        for (auto* l = game.command_queue.lines.first(); l != game.command_queue.lines.end();
             l = l->next)
            out.push_back(list_dyn_t<string_heap_t>::value(l).c_str());
        game.command_queue.lines.clear();
        return out;
    };
    game.exit_with_mission("mission.r");
    EXPECT_EQ(game.game_mode, GAME_MODE_LEAVE_MISSION);
    EXPECT_EQ(queued(), std::vector<std::string>{"exit \"mission.r\""});
    game.replay_mission("mission.r");
    EXPECT_EQ(game.game_mode, GAME_MODE_MENUS);
    EXPECT_EQ(queued(), std::vector<std::string>{"map \"old town\" \"mission.r\""});
    captured_messages_t messages;
    // An unknown mission has no map to name, so the call reports an error and posts nothing.
    game.replay_mission("mission.none");
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{"Unable to load mission unit from mission.none"});
    // The missions are units of the registered type, so they are given up and flushed before it is
    // unregistered.
    missions.clear();
    unit_flush_deferred_destroy();
    bank.unregister_type(&mission_u::descriptor);
}

TEST_F(game_stages_test, map_and_mission_paths) {
    // A bare name gets the "/map/" folder and the ".mbd" extension; a name with a leading slash
    // keeps its folder and has its extension replaced. The dot in "/maps.d/x" belongs to a folder,
    // so the extension is added at the end rather than cutting the path at the dot. An empty name
    // stays empty.
    const struct {
        const char* map;
        const char* path;
    } cases[] = {
        {"demo", "/map/demo.mbd"},
        {"/maps/x.old", "/maps/x.mbd"},
        {"/maps.d/x", "/maps.d/x.mbd"},
        {"", ""},
    };
    for (const auto& c : cases) {
        game.set_map_and_mission(c.map, "mission.m");
        EXPECT_STREQ(game.map_path.c_str(), c.path) << c.map;
        EXPECT_STREQ(game.mission_name.c_str(), "mission.m");
    }
}


// The start's last step, by what waits on the game's queue and by "g_start".
TEST_F(game_stages_test, the_start_posts_exit_unless_a_game_command_waits_or_g_start_names_one) {
    cvar_t* start = cvar_find("g_start");
    ASSERT_NE(start, nullptr);
    EXPECT_FALSE(start->archive);
    // A waiting game command wins over "g_start": with "  preview town" queued, "map x" is not
    // posted, and the leading blanks do not hide the command. The command word is compared whole,
    // so "mapx" is not taken for map and gets "exit" behind it, just as the marker does.
    const struct {
        const char* waiting;
        const char* start;
        std::vector<std::string> queued;
    } cases[] = {
        {nullptr, "", {"exit"}},
        {nullptr, "map demo mission.demo", {"map demo mission.demo"}},
        {"map demo mission.demo", "", {"map demo mission.demo"}},
        {"  preview town", "map x", {"  preview town"}},
        {"edit town", "", {"edit town"}},
        {"stage_marker", "", {"stage_marker", "exit"}},
        {"mapx", "", {"mapx", "exit"}},
    };
    for (const auto& c : cases) {
        game.command_queue.lines.clear();
        if (c.waiting)
            game.command_queue.lines.push_back(string_heap_t(c.waiting));
        ASSERT_TRUE(start->set(c.start));
        game.post_start_command();
        std::vector<std::string> queued;
        for (auto* l = game.command_queue.lines.first(); l != game.command_queue.lines.end();
             l = l->next)
            queued.push_back(list_dyn_t<string_heap_t>::value(l).c_str());
        EXPECT_EQ(queued, c.queued) << (c.waiting ? c.waiting : "") << " / " << c.start;
    }
    start->set("");
    // Leaves no unexecuted line behind for the teardown.
    game.command_queue.lines.clear();
}

class game_exit_test : public game_stages_test {
  protected:
    // The services are a member of this fixture, so the world's pointer to them is withdrawn
    // before they are destroyed. This also runs for tests that never set it.
    void TearDown() override {
        world_set_services(nullptr);
        game_stages_test::TearDown();
    }
    // "line" run through its stages; the menu controller it made.
    menu_ctrl_u* exit_with(const char* line) {
        if (!cmd_post(line, GAME_QUEUE_ID))
            return nullptr;
        // Runs frames only while a line is waiting, at most 5. The controller returned is owned by
        // the game and may be null, so callers check it first.
        for (uint32_t i = 0; i < 5 && game.command_queue.lines.count(); ++i)
            frame();
        return menu_ctrl_current();
    }
    test_world_services_t services;
};

TEST_F(game_exit_test, after_the_start_the_menus_begin_with_the_intro_and_no_loading_screen) {
    // Written before the exit command, since the presence of this script decides between the intro
    // and loading the menus at once.
    write_file("/ui/intro.sii", "SiiNunit\n{\nui::window : .i {\n coords_r: 1024\n}\n}\n");
    menu_ctrl_u* menus = exit_with("exit");
    ASSERT_NE(menus, nullptr);
    EXPECT_EQ(game.game_mode, GAME_MODE_MENUS);
    EXPECT_TRUE(menus->intro);
    EXPECT_FALSE(menus->return_to_mission);
    EXPECT_EQ(game.loading_window.get(), nullptr);
    // The intro hands over itself: the countdown never ends a loading screen.
    EXPECT_EQ(menus->loading_countdown, 0.0f);
    EXPECT_FALSE(menus->ready);
}

// Without the intro's script the menus load at once, as after a drive, without a loading screen.
TEST_F(game_exit_test, after_the_start_without_an_intro_the_menus_load_at_once) {
    menu_ctrl_u* menus = exit_with("exit");
    ASSERT_NE(menus, nullptr);
    EXPECT_EQ(game.game_mode, GAME_MODE_MENUS);
    EXPECT_FALSE(menus->intro);
    EXPECT_EQ(game.loading_window.get(), nullptr);
    EXPECT_TRUE(menus->ready);
    // The countdown is still at its full value because the frames run here only pump commands and
    // flush units; the menus have had no update yet.
    EXPECT_EQ(menus->loading_countdown, MENU_LOADING_SECONDS);
}

TEST_F(game_exit_test, leaving_a_mission_returns_to_it_by_its_single_name) {
    // The name is taken only when there is exactly one argument; with none or two it stays empty.
    // The return itself depends on the game mode set below, so it is expected in all three cases.
    const struct {
        const char* line;
        const char* mission;
    } cases[] = {{"exit mission.demo", "mission.demo"}, {"exit", ""}, {"exit a b", ""}};
    for (const auto& c : cases) {
        // Drops the menus of the case before, so that the current menu controller found afterwards
        // can only be the new one. The mode has to be set again too, as each exit leaves it at
        // GAME_MODE_MENUS.
        game.controller.reset();
        unit_flush_deferred_destroy();
        game.game_mode = GAME_MODE_LEAVE_MISSION;
        menu_ctrl_u* menus = exit_with(c.line);
        ASSERT_NE(menus, nullptr) << c.line;
        EXPECT_FALSE(menus->intro);
        EXPECT_TRUE(menus->return_to_mission) << c.line;
        EXPECT_STREQ(menus->mission_name.c_str(), c.mission) << c.line;
        EXPECT_EQ(game.game_mode, GAME_MODE_MENUS);
    }
}

TEST_F(game_exit_test, from_a_drive_the_countdown_hands_over_to_the_menu_once) {
    bank.register_type(&menu_scene_data_u::descriptor);
    // Two scenes, one with a fade time that is not a number.
    write_file("/def/menu/scenes.sii", "SiiNunit\n{\n"
                                       "menu_scene_data : scene.good {\n fade_in_timer: 1\n}\n"
                                       "menu_scene_data : scene.nan {\n fade_in_timer: &7fc00000\n}\n"
                                       "}\n");
    game.game_mode = GAME_MODE_DRIVE;
    captured_messages_t messages;
    menu_ctrl_u* menus = exit_with("exit");
    ASSERT_NE(menus, nullptr);
    EXPECT_FALSE(menus->intro);
    EXPECT_FALSE(menus->return_to_mission);
    EXPECT_TRUE(menus->ready);
    EXPECT_TRUE(messages.has("Map /map/ui.mbd doesn't exist !", MSG_ERROR));
    EXPECT_TRUE(messages.has(
        "[gam] The menu scene scene.nan holds a number that is not finite; it is left out.",
        MSG_ERROR));
    // Of the two scenes only the one with a finite fade time is kept. The check is fatal because
    // the next line reads entry 0.
    ASSERT_EQ(menus->scenes.count(), 1u);
    EXPECT_EQ(menus->scene(), menus->scene_at(0));
    // The world's start-up ran: its physics scene carries the bus.
    EXPECT_NE(menus->physics_scene.get(), nullptr);
    ASSERT_NE(menus->traffic.get(), nullptr);
    EXPECT_EQ(menus->traffic->frozen, 1);
    EXPECT_EQ(menus->min_view_depth, MENU_BASE_DISTANCE);
    EXPECT_FALSE(menus->loading);

    world_set_services(&services);
    // The countdown falls by this step: 0.4 is left after 0.6, so it began at 1. The second update
    // would take it to -0.2; it is held at 0 and the hand-over happens there.
    services.step = 0.6f;
    menus->update();
    EXPECT_FLOAT_EQ(menus->loading_countdown, 0.4f);
    EXPECT_EQ(menus->fade_state, MENU_FADE_NONE);
    // The hand-over: the menu shows and the scene fades in.
    menus->fade_state = -1;
    // The -1 put into the fade state is a mark: if it has changed after the update, the update
    // wrote the field.
    menus->update();
    EXPECT_EQ(menus->loading_countdown, 0.0f);
    EXPECT_EQ(menus->fade_state, MENU_FADE_IN);
    // Never again.
    menus->fade_state = -1;
    // The countdown is already 0, so these updates must leave the mark in place. The hand-over
    // belongs to the moment of reaching 0, not to being there.
    menus->update();
    menus->update();
    EXPECT_EQ(menus->fade_state, -1);
    // The reset below destroys the menus, so the borrowed pointer is cleared first. The scene type
    // is unregistered only after the flush, when the scenes held by the menus are gone.
    menus = nullptr;
    game.controller.reset();
    unit_flush_deferred_destroy();
    bank.unregister_type(&menu_scene_data_u::descriptor);
}

} // namespace
} // namespace kelvo
