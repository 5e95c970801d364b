// The game process's frame step on a recording device: the calls of one frame with and
// without a controller, the frame statistics lines, and the activation of a windowed and a
// full-screen game.
#include "effects/packets/rpp_packets.h"
#include "input/input.h"
#include "kernel/cvar/cvar.h"
#include "kernel/sys/sys.h"
#include "kernel/sys/sys_local.h"
#include "kernel/sys_messages.h"
#include "management/game_video_fixture.h"
#include "platform/plat_time.h"
#include "render/draw/r_proto.h"
#include "render/front/r_viewport.h"
#include "sound/sound.h"
#include "sound/sound_device.h"
#include "units/unit_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvo {
namespace {

struct recording_controller_t : game_controller_t {
    explicit recording_controller_t(call_log_t* calls) : log(calls) {}
    void update_always() override { render_fake::record(log, "update_always"); }
    void update() override { render_fake::record(log, "update"); }
    void prerender() override { render_fake::record(log, "prerender"); }
    void render() override { render_fake::record(log, "render", gfx_view_depth()); }
    call_log_t* log;
};

// A sound device that only keeps its state.
struct silent_sound_device_t : sound::device_t {
    silent_sound_device_t() : sound::device_t("silent") {}
    bool detect() override { return true; }
    bool init() override {
        state = HW_DEVICE_ACTIVE;
        return true;
    }
    const char* system_name() const override { return "silent"; }
    const char* hardware_name() const override { return "silent"; }

  protected:
    sound::buffer_t* new_buffer() override { return nullptr; }
};

class GameFrameTest : public game_video_fixture {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(game_video_fixture::SetUp()); }

    void open(const char* mode, bool fullscreen) {
        ASSERT_TRUE(game.open_video_mode(
            video_mode_desc_make("scripted", "dev", mode, fullscreen, "0"), true));
        gfx_set_rendering_enabled(true);
        log.clear();
    }
    // The calls of one frame step, without the queries the frame makes of the context.
    std::vector<std::string> frame() {
        log.clear();
        game.handler();
        std::vector<std::string> calls;
        for (const std::string& call : log.calls)
            if (call.rfind("get_output_size", 0) != 0 && call.rfind("query", 0) != 0)
                calls.push_back(call);
        return calls;
    }
};

// 640 x 480: the game view leaves floor(0.11 * 480 + 0.5) = 53 rows at the bottom and the top.
TEST_F(GameFrameTest, FrameWithoutControllerClearsToOpaqueBlack) {
    open("640x480", false);
    const std::vector<std::string> expected = {
        "present Dev",
        "begin_scene Dev",
        "set_viewport 0 640 480 0",
        "clear_color 0,0,0,1",
        "clear 1 1 1",
        "set_path 5",
        "set_viewport 0 640 427 53",
        "clear_color 0,0,0,1",
        "clear 1 1 1",
        "vertex_stream null", // the render queues' flush
        "index_stream null",
        "clear 0 1 1",
        "reset_state",
        "end_scene Dev",
    };
    EXPECT_EQ(frame(), expected);
    EXPECT_EQ(gfx_view_depth(), 0u);
}

TEST_F(GameFrameTest, ControllerRunsItsStepsAroundTheFrame) {
    open("640x480", false);
    game.controller.reset(new recording_controller_t(&log));
    const std::vector<std::string> expected = {
        "update_always",
        "update",
        "present Dev",
        "begin_scene Dev",
        "prerender",
        "set_viewport 0 640 480 0",
        "clear_color 0,0,0,1",
        "clear 1 1 1",
        "set_path 5",
        "set_viewport 0 640 427 53",
        "render 1", // inside the pushed game viewport
        "vertex_stream null",
        "index_stream null",
        "clear 0 1 1",
        "reset_state",
        "end_scene Dev",
    };
    EXPECT_EQ(frame(), expected);

    // The frame pause counter holds the update only; without rendering only the always-step
    // runs.
    game.pause[GAME_PAUSE_FRAME] = 1;
    EXPECT_EQ(frame().at(1), "present Dev");
    game.pause[GAME_PAUSE_FRAME] = 0;
    gfx_set_rendering_enabled(false);
    EXPECT_EQ(frame(), std::vector<std::string>{"update_always"});
}

// Raising and lowering move the three counters together; lowering a counter at 0 keeps it at 0
// instead of wrapping into a pause that never ends.
TEST_F(GameFrameTest, PauseCountersRiseTogetherAndStopAtZero) {
    game.pause[GAME_PAUSE_PAGING] = 1;
    game.raise_pause();
    EXPECT_EQ(game.pause[GAME_PAUSE_PAGING], 2u);
    EXPECT_EQ(game.pause[GAME_PAUSE_UPDATE], 1u);
    EXPECT_EQ(game.pause[GAME_PAUSE_FRAME], 1u);
    game.lower_pause();
    game.lower_pause();
    EXPECT_EQ(game.pause[GAME_PAUSE_PAGING], 0u);
    EXPECT_EQ(game.pause[GAME_PAUSE_UPDATE], 0u);
    EXPECT_EQ(game.pause[GAME_PAUSE_FRAME], 0u);
}

// The controller draws with camera packets that hold the game viewport: the whole-window
// viewport of the clear is replaced before the render step.
TEST_F(GameFrameTest, CameraPacketsHoldTheGameViewportDuringTheRenderStep) {
    struct viewport_controller_t : game_controller_t {
        void update_always() override {}
        void update() override {}
        void prerender() override {}
        void render() override {
            width = rpp_camera->width;
            height = rpp_camera->height;
        }
        float width = 0.0f;
        float height = 0.0f;
    };
    open("640x480", false);
    unit_bank_t bank;
    unit_system_t system(&bank);
    set_default_unit_system(&system);
    rpp_camera =
        static_cast<pp_frustum_camera_u*>(create_unit_default(&pp_frustum_camera_u::descriptor));
    rpp_map_camera =
        static_cast<pp_frustum_camera_u*>(create_unit_default(&pp_frustum_camera_u::descriptor));
    auto* controller = new viewport_controller_t;
    game.controller.reset(controller);
    frame();
    EXPECT_EQ(controller->width, 640.0f);
    EXPECT_EQ(controller->height, 374.0f);
    EXPECT_EQ(rpp_map_camera->height, 374.0f);
    EXPECT_EQ(rpp_camera->flag, 1);
    game.controller.reset();
    rpp_camera.reset();
    rpp_map_camera.reset();
    unit_flush_deferred_destroy();
    set_default_unit_system(nullptr);
}

// What a controller queues is drawn in the game viewport and released by the frame itself.
TEST_F(GameFrameTest, FrameFlushesTheQueuedProtosInsideTheGameViewport) {
    struct queueing_controller_t : recording_controller_t {
        using recording_controller_t::recording_controller_t;
        void render() override {
            recording_controller_t::render();
            gfx_queue_proto_in(proto, gfx_get_queue(3));
        }
        r_proto_t* proto = nullptr;
    };
    ASSERT_TRUE(gfx_create_queues());
    open("640x480", false);
    auto* controller = new queueing_controller_t(&log);
    controller->proto = gfx_proto_create();
    game.controller.reset(controller);

    const std::vector<std::string> calls = frame();
    const auto render = std::find(calls.begin(), calls.end(), "render 1");
    ASSERT_NE(render, calls.end());
    const std::vector<std::string> after(render + 1, render + 5);
    EXPECT_EQ(after, (std::vector<std::string>{"draw_render_items", "vertex_stream null",
                                               "index_stream null", "clear 0 1 1"}));
    EXPECT_EQ(gfx_get_queue(3)->protos.count(), 0u);
    EXPECT_EQ(controller->proto->flags & R_PROTO_QUEUED, 0u);
    EXPECT_EQ(controller->proto->references, 1); // the creator's

    gfx_proto_release(controller->proto);
    gfx_free_queues();
}

TEST_F(GameFrameTest, StatisticsLinesGoToTheConsoleAndTheCountersRestart) {
    open("640x480", false);
    r_context_base_t* context = game.context;
    {
        captured_messages_t messages;
        frame();
        EXPECT_TRUE(messages.texts(MSG_CONSOLE).empty());
    }
    context->stats[R_STAT_TRIANGLES] = 3000;
    context->stats[R_STAT_VERTICES] = 9000;
    context->stats[R_STAT_DRAW_CALLS] = 7;
    for (uint32_t i = 0; i < 6; ++i)
        context->stats[R_STAT_DRIVER_0 + i] = (i + 1) * 1048576 / 2;
    cvar_find("g_fps")->set("1");
    cvar_find("g_texture_usage_stats")->set("1");
    captured_messages_t messages;
    frame();
    // No real time has passed in the test: 0 ms and 0 frames per second.
    const std::vector<std::string> expected = {
        "0.0  \tms / 0.0   fps\t/ tc:3000\t/ vc:9000 / dc:7 / TPS: 0.0   M",
        "Tss: 0.500M (1.000M) / Tuniq: 1.500M (2.000M) / Treq: 2.500M (3.000M)",
    };
    EXPECT_EQ(messages.texts(MSG_CONSOLE), expected);
    EXPECT_EQ(context->stats[R_STAT_TRIANGLES], 0u);
    EXPECT_EQ(context->stats[R_STAT_DRAW_CALLS], 0u);
}

// Left Alt and F4 held together post "quit" on the game's queue in every frame they are held.
TEST_F(GameFrameTest, AltF4PostsQuitEveryFrameBothAreHeld) {
    open("640x480", false);
    ASSERT_TRUE(cmd_queue_register(&game.command_queue, GAME_QUEUE_ID));
    // While "quit" waits on the queue the controller's pending work holds it back.
    struct busy_controller_t : recording_controller_t {
        using recording_controller_t::recording_controller_t;
        uint32_t pending_work() const override { return 1; }
    };
    game.controller.reset(new busy_controller_t(nullptr));
    inp_trigger_t* alt = inp_get_trigger(56);
    inp_trigger_t* f4 = inp_get_trigger(62);
    const std::pair<bool, bool> held[] = {{true, false}, {false, true}, {true, true}, {true, true}};
    const uint32_t pending[] = {0, 0, 1, 2};
    for (size_t i = 0; i < 4; ++i) {
        alt->down = held[i].first;
        f4->down = held[i].second;
        frame();
        EXPECT_EQ(game.command_queue.lines.count(), pending[i]) << i;
    }
    alt->down = f4->down = 0;
    cmd_queue_unregister(&game.command_queue);
}

TEST_F(GameFrameTest, WindowedGameKeepsRenderingWhileInactive) {
    open("640x480", false);
    ASSERT_TRUE(game.activate(false));
    EXPECT_TRUE(gfx_is_rendering_enabled());
    EXPECT_FALSE(game.video_released);
    EXPECT_NE(game.context, nullptr);
    EXPECT_TRUE(log.named("context_destroy").empty());
    ASSERT_TRUE(game.activate(true));
    EXPECT_TRUE(log.named("mode_init").empty());
}

TEST_F(GameFrameTest, FullScreenGameGivesUpItsModeUntilReactivated) {
    device.modes = {{640, 480, 32, 0}};
    open("640x480x32x0", true);
    ASSERT_TRUE(game.activate(false));
    EXPECT_FALSE(gfx_is_rendering_enabled());
    EXPECT_TRUE(game.video_released);
    EXPECT_EQ(game.context, nullptr);
    EXPECT_EQ(log.named("mode_shutdown").size(), 1u);
    EXPECT_EQ(host.windows[2]->minimised, true); // the placeholder keeps the task bar entry
    EXPECT_EQ(frame(), std::vector<std::string>{});

    ASSERT_TRUE(game.activate(true));
    EXPECT_TRUE(gfx_is_rendering_enabled());
    EXPECT_FALSE(game.video_released);
    EXPECT_NE(game.context, nullptr);
    EXPECT_EQ(log.named("mode_init"), std::vector<std::string>{"mode_init Dev 0 0 1"});

    // A mode that cannot be restored is the caller's no-graphics stop.
    ASSERT_TRUE(game.activate(false));
    device.mode_answers = {false};
    EXPECT_FALSE(game.activate(true));
    EXPECT_EQ(game.context, nullptr);
}

// Deactivation suspends the sound device, and a full-screen game's input with its mode, the
// mouse capture included; reactivation brings back both.
TEST_F(GameFrameTest, ActivationSuspendsAndResumesInputAndSound) {
    silent_sound_device_t sound;
    ASSERT_TRUE(snd_select_device(&sound));
    device.modes = {{640, 480, 32, 0}};
    struct case_t {
        const char* mode;
        bool fullscreen;
        bool input_while_inactive;
    } cases[] = {{"640x480", false, true}, {"640x480x32x0", true, false}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.mode);
        open(c.mode, c.fullscreen);
        inp_set_active(true);
        inp_set_mouse_capture(true);
        ASSERT_TRUE(game.activate(false));
        EXPECT_EQ(sound.state, HW_DEVICE_SUSPENDED);
        EXPECT_EQ(inp_is_active(), c.input_while_inactive);
        EXPECT_EQ(inp_get_mouse_capture(), c.input_while_inactive);
        inp_set_active(false); // as the focus loss itself does
        ASSERT_TRUE(game.activate(true));
        EXPECT_EQ(sound.state, HW_DEVICE_ACTIVE);
        EXPECT_TRUE(inp_is_active());
        EXPECT_TRUE(inp_get_mouse_capture());
        inp_set_mouse_capture(false);
        game.close_video();
    }
    snd_select_device(nullptr);
    inp_set_active(true);
}

uint64_t frame_counter = 0;
bool frame_clock_read(uint64_t* counter) {
    *counter = frame_counter;
    return true;
}
plat_clock_t frame_clock{1000000, frame_clock_read};

// The frame step fades the music by the game's time step (frames of 1/16 s): half way after
// 1.5 s, gone at 3 s.
TEST_F(GameFrameTest, FrameStepFadesTheMusicOverThreeSecondsOfGameTime) {
    frame_counter = 1000;
    plat_time_set_clock(&frame_clock);
    timer_init();
    sys_timers_create();
    game.start_music(false);
    const link_ptr_t<sound_u> music(game.music.get());
    const auto one_and_a_half_seconds = [this] {
        for (int i = 0; i < 24; ++i) {
            frame_counter += 62500;
            sys_timers_tick();
            game.handler();
        }
    };
    game.fade_out_music();
    one_and_a_half_seconds();
    ASSERT_NE(music.get(), nullptr);
    EXPECT_FLOAT_EQ(music->params.volume, 0.5f);
    one_and_a_half_seconds();
    EXPECT_EQ(music.get(), nullptr);
    plat_time_set_clock(nullptr);
    timer_init();
}

} // namespace
} // namespace kelvo
