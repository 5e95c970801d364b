#include "kernel/cmd/cmd.h"
#include "kernel/module/app_modules.h"
#include "kernel/process/process.h"
#include "kernel/resource_test_fixture.h"
#include "management/game_local.h"
#include "render/draw/r_dyntex.h"
#include "render/draw/r_proto.h"
#include "ufs/ufs.h"
#include "units/unit_system.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvo {
namespace {

// The module's guard holds the memory server: every test runs on one.
class GameModuleTest : public resource_fixture {};

struct step_recorder_t : dynamic_texture_t {
    void update(float dt) override { steps.push_back(dt); }
    std::vector<float> steps;
};

bool quit_on_game_queue() {
    const console_command_t* quit = cmd_find("quit");
    return quit && quit->queue_id == GAME_QUEUE_ID;
}

// Loads count: the unit system made by the first load lives until the last unload, and the
// game's commands exist exactly while the module is loaded.
TEST_F(GameModuleTest, LoadsNestAroundTheirOwnUnitSystem) {
    dl_ops_t* game = game_get_dl_ops();
    ASSERT_EQ(get_default_unit_system(), nullptr);
    EXPECT_TRUE(game->load(0, nullptr));
    unit_system_t* made = get_default_unit_system();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(quit_on_game_queue());

    EXPECT_TRUE(game->load(0, nullptr));
    EXPECT_TRUE(game->unload(0, 0));
    EXPECT_EQ(get_default_unit_system(), made);
    EXPECT_TRUE(game->unload(0, 0));
    EXPECT_EQ(get_default_unit_system(), nullptr);
    EXPECT_EQ(cmd_find("quit"), nullptr);

    game_units_release(); // without users: nothing
    EXPECT_EQ(get_default_unit_system(), nullptr);
}

TEST_F(GameModuleTest, ForeignDefaultUnitSystemIsUsedAndKept) {
    unit_bank_t bank;
    unit_system_t system(&bank);
    set_default_unit_system(&system);
    EXPECT_TRUE(game_get_dl_ops()->load(0, nullptr));
    EXPECT_EQ(get_default_unit_system(), &system);
    EXPECT_TRUE(game_get_dl_ops()->unload(0, 0));
    EXPECT_EQ(get_default_unit_system(), &system);
    set_default_unit_system(nullptr);
}

TEST_F(GameModuleTest, StartAnswersOnlyItsActions) {
    EXPECT_TRUE(game_get_dl_ops()->start(0, 0, 1, 0));
    EXPECT_FALSE(game_get_dl_ops()->start(0, 0, 2, 0));
}

// The guard updates every dynamic texture once per tick with the game step while it runs, and
// takes its water-noise texture out of the list and frees the render queues that the load made
// when it is asked to stop.
TEST_F(GameModuleTest, GuardUpdatesDynamicTexturesWhileRunning) {
    ASSERT_TRUE(game_get_dl_ops()->load(0, nullptr));
    EXPECT_EQ(gfx_queue_count(), 9u);
    vprocess_t* guard = vprocess_find("__dl_guard");
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(guard->priority, 1000);

    step_recorder_t recorder;
    dynamic_texture_add(&recorder);
    vprocess_tick();
    vprocess_tick();
    ASSERT_EQ(recorder.steps.size(), 2u);
    EXPECT_FLOAT_EQ(recorder.steps[1], float(sys_game_dt()));

    vprocess_stop_all();
    vprocess_tick();
    EXPECT_EQ(recorder.steps.size(), 2u);
    EXPECT_EQ(gfx_queue_count(), 0u);
    dynamic_texture_remove(&recorder);
    vprocess_run();
    EXPECT_TRUE(game_get_dl_ops()->unload(0, 0));
}

// "quit" waits on queue 1 until the game's frame step runs it; it then asks every process to
// stop, and the game process shuts down from its own system step.
TEST_F(GameModuleTest, QuitRunsOnTheGameQueueAndStopsEveryProcess) {
    game_get_dl_ops()->load(0, nullptr);
    EXPECT_EQ(cmd_execute("quit", CMD_NOW), CMD_FAILED); // no game process yet

    auto* game = new game_proc_t;
    vprocess_register(game, nullptr);
    auto* other = new vprocess_t(0);
    vprocess_register(other, nullptr);
    EXPECT_STREQ(game->name, "game");
    EXPECT_EQ(game->priority, -100);
    ASSERT_TRUE(cmd_queue_register(&game->command_queue, GAME_QUEUE_ID));

    EXPECT_TRUE(cmd_post("quit", CMD_NOW));
    EXPECT_EQ(other->stop_state, VPROCESS_RUNNING);
    vprocess_tick();
    EXPECT_NE(other->stop_state, VPROCESS_RUNNING);
    // The game's shut-down unregistered its queue.
    EXPECT_FALSE(cmd_post("quit", GAME_QUEUE_ID));

    vprocess_run();
    EXPECT_EQ(game_proc_get(), nullptr);
    game_get_dl_ops()->unload(0, 0);
}

} // namespace
} // namespace kelvo
