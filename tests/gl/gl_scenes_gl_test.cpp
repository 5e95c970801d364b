// The driver-neutral render scenes (tests/render/render_scenes.h) drawn by the GL driver on the
// real system library (needs a display; the reference is Mesa under Xvfb), on the
// fixed-function path (GL1X), on ARB1 and with ARB vertex and fragment programs (ARB2).
#include "gl/gl_scene_fixture.h"
#include "render/render_scenes.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

class GlScenesGlTest : public gl_scene_fixture,
                       public testing::WithParamInterface<render_scene_case_t> {};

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
