// The driver-neutral render scenes (tests/render/render_scenes.h) drawn by the GL driver and then
// by the dx9 driver in one program: every pixel of the two read-backs agrees within 8 per
// channel. GL draws with ARB vertex and fragment programs (ARB2, or ARB1 for a scene not allowed
// at ARB2), dx9 at SM2X; a scene neither allows is left out.
#include "dx9/dx9_scene_fixture.h"
#include "gl/gl_scene_fixture.h"
#include "render/render_scenes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// The graphics front and the main window with both devices probed, GL first.
struct gl_dx9_environment_t : testing::Environment {
    void SetUp() override {
        gfx_init();
        ASSERT_TRUE(open_main_window_retrying());
        gl_device_environment_t::open_device();
        dx9_device_environment_t::open_device();
        plat_library_pin_loaded();
    }
    void TearDown() override {
        dx9_device_environment_t::close_device();
        gl_device_environment_t::close_device();
        oswindow_shutdown();
        gfx_done();
        dx9_device_environment_t::uninstall_proxy();
    }
};

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_dx9_environment_t);

// A driver's scene fixture run by hand inside a test: set up, the scene drawn at path, the whole
// frame read back (RGB, rows from the top), torn down. Empty when a fatal failure stopped it.
template <class Fixture>
class frame_reader_t final : public Fixture {
  public:
    std::vector<uint8_t> read(const render_scene_t& scene, gfx_path_t at) {
        std::vector<uint8_t> frame;
        this->SetUp();
        if (!testing::Test::HasFatalFailure())
            this->draw_scene(scene, at);
        if (!testing::Test::HasFatalFailure())
            frame = this->read_frame();
        this->TearDown();
        return frame;
    }

  private:
    void TestBody() override {}
};

struct compare_case_t {
    const render_scene_t* scene;
    gfx_path_t gl_path;
};

std::vector<compare_case_t> compare_cases() {
    std::vector<compare_case_t> out;
    for (const render_scene_t& scene : render_scene_set()) {
        if (!scene.allows(GFX_PATH_SM2X))
            continue;
        if (scene.allows(GFX_PATH_ARB2))
            out.push_back({&scene, GFX_PATH_ARB2});
        else if (scene.allows(GFX_PATH_ARB1))
            out.push_back({&scene, GFX_PATH_ARB1});
    }
    return out;
}

void PrintTo(const compare_case_t& c, std::ostream* out) {
    *out << c.scene->name << " at " << gfx_path_name(c.gl_path);
}

constexpr int TOLERANCE = 8;
constexpr int SHOWN = 8; // differing pixels named on failure

class Dx9GlCompareTest : public testing::TestWithParam<compare_case_t> {};

TEST_P(Dx9GlCompareTest, ReadBacksAgree) {
    const render_scene_t& scene = *GetParam().scene;
    const std::vector<uint8_t> gl =
        frame_reader_t<gl_scene_fixture>().read(scene, GetParam().gl_path);
    ASSERT_FALSE(HasFailure()) << "on GL";
    const std::vector<uint8_t> dx9 = frame_reader_t<dx9_scene_fixture>().read(scene, GFX_PATH_SM2X);
    ASSERT_FALSE(HasFailure()) << "on dx9";
    ASSERT_EQ(gl.size(), size_t(scene.width) * scene.height * 3);
    ASSERT_EQ(dx9.size(), gl.size());

    size_t differing = 0;
    std::ostringstream shown;
    for (uint32_t row = 0; row < scene.height; ++row)
        for (uint32_t x = 0; x < scene.width; ++x) {
            const size_t at = (size_t(row) * scene.width + x) * 3;
            bool agree = true;
            for (size_t i = at; i < at + 3; ++i)
                agree = agree && std::abs(int(gl[i]) - int(dx9[i])) <= TOLERANCE;
            if (agree)
                continue;
            if (differing++ < SHOWN)
                shown << "\n  (" << x << ", " << scene.height - 1 - row << "): GL " << int(gl[at])
                      << " " << int(gl[at + 1]) << " " << int(gl[at + 2]) << ", dx9 "
                      << int(dx9[at]) << " " << int(dx9[at + 1]) << " " << int(dx9[at + 2]);
        }
    EXPECT_EQ(differing, 0u) << "pixels (x, y from the bottom left) differing by more than "
                             << TOLERANCE << " in a channel, the first of them:" << shown.str();
}

INSTANTIATE_TEST_SUITE_P(Scenes, Dx9GlCompareTest, testing::ValuesIn(compare_cases()),
                         [](const testing::TestParamInfo<compare_case_t>& info) {
                             return std::string(info.param.scene->name);
                         });

} // namespace
} // namespace kelvo
