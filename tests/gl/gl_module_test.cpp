// The OpenGL module: its guard process, the driver "gl" and the module's life, on the memory
// server of a temporary root folder.
#include "gl/gl_fake.h"
#include "gl/module/gl_device.h"
#include "gl/module/gl_module.h"
#include "gl/program/gl_program.h"
#include "kernel/module/app_modules.h"
#include "kernel/resource_test_fixture.h"
#include "kernel/startup/render_steps.h"
#include "kernel/window_fake_host.h"
#include "platform/plat_library.h"
#include "render/front/gfx_front.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

class GlModuleTest : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        gfx_init();
    }
    void TearDown() override {
        plat_library_set_missing(nullptr, 0);
        vprocess_stop_all();
        vprocess_run();
        gfx_done();
        resource_fixture::TearDown();
    }

    vprocess_t* mm() const { return vprocess_find("mm"); }
};

TEST_F(GlModuleTest, LoadingStartsTheGuardAndRegistersTheDriver) {
    dl_ops_t* ops = gl_get_dl_ops();
    ASSERT_EQ(ops, gl_get_dl_ops());
    EXPECT_TRUE(ops->check());
    const int32_t holds_before = mm()->hold_count;
    ASSERT_TRUE(ops->load(0, nullptr));
    vprocess_t* guard = gl_module_guard();
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(vprocess_find("__dl_guard"), guard);
    EXPECT_EQ(guard->priority, 1000);
    EXPECT_EQ(mm()->hold_count, holds_before + 1);
    r_driver_t* driver = gfx_find_driver("gl");
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver, gl_module_driver());
    EXPECT_STREQ(driver->get_name(), "OpenGL");
    EXPECT_EQ(driver->device_count(), 0u);
    // Unloading and starting do nothing: the module goes with its guard.
    EXPECT_TRUE(ops->unload(0, 0));
    EXPECT_TRUE(ops->start(0, 0, 0, 0));
    EXPECT_EQ(gl_module_guard(), guard);

    vprocess_stop_all();
    vprocess_run();
    EXPECT_EQ(gl_module_guard(), nullptr);
    EXPECT_EQ(gl_module_driver(), nullptr);
    // The driver table no longer names the deleted driver.
    EXPECT_EQ(gfx_driver_count(), 0u);
}

TEST_F(GlModuleTest, ADeviceLockKeepsTheGuardStopping) {
    ASSERT_TRUE(gl_get_dl_ops()->load(0, nullptr));
    vprocess_t* guard = gl_module_guard();
    gl_device_t device;
    ASSERT_TRUE(device.init()); // a lock
    EXPECT_EQ(guard->hold_count, 1);
    vprocess_stop_all();
    for (int tick = 0; tick < 5; ++tick)
        vprocess_tick();
    ASSERT_EQ(gl_module_guard(), guard);
    EXPECT_EQ(guard->stop_state, uint32_t(VPROCESS_STOPPING));
    EXPECT_NE(mm(), nullptr); // "mm" waits for the guard
    // Meanwhile the loaders stay: a GL program file still becomes its unit.
    write_file("/late.vgl", "");
    {
        c_item_ptr_t late(
            mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string("/late.vgl"), nullptr, 0));
        ASSERT_NE(late.get(), nullptr);
        late->drop_reference();
        EXPECT_EQ(late->hw_kind, uint32_t(GL_ITEM_VGL));
    }
    vprocess_tick();   // the stopping guard flushes the unused item again
    device.shutdown(); // the unlock
    EXPECT_EQ(device.state, uint32_t(HW_DEVICE_SHUT_DOWN));
    vprocess_run();
    EXPECT_EQ(gl_module_guard(), nullptr);
}

TEST_F(GlModuleTest, WithoutTheSystemLibraryNoDeviceIsMade) {
    const char* const missing[] = {"opengl32.dll"};
    plat_library_set_missing(missing, 1);
    ASSERT_TRUE(gl_get_dl_ops()->load(0, nullptr));
    captured_messages_t messages;
    gl_module_driver()->create_devices();
    EXPECT_EQ(gl_module_driver()->device_count(), 0u);
    EXPECT_EQ(gl_module_library(), nullptr);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(GlModuleTest, TheDriverKeepsOneProbedDevice) {
    fake_host_t host;
    gl_fake::gl_fake_t fake;
    fake.strings[GL_VERSION] = "1.1";
    gl_set_api_filler(+[](gl_api_t& api) { gl_fake::current->fill(api); });
    ASSERT_TRUE(gl_get_dl_ops()->load(0, nullptr));
    r_driver_t* driver = gl_module_driver();
    // A refused driver leaves no device.
    fake.described_flags = PLAT_PFD_GENERIC_FORMAT;
    driver->create_devices();
    EXPECT_EQ(driver->device_count(), 0u);
    fake.described_flags = PLAT_PFD_SUPPORT_OPENGL;
    driver->create_devices();
    ASSERT_EQ(driver->device_count(), 1u);
    EXPECT_EQ(driver->device(0)->driver, driver);
    EXPECT_STREQ(driver->device(0)->name, "gl");
    // Asked again, it makes no second device and probes nothing.
    const size_t windows = host.windows.size();
    driver->create_devices();
    EXPECT_EQ(driver->device_count(), 1u);
    EXPECT_EQ(host.windows.size(), windows);
    gl_set_api_filler(nullptr);
}

} // namespace
} // namespace kelvo
