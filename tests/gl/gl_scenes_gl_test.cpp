// The driver-neutral render scenes (tests/render/render_scenes.h) drawn by the GL driver on the
// real system library (needs a display; the reference is Mesa under Xvfb), on the
// fixed-function path (GL1X), on ARB1 and with ARB vertex and fragment programs (ARB2).
#include "gl/gl_program_loaders.h"
#include "render/render_scenes.h"
#include "support/gl_device_environment.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

class GlScenesGlTest : public render_scene_fixture,
                       public testing::WithParamInterface<render_scene_case_t> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_device_environment_t::probe_result);
        ASSERT_NO_FATAL_FAILURE(render_scene_fixture::SetUp());
    }
    void register_loaders() override { loaders.register_all(); }
    void unregister_loaders() override { loaders.unregister_all(); }
    void open_context(uint32_t window_width, uint32_t window_height) override {
        gl_device = gl_device_environment_t::device;
        device = gl_device;
        gl_open_window_context(gl_device, window_width, window_height, window, gl_context);
        context = gl_context;
    }
    void close_context() override {
        if (gl_device)
            gl_close_window_context(gl_device, window, gl_context);
    }

    gl_program_loaders_t loaders;
    gl_device_t* gl_device = nullptr;
    oswindow_t* window = nullptr;
    gl_context_t* gl_context = nullptr;
};

TEST_P(GlScenesGlTest, DrawsItsPixels) {
    run(*GetParam().scene, GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Scenes, GlScenesGlTest,
                         testing::ValuesIn(render_scene_cases(
                             render_scene_set(), {GFX_PATH_GL1X, GFX_PATH_ARB1, GFX_PATH_ARB2})),
                         [](const testing::TestParamInfo<render_scene_case_t>& info) {
                             return render_scene_case_name(info.param);
                         });

} // namespace
} // namespace kelvo
