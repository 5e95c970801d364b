// The line renderer: pages of 4090 vertices drawn through its permanent proto and freed by the
// draw, strips split into segments across pages, the model matrix applied when lines are
// added, the camera slot, and the stop without the line effect.
#include "kernel/sys_messages.h"
#include "render/front/r_matrix.h"
#include "render/lines/lines.h"
#include "render/r_draw_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

// SetUp leaves lines_init to the tests, so that the death tests can act before a start.
class LinesTest : public draw_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(draw_fixture::SetUp());
        write_file("/lfx/dry.vcol.over.rfx", effect_text("dry", DRY_VERTEX_COLOR, "arb2", 1));
        r_effect_man_add_folder("/lfx");
        r_effect_man_activate(&context, GFX_PATH_ARB2);
        // The stream's offset is read as the address of the vertices. They are copied here because
        // the draw frees its pages: a pointer kept until after lines_draw would dangle.
        context.on_vertex_stream = [this](const r_stream_set_t& s) {
            const auto* v = reinterpret_cast<const gfx_line_vertex_t*>(s.entries[0].offset);
            drawn.emplace_back(v, v + s.vertex_count);
        };
    }
    void TearDown() override {
        lines_done();
        draw_fixture::TearDown();
    }

    std::vector<std::vector<gfx_line_vertex_t>> drawn; // the vertices of each draw
    captured_messages_t messages;
};

TEST_F(LinesTest, FiveThousandSegmentsFillThreePagesDrawnAndFreedAtOnce) {
    lines_init();
    for (uint32_t i = 0; i < 5000; ++i)
        lines_add({float(i), 0, 0}, {float(i), 1, 0}, i);
    EXPECT_EQ(lines_page_count(), 3u);
    log.clear();
    lines_draw(&context);
    EXPECT_EQ(log.named("gfx_draw"), (std::vector<std::string>(3, "gfx_draw 3")));
    EXPECT_EQ(drawn_counts(), (std::vector<uint32_t>{4090, 4090, 1820}));
    ASSERT_EQ(drawn.size(), 3u);
    // A page holds 4090 / 2 = 2045 segments, so segments 0 to 2044 fill the first page and 2045
    // opens the second.
    EXPECT_EQ(drawn[1][0].color, 2045u); // the first segment of the second page
    EXPECT_EQ(drawn[2].back().color, 4999u);
    EXPECT_EQ(lines_page_count(), 0u);

    // The next frame starts empty; the proto stays queued.
    log.clear();
    lines_draw(&context);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(lines_proto()->flags & R_PROTO_QUEUED, R_PROTO_QUEUED);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(LinesTest, StripsBecomeSegmentsThatContinueOnTheNextPage) {
    lines_init();
    const vec3_t one[1] = {{1, 2, 3}};
    // A strip of n points gives n - 1 segments, so one point or none adds nothing and opens no
    // page.
    lines_add_strip(one, 1, 7);
    lines_add_strip(one, 0, 7);
    EXPECT_EQ(lines_page_count(), 0u);

    // 2044 segments leave room for one more on the first page.
    for (uint32_t i = 0; i < 2044; ++i)
        lines_add({0, 0, 0}, {1, 1, 1}, 0);
    const vec3_t points[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Four points make three segments. The 2044 before used 4088 vertices, so p0 p1 takes the last
    // two places of the page and the rest goes to a new one. Each segment stores both its ends, so
    // p1 is repeated there.
    lines_add_strip(points, 4, 0xff00ff00);
    lines_draw(&context);
    ASSERT_EQ(drawn.size(), 2u);
    ASSERT_EQ(drawn[0].size(), LINE_PAGE_VERTICES);
    ASSERT_EQ(drawn[1].size(), 4u);
    const gfx_line_vertex_t* first = &drawn[0][4088];
    EXPECT_EQ(first[0].position.x, 0.0f);
    EXPECT_EQ(first[1].position.x, 1.0f);
    const float expected[4][2] = {{1, 0}, {1, 1}, {1, 1}, {0, 1}}; // p1 p2, p2 p3
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(drawn[1][i].position.x, expected[i][0]);
        EXPECT_EQ(drawn[1][i].position.y, expected[i][1]);
        EXPECT_EQ(drawn[1][i].color, 0xff00ff00u);
    }
}

// The draw comes after the pop, so an offset in the result can only stem from the matrix in force
// when the line was added: (1, 2, 3) + (10, 20, 30) = (11, 22, 33).
TEST_F(LinesTest, LinesAddedUnderATranslatedModelMatrixAreDrawnTranslated) {
    lines_init();
    gfx_model_push();
    gfx_model_translate({10, 20, 30});
    lines_add({1, 2, 3}, {-1, -2, -3}, 1);
    lines_add({0, 0, 0}, {1, 1, 1}, 1); // the line before is not moved again
    gfx_model_pop();
    lines_add({1, 2, 3}, {-1, -2, -3}, 2);
    lines_draw(&context);
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].size(), 6u);
    const float expected[6][3] = {{11, 22, 33}, {9, 18, 27}, {10, 20, 30},
                                  {11, 21, 31}, {1, 2, 3},   {-1, -2, -3}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(drawn[0][i].position.x, expected[i][0]);
        EXPECT_FLOAT_EQ(drawn[0][i].position.y, expected[i][1]);
        EXPECT_FLOAT_EQ(drawn[0][i].position.z, expected[i][2]);
    }
}

TEST_F(LinesTest, TheCameraSlotTakesAPacketAndNullRestoresTheDefault) {
    lines_init();
    r_packet_list_t& list = *lines_proto()->packets;
    ASSERT_EQ(list.count(), 2u);
    parameter_packet_u* default_camera = list[0].get();
    EXPECT_TRUE(default_camera->is_kind_of(&pp_frustum_camera_u::descriptor));
    EXPECT_TRUE(list[1]->is_kind_of(&pp_model_identity_u::descriptor));
    lines_set_camera(camera.get());
    EXPECT_EQ(list[0].get(), camera.get());
    lines_set_camera(nullptr);
    // Compared by address: null must bring back the very same packet, so it has to stay alive
    // while another camera sits in slot 0.
    EXPECT_EQ(list[0].get(), default_camera);
}

using LinesDeathTest = LinesTest;

TEST_F(LinesDeathTest, WithoutTheLineEffectTheStartStops) {
    // The restarted effect manager no longer knows the folder added in SetUp, so lines_init finds
    // no line effect.
    r_effect_man_deactivate();
    r_effect_man_free();
    r_effect_man_init();
    // The death statement runs in a child process. In this one lines_init never happens, and
    // lines_done in TearDown has to cope with that.
    EXPECT_DEATH(lines_init(), "Can not create the line effect!");
}

TEST_F(LinesDeathTest, SettingTheCameraBeforeTheStartStops) {
    // Before lines_init there is no slot 0 to write, and the array's bounds check stops the
    // program, even for null.
    EXPECT_DEATH(lines_set_camera(nullptr), "Index outside array boundaries.");
}

} // namespace
} // namespace kelvo
