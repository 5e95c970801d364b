// Boxes of a geometry description stand on the origin or on the centre they name; a centre
// with fewer than three values is refused.
#include "../../tools/modelwrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kelvo {
namespace {

TEST(ModelwriteBox, StandsOnTheCentreItNames) {
    const struct {
        const char* statement;
        vec3_t low, high; // the corners of the box; ignored when refused
        bool accepted;
    } cases[] = {
        {"box 0 2 4 6", {-1, -2, -3}, {1, 2, 3}, true},
        {"box 0 2 4 6 10 20 -30", {9, 18, -33}, {11, 22, -27}, true},
        {"box 0 2 4 6 10", {}, {}, false},
        {"box 0 2 4 6 10 20", {}, {}, false},
        {"box 0 2 4 6 10 20 30 40", {}, {}, false},
        {"box 0 2 4 6 10 x 30", {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        model_write::geometry_t g;
        std::string error;
        const bool parsed =
            model_write::parse_geometry(std::string("part p\n") + c.statement + "\n", g, error);
        ASSERT_EQ(parsed, c.accepted) << error;
        if (!parsed)
            continue;
        ASSERT_EQ(g.pieces.size(), 1u);
        vec3_t low = g.pieces[0].positions[0], high = low;
        for (const vec3_t& p : g.pieces[0].positions) {
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
        EXPECT_EQ((std::vector<float>{low.x, low.y, low.z, high.x, high.y, high.z}),
                  (std::vector<float>{c.low.x, c.low.y, c.low.z, c.high.x, c.high.y, c.high.z}));
    }
}

} // namespace
} // namespace kelvo
