// The driver-neutral render scenes (tests/render/render_scenes.h) drawn by the dx9 driver on
// Wine's Direct3D 9, at SM2X and SM3X.
#include "kernel/module/app_modules.h"
#include "kernel/window/oswindow.h"
#include "render/formats/state/r_state.h"
#include "render/render_scenes.h"
#include "support/dx9_device_environment.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new dx9_device_environment_t);

class Dx9ScenesTest : public render_scene_fixture,
                      public testing::WithParamInterface<render_scene_case_t> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dx9_device_environment_t::probe_result);
        ASSERT_NO_FATAL_FAILURE(render_scene_fixture::SetUp());
    }
    // Render states here; the module's guard registers the compiled shader loaders and goes
    // with the resource fixture's scheduler.
    void register_loaders() override {
        mm_register_loader(&state_loader);
        ASSERT_TRUE(dx9_get_dl_ops()->load(0, nullptr));
    }
    void unregister_loaders() override { mm_unregister_loader(&state_loader); }
    void open_context(uint32_t window_width, uint32_t window_height) override {
        dx9::device_t* dx9_device = dx9_device_environment_t::device;
        ASSERT_TRUE(dx9_device->init());
        dx9_device->mode_init(0, 0, false);
        window = oswindow_create(OSWINDOW_RENDER_FRONT, "dx9", window_width, window_height, false);
        ASSERT_NE(window, nullptr);
        oswindow_show(window);
        oswindow_pump_messages();
        r_pixel_format_t request;
        request.given_flags = R_PF_SAMPLE_MASK;
        request.sample_mask = 1;
        r_native_format_t format;
        ASSERT_TRUE(dx9_device->pixelformat_choose(request, format));
        context = dx9_device->context_create(window, format);
        device = dx9_device;
    }
    void close_context() override {
        dx9::device_t* dx9_device = dx9_device_environment_t::device;
        if (context)
            dx9_device->context_destroy(context);
        if (window)
            oswindow_destroy(window);
        window = nullptr;
        dx9_device->shutdown();
    }

    resource_loader_t state_loader{".rs", &r_state_u::descriptor};
    oswindow_t* window = nullptr;
};

TEST_P(Dx9ScenesTest, DrawsItsPixels) {
    run(*GetParam().scene, GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Scenes, Dx9ScenesTest,
                         testing::ValuesIn(render_scene_cases(render_scene_set(),
                                                              {GFX_PATH_SM2X, GFX_PATH_SM3X})),
                         [](const testing::TestParamInfo<render_scene_case_t>& info) {
                             return render_scene_case_name(info.param);
                         });

} // namespace
} // namespace kelvo
