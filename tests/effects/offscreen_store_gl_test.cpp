// The offscreen store on the real system library (needs a display; the reference is Mesa under
// Xvfb): a grabbed rectangle drawn back over a cleared frame lands on the pixels it came from,
// at full opacity and blended at half opacity, on each render path the tile effect has.
#include "effects/family/offscreen_store.h"
#include "render/draw/r_proto.h"
#include "render/formats/state/r_state.h"
#include "render/front/r_viewport.h"
#include "support/gl_window_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

constexpr uint32_t SIZE = 64; // the window is SIZE x SIZE pixels

const std::filesystem::path effect_source = std::filesystem::path(KELVO_DATA_SOURCE) / "effect";

class OffscreenStoreGlTest : public gl_window_fixture,
                             public testing::WithParamInterface<gfx_path_t> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_render());
        std::filesystem::create_directories(host_path("/effect"));
        std::filesystem::copy(effect_source / "generic", host_path("/effect/generic"));
        register_generic_effects();
        ASSERT_TRUE(gfx_create_queues());
        ASSERT_NO_FATAL_FAILURE(open_window(SIZE, GetParam()));
    }

    void TearDown() override {
        EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
        store.reset();
        deactivate_window();
        gfx_free_queues();
        r_effect_man_free();
        mm_flush_unused(&r_state_u::descriptor);
        close_window();
        close_render();
    }

    // Clears the window's rectangle (left, right, top, bottom) to colour.
    void fill(int left, int right, int top, int bottom, const vec4_t& colour) {
        viewport_t viewport;
        viewport.left = 0;
        viewport.right = SIZE;
        viewport.top = SIZE;
        viewport.bottom = 0;
        viewport.scissor = 1;
        viewport.scissor_rect = {left, right, top, bottom};
        context->set_viewport(viewport);
        context->clear_color(colour);
        context->clear(true, true, true);
    }

    std::unique_ptr<offscreen_store_t> store;
};

TEST_P(OffscreenStoreGlTest, GrabbedQuadIsDrawnBackWhereItWas) {
    // A red quad on the left and a green one on the right of the grabbed area (8 .. 56 both
    // ways), on black.
    fill(0, SIZE, SIZE, 0, {0, 0, 0, 1});
    fill(8, 32, 56, 8, {1, 0, 0, 1});
    fill(32, 56, 56, 8, {0, 1, 0, 1});
    store = std::make_unique<offscreen_store_t>();
    store->grab(context, {8, 56, 56, 8});
    ASSERT_EQ(store->tile_array().count(), 1u);

    // The frame cleared to blue; the whole grab drawn back at its origin.
    fill(0, SIZE, SIZE, 0, {0, 0, 1, 1});
    const float origin[2] = {8.0f, 8.0f};
    store->draw({0, 48, 48, 0}, context, origin);
    EXPECT_PRED2(near, pixel(12, 12), (rgb_t{255, 0, 0}));
    EXPECT_PRED2(near, pixel(30, 50), (rgb_t{255, 0, 0}));
    EXPECT_PRED2(near, pixel(34, 12), (rgb_t{0, 255, 0}));
    EXPECT_PRED2(near, pixel(54, 54), (rgb_t{0, 255, 0}));
    // Outside the grabbed rectangle the frame stays as it was.
    EXPECT_PRED2(near, pixel(4, 30), (rgb_t{0, 0, 255}));
    EXPECT_PRED2(near, pixel(60, 30), (rgb_t{0, 0, 255}));
    EXPECT_PRED2(near, pixel(30, 60), (rgb_t{0, 0, 255}));

    // Half opacity, the left half only, moved 4 pixels up: blended over the blue frame.
    fill(0, SIZE, SIZE, 0, {0, 0, 1, 1});
    store->set_alpha(0.5f);
    const float raised[2] = {8.0f, 12.0f};
    store->draw({0, 24, 48, 0}, context, raised);
    EXPECT_PRED2(near, pixel(12, 14), (rgb_t{128, 0, 127}));
    EXPECT_PRED2(near, pixel(12, 10), (rgb_t{0, 0, 255}));
    EXPECT_PRED2(near, pixel(40, 30), (rgb_t{0, 0, 255}));
}

INSTANTIATE_TEST_SUITE_P(Paths, OffscreenStoreGlTest, testing::Values(GFX_PATH_GL1X, GFX_PATH_ARB2),
                         [](const testing::TestParamInfo<gfx_path_t>& info) {
                             return std::string(gfx_path_name(info.param));
                         });

} // namespace
} // namespace kelvo
