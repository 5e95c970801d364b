// The driver-neutral render scenes (tests/render/render_scenes.h) drawn by the dx9 driver on
// Wine's Direct3D 9, at SM2X and SM3X.
#include "dx9/dx9_scene_fixture.h"
#include "render/render_scenes.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new dx9_device_environment_t);

class Dx9ScenesTest : public dx9_scene_fixture,
                      public testing::WithParamInterface<render_scene_case_t> {};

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
