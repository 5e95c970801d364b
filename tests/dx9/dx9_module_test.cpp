// The Direct3D 9 module: its guard process, the driver "dx9" in the driver table, the one
// probed device, and everything gone again once the scheduler stops.
#include "dx9/device/dx9_device.h"
#include "dx9/module/dx9_module.h"
#include "kernel/module/app_modules.h"
#include "kernel/module/dl_library.h"
#include "kernel/resource_test_fixture.h"
#include "kernel/startup/render_steps.h"
#include "render/front/gfx_front.h"
#include "render/front/render_module.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Loads the dx9 module into a live resource fixture and checks what it registers, what device it
// probes and what is left after shutdown. SetUp resolves the imports and opens the render front
// before a test calls load through the module's ops table. TearDown stops and runs the scheduler
// while the front is still open, then closes the front and the base fixture.
class Dx9ModuleTest : public resource_fixture {
  protected:
    void SetUp() override {
        // A fatal assertion inside the base SetUp merely returns from that function; this wrapper
        // makes its failure end this SetUp too.
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        dl_resolve_imports();
        gfx_init();
    }
    void TearDown() override {
        // The second test has already stopped and run the scheduler itself, so this pair must
        // tolerate being repeated.
        vprocess_stop_all();
        vprocess_run();
        gfx_done();
        resource_fixture::TearDown();
    }

    vprocess_t* mm() const { return vprocess_find("mm"); }
};

TEST_F(Dx9ModuleTest, LoadingRegistersTheGuardHoldingMmAndTheDriver) {
    dl_ops_t* ops = dx9_get_dl_ops();
    ASSERT_EQ(ops, dx9_get_dl_ops());
    EXPECT_TRUE(ops->check());
    // Read before load, so the check below is on the difference of one hold and not on an absolute
    // count.
    const int32_t holds_before = mm()->hold_count;
    ASSERT_TRUE(ops->load(0, nullptr));
    dx9_dlguard_t* guard = dx9_dlguard_t::instance;
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(vprocess_find("__dl_guard"), guard);
    EXPECT_EQ(guard->priority, 1000);
    EXPECT_EQ(mm()->hold_count, holds_before + 1);
    r_driver_t* driver = gfx_find_driver("dx9");
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver, guard->driver);
    EXPECT_STREQ(driver->get_name(), "dx9");
    EXPECT_EQ(driver->device_count(), 0u);
    EXPECT_TRUE(ops->unload(0, 0));
    EXPECT_TRUE(ops->start(0, 0, 0, 0));
    // Neither unload nor start, both answering true above, may replace or remove the guard.
    EXPECT_EQ(dx9_dlguard_t::instance, guard);
}

TEST_F(Dx9ModuleTest, StartingTheDevicesTwiceKeepsOneProbedDeviceUntilTheSchedulerStops) {
    ASSERT_TRUE(dx9_get_dl_ops()->load(0, nullptr));
    gfx_start_devices();
    // The repeated start must not probe a second device; the count below stays at 1.
    gfx_start_devices();
    r_driver_t* driver = gfx_find_driver("dx9");
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->device_count(), 1u);
    r_device_t* device = gfx_find_device(driver, "dx9");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device, driver->device(0));
    EXPECT_EQ(device->driver, driver);
    EXPECT_EQ(device->kind, uint32_t(HW_DEVICE_KIND_RENDER));
    EXPECT_STREQ(device->get_name(), "dx9");
    // The probe drops its API object.
    EXPECT_FALSE(static_cast<dx9::device_t*>(device)->d3d);

    vprocess_stop_all();
    vprocess_run();
    EXPECT_EQ(dx9_dlguard_t::instance, nullptr);
    EXPECT_EQ(gfx_find_driver("dx9"), nullptr);
    EXPECT_EQ(gfx_driver_count(), 0u);
}

} // namespace
} // namespace kelvo
