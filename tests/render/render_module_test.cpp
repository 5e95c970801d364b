// The render module's processes and the present step, on the memory server of a temporary
// root folder.
#include "kernel/cvar/cvar.h"
#include "kernel/resource_test_fixture.h"
#include "kernel/startup/render_steps.h"
#include "render/gfx_front.h"
#include "render/r_state.h"
#include "render/render_fake.h"
#include "render/render_module.h"
#include "units/def/def_unit.h"
#include "units/tie/unit_resource_tie.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using namespace render_fake;
using strings = std::vector<std::string>;

class RenderModuleTest : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        gfx_init();
    }
    void TearDown() override {
        gfx_set_device(nullptr);
        vprocess_stop_all();
        vprocess_run();
        gfx_done();
        resource_fixture::TearDown();
    }

    vprocess_t* mm() const { return vprocess_find("mm"); }
    // Stops every process and runs the scheduler until all have gone.
    void stop_everything() {
        vprocess_stop_all();
        vprocess_run();
    }

    call_log_t log;
};

TEST_F(RenderModuleTest, CoreSetUpInstallsTheWorkingResourceTie) {
    render_core_setup();
    EXPECT_NE(dynamic_cast<resource_unit_tie_t*>(unit_resource_tie()), nullptr);
    render_core_shutdown();
    ASSERT_NE(unit_resource_tie(), nullptr);
    EXPECT_EQ(dynamic_cast<resource_unit_tie_t*>(unit_resource_tie()), nullptr);
}

TEST_F(RenderModuleTest, GuardHoldsMmAndTakesItsLoadersAlongWhenItStops) {
    const int32_t holds_before = mm()->hold_count;
    render_module_start();
    vprocess_t* guard = render_module_guard();
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(vprocess_find("__dl_guard"), guard);
    EXPECT_EQ(guard->priority, 1000);
    EXPECT_EQ(mm()->hold_count, holds_before + 1);

    write_file("/a.def", "x : 1\n");
    c_item_t* item = mm_get_resource(MM_GET_NAMED, string("/a.def"), nullptr, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->unit->is_kind_of(&def_u::descriptor));

    stop_everything();
    EXPECT_EQ(render_module_guard(), nullptr);
    // The ".def" loader went with the guard: registering it again succeeds.
    resource_loader_t again(".def", &def_u::descriptor);
    EXPECT_TRUE(mm_register_loader(&again));
    mm_unregister_loader(&again);
}

TEST_F(RenderModuleTest, StartingTheDevicesMakesTheRenderProcessOnce) {
    fake_driver_t first("first", &log), second("second", &log);
    first.device_names = {"a"};
    second.device_names = {"b"};
    gfx_register_driver(&first);
    gfx_register_driver(&second);
    gfx_start_devices();
    vprocess_t* process = gfx_render_process();
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(vprocess_find("__rend_proc"), process);
    EXPECT_EQ(process->priority, 0);
    EXPECT_EQ(log.calls,
              (strings{"create_devices first", "probe a", "create_devices second", "probe b"}));

    // Render states hold the process while attached; the stop flushes them first.
    c_item_t* state = mm_get_resource(MM_GET_NAMED, string("/pass.rs"), nullptr, 0);
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->unit->is_kind_of(&r_state_u::descriptor));
    EXPECT_EQ(process->hold_count, 1);

    stop_everything();
    EXPECT_EQ(gfx_render_process(), nullptr);
    EXPECT_EQ(vprocess_count(), 0u);
}

TEST_F(RenderModuleTest, ASettingChangeDropsHardwareCopiesOnceAtTheNextPresent) {
    fake_device_t device("dev", &log);
    fake_context_t context(&device, &log);
    write_file("/t.bin", "texture");
    c_item_ptr_t item = mm_get_resource(MM_GET_LOADED, string("/t.bin"), nullptr, 0);
    ASSERT_NE(item.get(), nullptr);
    item->flags |= C_ITEM_HW_VALID;

    cvar_find("r_anisotropy_factor")->set("0.5");
    EXPECT_NE(item->flags & C_ITEM_HW_VALID, 0u); // nothing until the frame is shown
    gfx_present(&context);
    EXPECT_EQ(item->flags & C_ITEM_HW_VALID, 0u);
    item->flags |= C_ITEM_HW_VALID; // made again on use
    gfx_present(&context);
    EXPECT_NE(item->flags & C_ITEM_HW_VALID, 0u);
    EXPECT_EQ(log.calls, (strings{"present dev", "present dev"}));
    cvar_find("r_anisotropy_factor")->set("0.25");
    gfx_present(&context);
    item.reset();
}

} // namespace
} // namespace kelvo
