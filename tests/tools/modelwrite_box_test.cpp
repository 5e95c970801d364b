// Boxes of a geometry description stand on the origin or on the centre they name; a centre
// with fewer than three values is refused. The images on box faces and cylinder caps stand
// upright and unmirrored seen from outside.
#include "../../tools/modelwrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The up direction of the image on the face with this outward normal.
vec3_t image_up(vec3_t n) {
    if (n.y > 0.5f)
        return {0, 0, -1};
    if (n.y < -0.5f)
        return {0, 0, 1};
    return {0, 1, 0};
}

float dot3(vec3_t a, vec3_t b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Seen from outside, with the image's up as up: U grows to the right and V downwards (images
// are stored top row first), across every face of each shape.
TEST(ModelwriteBox, ImagesStandUprightSeenFromOutside) {
    const char* shapes[] = {"box 0 2 4 6", "box 0 1 1 1 3 -2 5", "quad 0 4 2",
                            "cylinder 0 0.5 0.3 8"};
    for (const char* shape : shapes) {
        SCOPED_TRACE(shape);
        model_write::geometry_t g;
        std::string error;
        ASSERT_TRUE(model_write::parse_geometry(std::string("part p\n") + shape + "\n", g, error))
            << error;
        const model_write::piece_t& p = g.pieces[0];
        int faces_checked = 0;
        // Each triangle lies in one face; its vertices share the face's normal.
        for (size_t t = 0; t + 2 < p.indices.size(); t += 3) {
            const vec3_t n = p.normals[p.indices[t]];
            const bool cylinder_side = std::string(shape).rfind("cylinder", 0) == 0 &&
                                       std::abs(n.x) < 0.5f;
            if (cylinder_side)
                continue; // the tread wraps round; only its caps carry an upright image
            ++faces_checked;
            const vec3_t up = image_up(n);
            const vec3_t right = {up.y * n.z - up.z * n.y, up.z * n.x - up.x * n.z,
                                  up.x * n.y - up.y * n.x}; // up x normal
            for (size_t i = 0; i < 3; ++i)
                for (size_t j = 0; j < 3; ++j) {
                    const uint16_t a = p.indices[t + i], b = p.indices[t + j];
                    const vec3_t d = {p.positions[b].x - p.positions[a].x,
                                      p.positions[b].y - p.positions[a].y,
                                      p.positions[b].z - p.positions[a].z};
                    const float du = p.texcoords[b].x - p.texcoords[a].x;
                    const float dv = p.texcoords[b].y - p.texcoords[a].y;
                    if (dot3(d, right) > 1e-4f)
                        EXPECT_GT(du, 0.0f) << "normal " << n.x << " " << n.y << " " << n.z;
                    if (dot3(d, up) > 1e-4f)
                        EXPECT_LT(dv, 0.0f) << "normal " << n.x << " " << n.y << " " << n.z;
                }
        }
        EXPECT_GT(faces_checked, 0);
    }
}

// "tile" repeats the image every so many metres from each face's bottom left corner: the range
// of U and V on the box's front face (+z, 4 m wide and 6 m high) or the quad; sizes that are
// neither 0 nor a sensible length are refused.
TEST(ModelwriteBox, TileRepeatsTheImageFromTheBottomLeft) {
    const struct {
        const char* statements;
        float u_high, v_low; // U from 0 to u_high, V from 1 down to v_low
        bool accepted;
    } cases[] = {
        {"box 0 4 6 1", 1, 0, true},
        {"tile 0 0\nbox 0 4 6 1", 1, 0, true},
        {"tile 2 3\nbox 0 4 6 1", 2, -1, true},
        {"tile 0 4\nbox 0 4 6 1", 1, -0.5f, true},
        {"tile 8 0\nbox 0 4 6 1 1 2 3", 0.5f, 0, true},
        {"tile 2 3\nquad 0 4 6", 2, -1, true},
        {"tile 2 3\ntile 0 0\nbox 0 4 6 1", 1, 0, true},
        {"tile -1 3\nbox 0 4 6 1", 0, 0, false},
        {"tile 0.001 3\nbox 0 4 6 1", 0, 0, false},
        {"tile 2 20000\nbox 0 4 6 1", 0, 0, false},
        {"tile 2\nbox 0 4 6 1", 0, 0, false},
        {"tile 2 x\nbox 0 4 6 1", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements);
        model_write::geometry_t g;
        std::string error;
        const bool parsed = model_write::parse_geometry(
            std::string("part p\n") + c.statements + "\n", g, error);
        ASSERT_EQ(parsed, c.accepted) << error;
        if (!parsed)
            continue;
        // The first four vertices are the first face: the box's front, or the quad.
        const model_write::piece_t& p = g.pieces[0];
        float u_low = 1e9f, u_high = -1e9f, v_low = 1e9f, v_high = -1e9f;
        for (size_t i = 0; i < 4; ++i) {
            u_low = std::min(u_low, p.texcoords[i].x);
            u_high = std::max(u_high, p.texcoords[i].x);
            v_low = std::min(v_low, p.texcoords[i].y);
            v_high = std::max(v_high, p.texcoords[i].y);
        }
        EXPECT_FLOAT_EQ(u_low, 0);
        EXPECT_FLOAT_EQ(u_high, c.u_high);
        EXPECT_FLOAT_EQ(v_high, 1);
        EXPECT_FLOAT_EQ(v_low, c.v_low);
    }
}

} // namespace
} // namespace kelvo
