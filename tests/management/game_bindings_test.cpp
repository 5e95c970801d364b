// The game's binding sets on the input core: the built-in sets bind what they list, a key of the
// drive set posts its impulse, the user's "/home/controls.def" is read over the drive set and
// written back, and the doors' key text follows the bindings.
#include "input/input_bind.h"
#include "input/input_local.h"
#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"
#include "kernel/resource_test_fixture.h"
#include "management/game_bindings.h"
#include "management/unreadable_controls.h"
#include "units/def/def.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace kelvo {
namespace {

constexpr uint32_t KEY_W = 17;

class GameBindingsTest : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        inp_init();
        ASSERT_TRUE(cvar_find("i_device")->set("os"));
        ASSERT_TRUE(inp_init_devices(game_impulse_names));
    }
    void TearDown() override {
        release_game_bindings();
        inp_shutdown();
        resource_fixture::TearDown();
    }

    // The binding of a trigger: "impulse/id", "'command'/privileged/id", both or "".
    static std::string binding(const char* trigger_name) {
        const inp_trigger_t* t = inp_find_trigger(trigger_name);
        if (!t)
            return "no trigger";
        std::string out;
        if (t->impulse)
            out += std::string(t->impulse->name) + "/" + std::to_string(t->id);
        if (t->command.c_str()[0])
            out += (out.empty() ? "'" : " '") + std::string(t->command.c_str()) + "'/" +
                   std::to_string(t->privileged) + "/" + std::to_string(t->id);
        return out;
    }
    static void tick_key(uint32_t trigger, bool down) {
        ASSERT_TRUE(inp_post_event(ievent_key(down, trigger)));
        inp_tick();
    }
    std::string door_text() const {
        char text[96];
        door_key_text(text, sizeof text);
        return text;
    }

    const std::filesystem::path controls = host_path("/home/controls.def");
    captured_messages_t messages;
};

// The whole impulse table: every number the game names, and no other.
TEST_F(GameBindingsTest, ImpulseNamesHaveTheirFixedNumbers) {
    std::vector<std::string> expected(INP_IMPULSE_COUNT);
    for (uint32_t n = 1; n <= 31; ++n)
        expected[49 + n] = "edit_" + std::to_string(n);
    const std::pair<uint32_t, const char*> named[] = {
        {100, "forward"},
        {101, "backward"},
        {102, "left"},
        {103, "right"},
        {104, "up"},
        {105, "down"},
        {107, "cancel"},
        {110, "mleft"},
        {111, "mright"},
        {112, "mlookup"},
        {113, "mlookdown"},
        {114, "mleftbut"},
        {115, "mrightbut"},
        {116, "mwheelup"},
        {117, "mwheeldown"},
        {124, "backspace"},
        {125, "handbrake"},
        {126, "door"},
        {127, "ebrake"},
        {140, "camera_toggle"},
        {145, "mirror_left"},
        {146, "mirror_right"},
        {147, "help"},
        {152, "light"},
        {153, "lblinker"},
        {154, "rblinker"},
        {159, "ingame_hud"},
        {160, "world_map"},
        {162, "hud_mirror"},
        {163, "horn"},
        {164, "4wayflasher"},
        {166, "wipers"},
        {167, "camera_rotate"},
    };
    for (const auto& [number, name] : named)
        expected[number] = name;
    for (uint32_t n = 0; n < INP_IMPULSE_COUNT; ++n)
        EXPECT_EQ(inp_get_impulse(n)->name, expected[n]) << n;
}

// Each built-in set is accepted whole by the input core as a system set, and binds exactly what
// it lists; the drive set's keys post their impulse and its console key its command.
TEST_F(GameBindingsTest, BuiltInSetsBindWhatTheyList) {
    install_game_bindings();
    using bindings_t = std::map<std::string, std::string>;
    const bindings_t console = {{"grave", "'ui t console:system_02'/1/0"}};
    // The editor's camera impulses, shared by both of its sets.
    bindings_t camera = console;
    for (const auto& [trigger, impulse] :
         std::vector<std::pair<const char*, const char*>>{{"mouseup", "mlookdown"},
                                                          {"mousedown", "mlookup"},
                                                          {"mouseleft", "mleft"},
                                                          {"mouseright", "mright"},
                                                          {"mousewheelup", "mwheelup"},
                                                          {"mousewheeldown", "mwheeldown"},
                                                          {"pgup", "up"},
                                                          {"pgdn", "down"},
                                                          {"uarrow", "forward"},
                                                          {"darrow", "backward"},
                                                          {"larrow", "left"},
                                                          {"rarrow", "right"}})
        camera[trigger] = std::string(impulse) + "/0";
    bindings_t top = camera;
    const char* const edit_keys[] = {
        "e",    "m",        "d",       "p", "n",  "c",    "f",    "esc",  "space", "s",    "f1",
        "h",    "numminus", "numplus", "r", "i",  "b",    "key1", "key2", "key3",  "key4", "key5",
        "key6", "key7",     "key8",    "a", "f7", "key9", "key0", "g",    "f3"};
    static_assert(std::size(edit_keys) == 31);
    for (uint32_t n = 0; n < 31; ++n)
        top[edit_keys[n]] = "edit_" + std::to_string(n + 1) + "/0";
    top["f5"] = "world_map/0";
    bindings_t free_camera = camera;
    free_camera["c"] = "edit_6/0";
    const bindings_t drive = {
        {"grave", "'ui t console:system_02'/1/0"},
        {"f10", "'screenshot'/0/1"},
        {"f11", "'g_bug_report'/0/0"},
        {"pause", "'pause'/1/0"},
        {"mouseup", "mlookdown/0"},
        {"mousedown", "mlookup/0"},
        {"mouseleft", "mleft/0"},
        {"mouseright", "mright/0"},
        {"uarrow", "forward/1"},
        {"w", "forward/2"},
        {"darrow", "backward/1"},
        {"s", "backward/2"},
        {"larrow", "left/1"},
        {"a", "left/2"},
        {"rarrow", "right/1"},
        {"d", "right/2"},
        {"enter", "door/1"},
        {"numenter", "door/2"},
        {"lbracket", "lblinker/1"},
        {"rbracket", "rblinker/1"},
        {"f", "4wayflasher/1"},
        {"l", "light/1"},
        {"h", "horn/1"},
        {"minus", "mirror_left/1"},
        {"equal", "mirror_right/1"},
        {"c", "camera_toggle/1"},
        {"esc", "cancel/1"},
        {"f1", "help/1"},
    };
    const std::pair<game_binding_set_t, const bindings_t*> cases[] = {
        {GAME_BINDINGS_DRIVE, &drive},
        {GAME_BINDINGS_EDITOR_TOP, &top},
        {GAME_BINDINGS_EDITOR_FREE, &free_camera},
    };
    for (const auto& [set, expected] : cases) {
        SCOPED_TRACE(set);
        ASSERT_NE(game_binding_set(set), nullptr);
        ASSERT_TRUE(inp_apply_bindings(game_binding_set(set), nullptr, nullptr));
        bindings_t bound;
        for (uint32_t n = 0; n < INP_TRIGGER_COUNT; ++n) {
            const char* name = inp_get_trigger(n)->name;
            if (std::string b = name[0] ? binding(name) : ""; !b.empty())
                bound[name] = b;
        }
        EXPECT_EQ(bound, *expected);
    }
    EXPECT_EQ(messages.texts(MSG_WARNING), std::vector<std::string>{});

    ASSERT_TRUE(apply_game_bindings());
    tick_key(KEY_W, true);
    EXPECT_TRUE(inp_impulse_fired(GAME_IMPULSE_FORWARD));
    EXPECT_EQ(inp_get_impulse_value(GAME_IMPULSE_FORWARD), 1.0f);
    EXPECT_FALSE(inp_impulse_fired(GAME_IMPULSE_BACKWARD));
    tick_key(KEY_W, false);
    EXPECT_EQ(inp_get_impulse_value(GAME_IMPULSE_FORWARD), 0.0f);
}

struct user_file_case_t {
    const char* what;
    const char* content; // null: no file; "/": a folder in its place
    std::vector<std::string> errors;
    const char* w_binding; // the drive set's w, or what the user set made of it
};

// The user's file is layered over the drive set; a missing file or a folder is quietly no user
// set, and a file that cannot be used leaves the user set empty with its error.
TEST_F(GameBindingsTest, UserFileIsReadOverTheDriveSet) {
    const user_file_case_t cases[] = {
        {"no file", nullptr, {}, "forward/2"},
        {"a folder", "/", {}, "forward/2"},
        {"a user set",
         "def commands { }\ndef impulses { def w { impulse:\"horn\" id:\"2\" } }\n",
         {},
         "horn/2"},
        {"an empty file",
         "",
         {"The file '/home/controls.def' is malformed - it has zero size.",
          "[inp] Can not read game bindings '/home/controls.def'"},
         "forward/2"},
        {"a broken file",
         "def impulses { def w { impulse:\"horn\" }\n",
         {"Malformed definition file '/home/controls.def'.",
          "[inp] Can not read game bindings '/home/controls.def'"},
         "forward/2"},
    };
    for (const user_file_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(controls);
        if (c.content && std::string(c.content) == "/")
            std::filesystem::create_directories(controls);
        else if (c.content)
            write_file("/home/controls.def", c.content);
        captured_messages_t log;
        install_game_bindings();
        ASSERT_TRUE(apply_game_bindings());
        EXPECT_EQ(binding("w"), c.w_binding);
        for (const std::string& error : c.errors)
            EXPECT_TRUE(log.has(error, MSG_ERROR)) << error;
        if (c.errors.empty()) {
            EXPECT_EQ(log.texts(MSG_ERROR), std::vector<std::string>{});
        }
        // A set that could not be read is empty.
        EXPECT_EQ(game_binding_set(GAME_BINDINGS_USER)->object_count() == 0,
                  std::string(c.w_binding) == "forward/2");
    }
    std::filesystem::remove_all(controls);
}

// Each read replaces the user set: a file that is gone leaves it empty.
TEST_F(GameBindingsTest, AReadReplacesTheUserSet) {
    write_file("/home/controls.def",
               "def commands { }\ndef impulses { def w { impulse:\"horn\" } }\n");
    install_game_bindings();
    ASSERT_NE(game_binding_set(GAME_BINDINGS_USER)->object_count(), 0u);
    std::filesystem::remove(controls);
    EXPECT_FALSE(load_controls_def());
    EXPECT_EQ(game_binding_set(GAME_BINDINGS_USER)->object_count(), 0u);
}

// The user set is written back at release and reads back into the same bindings; an empty user
// set leaves no file, and removes an empty one left from before.
TEST_F(GameBindingsTest, ReleaseWritesTheUserSetBack) {
    write_file("/home/controls.def", "def commands { def k { command:\"echo user\" } }\n"
                                     "def impulses { def w { impulse:\"horn\" id:\"2\" } }\n");
    install_game_bindings();
    ASSERT_TRUE(apply_game_bindings());
    release_game_bindings();
    EXPECT_EQ(game_binding_set(GAME_BINDINGS_USER), nullptr);
    const std::string written = read_file("/home/controls.def");
    EXPECT_NE(written.find("\r\n"), std::string::npos) << written; // the writer's own layout

    install_game_bindings();
    ASSERT_TRUE(apply_game_bindings());
    EXPECT_EQ(binding("w"), "horn/2");
    EXPECT_EQ(binding("k"), "'echo user'/0/0");
    release_game_bindings();
    EXPECT_EQ(read_file("/home/controls.def"), written);

    write_file("/home/controls.def", "");
    install_game_bindings();
    release_game_bindings();
    EXPECT_FALSE(std::filesystem::exists(controls));
    EXPECT_FALSE(std::filesystem::exists(host_path("/home/controls.def.tmp")));
    install_game_bindings();
    EXPECT_TRUE(save_controls_def());
    EXPECT_FALSE(std::filesystem::exists(controls));
}

// A user file that was there but could not be read stays as it was at release, unless the
// player saved bindings in this run: then those replace it.
TEST_F(GameBindingsTest, AnUnreadUserFileIsLeftAsItWas) {
    for (const unreadable_controls_t& c : unreadable_controls()) {
        SCOPED_TRACE(c.what);
        write_file("/home/controls.def", c.content);
        captured_messages_t log;
        install_game_bindings();
        EXPECT_TRUE(log.has(c.error, MSG_ERROR)) << c.error;
        EXPECT_TRUE(log.has("[inp] Can not read game bindings '/home/controls.def'", MSG_ERROR));
        ASSERT_TRUE(apply_game_bindings());
        EXPECT_EQ(binding("w"), "forward/2");
        release_game_bindings();
        EXPECT_TRUE(read_file("/home/controls.def") == c.content); // no megabyte printed
        EXPECT_FALSE(log.has("[inp] Cannot save '/home/controls.def'", MSG_ERROR));

        // Bindings the player saves replace the file, at once and at release.
        install_game_bindings();
        ASSERT_TRUE(inp_write_bindings(game_binding_set(GAME_BINDINGS_USER)));
        ASSERT_TRUE(save_controls_def());
        const std::string saved = read_file("/home/controls.def");
        EXPECT_NE(saved.find("def impulses"), std::string::npos);
        write_file("/home/controls.def", "changed behind the game's back");
        release_game_bindings();
        EXPECT_EQ(read_file("/home/controls.def"), saved);
    }
}

// A user file of exactly the largest size is still read.
TEST_F(GameBindingsTest, AUserFileAtTheSizeLimitIsRead) {
    std::string content = "def commands { }\ndef impulses { def w { impulse:\"horn\" } }\n";
    content.resize(CONTROLS_DEF_SIZE_MAX, ' ');
    write_file("/home/controls.def", content);
    captured_messages_t log;
    install_game_bindings();
    ASSERT_TRUE(apply_game_bindings());
    EXPECT_EQ(binding("w"), "horn/0");
    EXPECT_EQ(log.texts(MSG_ERROR), std::vector<std::string>{});
}

// A user file that cannot be written back is reported and the release still frees every set.
TEST_F(GameBindingsTest, AFailedSaveIsReportedAndTheSetsStillGo) {
    install_game_bindings();
    std::filesystem::create_directories(controls / "inside"); // a folder cannot be replaced
    release_game_bindings();
    EXPECT_TRUE(messages.has("[inp] Cannot save '/home/controls.def'", MSG_ERROR));
    for (uint32_t set = 0; set < GAME_BINDINGS_COUNT; ++set)
        EXPECT_EQ(game_binding_set(game_binding_set_t(set)), nullptr);
    release_game_bindings(); // nothing held: nothing
}

TEST_F(GameBindingsTest, DoorKeyTextNamesTheFirstTwoDoorKeys) {
    EXPECT_EQ(door_text(), "@@ui_na@@");
    install_game_bindings();
    ASSERT_TRUE(apply_game_bindings());
    EXPECT_EQ(door_text(), "@@i_enter@@ @@ui_or_word@@ @@i_numpd@@ @@i_enter@@");
    ASSERT_EQ(cmd_execute("bind_imp k door", CMD_NOW), CMD_DONE);
    EXPECT_EQ(door_text(), "@@i_enter@@ @@ui_or_word@@ K");
    ASSERT_EQ(cmd_execute("unbind_imp enter", CMD_NOW), CMD_DONE);
    ASSERT_EQ(cmd_execute("unbind_imp k", CMD_NOW), CMD_DONE);
    EXPECT_EQ(door_text(), "@@i_numpd@@ @@i_enter@@");
    ASSERT_EQ(cmd_execute("unbind_imp numenter", CMD_NOW), CMD_DONE);
    EXPECT_EQ(door_text(), "@@ui_na@@");

    char small[6];
    ASSERT_EQ(cmd_execute("bind_imp enter door", CMD_NOW), CMD_DONE);
    door_key_text(small, sizeof small);
    EXPECT_STREQ(small, "@@i_e");
}

} // namespace
} // namespace kelvo
