// Road parts on the real GL system library (needs a display; the reference is Mesa under Xvfb),
// seen from straight above through an orthographic camera on the GL1X and ARB2 paths: the
// painted lines land where their offsets say and the carriageways cover the road's width, on a
// straight and on a curved road. Each part is drawn alone over black with the vertex-colour
// effect, so a lit pixel is a pixel of that part.
#include "kernel/math/vector.h"
#include "road_gl_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

class RoadDrawGlTest : public road_top_view_fixture,
                       public testing::WithParamInterface<gfx_path_t> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_road_render());
        ASSERT_NO_FATAL_FAILURE(open_top_view(GetParam()));
    }

    void TearDown() override {
        if (device)
            close_top_view();
    }

    // At a section of the road: across the road, which offsets show lines and carriageway.
    void check_section(segment_t* s, const road_section_t& x) {
        auto at = [&](float offset) { return x.point + offset * x.right; };
        look_at(x.point);
        draw_part(s, ROAD_PART_MARKINGS);
        for (float offset : {1.14f, -1.14f, 5.5f, -5.5f})
            EXPECT_TRUE(lit(at(offset))) << "line at " << offset;
        for (float offset : {0.0f, 0.6f, 3.0f, -3.0f, 5.9f, -5.9f})
            EXPECT_FALSE(lit(at(offset))) << "no line at " << offset;
        draw_part(s, ROAD_PART_CARRIAGEWAY);
        for (float offset : {1.3f, -1.3f, 3.0f, -3.0f, 4.8f, -4.8f})
            EXPECT_TRUE(lit(at(offset))) << "road at " << offset;
        for (float offset : {0.0f, 0.7f, -0.7f, 5.3f, -5.3f})
            EXPECT_FALSE(lit(at(offset))) << "no road at " << offset;
    }
};

TEST_P(RoadDrawGlTest, LinesAndCarriagewaysOfAStraightAndACurvedRoad) {
    segment_t* straight = build({0, 0, 0}, {0, 0, -1}, {0, 0, -44}, {0, 0, -1});
    road_section_params_t params;
    ASSERT_TRUE(road_get_section_params(params, roads.back().get(), look, defs, 3));
    road_section_walk_t walk(params, 3);
    walk.advance();
    SCOPED_TRACE("straight");
    check_section(straight, walk.section());

    segment_t* curved = build({0, 0, 0}, {0, 0, -1}, {40, 0, -40}, {1, 0, 0});
    const uint32_t steps = roads.back()->step_count();
    ASSERT_GE(steps, 4u);
    ASSERT_TRUE(road_get_section_params(params, roads.back().get(), look, defs, steps));
    road_section_walk_t bend(params, steps);
    for (uint32_t i = 0; i < steps / 2; ++i)
        bend.advance();
    SCOPED_TRACE("curved");
    check_section(curved, bend.section());
}

INSTANTIATE_TEST_SUITE_P(Paths, RoadDrawGlTest, testing::Values(GFX_PATH_GL1X, GFX_PATH_ARB2));

} // namespace
} // namespace kelvo
