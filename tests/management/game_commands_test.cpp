// The game's video commands on a recording device: their usage errors, the cvars a successful
// switch writes, the switch back after a failed one, the screenshot of the next frame, and what
// the commands ask of the UI.
#include "kernel/cvar/cvar.h"
#include "kernel/sys_messages.h"
#include "management/game_video_fixture.h"
#include "render/draw/r_png_screenshot.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "units/unit_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {
namespace {

class GameCommandsTest : public game_video_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(game_video_fixture::SetUp());
        ASSERT_TRUE(game.open_video_mode(
            video_mode_desc_make("scripted", "dev", "640x480", false, "0"), true));
        gfx_set_rendering_enabled(true);
    }

    static std::string cvar(const char* name) { return cvar_find(name)->get_string(); }
    std::string output_size() const {
        uint32_t width = 0, height = 0;
        oswindow_get_client_size(game.render_window, &width, &height);
        return std::to_string(width) + "x" + std::to_string(height);
    }
};

TEST_F(GameCommandsTest, UsageErrorsFailTheCommand) {
    const std::pair<const char*, const char*> cases[] = {
        {"g_mode scripted dev 320x200",
         "Unable to change mode - not enough parameters. Usage: g_mode driver device resolution "
         "fullscreen [msaa]."},
        {"g_mode scripted dev 320x200 0 4 extra",
         "Unable to change mode - not enough parameters. Usage: g_mode driver device resolution "
         "fullscreen [msaa]."},
        {"g_msaa", "Unable to change msaa level - expecting exactly one numeric parameter: g_msaa "
                   "sample-count"},
        {"g_msaa 2 4", "Unable to change msaa level - expecting exactly one numeric parameter: "
                       "g_msaa sample-count"},
        {"g_path", "Unable to change path - not enough parameters - usage: g_path path"},
    };
    for (const auto& [line, error] : cases) {
        SCOPED_TRACE(line);
        captured_messages_t messages;
        EXPECT_EQ(cmd_execute(line, CMD_NOW), CMD_FAILED);
        EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{error});
    }
    EXPECT_EQ(output_size(), "640x480");
    EXPECT_EQ(cmd_execute("pause", CMD_NOW), CMD_DONE);
}

TEST_F(GameCommandsTest, ModeSwitchWritesTheCvarsItWasGiven) {
    EXPECT_EQ(cmd_execute("g_mode scripted dev 320x200 0", CMD_NOW), CMD_DONE);
    EXPECT_EQ(output_size(), "320x200");
    EXPECT_EQ(cvar("r_mode"), "320x200");
    EXPECT_EQ(cvar("r_fullscreen"), "0");
    EXPECT_EQ(cvar("r_msaa"), "4"); // kept without a fifth value
    EXPECT_EQ(game.video_mode.multisample, 4u);
    EXPECT_FLOAT_EQ(game.aspect, 1.6f);

    EXPECT_EQ(cmd_execute("g_mode scripted dev 256x256 0 2", CMD_NOW), CMD_DONE);
    EXPECT_EQ(cvar("r_msaa"), "2");
    EXPECT_EQ(game.video_mode.multisample, 2u);
    // The driver and device cvars stay as they were.
    EXPECT_EQ(cvar("r_driver"), "gl");

    EXPECT_EQ(cmd_execute("g_msaa 0x4", CMD_NOW), CMD_DONE);
    EXPECT_EQ(cvar("r_msaa"), "0x4");
    EXPECT_EQ(game.video_mode.multisample, 4u);
    EXPECT_EQ(output_size(), "256x256");
}

TEST_F(GameCommandsTest, FailedSwitchGoesBackToThePreviousMode) {
    captured_messages_t messages;
    EXPECT_EQ(cmd_execute("g_mode nosuch dev 320x200 0 2", CMD_NOW), CMD_DONE);
    EXPECT_TRUE(messages.has("Failed to switch video mode.", MSG_ERROR));
    EXPECT_EQ(output_size(), "640x480");
    EXPECT_STREQ(game.video_mode.driver, "scripted");
    EXPECT_EQ(cvar("r_mode"), "800x600x32x0");
    EXPECT_EQ(cvar("r_msaa"), "4");

    device.format_answers = {false, false, false, false, true};
    EXPECT_EQ(cmd_execute("g_msaa 2", CMD_NOW), CMD_DONE);
    EXPECT_TRUE(messages.has("Failed to switch multisampling anti-aliasing level.", MSG_ERROR));
    EXPECT_NE(game.context, nullptr);
    EXPECT_EQ(cvar("r_msaa"), "4");
}

// While a full-screen game is inactive its mode stays given up: a switch opens the new mode,
// gives it up again, and reactivation opens it once.
TEST_F(GameCommandsTest, SwitchWhileTheModeIsGivenUpLeavesOneModeOnReactivation) {
    device.modes = {{640, 480, 32, limit}, {320, 200, 32, limit}};
    ASSERT_EQ(cmd_execute("g_mode scripted dev 640x480x32 1", CMD_NOW), CMD_DONE);
    ASSERT_TRUE(game.activate(false));
    ASSERT_TRUE(game.video_released);
    for (const char* line :
         {"g_mode scripted dev 320x200x32 1", "g_msaa 2", "g_mode nosuch dev 320x200x32 1"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(cmd_execute(line, CMD_NOW), CMD_DONE);
        EXPECT_EQ(game.device, nullptr);
        EXPECT_EQ(game.render_window, nullptr);
    }
    EXPECT_EQ(cvar("r_mode"), "320x200x32");
    EXPECT_EQ(cvar("r_msaa"), "2");
    ASSERT_TRUE(game.activate(true));
    EXPECT_EQ(output_size(), "320x200");
    EXPECT_EQ(game.video_mode.multisample, 2u);
    EXPECT_EQ(log.named("context_create").size(), log.named("context_destroy").size() + 1);
    EXPECT_EQ(log.named("init").size(), log.named("shutdown").size() + 1);
    size_t windows = 0;
    for (const auto& window : host.windows)
        windows += window->user != nullptr;
    EXPECT_EQ(windows, 3u); // main, placeholder, render
}

// Full screen is asked for by exactly "1"; the cvar keeps the text as given.
TEST_F(GameCommandsTest, ModeSwitchIsFullScreenForExactlyOne) {
    device.modes = {{320, 200, 32, limit}};
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {"0", false}, {"2", false}, {"01", false}, {"10", false}, {"1", true},
    };
    for (const auto& [text, fullscreen] : cases) {
        SCOPED_TRACE(text);
        const std::string line = std::string("g_mode scripted dev 320x200x32 ") + text;
        EXPECT_EQ(cmd_execute(line.c_str(), CMD_NOW), CMD_DONE);
        EXPECT_EQ(game.video_mode.fullscreen, fullscreen);
        EXPECT_EQ(cvar("r_fullscreen"), text);
    }
}

// A switched mode reloads the static reflection textures and, with "g_reflection" on, lets
// them show the new cube maps.
TEST_F(GameCommandsTest, ModeSwitchAliasesTheReflectionTexturesByTheCvar) {
    for (const char* reflection : {"1", "0"}) {
        SCOPED_TRACE(reflection);
        ASSERT_TRUE(cvar_find("g_reflection")->set(reflection));
        ASSERT_EQ(cmd_execute("g_mode scripted dev 320x200 0", CMD_NOW), CMD_DONE);
        for (uint32_t i = 0; i < GAME_REFLECTION_COUNT; ++i) {
            c_item_t* texture = game.reflection_textures[i].get();
            ASSERT_NE(texture, nullptr);
            ASSERT_NE(game.cube_maps[i].texture.get(), nullptr);
            EXPECT_EQ(texture->resolve(),
                      reflection[0] == '1' ? game.cube_maps[i].texture.get() : texture);
        }
    }
}

TEST_F(GameCommandsTest, PathSwitchChoosesAgain) {
    EXPECT_EQ(game.render_path, 5u);
    EXPECT_EQ(cmd_execute("g_path 3", CMD_NOW), CMD_DONE);
    EXPECT_EQ(cvar("r_path"), "3");
    EXPECT_EQ(game.render_path, 3u);
    EXPECT_EQ(cmd_execute("g_path 22", CMD_NOW), CMD_DONE); // not offered: ARB1
    EXPECT_EQ(game.render_path, 3u);
}

// The capture is served at the next frame, before that frame's present.
TEST_F(GameCommandsTest, ScreenshotSavesTheNextFrame) {
    png_screenshot_counter = 0;
    EXPECT_EQ(cmd_execute("screenshot", CMD_NOW), CMD_DONE);
    const std::filesystem::path saved = host_path("/home/screenshot/omb_00000.png");
    EXPECT_FALSE(std::filesystem::exists(saved));
    log.clear();
    game.handler();
    ASSERT_GE(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[1], "read_pixels Dev 0,640,480,0");
    EXPECT_EQ(log.named("present").size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(saved));
    EXPECT_FALSE(std::filesystem::exists(host_path("/home/screenshot/omb_00001.png")));
}

// A frame without pixels holds the capture back, with no image refused on the way; the first
// frame that has pixels serves it. Requests beyond the pending limit fail the command.
TEST_F(GameCommandsTest, ScreenshotWaitsForAFrameWithPixelsAndRefusesTooMany) {
    png_screenshot_counter = 0;
    auto* context = static_cast<render_fake::fake_context_t*>(game.context);
    context->output_height = 0;
    captured_messages_t messages;
    EXPECT_EQ(cmd_execute("screenshot", CMD_NOW), CMD_DONE);
    log.clear();
    game.handler();
    EXPECT_EQ(gfx_pending_captures(), 1u);
    EXPECT_TRUE(log.named("read_pixels").empty());
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());

    for (uint32_t i = 1; i < GFX_CAPTURES_MAX; ++i)
        EXPECT_EQ(cmd_execute("screenshot", CMD_NOW), CMD_DONE);
    EXPECT_EQ(cmd_execute("screenshot", CMD_NOW), CMD_FAILED);
    EXPECT_EQ(
        messages.texts(MSG_ERROR),
        std::vector<std::string>{"[gfx] Capture request refused: 4 captures are pending already."});

    context->output_height = 480;
    game.handler();
    EXPECT_EQ(gfx_pending_captures(), 0u);
    for (uint32_t i = 0; i <= GFX_CAPTURES_MAX; ++i) {
        const std::string name = "/home/screenshot/omb_0000" + std::to_string(i) + ".png";
        EXPECT_EQ(std::filesystem::exists(host_path(name)), i < GFX_CAPTURES_MAX) << name;
    }
    EXPECT_EQ(messages.texts(MSG_ERROR).size(), 1u);
}

// The game with the UI manager and one window, 400 x 200 units kept centred on the screen.
class GameUiCommandsTest : public GameCommandsTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(GameCommandsTest::SetUp());
        game_units_acquire(); // the UI's unit types
        ui::create_manager();
        ASSERT_NE(ui::manager(), nullptr);
        write_file("/w.sii", "SiiNunit\n{\nui::window : .w {\n coords_r: 400\n coords_t: 200\n"
                             " keep_aspect: center\n}\n}\n");
        ui::set_screen_size(1280, 720);
        window = ui::manager()->load_script("/w.sii", "w", "", 0);
        ASSERT_NE(window, nullptr);
        owned = window;
    }
    void TearDown() override {
        if (ui::process_t* manager = ui::manager()) {
            manager->visible_windows.clear();
            manager->hidden_windows.clear();
        }
        owned.reset();
        unit_flush_deferred_destroy();
        GameCommandsTest::TearDown();
        game_units_release();
    }

    ui::window_u* window = nullptr;
    owner_ptr_t<unit_base_t> owned;
};

// Commands that change the picture's size, samples or path, and "g_ui_recache" itself, make
// every window lay itself out again for the screen as it is now.
TEST_F(GameUiCommandsTest, VideoCommandsRecacheEveryWindow) {
    EXPECT_EQ(window->space.width, 1365u);
    uint32_t screen = 1024;
    for (const char* line : {"g_ui_recache", "g_mode scripted dev 320x200 0", "g_msaa 2",
                             "g_path 3", "g_ui_recache"}) {
        SCOPED_TRACE(line);
        ui::set_screen_size(screen, screen == 1024 ? 768 : 720);
        EXPECT_EQ(cmd_execute(line, CMD_NOW), CMD_DONE);
        EXPECT_EQ(window->space.width, screen == 1024 ? 1024u : 1365u);
        screen = screen == 1024 ? 1280 : 1024;
    }
    // A usage error changes nothing.
    ui::set_screen_size(1280, 720);
    EXPECT_EQ(cmd_execute("g_msaa", CMD_NOW), CMD_FAILED);
    EXPECT_EQ(window->space.width, 1024u);
}

// The player's HUD window is hidden for the frame a screenshot takes and shown again after it; a
// hidden HUD stays hidden.
struct hud_controller_t : game_controller_t {
    void update_always() override {}
    void update() override {}
    void prerender() override {}
    void render() override {}
    ui::window_u* hud_window() override { return hud; }
    ui::window_u* hud = nullptr;
};

TEST_F(GameUiCommandsTest, ScreenshotHidesTheHudForItsFrame) {
    png_screenshot_counter = 0;
    auto* controller = new hud_controller_t;
    controller->hud = window;
    game.controller.reset(controller);
    ui::manager()->show_window(window, 0);
    ASSERT_TRUE(window->is_visible());

    EXPECT_EQ(cmd_execute("screenshot", CMD_NOW), CMD_DONE);
    EXPECT_FALSE(window->is_visible());
    game.handler();
    EXPECT_TRUE(std::filesystem::exists(host_path("/home/screenshot/omb_00000.png")));
    EXPECT_TRUE(window->is_visible());

    ui::manager()->hide_window(window);
    EXPECT_EQ(cmd_execute("screenshot", CMD_NOW), CMD_DONE);
    game.handler();
    EXPECT_TRUE(std::filesystem::exists(host_path("/home/screenshot/omb_00001.png")));
    EXPECT_FALSE(window->is_visible());
}

} // namespace
} // namespace kelvo
