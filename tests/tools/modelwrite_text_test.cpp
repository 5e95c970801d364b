// The model writer's text descriptions: pieces moved off the origin.
#include "../../tools/modelwrite.h"

#include <gtest/gtest.h>

namespace {

TEST(modelwrite_text, pieces_move_by_a_trailing_position) {
    model_write::geometry_t g;
    std::string error;
    ASSERT_TRUE(model_write::parse_geometry("part a\nbox 0 2 2 2 1 5 -3\nquad 0 2 2\n", g, error))
        << error;
    ASSERT_EQ(g.pieces.size(), 2u);
    for (const kelvo::vec3_t& p : g.pieces[0].positions) {
        EXPECT_TRUE(p.x == 0.0f || p.x == 2.0f);
        EXPECT_TRUE(p.y == 4.0f || p.y == 6.0f);
        EXPECT_TRUE(p.z == -4.0f || p.z == -2.0f);
    }
    for (const kelvo::vec3_t& p : g.pieces[1].positions)
        EXPECT_EQ(p.y, 0.0f); // without a position the piece stays at the origin

    // Part of a position, or one on a skinned strip, is refused.
    for (const char* text : {"part a\nbox 0 2 2 2 1 5\n",
                             "part a\nbone - 0 0 0\nbone 0 1 0 0\nstrip 0 1 1 4 0 0 0\n"}) {
        SCOPED_TRACE(text);
        model_write::geometry_t refused;
        EXPECT_FALSE(model_write::parse_geometry(text, refused, error));
    }
}

} // namespace
