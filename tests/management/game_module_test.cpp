#include "effects/decals/btr_resource.h"
#include "kernel/cmd/cmd.h"
#include "kernel/module/app_modules.h"
#include "kernel/process/process.h"
#include "kernel/resource_test_fixture.h"
#include "management/game_local.h"
#include "models/model_anim.h"
#include "render/draw/r_dyntex.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_substance.h"
#include "ufs/ufs.h"
#include "ui/markup/kmt_buffer.h"
#include "units/def/def_unit.h"
#include "units/unit_names.h"
#include "units/unit_system.h"

#include "../../tools/modelwrite.h"

#include "units/unit_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// The module's guard holds the memory server: every test runs on one.
class GameModuleTest : public resource_fixture {
  protected:
    std::set<std::string> item_names() const {
        std::set<std::string> names;
        for (const memory_manager_t::item_bucket_t& bucket : manager().buckets)
            for (const c_item_t* item = bucket.head; item; item = item->bucket_next)
                names.insert(item->name());
        return names;
    }
};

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

// The unit system the load makes knows the parameter packet and UI types from the start, and
// the load names the UI's template manager.
TEST_F(GameModuleTest, OwnUnitSystemKnowsThePacketTypes) {
    ASSERT_TRUE(game_get_dl_ops()->load(0, nullptr));
    unit_system_t* made = get_default_unit_system();
    ASSERT_NE(made, nullptr);
    for (const char* name : {"parameter_packet_holder", "pp_ortho_camera", "pp_frustum_camera",
                             "pp_model", "pp_model_identity", "pp_fog", "ui::view", "ui::group",
                             "ui::window", "ui::handler", "ui::template_manager", "ui::text",
                             "ui::text_template", "ui::text_common", "ui::button_template"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(made->bank->find(string(name)), nullptr);
    }
    unit_t* templates = unit_find_by_name("ui.template.manager");
    ASSERT_NE(templates, nullptr);
    EXPECT_EQ(templates->get_descriptor()->type_name, std::string("ui::template_manager"));
    EXPECT_TRUE(game_get_dl_ops()->unload(0, 0));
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
// when it is asked to stop. Its construction starts kmt text (the global item buffer) and the
// first stop stage frees it.
TEST_F(GameModuleTest, GuardUpdatesDynamicTexturesWhileRunning) {
    ASSERT_TRUE(game_get_dl_ops()->load(0, nullptr));
    EXPECT_EQ(gfx_queue_count(), 9u);
    EXPECT_EQ(kmt_global_buffer().capacity, KMT_GLOBAL_BUFFER_SIZE);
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
    EXPECT_EQ(kmt_global_buffer().capacity, 0u);
    dynamic_texture_remove(&recorder);
    vprocess_run();
    EXPECT_TRUE(game_get_dl_ops()->unload(0, 0));
}

// Stop stage 2 destroys the unreferenced items of the game's own resource class and nothing
// else: not its referenced items, not the unreferenced items of other classes, and nothing at
// all while the module has no class of its own.
TEST_F(GameModuleTest, GuardStopStage2FlushesUnreferencedItemsOfOneClass) {
    ASSERT_TRUE(game_get_dl_ops()->load(0, nullptr));
    vprocess_t* guard = vprocess_find("__dl_guard");
    ASSERT_NE(guard, nullptr);
    // The guard's own items (the water-noise texture) stay: they are referenced.
    const std::set<std::string> before = item_names();
    for (const char* path : {"/a.def", "/b.def", "/kept.def"})
        write_file(path, "def x { y: 1 }\n");
    write_file("/raw.bin", "raw bytes");
    for (const char* path : {"/a.def", "/b.def"})
        ASSERT_NE(mm_get_resource(MM_GET_LOADED, string(path), &def_u::descriptor, 0), nullptr);
    c_item_ptr_t kept(mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string("/kept.def"),
                                      &def_u::descriptor, 0));
    kept->drop_reference(); // the pointer's reference stays
    ASSERT_NE(mm_get_resource(MM_GET_LOADED, string("/raw.bin"), nullptr, 0), nullptr);
    std::set<std::string> all = before;
    all.insert({"/a.def", "/b.def", "/kept.def", "/raw.bin"});
    std::set<std::string> flushed = all;
    flushed.erase("/a.def");
    flushed.erase("/b.def");

    struct stage_case_t {
        const unit_descriptor_t* cls;
        std::set<std::string> left;
    };
    const stage_case_t cases[] = {{nullptr, all}, {&def_u::descriptor, flushed}};
    for (const stage_case_t& c : cases) {
        SCOPED_TRACE(c.cls ? "def class" : "no class");
        game_set_flushed_resource_class(c.cls);
        guard->stop_state = VPROCESS_STOPPING;
        guard->system();
        guard->stop_state = VPROCESS_RUNNING;
        EXPECT_EQ(item_names(), c.left);
    }
    game_set_flushed_resource_class(nullptr);
    kept.reset();
    vprocess_stop_all();
    vprocess_run();
    EXPECT_TRUE(game_get_dl_ops()->unload(0, 0));
}

// The collision groups come from the substances' definitions in slot order; substances without
// a definition, without its object or with a name that is not a file name get no entry. A second
// read replaces the first without a second reference on the substance table, and the release
// leaves no reference into the freed groups even when the table outlives the game's hold.
TEST_F(GameModuleTest, MaterialCollisionGroupsFromSubstanceDefinitions) {
    write_file("/material/material.db", "0 : none\n1 : asphalt\n2 : grass\n3 : wood\n"
                                        "4 : a/b\n5 : broken\n7 : sand\n");
    write_file("/def/material/asphalt.def", "def material {\n\tcol_group: 9\n}\n");
    write_file("/def/material/grass.def", "def surface { col_group: 3 }\n");
    write_file("/def/material/broken.def", "def material { col_group: }\n");
    write_file("/def/material/sand.def", "def material { col_group: 14 }\n");
    write_file("/def/a/b.def", "def material { col_group: 5 }\n");
    captured_messages_t messages;
    game_proc_t game;

    for (int read = 1; read <= 2; ++read) {
        SCOPED_TRACE(read);
        game.load_material_groups();
        ASSERT_EQ(game.collision_group_count, 2u);
        EXPECT_EQ(game.collision_groups[0], 9);
        EXPECT_EQ(game.collision_groups[1], 14);
        for (uint32_t slot = 0; slot < SUBSTANCE_SLOTS; ++slot) {
            SCOPED_TRACE(slot);
            const int32_t* expected = slot == 1   ? &game.collision_groups[0]
                                      : slot == 7 ? &game.collision_groups[1]
                                                  : nullptr;
            EXPECT_EQ(substance_collision_group(slot), expected);
        }
    }
    EXPECT_TRUE(messages.has("[game] Substance 'asphalt' collides as group 9.", MSG_INFO));
    EXPECT_TRUE(messages.has("[game] Substance 'sand' collides as group 14.", MSG_INFO));
    EXPECT_TRUE(messages.has("[game] Material collision groups: 2 of 7 substances.", MSG_INFO));
    EXPECT_TRUE(messages.has(
        "[game] Substance 'a/b' is not a file name; it has no collision group.", MSG_ERROR));

    substance_load(); // another holder keeps the table
    game.release_material_groups();
    EXPECT_EQ(game.collision_groups, nullptr);
    EXPECT_EQ(game.collision_group_count, 0u);
    EXPECT_EQ(substance_count(), 7u);
    EXPECT_EQ(substance_collision_group(1), nullptr);
    EXPECT_EQ(substance_collision_group(7), nullptr);
    substance_release();
    EXPECT_EQ(substance_count(), 0u);
    game.release_material_groups(); // nothing held: nothing
    EXPECT_EQ(substance_count(), 0u);
    mm_flush_unused(nullptr);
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

// A loaded model resource holds the module's guard: asked to stop, the guard waits in its
// second stop stage until the resource goes, and only then finishes.
TEST_F(GameModuleTest, LoadedModelResourceHoldsTheGuardUntilItGoes) {
    model_write::animation_t swing;
    swing.durations = {0.5f};
    swing.track_bones = {0};
    swing.keys = {{{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0}, {1, 1, 1}}};
    write_file("/a.kma", model_write::write_animation(swing));

    ASSERT_TRUE(game_get_dl_ops()->load(0, nullptr));
    vprocess_t* guard = vprocess_find("__dl_guard");
    ASSERT_NE(guard, nullptr);
    ASSERT_EQ(guard->hold_count, 0);
    // Referenced, so that the memory server's own stop does not flush it.
    c_item_t* model = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string("/a.kma"),
                                      &model_anim_u::descriptor, 0);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(guard->hold_count, 1);

    vprocess_stop_all();
    for (int i = 0; i < 5; ++i)
        vprocess_tick();
    ASSERT_EQ(vprocess_find("__dl_guard"), guard);
    EXPECT_EQ(guard->stop_state, uint32_t(VPROCESS_STOPPING));

    model->drop_reference();
    mm_flush_unused(&model_anim_u::descriptor);
    unit_flush_deferred_destroy();
    EXPECT_EQ(guard->hold_count, 0);
    for (int i = 0; i < 3; ++i)
        vprocess_tick();
    EXPECT_EQ(vprocess_find("__dl_guard"), nullptr);
    vprocess_run();
    EXPECT_TRUE(game_get_dl_ops()->unload(0, 0));
}

// While the module is loaded ".btr" files load as k-DOP trees that hold the guard, and the
// guard's stop stage 2 destroys them once unreferenced; after the unload the extension is
// nobody's.
TEST_F(GameModuleTest, BtrResourcesLoadWhileTheModuleIsLoaded) {
    const std::string leaf("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 27);
    write_file("/t.btr", leaf);
    ASSERT_TRUE(game_get_dl_ops()->load(0, nullptr));
    vprocess_t* guard = vprocess_find("__dl_guard");
    ASSERT_NE(guard, nullptr);
    c_item_t* tree = mm_get_resource(MM_GET_LOADED, string("/t.btr"), nullptr, 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->unit.get()->is_kind_of(&kdop_u::descriptor));
    EXPECT_EQ(guard->hold_count, 1);
    guard->stop_state = VPROCESS_STOPPING;
    guard->system();
    guard->stop_state = VPROCESS_RUNNING;
    unit_flush_deferred_destroy();
    EXPECT_EQ(item_names().count("/t.btr"), 0u);
    EXPECT_EQ(guard->hold_count, 0);
    EXPECT_TRUE(game_get_dl_ops()->unload(0, 0));

    c_item_t* after = mm_get_resource(MM_GET_NAMED, string("/t.btr"), nullptr, 0);
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(after->unit.get()->is_kind_of(&kdop_u::descriptor));
}

} // namespace
} // namespace kelvo
