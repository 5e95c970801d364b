// The Linux build's "dx9" module: loading and starting it succeed and add no driver, so "gl"
// stays the only render driver the game can choose.
#include "kernel/module/app_modules.h"
#include "kernel/resource_test_fixture.h"
#include "kernel/startup/render_steps.h"
#include "render/front/gfx_front.h"
#include "render/front/render_module.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

class ModulePlaceholdersTest : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        gfx_init();
    }
    void TearDown() override {
        vprocess_stop_all();
        vprocess_run();
        gfx_done();
        resource_fixture::TearDown();
    }
};

TEST_F(ModulePlaceholdersTest, TheDx9ModuleRegistersNoDriver) {
    dl_ops_t* ops = dx9_get_dl_ops();
    ASSERT_TRUE(ops->load(0, nullptr));
    EXPECT_TRUE(ops->start(0, 0, 0, 0));
    gfx_start_devices();
    EXPECT_EQ(gfx_find_driver("dx9"), nullptr);
    EXPECT_EQ(vprocess_find("__dl_guard"), nullptr);
    EXPECT_TRUE(ops->unload(0, 0));
}

} // namespace
} // namespace kelvo
